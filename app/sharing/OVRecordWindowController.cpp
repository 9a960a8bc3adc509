#include "app/sharing/OVRecordWindowController.h"

#include <cstdio>

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QSizeGrip>
#include <QTimer>

#include "shared/OVLoggerSetup.h"
#include "app/kit/OVImageNamed.h"
#include "app/sharing/OVMeetingRecordBarView.h"
#include "app/sharing/OVVoltaneCaptureManager.h"
#include "ui_OVRecordWindowController.h"

namespace {
constexpr const char* kWillTerminate = "NSApplicationWillTerminateNotification";
}

OVRecordWindowController::OVRecordWindowController(QString userName, Actions actions,
                                                   std::shared_ptr<OVVoltaneCaptureManager> capture)
    : OVRecordWindow(),
      ui_(std::make_unique<Ui::OVRecordWindowController>()),
      actions_(std::move(actions)),
      capture_(capture ? std::move(capture) : OVVoltaneCaptureManager::sharedManager()) {
    ui_->setupUi(this);
    initBorder();
    initContentTips();
    initSelfData(userName);
    initMouseAction();
    auto capture_client = capture_;
    auto stopShare = actions_.stopShare;
    observerTerminate_ = platform::NotificationCenter::defaultCenter().addObserver(
        kWillTerminate,
        [capture_client, stopShare](const platform::Notification&) {
            capture_client->closeScreenRecord();
            if (stopShare) stopShare();
        },
        platform::DispatchQueue::main());
}

OVRecordWindowController::~OVRecordWindowController() {
    if (observerTerminate_.valid()) platform::NotificationCenter::defaultCenter().removeObserver(observerTerminate_);
}

QLabel* OVRecordWindowController::labelName() const { return ui_->labelName; }
QPushButton* OVRecordWindowController::buttonHide() const { return ui_->buttonHide; }
QPushButton* OVRecordWindowController::buttonHideIcon() const { return ui_->buttonHideIcon; }
QPushButton* OVRecordWindowController::buttonStop() const { return ui_->buttonStop; }
OVMeetingRecordBarView* OVRecordWindowController::viewContentTips() const { return ui_->viewContentTips; }

void OVRecordWindowController::initBorder() {
    // The window itself is frameless, above others and see-through
    // (OVRecordWindow); the border shows the shared region's edge.
    viewBorder_ = new QWidget(this);
    viewBorder_->setObjectName("viewBorder");
    viewBorder_->setAttribute(Qt::WA_StyledBackground, true);
    viewBorder_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    viewBorder_->setStyleSheet(
        QString("#viewBorder { border: %1px solid #00FF00; background: transparent; }").arg(kBorderWidth));
    viewBorder_->hide();
    grip_ = new QSizeGrip(this);
    grip_->hide();
    grip_->installEventFilter(this);
    ui_->viewContentTips->raise();
}

void OVRecordWindowController::initContentTips() {
    ui_->viewContentTips->setStyleSheet("#viewContentTips { background-color: #3A3C3E; border-radius: 4px; }");
    QPointer<OVRecordWindowController> self(this);
    ui_->viewContentTips->callbackEnter = [self] {
        if (!self) return;
        self->stopTucking();
        self->isTipBarHide_ = false;
        self->layoutContent();
        self->autoHide();
    };
}

void OVRecordWindowController::initSelfData(const QString& userName) {
    ui_->labelName->setText(userName);
    // The hide buttons stand on the bar's dark ground, light as the name.
    const char* onBar = "color: rgba(255,255,255,200); background: transparent; border: none;";
    ui_->buttonHide->setStyleSheet(onBar);
    ui_->buttonHideIcon->setStyleSheet(onBar);
    ui_->buttonHideIcon->setProperty("ov_imageName", "record_icon_arrow_up");
    ui_->buttonHideIcon->setIcon(ov_iconNamed("record_icon_arrow_up", QSize(12, 12)));
    ui_->buttonHideIcon->setIconSize(QSize(12, 12));
    connect(ui_->buttonHide, &QPushButton::clicked, this, [this] { actionHideButton(ui_->buttonHide); });
    connect(ui_->buttonHideIcon, &QPushButton::clicked, this, [this] { actionHideButton(ui_->buttonHideIcon); });
    ui_->buttonStop->setText(tr("停止"));
    // 12 pixels, the unit of the bar's 292 x 28: at 12 points the button
    // wanted 32 of the bar's 28 and its title was squeezed.
    QFont font = ui_->buttonStop->font();
    font.setPixelSize(12);
    ui_->buttonStop->setFont(font);
    ui_->buttonStop->setStyleSheet("color: #FF4F4F;");
    connect(ui_->buttonStop, &QPushButton::clicked, this, [this] { actionStopButton(); });
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        screenWidth_ = screen->availableGeometry().width();
        screenHeight_ = screen->availableGeometry().height();
    }
}

void OVRecordWindowController::layoutContent() {
    auto* bar = ui_->viewContentTips;
    if (isManualCapture_) {
        bar->setGeometry(0, 0, width(), kBarHeight);
        viewBorder_->setGeometry(0, kBarHeight, width(), height() - kBarHeight);
        grip_->move(width() - grip_->width(), height() - grip_->height());
        grip_->raise();
        return;
    }
    const int y = isTipBarHide_ ? kTuckedVisible - kBarHeight : 0;
    bar->setGeometry((width() - kBarWidth) / 2, y, kBarWidth, kBarHeight);
}

void OVRecordWindowController::resizeEvent(QResizeEvent* e) {
    OVRecordWindow::resizeEvent(e);
    layoutContent();
}

void OVRecordWindowController::setIsManualCapture(bool on) {
    isManualCapture_ = on;
    if (on) handleManual();
}

void OVRecordWindowController::handleManual() {
    stopTucking();
    viewBorder_->setVisible(!contentHidden_);
    ui_->buttonHide->hide();
    ui_->buttonHideIcon->hide();
    ui_->viewContentTips->callbackEnter = nullptr;
    setMovableByWindowBackground(true);
    isTipBarHide_ = false;
    grip_->setVisible(!contentHidden_);
    layoutContent();
}

void OVRecordWindowController::setContentHidden(bool hidden) {
    contentHidden_ = hidden;
    ui_->viewContentTips->setVisible(!hidden);
    viewBorder_->setVisible(!hidden && isManualCapture_);
    grip_->setVisible(!hidden && isManualCapture_);
}

void OVRecordWindowController::showFull(const QRect& displayRegion) {
    // The caller gives the strip's own rectangle (along the top edge of the
    // shared display).
    setGeometry(displayRegion);
    setContentHidden(false);
    stopTucking();
    isTipBarHide_ = false;
    layoutContent();
    show();
    raise();
    autoHide();
}

void OVRecordWindowController::initMannual() {
    const int w = static_cast<int>(screenWidth_ / 2), h = static_cast<int>(screenHeight_ / 2);
    QRect available(0, 0, static_cast<int>(screenWidth_), static_cast<int>(screenHeight_));
    if (QScreen* screen = QGuiApplication::primaryScreen()) available = screen->availableGeometry();
    setGeometry(available.x() + (available.width() - w) / 2, available.y() + (available.height() - h) / 2, w, h);
    // Nothing of it shows until the share has started: the share start
    // shows the content and the window together.
    setContentHidden(true);
    setIsManualCapture(true);
    hide();
    anchor_ = pos();
    isWindowMove_ = false;
}

void OVRecordWindowController::autoHide() {
    const int generation = ++hideGeneration_;
    QPointer<OVRecordWindowController> self(this);
    QTimer::singleShot(3000, this, [self, generation] {
        if (!self || generation != self->hideGeneration_ || self->isManualCapture_) return;
        self->lower();
        self->actionHideButton(nullptr);
    });
}

void OVRecordWindowController::actionHideButton(QObject*) {
    if (isTipBarHide_ || tucking_) return;
    // The bar slides up until 10 of its pixels stay in view; it counts as
    // tucked once it got there.
    auto* bar = ui_->viewContentTips;
    auto* slide = new QPropertyAnimation(bar, "pos", this);
    slide->setDuration(kTuckMs);
    slide->setEasingCurve(QEasingCurve::InOutQuad);
    slide->setStartValue(bar->pos());
    slide->setEndValue(QPoint(bar->x(), kTuckedVisible - kBarHeight));
    connect(slide, &QPropertyAnimation::finished, this, [this] {
        isTipBarHide_ = true;
        layoutContent();
    });
    tucking_ = slide;
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void OVRecordWindowController::stopTucking() {
    if (tucking_) tucking_->stop();  // deleted on stopping; `finished` is not sent
}

OVXPCRect OVRecordWindowController::getRecordRegion() const {
    const QPoint topLeft = viewBorder_->mapToGlobal(QPoint(kBorderWidth, kBorderWidth));
    return {static_cast<double>(topLeft.x()), static_cast<double>(topLeft.y()),
            static_cast<double>(viewBorder_->width() - 2 * kBorderWidth),
            static_cast<double>(viewBorder_->height() - 2 * kBorderWidth)};
}

void OVRecordWindowController::updateRecordRegion() {
    if (!isManualCapture_) {
        OVLogInfo("Meeting", "updateRecordRegion isManualCapture");
        return;
    }
    const OVXPCRect r = getRecordRegion();
    std::printf("OVRecordWindowController updateRecordRegion borderRectWin:{%lf,%lf,%lf,%lf}\n", r.x, r.y, r.width,
                r.height);
    if (actions_.sendRegion) {
        actions_.sendRegion(r);
        return;
    }
    capture_->updateScreenRecordRegion(r, [](bool ok) {
        OVLogInfo("Meeting", std::string("updateScreenRecordWithRegion result:") + (ok ? "1" : "0"));
    });
}

void OVRecordWindowController::windowDidEndLiveResize() {
    OVLogInfo("Meeting", "windowDidEndLiveResize");
    updateRecordRegion();
}

void OVRecordWindowController::actionStopButton() {
    capture_->closeScreenRecord();
    if (actions_.stopShare) actions_.stopShare();
    auto actions = actions_;  // the release may destroy this window
    if (actions.releaseRecordWindows) actions.releaseRecordWindows();
    if (actions.showMeetingRoomOnly) actions.showMeetingRoomOnly();
}

void OVRecordWindowController::windowWillCloseEvent() {
    if (actions_.stopShare) actions_.stopShare();
    if (observerTerminate_.valid()) platform::NotificationCenter::defaultCenter().removeObserver(observerTerminate_);
    observerTerminate_ = {};
}

// "Moved since the last mouse-up" is measured against where the window
// stood then (or when it was shown): placing and showing it is no move.
void OVRecordWindowController::moveEvent(QMoveEvent* e) {
    OVRecordWindow::moveEvent(e);
    windowDidMove();
}

void OVRecordWindowController::windowDidMove() { isWindowMove_ = pos() != anchor_; }

void OVRecordWindowController::initMouseAction() {
    QPointer<OVRecordWindowController> self(this);
    callbackMouseUp = [self] {
        if (!self || !self->isWindowMove_) return;
        self->isWindowMove_ = false;
        self->anchor_ = self->pos();
        self->updateRecordRegion();
    };
}

void OVRecordWindowController::showEvent(QShowEvent* e) {
    OVRecordWindow::showEvent(e);
    anchor_ = pos();
    isWindowMove_ = false;
}

bool OVRecordWindowController::eventFilter(QObject* watched, QEvent* e) {
    // The grip's release ends a live resize.
    if (watched == grip_ && e->type() == QEvent::MouseButtonRelease) {
        isWindowMove_ = false;
        anchor_ = pos();
        QTimer::singleShot(0, this, [this] { windowDidEndLiveResize(); });
    }
    return OVRecordWindow::eventFilter(watched, e);
}
