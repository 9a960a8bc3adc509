#include "app/meetingroom/OVMediaHandleUtil.h"

#include "app/bridge/OVVoltaneManager.h"
#include "app/common/OVLoggerSetup.h"
#include "app/meeting/OVMeeting.h"
#include "app/meetingroom/OVMeetingRoomDataHub.h"

namespace {
constexpr const char* kTag = "Meeting";
const char* yesNo(bool on) { return on ? "YES" : "NO"; }
}  // namespace

void OVMediaHandleUtil::enableLocalVideoAndUpdateState(bool on) {
    auto meeting = OVMeetingRoomDataHub::sharedHub().meeting();
    auto me = meeting ? meeting->me() : nullptr;
    if (me && me->isVideoNotificationAvailable == on) {
        OVLogInfo(kTag, "enableLocalVideoAndUpdateState value same");
        return;
    }
    if (meeting) meeting->setVideoStreamNotificationForMember(OVVoltaneManager::sharedManager()->localUid(), on);
    safeEnableLocalVideo(on);
}

void OVMediaHandleUtil::safeEnableLocalVideo(bool on) {
    OVLogInfo(kTag, std::string("safeEnableLocalVideo : ") + yesNo(on));
    auto bridge = OVVoltaneManager::sharedManager();
    if (on) {
        if (!bridge->hasJoinRoom()) {
            OVLogInfo(kTag, "safeEnableLocalVideo try to enable Video but not join room");
            return;
        }
        if (bridge->hasEnabledLocalVideo()) {
            OVLogInfo(kTag, "safeEnableLocalVideo video has opened");
            return;
        }
    }
    bridge->enableLocalVideo(on);
}

void OVMediaHandleUtil::enableLocalAudioAndUpdateState(bool on) {
    OVLogInfo(kTag, std::string("enableLocalAudioAndUpdateState enable = ") + yesNo(on));
    auto meeting = OVMeetingRoomDataHub::sharedHub().meeting();
    if (meeting) meeting->setAudioStreamNotificationForMember(OVVoltaneManager::sharedManager()->localUid(), on);
    OVVoltaneManager::sharedManager()->enableLocalAudio(on);
}
