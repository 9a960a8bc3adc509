#include "effects/render/QuadRender.h"

#include <cstdint>

#include "effects/render/Program.h"

namespace SaffraFilter {

QuadRender::QuadRender() {
    const float upright[] = {-1, -1, 0, 0, 1, -1, 1, 0, -1, 1, 0, 1, 1, 1, 1, 1};
    const float flipped[] = {-1, -1, 0, 1, 1, -1, 1, 1, -1, 1, 0, 0, 1, 1, 1, 0};
    const uint16_t indices[] = {0, 1, 2, 3};
    glGenBuffers(1, &upright_);
    glBindBuffer(GL_ARRAY_BUFFER, upright_);
    glBufferData(GL_ARRAY_BUFFER, sizeof upright, upright, GL_STATIC_DRAW);
    glGenBuffers(1, &flipped_);
    glBindBuffer(GL_ARRAY_BUFFER, flipped_);
    glBufferData(GL_ARRAY_BUFFER, sizeof flipped, flipped, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glGenBuffers(1, &indices_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

QuadRender::~QuadRender() {
    if (upright_) glDeleteBuffers(1, &upright_);
    if (flipped_) glDeleteBuffers(1, &flipped_);
    if (indices_) glDeleteBuffers(1, &indices_);
}

void QuadRender::draw(Program* program, bool flipped) {
    if (program == nullptr) return;
    glBindBuffer(GL_ARRAY_BUFFER, flipped ? flipped_ : upright_);
    program->setVertexAttribPointer("aPosition", 2, GL_FLOAT, false, 16, reinterpret_cast<const void*>(0));
    program->setVertexAttribPointer("aTextureCoord", 2, GL_FLOAT, false, 16, reinterpret_cast<const void*>(8));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices_);
    glDrawElements(GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_SHORT, nullptr);
    program->disableVertexAttrib("aPosition");
    program->disableVertexAttrib("aTextureCoord");
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

}  // namespace SaffraFilter
