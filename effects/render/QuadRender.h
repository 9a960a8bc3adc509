#pragma once
// The full-screen quad every pass draws: a triangle strip over clip space
// with texture coordinates (0,0) bottom left to (1,1) top right, or flipped
// vertically.

#include "platform/opengl/GL.h"

namespace SaffraFilter {

class Program;

class QuadRender {
public:
  QuadRender();
  virtual ~QuadRender();
  QuadRender(const QuadRender&) = delete;
  QuadRender& operator=(const QuadRender&) = delete;

  // The program is current and its uniforms set.
  virtual void draw(Program* program, bool flipped);

private:
  GLuint upright_ = 0, flipped_ = 0, indices_ = 0;
};

}  // namespace SaffraFilter
