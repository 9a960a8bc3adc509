#include "effects/rendertree/LineRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/rendertree/Engine.h"
#include "effects/rendertree/MaterialLegacy.h"

namespace SaffraFilter {

namespace {

// x and y only: the ribbon turns in the view plane.
Vec3f unit2(float x, float y) {
    const float len = std::sqrt(x * x + y * y);
    return len < 1e-6f ? Vec3f(0, 0, 0) : Vec3f(x / len, y / len, 0);
}

}  // namespace

MaterialLegacy* CreateRibbonMaterial(Context* context, const std::string& shader) {
    MaterialDatas datas;
    NMaterialData m;
    m.shader = shader;
    m.blend = shader == "particle_add_pass" ? "ADD" : "DEFAULT";
    m.cull = m.zWrite = m.zTest = "OFF";
    datas.materials.push_back(m);
    auto* material = new MaterialLegacy(context);
    material->setMaterialDatas(&datas);
    material->setColor("_TintColor", Color{0.5f, 0.5f, 0.5f, 0.5f});
    material->setTexture("_MainTex", nullptr);
    return material;
}

LineRenderer::LineRenderer(Context* context) : d_(new LineRendererPrivate) {
    d_->owner = this;
    d_->context = context;
    setShader("particle_add_pass");
    if (d_->material) d_->material->setColor("uColor", Color{1, 1, 1, 1});
}

LineRenderer::~LineRenderer() {
    delete d_->material;
    if (d_->vertexBuffer) glDeleteBuffers(1, &d_->vertexBuffer);
    if (d_->indexBuffer) glDeleteBuffers(1, &d_->indexBuffer);
    delete d_;
}

void LineRenderer::setShader(const std::string& pass) {
    if (pass == d_->shader) return;
    d_->shader = pass;
    delete d_->material;
    d_->material = CreateRibbonMaterial(d_->context, pass);
}

void LineRenderer::setColor(const Color& color) {
    if (d_->material) d_->material->setColor("uColor", color);
}

void LineRenderer::setPoints(const std::vector<Vec3f>& points) {
    d_->points = points;
    d_->dirty = true;
}

void LineRenderer::setLineWidth(float width) {
    if (std::fabs(width - d_->lineWidth) < 1e-4f) return;
    d_->lineWidth = width;
    d_->dirty = true;
}

void LineRenderer::setTexture(Texture* texture, const Vec4f& t) {
    if (!d_->material) return;
    d_->material->setTexture("_MainTex", texture);
    const Vec4f& o = d_->textureTransform;
    if (std::fabs(t.x - o.x) >= 1e-4f || std::fabs(t.y - o.y) >= 1e-4f || std::fabs(t.z - o.z) >= 1e-4f ||
        std::fabs(t.w - o.w) >= 1e-4f) {
        d_->textureTransform = t;
        d_->dirty = true;
    }
}

void LineRenderer::update() {
    if (!d_->dirty) return;
    d_->dirty = false;
    const size_t n = d_->points.size();
    if (n <= 1) return;
    const int32_t vertexBytes = int32_t(72 * n);
    if (!d_->vertexBuffer || d_->vertexCapacity < vertexBytes) {
        if (!d_->vertexBuffer) glGenBuffers(1, &d_->vertexBuffer);
        d_->vertexCapacity = vertexBytes;
        glBindBuffer(GL_ARRAY_BUFFER, d_->vertexBuffer);
        glBufferData(GL_ARRAY_BUFFER, vertexBytes, nullptr, GL_DYNAMIC_DRAW);
    }
    if (d_->vertexData.size() < size_t(vertexBytes)) d_->vertexData.resize(size_t(vertexBytes));
    const std::vector<Vec3f>& p = d_->points;
    const float h = d_->lineWidth * 0.5f;
    const Vec4f& tt = d_->textureTransform;
    auto* out = reinterpret_cast<float*>(d_->vertexData.data());
    for (size_t i = 0; i < n; ++i) {
        const Vec3f dp = i > 0 ? unit2(p[i].x - p[i - 1].x, p[i].y - p[i - 1].y) : Vec3f(0, 0, 0);
        const Vec3f dn = i + 1 < n ? unit2(p[i + 1].x - p[i].x, p[i + 1].y - p[i].y) : Vec3f(0, 0, 0);
        const Vec3f o = i == n - 1 ? dp : dn;
        const Vec3f q = i > 0 ? dp : dn;
        const float dx = o.x - q.x, dy = o.y - q.y;
        Vec3f s;
        if (dx * dx + dy * dy < 1e-4f) {
            s = unit2(-o.y, o.x);
        } else {
            s = unit2(dx, dy);
            if (q.x * o.y - q.y * o.x < 0) s = Vec3f(-s.x, -s.y, 0);
        }
        const float t = float(i) / float(n - 1);
        const float u = tt.x * t + tt.z;
        const float first[9] = {p[i].x + s.x * h, p[i].y + s.y * h, p[i].z, 1, 1, 1, 1, u, tt.w};
        const float second[9] = {p[i].x - s.x * h, p[i].y - s.y * h, p[i].z, 1, 1, 1, 1, u, tt.y + tt.w};
        std::memcpy(out + i * 18, first, sizeof first);
        std::memcpy(out + i * 18 + 9, second, sizeof second);
    }
    glBindBuffer(GL_ARRAY_BUFFER, d_->vertexBuffer);
    glBufferSubData(GL_ARRAY_BUFFER, 0, vertexBytes, d_->vertexData.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    const int32_t indexBytes = int32_t(12 * (n - 1));
    if (d_->indexBuffer && d_->indexCapacity >= indexBytes) return;
    d_->indexCapacity = indexBytes;
    if (!d_->indexBuffer) glGenBuffers(1, &d_->indexBuffer);
    d_->indexData.resize(6 * (n - 1));
    for (size_t k = 0; k + 1 < n; ++k) {
        const uint16_t b = uint16_t(2 * k);
        const uint16_t idx[6] = {b, uint16_t(b + 1), uint16_t(b + 3), b, uint16_t(b + 3), uint16_t(b + 2)};
        std::memcpy(&d_->indexData[6 * k], idx, sizeof idx);
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, d_->indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, indexBytes, d_->indexData.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void LineRenderer::render() {
    const size_t n = d_->points.size();
    if (n < 2 || !d_->material || !d_->material->isMaterialValid(0) || !d_->context) return;
    Camera* camera = d_->context->engine3d()->camera();
    const Matrix4f mvp = camera->projMat() * camera->viewMat();
    d_->material->render(0, mvp, d_->vertexBuffer, d_->indexBuffer,
                         {{"aPosition", 3, 0}, {"aColor", 4, 12}, {"aTextureCoord", 2, 28}}, 36, 0, int(6 * (n - 1)));
}

LightningRenderer::LightningRenderer(Context* context) : d_(new LightningRendererPrivate) {
    d_->owner = this;
    d_->context = context;
    d_->line = new LineRenderer(context);
}

LightningRenderer::~LightningRenderer() {
    delete d_->line;
    delete d_;
}

void LightningRenderer::subdivide(const Vec3f& a, const Vec3f& b, int level, const Vec3f& v) {
    if (level >= d_->depth) {
        d_->points.push_back(a);
        return;
    }
    Vec3f m((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f);
    auto jitter = []() { return float(double(std::rand()) * (1.0 / 2147483648.0) - 0.5); };
    m.x += jitter() * v.x;
    m.y += jitter() * v.y;
    m.z += jitter() * v.z;
    const Vec3f half(v.x * 0.5f, v.y * 0.5f, v.z * 0.5f);
    subdivide(a, m, level + 1, half);
    subdivide(m, b, level + 1, half);
}

void LightningRenderer::update() {
    d_->points.clear();
    // Levels past 16 would only add points below a pixel; the recursion is
    // bounded there.
    if (d_->depth > 16) d_->depth = 16;
    subdivide(d_->begin, d_->end, 0, d_->offset);
    d_->points.push_back(d_->end);
    d_->line->setPoints(d_->points);
    d_->line->update();
}

void LightningRenderer::render() { d_->line->render(); }

Line2DRender::Line2DRender(const float* positions, int32_t count) : d_(new Line2DRenderPrivate) {
    d_->owner = this;
    d_->vertexCount = count;
    glGenBuffers(1, &d_->positions);
    // The buffer written stays bound to the array target, here and in the
    // updates, as scripts drawing after them find it.
    glBindBuffer(GL_ARRAY_BUFFER, d_->positions);
    glBufferData(GL_ARRAY_BUFFER, d_->vertexCount * 8, positions, GL_DYNAMIC_DRAW);
}

Line2DRender::~Line2DRender() {
    if (d_->positions) glDeleteBuffers(1, &d_->positions);
    if (d_->colors) glDeleteBuffers(1, &d_->colors);
    delete d_;
}

// A range past a buffer writes nothing, as the GL would refuse it; refused
// here, no GL error is left for the caller's next check.
void Line2DRender::updatePoints(const float* positions, int32_t n) {
    if (!positions || n <= 0) return;
    glBindBuffer(GL_ARRAY_BUFFER, d_->positions);
    if (n > d_->vertexCount) return;
    glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(n) * 8, positions);
}

void Line2DRender::updateColors(const float* colors, int32_t n) {
    if (!colors || n <= 0) return;
    if (d_->colors == 0) {
        // The first colours size the buffer, and never below a colour a
        // vertex, so a draw never reads past it.
        glGenBuffers(1, &d_->colors);
        glBindBuffer(GL_ARRAY_BUFFER, d_->colors);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(std::max(n, d_->vertexCount)) * 16, nullptr, GL_DYNAMIC_DRAW);
        glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(n) * 16, colors);
        return;
    }
    glBindBuffer(GL_ARRAY_BUFFER, d_->colors);
    GLint size = 0;
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    if (GLsizeiptr(n) * 16 > size) return;
    glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(n) * 16, colors);
}

void Line2DRender::draw(Program* program, bool) {
    if (!program) return;
    glBindBuffer(GL_ARRAY_BUFFER, d_->positions);
    program->setVertexAttribPointer("aPosition", 2, GL_FLOAT, false, 8, nullptr);
    const bool hasColor = program->getHandle("aColor", false) >= 0;
    if (hasColor && d_->colors) {
        glBindBuffer(GL_ARRAY_BUFFER, d_->colors);
        program->setVertexAttribPointer("aColor", 4, GL_FLOAT, false, 16, nullptr);
    }
    glDrawArrays(GL_LINES, 0, d_->vertexCount);
    program->disableVertexAttrib("aPosition");
    if (hasColor) program->disableVertexAttrib("aColor");
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

}  // namespace SaffraFilter
