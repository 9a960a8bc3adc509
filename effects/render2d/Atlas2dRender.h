#pragma once
// Vertex and index buffers of a batch of atlas quads and shape triangles
// (28-byte vertices), drawn with a program its user has put in use.

#include "effects/render/PlaneRender.h"
#include "platform/opengl/GL.h"

namespace SaffraFilter {

struct Position_Texcoord_Index_Alpha_IsShape {
    float x, y;
    float u, v;
    float index;
    float alpha;
    float isShape;
};
static_assert(sizeof(Position_Texcoord_Index_Alpha_IsShape) == 28, "vertex layout is 28 bytes");

class Atlas2dRender : public Render {
public:
    Atlas2dRender();
    ~Atlas2dRender() override;
    Atlas2dRender(const Atlas2dRender&) = delete;
    Atlas2dRender& operator=(const Atlas2dRender&) = delete;

    void bufferData(const Position_Texcoord_Index_Alpha_IsShape* vertices, int vertexCount,
                    const unsigned short* indices, int indexCount);
    void draw(Program* program, bool flag) override { draw(program, indexCount_, nullptr, flag); }
    void draw(Program* program, int indexCount, const void* byteOffset, bool flag);
    int getVerNum() const { return vertexCount_; }
    int getIndNum() const { return indexCount_; }
    bool valid() const { return vertexBuffer_ != 0 && indexBuffer_ != 0; }

private:
    GLuint vertexBuffer_ = 0;
    GLuint indexBuffer_ = 0;
    int vertexCount_ = 0;
    int indexCount_ = 0;
};

}  // namespace SaffraFilter
