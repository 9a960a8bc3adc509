#pragma once
// A GL shader program from a vertex and a fragment shader, with named
// attributes bound to fixed locations (an attribute's location is its index in
// the order it was added) and the compile, link and validate logs kept as
// strings. MGLMatrix is a 4x4 column-major float matrix with the usual view,
// projection and transform builders.
//
// Both are used with a GL context current on the calling thread; neither locks.

#include <array>
#include <string>
#include <vector>

#include "platform/opengl/GL.h"

class ZVGLProgram {
public:
    // A null source compiles nothing for that shader.
    ZVGLProgram(const char* vertexSource, const char* fragmentSource);
    // The filename forms read the sources from the program's resource
    // directory (resourceDirectory()): `<name>.vsh` and `<name>.fsh`. A file
    // that cannot be read leaves that shader uncompiled.
    static ZVGLProgram withFragmentFile(const std::string& vertexSource, const std::string& fragmentName);
    static ZVGLProgram withFiles(const std::string& vertexName, const std::string& fragmentName);
    // The directory of the running executable.
    static std::string resourceDirectory();

    ~ZVGLProgram();
    ZVGLProgram(ZVGLProgram&& other) noexcept;
    ZVGLProgram(const ZVGLProgram&) = delete;
    ZVGLProgram& operator=(const ZVGLProgram&) = delete;
    ZVGLProgram& operator=(ZVGLProgram&&) = delete;

    // Null source: nothing compiled, false.
    bool compileShader(GLuint* shader, GLenum type, const char* source);
    void addAttribute(const std::string& name);
    GLuint attributeIndex(const std::string& name) const;
    GLuint uniformIndex(const std::string& name) const;
    bool link();
    void use();
    void validate();

    bool initialized() const { return initialized_; }
    GLuint program() const { return program_; }
    GLuint vertShader() const { return vertShader_; }
    GLuint fragShader() const { return fragShader_; }
    const std::string& vertexShaderLog() const { return vertexShaderLog_; }
    const std::string& fragmentShaderLog() const { return fragmentShaderLog_; }
    const std::string& programLog() const { return programLog_; }

private:
    std::vector<std::string> attributes_;
    GLuint program_ = 0, vertShader_ = 0, fragShader_ = 0;
    bool initialized_ = false;
    std::string vertexShaderLog_, fragmentShaderLog_, programLog_;
};

class MGLMatrix {
public:
    MGLMatrix() { setIdentity(); }

    // set… overwrite the matrix; the other builders multiply the receiver on
    // the right by the same matrix (receiver = receiver × new).
    MGLMatrix& setIdentity();
    MGLMatrix& setLookAt(float eyeX, float eyeY, float eyeZ, float centerX, float centerY, float centerZ, float upX,
                         float upY, float upZ);
    MGLMatrix& lookAt(float eyeX, float eyeY, float eyeZ, float centerX, float centerY, float centerZ, float upX,
                      float upY, float upZ);
    MGLMatrix& setOrthographic(float left, float right, float bottom, float top, float nearZ, float farZ);
    MGLMatrix& orthographic(float left, float right, float bottom, float top, float nearZ, float farZ);
    MGLMatrix& setTranslate(float x, float y, float z);
    MGLMatrix& translate(float x, float y, float z);
    MGLMatrix& setScale(float x, float y, float z);
    MGLMatrix& scale(float x, float y, float z);
    // Angle in degrees about the axis (normalised when its length is not 1).
    MGLMatrix& setRotate(float degrees, float x, float y, float z);
    MGLMatrix& rotate(float degrees, float x, float y, float z);
    // receiver = receiver × other; other may be the receiver.
    MGLMatrix& multiply(const MGLMatrix& other);
    // v = matrix × v.
    void multiplyVector4(float* v) const;

    const float* mtxElements() const { return e_.data(); }
    float* mtxElements() { return e_.data(); }

private:
    std::array<float, 16> e_{};
};
