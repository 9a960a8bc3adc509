#include "app/bridge/OVVideoRenderView.h"

#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include <QGuiApplication>
#include <QMetaObject>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <QResizeEvent>
#include <optional>
#include <libyuv.h>

#include "media/sdk/api/VoltaneValues.h"
#include "media/sdk/api/VoltaneVideoFrameObservers.h"
#include "platform/opengl/GLContext.h"

// What the engine holds: it reaches the widget only while the widget lives
// (the widget's destructor takes the same lock to cut the link). The engine
// calls it with a reference of its own, so a picture on its way when the
// widget goes still finds the sink, which then does nothing.
struct OVVideoRenderView::Sink : VoltaneVideoDecodeFrameObserver {
    std::mutex lock;
    OVVideoRenderView* view = nullptr;
    void onVideoDecodeFrame(const platform::CVPixelBufferRef& pixelBuffer, uint64_t, const std::string&) override {
        std::lock_guard<std::mutex> g(lock);
        if (view) view->pushFrame(pixelBuffer);
    }
};

// With a GPU: the GL widget that draws the view's picture, laid over the
// whole view. Mouse events go through it to the view and its tile.
class OVVideoRenderView::Surface : public QOpenGLWidget {
public:
    explicit Surface(OVVideoRenderView* view) : QOpenGLWidget(view), view_(view) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Told each time the widget has made a framebuffer (for its size then).
        connect(this, &QOpenGLWidget::resized, this, [this] { framebufferSize_ = size() * devicePixelRatio(); });
    }

protected:
    void paintGL() override {
        QPainter painter(this);
        view_->draw(painter);
    }

    // A GL widget resized while hidden (the camera off, the tiles rebuilt)
    // gets one resize event when it shows again, often to the size it had.
    // It then makes a new framebuffer, but this Qt (6.4) hands the window's
    // compositor the new texture only when the size changed: the window goes
    // on composing the old, deleted one, and the tile stays black however
    // many pictures are painted. A framebuffer of the right size is kept
    // instead, and only repainted.
    void resizeEvent(QResizeEvent* event) override {
        const QSize deviceSize = event->size() * devicePixelRatio();
        if (context() && !deviceSize.isEmpty() && deviceSize == framebufferSize_) {
            update();
            return;
        }
        // Made empty, the widget stops composing itself until the next real
        // resize, which must then reach it.
        if (deviceSize.isEmpty()) framebufferSize_ = QSize();
        QOpenGLWidget::resizeEvent(event);
    }

private:
    OVVideoRenderView* view_;
    // The size, in device pixels, of the framebuffer the widget last made.
    QSize framebufferSize_;
};

namespace {
OVVideoRenderView::Drawing chosenDrawing = OVVideoRenderView::Drawing::Automatic;
}  // namespace

void OVVideoRenderView::setDrawing(Drawing drawing) { chosenDrawing = drawing; }

OVVideoRenderView::Drawing OVVideoRenderView::automaticDrawing() {
    // Asked on the GUI thread; the answer holds for the whole process (a
    // new application object in it talks to the same display).
    static std::optional<Drawing> found;
    if (found) return *found;
    found = Drawing::Raster;
    // The software renderer's start (its shader compiler among it) took
    // tens of milliseconds, only to be told what no device already said.
    if (!qGuiApp || !mayDrawWithOpenGL()) return *found;
    QOpenGLContext context;
    context.setFormat(QSurfaceFormat::defaultFormat());
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!context.create() || !surface.isValid() || !context.makeCurrent(&surface)) return *found;
    const auto* renderer = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    if (renderer && !platform::isSoftwareGlRenderer(renderer)) found = Drawing::OpenGL;
    context.doneCurrent();
    return *found;
}

bool OVVideoRenderView::mayDrawWithOpenGL() {
    std::error_code e;
    if (!std::filesystem::is_empty("/dev/dri", e) && !e) return true;
    return std::filesystem::exists("/dev/nvidiactl", e);
}

OVVideoRenderView::OVVideoRenderView(QWidget* parent)
    : QWidget(parent), sink_(std::make_shared<Sink>()), scratch_(std::make_shared<ConvertScratch>()) {
    sink_->view = this;
    // Every paint covers the whole view, with the picture or black.
    setAttribute(Qt::WA_OpaquePaintEvent);
    const Drawing how = chosenDrawing == Drawing::Automatic ? automaticDrawing() : chosenDrawing;
    if (how == Drawing::OpenGL) {
        surface_ = new Surface(this);
        surface_->setGeometry(rect());
    }
    scalesUp_ = !surface_;
    // Shown where a layout puts it, but only once there is a picture.
    wantsVisible_ = true;
    QWidget::setVisible(false);
}

OVVideoRenderView::~OVVideoRenderView() {
    {
        std::lock_guard<std::mutex> g(sink_->lock);
        sink_->view = nullptr;
    }
    detachFromEngine();
}

std::shared_ptr<VoltaneVideoDecodeFrameObserver> OVVideoRenderView::frameObserver() const { return sink_; }

int OVVideoRenderView::attachToEngine(Registrar registrar) {
    if (uid_.empty() || !registrar) return -1;
    registrar_ = std::move(registrar);
    attached_ = true;
    return registrar_(sink_, uid_);
}

// Only a view still attached clears the member's registration: once it was
// detached, another view may have registered for him (his canvas dropped
// and made again in one turn of the event loop, when his leaving and his
// return come together), and this view's deferred deletion must not take
// his pictures from that one.
void OVVideoRenderView::detachFromEngine() {
    if (!attached_ || uid_.empty()) return;
    attached_ = false;
    registrar_(nullptr, uid_);
}

void OVVideoRenderView::setDrawnPictureProbe(DrawnPictureProbe probe) {
    drawnProbe_ = std::move(probe);
    probing_.store(bool(drawnProbe_));
}

QSize OVVideoRenderView::convertedSize(QSize source, QSize view, std::int64_t mode, bool scaleUp) {
    if (source.isEmpty() || view.isEmpty()) return source;
    const QSize placed = source.scaled(view, mode == 1   ? Qt::KeepAspectRatio
                                             : mode == 2 ? Qt::KeepAspectRatioByExpanding
                                                         : Qt::IgnoreAspectRatio);
    return (scaleUp ? placed : placed.boundedTo(source)).expandedTo(QSize(1, 1));
}

struct OVVideoRenderView::ConvertScratch : std::enable_shared_from_this<ConvertScratch> {
    // A converted picture's block, handed back when the picture's last copy
    // goes (the scratch may be gone by then, with its view).
    struct LentBlock {
        std::weak_ptr<ConvertScratch> owner;
        std::vector<std::uint8_t> block;
    };

    std::mutex mu;
    std::vector<std::uint8_t> planes;  // under mu, while a picture converts
    // Blocks of converted pictures no picture holds now, of the size last
    // converted (a few: the newest picture, the one drawn, one on its way
    // to the GUI thread to be let go).
    std::mutex blocksMu;
    std::vector<std::vector<std::uint8_t>> blocks;
    static constexpr std::size_t kKept = 3;

    std::vector<std::uint8_t> takeBlock(std::size_t size) {
        std::lock_guard<std::mutex> g(blocksMu);
        for (auto it = blocks.begin(); it != blocks.end(); ++it)
            if (it->size() == size) {
                auto block = std::move(*it);
                blocks.erase(it);
                return block;
            }
        // Another size: the ones kept are of no more use.
        blocks.clear();
        return std::vector<std::uint8_t>(size);
    }
    void giveBlock(std::vector<std::uint8_t>&& block) {
        std::lock_guard<std::mutex> g(blocksMu);
        if (blocks.size() < kKept && (blocks.empty() || blocks.front().size() == block.size()))
            blocks.push_back(std::move(block));
    }
};

QImage OVVideoRenderView::convert(const platform::CVPixelBufferRef& pb, QSize size, ConvertScratch* scratch,
                                  bool mirrored) {
    const int w = pb->width(), h = pb->height();
    const int dw = size.width(), dh = size.height();
    const bool scaled = dw != w || dh != h;
    QImage image;
    if (scratch) {
        // B, G, R, X in memory: libyuv's ARGB. Rows of 4-byte pixels need no
        // padding to QImage's 32-bit alignment.
        auto* lent =
            new ConvertScratch::LentBlock{scratch->weak_from_this(), scratch->takeBlock(std::size_t(dw) * dh * 4)};
        image = QImage(
            lent->block.data(), dw, dh, dw * 4, QImage::Format_RGB32,
            [](void* info) {
                std::unique_ptr<ConvertScratch::LentBlock> l(static_cast<ConvertScratch::LentBlock*>(info));
                if (auto owner = l->owner.lock()) owner->giveBlock(std::move(l->block));
            },
            lent);
    } else {
        image = QImage(dw, dh, QImage::Format_RGB32);
    }
    auto* dst = image.bits();
    const int stride = int(image.bytesPerLine());
    // The scaled planes, at the drawn size.
    std::vector<std::uint8_t> ownPlanes;
    std::unique_lock<std::mutex> planesLock;
    if (scratch) planesLock = std::unique_lock<std::mutex>(scratch->mu);
    std::vector<std::uint8_t>& planes = scratch ? scratch->planes : ownPlanes;
    const int cw = (dw + 1) / 2, ch = (dh + 1) / 2;
    pb->lockBaseAddress();
    int r = -1;
    switch (pb->pixelFormatType()) {
        case platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange:
        case platform::kCVPixelFormatType_420YpCbCr8BiPlanarFullRange: {
            const std::uint8_t* y = pb->baseAddressOfPlane(0);
            const std::uint8_t* uv = pb->baseAddressOfPlane(1);
            int ys = int(pb->bytesPerRowOfPlane(0)), uvs = int(pb->bytesPerRowOfPlane(1));
            const bool fullRange = pb->pixelFormatType() == platform::kCVPixelFormatType_420YpCbCr8BiPlanarFullRange;
            const auto toArgb = [fullRange](const std::uint8_t* y, int ys, const std::uint8_t* uv, int uvs,
                                            std::uint8_t* out, int outStride, int width, int height) {
                return fullRange ? libyuv::NV12ToARGBMatrix(y, ys, uv, uvs, out, outStride, &libyuv::kYuvJPEGConstants,
                                                            width, height)
                                 : libyuv::NV12ToARGB(y, ys, uv, uvs, out, outStride, width, height);
            };
            if (scaled && dw >= w && dh >= h) {
                // Made larger (the filtered camera in a large tile): converted
                // at its own size and scaled as RGB, whose bilinear columns
                // libyuv has in SIMD where the interleaved chroma's are plain
                // C; about 40 % less for 854 x 480 shown at 1007 x 566.
                planes.resize(std::size_t(w) * h * 4);
                r = toArgb(y, ys, uv, uvs, planes.data(), w * 4, w, h);
                if (r == 0)
                    r = libyuv::ARGBScale(planes.data(), w * 4, w, h, dst, stride, dw, dh, libyuv::kFilterBilinear);
                break;
            }
            if (scaled) {
                planes.resize(std::size_t(dw) * dh + std::size_t(cw) * 2 * ch);
                r = libyuv::NV12Scale(y, ys, uv, uvs, w, h, planes.data(), dw, planes.data() + std::size_t(dw) * dh,
                                      cw * 2, dw, dh, libyuv::kFilterBox);
                if (r != 0) break;
                y = planes.data();
                uv = planes.data() + std::size_t(dw) * dh;
                ys = dw;
                uvs = cw * 2;
            }
            r = toArgb(y, ys, uv, uvs, dst, stride, dw, dh);
            break;
        }
        case platform::kCVPixelFormatType_420YpCbCr8Planar: {
            const std::uint8_t* y = pb->baseAddressOfPlane(0);
            const std::uint8_t* u = pb->baseAddressOfPlane(1);
            const std::uint8_t* v = pb->baseAddressOfPlane(2);
            int ys = int(pb->bytesPerRowOfPlane(0)), us = int(pb->bytesPerRowOfPlane(1)),
                vs = int(pb->bytesPerRowOfPlane(2));
            if (scaled) {
                planes.resize(std::size_t(dw) * dh + std::size_t(cw) * ch * 2);
                std::uint8_t* py = planes.data();
                std::uint8_t* pu = py + std::size_t(dw) * dh;
                std::uint8_t* pv = pu + std::size_t(cw) * ch;
                r = libyuv::I420Scale(y, ys, u, us, v, vs, w, h, py, dw, pu, cw, pv, cw, dw, dh, libyuv::kFilterBox);
                if (r != 0) break;
                y = py, u = pu, v = pv;
                ys = dw, us = cw, vs = cw;
            }
            r = libyuv::I420ToARGB(y, ys, u, us, v, vs, dst, stride, dw, dh);
            break;
        }
        case platform::kCVPixelFormatType_32BGRA:
            r = scaled ? libyuv::ARGBScale(pb->baseAddressOfPlane(0), int(pb->bytesPerRowOfPlane(0)), w, h, dst, stride,
                                           dw, dh, libyuv::kFilterBox)
                       : libyuv::ARGBCopy(pb->baseAddressOfPlane(0), int(pb->bytesPerRowOfPlane(0)), dst, stride, w, h);
            break;
        default:
            break;
    }
    pb->unlockBaseAddress();
    if (r == 0 && mirrored) {
        // Row by row through one row's copy: libyuv mirrors only into
        // another buffer.
        std::vector<std::uint8_t> row(std::size_t(dw) * 4);
        for (int line = 0; line < dh && r == 0; ++line) {
            std::uint8_t* at = dst + std::size_t(line) * std::size_t(stride);
            r = libyuv::ARGBMirror(at, stride, row.data(), dw * 4, dw, 1);
            std::memcpy(at, row.data(), row.size());
        }
    }
    return r == 0 ? image : QImage();
}

void OVVideoRenderView::pushFrame(const platform::CVPixelBufferRef& pb) {
    if (!pb || pb->width() <= 0 || pb->height() <= 0) return;
    const auto delivered = probing_.load(std::memory_order_relaxed) ? std::chrono::steady_clock::now()
                                                                    : std::chrono::steady_clock::time_point();
    const QSize source(pb->width(), pb->height());
    QImage image;
    const bool mirrored = convertMirrored_.load();
    if (drawing_.load()) {
        image = convert(
            pb, convertedSize(source, QSize(viewWidth_.load(), viewHeight_.load()), drawMode_.load(), scalesUp_),
            scratch_.get(), mirrored);
        if (image.isNull()) return;
        converted_.fetch_add(1);
    }
    QImage previous;
    {
        std::lock_guard<std::mutex> g(mutex_);
        // A hidden tile keeps the picture as it came; its older converted
        // one is stale then.
        previous = std::exchange(frame_, std::move(image));
        frameMirrored_ = mirrored;
        kept_ = frame_.isNull() ? pb : platform::CVPixelBufferRef();
        sourceSize_ = source;
        ++frameNumber_;
        frameDelivered_ = delivered;
    }
    received_.fetch_add(1);
    // The previous picture may have been drawn: the GL paint engine keeps a
    // texture for it in a cache that is cleaned when the image goes, and that
    // cache belongs to the GUI thread. So the picture is let go there (the
    // raster engine keeps nothing, but one way serves both).
    QMetaObject::invokeMethod(
        this,
        [this, previous = std::move(previous)]() mutable {
            previous = QImage();
            refreshDrawing();
            applyVisibility();
            if (drawing_.load()) redraw();
        },
        Qt::QueuedConnection);
}

void OVVideoRenderView::refreshDrawing() {
    // The view hides itself without a picture, so whether its tile shows is
    // asked of its host.
    const bool shows = wantsVisible_ && (!parentWidget() || parentWidget()->isVisible());
    const QSize device = size() * devicePixelRatioF();
    viewWidth_.store(testAttribute(Qt::WA_Resized) || isVisible() ? device.width() : 0);
    viewHeight_.store(testAttribute(Qt::WA_Resized) || isVisible() ? device.height() : 0);
    drawMode_.store(renderMode());
    drawing_.store(shows);
    if (!shows) return;
    platform::CVPixelBufferRef kept;
    {
        std::lock_guard<std::mutex> g(mutex_);
        kept = std::exchange(kept_, platform::CVPixelBufferRef());
    }
    if (!kept) return;
    const bool mirrored = convertMirrored_.load();
    QImage image =
        convert(kept, convertedSize(QSize(kept->width(), kept->height()), device, drawMode_.load(), scalesUp_), nullptr,
                mirrored);
    if (image.isNull()) return;
    converted_.fetch_add(1);
    {
        std::lock_guard<std::mutex> g(mutex_);
        // A newer picture may have come meanwhile; it wins.
        if (frame_.isNull() && !kept_) {
            frame_ = std::move(image);
            frameMirrored_ = mirrored;
        }
    }
    redraw();
}

void OVVideoRenderView::redraw() {
    if (surface_)
        surface_->update();
    else
        update();
}

void OVVideoRenderView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refreshDrawing();
}

void OVVideoRenderView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    refreshDrawing();
}

void OVVideoRenderView::clearFrame() {
    {
        std::lock_guard<std::mutex> g(mutex_);
        frame_ = QImage();
        kept_ = platform::CVPixelBufferRef();
        sourceSize_ = QSize();
        ++frameNumber_;
    }
    applyVisibility();
    redraw();
}

QImage OVVideoRenderView::picture() const {
    std::lock_guard<std::mutex> g(mutex_);
    return frame_;
}

bool OVVideoRenderView::hasPicture() const {
    std::lock_guard<std::mutex> g(mutex_);
    return !frame_.isNull() || kept_;
}

QSize OVVideoRenderView::frameSize() const {
    std::lock_guard<std::mutex> g(mutex_);
    return frame_.isNull() && !kept_ ? QSize() : sourceSize_;
}

void OVVideoRenderView::setVisible(bool visible) {
    wantsVisible_ = visible;
    refreshDrawing();
    applyVisibility();
}

void OVVideoRenderView::applyVisibility() {
    const bool show = wantsVisible_ && hasPicture();
    if (show == isHidden()) QWidget::setVisible(show);
}

void OVVideoRenderView::setCanvas(const std::shared_ptr<VoltaneVideoCanvas>& canvas) {
    canvas_ = canvas;
    redraw();
}

std::int64_t OVVideoRenderView::renderMode() const {
    if (auto canvas = canvas_.lock()) return canvas->renderMode;
    return renderMode_;
}

void OVVideoRenderView::setMirrored(bool mirrored) {
    mirrored_ = mirrored;
    convertMirrored_.store(mirrored);
    redraw();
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

void OVVideoRenderView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (surface_) surface_->setGeometry(rect());
}

void OVVideoRenderView::paintEvent(QPaintEvent*) {
    // The GL widget covers the view; a paint asked of the view (its update())
    // is passed on to it, which Qt does not do for a GL widget's parent.
    if (surface_) {
        surface_->update();
        return;
    }
    QPainter painter(this);
    draw(painter);
}

void OVVideoRenderView::draw(QPainter& painter) {
    QImage image;
    QSize source;
    bool imageMirrored = false;
    std::uint64_t number = 0;
    std::chrono::steady_clock::time_point delivered;
    {
        std::lock_guard<std::mutex> g(mutex_);
        image = frame_;  // shared, not copied
        imageMirrored = frameMirrored_;
        source = sourceSize_;
        number = frameNumber_;
        delivered = frameDelivered_;
    }
    ++paints_;
    if (image.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    // Placed by the picture as it came: the converted one may have lost a
    // pixel of its proportions to rounding.
    const QRect target = pictureRectFor(source);
    // Black only where the picture leaves bars: under a picture that covers
    // the view, a fill of the whole view is painted over at once. Mirrored,
    // the picture lands where the mirror puts its place.
    const QRect shown =
        mirrored_ ? QRect(width() - target.x() - target.width(), target.y(), target.width(), target.height()) : target;
    for (const QRect& bar : QRegion(rect()).subtracted(QRegion(shown.intersected(rect())))) {
        painter.fillRect(bar, Qt::black);
    }
    // A picture converted with the view's mirror is drawn as it is; one
    // converted before the mirror changed is flipped in its place.
    if (imageMirrored != mirrored_) {
        painter.translate(2 * shown.x() + shown.width(), 0);
        painter.scale(-1, 1);
    }
    // A picture converted at the size it is drawn maps pixel onto pixel and
    // needs no filtering: with the hint the raster engine samples every
    // pixel through its transformed path, many times the cost of a copy.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, image.size() != target.size());
    painter.drawImage(shown, image);
    painter.end();
    if (drawnProbe_ && number != drawnNumber_) drawnProbe_(image, delivered);
    drawnNumber_ = number;
    if (++painted_ == 1 && firstFrame_) {
        QPointer<OVVideoRenderView> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self && self->firstFrame_) self->firstFrame_(self->uid_);
            },
            Qt::QueuedConnection);
    }
}
