#include "effects/render2d/Atlas2dRender.h"

#include <cstdint>

#include "effects/render/Program.h"

namespace SaffraFilter {

Atlas2dRender::Atlas2dRender() {
    glGenBuffers(1, &vertexBuffer_);
    glGenBuffers(1, &indexBuffer_);
}

Atlas2dRender::~Atlas2dRender() {
    if (vertexBuffer_) glDeleteBuffers(1, &vertexBuffer_);
    if (indexBuffer_) glDeleteBuffers(1, &indexBuffer_);
}

void Atlas2dRender::bufferData(const Position_Texcoord_Index_Alpha_IsShape* vertices, int vertexCount,
                               const unsigned short* indices, int indexCount) {
    vertexCount_ = vertexCount;
    indexCount_ = indexCount;
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertexCount_) * 28, vertices, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indexCount_) * 2, indices, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void Atlas2dRender::draw(Program* program, int indexCount, const void* byteOffset, bool) {
    if (!program) return;
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    program->setVertexAttribPointer("aPosition", 2, GL_FLOAT, false, 28, reinterpret_cast<const void*>(0));
    program->setVertexAttribPointer("aTextureCoord", 2, GL_FLOAT, false, 28, reinterpret_cast<const void*>(8));
    program->setVertexAttribPointer("aIndexAlphaIsShape", 3, GL_FLOAT, false, 28, reinterpret_cast<const void*>(16));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
    glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT, byteOffset);
    program->disableVertexAttrib("aPosition");
    program->disableVertexAttrib("aTextureCoord");
    program->disableVertexAttrib("aIndexAlphaIsShape");
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

}  // namespace SaffraFilter
