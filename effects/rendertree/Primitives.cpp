#include "effects/rendertree/Primitives.h"

#include <cmath>

#include "effects/mesh/MeshLegacy.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"
#include "effects/rendertree/Engine.h"

namespace SaffraFilter {

namespace {

// By face: six vertices of position x, y, z and texture u, v; the face
// normal first.
const float kCube[6][3 + 6 * 5] = {
    {0, 0, 1, -1, 1, 1, 0, 1, 1, -1, 1, 1, 0, 1, 1, 1, 1, 1, -1, 1, 1, 0, 1, -1, -1, 1, 0, 0, 1, -1, 1, 1, 0},
    {0, 0, -1, 1, -1, -1, 1, 1, -1, 1, -1, 0, 0, 1, 1, -1, 1, 0, -1, -1, -1, 0, 1, -1, 1, -1, 0, 0, 1, -1, -1, 1, 1},
    {-1, 0, 0, -1, -1, -1, 0, 0, -1, -1, 1, 1, 0, -1, 1, 1, 1, 1, -1, 1, -1, 0, 1, -1, -1, -1, 0, 0, -1, 1, 1, 1, 1},
    {1, 0, 0, 1, -1, 1, 0, 0, 1, -1, -1, 1, 0, 1, 1, 1, 0, 1, 1, -1, -1, 1, 0, 1, 1, -1, 1, 1, 1, 1, 1, 0, 1},
    {0, 1, 0, -1, 1, 1, 0, 0, 1, 1, 1, 1, 0, 1, 1, -1, 1, 1, -1, 1, -1, 0, 1, -1, 1, 1, 0, 0, 1, 1, -1, 1, 1},
    {0, -1, 0, 1, -1, 1, 1, 1, -1, -1, 1, 0, 1, 1, -1, -1, 1, 0, -1, -1, 1, 0, 1, -1, -1, -1, 0, 0, 1, -1, -1, 1, 0},
};

Resource* resources(Context* context) { return context ? context->engine3d()->resource() : nullptr; }

GLuint upload(GLenum target, const void* data, size_t bytes, GLenum usage) {
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(target, buffer);
    glBufferData(target, GLsizeiptr(bytes), data, usage);
    glBindBuffer(target, 0);
    return buffer;
}

void bindTexture0(Program* program, Texture* texture) {
    program->setUniformTexture("uTexture0", 0, texture->textureID(), texture->target());
}

// T · R of a node: its scale does not enter line primitives.
Matrix4f lineMvp(Context* context, const Node& node, const Matrix4f& extra) {
    Camera* camera = context->engine3d()->camera();
    return camera->projMat() * camera->viewMat() *
           Matrix4f::TRS(node.getPosition(), node.getRotation(), Vec3f(1, 1, 1)) * extra;
}

void drawLines(Context* context, GLuint buffer, const Matrix4f& mvp, GLenum mode, int vertices) {
    Program* program = context->shaderPass("lines_pass");
    if (!program) return;
    program->use();
    program->setUniformMatrix4fv("uMVP", 1, false, mvp.m);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    program->setVertexAttribPointer("aPosition", 3, GL_FLOAT, false, 24, nullptr);
    program->setVertexAttribPointer("aColor", 3, GL_FLOAT, false, 24, reinterpret_cast<const void*>(12));
    glDrawArrays(mode, 0, vertices);
    program->disableVertexAttrib("aPosition");
    program->disableVertexAttrib("aColor");
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// A resource mesh with a resource texture through the lit pass; nothing
// when either is missing.
void drawResourceMesh(Context* context, Node& node, const std::string& meshName, const std::string& textureName) {
    Resource* res = resources(context);
    MeshLegacy* mesh = res ? res->getMesh(meshName) : nullptr;
    Texture* texture = res ? res->getTexture(textureName) : nullptr;
    Program* program = mesh && texture ? context->shaderPass("mesh3d_pass") : nullptr;
    if (!program) return;
    program->use();
    bindTexture0(program, texture);
    node.applyMatrix(program, context);
    mesh->render(program);
}

}  // namespace

Box::Box(float size, Context* context) : Node(context), size_(size) {
    std::vector<float> v;
    v.reserve(36 * 8);
    const float half = size * 0.5f;
    for (const auto& face : kCube)
        for (int k = 0; k < 6; ++k) {
            const float* p = face + 3 + k * 5;
            v.insert(v.end(), {p[0] * half, p[1] * half, p[2] * half, face[0], face[1], face[2], p[3], p[4]});
        }
    vertexBuffer_ = upload(GL_ARRAY_BUFFER, v.data(), v.size() * sizeof(float), GL_STATIC_DRAW);
}

Box::~Box() {
    if (vertexBuffer_) glDeleteBuffers(1, &vertexBuffer_);
}

void Box::render(Context* context) {
    Resource* res = resources(context);
    Texture* texture = res ? res->getTexture("floor") : nullptr;
    Program* program = texture ? context->shaderPass("mesh3d_pass") : nullptr;
    if (!program) return;
    program->use();
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    program->setVertexAttribPointer("aPosition", 3, GL_FLOAT, false, 32, nullptr);
    program->setVertexAttribPointer("aNormal", 3, GL_FLOAT, false, 32, reinterpret_cast<const void*>(12));
    program->setVertexAttribPointer("aTextureCoord", 2, GL_FLOAT, false, 32, reinterpret_cast<const void*>(24));
    applyMatrix(program, context);
    bindTexture0(program, texture);
    glDrawArrays(GL_TRIANGLES, 0, triangleCount_ * 3);
    program->disableVertexAttrib("aPosition");
    program->disableVertexAttrib("aNormal");
    program->disableVertexAttrib("aTextureCoord");
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

Ball::Ball(Context* context) : Node(context) {}

Ball::Ball(float radius, Context* context) : Node(context) {
    indexCount_ = genSphere(20, radius);
    boundingBox_.min = Vec3f(-radius, -radius, -radius);
    boundingBox_.max = Vec3f(radius, radius, radius);
}

Ball::Ball(const std::string& meshName, const std::string& textureName, Context* context)
    : Node(context), meshName_(meshName), textureName_(textureName) {
    Resource* res = resources(context);
    if (MeshLegacy* mesh = res ? res->getMesh(meshName) : nullptr) boundingBox_ = mesh->boundingBox;
}

Ball::~Ball() {
    if (isCopy_) return;
    for (GLuint* b : {&positions_, &normals_, &texCoords_, &indices_})
        if (*b) glDeleteBuffers(1, b);
}

int Ball::genSphere(int slices, float radius) {
    const int stacks = slices / 2;
    const float step = float(6.2831852 / slices);
    std::vector<float> positions, normals, uvs;
    std::vector<uint16_t> indices;
    for (int i = 0; i <= stacks; ++i)
        for (int j = 0; j <= slices; ++j) {
            const float theta = float(i) * step, phi = float(j) * step;
            const Vec3f p(radius * std::sin(theta) * std::sin(phi), radius * std::cos(theta),
                          radius * std::sin(theta) * std::cos(phi));
            positions.insert(positions.end(), {p.x, p.y, p.z});
            normals.insert(normals.end(), {p.x / radius, p.y / radius, p.z / radius});
            uvs.insert(uvs.end(), {float(j) / float(slices), 1.0f - float(i) / float(stacks)});
        }
    if (slices > 1)
        for (int i = 0; i < stacks; ++i)
            for (int j = 0; j < slices; ++j) {
                const int a = i * (slices + 1) + j, b = a + slices + 1;
                for (int k : {a, b, b + 1, a, b + 1, a + 1}) indices.push_back(uint16_t(k));
            }
    positions_ = upload(GL_ARRAY_BUFFER, positions.data(), positions.size() * 4, GL_STATIC_DRAW);
    normals_ = upload(GL_ARRAY_BUFFER, normals.data(), normals.size() * 4, GL_STATIC_DRAW);
    texCoords_ = upload(GL_ARRAY_BUFFER, uvs.data(), uvs.size() * 4, GL_STATIC_DRAW);
    indices_ = upload(GL_ARRAY_BUFFER, indices.data(), indices.size() * 2, GL_STATIC_DRAW);
    return slices * stacks * 6;
}

void Ball::copy(Ball* other) {
    if (!other) return;
    meshName_ = other->meshName_;
    textureName_ = other->textureName_;
    positions_ = other->positions_;
    normals_ = other->normals_;
    texCoords_ = other->texCoords_;
    indices_ = other->indices_;
    indexCount_ = other->indexCount_;
    boundingBox_ = other->boundingBox_;
    isCopy_ = true;
}

void Ball::render(Context* context) {
    Resource* res = resources(context);
    if (!res) return;
    if (!positions_ || !indices_) return drawResourceMesh(context, *this, meshName_, textureName_);
    Texture* texture = res->getTexture("ball");
    Program* program = texture ? context->shaderPass("mesh3d_pass") : nullptr;
    if (!program) return;
    program->use();
    glBindBuffer(GL_ARRAY_BUFFER, positions_);
    program->setVertexAttribPointer("aPosition", 3, GL_FLOAT, false, 0, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, normals_);
    program->setVertexAttribPointer("aNormal", 3, GL_FLOAT, false, 0, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, texCoords_);
    program->setVertexAttribPointer("aTextureCoord", 2, GL_FLOAT, false, 0, nullptr);
    applyMatrix(program, context);
    bindTexture0(program, texture);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices_);
    glDrawElements(GL_TRIANGLES, indexCount_, GL_UNSIGNED_SHORT, nullptr);
    program->disableVertexAttrib("aPosition");
    program->disableVertexAttrib("aNormal");
    program->disableVertexAttrib("aTextureCoord");
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

Circle::Circle(float radius, const Vec3f& centre, Context* context) : Node(context) { setRadius(radius, centre); }

Circle::~Circle() {
    if (vertexBuffer_) glDeleteBuffers(1, &vertexBuffer_);
}

void Circle::setRadius(float radius, const Vec3f& c) {
    if (std::fabs(radius - radius_) < 0.01f && std::fabs(c.x - centre_.x) < 1e-4f &&
        std::fabs(c.y - centre_.y) < 1e-4f && std::fabs(c.z - centre_.z) < 1e-4f)
        return;
    std::vector<float> v;
    for (int k = 0; k < 20; ++k) {
        const float a = float(k) * 6.2831855f / 20;
        v.insert(v.end(), {c.x + radius * std::cos(a), c.y + radius * std::sin(a), c.z, 1, 0, 0});
    }
    v.insert(v.end(), v.begin(), v.begin() + 6);
    if (!vertexBuffer_) glGenBuffers(1, &vertexBuffer_);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(v.size() * 4), v.data(), GL_STREAM_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    radius_ = radius;
    centre_ = c;
    floatCount_ = int(v.size());
}

void Circle::render(Context* context) {
    if (!vertexBuffer_ || !context) return;
    drawLines(context, vertexBuffer_, lineMvp(context, *this, Matrix4f()), GL_LINE_STRIP, floatCount_ / 6);
}

Line::Line(const Vec3f& from, const Vec3f& to, Context* context) : Node(context) { setPoint(from, to); }

Line::~Line() {
    if (vertexBuffer_) glDeleteBuffers(1, &vertexBuffer_);
}

void Line::setPoint(const Vec3f& from, const Vec3f& to) {
    auto near = [](const Vec3f& a, const Vec3f& b) {
        return std::fabs(a.x - b.x) < 1e-4f && std::fabs(a.y - b.y) < 1e-4f && std::fabs(a.z - b.z) < 1e-4f;
    };
    if (near(from, from_) && near(to, to_)) return;
    const float v[12] = {from.x, from.y, from.z, 0, 0, 1, to.x, to.y, to.z, 1, 0, 0};
    if (!vertexBuffer_) glGenBuffers(1, &vertexBuffer_);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    glBufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STREAM_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    from_ = from;
    to_ = to;
}

void Line::render(Context* context) { render(context, Matrix4f()); }

void Line::render(Context* context, const Matrix4f& matrix) {
    if (!vertexBuffer_ || !context) return;
    drawLines(context, vertexBuffer_, lineMvp(context, *this, matrix), GL_LINES, 2);
}

namespace {

// The twelve edges: the face z = hi.z as a loop, the same at lo.z, then the
// four sides.
std::vector<std::pair<Vec3f, Vec3f>> edgesOf(const BoundingBox& b) {
    const Vec3f& l = b.min;
    const Vec3f& h = b.max;
    std::vector<std::pair<Vec3f, Vec3f>> e;
    for (float z : {h.z, l.z}) {
        e.push_back({Vec3f(l.x, l.y, z), Vec3f(h.x, l.y, z)});
        e.push_back({Vec3f(h.x, l.y, z), Vec3f(h.x, h.y, z)});
        e.push_back({Vec3f(h.x, h.y, z), Vec3f(l.x, h.y, z)});
        e.push_back({Vec3f(l.x, h.y, z), Vec3f(l.x, l.y, z)});
    }
    for (const Vec3f& c : {Vec3f(h.x, l.y, 0), Vec3f(h.x, h.y, 0), Vec3f(l.x, l.y, 0), Vec3f(l.x, h.y, 0)})
        e.push_back({Vec3f(c.x, c.y, h.z), Vec3f(c.x, c.y, l.z)});
    return e;
}

}  // namespace

BBox::BBox(const BoundingBox& box, Context* context) : Node(context) {
    boundingBox_ = box;
    for (const auto& [a, b] : edgesOf(box)) lines_.push_back(new Line(a, b, context));
}

BBox::~BBox() {
    for (Line* l : lines_) delete l;
}

void BBox::setBBox(const BoundingBox& box) {
    boundingBox_ = box;
    const auto edges = edgesOf(box);
    for (size_t i = 0; i < lines_.size(); ++i) lines_[i]->setPoint(edges[i].first, edges[i].second);
}

void BBox::render(Context* context) {
    for (Line* l : lines_) l->render(context);
}

Model::Model(const std::string& meshName, const std::string& textureName, Context* context) : Node(context) {
    update(meshName, textureName);
}

void Model::update(const std::string& meshName, const std::string& textureName) {
    meshName_ = meshName;
    textureName_ = textureName;
    if (MeshLegacy* mesh = getMesh()) boundingBox_ = mesh->boundingBox;
}

MeshLegacy* Model::getMesh() const {
    Resource* res = resources(context_);
    return res ? res->getMesh(meshName_) : nullptr;
}

void Model::render(Context* context) { drawResourceMesh(context, *this, meshName_, textureName_); }

}  // namespace SaffraFilter
