#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "media/audio/audio_engine/base/testing/EngineLogCapture.h"
#include "media/audio/audio_engine/core/device_manager/DeviceStatistics.h"
#include "media/audio/audio_engine/core/device_manager/tests/CoreTestSupport.h"
#include "media/audio/audio_engine/webrtc/modules/audio_device/mac/CAudioDeviceAuOSX.h"

namespace {

using audiotest::EngineLogCapture;
using orvane::testing::waitUntil;
using std::chrono::seconds;

class AudioDeviceMgrTest : public audiotest::DeviceManagerFixture {};

TEST_F(AudioDeviceMgrTest, StartDeliversAndPullsTenMillisecondBlocksUntilStop) {
    parties.set(true, true);
    mgr->Start(kAudioEngineFeatureVOIP);
    ASSERT_TRUE(waitUntil([&] { return transport.recorded.load() >= 20 && transport.played.load() >= 20; }));
    EXPECT_EQ(transport.lastSamples.load(), 441u);
    EXPECT_EQ(transport.lastRate.load(), 44100u);
    EXPECT_TRUE(mgr->IsRecording());
    EXPECT_TRUE(mgr->IsPlaying());
    EXPECT_GE(mgr->GetDeviceStatis()->GettotalRecordingCount(), 20u);
    // Stop while recording: both directions end on the next pass.
    mgr->Stop();
    ASSERT_TRUE(waitUntil([&] { return !recording() && !playing(); }));
    EXPECT_FALSE(mgr->IsRecording());
    EXPECT_FALSE(mgr->IsPlaying());
    int recorded = transport.recorded.load();
    EXPECT_FALSE(waitUntil([&] { return transport.recorded.load() > recorded + 3; }, std::chrono::milliseconds(200)));
}

TEST_F(AudioDeviceMgrTest, PlayoutAloneStopsFiveSecondsAfterStop) {
    audiotest::ManualTick tick;
    parties.set(false, true);
    mgr->Start(kAudioEngineFeatureCommon);
    ASSERT_TRUE(waitUntil([&] { return playing() && transport.played.load() > 5; }));
    EXPECT_FALSE(recording());
    mgr->Stop();
    tick.advance(4900);
    EXPECT_FALSE(waitUntil([&] { return !playing(); }, std::chrono::milliseconds(300)));
    tick.advance(101);
    EXPECT_TRUE(waitUntil([&] { return !playing(); }));
    // A Start within the delay keeps playout: start again and stop, then start.
    mgr->Start(kAudioEngineFeatureCommon);
    ASSERT_TRUE(waitUntil([&] { return playing(); }));
    mgr->Stop();
    tick.advance(1000);
    mgr->Start(kAudioEngineFeatureCommon);
    tick.advance(5000);
    EXPECT_FALSE(waitUntil([&] { return !playing(); }, std::chrono::milliseconds(300)));
}

// The thread's loop turns at least every 50 ms by itself, between meetings
// (initialised, not started, nothing running) as well as while the engine
// runs: each pass runs the statistics' health check.
TEST_F(AudioDeviceMgrTest, LoopTurnsByItselfWhetherOrNotTheEngineRuns) {
    auto turnsBeyond = [&](uint64_t from, uint64_t n) {
        return waitUntil([&] { return mgr->passes() > from + n; }, std::chrono::milliseconds(2000));
    };
    ASSERT_TRUE(waitUntil([&] { return mgr->passes() >= 1; }));  // the pass that handled Init
    EXPECT_TRUE(turnsBeyond(mgr->passes(), 3)) << "idle";

    parties.set(true, true);
    mgr->Start(kAudioEngineFeatureVOIP);
    ASSERT_TRUE(waitUntil([&] { return mgr->IsRecording() && mgr->IsPlaying(); }));
    EXPECT_TRUE(turnsBeyond(mgr->passes(), 3)) << "started";

    mgr->Stop();
    ASSERT_TRUE(waitUntil([&] { return !mgr->IsRecording() && !mgr->IsPlaying(); }));
    EXPECT_TRUE(turnsBeyond(mgr->passes(), 3)) << "stopped";
}

// Start asks the core for its profile and the manager takes a profile only
// as the core hands it on: a core already at the asked profile hands nothing,
// and the manager (and the texts it reports) stays where it was.
TEST_F(AudioDeviceMgrTest, StartTakesItsProfileOnlyFromTheCore) {
    CAudioCore* core = CAudioCore::Instance();
    const AudioEngineFeature_t before = core->GetAudioProfile();
    core->SetAudioDeviceMgr(nullptr);
    core->SetAudioProfile(kAudioEngineFeatureSpeechMsg);
    core->SetAudioDeviceMgr(mgr.get());
    ASSERT_EQ(mgr->GetAudioProfile(), kAudioEngineFeatureCommon);
    mgr->Start(kAudioEngineFeatureSpeechMsg);
    EXPECT_EQ(mgr->GetAudioProfile(), kAudioEngineFeatureCommon);
    char* text = nullptr;
    int length = 0;
    mgr->GetDeviceMonitor()->GetAudioRenderStatvoStatInfo(text, length);
    EXPECT_NE(std::string(text, length).find("&dra21=1&"), std::string::npos) << std::string(text, length);
    // A profile the core moves to reaches the manager.
    mgr->Start(kAudioEngineFeatureVOIP);
    EXPECT_EQ(mgr->GetAudioProfile(), kAudioEngineFeatureVOIP);
    mgr->Stop();
    core->SetAudioProfile(before);
}

TEST_F(AudioDeviceMgrTest, MessagesAreCheckedAgainstTheState) {
    auto& log = EngineLogCapture::instance();
    log.clear();
    mgr->Init();               // already initialised
    mgr->SetSpeakerVolume(0);  // equal to the last volume: no effect
    mgr->Uninit();
    mgr->SetSpeakerVolume(10);  // IDLE now
    ASSERT_TRUE(waitUntil([&] { return log.count("cmd = DoSetSpeakerVolume, payload = 10") == 1; }));
    EXPECT_EQ(log.count("invalid message state = INITIALIZED, cmd = DoInit"), 1);
    EXPECT_EQ(log.count("invalid message state = IDLE, cmd = DoSetSpeakerVolume, payload = 10"), 1);
    EXPECT_EQ(log.count("valid message pre_state = INITIALIZED, state = IDLE, cmd = DoUnInit"), 1);
    EXPECT_EQ(mgr->GetAudioDevice(), nullptr);
}

TEST_F(AudioDeviceMgrTest, PlaybackLoopbackIsHeardInTheRender) {
    parties.set(true, true);
    mgr->Start(kAudioEngineFeatureVOIP);
    ASSERT_TRUE(waitUntil([&] { return transport.recorded.load() >= 10; }));
    mgr->SetPlayBackModeOn(true);
    ASSERT_TRUE(waitUntil([&] { return mgr->IsPlayBackEnabled(); }));
    // The engine plays silence; what the device plays is the microphone.
    EXPECT_TRUE(waitUntil(
        [&] {
            auto p = dev->played();
            float pk = 0;
            for (size_t i = p.size() > 9600 ? p.size() - 9600 : 0; i < p.size(); ++i)
                pk = std::max(pk, std::fabs(p[i]));
            return pk > 0.02f;
        },
        seconds(5)));
    mgr->Stop();
}

TEST_F(AudioDeviceMgrTest, PluggedInDeviceTakesOverTheRunningDirections) {
    parties.set(true, true);
    mgr->Start(kAudioEngineFeatureVOIP);
    ASSERT_TRUE(waitUntil([&] { return transport.recorded.load() >= 5; }));
    coreaudio::HalDeviceConfig cfg;
    cfg.name = "USB headset";
    auto headset = coreaudio::VirtualAudioDevice::create(cfg);
    auto backEnd = [&] {
        zqwebrtc::CAudioDeviceAuOSX* b = nullptr;
        mgr->WithAudioDevice([&](zqwebrtc::AudioDeviceModule* d) {
            b = static_cast<zqwebrtc::CAudioDeviceAuOSX*>(static_cast<zqwebrtc::AudioDeviceModuleImpl*>(d)->backEnd());
        });
        return b;
    };
    EXPECT_TRUE(waitUntil([&] { return backEnd()->inputDeviceId() == headset->id() && headset->cycles() > 10; }));
    int before = transport.recorded.load();
    EXPECT_TRUE(waitUntil([&] { return transport.recorded.load() > before + 10; }));
    headset->unplug();
    EXPECT_TRUE(waitUntil([&] { return backEnd()->outputDeviceId() == dev->id(); }));
    before = transport.played.load();
    EXPECT_TRUE(waitUntil([&] { return transport.played.load() > before + 10; }));
    mgr->Stop();
}

TEST_F(AudioDeviceMgrTest, StalledDeviceIsResetAtMostThreeTimes) {
    audiotest::ManualTick tick;
    auto& log = EngineLogCapture::instance();
    parties.set(true, true);
    mgr->Start(kAudioEngineFeatureVOIP);
    ASSERT_TRUE(waitUntil([&] { return transport.recorded.load() >= 5 && transport.played.load() >= 5; }));
    log.clear();
    dev->stall(true);
    // Engine time runs on in steps of more than 2 s; the health check (every
    // 20 passes) reports each stalled direction, and the manager resets the
    // device for the first three reports only.
    auto reports = [&] { return log.count("CheckDeviceError Render") + log.count("CheckDeviceError Record"); };
    for (int step = 0; step < 40 && reports() < 5; ++step) {
        tick.advance(2100);
        int before = reports();
        waitUntil([&] { return reports() > before; }, std::chrono::milliseconds(1500));
    }
    ASSERT_GE(reports(), 5);
    EXPECT_EQ(mgr->GetDeviceStatis()->automaticResetCount(), 3);
    EXPECT_EQ(log.count("Reset....."), 3);
    EXPECT_GE(log.count("count=3, isKaraokePaused: 0"), 2);
    // One pass handles the render stall, its reset included, before it looks
    // at the recording side.
    const auto lines = log.lines();
    auto first = [&](const char* text) {
        return std::find_if(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.find(text) != std::string::npos; }) -
               lines.begin();
    };
    EXPECT_LT(first("Playout Error"), first("CheckDeviceError Render"));
    EXPECT_LT(first("CheckDeviceError Render"), first("Recording Error"));
    EXPECT_LT(first("Recording Error"), first("CheckDeviceError Record"));
    // The device comes back: the restarted directions deliver again.
    dev->stall(false);
    int r = transport.recorded.load(), p = transport.played.load();
    EXPECT_TRUE(waitUntil([&] { return transport.recorded.load() > r + 10 && transport.played.load() > p + 10; }));
    mgr->Stop();
}

}  // namespace
