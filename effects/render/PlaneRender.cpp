#include "effects/render/PlaneRender.h"

#include <cstdint>

#include "effects/render/Program.h"

namespace SaffraFilter {

PlaneRender::PlaneRender(float width, float height, float offsetX, float offsetY, bool bDynamic) {
    const float w = width / 2, h = height / 2;
    const float positions[12] = {-w, -h, 0, w, -h, 0, -w, h, 0, w, h, 0};
    const float texCoords[8] = {offsetX, offsetY, offsetX + 1, offsetY, offsetX, offsetY + 1, offsetX + 1, offsetY + 1};
    build(positions, texCoords, bDynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
}

PlaneRender::PlaneRender(const Vec3f* positions, const Vec2f* texCoords) {
    float p[12], t[8];
    for (int i = 0; i < 4; ++i) {
        p[i * 3] = positions[i].x, p[i * 3 + 1] = positions[i].y, p[i * 3 + 2] = positions[i].z;
        t[i * 2] = texCoords[i].x, t[i * 2 + 1] = texCoords[i].y;
    }
    build(p, t, GL_STATIC_DRAW);
}

void PlaneRender::build(const float* positions, const float* texCoords, GLenum usage) {
    const uint16_t indices[4] = {0, 1, 2, 3};
    glGenBuffers(1, &positions_);
    glBindBuffer(GL_ARRAY_BUFFER, positions_);
    glBufferData(GL_ARRAY_BUFFER, 48, positions, usage);
    glGenBuffers(1, &texCoords_);
    glBindBuffer(GL_ARRAY_BUFFER, texCoords_);
    glBufferData(GL_ARRAY_BUFFER, 32, texCoords, usage);
    glGenBuffers(1, &indices_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

PlaneRender::~PlaneRender() {
    if (positions_) glDeleteBuffers(1, &positions_);
    if (texCoords_) glDeleteBuffers(1, &texCoords_);
    if (indices_) glDeleteBuffers(1, &indices_);
}

void PlaneRender::updateSubPositions(const Vec3f* positions, int n) {
    if (positions == nullptr || n < 0 || n > 4) return;
    glBindBuffer(GL_ARRAY_BUFFER, positions_);
    for (int i = 0; i < n; ++i) glBufferSubData(GL_ARRAY_BUFFER, i * 12, 12, &positions[i].x);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void PlaneRender::updateSubTexureCoords(const Vec2f* texCoords, int n) {
    if (texCoords == nullptr || n < 0 || n > 4) return;
    glBindBuffer(GL_ARRAY_BUFFER, texCoords_);
    for (int i = 0; i < n; ++i) glBufferSubData(GL_ARRAY_BUFFER, i * 8, 8, &texCoords[i].x);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void PlaneRender::drawWith(Program* program, int instances) {
    if (program == nullptr) return;
    glBindBuffer(GL_ARRAY_BUFFER, positions_);
    program->setVertexAttribPointer("aPosition", 3, GL_FLOAT, false, 12, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, texCoords_);
    program->setVertexAttribPointer("aTextureCoord", 2, GL_FLOAT, false, 8, nullptr);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices_);
    if (instances < 0)
        glDrawElements(GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_SHORT, nullptr);
    else
        glDrawElementsInstanced(GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_SHORT, nullptr, instances);
    program->disableVertexAttrib("aPosition");
    program->disableVertexAttrib("aTextureCoord");
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void PlaneRender::draw(Program* program, bool) { drawWith(program, -1); }
void PlaneRender::drawInstanced(Program* program, int instances) { drawWith(program, instances < 0 ? 0 : instances); }

PointSprite2DRender::PointSprite2DRender(const Vec2f* points, int count) { build(&points->x, count, 2); }
PointSprite2DRender::PointSprite2DRender(const Vec3f* points, int count) { build(&points->x, count, 3); }
PointSprite2DRender::PointSprite2DRender(const Vec4f* points, int count) { build(&points->x, count, 4); }
PointSprite2DRender::PointSprite2DRender(const float* points, int count) { build(points, count, 2); }
PointSprite2DRender::PointSprite2DRender(const float* points, int count, int components) {
    build(points, count, components);
}

void PointSprite2DRender::build(const float* points, int count, int components) {
    count_ = count > 0 ? count : 0;
    // One to four floats a point, as the GL takes them for a position.
    components_ = components >= 1 && components <= 4 ? components : 2;
    glGenBuffers(1, &positions_);
    glBindBuffer(GL_ARRAY_BUFFER, positions_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count_) * components_ * 4, points, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

PointSprite2DRender::~PointSprite2DRender() {
    if (positions_) glDeleteBuffers(1, &positions_);
    if (colors_) glDeleteBuffers(1, &colors_);
    count_ = 0;
}

void PointSprite2DRender::upload(const float* points, int n, int components) {
    if (points == nullptr || n <= 0) return;
    // A range past the buffer writes nothing, as the GL would refuse it;
    // refused here, no GL error is left for the caller's next check.
    const GLsizeiptr bytes = static_cast<GLsizeiptr>(n) * components * 4;
    if (bytes > static_cast<GLsizeiptr>(count_) * components_ * 4) return;
    glBindBuffer(GL_ARRAY_BUFFER, positions_);
    glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, points);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void PointSprite2DRender::updateColors(const float* rgba, int n) {
    if (rgba == nullptr || n <= 0) return;
    if (colors_ == 0) {
        glGenBuffers(1, &colors_);
        glBindBuffer(GL_ARRAY_BUFFER, colors_);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(n) * 16, rgba, GL_DYNAMIC_DRAW);
        colorCount_ = n;
    } else {
        // The first call fixed the size: more colours than that write none.
        if (n > colorCount_) return;
        glBindBuffer(GL_ARRAY_BUFFER, colors_);
        glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(n) * 16, rgba);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void PointSprite2DRender::draw(Program* program, int n) {
    if (program == nullptr) return;
    glEnable(GL_PROGRAM_POINT_SIZE);
    glPointParameterf(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);
    glBindBuffer(GL_ARRAY_BUFFER, positions_);
    program->setVertexAttribPointer("aPosition", components_, GL_FLOAT, false, components_ * 4, nullptr);
    // Colours are drawn only up to the points they were given for.
    const bool hasColor = program->getHandle("aColor", false) >= 0;
    const bool colours = hasColor && colors_ != 0;
    if (colours) {
        glBindBuffer(GL_ARRAY_BUFFER, colors_);
        program->setVertexAttribPointer("aColor", 4, GL_FLOAT, false, 16, nullptr);
    }
    int k = (n >= 0 && n < count_) ? n : count_;
    if (colours && k > colorCount_) k = colorCount_;
    glDrawArrays(GL_POINTS, 0, k);
    program->disableVertexAttrib("aPosition");
    // Switched off whenever the program has it: an array left on from
    // elsewhere would be read by the next draw of this program.
    if (hasColor) program->disableVertexAttrib("aColor");
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDisable(GL_PROGRAM_POINT_SIZE);
    glPointParameterf(GL_POINT_SPRITE_COORD_ORIGIN, GL_UPPER_LEFT);
}

}  // namespace SaffraFilter
