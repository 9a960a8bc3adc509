#pragma once
// The loudspeaker and microphone tests of the audio preferences. The speaker
// test plays a clip through the media engine's file player at the user's
// speaker volume and reports the clip's level while it plays; the microphone
// test switches in-ear monitoring on and reports the microphone level.
// Outside a meeting the engine's audio only runs in a room, so the helper
// joins a private test room first and leaves it when the tests end.
//
// The test uid has twenty digits, more than a 64-bit number holds: it is
// joined as a string uid and never converted to a number.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "media/sdk/api/VoltaneAudioFilePlayer.h"

class VoltaneEngine;
class OVVoltaneManager;

inline constexpr const char* OVVoltaneAudioTestRoomID = "OrvaneAudioTest";
inline constexpr const char* OVVoltaneAudioTestUid = "99999999999999999999";

class OVVoltaneAudioTestHelper : public VoltaneAudioFilePlayerDelegate,
                                 public std::enable_shared_from_this<OVVoltaneAudioTestHelper> {
public:
    using LevelBlock = std::function<void(unsigned volume)>;
    enum SpeakerStatus : unsigned { Idle = 0, Started = 1, Playing = 2, Stopped = 3 };

    // `bridge` answers whether a meeting room is joined, whether the local
    // microphone is on and the speaker volume; both are held weakly.
    static std::shared_ptr<OVVoltaneAudioTestHelper> initWithVoltane(const std::shared_ptr<VoltaneEngine>& voltane,
                                                                     const std::weak_ptr<OVVoltaneManager>& bridge);

    void monitorTestSpeakerVolumeWithIndicationBlock(LevelBlock block);
    void monitorTestMicVolumeWithIndicationBlock(LevelBlock block);
    void testSpeaker();
    void setTestSpeakerVolume(unsigned volume);
    bool testMic();
    void receiveLocalVolumeIndication(unsigned volume);
    void receiveJoinRoomCallBack();
    void disableAudioTest();
    // The clip's level as the player reports it.
    void reportSpeakerLevel(unsigned volume) {
        if (speakerVolumeIndicationBlock_) speakerVolumeIndicationBlock_(volume);
    }

    // The engine made after the helper (the preferences may ask first).
    void setVoltane(const std::shared_ptr<VoltaneEngine>& voltane) { voltane_ = voltane; }
    bool hasJoinTestRoom() const { return hasJoinTestRoom_; }
    void setHasJoinTestRoom(bool on) { hasJoinTestRoom_ = on; }
    unsigned speakerTestStatus() const { return speakerTestStatus_; }
    unsigned micTestStatus() const { return micTestStatus_; }
    const std::shared_ptr<VoltaneAudioFilePlayer>& audioPlayer() const { return audioPlayer_; }
    // The volume last given to the clip while a test ran.
    unsigned testSpeakerVolume() const { return testSpeakerVolume_; }

    // The clip: "speaker_test.aac" among the application's resources
    // (beside the executable, in "resources"); tests point it elsewhere.
    static std::string speakerTestClipPath();
    static void setSpeakerTestClipPath(const std::string& path);

    // VoltaneAudioFilePlayerDelegate
    void onAudioFilePlaying(VoltaneAudioFilePlayer&) override;
    void onAudioFilePlayEndOfPlayer(VoltaneAudioFilePlayer&) override;
    void onAudioFileStop(VoltaneAudioFilePlayer&) override;
    void onAudioFileVolume(VoltaneAudioFilePlayer&, uint32_t volume, uint32_t currentMs, uint32_t totalMs) override;
    void onAudioFilePlayError(VoltaneAudioFilePlayer&, int32_t errorCode) override;

private:
    void p_joinTestRoomIfNeeded();
    void p_enableMicTest();
    void p_stop();
    bool inMeetingRoom() const;

    std::weak_ptr<VoltaneEngine> voltane_;
    std::weak_ptr<OVVoltaneManager> bridge_;
    std::shared_ptr<VoltaneAudioFilePlayer> audioPlayer_;
    bool hasJoinTestRoom_ = false;
    unsigned speakerTestStatus_ = Idle;
    unsigned micTestStatus_ = 0;
    unsigned testSpeakerVolume_ = 0;
    LevelBlock speakerVolumeIndicationBlock_;
    LevelBlock micVolumeIndicationBlock_;
};
