#include "media/video/gl/ZQOpenGLView.h"

#include "media/video/pipeline/ZQVideolibLoger.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/syslog/SystemLog.h"

using namespace platform;

std::shared_ptr<ZQOpenGLView> ZQOpenGLView::initWithFrame(CGRect frame, const SharedRenderInfo& info) {
    std::shared_ptr<ZQOpenGLView> view(new ZQOpenGLView(frame, info));
    return view;
}

ZQOpenGLView::ZQOpenGLView(CGRect frame, const SharedRenderInfo& info)
    : context_(info.context), captureTexture_(info.captureTexture), frame_(frame) {
    myBounds_ = {{0, 0}, frame.size};
    // No window yet, so no backing scale: the pixel size stays zero until the
    // first reshape, and the scale reads 0 as well.
    ZQV_INFO("scaleFactor: %u\n", 0u);
    // Both are rectangles: origin, then size.
    ZQV_INFO("windowBound:{{0, 0}, {%g, %g}}\n", frame.size.width, frame.size.height);
    ZQV_INFO("renderPixelSize:{{%g, %g}, {%g, %g}}\n", renderPixelSize_.origin.x, renderPixelSize_.origin.y,
             renderPixelSize_.size.width, renderPixelSize_.size.height);
    setupCatpureRender();
}

ZQOpenGLView::~ZQOpenGLView() {
    {
        std::lock_guard<std::mutex> lock(timerMutex_);
        if (renderTimer_) renderTimer_->cancel();
    }
    if (context_) {
        GLContextCurrent scope(*context_);
        drawable_.reset();
        waterMarkRender_.reset();
        captureRender_.reset();
    }
}

void ZQOpenGLView::setupCatpureRender() {
    if (!context_ || !captureTexture_) return;
    GLContextCurrent scope(*context_);
    captureRender_ = std::make_unique<CaptureRender>(context_);
    captureRender_->SetupCaptureRender(captureTexture_);
}

void ZQOpenGLView::setWaterMark(CGRect rect, const std::string& imageName) {
    if (!context_ || rect.isEmpty() || imageName.empty()) {
        needAddWaterMark_ = false;
        return;
    }
    GLContextCurrent scope(*context_);
    auto render = std::make_unique<WaterMarkRender>(context_);
    render->setWatermark(rect, imageName);
    render->setRenderMode(renderMode_);
    render->SetupWaterMarkRender();
    waterMarkRender_ = std::move(render);
    needAddWaterMark_ = true;
}

void ZQOpenGLView::setRenderMode(long mode) {
    if (!context_) return;
    GLContextCurrent scope(*context_);
    renderMode_ = mode;
    if (captureRender_) captureRender_->setRenderMode(mode);
    if (needAddWaterMark_ && waterMarkRender_) waterMarkRender_->setRenderMode(mode);
}

void ZQOpenGLView::enableMirror(bool mirror) {
    if (!context_) return;
    GLContextCurrent scope(*context_);
    mirror_ = mirror;
    if (captureRender_) captureRender_->enableMirror(mirror);
}

void ZQOpenGLView::setPixelBufferInfo(CGSize captured, CGSize encoded, const std::string& colorAttachments) {
    if (!context_) return;
    GLContextCurrent scope(*context_);
    if (!viewIsReady_) return;
    const CGSize drawable = myBounds().size;
    if (captureRender_) captureRender_->updateRenderInfo(captured, encoded, drawable, colorAttachments);
    if (needAddWaterMark_ && waterMarkRender_) waterMarkRender_->updateRenderSize(captured, encoded, drawable);
    startRendering_ = true;
    pixelBufferHaveDraw_ = false;
}

// A caller's mistake, told on the process's console rather than in the media log.
void ZQOpenGLView::setPixelBuffer(const CVPixelBufferRef&) {
    systemLog(SystemLogLevel::Error, "ZQOpenGLView", "setPixelBuffer:This Function is not usable !");
}

void ZQOpenGLView::drawView() {
    if (pixelBufferHaveDraw_ || !context_) return;
    GLContextCurrent scope(*context_);
    const CGRect px = renderPixelSize();
    const int w = int(px.size.width), h = int(px.size.height);
    if (w <= 0 || h <= 0) {
        // An empty viewport shows nothing; a framebuffer of no size cannot
        // be made, so the drawing is skipped, but the frame counts as drawn.
        drawable_.reset();
        pixelBufferHaveDraw_ = true;
        ++drawCount_;
        return;
    }
    if (!drawable_ || drawable_->width() != w || drawable_->height() != h) {
        drawable_.reset();
        drawable_ = std::make_unique<GLFramebuffer>(w, h);
    }
    drawable_->bind();
    glViewport(0, 0, w, h);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (captureRender_) captureRender_->render();
    if (needAddWaterMark_ && waterMarkRender_) waterMarkRender_->renderWaterMark();
    // Queued, not waited for: whoever reads the drawable (readDrawable) waits
    // for the drawing there, and a frame never stalls the main thread.
    glFlush();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    pixelBufferHaveDraw_ = true;
    ++drawCount_;
}

void ZQOpenGLView::reshape() {
    if (!context_) return;
    GLContextCurrent scope(*context_);
    std::lock_guard<std::mutex> lock(geometryMutex_);
    myBounds_ = {{0, 0}, frame_.size};
    renderPixelSize_ = {{0, 0}, {frame_.size.width * backingScale_, frame_.size.height * backingScale_}};
}

void ZQOpenGLView::drawRect() {
    reshape();
    viewIsReady_ = true;
    if (!awoken_) {
        awoken_ = true;
        awakeFromNib();
    }
}

void ZQOpenGLView::awakeFromNib() {
    auto timer = DispatchTimer::create(DispatchQueue::main());
    std::weak_ptr<ZQOpenGLView> weak = weak_from_this();
    timer->setEventHandler([weak] {
        if (auto self = weak.lock()) self->timerFired();
    });
    timer->schedule(std::chrono::milliseconds(30), std::chrono::milliseconds(30));
    timer->resume();
    std::lock_guard<std::mutex> lock(timerMutex_);
    renderTimer_ = std::move(timer);
}

// The render clock ticks every 30 ms for as long as the view renders; a tick
// draws only a frame whose geometry call armed a draw (drawView keeps to one
// draw a frame).
void ZQOpenGLView::timerFired() {
    if (startRendering_) drawView();
}

void ZQOpenGLView::stopRender() {
    {
        std::lock_guard<std::mutex> lock(timerMutex_);
        if (renderTimer_) renderTimer_->cancel();
    }
    startRendering_ = false;
}

std::uint64_t ZQOpenGLView::timerTicks() const {
    std::lock_guard<std::mutex> lock(timerMutex_);
    return renderTimer_ ? renderTimer_->fireCount() : 0;
}

void ZQOpenGLView::setFrame(CGRect frame) {
    {
        std::lock_guard<std::mutex> lock(geometryMutex_);
        frame_ = frame;
    }
    if (viewIsReady_) reshape();
}

CGRect ZQOpenGLView::bounds() const {
    std::lock_guard<std::mutex> lock(geometryMutex_);
    return {{0, 0}, frame_.size};
}

void ZQOpenGLView::setBackingScaleFactor(double scale) {
    {
        std::lock_guard<std::mutex> lock(geometryMutex_);
        backingScale_ = scale > 0 ? scale : 1.0;
    }
    if (viewIsReady_) renderPixelSizeNeedsUpdate();
}

CGRect ZQOpenGLView::myBounds() const {
    std::lock_guard<std::mutex> lock(geometryMutex_);
    return myBounds_;
}

CGRect ZQOpenGLView::renderPixelSize() const {
    std::lock_guard<std::mutex> lock(geometryMutex_);
    return renderPixelSize_;
}

std::vector<std::uint8_t> ZQOpenGLView::readDrawable(int* width, int* height) {
    if (!context_) return {};
    GLContextCurrent scope(*context_);
    if (!drawable_) return {};
    if (width) *width = drawable_->width();
    if (height) *height = drawable_->height();
    return drawable_->readPixels();
}
