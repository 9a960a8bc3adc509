#include "effects/render/Program.h"

#include <vector>

#include "effects/foundation/Log.h"

namespace SaffraFilter {

namespace {
GLuint compile(GLenum stage, const char* source) {
  GLuint shader = glCreateShader(stage);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::vector<char> log(static_cast<size_t>(length > 1 ? length : 1), '\0');
    glGetShaderInfoLog(shader, length, nullptr, log.data());
    _LogError("SaffraFilter", "shader compile failed: %s", log.data());
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}
}  // namespace

Program::Program(const char* vertexSource, const char* fragmentSource) {
  const GLuint vs = compile(GL_VERTEX_SHADER, vertexSource);
  const GLuint fs = compile(GL_FRAGMENT_SHADER, fragmentSource);
  if (vs == 0 || fs == 0) {
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    return;
  }
  id_ = glCreateProgram();
  glAttachShader(id_, vs);
  glAttachShader(id_, fs);
  glLinkProgram(id_);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(id_, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetProgramInfoLog(id_, sizeof log, nullptr, log);
    _LogError("SaffraFilter", "program link failed: %s", log);
    glDeleteProgram(id_);
    id_ = 0;
  }
}

Program::~Program() {
  if (id_ != 0) glDeleteProgram(id_);
}

void Program::use() { glUseProgram(id_); }

GLint Program::uniform(const char* name) {
  auto it = uniforms_.find(name);
  if (it != uniforms_.end()) return it->second;
  const GLint location = id_ ? glGetUniformLocation(id_, name) : -1;
  uniforms_.emplace(name, location);
  return location;
}

GLint Program::attribute(const char* name) {
  auto it = attributes_.find(name);
  if (it != attributes_.end()) return it->second;
  const GLint location = id_ ? glGetAttribLocation(id_, name) : -1;
  attributes_.emplace(name, location);
  return location;
}

void Program::setUniform1i(const char* name, int value) {
  const GLint l = uniform(name);
  if (l >= 0) glUniform1i(l, value);
}

void Program::setUniform4f(const char* name, float x, float y, float z, float w) {
  const GLint l = uniform(name);
  if (l >= 0) glUniform4f(l, x, y, z, w);
}

void Program::setUniform4fv(const char* name, int count, const float* values) {
  const GLint l = uniform(name);
  if (l >= 0) glUniform4fv(l, count, values);
}

void Program::setUniformMatrix4fv(const char* name, int count, bool transpose, const float* values) {
  const GLint l = uniform(name);
  if (l >= 0) glUniformMatrix4fv(l, count, transpose ? GL_TRUE : GL_FALSE, values);
}

void Program::setUniformTexture(const char* name, int unit, GLuint texture, GLenum target) {
  const GLint l = uniform(name);
  if (l >= 0) glUniform1i(l, unit);
  glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
  glBindTexture(target, texture);
}

void Program::setVertexAttribPointer(const char* name, int size, GLenum type, bool normalised, int stride,
                                     const void* offset) {
  const GLint l = attribute(name);
  if (l < 0) return;
  glEnableVertexAttribArray(static_cast<GLuint>(l));
  glVertexAttribPointer(static_cast<GLuint>(l), size, type, normalised ? GL_TRUE : GL_FALSE, stride, offset);
}

void Program::disableVertexAttrib(const char* name) {
  const GLint l = attribute(name);
  if (l >= 0) glDisableVertexAttribArray(static_cast<GLuint>(l));
}

}  // namespace SaffraFilter
