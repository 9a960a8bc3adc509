#pragma once
// Couples a switch of the local microphone or camera with the meeting
// session's record of the local member, so that what the others are told and
// what the media engine sends stay the same. The steps are the session's
// (OVMeeting), on the application's media bridge.

#include <memory>
#include <string>

#include "client/meeting/OVMeeting.h"

// The application's media bridge as the meeting's media: its room, its local
// devices; no permission prompts of its own (the room window adds them).
class OVBridgeMeetingMedia : public OVMeetingMedia {
public:
    void joinRoom(const std::string& roomId) override;
    bool hasJoinRoom() const override;
    std::string localUid() const override;
    void enableLocalAudio(bool on) override;
    void enableLocalVideo(bool on) override;
    bool hasEnabledLocalVideo() const override;
};

class OVMediaHandleUtil {
public:
    // Records the camera state for the local member and switches the camera;
    // nothing when the record already says so.
    static void enableLocalVideoAndUpdateState(bool on);
    // Switches the camera: on only inside a joined media room and only when
    // it is not on yet; off always.
    static void safeEnableLocalVideo(bool on);
    // Records the microphone state for the local member and switches it.
    static void enableLocalAudioAndUpdateState(bool on);
};
