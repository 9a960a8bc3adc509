#include "media/video/gl/CustomBeautyProcessor.h"

#include <libyuv.h>

#include <atomic>

#include "media/video/pipeline/ZQVideolibLoger.h"

using namespace platform;

namespace {
std::atomic<bool> g_creationFails{false};
}

void CustomBeautyProcessor::setCreationFailsForTesting(bool fails) { g_creationFails = fails; }

std::unique_ptr<CustomBeautyProcessor> CustomBeautyProcessor::create(unsigned width, unsigned height) {
    std::unique_ptr<CustomBeautyProcessor> p(new CustomBeautyProcessor());
    if (!g_creationFails) p->glContext_ = GLContext::create(GLProfile::Compatibility);
    if (!p->glContext_) {
        ZQV_ERROR("beauty context: %s", GLContext::lastError().c_str());
        return nullptr;
    }
    p->textureFormat_ = GL_BGRA;
    p->changeToBeautyContext();
    p->InitRender(int(width), int(height));
    p->width_ = int(width);
    p->height_ = int(height);
    if (!p->createScratch(int(width), int(height))) {
        p->changeToOldContext();
        return nullptr;
    }
    return p;
}

CustomBeautyProcessor::~CustomBeautyProcessor() {
    if (glContext_) {
        GLContextCurrent scope(*glContext_);
        deleteTextures();
        if (fbo_) glDeleteFramebuffers(1, &fbo_);
    }
    rgbaPixelBuffer_.reset();
    ZQV_INFO("dealloc");
}

bool CustomBeautyProcessor::createScratch(int width, int height) {
    // Rows are used tightly packed (width × 4 bytes), so no row padding.
    // The conversion and the read-back each set all of it.
    CVPixelBufferRef made;
    const OSStatus err = CVPixelBuffer::createForWriting(width, height, kCVPixelFormatType_32BGRA, &made, 4);
    if (err != noErr || !made) {
        ZQV_INFO("generateFramebuffer error CVPixelBufferCreate err:%d FBO size:w:%f h:%f", int(err), double(width),
                 double(height));
        return false;
    }
    rgbaPixelBuffer_ = std::move(made);
    return true;
}

ZQBeautyTexture CustomBeautyProcessor::CreateTexture(const void* bytes, GLint internalFormat, int width, int height,
                                                     GLenum pixelFormat) {
    ZQBeautyTexture t;
    t.internalFormat = internalFormat;
    t.width = width;
    t.height = height;
    glGenTextures(1, &t.name);
    glBindTexture(GL_TEXTURE_2D, t.name);
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, pixelFormat, GL_UNSIGNED_BYTE, bytes);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return t;
}

int CustomBeautyProcessor::TextureUpdate(const void* bytes, const ZQBeautyTexture& tex, GLenum pixelFormat) {
    if (!bytes) return 1;
    glBindTexture(tex.target, tex.name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(tex.target, 0, 0, 0, tex.width, tex.height, pixelFormat, GL_UNSIGNED_BYTE, bytes);
    return glGetError() != GL_NO_ERROR ? 1 : 0;
}

void CustomBeautyProcessor::InitRender(int width, int height) {
    inTexRGB_ = CreateTexture(nullptr, GL_RGBA, width, height, GL_RGBA);
    outTexRGB_ = CreateTexture(nullptr, GL_RGBA, width, height, GL_RGBA);
    if (!fbo_) glGenFramebuffers(1, &fbo_);
}

void CustomBeautyProcessor::deleteTextures() {
    if (inTexRGB_.name) glDeleteTextures(1, &inTexRGB_.name);
    if (outTexRGB_.name) glDeleteTextures(1, &outTexRGB_.name);
    inTexRGB_ = {};
    outTexRGB_ = {};
}

bool CustomBeautyProcessor::changeToBeautyContext() {
    if (!switched_) oldContext_ = GLContext::current() == glContext_.get() ? nullptr : GLContext::current();
    switched_ = true;
    glContext_->makeCurrent();
    return glContext_->isCurrent();
}

void CustomBeautyProcessor::changeToOldContext() {
    switched_ = false;
    // With no previous context the beauty context is released, so that a
    // queue whose blocks move between threads can make it current elsewhere.
    if (oldContext_)
        oldContext_->makeCurrent();
    else
        GLContext::clearCurrent();
    oldContext_ = nullptr;
}

bool CustomBeautyProcessor::generateSourceTexture(GLuint* source, GLuint* destination, const ZQMediaSample& sample) {
    if (!glContext_->isCurrent()) {
        ZQV_INFO("openglcontext is different! do nothing and return no.");
        return false;
    }
    const auto sb = sample.sampleBuffer();
    const auto frame = sb ? sb->imageBuffer() : nullptr;
    if (!frame || frame->planeCount() != 2) return false;
    const int w = frame->width(), h = frame->height();
    if (w != width_ || h != height_) {
        width_ = w;
        height_ = h;
        rgbaPixelBuffer_.reset();
        if (!createScratch(w, h)) return false;
        deleteTextures();
        InitRender(w, h);
    }
    frame->lockBaseAddress();
    rgbaPixelBuffer_->lockBaseAddress();
    libyuv::NV12ToARGB(frame->baseAddressOfPlane(0), int(frame->bytesPerRowOfPlane(0)), frame->baseAddressOfPlane(1),
                       int(frame->bytesPerRowOfPlane(1)), rgbaPixelBuffer_->baseAddressOfPlane(0), w * 4, w, h);
    TextureUpdate(rgbaPixelBuffer_->baseAddressOfPlane(0), inTexRGB_, GL_RGBA);
    *source = inTexRGB_.name;
    *destination = outTexRGB_.name;
    rgbaPixelBuffer_->unlockBaseAddress();
    frame->unlockBaseAddress();
    return true;
}

int CustomBeautyProcessor::CopyTextureToMemory(GLenum format, const CVPixelBufferRef& result) {
    rgbaPixelBuffer_->lockBaseAddress();
    result->lockBaseAddress();
    if (!result->baseAddressOfPlane(0)) {
        result->unlockBaseAddress();
        rgbaPixelBuffer_->unlockBaseAddress();
        return 1;
    }
    const int w = result->width(), h = result->height();
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, format == GL_DEPTH_COMPONENT ? GL_DEPTH_ATTACHMENT : GL_COLOR_ATTACHMENT0,
                           outTexRGB_.target, outTexRGB_.name, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // Read in the given format (BGRA) the exchange made on the way in is
    // undone: the scratch bytes are R, G, B, A, which libyuv calls ABGR.
    glReadPixels(0, 0, w, h, format, GL_UNSIGNED_BYTE, rgbaPixelBuffer_->baseAddressOfPlane(0));
    libyuv::ABGRToNV12(rgbaPixelBuffer_->baseAddressOfPlane(0), w * 4, result->baseAddressOfPlane(0),
                       int(result->bytesPerRowOfPlane(0)), result->baseAddressOfPlane(1),
                       int(result->bytesPerRowOfPlane(1)), w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    result->unlockBaseAddress();
    rgbaPixelBuffer_->unlockBaseAddress();
    return glGetError() != GL_NO_ERROR ? 1 : 0;
}
