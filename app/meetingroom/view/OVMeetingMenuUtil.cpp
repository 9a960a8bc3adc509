#include "app/meetingroom/view/OVMeetingMenuUtil.h"

#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QSlider>
#include <QWidgetAction>

#include "app/bridge/OVVoltaneManager.h"
#include "app/kit/OVImageNamed.h"

#include "app/kit/OVToast.h"
#include "app/kit/OVViewAdditions.h"
#include "app/meetingroom/OVMediaHandleUtil.h"
#include "app/meetingroom/OVMeetingRoomDataHub.h"
#include "app/meetingroom/view/OVMediaPermissonUtil.h"
#include "framework/logging/ATHLogger.h"
#include "service_middleware/component/OVServiceShell.h"

namespace {
constexpr const char* kTag = "MeetingRoom";

OVMemberInfoPtr memberFor(const std::shared_ptr<OVMeeting>& meeting, const std::string& uid) {
    if (!meeting) return nullptr;
    auto it = meeting->members().find(uid);
    return it == meeting->members().end() ? nullptr : it->second;
}

// A member item: its view carries the title and, when `checked`, the tick
// picture; the item keeps both for the menu's own bookkeeping, except the
// mute item, whose own title is empty (only its view says mute or unmute).
void addItem(QMenu* menu, const QString& title, int tag, bool checked) {
    auto* view = OVMeetingMenuUtil::getRightIconMenuItem(checked, title);
    auto* a = new QWidgetAction(menu);
    a->setText(tag == OVMemberMenuMute ? QString() : title);
    a->setDefaultWidget(view);
    view->setMenuItem(a);
    a->setData(tag);
    a->setCheckable(checked);
    a->setChecked(checked);
    a->setEnabled(true);
    menu->addAction(a);
}
}  // namespace

QMenu* OVMeetingMenuUtil::getMeetingPeopleMenu(std::function<void(QAction*)> action, const std::string& uid) {
    auto* menu = ov_menuOnDarkGround(new QMenu);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setMinimumWidth(170);
    QObject::connect(menu, &QMenu::triggered, menu, [action](QAction* a) {
        if (action) action(a);
    });
    auto meeting = OVMeetingRoomDataHub::sharedHub().meeting();
    auto target = memberFor(meeting, uid);
    if (!target) return menu;
    if (uid == std::to_string(OVServiceShell::uid())) {
        addItem(menu, "关闭麦克风", OVMemberMenuOwnMic, !target->isAudioNotificationAvailable);
        addItem(menu, "关闭摄像头", OVMemberMenuOwnCamera, !target->isVideoNotificationAvailable);
        return menu;
    }
    auto me = meeting->me();
    const bool host = me && me->isHost, auditor = target->isAuditor;
    addItem(menu, target->shouldAutoSubscribeAudio ? "静音" : "取消静音", OVMemberMenuMute, false);
    if (host && !auditor) addItem(menu, "禁用摄像头", OVMemberMenuCamera, !target->allowVideo);
    if (host) addItem(menu, "禁用麦克风", OVMemberMenuMic, !target->allowAudio);
    if (host && auditor) addItem(menu, "指派为视频席", OVMemberMenuUpToVideo, false);
    if (host && !auditor) {
        addItem(menu, "允许演示", OVMemberMenuShare, target->allowShare);
        addItem(menu, "指派为语音席", OVMemberMenuDownToAudio, false);
        addItem(menu, "指派为新主持人", OVMemberMenuHost, false);
    }
    if (host) addItem(menu, "从当前会议移出", OVMemberMenuKick, false);
    return menu;
}

QMenu* OVMeetingMemberMenuViewModel::showMenuWithTargetUid(const std::string& uid) {
    ATHLogInfo(kTag, "showMenuWithTargetUid with uid=%s", uid.c_str());
    uid_ = uid;
    QPointer<OVMeetingMemberMenuViewModel> self(this);
    return OVMeetingMenuUtil::getMeetingPeopleMenu(
        [self](QAction* a) {
            if (self) self->actionMenuItem(a);
        },
        uid);
}

void OVMeetingMemberMenuViewModel::actionMenuItem(QAction* item) {
    auto meeting = OVMeetingRoomDataHub::sharedHub().meeting();
    auto m = memberFor(meeting, uid_);
    if (!m || !item) {
        ATHLogInfo(kTag, "member is nil, ignore");
        return;
    }
    const char* uid = uid_.c_str();
    switch (item->data().toInt()) {
        case OVMemberMenuMute: {
            // Stop receiving him while subscribed, resume otherwise.
            const bool subscribed = m->shouldAutoSubscribeAudio;
            OVVoltaneManager::sharedManager()->disableRemoteAudioForUid(uid_, subscribed);
            meeting->setAudioSubscribeForMember(uid_, !subscribed);
            break;
        }
        case OVMemberMenuCamera:
            ATHLogInfo(kTag, "actionMenuItem setMediaRightForMember camera with uid=%s", uid);
            meeting->setMediaRightForMember(uid_, m->allowAudio, !m->allowVideo);
            break;
        case OVMemberMenuMic:
            ATHLogInfo(kTag, "actionMenuItem setMediaRightForMember mic with uid=%s", uid);
            meeting->setMediaRightForMember(uid_, !m->allowAudio, m->allowVideo);
            break;
        case OVMemberMenuShare:
            ATHLogInfo(kTag, "actionMenuItem setShareRightForMember with uid=%s", uid);
            meeting->setShareRightForMember(uid_, !m->allowShare);
            break;
        case OVMemberMenuHost:
            ATHLogInfo(kTag, "actionMenuItem assignHost with uid=%s", uid);
            meeting->assignHost(uid_);
            break;
        case OVMemberMenuKick:
            ATHLogInfo(kTag, "actionMenuItem kickMember with uid=%s", uid);
            meeting->kickMember(uid_);
            break;
        case OVMemberMenuOwnCamera: {
            if (!m->allowVideo) {
                OVToast::showText("您被主持人禁止开启视频");
                break;
            }
            const bool on = !m->isVideoNotificationAvailable;
            OVMediaPermissonUtil::authorCamera([on](bool granted) {
                if (granted) {
                    OVMediaHandleUtil::enableLocalVideoAndUpdateState(on);
                    return;
                }
                OVMediaPermissonUtil::openSettingCamera();
                OVToast::showText("请开启摄像头权限");
            });
            break;
        }
        case OVMemberMenuOwnMic: {
            if (!m->allowAudio) {
                OVToast::showText("您被主持人禁止开启麦克风");
                break;
            }
            const bool on = !m->isAudioNotificationAvailable;
            OVMediaPermissonUtil::authorMicphone([on](bool granted) {
                if (granted) {
                    OVMediaHandleUtil::enableLocalAudioAndUpdateState(on);
                    return;
                }
                OVMediaPermissonUtil::openSettingMicrophone();
                OVToast::showText("请开启麦克风权限");
            });
            break;
        }
        case OVMemberMenuUpToVideo:
            ATHLogInfo(kTag, "actionMenuItem UpToVideo with uid=%s", uid);
            meeting->assignRole(0, uid_);
            break;
        case OVMemberMenuDownToAudio:
            ATHLogInfo(kTag, "actionMenuItem DownToAudio with uid=%s", uid);
            meeting->assignRole(1, uid_);
            break;
        default:
            break;
    }
}

// ---- the item view ----

namespace {
constexpr int kIconLeft = 18, kTitleGap = 9, kRegularTitleLeft = 40, kTitleHeight = 18;
constexpr QSize kBlockSize(145, 30);

// In the unit of the views' own sizes: in typographic points (a third larger
// on a 96-dpi screen) a seven-character title ran past its 130 and every
// title stood taller than its 18-high field.
QFont systemFont(int size) {
    QFont f;
    f.setPixelSize(size);
    return f;
}

// A picture of its own size: the item views and blocks lay it out by it.
constexpr QSize kPictureSize(16, 16);

void setPicture(QLabel* label, const QString& name) {
    if (name.isEmpty()) {
        label->clear();
        label->setProperty("ov_imageName", QString());
        label->resize(0, 0);
        return;
    }
    label->resize(kPictureSize);
    ov_setImageNamed(label, name);
}

QWidgetAction* widgetItem(QObject* parent, QWidget* view, const QString& title, bool enabled) {
    auto* item = new QWidgetAction(parent);
    item->setText(title);
    item->setDefaultWidget(view);
    item->setEnabled(enabled);
    return item;
}
}  // namespace

OVMeetingToolMenuItemView* OVMeetingToolMenuItemView::viewWithImageName(const QString& imageName, const QString& title,
                                                                        bool isRegularPaddingLeft) {
    auto* view = new OVMeetingToolMenuItemView;
    view->resize(kSize);
    view->setIconImage(imageName);
    view->setTitle(title);
    view->setIsRegularPaddingLeft(isRegularPaddingLeft);
    return view;
}

OVMeetingToolMenuItemView::OVMeetingToolMenuItemView(QWidget* parent) : QWidget(parent) {
    setObjectName("OVMeetingToolMenuItemView");
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    imageViewIcon_ = new QLabel(this);
    imageViewIcon_->resize(0, 0);
    textFieldTitle_ = new QLabel(this);
    textFieldTitle_->setEnabled(false);
    textFieldTitle_->setFont(systemFont(14));
    textFieldTitle_->setStyleSheet("color: white; background: transparent; border: none;");
    setMinimumSize(kSize);
    resize(kSize);
}

void OVMeetingToolMenuItemView::setIconImage(const QString& imageName) {
    setPicture(imageViewIcon_, imageName);
    layoutViews();
}

void OVMeetingToolMenuItemView::setTitle(const QString& title) {
    textFieldTitle_->setText(title);
    layoutViews();
}

void OVMeetingToolMenuItemView::setIsRegularPaddingLeft(bool on) {
    isRegularPaddingLeft_ = on;
    layoutViews();
}

void OVMeetingToolMenuItemView::layoutViews() {
    const int h = height();
    imageViewIcon_->move(kIconLeft, (h - imageViewIcon_->height()) / 2);
    const int left = isRegularPaddingLeft_ ? kRegularTitleLeft : imageViewIcon_->geometry().right() + 1 + kTitleGap;
    textFieldTitle_->setGeometry(left, (h - kTitleHeight) / 2, std::max(0, width() - left), kTitleHeight);
}

void OVMeetingToolMenuItemView::resizeEvent(QResizeEvent*) { layoutViews(); }

void OVMeetingToolMenuItemView::enterEvent(QEnterEvent*) {
    highlighted_ = true;
    update();
}

void OVMeetingToolMenuItemView::leaveEvent(QEvent*) {
    highlighted_ = false;
    update();
}

void OVMeetingToolMenuItemView::paintEvent(QPaintEvent*) {
    if (!highlighted_) return;
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 102));
}

// The press is the view's, so the menu does not act on it by itself.
void OVMeetingToolMenuItemView::mousePressEvent(QMouseEvent* e) { e->accept(); }

void OVMeetingToolMenuItemView::mouseReleaseEvent(QMouseEvent* e) {
    e->accept();
    if (!rect().contains(e->position().toPoint())) return;
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* menu = qobject_cast<QMenu*>(w)) {
            menu->close();
            break;
        }
    }
    if (menuItem_ && menuItem_->isEnabled()) menuItem_->trigger();
}

// ---- building blocks ----

QWidgetAction* OVMeetingMenuUtil::getTitleMenuItem(const QString& title, QObject* parent) {
    auto* view = new QWidget;
    view->setFixedSize(kBlockSize);
    auto* label = new QLabel(title, view);
    label->setObjectName("titleLabel");
    label->setGeometry(15, 10, 130, 15);
    label->setEnabled(false);
    label->setStyleSheet("color: rgba(255,255,255,128); background: transparent; border: none;");
    return widgetItem(parent, view, title, false);
}

QWidgetAction* OVMeetingMenuUtil::getSliderMenuItem(const QString& imageName, double value,
                                                    std::function<void(double)> action, QObject* parent) {
    auto* view = new QWidget;
    view->setFixedSize(kBlockSize);
    auto* picture = new QLabel(view);
    setPicture(picture, imageName);
    picture->move(15, (kBlockSize.height() - picture->height()) / 2);
    auto* slider = new QSlider(Qt::Horizontal, view);
    slider->setObjectName("slider");
    // Thousandths of the 0-to-1 range.
    slider->setRange(0, 1000);
    slider->setValue(int(std::lround(std::clamp(value, 0.0, 1.0) * 1000)));
    slider->setGeometry(picture->geometry().right() + 1 + 5, (kBlockSize.height() - 20) / 2, 100, 20);
    QObject::connect(slider, &QSlider::valueChanged, slider, [action](int v) {
        if (action) action(v / 1000.0);
    });
    // Enabled, unlike the title: a disabled widget item would disable the
    // slider in it too. The item runs nothing itself.
    return widgetItem(parent, view, QString(), true);
}

QWidgetAction* OVMeetingMenuUtil::getCheckMenuItem(const QString& title, std::function<void()> action,
                                                   QObject* parent) {
    auto* view = new QWidget;
    view->setFixedSize(kBlockSize);
    auto* box = new QCheckBox(title, view);
    box->setObjectName("checkBox");
    box->setGeometry(15, (kBlockSize.height() - 20) / 2, 100, 20);
    // The stored choice, whatever the title says.
    box->setChecked(OVVoltaneManager::sharedManager()->beautyEnabled());
    QObject::connect(box, &QCheckBox::clicked, box, [action] {
        if (action) action();
    });
    return widgetItem(parent, view, title, true);
}

QWidgetAction* OVMeetingMenuUtil::getIconMenuItem(const QString& imageName, const QString& title, int maxWidth,
                                                  bool isRegularPaddingLeft, QObject* parent) {
    auto* view = OVMeetingToolMenuItemView::viewWithImageName(imageName, title, isRegularPaddingLeft);
    if (maxWidth > 0) {
        view->setMinimumWidth(maxWidth);
        view->resize(maxWidth, view->height());
    }
    auto* item = widgetItem(parent, view, title, true);
    view->setMenuItem(item);
    return item;
}

OVMeetingToolMenuItemView* OVMeetingMenuUtil::getRightIconMenuItem(bool selected, const QString& title) {
    auto* view = OVMeetingToolMenuItemView::viewWithImageName(selected ? "meeting_menu_icon_select" : "", title, true);
    view->setMinimumWidth(170);
    view->resize(170, view->height());
    return view;
}

QWidgetAction* OVMeetingMenuUtil::getShareScreenMenuItem(QObject* parent) {
    auto* item = getIconMenuItem("meeting_menu_icon_share", "分享屏幕", 0, false, parent);
    item->setData(4);
    return item;
}

QMenu* OVMeetingMenuUtil::getMeetingMoreMenu(std::function<void(QAction*)> action) {
    auto* menu = new QMenu;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(menu, &QMenu::triggered, menu, [action](QAction* a) {
        if (action) action(a);
    });
    auto meeting = OVMeetingRoomDataHub::sharedHub().meeting();
    auto me = meeting ? meeting->me() : nullptr;
    if (me && me->isHost) {
        const bool locked = meeting->locked();
        auto* lock = getIconMenuItem(locked ? "meeting_unlocked" : "meeting_locked", locked ? "解锁会议" : "锁定会议",
                                     0, false, menu);
        lock->setData(int(OVMoreMenuLock));
        menu->addAction(lock);
    }
    auto* settings = getIconMenuItem("meeting_menu_icon_setting", "偏好设置", 0, false, menu);
    settings->setData(int(OVMoreMenuSettings));
    menu->addAction(settings);
    return menu;
}

QPoint OVMeetingMenuUtil::toolbarMenuPoint(QWidget* control, QWidget* targetWindow) {
    if (!control) return {};
    QWidget* target = targetWindow ? targetWindow : control->window();
    const QPoint global = control->mapToGlobal(QPoint(0, control->height() + 2));
    QPoint point = target->mapFromGlobal(global);
    if (target->window()->isFullScreen()) point.setY(global.y());
    return point;
}

void OVMeetingMenuUtil::popUpToolbarMenu(QMenu* menu, QWidget* control, QWidget* targetWindow) {
    if (!menu || !control) return;
    QWidget* target = targetWindow ? targetWindow : control->window();
    const QPoint point = toolbarMenuPoint(control, target);
    QPoint global = target->mapToGlobal(point);
    if (target->window()->isFullScreen()) global.setY(point.y());
    menu->popup(global);
}
