#include "effects/render/Program.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

#include "effects/foundation/FileUtils.h"
#include "effects/foundation/Log.h"
#include "effects/foundation/StringUtils.h"

namespace SaffraFilter {

namespace {

bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// An integer literal of GLSL (decimal, octal or hex, an optional u suffix)
// at `i`, saturated; `i` moves past it.
uint64_t readLiteral(const std::string& t, size_t& i) {
    const char* begin = t.c_str() + i;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(begin, &end, 0);
    i += static_cast<size_t>(end - begin);
    while (i < t.size() && isNameChar(t[i])) ++i;  // suffixes, or a malformed literal
    return errno == ERANGE ? UINT64_MAX : static_cast<uint64_t>(v);
}

uint64_t saturatingProduct(uint64_t a, uint64_t b) { return a != 0 && b > UINT64_MAX / a ? UINT64_MAX : a * b; }

// The integer constants a shader names: "#define N 100" and "const int N = 100".
std::map<std::string, uint64_t> integerConstants(const std::string& t) {
    std::map<std::string, uint64_t> names;
    size_t i = 0;
    auto skipSpace = [&] {
        while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
    };
    auto readName = [&] {
        const size_t from = i;
        while (i < t.size() && isNameChar(t[i])) ++i;
        return t.substr(from, i - from);
    };
    while (i < t.size()) {
        if (t.compare(i, 7, "#define") == 0 || t.compare(i, 5, "const") == 0) {
            const bool define = t[i] == '#';
            i += define ? 7 : 5;
            skipSpace();
            std::string name = readName();
            if (!define) {  // const [type] name = literal
                skipSpace();
                if (i < t.size() && isNameChar(t[i])) name = readName();
                skipSpace();
                if (i >= t.size() || t[i] != '=') continue;
                ++i;
            }
            skipSpace();
            if (!name.empty() && i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])) != 0)
                names[name] = readLiteral(t, i);
            continue;
        }
        ++i;
    }
    return names;
}

}  // namespace

bool ShaderSourceAcceptable(const std::string& t, std::string* why) {
    if (t.size() > kMaxShaderSourceBytes) {
        if (why != nullptr) *why = "the shader text is over " + std::to_string(kMaxShaderSourceBytes) + " bytes";
        return false;
    }
    const std::map<std::string, uint64_t> constants = integerConstants(t);
    uint64_t elements = 1;  // of the run of brackets in progress
    bool inRun = false;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] != '[') {
            if (inRun && t[i] != ' ' && t[i] != '\t' && t[i] != '\n' && t[i] != '\r') inRun = false, elements = 1;
            continue;
        }
        // What the brackets hold: products and sums of literals and constants,
        // bounded from above by the larger of their product and their sum.
        uint64_t product = 1, sum = 0;
        bool any = false;
        size_t j = i + 1;
        for (int depth = 1; j < t.size() && depth > 0;) {
            const char c = t[j];
            if (c == '[')
                ++depth, ++j;
            else if (c == ']')
                --depth, ++j;
            else if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
                const uint64_t v = readLiteral(t, j);
                product = saturatingProduct(product, v), sum = sum + v < sum ? UINT64_MAX : sum + v, any = true;
            } else if (isNameChar(c)) {
                const size_t from = j;
                while (j < t.size() && isNameChar(t[j])) ++j;
                const auto known = constants.find(t.substr(from, j - from));
                if (known != constants.end())
                    product = saturatingProduct(product, known->second),
                    sum = sum + known->second < sum ? UINT64_MAX : sum + known->second, any = true;
            } else {
                ++j;
            }
        }
        const uint64_t size = any ? std::max(product, sum) : 1;
        elements = saturatingProduct(inRun ? elements : 1, size);
        inRun = true;
        if (elements > kMaxShaderArrayElements) {
            if (why != nullptr)
                *why = "the shader declares an array of more than " + std::to_string(kMaxShaderArrayElements) +
                       " elements";
            return false;
        }
        i = j - 1;
    }
    return true;
}

namespace {
// The info log of a shader or program, empty when GL has none.
template <typename GetIv, typename GetLog>
std::string infoLog(GLuint object, GetIv getIv, GetLog getLog) {
    GLint length = 0;
    getIv(object, GL_INFO_LOG_LENGTH, &length);
    if (length <= 0) return std::string();
    std::vector<char> log(static_cast<size_t>(length) + 1, '\0');
    getLog(object, length, nullptr, log.data());
    return log.data();
}

// Compiles one stage; its info log (warnings of a good compile too) goes to
// the log. 0 when it does not compile.
GLuint compile(GLenum stage, const char* text) {
    const std::string rewritten = Program::rewriteForDesktop(text);
    const char* source = rewritten.c_str();
    GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    const std::string log = infoLog(shader, glGetShaderiv, glGetShaderInfoLog);
    if (!log.empty()) _LogWarn("SaffraFilter", "Shader compile log:%s", log.c_str());
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

std::string decodeBase64(const std::string& text) {
    std::string out(text.size() + 1, '\0');
    unsigned long length = out.size();
    if (Base64Decode(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                     reinterpret_cast<unsigned char*>(out.data()), &length) != 0)
        return std::string();
    out.resize(length);
    return out;
}
}  // namespace

namespace {
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool isWord(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// Length of a precision statement starting at i ("precision", a qualifier,
// a type name, ";", with any white space between), 0 when there is none.
size_t precisionStatement(const std::string& s, size_t i) {
    static const char kWord[] = "precision";
    if (s.compare(i, sizeof kWord - 1, kWord) != 0 || (i > 0 && isWord(s[i - 1]))) return 0;
    size_t j = i + sizeof kWord - 1;
    auto spaces = [&](bool required) {
        const size_t from = j;
        while (j < s.size() && isSpace(s[j])) ++j;
        return !required || j > from;
    };
    auto word = [&]() {
        const size_t from = j;
        while (j < s.size() && isWord(s[j])) ++j;
        return s.substr(from, j - from);
    };
    if (!spaces(true)) return 0;
    const std::string qualifier = word();
    if (qualifier != "lowp" && qualifier != "mediump" && qualifier != "highp") return 0;
    if (!spaces(true) || word().empty()) return 0;
    spaces(false);
    if (j >= s.size() || s[j] != ';') return 0;
    return j + 1 - i;
}
}  // namespace

std::string Program::rewriteForDesktop(const std::string& source) {
    // GLSL 1.20 knows neither a version line of the ES dialect nor precision
    // statements; the qualifiers on declarations turn into empty words.
    std::string text;
    text.reserve(source.size() + 80);
    text = "#version 120\n#define highp\n#define mediump\n#define lowp\n";
    size_t i = 0;
    bool lineStart = true;
    while (i < source.size()) {
        if (lineStart) {
            size_t j = i;
            while (j < source.size() && (source[j] == ' ' || source[j] == '\t')) ++j;
            if (j < source.size() && source[j] == '#') {
                size_t k = j + 1;
                while (k < source.size() && (source[k] == ' ' || source[k] == '\t')) ++k;
                if (source.compare(k, 7, "version") == 0) {
                    while (i < source.size() && source[i] != '\n') ++i;  // drop the line, keep its newline
                    continue;
                }
            }
        }
        if (const size_t n = precisionStatement(source, i)) {
            i += n;
            lineStart = false;
            continue;
        }
        lineStart = source[i] == '\n';
        text += source[i++];
    }
    return text;
}

Program::Program(Context* context) : context_(context) {}

Program::Program(const char* vertexSource, const char* fragmentSource) {
    init(vertexSource ? vertexSource : "", fragmentSource ? fragmentSource : "", false);
}

bool Program::init(const std::string& vertexText, const std::string& fragmentText, bool base64) {
    if (built_) return id_ != 0;
    built_ = true;
    const std::string vsText = base64 ? decodeBase64(vertexText) : vertexText;
    const std::string fsText = base64 ? decodeBase64(fragmentText) : fragmentText;
    for (const std::string* text : {&vsText, &fsText}) {
        std::string why;
        if (!ShaderSourceAcceptable(*text, &why)) {
            _LogError("SaffraFilter", "Shader refused: %s.", why.c_str());
            return false;
        }
    }
    const GLuint program = glCreateProgram();
    if (program == 0) {
        _LogError("SaffraFilter", "Failed to create program. error id: %d", static_cast<int>(glGetError()));
        return false;
    }
    const GLuint vs = compile(GL_VERTEX_SHADER, vsText.c_str());
    const GLuint fs = vs ? compile(GL_FRAGMENT_SHADER, fsText.c_str()) : 0;
    if (vs == 0 || fs == 0) {
        _LogError("SaffraFilter", vs == 0 ? "Failed to compile vertex shader" : "Failed to compile fragment shader");
        if (vs) glDeleteShader(vs);
        // No half-built program stays behind: a second init reports the failure.
        glDeleteProgram(program);
        return false;
    }
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    const std::string log = infoLog(program, glGetProgramiv, glGetProgramInfoLog);
    if (!log.empty()) _LogDebug("SaffraFilter", "Program link log:%s", log.c_str());
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    glDetachShader(program, vs);
    glDetachShader(program, fs);
    glDeleteShader(vs);
    glDeleteShader(fs);
    if (!ok) {
        _LogError("SaffraFilter", "Failed to link program: %d", static_cast<int>(program));
        glDeleteProgram(program);
        return false;
    }
    id_ = program;
    return true;
}

Program::~Program() {
    if (id_ != 0) glDeleteProgram(id_);
}

void Program::use() { glUseProgram(id_); }

GLint Program::uniform(const char* name) {
    auto it = uniforms_.find(name);
    if (it != uniforms_.end()) return it->second;
    const GLint location = id_ ? glGetUniformLocation(id_, name) : -1;
    // A name the program lacks (often one the compiler optimised out) is
    // remembered as missing and reported once, not on every frame.
    if (location < 0 && id_) _LogWarn("SaffraFilter", "Could not get attrib location for %s", name);
    uniforms_.emplace(name, location);
    return location;
}

int Program::getHandle(const std::string& name, bool warn) {
    const GLint a = attribute(name.c_str());
    if (a >= 0) return a;
    auto it = uniforms_.find(name);
    if (it != uniforms_.end()) return it->second;
    const GLint location = id_ ? glGetUniformLocation(id_, name.c_str()) : -1;
    if (location < 0 && warn && id_) _LogWarn("SaffraFilter", "Could not get attrib location for %s", name.c_str());
    uniforms_.emplace(name, location);
    return location;
}

void Program::setUniform2i(const char* name, int x, int y) {
    const GLint l = uniform(name);
    if (l >= 0) glUniform2i(l, x, y);
}

void Program::setUniform1iv(const char* name, int count, const int* values) {
    const GLint l = uniform(name);
    if (l >= 0) glUniform1iv(l, count, values);
}

void Program::setUniform3f(const char* name, float x, float y, float z) {
    const GLint l = uniform(name);
    if (l >= 0) glUniform3f(l, x, y, z);
}

void Program::setUniform1fv(const char* name, int count, const float* values) {
    const GLint l = uniform(name);
    if (l >= 0) glUniform1fv(l, count, values);
}

void Program::setUniform2fv(const char* name, int count, const float* values) {
    const GLint l = uniform(name);
    if (l >= 0) glUniform2fv(l, count, values);
}

void Program::setUniformMatrix3fv(const char* name, int count, bool transpose, const float* values) {
    const GLint l = uniform(name);
    if (l >= 0) glUniformMatrix3fv(l, count, transpose ? GL_TRUE : GL_FALSE, values);
}

void Program::setVertexAttrib(const char* name, int size, GLenum type, bool normalised, int stride, int offset) {
    setVertexAttribPointer(name, size, type, normalised, stride,
                           reinterpret_cast<const void*>(static_cast<intptr_t>(offset)));
}

void Program::setVertexAttribDivisor(const char* name, unsigned divisor) {
    const GLint l = attribute(name);
    if (l < 0) return;
    glEnableVertexAttribArray(static_cast<GLuint>(l));
    glVertexAttribDivisor(static_cast<GLuint>(l), divisor);
}

namespace {
template <typename Draw>
void withPointSprites(GLenum mode, Draw&& draw) {
    if (mode != GL_POINTS) {
        draw();
        return;
    }
    glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
    glPointParameterf(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);
    draw();
    glDisable(GL_VERTEX_PROGRAM_POINT_SIZE);
    glPointParameterf(GL_POINT_SPRITE_COORD_ORIGIN, GL_UPPER_LEFT);
}
const void* byteOffset(int offset) { return reinterpret_cast<const void*>(static_cast<intptr_t>(offset)); }
}  // namespace

void Program::drawElements(GLenum mode, int count, GLenum indexType, int offset) {
    withPointSprites(mode, [&] { glDrawElements(mode, count, indexType, byteOffset(offset)); });
}

void Program::drawElementsInstanced(GLenum mode, int count, GLenum indexType, int offset, int instances) {
    withPointSprites(mode, [&] { glDrawElementsInstanced(mode, count, indexType, byteOffset(offset), instances); });
}

void Program::drawArrays(GLenum mode, int first, int count) {
    withPointSprites(mode, [&] { glDrawArrays(mode, first, count); });
}

void Program::drawArraysInstanced(GLenum mode, int first, int count, int instances) {
    withPointSprites(mode, [&] { glDrawArraysInstanced(mode, first, count, instances); });
}

int Program::getUniformCount() const {
    GLint n = 0;
    if (id_) glGetProgramiv(id_, GL_ACTIVE_UNIFORMS, &n);
    return n;
}

void Program::getUniformInfo(int index, SUniformInfo& info) const {
    if (id_ == 0) return;
    char name[128] = {};
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(id_, static_cast<GLuint>(index), sizeof name, nullptr, &size, &type, name);
    info.name = name;
    if (size >= 2) {
        const size_t bracket = info.name.find('[');
        if (bracket != std::string::npos) info.name.resize(bracket);
    }
    struct Kind {
        GLenum gl;
        int32_t type, count;
    };
    static const Kind kKinds[] = {
        {GL_FLOAT, EUniformDataType_Float, 1},       {GL_FLOAT_VEC2, EUniformDataType_Float, 2},
        {GL_FLOAT_VEC3, EUniformDataType_Float, 3},  {GL_FLOAT_VEC4, EUniformDataType_Float, 4},
        {GL_FLOAT_MAT2, EUniformDataType_Float, 4},  {GL_FLOAT_MAT3, EUniformDataType_Float, 9},
        {GL_FLOAT_MAT4, EUniformDataType_Float, 16}, {GL_INT, EUniformDataType_Int, 1},
        {GL_BOOL, EUniformDataType_Bool, 1}};
    for (const auto& k : kKinds) {
        if (k.gl != type) continue;
        info.type = k.type;
        info.count = k.count;
        info.arraySize = size;
        return;
    }
    if (type == GL_SAMPLER_2D || type == GL_SAMPLER_CUBE) {
        info.type = type == GL_SAMPLER_2D ? EUniformDataType_Tex2D : EUniformDataType_TexCube;
        info.count = size;
    }
}

bool Program::initFromFile(const std::string& vertexPath, const std::string& fragmentPath) {
    Data vs = GetDataFromFile(vertexPath), fs = GetDataFromFile(fragmentPath);
    if (vs.isNull() || fs.isNull()) return false;
    return init(std::string(reinterpret_cast<const char*>(vs.getBytes()), static_cast<size_t>(vs.getSize())),
                std::string(reinterpret_cast<const char*>(fs.getBytes()), static_cast<size_t>(fs.getSize())), true);
}

void Program::setUniform1f(const char* name, float value) {
    const GLint l = uniform(name);
    if (l >= 0) glUniform1f(l, value);
}

void Program::setUniform2f(const char* name, float x, float y) {
    const GLint l = uniform(name);
    if (l >= 0) glUniform2f(l, x, y);
}

void Program::setTexture(const char* name, int unit, const _SF_Texture* texture) {
    if (texture == nullptr) return;
    const GLint l = uniform(name);
    if (l >= 0) {
        glUniform1i(l, unit);
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        glBindTexture(texture->target, texture->textureID);
    }
    if (texture->textureID_a == 0) return;
    std::string alpha = name;
    if (!alpha.empty() && alpha.back() >= '0' && alpha.back() <= '9') {
        const char digit = alpha.back();
        alpha.pop_back();
        alpha += "_a";
        alpha += static_cast<char>(digit + 1);
    } else {
        alpha += "_a";
    }
    const GLint la = uniform(alpha.c_str());
    if (la < 0) return;
    glUniform1i(la, unit + 1);
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit + 1));
    glBindTexture(texture->target, texture->textureID_a);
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
