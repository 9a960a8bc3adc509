#include "app/bridge/OVVoltaneAudioTestHelper.h"

#include <mutex>

#include "app/bridge/OVVoltaneManager.h"
#include "shared/OVLoggerSetup.h"
#include "media/sdk/api/VoltaneEngine.h"
#include "platform/foundation/Bundle.h"

namespace {
constexpr const char* kTag = "VoltaneManager";
constexpr int kNotCalled = 999;
std::mutex gClipMu;
std::string gClipPath;
}  // namespace

std::shared_ptr<OVVoltaneAudioTestHelper> OVVoltaneAudioTestHelper::initWithVoltane(
    const std::shared_ptr<VoltaneEngine>& voltane, const std::weak_ptr<OVVoltaneManager>& bridge) {
    auto h = std::make_shared<OVVoltaneAudioTestHelper>();
    h->voltane_ = voltane;
    h->bridge_ = bridge;
    return h;
}

std::string OVVoltaneAudioTestHelper::speakerTestClipPath() {
    std::lock_guard<std::mutex> g(gClipMu);
    if (!gClipPath.empty()) return gClipPath;
    return (platform::Bundle::executablePath().parent_path() / "resources" / "speaker_test.aac").string();
}

void OVVoltaneAudioTestHelper::setSpeakerTestClipPath(const std::string& path) {
    std::lock_guard<std::mutex> g(gClipMu);
    gClipPath = path;
}

void OVVoltaneAudioTestHelper::monitorTestSpeakerVolumeWithIndicationBlock(LevelBlock block) {
    OVLogInfo(kTag, "monitor speaker volume");
    speakerVolumeIndicationBlock_ = std::move(block);
}

void OVVoltaneAudioTestHelper::monitorTestMicVolumeWithIndicationBlock(LevelBlock block) {
    OVLogInfo(kTag, "monitor mic volume");
    micVolumeIndicationBlock_ = std::move(block);
}

bool OVVoltaneAudioTestHelper::inMeetingRoom() const {
    auto b = bridge_.lock();
    return b && b->hasJoinRoom();
}

// The test room is joined without a token, once per round of tests, and
// only when no meeting room already runs the engine's audio.
void OVVoltaneAudioTestHelper::p_joinTestRoomIfNeeded() {
    if (inMeetingRoom() || hasJoinTestRoom_) return;
    auto v = voltane_.lock();
    const int r = v ? v->joinRoom("", OVVoltaneAudioTestRoomID, OVVoltaneAudioTestUid) : -1;
    OVLogInfo(kTag, "join Test Room result: " + std::to_string(r));
    hasJoinTestRoom_ = true;
}

void OVVoltaneAudioTestHelper::testSpeaker() {
    switch (speakerTestStatus_) {
        case Idle: {
            p_joinTestRoomIfNeeded();
            auto v = voltane_.lock();
            if (!audioPlayer_ && v) audioPlayer_ = v->createAudioFilePlayer();
            speakerTestStatus_ = Started;
            auto b = bridge_.lock();
            testSpeakerVolume_ = b ? b->speakerVolume() : 50;
            if (audioPlayer_) {
                audioPlayer_->setPlayerDelegate(shared_from_this());
                audioPlayer_->enableVolumeIndication(true, 10);
                audioPlayer_->open(speakerTestClipPath());
                audioPlayer_->setPlayVolume(testSpeakerVolume_);
                audioPlayer_->play();
            }
            break;
        }
        case Started:
            if (audioPlayer_) audioPlayer_->play();
            break;
        case Playing:
            p_stop();
            break;
        case Stopped:
            if (audioPlayer_) audioPlayer_->play();
            speakerTestStatus_ = Playing;
            break;
        default:
            break;
    }
    OVLogInfo(kTag, "speakerTestStatus: " + std::to_string(speakerTestStatus_));
}

void OVVoltaneAudioTestHelper::p_stop() {
    if (audioPlayer_) audioPlayer_->stop();
    speakerTestStatus_ = Stopped;
}

void OVVoltaneAudioTestHelper::setTestSpeakerVolume(unsigned volume) {
    if (speakerTestStatus_ != Idle) {
        testSpeakerVolume_ = volume;
        if (audioPlayer_) audioPlayer_->setPlayVolume(volume);
    }
    OVLogInfo(kTag, "volume: " + std::to_string(volume));
}

bool OVVoltaneAudioTestHelper::testMic() {
    auto v = voltane_.lock();
    // Ending the test unmutes nobody: it ends also when the microphone was
    // switched off while it ran (by the host), or the user would hear
    // himself for the rest of the meeting once his microphone is back.
    if (micTestStatus_ == 1) {
        const int stop = hasJoinTestRoom_ && v ? v->stopLocalAudioStream(true) : kNotCalled;
        const int monitor = v ? v->setEnableInEarMonitor(false) : kNotCalled;
        if (micVolumeIndicationBlock_) micVolumeIndicationBlock_(0);
        micTestStatus_ = 0;
        OVLogInfo(kTag, "stopLocalAudioStream(YES): " + std::to_string(stop) +
                            ", setEnableInEarMonitor(NO): " + std::to_string(monitor));
        return true;
    }
    // The test must never unmute a user who muted himself in a meeting.
    auto b = bridge_.lock();
    if (b && b->hasJoinRoom() && !b->hasEnabledLocalAudio()) return false;
    micTestStatus_ = 1;
    if (inMeetingRoom() || hasJoinTestRoom_)
        p_enableMicTest();
    else
        p_joinTestRoomIfNeeded();  // enabled when the room's join report arrives
    return true;
}

void OVVoltaneAudioTestHelper::p_enableMicTest() {
    auto v = voltane_.lock();
    int engine = kNotCalled, stream = kNotCalled;
    if (hasJoinTestRoom_ && v) {
        engine = v->enableAudioEngine();
        stream = v->stopLocalAudioStream(false);
    }
    const int monitor = v ? v->setEnableInEarMonitor(true) : kNotCalled;
    OVLogInfo(kTag, "enableAudioEngine: " + std::to_string(engine) + ", stopLocalAudioStream(NO): " +
                        std::to_string(stream) + ", setEnableInEarMonitor(YES): " + std::to_string(monitor));
}

void OVVoltaneAudioTestHelper::receiveLocalVolumeIndication(unsigned volume) {
    if (micTestStatus_ == 1 && micVolumeIndicationBlock_) micVolumeIndicationBlock_(volume);
}

void OVVoltaneAudioTestHelper::receiveJoinRoomCallBack() {
    OVLogInfo(kTag, "test room joined, micTestStatus: " + std::to_string(micTestStatus_));
    if (micTestStatus_ == 1) p_enableMicTest();
}

void OVVoltaneAudioTestHelper::disableAudioTest() {
    if (audioPlayer_) {
        if (speakerTestStatus_ == Playing) audioPlayer_->stop();
        if (speakerTestStatus_ != Idle) audioPlayer_->close();
        audioPlayer_->setPlayerDelegate(nullptr);
        if (auto v = voltane_.lock()) v->destroyAudioFilePlayer(audioPlayer_);
        audioPlayer_.reset();
    }
    if (micTestStatus_ == 1) testMic();
    if (hasJoinTestRoom_) {
        auto v = voltane_.lock();
        const int r = v ? v->leaveRoom() : -1;
        OVLogInfo(kTag, "leaveRoom: " + std::to_string(r));
    }
    speakerVolumeIndicationBlock_ = nullptr;
    micVolumeIndicationBlock_ = nullptr;
    speakerTestStatus_ = Idle;
    micTestStatus_ = 0;
}

void OVVoltaneAudioTestHelper::onAudioFilePlaying(VoltaneAudioFilePlayer&) { speakerTestStatus_ = Playing; }

void OVVoltaneAudioTestHelper::onAudioFilePlayEndOfPlayer(VoltaneAudioFilePlayer&) { p_stop(); }

void OVVoltaneAudioTestHelper::onAudioFileStop(VoltaneAudioFilePlayer&) {
    if (speakerVolumeIndicationBlock_) speakerVolumeIndicationBlock_(0);
}

void OVVoltaneAudioTestHelper::onAudioFileVolume(VoltaneAudioFilePlayer&, uint32_t volume, uint32_t, uint32_t) {
    reportSpeakerLevel(volume);
}

void OVVoltaneAudioTestHelper::onAudioFilePlayError(VoltaneAudioFilePlayer&, int32_t errorCode) {
    OVLogInfo(kTag, "errorCode: " + std::to_string(errorCode));
}
