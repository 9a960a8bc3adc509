#include "app/meetingroom/menu/OVMeetingToolMenuViewModel.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QTimer>
#include <QToolButton>

#include "app/bridge/OVVoltaneManager.h"
#include "client/common/OVStatistic.h"
#include "app/kit/OVImageNamed.h"
#include "app/kit/OVToast.h"
#include "app/kit/OVViewAdditions.h"
#include "client/meeting/OVMeeting.h"
#include "app/meetingroom/OVMediaHandleUtil.h"
#include "app/meetingroom/OVMeetingRoomDataHub.h"
#include "app/meetingroom/view/OVMediaPermissonUtil.h"
#include "app/meetingroom/view/OVMeetingMenuUtil.h"
#include "app/preferences/OVPreferencesWindowController.h"
#include "framework/logging/ATHLogger.h"

namespace {
constexpr const char* kTag = "MeetingRoom";

std::shared_ptr<OVMeeting> currentMeeting() { return OVMeetingRoomDataHub::sharedHub().meeting(); }

// Where a tool button draws its arrow part. Asked of the style with the
// button's own option: under a style sheet the bare indicator metric is 0,
// which took every click for the left part.
QRect arrowRect(const QToolButton* b) {
    QStyleOptionToolButton option;
    option.initFrom(b);
    option.subControls = QStyle::SC_ToolButton | QStyle::SC_ToolButtonMenu;
    option.features = QStyleOptionToolButton::MenuButtonPopup | QStyleOptionToolButton::HasMenu;
    return b->style()->subControlRect(QStyle::CC_ToolButton, &option, QStyle::SC_ToolButtonMenu, b);
}

// Under a style sheet the style is handed a new copy of the palette at every
// paint, and the base style files each arrow it draws in the shared pixmap
// cache under that copy's identity: every repaint of a segment, at each hover
// and state change, left one more arrow picture there until the cache's
// limit. An arrow drawn with a kept palette equal to the copy has the same
// pixels and finds the picture filed the first time.
class KeptPaletteArrowStyle : public QProxyStyle {
public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        const bool arrow = element == PE_IndicatorArrowUp || element == PE_IndicatorArrowDown ||
                           element == PE_IndicatorArrowLeft || element == PE_IndicatorArrowRight;
        if (!arrow || !option) return QProxyStyle::drawPrimitive(element, option, painter, widget);
        // An arrow reads only the base option; copying it keeps the base
        // option's own type, so nothing reads past it as a subclass.
        QStyleOption kept(*option);
        kept.palette = keptPalette(option->palette);
        QProxyStyle::drawPrimitive(element, &kept, painter, widget);
    }

private:
    QPalette keptPalette(const QPalette& palette) const {
        for (const QPalette& k : kept_)
            if (k == palette) return k;
        // The segments' states give a handful of palettes; past a bound a
        // palette is drawn with as it comes.
        if (kept_.size() >= 16) return palette;
        kept_.push_back(palette);
        return palette;
    }
    mutable std::vector<QPalette> kept_;
};

// One for the program's two segments; the application ends it.
QStyle* segmentStyle() {
    static QPointer<QStyle> style;
    if (!style) {
        style = new KeptPaletteArrowStyle;
        style->setParent(qApp);
    }
    return style;
}
}  // namespace

// ---- the two segments ----

OVMeetingToolSegmentViewModel::OVMeetingToolSegmentViewModel(QToolButton* control)
    : QObject(control), viewParent_(control) {
    // An empty menu gives the button its arrow; the view model answers the
    // arrow's clicks itself, with a menu built anew each time.
    arrowMenu_ = new QMenu(control);
    control->setMenu(arrowMenu_);
    control->setPopupMode(QToolButton::MenuButtonPopup);
    control->setStyle(segmentStyle());
    // Under the toolbar's style sheet the style would fill the arrow's part
    // as a dark box of its own; the arrow stands on the toolbar's ground.
    control->setStyleSheet(control->styleSheet() +
                           "QToolButton::menu-button{border:none;background:transparent;width:14px;}");
    control->installEventFilter(this);
    connect(control, &QToolButton::clicked, this, [this] { actionClick(OVToolSegmentSwitch); });
}

QWidget* OVMeetingToolSegmentViewModel::windowTarget() const {
    if (windowTarget_) return windowTarget_;
    return viewParent_ ? viewParent_->window() : nullptr;
}

bool OVMeetingToolSegmentViewModel::eventFilter(QObject* watched, QEvent* event) {
    if (watched != viewParent_) return false;
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
        return false;
    auto* e = static_cast<QMouseEvent*>(event);
    const bool onArrow = e->position().x() >= arrowRect(viewParent_).left();
    if (!onArrow) return false;
    if (type == QEvent::MouseButtonRelease && e->button() == Qt::LeftButton) actionClick(OVToolSegmentMenu);
    return true;
}

void OVMeetingToolSegmentViewModel::showToast(const char* text) const {
    if (QWidget* w = windowTarget())
        OVToast::showInView(w, text, OVToast::kDefaultDelay);
    else
        OVToast::showText(text);
}

// ---- audio ----

namespace {
// The slider's value as a whole volume, truncated: a value that stands on a
// whole volume (0.29) keeps it, though times 100 in binary floating point it
// comes out a hair below (28.999...).
unsigned volumeOf(double value) {
    const double v = std::floor(std::clamp(value, 0.0, 1.0) * 100 + 1e-9);
    return static_cast<unsigned>(v);
}
}  // namespace

OVMeetingToolAudioMenuViewModel* OVMeetingToolAudioMenuViewModel::viewModelWithParentView(QToolButton* control) {
    return control ? new OVMeetingToolAudioMenuViewModel(control) : nullptr;
}

void OVMeetingToolAudioMenuViewModel::valueChangedMic(double value) {
    OVVoltaneManager::sharedManager()->setMicVolume(volumeOf(value));
}

void OVMeetingToolAudioMenuViewModel::valueChangedSpeaker(double value) {
    OVVoltaneManager::sharedManager()->setSpeakerVolume(volumeOf(value));
}

QMenu* OVMeetingToolAudioMenuViewModel::actionClick(int selectedSegment, bool popUp) {
    auto bridge = OVVoltaneManager::sharedManager();
    if (selectedSegment == OVToolSegmentMenu) {
        auto* menu = ov_menuOnDarkGround(new QMenu);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addAction(OVMeetingMenuUtil::getTitleMenuItem("麦克风音量", menu));
        menu->addAction(OVMeetingMenuUtil::getSliderMenuItem("meeting_menu_icon_mic", bridge->micVolume() / 100.0,
                                                             &valueChangedMic, menu));
        menu->addAction(OVMeetingMenuUtil::getTitleMenuItem("扬声器音量", menu));
        menu->addAction(OVMeetingMenuUtil::getSliderMenuItem(
            "meeting_menu_icon_speaker", bridge->speakerVolume() / 100.0, &valueChangedSpeaker, menu));
        if (popUp) OVMeetingMenuUtil::popUpToolbarMenu(menu, viewParent(), windowTarget());
        return menu;
    }
    auto meeting = currentMeeting();
    auto me = meeting ? meeting->me() : nullptr;
    // The picture tells the microphone's state: a red one is off, so the
    // click turns it on, and the other way round.
    const bool off = viewParent() && ov_imageNameOf(viewParent()) == "mic_icon_red";
    if (meeting && !me) {
        // The room's member list has not come yet, so neither have his
        // rights: the click is kept as the microphone he joins with, which
        // the room applies once the list comes (refusing it then only if
        // the host forbids it). Refusing it now would lose it, and say
        // that the host forbade it.
        meeting->wantMicrophoneAsJoined(off);
        return nullptr;
    }
    if (!me || !me->allowAudio) {
        showToast("您被主持人禁止开启麦克风");
        return nullptr;
    }
    OVReporter::reportOpenMic(off);
    const std::string uid = me->uid;
    QPointer<OVMeetingToolAudioMenuViewModel> self(this);
    OVMediaPermissonUtil::authorMicphone([self, off, uid](bool granted) {
        auto meeting = currentMeeting();
        if (granted) {
            if (meeting) {
                meeting->setAudioStreamNotificationForMember(uid, off);
                // Switched while the join is under way, the join's own
                // choice would be put back when it is applied.
                meeting->wantMicrophoneAsJoined(off);
            }
            OVVoltaneManager::sharedManager()->enableLocalAudio(off);
            return;
        }
        if (meeting) meeting->setAudioStreamNotificationForMember(uid, false);
        OVMediaPermissonUtil::openSettingMicrophone();
        if (self) self->showToast("请开启麦克风权限");
    });
    return nullptr;
}

// ---- video ----

OVMeetingToolVideoMenuViewModel* OVMeetingToolVideoMenuViewModel::viewModelWithParentView(QToolButton* control) {
    return control ? new OVMeetingToolVideoMenuViewModel(control) : nullptr;
}

void OVMeetingToolVideoMenuViewModel::valueChange() {
    auto bridge = OVVoltaneManager::sharedManager();
    bridge->setBeautyEnabled(!bridge->beautyEnabled());
}

QMenu* OVMeetingToolVideoMenuViewModel::actionClick(int selectedSegment, bool popUp) {
    if (selectedSegment == OVToolSegmentMenu) {
        auto* menu = ov_menuOnDarkGround(new QMenu);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addAction(OVMeetingMenuUtil::getTitleMenuItem("美颜设置", menu));
        menu->addAction(OVMeetingMenuUtil::getCheckMenuItem("开启美颜", &valueChange, menu));
        if (popUp) OVMeetingMenuUtil::popUpToolbarMenu(menu, viewParent(), windowTarget());
        return menu;
    }
    auto meeting = currentMeeting();
    auto me = meeting ? meeting->me() : nullptr;
    if (me && me->isAuditor) {
        showToast("语音席成员无法开启该功能");
        return nullptr;
    }
    const bool off = viewParent() && ov_imageNameOf(viewParent()) == "video_icon_red";
    if (meeting && !me) {
        // As the microphone: before the member list his rights are not
        // known, and the click is the camera he joins with.
        meeting->wantCameraAsJoined(off);
        return nullptr;
    }
    if (!me || !me->allowVideo) {
        showToast("您被主持人禁止开启视频");
        return nullptr;
    }
    OVReporter::reportOpenCamera(off);
    const std::string uid = me->uid;
    QPointer<OVMeetingToolVideoMenuViewModel> self(this);
    OVMediaPermissonUtil::authorCamera([self, off, uid](bool granted) {
        bool result = false;
        if (!granted) {
            OVMediaPermissonUtil::openSettingCamera();
            if (self) self->showToast("请开启摄像头权限");
        } else {
            OVMediaHandleUtil::safeEnableLocalVideo(off);
            result = off;
        }
        if (auto meeting = currentMeeting()) {
            meeting->setVideoStreamNotificationForMember(uid, result);
            if (granted) meeting->wantCameraAsJoined(off);
        }
    });
    return nullptr;
}

// ---- more ----

OVMeetingToolMoreMenuViewModel* OVMeetingToolMoreMenuViewModel::viewModelWithParentView(QToolButton* control) {
    return control ? new OVMeetingToolMoreMenuViewModel(control) : nullptr;
}

OVMeetingToolMoreMenuViewModel::OVMeetingToolMoreMenuViewModel(QToolButton* control)
    : QObject(control), viewParent_(control) {
    connect(control, &QToolButton::clicked, this, [this] { actionMore(); });
}

QMenu* OVMeetingToolMoreMenuViewModel::actionMore(bool popUp) {
    QPointer<OVMeetingToolMoreMenuViewModel> self(this);
    QMenu* menu = ov_menuOnDarkGround(OVMeetingMenuUtil::getMeetingMoreMenu([self](QAction* item) {
        if (self) self->actionMenuItemSelect(item);
    }));
    if (popUp && viewParent_) OVMeetingMenuUtil::popUpToolbarMenu(menu, viewParent_, viewParent_->window());
    return menu;
}

void OVMeetingToolMoreMenuViewModel::actionMenuItemSelect(QAction* item) {
    if (!item) return;
    switch (item->data().toInt()) {
        case OVMoreMenuLock: {
            ATHLogInfo(kTag, "actionMenuItemSelect lockMeeting");
            if (auto meeting = currentMeeting()) meeting->lockMeeting(!meeting->locked());
            break;
        }
        case OVMoreMenuSettings:
            ATHLogInfo(kTag, "actionMenuItemSelect settings");
            // The window is application-modal: it opens after the menu has gone.
            QTimer::singleShot(100, [] { OVPreferencesWindowController::showWindow(); });
            break;
        default:
            break;
    }
}
