#include "app/meetingroom/view/OVMeetingMenuUtil.h"

#include <QPointer>

#include "app/kit/OVToast.h"
#include "app/meetingroom/OVMeetingRoomDataHub.h"
#include "framework/logging/ATHLogger.h"
#include "service_middleware/component/OVServiceShell.h"

namespace {
constexpr const char* kTag = "MeetingRoom";

OVMemberInfoPtr memberFor(const std::shared_ptr<OVMeeting>& meeting, const std::string& uid) {
    if (!meeting) return nullptr;
    auto it = meeting->members().find(uid);
    return it == meeting->members().end() ? nullptr : it->second;
}

void addItem(QMenu* menu, const QString& title, int tag, bool checked) {
    auto* a = menu->addAction(title);
    a->setData(tag);
    a->setCheckable(checked);
    a->setChecked(checked);
    a->setEnabled(true);
}
}  // namespace

QMenu* OVMeetingMenuUtil::getMeetingPeopleMenu(std::function<void(QAction*)> action, const std::string& uid) {
    auto* menu = new QMenu;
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
        case OVMemberMenuMute:
            // Receiving his audio stops with the media engine; here only the
            // member's record changes until the engine is in the room.
            meeting->setAudioSubscribeForMember(uid_, !m->shouldAutoSubscribeAudio);
            break;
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
        case OVMemberMenuOwnCamera:
            if (!m->allowVideo) OVToast::showText("您被主持人禁止开启视频");
            else meeting->setVideoStreamNotificationForMember(uid_, !m->isVideoNotificationAvailable);
            break;
        case OVMemberMenuOwnMic:
            if (!m->allowAudio) OVToast::showText("您被主持人禁止开启麦克风");
            else meeting->setAudioStreamNotificationForMember(uid_, !m->isAudioNotificationAvailable);
            break;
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
