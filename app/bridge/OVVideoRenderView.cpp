#include "app/bridge/OVVideoRenderView.h"

#include <utility>

#include <QMetaObject>
#include <QPainter>
#include <QPointer>
#include <libyuv.h>

#include "media/engine/engine/ILiveEngine.h"
#include "media/sdk/facade/VoltaneValues.h"
#include "media/sdk/facade/ZQVideoEngineImp.h"

// What the engine holds: it reaches the widget only while the widget lives
// (the widget's destructor takes the same lock to cut the link).
struct OVVideoRenderView::Sink : VoltaneVideoDecodeFrameObserver {
    std::mutex lock;
    OVVideoRenderView* view = nullptr;
    void onVideoDecodeFrame(const platform::CVPixelBufferRef& pixelBuffer, uint64_t, const std::string&) override {
        std::lock_guard<std::mutex> g(lock);
        if (view) view->pushFrame(pixelBuffer);
    }
};

OVVideoRenderView::OVVideoRenderView(QWidget* parent) : QOpenGLWidget(parent), sink_(std::make_shared<Sink>()) {
    sink_->view = this;
    // Shown where a layout puts it, but only once there is a picture.
    wantsVisible_ = true;
    QOpenGLWidget::setVisible(false);
}

OVVideoRenderView::~OVVideoRenderView() {
    {
        std::lock_guard<std::mutex> g(sink_->lock);
        sink_->view = nullptr;
    }
    detachFromEngine();
}

std::shared_ptr<VoltaneVideoDecodeFrameObserver> OVVideoRenderView::frameObserver() const { return sink_; }

int OVVideoRenderView::attachToEngine() {
    auto* engine = ILiveEngine::instance();
    return engine && !uid_.empty() ? engine->setDecodeFrameCallback(sink_, uid_) : -1;
}

void OVVideoRenderView::detachFromEngine() {
    if (auto* engine = ILiveEngine::instance(); engine && !uid_.empty()) engine->setDecodeFrameCallback(nullptr, uid_);
}

void OVVideoRenderView::setDrawnPictureProbe(DrawnPictureProbe probe) {
    drawnProbe_ = std::move(probe);
    probing_.store(bool(drawnProbe_));
}

void OVVideoRenderView::pushFrame(const platform::CVPixelBufferRef& pb) {
    if (!pb || pb->width() <= 0 || pb->height() <= 0) return;
    const auto delivered = probing_.load(std::memory_order_relaxed) ? std::chrono::steady_clock::now()
                                                                    : std::chrono::steady_clock::time_point();
    const int w = pb->width(), h = pb->height();
    QImage image(w, h, QImage::Format_RGB32);  // B, G, R, X in memory: libyuv's ARGB
    auto* dst = image.bits();
    const int stride = int(image.bytesPerLine());
    pb->lockBaseAddress();
    int r = -1;
    switch (pb->pixelFormatType()) {
    case platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange:
        r = libyuv::NV12ToARGB(pb->baseAddressOfPlane(0), int(pb->bytesPerRowOfPlane(0)), pb->baseAddressOfPlane(1),
                               int(pb->bytesPerRowOfPlane(1)), dst, stride, w, h);
        break;
    case platform::kCVPixelFormatType_420YpCbCr8BiPlanarFullRange:
        r = libyuv::NV12ToARGBMatrix(pb->baseAddressOfPlane(0), int(pb->bytesPerRowOfPlane(0)),
                                     pb->baseAddressOfPlane(1), int(pb->bytesPerRowOfPlane(1)), dst, stride,
                                     &libyuv::kYuvJPEGConstants, w, h);
        break;
    case platform::kCVPixelFormatType_420YpCbCr8Planar:
        r = libyuv::I420ToARGB(pb->baseAddressOfPlane(0), int(pb->bytesPerRowOfPlane(0)), pb->baseAddressOfPlane(1),
                               int(pb->bytesPerRowOfPlane(1)), pb->baseAddressOfPlane(2),
                               int(pb->bytesPerRowOfPlane(2)), dst, stride, w, h);
        break;
    case platform::kCVPixelFormatType_32BGRA:
        r = libyuv::ARGBCopy(pb->baseAddressOfPlane(0), int(pb->bytesPerRowOfPlane(0)), dst, stride, w, h);
        break;
    default:
        break;
    }
    pb->unlockBaseAddress();
    if (r != 0) return;
    QImage previous;
    {
        std::lock_guard<std::mutex> g(mutex_);
        previous = std::exchange(frame_, std::move(image));
        ++frameNumber_;
        frameDelivered_ = delivered;
    }
    received_.fetch_add(1);
    // The previous picture may have been drawn: the GL paint engine keeps a
    // texture for it in a cache that is cleaned when the image goes, and that
    // cache belongs to the GUI thread. So the picture is let go there.
    QMetaObject::invokeMethod(
        this,
        [this, previous = std::move(previous)]() mutable {
            previous = QImage();
            applyVisibility();
            update();
        },
        Qt::QueuedConnection);
}

void OVVideoRenderView::clearFrame() {
    {
        std::lock_guard<std::mutex> g(mutex_);
        frame_ = QImage();
        ++frameNumber_;
    }
    applyVisibility();
    update();
}

QImage OVVideoRenderView::picture() const {
    std::lock_guard<std::mutex> g(mutex_);
    return frame_;
}

bool OVVideoRenderView::hasPicture() const {
    std::lock_guard<std::mutex> g(mutex_);
    return !frame_.isNull();
}

QSize OVVideoRenderView::frameSize() const {
    std::lock_guard<std::mutex> g(mutex_);
    return frame_.size();
}

void OVVideoRenderView::setVisible(bool visible) {
    wantsVisible_ = visible;
    applyVisibility();
}

void OVVideoRenderView::applyVisibility() {
    const bool show = wantsVisible_ && hasPicture();
    if (show == isHidden()) QOpenGLWidget::setVisible(show);
}

void OVVideoRenderView::setCanvas(const std::shared_ptr<VoltaneVideoCanvas>& canvas) {
    canvas_ = canvas;
    update();
}

std::int64_t OVVideoRenderView::renderMode() const {
    if (auto canvas = canvas_.lock()) return canvas->renderMode;
    return renderMode_;
}

void OVVideoRenderView::setMirrored(bool mirrored) {
    mirrored_ = mirrored;
    update();
}

QRect OVVideoRenderView::pictureRect() const { return pictureRectFor(frameSize()); }

QRect OVVideoRenderView::pictureRectFor(QSize picture) const {
    if (picture.isEmpty()) return {};
    const std::int64_t mode = renderMode();
    if (mode != 1 && mode != 2) return rect();
    const QSize placed = picture.scaled(size(), mode == 1 ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding);
    QRect target(QPoint(0, 0), placed);
    // Centred to the pixel: an odd remainder goes to the right and bottom.
    target.moveTopLeft(QPoint((width() - placed.width()) / 2, (height() - placed.height()) / 2));
    return target;
}

void OVVideoRenderView::paintGL() {
    QImage image;
    std::uint64_t number = 0;
    std::chrono::steady_clock::time_point delivered;
    {
        std::lock_guard<std::mutex> g(mutex_);
        image = frame_;  // shared, not copied
        number = frameNumber_;
        delivered = frameDelivered_;
    }
    ++paints_;
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (image.isNull()) return;
    const QRect target = pictureRectFor(image.size());
    if (mirrored_) {
        painter.translate(width(), 0);
        painter.scale(-1, 1);
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
    painter.end();
    if (drawnProbe_ && number != drawnNumber_) drawnProbe_(image, delivered);
    drawnNumber_ = number;
    if (++painted_ == 1 && firstFrame_) {
        QPointer<OVVideoRenderView> self(this);
        QMetaObject::invokeMethod(
            this, [self] { if (self && self->firstFrame_) self->firstFrame_(self->uid_); }, Qt::QueuedConnection);
    }
}
