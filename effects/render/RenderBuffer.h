#pragma once
// Small GL helpers of the engine: a renderbuffer with its size and format,
// a two-buffer pixel reader (each read delivers the previous one), GPU
// vertex and index buffers, a framebuffer whose attach and query calls
// leave the caller's framebuffer binding as it was, and a millisecond timer
// that waits for the GPU.

#include <cstdint>

#include "effects/foundation/SFTypes.h"
#include "effects/render/BaseObject.h"
#include "platform/opengl/GL.h"

namespace SaffraFilter {

class Context;

class RenderBuffer : public BaseObject {
public:
    explicit RenderBuffer(Context* context);
    ~RenderBuffer() override;
    // Allocates storage; false (and logged) beyond the GL's maximum size.
    bool set(unsigned width, unsigned height, unsigned internalFormat);
    unsigned internalFormat() const { return format_; }
    int width() const { return width_; }
    int height() const { return height_; }
    GLuint glID() const { return id_; }

private:
    Context* context_;
    unsigned format_ = GL_RGBA;
    GLuint id_ = 0;
    int width_ = 0, height_ = 0;
};

class PixelBuffer {
public:
    PixelBuffer(Context* context, int width, int height, int format = GL_RGBA);
    ~PixelBuffer();
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;
    // Starts reading the texture and delivers what the previous call read
    // (the first call delivers zeros). Where the GL has no pixel-pack
    // buffers, the texture's picture is read into the destination at once.
    void copyToMemory(const _SF_Texture* texture, unsigned char* destination);

private:
    Context* context_;
    GLuint buffers_[2] = {};
    int index_ = 0;
    int format_;
    size_t bytes_ = 0;
    bool pack_ = false;
};

class Buffer : public BaseObject {
public:
    explicit Buffer(Context* context) : context_(context) {}
    ~Buffer() override;
    bool create(uint32_t size, const void* data, uint32_t type, uint32_t usage);
    bool update(uint32_t offset, uint32_t size, const void* data);
    // Typed-array forms, for any array with size() and data() (the script's
    // FloatArray and Uint16Array): the whole array, or `count` elements from
    // element `first`, written at byte `offset`. A range past the array's end
    // or past the buffer is refused.
    template <class FloatArrayT>
    bool updateFloatArray(uint32_t offset, const FloatArrayT* array) {
        return array && updateFloatArrayOffset(offset, array, 0, static_cast<uint32_t>(array->size()));
    }
    template <class FloatArrayT>
    bool updateFloatArrayOffset(uint32_t offset, const FloatArrayT* array, uint32_t first, uint32_t count) {
        static_assert(sizeof(*array->data()) == 4, "32-bit float elements");
        return array && updateElements(offset, array->data(), 4, array->size(), first, count);
    }
    template <class Uint16ArrayT>
    bool updateUint16Array(uint32_t offset, const Uint16ArrayT* array) {
        return array && updateUint16ArrayOffset(offset, array, 0, static_cast<uint32_t>(array->size()));
    }
    template <class Uint16ArrayT>
    bool updateUint16ArrayOffset(uint32_t offset, const Uint16ArrayT* array, uint32_t first, uint32_t count) {
        static_assert(sizeof(*array->data()) == 2, "16-bit elements");
        return array && updateElements(offset, array->data(), 2, array->size(), first, count);
    }
    void bind();
    void unbind();
    uint32_t type() const { return type_; }
    uint32_t size() const { return size_; }
    uint32_t glID() const { return _bufferID; }

private:
    bool updateElements(uint32_t offset, const void* elements, uint32_t elementSize, int64_t elementCount,
                        uint32_t first, uint32_t count);

    Context* context_;
    uint32_t type_ = GL_ARRAY_BUFFER;
    uint32_t usage_ = GL_DYNAMIC_DRAW;
    uint32_t _bufferID = 0;
    uint32_t size_ = 0;
};

class FrameBuffer : public BaseObject {
public:
    explicit FrameBuffer(Context* context);
    ~FrameBuffer() override;
    bool bind();
    void attachTexture(uint32_t target, uint32_t texture, uint32_t attachment, int32_t level, int32_t unused = 0);
    void attachRenderBuffer(uint32_t renderBuffer, uint32_t attachment);
    void unattach(uint32_t attachment);
    void unattachAll();
    uint32_t attachedType(uint32_t attachment);
    uint32_t attachedID(uint32_t attachment);
    int32_t attachedMipLevel(uint32_t attachment);
    int32_t attachedCubeFace(uint32_t attachment);
    static int32_t maxColorAttachments();
    static void disable();
    uint32_t glID() const { return _fboId; }

private:
    template <typename F>
    auto guarded(F&& f);
    GLint query(uint32_t attachment, GLenum what);

    Context* context_;
    uint32_t _fboId = 0;
    GLint saved_ = 0;
};

class CPUTimer {
public:
    ~CPUTimer() { start_ = end_ = 0; }
    void start();
    void end();
    double elaspedTime() const { return static_cast<double>(end_ - start_); }
    void printElaspedTime(const char* label) const;
    const char* type() const { return "CPUTimer"; }

private:
    uint64_t start_ = 0, end_ = 0;
};

}  // namespace SaffraFilter
