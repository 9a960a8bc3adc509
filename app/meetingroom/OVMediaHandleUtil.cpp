#include "app/meetingroom/OVMediaHandleUtil.h"

#include "app/bridge/OVVoltaneManager.h"
#include "client/meeting/OVMeeting.h"
#include "app/meetingroom/OVMeetingRoomDataHub.h"
#include "framework/logging/ATHLogger.h"

void OVBridgeMeetingMedia::joinRoom(const std::string& roomId) { OVVoltaneManager::sharedManager()->joinRoom(roomId); }
bool OVBridgeMeetingMedia::hasJoinRoom() const { return OVVoltaneManager::sharedManager()->hasJoinRoom(); }
std::string OVBridgeMeetingMedia::localUid() const { return OVVoltaneManager::sharedManager()->localUid(); }
void OVBridgeMeetingMedia::enableLocalAudio(bool on) { OVVoltaneManager::sharedManager()->enableLocalAudio(on); }
void OVBridgeMeetingMedia::enableLocalVideo(bool on) { OVVoltaneManager::sharedManager()->enableLocalVideo(on); }
bool OVBridgeMeetingMedia::hasEnabledLocalVideo() const {
    return OVVoltaneManager::sharedManager()->hasEnabledLocalVideo();
}

// Without a current meeting there is no record to keep: only the device
// switches.
void OVMediaHandleUtil::enableLocalVideoAndUpdateState(bool on) {
    OVBridgeMeetingMedia media;
    if (auto meeting = OVMeetingRoomDataHub::sharedHub().meeting())
        meeting->enableLocalVideoAndUpdateState(media, on);
    else
        OVMeeting::safeEnableLocalVideo(media, on);
}

void OVMediaHandleUtil::safeEnableLocalVideo(bool on) {
    OVBridgeMeetingMedia media;
    OVMeeting::safeEnableLocalVideo(media, on);
}

void OVMediaHandleUtil::enableLocalAudioAndUpdateState(bool on) {
    OVBridgeMeetingMedia media;
    if (auto meeting = OVMeetingRoomDataHub::sharedHub().meeting()) {
        meeting->enableLocalAudioAndUpdateState(media, on);
        return;
    }
    // The switch is logged as the session logs it, with nothing recorded.
    ATHLogInfo("Meeting", "enableLocalAudioAndUpdateState enable = %s", on ? "YES" : "NO");
    media.enableLocalAudio(on);
}
