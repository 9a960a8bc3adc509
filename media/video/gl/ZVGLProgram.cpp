#include "media/video/gl/ZVGLProgram.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/foundation/Bundle.h"
#include "platform/syslog/SystemLog.h"

namespace {

std::optional<std::string> readResource(const std::string& name, const char* type) {
    std::ifstream in(ZVGLProgram::resourceDirectory() + "/" + name + "." + type, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string shaderInfoLog(GLuint shader) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    if (length <= 1) return {};
    std::string log(std::size_t(length), '\0');
    glGetShaderInfoLog(shader, length, nullptr, log.data());
    log.resize(std::strlen(log.c_str()));
    return log;
}

std::string programInfoLog(GLuint program) {
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    if (length <= 1) return {};
    std::string log(std::size_t(length), '\0');
    glGetProgramInfoLog(program, length, nullptr, log.data());
    log.resize(std::strlen(log.c_str()));
    return log;
}

}  // namespace

std::string ZVGLProgram::resourceDirectory() { return platform::Bundle::executablePath().parent_path().string(); }

ZVGLProgram::ZVGLProgram(const char* vertexSource, const char* fragmentSource) {
    program_ = glCreateProgram();
    // Shader faults are the program's own: told on the process's console.
    if (!compileShader(&vertShader_, GL_VERTEX_SHADER, vertexSource))
        platform::systemLog(platform::SystemLogLevel::Error, "ZVGLProgram", "Failed to compile vertex shader");
    if (!compileShader(&fragShader_, GL_FRAGMENT_SHADER, fragmentSource))
        platform::systemLog(platform::SystemLogLevel::Error, "ZVGLProgram", "Failed to compile fragment shader");
    // Both are attached whatever came of them: a shader that was never
    // created is the name 0, which the GL refuses with GL_INVALID_VALUE.
    glAttachShader(program_, vertShader_);
    glAttachShader(program_, fragShader_);
}

ZVGLProgram ZVGLProgram::withFragmentFile(const std::string& vertexSource, const std::string& fragmentName) {
    const auto fragment = readResource(fragmentName, "fsh");
    return ZVGLProgram(vertexSource.c_str(), fragment ? fragment->c_str() : nullptr);
}

ZVGLProgram ZVGLProgram::withFiles(const std::string& vertexName, const std::string& fragmentName) {
    const auto vertex = readResource(vertexName, "vsh");
    const auto fragment = readResource(fragmentName, "fsh");
    return ZVGLProgram(vertex ? vertex->c_str() : nullptr, fragment ? fragment->c_str() : nullptr);
}

ZVGLProgram::ZVGLProgram(ZVGLProgram&& o) noexcept
    : attributes_(std::move(o.attributes_)),
      program_(std::exchange(o.program_, 0)),
      vertShader_(std::exchange(o.vertShader_, 0)),
      fragShader_(std::exchange(o.fragShader_, 0)),
      initialized_(o.initialized_),
      vertexShaderLog_(std::move(o.vertexShaderLog_)),
      fragmentShaderLog_(std::move(o.fragmentShaderLog_)),
      programLog_(std::move(o.programLog_)) {}

ZVGLProgram::~ZVGLProgram() {
    if (vertShader_) glDeleteShader(vertShader_);
    if (fragShader_) glDeleteShader(fragShader_);
    if (program_) glDeleteProgram(program_);
}

bool ZVGLProgram::compileShader(GLuint* shader, GLenum type, const char* source) {
    if (!source) {
        if (type == GL_VERTEX_SHADER)
            platform::systemLog(platform::SystemLogLevel::Error, "ZVGLProgram", "Failed to load vertex shader");
        return false;
    }
    *shader = glCreateShader(type);
    glShaderSource(*shader, 1, &source, nullptr);
    glCompileShader(*shader);
    GLint status = 0;
    glGetShaderiv(*shader, GL_COMPILE_STATUS, &status);
    if (status) return true;
    std::string log = shaderInfoLog(*shader);
    if (!log.empty()) (type == GL_VERTEX_SHADER ? vertexShaderLog_ : fragmentShaderLog_) = std::move(log);
    return false;
}

void ZVGLProgram::addAttribute(const std::string& name) {
    if (std::find(attributes_.begin(), attributes_.end(), name) != attributes_.end()) return;
    attributes_.push_back(name);
    glBindAttribLocation(program_, GLuint(attributes_.size() - 1), name.c_str());
}

GLuint ZVGLProgram::attributeIndex(const std::string& name) const {
    return GLuint(std::find(attributes_.begin(), attributes_.end(), name) - attributes_.begin());
}

GLuint ZVGLProgram::uniformIndex(const std::string& name) const {
    return GLuint(glGetUniformLocation(program_, name.c_str()));
}

bool ZVGLProgram::link() {
    glLinkProgram(program_);
    GLint status = 0;
    glGetProgramiv(program_, GL_LINK_STATUS, &status);
    if (!status) return false;
    if (vertShader_) {
        glDeleteShader(vertShader_);
        vertShader_ = 0;
    }
    if (fragShader_) {
        glDeleteShader(fragShader_);
        fragShader_ = 0;
    }
    initialized_ = true;
    return true;
}

void ZVGLProgram::use() { glUseProgram(program_); }

void ZVGLProgram::validate() {
    glValidateProgram(program_);
    std::string log = programInfoLog(program_);
    if (!log.empty()) programLog_ = std::move(log);
}

// ---- MGLMatrix ----

MGLMatrix& MGLMatrix::setIdentity() {
    e_.fill(0);
    e_[0] = e_[5] = e_[10] = e_[15] = 1;
    return *this;
}

MGLMatrix& MGLMatrix::setLookAt(float ex, float ey, float ez, float cx, float cy, float cz, float ux, float uy,
                                float uz) {
    // A zero direction (eye at the centre, up along the view) has no
    // normal form: its elements come out not-a-number.
    auto normalise = [](float v[3]) {
        const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (int i = 0; i < 3; ++i) v[i] /= len;
    };
    float f[3] = {cx - ex, cy - ey, cz - ez};
    normalise(f);
    float s[3] = {f[1] * uz - f[2] * uy, f[2] * ux - f[0] * uz, f[0] * uy - f[1] * ux};
    normalise(s);
    const float u[3] = {s[1] * f[2] - s[2] * f[1], s[2] * f[0] - s[0] * f[2], s[0] * f[1] - s[1] * f[0]};
    e_.fill(0);
    for (int i = 0; i < 3; ++i) {
        e_[4 * i] = s[i];
        e_[4 * i + 1] = u[i];
        e_[4 * i + 2] = -f[i];
    }
    e_[15] = 1;
    return translate(-ex, -ey, -ez);
}

MGLMatrix& MGLMatrix::lookAt(float ex, float ey, float ez, float cx, float cy, float cz, float ux, float uy, float uz) {
    MGLMatrix m;
    m.setLookAt(ex, ey, ez, cx, cy, cz, ux, uy, uz);
    return multiply(m);
}

MGLMatrix& MGLMatrix::setOrthographic(float l, float r, float b, float t, float n, float f) {
    e_.fill(0);
    e_[0] = 2 / (r - l);
    e_[5] = 2 / (t - b);
    e_[10] = -2 / (f - n);
    e_[12] = -(r + l) / (r - l);
    e_[13] = -(t + b) / (t - b);
    e_[14] = -(f + n) / (f - n);
    e_[15] = 1;
    return *this;
}

MGLMatrix& MGLMatrix::orthographic(float l, float r, float b, float t, float n, float f) {
    MGLMatrix m;
    m.setOrthographic(l, r, b, t, n, f);
    return multiply(m);
}

MGLMatrix& MGLMatrix::setTranslate(float x, float y, float z) {
    setIdentity();
    e_[12] = x;
    e_[13] = y;
    e_[14] = z;
    return *this;
}

MGLMatrix& MGLMatrix::translate(float x, float y, float z) {
    for (int r = 0; r < 4; ++r) e_[12 + r] += x * e_[r] + y * e_[4 + r] + z * e_[8 + r];
    return *this;
}

MGLMatrix& MGLMatrix::setScale(float x, float y, float z) {
    e_.fill(0);
    e_[0] = x;
    e_[5] = y;
    e_[10] = z;
    e_[15] = 1;
    return *this;
}

MGLMatrix& MGLMatrix::scale(float x, float y, float z) {
    const float k[3] = {x, y, z};
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 4; ++r) e_[4 * c + r] *= k[c];
    return *this;
}

MGLMatrix& MGLMatrix::setRotate(float degrees, float x, float y, float z) {
    const float rad = degrees * float(M_PI) / 180.0f;
    // An axis along one coordinate keeps only its sign, so (0, 0, 2) rotates
    // exactly like (0, 0, 1).
    if (x == 0 && y == 0 && z != 0)
        z = z > 0 ? 1.0f : -1.0f;
    else if (x == 0 && z == 0 && y != 0)
        y = y > 0 ? 1.0f : -1.0f;
    else if (y == 0 && z == 0 && x != 0)
        x = x > 0 ? 1.0f : -1.0f;
    else {
        // A zero axis has no direction: not-a-number elements.
        const float len = std::sqrt(x * x + y * y + z * z);
        if (len != 1) {
            x /= len;
            y /= len;
            z /= len;
        }
    }
    const float c = std::cos(rad), s = std::sin(rad), t = 1 - c;
    e_.fill(0);
    e_[0] = x * x * t + c;
    e_[1] = x * y * t + z * s;
    e_[2] = x * z * t - y * s;
    e_[4] = x * y * t - z * s;
    e_[5] = y * y * t + c;
    e_[6] = y * z * t + x * s;
    e_[8] = x * z * t + y * s;
    e_[9] = y * z * t - x * s;
    e_[10] = z * z * t + c;
    e_[15] = 1;
    return *this;
}

MGLMatrix& MGLMatrix::rotate(float degrees, float x, float y, float z) {
    MGLMatrix m;
    m.setRotate(degrees, x, y, z);
    return multiply(m);
}

MGLMatrix& MGLMatrix::multiply(const MGLMatrix& other) {
    std::array<float, 16> out{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += e_[4 * k + r] * other.e_[4 * c + k];
            out[4 * c + r] = sum;
        }
    e_ = out;
    return *this;
}

void MGLMatrix::multiplyVector4(float* v) const {
    float out[4];
    for (int r = 0; r < 4; ++r) out[r] = e_[r] * v[0] + e_[4 + r] * v[1] + e_[8 + r] * v[2] + e_[12 + r] * v[3];
    std::copy(out, out + 4, v);
}
