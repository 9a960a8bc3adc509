#pragma once
// The full-screen quad every pass draws: a triangle strip over clip space
// with texture coordinates (0,0) bottom left to (1,1) top right, or flipped
// vertically.

#include "effects/render/PlaneRender.h"
#include "platform/opengl/GL.h"

namespace SaffraFilter {

class QuadRender : public Render {
public:
    QuadRender();
    ~QuadRender() override;
    QuadRender(const QuadRender&) = delete;
    QuadRender& operator=(const QuadRender&) = delete;

    // The program is current and its uniforms set.
    void draw(Program* program, bool flipped) override;

private:
    GLuint upright_ = 0, flipped_ = 0, indices_ = 0;
};

}  // namespace SaffraFilter
