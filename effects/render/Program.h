#pragma once
// A linked GPU program whose uniforms and attributes are set by name; names
// the program does not have are ignored.

#include <string>
#include <unordered_map>

#include "platform/opengl/GL.h"

namespace SaffraFilter {

class Program {
public:
  // Compiles and links; on failure the program is not valid and the
  // compiler's text is logged.
  Program(const char* vertexSource, const char* fragmentSource);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool valid() const { return id_ != 0; }
  GLuint programID() const { return id_; }
  void use();
  void setUniform1i(const char* name, int value);
  void setUniform4f(const char* name, float x, float y, float z, float w);
  void setUniform4fv(const char* name, int count, const float* values);
  void setUniformMatrix4fv(const char* name, int count, bool transpose, const float* values);
  void setUniformTexture(const char* name, int unit, GLuint texture, GLenum target);
  void setVertexAttribPointer(const char* name, int size, GLenum type, bool normalised, int stride,
                              const void* offset);
  void disableVertexAttrib(const char* name);

private:
  GLint uniform(const char* name);
  GLint attribute(const char* name);

  GLuint id_ = 0;
  std::unordered_map<std::string, GLint> uniforms_, attributes_;
};

}  // namespace SaffraFilter
