#pragma once
// The window that floats over the screen while the local user shares it. In
// display mode it is a 40-pixel strip along the top edge of the shared
// display with the status bar (name, hide buttons, red stop button), which
// slides up and tucks itself away 3 s after it was last shown. In region mode it is a
// movable, resizable frame with a 3-pixel green border whose inside is the
// shared region, the status bar across its top; moving or resizing it sends
// the new region to the capture client once the mouse is released.
//
// Regions are X11 root coordinates (origin top left, pixels): the region is
// exactly what the green border encloses, for the start and for every update.

#include <functional>
#include <memory>

#include <QPointer>
#include <QRect>

#include "app/sharing/OVRecordWindow.h"
#include "platform/xpc/OVXPCMessage.h"
#include "platform/foundation/NotificationCenter.h"

namespace Ui {
class OVRecordWindowController;
}
class OVMeetingRecordBarView;
class OVVoltaneCaptureManager;
class QLabel;
class QPropertyAnimation;
class QPushButton;
class QSizeGrip;

class OVRecordWindowController : public OVRecordWindow {
    Q_OBJECT
public:
    static constexpr int kBorderWidth = 3;
    static constexpr int kBarWidth = 292, kBarHeight = 28, kStripHeight = 40, kTuckedVisible = 10;
    // How long the bar takes to slide into its tucked place.
    static constexpr int kTuckMs = 250;

    // What the window asks of the rest of the application: the meeting's
    // stop-share, and the router's release of this window and return to the
    // meeting room.
    struct Actions {
        std::function<void()> stopShare;
        std::function<void()> releaseRecordWindows;
        std::function<void()> showMeetingRoomOnly;
        // Where region updates go; unset: the capture client's
        // updateScreenRecordRegion.
        std::function<void(const OVXPCRect&)> sendRegion;
    };

    // `capture`: the capture client (default: the shared one).
    explicit OVRecordWindowController(QString userName = {}, Actions actions = {},
                                      std::shared_ptr<OVVoltaneCaptureManager> capture = nullptr);
    ~OVRecordWindowController() override;

    bool isManualCapture() const { return isManualCapture_; }
    void setIsManualCapture(bool on);
    bool isTipBarHide() const { return isTipBarHide_; }
    // The window moved since the last mouse-up (or since it was shown).
    bool isWindowMove() const { return isWindowMove_; }
    // The application-termination observer; invalid once the window closed.
    const platform::ObserverToken& observerTerminate() const { return observerTerminate_; }

    // Display mode over `region` (of the shared display), bar shown, tucking
    // started.
    void showFull(const QRect& displayRegion);
    // Region mode: half the screen's available width and height, centred,
    // content hidden, not shown.
    void initMannual();
    // The window's content (status bar, and in region mode the border and
    // the resize grip) hidden or shown as a whole, the window left as it is.
    bool isContentHidden() const { return contentHidden_; }
    void setContentHidden(bool hidden);

    void autoHide();
    void actionHideButton(QObject* sender);
    void actionStopButton();
    OVXPCRect getRecordRegion() const;
    void updateRecordRegion();

    QLabel* labelName() const;
    QPushButton* buttonHide() const;
    QPushButton* buttonHideIcon() const;
    QPushButton* buttonStop() const;
    OVMeetingRecordBarView* viewContentTips() const;
    QWidget* viewBorder() const { return viewBorder_; }
    QSizeGrip* resizeGrip() const { return grip_; }

protected:
    void windowWillCloseEvent() override;
    void moveEvent(QMoveEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void initBorder();
    void initContentTips();
    void initSelfData(const QString& userName);
    // The first mouse-up after a move sends the new region.
    void initMouseAction();
    void windowDidMove();
    void handleManual();
    void layoutContent();
    void windowDidEndLiveResize();
    // Ends a slide of the bar that is still running (it then never counts
    // as tucked).
    void stopTucking();

    std::unique_ptr<Ui::OVRecordWindowController> ui_;
    Actions actions_;
    std::shared_ptr<OVVoltaneCaptureManager> capture_;
    QWidget* viewBorder_ = nullptr;
    QSizeGrip* grip_ = nullptr;
    bool isManualCapture_ = false;
    bool contentHidden_ = false;
    bool isTipBarHide_ = false;
    bool isWindowMove_ = false;
    QPoint anchor_;  // where the window stood at the last mouse-up
    int hideGeneration_ = 0;
    QPointer<QPropertyAnimation> tucking_;
    double screenWidth_ = 0, screenHeight_ = 0;
    platform::ObserverToken observerTerminate_;
};
