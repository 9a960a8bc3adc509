// A core that no engine object holds, reached only through Instance (as the
// speech recorder and the file players reach it), on a sound device made of
// ALSA's own PCMs: what is played lands in a file over the null PCM, the
// null PCM captures silence. What is asked of such a core must still reach
// the device manager, which the core brings up with itself.

#include <gtest/gtest.h>

#include "media/audio/audio_engine/base/testing/EngineLogCapture.h"
#include "media/audio/audio_engine/core/AudioCore.h"
#include "media/audio/audio_engine/core/device_manager/AudioDeviceMgr.h"
#include "media/audio/tools/SpeechMsgRecorder.h"
#include "platform/coreaudio/AlsaAudioDevice.h"
#include "platform/coreaudio/AudioHardware.h"
#include "testing/TempDir.h"
#include "testing/WaitUntil.h"

namespace {

using orvane::testing::waitUntil;

class CoreWithoutEngine : public ::testing::Test {
protected:
    void SetUp() override {
        // A core left by an earlier test was made on another device.
        CAudioCore::Destroy();
        coreaudio::AlsaDeviceConfig cfg;
        cfg.device.name = "ALSA file card";
        cfg.device.sampleRate = 48000;
        cfg.device.bufferFrames = 480;
        cfg.capturePcm = "silence";
        cfg.playbackPcm = "tofile";
        cfg.paced = true;
        cfg.configText =
            "pcm.silence { type null }\n"
            "pcm.tofile { type file slave.pcm \"silence\" file \"" +
            played.string() + "\" format \"raw\" }\n";
        std::string error;
        dev = coreaudio::AlsaAudioDevice::create(cfg, &error);
        ASSERT_TRUE(dev) << error;
        coreaudio::setDefaultDevice(true, dev->id());
        coreaudio::setDefaultDevice(false, dev->id());
        audiotest::EngineLogCapture::instance().clear();
        core = CAudioCore::Instance();
    }
    void TearDown() override {
        CAudioCore::Destroy();
        if (dev) coreaudio::removeDevice(dev->id());
    }

    orvane::testing::TempDir dir;
    std::filesystem::path played = dir.path() / "played.raw";
    std::shared_ptr<coreaudio::AlsaAudioDevice> dev;
    CAudioCore* core = nullptr;
};

// The loudspeaker volume asked of such a core is taken by the device
// manager on its thread, once it has brought the device up (the voice
// back end the manager opens offers no volume of its own to set, so the
// manager's record of the ask is what there is to see).
TEST_F(CoreWithoutEngine, TheSpeakerVolumeIsTakenByTheDeviceManagerAfterTheDeviceCameUp) {
    auto& log = audiotest::EngineLogCapture::instance();
    EXPECT_TRUE(core->SetSpeakerVolume(51));
    EXPECT_TRUE(waitUntil([&] {
        return log.count(
                   "valid message pre_state = INITIALIZED, state = INITIALIZED, cmd = DoSetSpeakerVolume, "
                   "payload = 51") == 1;
    }));
    EXPECT_EQ(log.count("InitAudioDevice interval2="), 1);
    EXPECT_EQ(log.count("invalid message"), 0);
    EXPECT_TRUE(CAudioCore::IsNULL());  // still no engine object
}

// The other asks that go to the device manager: the audio mode's recovery
// is taken (and done on the manager's thread), the sound-position choice is
// kept, and the speech recorder's loop of the microphone into the
// loudspeaker is switched on.
TEST_F(CoreWithoutEngine, RecoveryPositionAndThePlaybackLoopReachTheDeviceManager) {
    auto& log = audiotest::EngineLogCapture::instance();
    EXPECT_TRUE(waitUntil([&] { return core->RecoverAudioMode(); }));
    EXPECT_TRUE(waitUntil([&] { return log.count("cmd = DoRecoverAudioMode") == 1; }));

    core->EnableSoundPositionIndication(true);
    EXPECT_TRUE(core->IsSoundPositionIndicationEnabled());

    orvane::testing::TempDir recordings("recorder");
    ISpeechMsgRecorder* recorder =
        ISpeechMsgRecorder::CreateAudioRecorder((recordings / "r.wav").string().c_str(), 0, kSpeechWav, 60000);
    EXPECT_TRUE(recorder->EnablePlayBack(true));
    EXPECT_TRUE(waitUntil([&] {
        CAudioDeviceMgr* mgr = core->GetAudioDeviceMgr();
        return mgr && mgr->IsPlayBackEnabled();
    }));
    recorder->Destroy();
    EXPECT_TRUE(CAudioCore::IsNULL());
}

}  // namespace
