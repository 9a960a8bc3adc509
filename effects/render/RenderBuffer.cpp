#include "effects/render/RenderBuffer.h"

#include <cstring>
#include <vector>

#include "effects/foundation/Log.h"
#include "effects/foundation/Utils.h"
#include "effects/render/Context.h"
#include "effects/render/GlChecker.h"
#include "effects/render/Texture.h"

namespace SaffraFilter {

RenderBuffer::RenderBuffer(Context* context) : context_(context) { glGenRenderbuffers(1, &id_); }

RenderBuffer::~RenderBuffer() {
    if (id_ != 0) glDeleteRenderbuffers(1, &id_);
}

bool RenderBuffer::set(unsigned width, unsigned height, unsigned internalFormat) {
    if (id_ == 0) {
        _LogError("SaffraFilter", "RenderBuffer::set, d._bufferID == 0");
        return false;
    }
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
    if (width > static_cast<unsigned>(maxSize) || height > static_cast<unsigned>(maxSize)) {
        _LogError("SaffraFilter",
                  "RenderBuffer::create, width or height must be lessthan [%d], width = [%d], height = [%d].", maxSize,
                  static_cast<int>(width), static_cast<int>(height));
        return false;
    }
    GLint previous = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &previous);
    if (static_cast<GLuint>(previous) != id_) glBindRenderbuffer(GL_RENDERBUFFER, id_);
    glRenderbufferStorage(GL_RENDERBUFFER, internalFormat, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    if (static_cast<GLuint>(previous) != id_) glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(previous));
    width_ = static_cast<int>(width);
    height_ = static_cast<int>(height);
    format_ = internalFormat;
    return true;
}

namespace {
size_t bytesPerPixel(int format) {
    if (format == GL_RGB) return 3;
    if (format >= GL_RED && format <= GL_ALPHA) return 1;
    return 4;
}
}  // namespace

PixelBuffer::PixelBuffer(Context* context, int width, int height, int format) : context_(context), format_(format) {
    bytes_ = size_t(width > 0 ? width : 0) * size_t(height > 0 ? height : 0) * bytesPerPixel(format);
    pack_ = context_->glChecker()->isSupportPixelBuffer();
    if (!pack_) return;
    glGenBuffers(2, buffers_);
    // Zero-filled, so the first delivery is defined rather than whatever the
    // driver left in fresh storage.
    std::vector<unsigned char> zeros(bytes_, 0);
    for (GLuint b : buffers_) {
        glBindBuffer(GL_PIXEL_PACK_BUFFER, b);
        glBufferData(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(bytes_), zeros.data(), GL_STREAM_READ);
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
}

PixelBuffer::~PixelBuffer() {
    if (pack_) glDeleteBuffers(2, buffers_);
}

void PixelBuffer::copyToMemory(const _SF_Texture* texture, unsigned char* destination) {
    if (texture == nullptr || destination == nullptr) return;
    context_->bindFBO(texture);
    const PackedReadRows packed;
    const size_t bytes = size_t(texture->width) * size_t(texture->height) * bytesPerPixel(format_);
    if (pack_) {
        const int previous = index_;
        index_ = 1 - index_;
        // A record larger than the buffers is neither read into them nor
        // mapped from them (a software GL writes such a read past the buffer):
        // nothing arrives and the destination is left as it was.
        if (bytes <= bytes_) {
            glBindBuffer(GL_PIXEL_PACK_BUFFER, buffers_[index_]);
            glReadPixels(0, 0, texture->width, texture->height, static_cast<GLenum>(format_), GL_UNSIGNED_BYTE,
                         nullptr);
            glBindBuffer(GL_PIXEL_PACK_BUFFER, buffers_[previous]);
            if (void* mapped =
                    glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, static_cast<GLsizeiptr>(bytes), GL_MAP_READ_BIT)) {
                memcpy(destination, mapped, bytes);
                glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
            }
            glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        }
    } else {
        // No buffers in between: the record's whole picture goes straight into
        // the destination, which the caller sized for that picture.
        glReadPixels(0, 0, texture->width, texture->height, static_cast<GLenum>(format_), GL_UNSIGNED_BYTE,
                     destination);
    }
    context_->unbindFBO();
}

Buffer::~Buffer() {
    if (_bufferID != 0) glDeleteBuffers(1, &_bufferID);
}

bool Buffer::create(uint32_t size, const void* data, uint32_t type, uint32_t usage) {
    if (_bufferID != 0) return false;
    type_ = type;
    size_ = size;
    usage_ = usage;
    glGenBuffers(1, &_bufferID);
    glBindBuffer(type_, _bufferID);
    glBufferData(type_, size, data, usage);
    glBindBuffer(type_, 0);
    return true;
}

bool Buffer::update(uint32_t offset, uint32_t size, const void* data) {
    if (_bufferID == 0 || uint64_t(offset) + size > size_) return false;
    glBindBuffer(type_, _bufferID);
    if (offset == 0 && size == size_)
        glBufferData(type_, size, data, GL_DYNAMIC_DRAW);
    else
        glBufferSubData(type_, offset, size, data);
    return true;
}

bool Buffer::updateElements(uint32_t offset, const void* elements, uint32_t elementSize, int64_t elementCount,
                            uint32_t first, uint32_t count) {
    if (elementCount < 0 || uint64_t(first) + count > uint64_t(elementCount)) return false;
    const uint64_t bytes = uint64_t(count) * elementSize;
    if (bytes > UINT32_MAX) return false;
    const auto* start = static_cast<const uint8_t*>(elements) + uint64_t(first) * elementSize;
    return update(offset, static_cast<uint32_t>(bytes), count ? start : nullptr);
}

void Buffer::bind() {
    if (_bufferID == 0) {
        _LogError("SaffraFilter", "Buffer::bind(), d._bufferID == 0");
        return;
    }
    glBindBuffer(type_, _bufferID);
}

void Buffer::unbind() { glBindBuffer(type_, 0); }

FrameBuffer::FrameBuffer(Context* context) : context_(context) { glGenFramebuffers(1, &_fboId); }

FrameBuffer::~FrameBuffer() {
    if (_fboId != 0) glDeleteFramebuffers(1, &_fboId);
}

bool FrameBuffer::bind() {
    if (_fboId == 0) {
        _LogError("SaffraFilter", "FrameBuffer::bind(), d._fboId == 0");
        return false;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, _fboId);
    return true;
}

template <typename F>
auto FrameBuffer::guarded(F&& f) {
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &saved_);
    const bool switchTo = static_cast<uint32_t>(saved_) != _fboId;
    if (switchTo) glBindFramebuffer(GL_FRAMEBUFFER, _fboId);
    struct Back {
        bool on;
        GLint to;
        ~Back() {
            if (on) glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(to));
        }
    } back{switchTo, saved_};
    return f();
}

GLint FrameBuffer::query(uint32_t attachment, GLenum what) {
    return guarded([&] {
        GLint value = 0;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, what, &value);
        return value;
    });
}

void FrameBuffer::attachTexture(uint32_t target, uint32_t texture, uint32_t attachment, int32_t level, int32_t) {
    guarded([&] { glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, target, texture, level); });
}

void FrameBuffer::attachRenderBuffer(uint32_t renderBuffer, uint32_t attachment) {
    guarded([&] { glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, renderBuffer); });
}

void FrameBuffer::unattach(uint32_t attachment) {
    guarded([&] {
        GLint type = GL_NONE;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
        if (type == GL_NONE) return;
        if (type == GL_TEXTURE)
            glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, 0, 0);
        else if (type == GL_RENDERBUFFER)
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, 0);
        else
            _LogError("SaffraFilter", "FrameBuffer::unattach, ERROR: Unknown attached resource type.");
    });
}

void FrameBuffer::unattachAll() {
    const int32_t n = maxColorAttachments();
    for (int32_t i = 0; i < n; ++i) unattach(GL_COLOR_ATTACHMENT0 + static_cast<uint32_t>(i));
}

uint32_t FrameBuffer::attachedType(uint32_t attachment) {
    return static_cast<uint32_t>(query(attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE));
}
uint32_t FrameBuffer::attachedID(uint32_t attachment) {
    return static_cast<uint32_t>(query(attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME));
}
int32_t FrameBuffer::attachedMipLevel(uint32_t attachment) {
    return query(attachment, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL);
}
int32_t FrameBuffer::attachedCubeFace(uint32_t attachment) {
    return query(attachment, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE);
}

int32_t FrameBuffer::maxColorAttachments() {
    GLint n = 0;
    glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &n);
    return n;
}

void FrameBuffer::disable() { glBindFramebuffer(GL_FRAMEBUFFER, 0); }

void CPUTimer::start() { start_ = CurrentTime(); }

void CPUTimer::end() {
    glFinish();
    end_ = CurrentTime();
}

void CPUTimer::printElaspedTime(const char* label) const {
    _LogInfo("SaffraFilter", "[%s] - %s cpu elaspedTime [%d]", label ? label : "", type(),
             static_cast<int>(end_ - start_));
}

}  // namespace SaffraFilter
