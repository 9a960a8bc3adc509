#pragma once
// The legacy 3D scene's one door to OpenGL. The device owns its buffers,
// textures and programs behind small 1-based handles, and keeps the
// requested render state (viewport, scissor box, index buffer, program,
// raster, blend and depth words) in a cache that reaches GL only when a draw
// or clear needs it, and only for the parts that changed since they last did.
// Programs defer their uniforms and attributes the same way.
//
// Runs on the caller's thread with its GL context current; nothing locks.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "effects/rendertree/saffra3d/Math3D.h"
#include "platform/opengl/GL.h"

namespace Saffra3D {

enum eCullMode : uint32_t { CULL_BACK = 0, CULL_FRONT = 1, CULL_NONE = 2 };
enum eBlendFunc : uint32_t {
    BLEND_ZERO = 0,
    BLEND_ONE = 1,
    BLEND_SRC_ALPHA = 2,
    BLEND_INV_SRC_ALPHA = 3,
    BLEND_DEST_COLOR = 4,
};
enum eDepthFunc : uint32_t {
    DEPTH_LESS_EQUAL = 0,
    DEPTH_LESS = 1,
    DEPTH_EQUAL = 2,
    DEPTH_GREATER = 3,
    DEPTH_GREATER_EQUAL = 4,
    DEPTH_ALWAYS = 5,
};
enum eShaderConstType : uint32_t {
    SCT_NONE = 0,
    SCT_FLOAT = 1,
    SCT_FLOAT2 = 2,
    SCT_FLOAT3 = 3,
    SCT_FLOAT4 = 4,
    SCT_MAT3 = 5,
    SCT_MAT4 = 6,
    SCT_INT = 7,
    SCT_INT2 = 8,
    SCT_TEXTURE = 9,
};
using TextureType = uint32_t;  // a GL texture target
enum TextureFormat : uint32_t { TF_RGBA = 1, TF_LUMINANCE = 2, TF_LUMINANCE_ALPHA = 3 };

// Clear flags: any of 1, 2, 4, 8 clears colour, 16 clears depth.
enum : uint32_t { CLEAR_COLOR = 1, CLEAR_DEPTH = 16 };

class GLBuffer {
public:
    GLBuffer();
    ~GLBuffer();
    GLBuffer(const GLBuffer&) = delete;
    GLBuffer& operator=(const GLBuffer&) = delete;
    bool create(uint32_t size, const void* data, GLenum target);
    bool update(uint32_t offset, uint32_t size, const void* data);
    GLuint bufferID() const;
    uint32_t size() const;

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

class GLTexure {
public:
    explicit GLTexure(GLenum target);
    ~GLTexure();
    GLTexure(const GLTexure&) = delete;
    GLTexure& operator=(const GLTexure&) = delete;
    void create(int width, int height, GLenum format, GLenum filter, GLenum wrap, bool mipmap, const void* pixels);
    void update(int x, int y, int width, int height, GLenum format, const void* pixels);
    void setSamplerState(uint32_t state, bool mipmap);
    uint32_t samplerState() const;
    GLuint bindFBO(GLuint framebuffer);
    void tearDown();
    GLenum target() const;
    GLuint textureID() const;
    int width() const;
    int height() const;

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

struct ShaderConstData {
    eShaderConstType type = SCT_NONE;
    union {
        float f[16];
        int32_t i[16];
    } value = {};
    GLuint texture = 0;
    GLint location = -1;
};

struct VertexAttribData {
    GLint location = -1;
    GLuint buffer = 0;
    GLint components = 0;
    GLenum type = 0;
    uint8_t normalized = 0;
    GLsizei stride = 0;
    uintptr_t pointer = 0;
};

class GLProgram {
public:
    GLProgram();
    ~GLProgram();
    GLProgram(const GLProgram&) = delete;
    GLProgram& operator=(const GLProgram&) = delete;
    // Compiles the two texts as they are (they must suit the context's GLSL).
    bool init(const std::string& vertexSource, const std::string& fragmentSource);
    bool initFromFile(const std::string& vertexPath, const std::string& fragmentPath);
    void use();
    void setUniform1i(const std::string& name, int v);
    void setUniform2i(const std::string& name, int a, int b);
    void setUniform1f(const std::string& name, float v);
    void setUniform2f(const std::string& name, float a, float b);
    void setUniform3f(const std::string& name, float a, float b, float c);
    void setUniform4f(const std::string& name, float a, float b, float c, float d);
    void setUniformMatrix3fv(const std::string& name, const float* m);
    void setUniformMatrix4fv(const std::string& name, const float* m);
    void setUniformTexture(const std::string& name, int unit, GLuint texture);
    // Types 1 to 8 read their values from `value`; type 9 the unit from
    // `value` (an int) and the GL texture name from `extra` (a GLuint).
    void setShaderConst(const std::string& name, eShaderConstType type, const void* value, const void* extra);
    void setVertexAttribPointer(const std::string& name, GLuint buffer, GLint components, GLenum type, bool normalized,
                                GLsizei stride, uintptr_t pointer);
    // Sends the program, its constants and attributes, when a setter touched
    // them since the last apply.
    void apply();
    // True when the program has the name (looked up and remembered as a
    // setter does).
    bool isConstValid(const std::string& name);
    bool isAttribValid(const std::string& name);
    GLuint programID() const;
    bool isDirty() const;
    void markDirty();

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

class GLDevice {
public:
    GLDevice();
    ~GLDevice();
    GLDevice(const GLDevice&) = delete;
    GLDevice& operator=(const GLDevice&) = delete;

    uint32_t createVertexBuffer(uint32_t size, const void* data);
    uint32_t createIndexBuffer(uint32_t size, const void* data);
    bool updateBufferData(uint32_t handle, uint32_t offset, uint32_t size, const void* data);
    void destroyBuffer(uint32_t handle);
    uint32_t createTexture(TextureType type, int width, int height, uint32_t format, const void* pixels);
    void destroyTexture(uint32_t handle);
    uint32_t createShader(const std::string& vertexSource, const std::string& fragmentSource);
    void destroyShader(uint32_t handle);

    void bindShader(uint32_t program);
    void setShaderConst(const std::string& name, eShaderConstType type, const void* value, const void* extra);
    void setVertexAttrib(const std::string& name, uint32_t buffer, int components, GLenum type, uint32_t offset,
                         int stride);
    void setIndexBuffer(uint32_t buffer);
    void setViewport(int x, int y, int width, int height);
    void setScissorRect(int x, int y, int width, int height);

    void setColorWriteMask(bool on);
    void setScissorTest(bool on);
    void setMulisampling(bool on);
    void setAlphaToCoverage(bool on);
    void setDepthMask(bool on);
    void setDepthTest(bool on);
    void setCullMode(eCullMode mode);
    void setBlendMode(bool on, eBlendFunc source, eBlendFunc destination);
    void setDepthFunc(eDepthFunc func);
    void getColorWriteMask(bool& on) const;
    void getScissorTest(bool& on) const;
    void getMulisampling(bool& on) const;
    void getAlphaToCoverage(bool& on) const;
    void getDepthMask(bool& on) const;
    void getDepthTest(bool& on) const;
    void getCullMode(eCullMode& mode) const;
    void getBlendMode(bool& on, eBlendFunc& source, eBlendFunc& destination) const;
    void getDepthFunc(eDepthFunc& func) const;
    void resetAllRenderStates();
    // Forgets what it believes GL holds, so the next draw sends everything:
    // for when someone else changed GL state behind the device (the host's
    // state put back after a pass).
    void invalidateAppliedStates();

    void clear(uint32_t flags, const float* color, float depth);
    GLenum drawArrays(GLenum mode, int first, int count);
    GLenum drawElements(GLenum mode, int count, uint32_t offset);

    // Read access for the scene and the renderer.
    GLTexure* texture(uint32_t handle) const;
    GLBuffer* buffer(uint32_t handle) const;
    GLProgram* program(uint32_t handle) const;

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

}  // namespace Saffra3D
