#include "effects/rendertree/Mesh2dRender.h"

#include <vector>

#include "effects/render/Program.h"

namespace SaffraFilter {

namespace {

GLuint makeBuffer(GLenum target, const void* data, size_t bytes, GLenum usage) {
    GLuint name = 0;
    glGenBuffers(1, &name);
    glBindBuffer(target, name);
    glBufferData(target, GLsizeiptr(bytes), data, usage);
    glBindBuffer(target, 0);
    return name;
}

std::vector<uint16_t> narrowed(const int32_t* indices, int count) {
    std::vector<uint16_t> out(size_t(count > 0 ? count : 0));
    for (size_t k = 0; k < out.size(); ++k) out[k] = uint16_t(uint32_t(indices[k]) & 0xFFFFu);
    return out;
}

}  // namespace

Mesh2dRender::Mesh2dRender(const Vec2f* positions, const Vec2f* texCoords, int vertexCount, const Vec3us* triangles,
                           int triangleCount)
    : vertexCount_(vertexCount > 0 ? vertexCount : 0) {
    build(positions, texCoords, reinterpret_cast<const uint16_t*>(triangles),
          triangleCount > 0 ? triangleCount * 3 : 0);
}

Mesh2dRender::Mesh2dRender(const float* positions, const float* texCoords, int vertexCount, const int32_t* indices,
                           int indexCount)
    : vertexCount_(vertexCount > 0 ? vertexCount : 0) {
    const std::vector<uint16_t> small = narrowed(indices, indices ? indexCount : 0);
    build(positions, texCoords, small.data(), int(small.size()));
}

void Mesh2dRender::build(const void* positions, const void* texCoords, const uint16_t* indices, int indexCount) {
    positions_ = makeBuffer(GL_ARRAY_BUFFER, positions, size_t(vertexCount_) * 8, GL_DYNAMIC_DRAW);
    texCoords_ = makeBuffer(GL_ARRAY_BUFFER, texCoords, size_t(vertexCount_) * 8, GL_DYNAMIC_DRAW);
    replaceIndices(indices, indexCount);
}

Mesh2dRender::~Mesh2dRender() {
    for (GLuint* b : {&positions_, &texCoords_, &colors_, &indices_})
        if (*b) glDeleteBuffers(1, b);
}

void Mesh2dRender::replaceIndices(const uint16_t* indices, int indexCount) {
    if (indices_) glDeleteBuffers(1, &indices_);
    indices_ = 0;
    triangleCount_ = indexCount / 3;
    indices_ = makeBuffer(GL_ELEMENT_ARRAY_BUFFER, indices, size_t(indexCount) * 2, GL_STATIC_DRAW);
}

void Mesh2dRender::subData(GLuint buffer, const void* data, int bytes) {
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, data);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void Mesh2dRender::updateSubPositions(const Vec2f* p, int n) {
    updateSubPositions(reinterpret_cast<const float*>(p), n);
}
void Mesh2dRender::updateSubPositions(const float* p, int n) {
    if (p && n >= 0 && n <= vertexCount_) subData(positions_, p, n * 8);
}
void Mesh2dRender::updateSubTexureCoords(const Vec2f* t, int n) {
    updateSubTexureCoords(reinterpret_cast<const float*>(t), n);
}
void Mesh2dRender::updateSubTexureCoords(const float* t, int n) {
    if (t && n >= 0 && n <= vertexCount_) subData(texCoords_, t, n * 8);
}

void Mesh2dRender::updateSubColors(const float* colors, int n) {
    if (!colors || n < 0 || n > vertexCount_) return;
    if (!colors_) colors_ = makeBuffer(GL_ARRAY_BUFFER, nullptr, size_t(vertexCount_) * 16, GL_DYNAMIC_DRAW);
    subData(colors_, colors, n * 16);
}

void Mesh2dRender::updateTriIndices(const Vec3us* triangles, int triangleCount) {
    if (!triangles || triangleCount < 0) return;
    replaceIndices(reinterpret_cast<const uint16_t*>(triangles), triangleCount * 3);
}

void Mesh2dRender::updateTriIndices(const int32_t* indices, int indexCount) {
    if (!indices || indexCount < 0) return;
    const std::vector<uint16_t> small = narrowed(indices, indexCount);
    replaceIndices(small.data(), int(small.size()));
}

void Mesh2dRender::setWireframe(bool wireframe, bool lineLoop) {
    wireframe_ = wireframe;
    lineLoop_ = lineLoop;
}

void Mesh2dRender::draw(Program* program, bool) {
    if (!program) return;
    glBindBuffer(GL_ARRAY_BUFFER, positions_);
    program->setVertexAttrib("aPosition", 2, GL_FLOAT, false, 8, 0);
    const bool texture = program->getHandle("aTextureCoord", false) >= 0;
    const bool color = program->getHandle("aColor", false) >= 0;
    if (texture) {
        glBindBuffer(GL_ARRAY_BUFFER, texCoords_);
        program->setVertexAttrib("aTextureCoord", 2, GL_FLOAT, false, 8, 0);
    }
    if (color && colors_) {
        glBindBuffer(GL_ARRAY_BUFFER, colors_);
        program->setVertexAttrib("aColor", 4, GL_FLOAT, false, 16, 0);
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices_);
    if (!wireframe_) {
        glDrawElements(GL_TRIANGLES, triangleCount_ * 3, GL_UNSIGNED_SHORT, nullptr);
    } else {
        for (int t = 0; t < triangleCount_; ++t)
            glDrawElements(lineLoop_ ? GL_LINE_LOOP : GL_LINES, 3, GL_UNSIGNED_SHORT,
                           reinterpret_cast<const void*>(uintptr_t(6 * t)));
    }
    program->disableVertexAttrib("aPosition");
    if (texture) program->disableVertexAttrib("aTextureCoord");
    if (color) program->disableVertexAttrib("aColor");
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

}  // namespace SaffraFilter
