#pragma once
// The media area of a video tile: a widget that shows one member's video.
// The video library hands it every decoded picture of that member (on its
// decode thread), or the camera's pictures for the user's own tile; the
// widget keeps the newest one and draws it when it paints, placed by its
// canvas's render mode (1 fitted whole on black, 2 cropped to fill the view,
// any other stretched) and flipped left to right when mirrored. Without a
// picture it stays hidden, so the tile under it shows the member's name
// rather than a black box; it shows itself with the first picture and hides
// again when the picture is forgotten.
//
// With a GPU the picture is drawn by a GL widget filling the view, which
// uploads it into its own context. Without one (Qt's GL context is a
// software renderer such as llvmpipe, or there is none) the view paints
// with the raster engine instead: a GL widget makes Qt compose its whole
// window through GL on every picture, which a software renderer does on the
// CPU at several times the cost of decoding the stream. Which of the two is
// decided once per process, when the first view is made.
//
// Either way a picture larger than the view is scaled down to the size it
// is drawn at (in YUV, before it becomes RGB) on the decode thread, and the
// paint only draws what it shows. While the view's tile is hidden (the view
// or its host not shown) a picture is only kept as it came, not converted;
// the newest is converted when the tile shows again.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <QImage>
#include <QWidget>

#include "platform/coremedia/CoreMedia.h"

class QPainter;
struct VoltaneVideoCanvas;

class OVVideoRenderView : public QWidget {
    Q_OBJECT
public:
    // How a view draws: chosen by the GL context (OpenGL with a GPU, Raster
    // without one), or either one asked for.
    enum class Drawing { Automatic, OpenGL, Raster };

    explicit OVVideoRenderView(QWidget* parent = nullptr);
    ~OVVideoRenderView() override;

    // How the views made from now on draw (GUI thread); Automatic at first.
    static void setDrawing(Drawing drawing);
    // What Automatic means in this process: looked up once, by making a GL
    // context and reading its renderer (Raster also when none can be made,
    // and at once where no GPU can be there).
    static Drawing automaticDrawing();
    // Whether the machine has a GPU's device at all (a DRM node, or NVIDIA's
    // own): without one, Mesa renders in software, and Automatic is Raster
    // without a GL context made to find it out. Also before the application
    // object exists.
    static bool mayDrawWithOpenGL();
    // How this view draws: true when through its GL widget.
    bool drawsWithOpenGL() const { return surface_ != nullptr; }

    const std::string& uid() const { return uid_; }
    void setUid(const std::string& uid) { uid_ = uid; }
    // How a view's sink is registered for a member's decoded pictures (null
    // clears it): the media kit's registration, whose result it gives.
    using Registrar = std::function<int(const std::shared_ptr<class VoltaneVideoDecodeFrameObserver>& observer,
                                        const std::string& uid)>;
    // Asks for this member's decoded pictures through the registrar, which
    // is kept to clear the registration later; its result (0 on success),
    // -1 without a registrar or a uid.
    int attachToEngine(Registrar registrar);
    // Clears the member's registration, when this view made it and has not
    // cleared it yet (the destructor detaches too).
    void detachFromEngine();
    // What an engine is given to receive this member's pictures.
    std::shared_ptr<class VoltaneVideoDecodeFrameObserver> frameObserver() const;

    // One decoded picture (any thread): NV12, I420 or BGRA.
    void pushFrame(const platform::CVPixelBufferRef& pixelBuffer);
    // The size a picture of `source` pixels is converted to for a view of
    // `view` device pixels in render mode `mode`: where the picture is
    // placed; never larger than it came unless `scaleUp` (the GL scales up
    // for nothing; the raster engine would scale the RGB picture on every
    // paint, dearer than scaling the YUV planes once).
    static QSize convertedSize(QSize source, QSize view, std::int64_t mode, bool scaleUp = false);
    // Forgets the picture: the view hides until the next one.
    void clearFrame();
    bool hasPicture() const;

    // The canvas whose render mode places the picture (held weakly; the
    // canvas's owner may change the mode, a share is shown whole). Without
    // one, the view's own mode: 1 at first.
    void setCanvas(const std::shared_ptr<VoltaneVideoCanvas>& canvas);
    void setRenderMode(std::int64_t mode) {
        renderMode_ = mode;
        redraw();
    }
    std::int64_t renderMode() const;
    // The user's own picture is shown as in a mirror when he chooses so.
    void setMirrored(bool mirrored);
    bool isMirrored() const { return mirrored_; }
    // Where the whole picture lies in the view (beyond its edges where it is
    // cropped); empty without a picture. The same when mirrored: the view
    // turns about its centre.
    QRect pictureRect() const;

    // Kept: whether the layouts want the view shown; it is, once it has a
    // picture.
    void setVisible(bool visible) override;
    // Called on the main thread when the first picture has been painted.
    void setFirstFrameHandler(std::function<void(const std::string& uid)> handler) { firstFrame_ = std::move(handler); }

    // A probe for tests (off by default, and nothing is measured while it
    // is off): called on the GUI thread when a paint draws a picture no
    // earlier paint drew, with the picture and when it reached the view
    // (the clock's zero for one that came while the probe was off). Set and
    // cleared on the GUI thread.
    using DrawnPictureProbe =
        std::function<void(const QImage& picture, std::chrono::steady_clock::time_point delivered)>;
    void setDrawnPictureProbe(DrawnPictureProbe probe);

    std::uint64_t framesReceived() const { return received_.load(); }
    std::uint64_t framesPainted() const { return painted_; }
    // Every paint, with or without a picture.
    std::uint64_t paints() const { return paints_; }
    // The newest picture's size as it came.
    QSize frameSize() const;
    // The newest picture as the view draws it (shared, not copied): at the
    // converted size; null without one, or while the tile is hidden and
    // nothing was converted yet.
    QImage picture() const;
    // Pictures converted to RGB so far (a hidden tile's are not).
    std::uint64_t framesConverted() const { return converted_.load(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Surface;
    // Draws the newest picture over the whole view (either way of drawing).
    void draw(QPainter& painter);
    // Asks for a paint of whatever draws the picture.
    void redraw();
    QRect pictureRectFor(QSize picture) const;
    // On the GUI thread: shown exactly when wanted and holding a picture.
    void applyVisibility();
    // On the GUI thread: tells the decode thread whether the tile shows and
    // at which size and mode, and converts a kept picture once it does.
    void refreshDrawing();
    // What converting a stream's pictures reuses from one picture to the
    // next: the scaled planes, and the blocks of the converted pictures
    // (each picture gives its block back when its last copy goes, on
    // whichever thread that is). Without them each picture of a 30 fps
    // stream took fresh pages twice, faulted in and zeroed.
    struct ConvertScratch;
    // The picture in RGB at the size this view draws it; null on failure.
    // Mirrored, it is flipped left to right as it converts, so that a paint
    // is a plain copy.
    static QImage convert(const platform::CVPixelBufferRef& pixelBuffer, QSize size, ConvertScratch* scratch = nullptr,
                          bool mirrored = false);

    struct Sink;
    std::shared_ptr<Sink> sink_;
    std::shared_ptr<ConvertScratch> scratch_;
    std::string uid_;
    // Registered with the engine for uid_ and not detached since (GUI thread).
    bool attached_ = false;
    Registrar registrar_;
    mutable std::mutex mutex_;
    QImage frame_;
    // The newest picture while the tile is hidden, as it came (under mutex_),
    // and the newest picture's size as it came.
    platform::CVPixelBufferRef kept_;
    QSize sourceSize_;
    // What the decode thread reads: whether the tile shows, the view's size
    // in device pixels (0 before it is known) and the render mode.
    std::atomic<bool> drawing_{true};
    std::atomic<int> viewWidth_{0}, viewHeight_{0};
    std::atomic<std::int64_t> drawMode_{1};
    // Whether pictures are converted up to the drawn size (set once, before
    // any picture comes): the raster engine's way.
    bool scalesUp_ = false;
    std::atomic<std::uint64_t> converted_{0};
    std::atomic<std::uint64_t> received_{0};
    std::uint64_t painted_ = 0;
    std::uint64_t paints_ = 0;
    std::function<void(const std::string&)> firstFrame_;
    std::weak_ptr<VoltaneVideoCanvas> canvas_;
    std::int64_t renderMode_ = 1;
    bool mirrored_ = false;
    // The mirror the decode thread converts with (as mirrored_), and the one
    // frame_ was converted with (under mutex_).
    std::atomic<bool> convertMirrored_{false};
    bool frameMirrored_ = false;
    bool wantsVisible_ = false;
    // The GL widget drawing the picture; none when the view paints it itself.
    Surface* surface_ = nullptr;
    // The probe, and what it is told: which picture is the newest (counted
    // under mutex_) and when it came, and the last one a paint drew.
    DrawnPictureProbe drawnProbe_;
    std::atomic<bool> probing_{false};
    std::uint64_t frameNumber_ = 0, drawnNumber_ = 0;
    std::chrono::steady_clock::time_point frameDelivered_;
};
