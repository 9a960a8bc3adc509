#pragma once
// The media area of a video tile: a GL widget that shows one member's video.
// The video library hands it every decoded picture of that member (on its
// decode thread), or the camera's pictures for the user's own tile; the
// widget keeps the newest one and uploads it into its own GL context when it
// paints, placed by its canvas's render mode (1 fitted whole on black, 2
// cropped to fill the view, any other stretched) and flipped left to right
// when mirrored. Without a picture it stays hidden, so the tile under it
// shows the member's name rather than a black box; it shows itself with the
// first picture and hides again when the picture is forgotten.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <QImage>
#include <QOpenGLWidget>

#include "platform/coremedia/CoreMedia.h"

struct VoltaneVideoCanvas;

class OVVideoRenderView : public QOpenGLWidget {
    Q_OBJECT
public:
    explicit OVVideoRenderView(QWidget* parent = nullptr);
    ~OVVideoRenderView() override;

    const std::string& uid() const { return uid_; }
    void setUid(const std::string& uid) { uid_ = uid; }
    // Asks the media engine for this member's decoded pictures; the
    // engine's result (0 on success, -1 without a video engine).
    int attachToEngine();
    void detachFromEngine();
    // What an engine is given to receive this member's pictures.
    std::shared_ptr<class VoltaneVideoDecodeFrameObserver> frameObserver() const;

    // One decoded picture (any thread): NV12, I420 or BGRA.
    void pushFrame(const platform::CVPixelBufferRef& pixelBuffer);
    // Forgets the picture: the view hides until the next one.
    void clearFrame();
    bool hasPicture() const;

    // The canvas whose render mode places the picture (held weakly; the
    // canvas's owner may change the mode, a share is shown whole). Without
    // one, the view's own mode: 1 at first.
    void setCanvas(const std::shared_ptr<VoltaneVideoCanvas>& canvas);
    void setRenderMode(std::int64_t mode) { renderMode_ = mode; update(); }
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
    void setFirstFrameHandler(std::function<void(const std::string& uid)> handler) {
        firstFrame_ = std::move(handler);
    }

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
    QSize frameSize() const;
    // The newest picture (shared, not copied); null without one.
    QImage picture() const;

protected:
    void paintGL() override;

private:
    QRect pictureRectFor(QSize picture) const;
    // On the GUI thread: shown exactly when wanted and holding a picture.
    void applyVisibility();

    struct Sink;
    std::shared_ptr<Sink> sink_;
    std::string uid_;
    mutable std::mutex mutex_;
    QImage frame_;
    std::atomic<std::uint64_t> received_{0};
    std::uint64_t painted_ = 0;
    std::uint64_t paints_ = 0;
    std::function<void(const std::string&)> firstFrame_;
    std::weak_ptr<VoltaneVideoCanvas> canvas_;
    std::int64_t renderMode_ = 1;
    bool mirrored_ = false;
    bool wantsVisible_ = false;
    // The probe, and what it is told: which picture is the newest (counted
    // under mutex_) and when it came, and the last one a paint drew.
    DrawnPictureProbe drawnProbe_;
    std::atomic<bool> probing_{false};
    std::uint64_t frameNumber_ = 0, drawnNumber_ = 0;
    std::chrono::steady_clock::time_point frameDelivered_;
};
