#include "media/video/gl/ZQoffScreenProcessor.h"

#include <atomic>

#include "media/video/pipeline/ZQVideolibLoger.h"
#include "platform/syslog/SystemLog.h"

using namespace platform;

namespace {
std::atomic<ZQoffScreenProcessor::Drawing> chosenDrawing{ZQoffScreenProcessor::Drawing::Automatic};
}  // namespace

void ZQoffScreenProcessor::setDrawing(Drawing drawing) { chosenDrawing = drawing; }

ZQoffScreenProcessor::ZQoffScreenProcessor(const SharedRenderInfo& info)
    : context_(info.context), captureTexture_(info.captureTexture) {
    setupCatpureRender();
}

void ZQoffScreenProcessor::setupCatpureRender() {
    if (!context_) return;
    GLContextCurrent scope(*context_);
    captureRender_ = std::make_unique<CaptureRender>(context_);
    captureRender_->SetupCaptureRender(captureTexture_);
    captureRender_->setOffScreen(true);
}

ZQoffScreenProcessor::~ZQoffScreenProcessor() {
    if (!context_) return;
    GLContextCurrent scope(*context_);
    deleteFrameBufferAndRenderTarget();
    waterMarkRender_.reset();
    captureRender_.reset();
}

void ZQoffScreenProcessor::setWaterMark(CGRect rect, const std::string& imagePath) {
    if (!context_) return;
    GLContextCurrent scope(*context_);
    if (rect.isEmpty() || imagePath.empty()) {
        needAddWaterMark_ = false;
        return;
    }
    waterMarkRender_ = std::make_unique<WaterMarkRender>(context_);
    waterMarkRender_->setWatermark(rect, imagePath);
    waterMarkRender_->SetupWaterMarkRender();
    waterMarkRender_->setOffScreen(true);
    waterMarkRender_->setRenderMode(renderMode_);
    needAddWaterMark_ = true;
}

void ZQoffScreenProcessor::setRenderMode(long mode) {
    if (!context_) return;
    GLContextCurrent scope(*context_);
    renderMode_ = mode;
    if (captureRender_) captureRender_->setRenderMode(mode);
    if (needAddWaterMark_ && waterMarkRender_) waterMarkRender_->setRenderMode(mode);
}

void ZQoffScreenProcessor::enableMirror(bool mirror) {
    if (!context_) return;
    GLContextCurrent scope(*context_);
    mirror_ = mirror;
    // The watermark stays readable: it is never mirrored.
    if (captureRender_) captureRender_->enableMirror(mirror);
}

void ZQoffScreenProcessor::setPixelBufferInfo(CGSize captured, CGSize encoded, const std::string& colorAttachments) {
    if (!context_) return;
    GLContextCurrent scope(*context_);
    colorAttachments_ = colorAttachments;
    if (encoded.width != currentEncodeOutputSize_.width || encoded.height != currentEncodeOutputSize_.height) {
        currentEncodeOutputSize_ = encoded;
        if (fbo_) deleteFrameBufferAndRenderTarget();
        if (!createFrameBufferObjectAndRenderTarget(encoded)) ZQV_INFO("frame buffer isn't complete when create fbo");
    }
    if (captureRender_) captureRender_->updateRenderInfo(captured, encoded, encoded, colorAttachments);
    if (needAddWaterMark_ && waterMarkRender_) waterMarkRender_->updateRenderSize(captured, encoded, encoded);
}

CVPixelBufferRef ZQoffScreenProcessor::createPixelBufferWithSize(CGSize size) {
    CVPixelBufferRef pb;
    // A target is handed on only once drawn or read back whole.
    const OSStatus err =
        CVPixelBuffer::createForWriting(int(size.width), int(size.height), kCVPixelFormatType_32BGRA, &pb);
    if (err != noErr) {
        ZQV_INFO("generateFramebuffer error CVPixelBufferCreate err:%d FBO size:w:%f h:%f", int(err), size.width,
                 size.height);
        return nullptr;
    }
    pb->setYCbCrMatrix(colorAttachments_);
    return pb;
}

bool ZQoffScreenProcessor::createFrameBufferObjectAndRenderTarget(CGSize size) {
    if (!context_) return false;
    GLContextCurrent scope(*context_);
    ZQV_INFO("");
    glGenFramebuffers(1, &fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    ZQV_INFO("supportsFastTextureUpload");
    renderTargetPixelBuffer_ = createPixelBufferWithSize(size);
    glGenTextures(1, &renderTargetTextureId_);
    glBindTexture(GL_TEXTURE_2D, renderTargetTextureId_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, int(size.width), int(size.height), 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, renderTargetTextureId_, 0);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        // A GL fault rather than a media event: told on the process's console.
        systemLog(SystemLogLevel::Error, "ZQoffScreenProcessor",
                  "initWithContext failed to complete framebuffer object %x", unsigned(status));
        return false;
    }
    return true;
}

bool ZQoffScreenProcessor::deleteFrameBufferAndRenderTarget() {
    if (!context_) return false;
    GLContextCurrent scope(*context_);
    if (fbo_) glDeleteFramebuffers(1, &fbo_);
    fbo_ = 0;
    if (renderTargetTextureId_) glDeleteTextures(1, &renderTargetTextureId_);
    renderTargetTextureId_ = 0;
    renderTargetPixelBuffer_.reset();
    return true;
}

CVPixelBufferRef ZQoffScreenProcessor::freeTarget() {
    // The encoder reads a picture on its own queue, after the call that handed
    // it on: a target still held by anyone is left to them whole, and this
    // picture goes into a buffer of its own. Its storage is a spare block a
    // picture let go before, so a stream keeps a few blocks in turn.
    if (renderTargetPixelBuffer_ && renderTargetPixelBuffer_.use_count() > 1) {
        auto fresh = createPixelBufferWithSize(currentEncodeOutputSize_);
        if (!fresh) return nullptr;
        renderTargetPixelBuffer_ = std::move(fresh);
    }
    return renderTargetPixelBuffer_;
}

bool ZQoffScreenProcessor::drawsOnProcessor() const {
    const Drawing how = chosenDrawing.load();
    if (how != Drawing::Processor) return false;
    if (needAddWaterMark_ || !captureRender_) return false;
    const auto quad = captureRender_->quad();
    return quad && quad->x == 1 && quad->y == 1;
}

CVPixelBufferRef ZQoffScreenProcessor::renderOnProcessor(const CVPixelBufferRef& nv12) {
    if (!context_ || !nv12) return nullptr;
    // The context's lock guards the targets and the renderer's state; no GL
    // call is made, so it need not be current.
    std::lock_guard<GLContext> lock(*context_);
    if (!drawsOnProcessor()) return nullptr;
    if (!renderTargetPixelBuffer_) renderTargetPixelBuffer_ = createPixelBufferWithSize(currentEncodeOutputSize_);
    // The picture is drawn whole, or the GL draws it.
    const auto target = freeTarget();
    if (!target || !captureRender_->renderOnProcessor(*nv12, *target)) return nullptr;
    return target;
}

CVPixelBufferRef ZQoffScreenProcessor::getOffSceenRenderBuffer() {
    if (!context_) return nullptr;
    GLContextCurrent scope(*context_);
    if (!fbo_ && !createFrameBufferObjectAndRenderTarget(currentEncodeOutputSize_))
        ZQV_INFO("frame buffer isn't complete when create fbo");
    const int w = int(currentEncodeOutputSize_.width), h = int(currentEncodeOutputSize_.height);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glViewport(0, 0, w, h);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (captureRender_) captureRender_->render();
    if (needAddWaterMark_ && waterMarkRender_) waterMarkRender_->renderWaterMark();
    if (!freeTarget()) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return nullptr;  // no picture this frame rather than one drawn over a picture in use
    }
    if (renderTargetPixelBuffer_ && w > 0 && h > 0) {
        // The off-screen orientation puts the picture's first row at GL's row
        // 0, so rows are read back in buffer order.
        renderTargetPixelBuffer_->lockBaseAddress();
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_ROW_LENGTH, GLint(renderTargetPixelBuffer_->bytesPerRowOfPlane(0) / 4));
        glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, renderTargetPixelBuffer_->baseAddressOfPlane(0));
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        renderTargetPixelBuffer_->unlockBaseAddress();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return renderTargetPixelBuffer_;
}
