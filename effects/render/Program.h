#pragma once
// A linked GPU program whose uniforms and attributes are set by name; names
// the program does not have are ignored (and reported at every call).
//
// Sources are written in the GLSL ES dialect; before compiling, every source
// is rewritten to desktop GLSL 1.20: its own #version line and every
// precision statement (any type, any spacing) are removed and the precision
// qualifiers become empty words.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "effects/foundation/SFTypes.h"
#include "platform/opengl/GL.h"

namespace SaffraFilter {

class Context;

// Kinds of uniform values, as graph nodes see them.
enum EUniformDataType : int32_t {
    EUniformDataType_Float = 0,
    EUniformDataType_Int = 1,
    EUniformDataType_Bool = 2,
    EUniformDataType_Enum = 3,
    EUniformDataType_Color = 4,
    EUniformDataType_Tex2D = 5,
    EUniformDataType_TexCube = 6,
    EUniformDataType_Mesh = 7,
};

struct SUniformInfo {
    std::string name;
    int32_t type = 0;
    int32_t count = 0;
    int32_t arraySize = 0;
};

// What a shader text from a package or a script may be before it reaches
// the driver: a software rasteriser runs whatever a shader declares for
// every pixel (a local array of eight million floats took minutes and
// gigabytes on a first draw, one of 16,000 seven seconds and 600 MB to
// compile). At most kMaxShaderSourceBytes of text, before and after its
// macros are expanded, and at most kMaxShaderArrayElements elements in all
// the arrays the shader declares together (every dimension, struct members
// times the objects of the struct), counted in the text the compiler reads:
// macros expanded at every use. Sizes are evaluated as the compiler does:
// integer literals and constants defined by integer expressions of them; a
// size the check cannot evaluate (a conversion, a name that is no integer
// constant) is refused. False, with the reason in `why`, for a text over
// either bound, with such a size, or whose macros nest deeper or take longer
// to expand than any shader's; the elements it declares in `elements`.
constexpr size_t kMaxShaderSourceBytes = size_t(256) << 10;
constexpr uint64_t kMaxShaderArrayElements = 4096;
bool ShaderSourceAcceptable(const std::string& text, std::string* why = nullptr, uint64_t* elements = nullptr);
// What the programs an effect package and its scripts build in one context
// may declare together, however many they build: on the software renderer
// about what one shader at twice the bound costs (each array element is
// compiled and run for every pixel).
constexpr uint64_t kMaxContextShaderArrayElements = 2 * kMaxShaderArrayElements;

// What the programs of one context declare in all, against
// kMaxContextShaderArrayElements.
struct ShaderElementBound {
    uint64_t taken = 0;
    // False, with nothing taken, when `elements` more would pass the bound.
    bool take(uint64_t elements) {
        if (elements > kMaxContextShaderArrayElements - taken) return false;
        taken += elements;
        return true;
    }
    void giveBack(uint64_t elements) { taken -= elements < taken ? elements : taken; }
};

class Program {
public:
    explicit Program(Context* context = nullptr);
    // Compiles and links at once; on failure the program is not valid and the
    // compiler's text is logged.
    Program(const char* vertexSource, const char* fragmentSource);
    virtual ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Builds the program once; with `base64` both sources are Base64 text.
    bool init(const std::string& vertexSource, const std::string& fragmentSource, bool base64);
    // Both files hold Base64 text.
    bool initFromFile(const std::string& vertexPath, const std::string& fragmentPath);
    // Drops the GL program and builds a new one from the sources, with
    // its locations looked up afresh; a failure leaves none.
    bool rebuild(const std::string& vertexSource, const std::string& fragmentSource, bool base64);
    bool rebuildFromFile(const std::string& vertexPath, const std::string& fragmentPath);
    static std::string rewriteForDesktop(const std::string& source);
    // The context's own passes take nothing from the bound of what an
    // effect's programs declare in all.
    void chargeNothingToTheContext() { chargesContext_ = false; }

    bool valid() const { return id_ != 0; }
    GLuint programID() const { return id_; }
    Context* context() const { return context_; }
    void use();
    // Location of an attribute or uniform, -1 when the program has neither.
    int getHandle(const std::string& name, bool warn);
    void setUniform1i(const char* name, int value);
    void setUniform2i(const char* name, int x, int y);
    void setUniform1iv(const char* name, int count, const int* values);
    void setUniform1f(const char* name, float value);
    void setUniform3f(const char* name, float x, float y, float z);
    void setUniform1fv(const char* name, int count, const float* values);
    void setUniform2fv(const char* name, int count, const float* values);
    void setUniformMatrix3fv(const char* name, int count, bool transpose, const float* values);
    void setUniform2f(const char* name, float x, float y);
    void setUniform4f(const char* name, float x, float y, float z, float w);
    void setUniform4fv(const char* name, int count, const float* values);
    void setUniformMatrix4fv(const char* name, int count, bool transpose, const float* values);
    void setUniformTexture(const char* name, int unit, GLuint texture, GLenum target);
    // Binds a texture record, and its alpha companion on the next unit.
    void setTexture(const char* name, int unit, const _SF_Texture* texture);
    void setVertexAttribPointer(const char* name, int size, GLenum type, bool normalised, int stride,
                                const void* offset);
    // For a bound buffer: the offset in bytes.
    void setVertexAttrib(const char* name, int size, GLenum type, bool normalised, int stride, int offset);
    void disableVertexAttrib(const char* name);
    void setVertexAttribDivisor(const char* name, unsigned divisor);
    // Points are drawn as sprites with a lower-left origin; the GL's default
    // origin is put back afterwards.
    void drawElements(GLenum mode, int count, GLenum indexType, int offset);
    void drawElementsInstanced(GLenum mode, int count, GLenum indexType, int offset, int instances);
    void drawArrays(GLenum mode, int first, int count);
    void drawArraysInstanced(GLenum mode, int first, int count, int instances);
    int getUniformCount() const;
    void getUniformInfo(int index, SUniformInfo& info) const;

    // Whether an init has run (its build succeeded or not).
    bool isBuilt() const { return built_; }

private:
    // Compiles and links the two checked texts.
    bool link(const std::string& vsText, const std::string& fsText);
    GLint uniform(const char* name);
    // A lookup with warn set does not remember a name the program lacks, so
    // it is asked for (and, with report set, warned of) at every call; a
    // quiet lookup remembers it as missing.
    GLint attribute(const char* name, bool warn = false, bool report = true);

    Context* context_ = nullptr;
    GLuint id_ = 0;
    bool built_ = false;
    // The array elements this program's shaders declare, taken from its
    // context's bound while it has a GL program.
    std::shared_ptr<ShaderElementBound> bound_;
    uint64_t elements_ = 0;
    bool chargesContext_ = true;
    std::unordered_map<std::string, GLint> uniforms_, attributes_;
};

}  // namespace SaffraFilter
