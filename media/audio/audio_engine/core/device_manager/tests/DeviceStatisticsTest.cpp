#include <gtest/gtest.h>

#include "media/audio/audio_engine/core/device_manager/tests/CoreTestSupport.h"

#include <algorithm>
#include <iterator>
#include <list>
#include <vector>

#include "media/audio/audio_engine/base/testing/EngineLogCapture.h"
#include "media/audio/audio_engine/core/device_manager/AdaptMachineModule.h"
#include "media/audio/audio_engine/core/device_manager/AudioDeviceMgr.h"
#include "media/audio/audio_engine/core/device_manager/DeviceStatistics.h"

namespace {

using audiotest::EngineLogCapture;
using audiotest::ManualTick;
using audiotest::NullTransport;

zqwebrtc::AudioFrame frameWithPeak(int16_t peak) {
    zqwebrtc::AudioFrame f;
    f.samples_per_channel_ = 441;
    f.num_channels_ = 2;
    f.sample_rate_hz_ = 44100;
    f.data_[10] = peak;
    f.data_[11] = 32000;  // not on a fifth position: ignored
    return f;
}

TEST(AdaptMachineModule, ConfigLengthAndProfileSelection) {
    AdaptMachineModule::ResetToBuiltIn();
    std::vector<int> many(21, 9);
    AdaptMachineModule::SetAudioAdaptationConfig(many.data(), 21);
    EXPECT_EQ(AdaptMachineModule::Slot(0), 3);
    int three[3] = {11, 12, 13};
    AdaptMachineModule::SetAudioAdaptationConfig(three, 3);
    EXPECT_EQ(AdaptMachineModule::Slot(2), 13);
    EXPECT_EQ(AdaptMachineModule::Slot(3), 3);
    std::vector<int> full = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 12, 4, 14};
    AdaptMachineModule::SetAudioAdaptationConfig(full.data(), 14);
    AdaptMachineModule m;
    AudioAdaptationParam p;
    ASSERT_TRUE(m.FindAdaptationParam(p, kAudioEngineFeatureCommon));
    EXPECT_EQ(p.audioLoudMode, 0);
    EXPECT_EQ(p.audioEngineFeature, 0);
    EXPECT_EQ(p.useJavaInputOpenslesOutput, 1);
    EXPECT_EQ(p.oldSoftAecLogicOnLiveBroadcast, 12);
    EXPECT_EQ(p.broadcastDeviceActiveLogic, 14);
    EXPECT_EQ(m.GetAudioConfigFeature(), 0);
    ASSERT_TRUE(m.FindAdaptationParam(p, kAudioEngineFeatureVOIP));
    EXPECT_EQ(p.audioLoudMode, 1);
    EXPECT_EQ(p.openScraPreduction, 10);
    EXPECT_EQ(m.GetAudioConfigFeature(), 4);
    AdaptMachineModule::ResetToBuiltIn();
    EXPECT_STREQ(RecStreamString(7), "REC_VOICE_COMMUNICATION");
    EXPECT_STREQ(OutStreamString(9), "OUT_INVALID_VALUE");
    EXPECT_STREQ(ModeString(-1), "MODE_CURRENT");
}

class StatisticsTest : public ::testing::Test {
protected:
    ManualTick tick;
    NullTransport transport;
    CAudioDeviceMgr mgr{&transport, nullptr, zqwebrtc::AudioDeviceModule::kDummyAudio};
    DeviceStatistics& stats = *mgr.GetDeviceStatis();
};

TEST_F(StatisticsTest, GapsCountBlocksAndLongGapsAreLogged) {
    auto& log = EngineLogCapture::instance();
    stats.Start();
    tick.advance(5000);
    log.clear();
    stats.StartRecordCallbackStatis(frameWithPeak(100));  // the first is never a gap
    tick.advance(150);
    stats.StartRecordCallbackStatis(frameWithPeak(100));
    EXPECT_EQ(log.count("Recording Block"), 0);
    tick.advance(1200);
    stats.StartRecordCallbackStatis(frameWithPeak(100));
    EXPECT_EQ(log.count("Recording Block, callback interval is too long: interval=1200(ms), record_count=2(10ms)"), 1);
    EXPECT_EQ(stats.GettotalRecordingCount(), 3u);
    EXPECT_EQ(stats.GetRecordingMaxDataEnergy(), 100u);
}

TEST_F(StatisticsTest, SampleListsHoldTheOldestTwenty) {
    stats.Start();
    for (int i = 0; i < 3000; ++i) {  // 30 s of 10 ms callbacks
        tick.advance(10);
        stats.StartPlayCallbackStatis(frameWithPeak(static_cast<int16_t>(i)));
    }
    std::list<uint32_t> samples;
    stats.GetPlayoutEnergyList(samples);
    ASSERT_EQ(samples.size(), 20u);
    EXPECT_EQ(samples.front(), 0u);
    EXPECT_EQ(*std::next(samples.begin()), 100u);  // one per second
    std::list<uint32_t> again;
    stats.GetPlayoutEnergyList(again);
    EXPECT_TRUE(again.empty());
}

TEST_F(StatisticsTest, StallIsReportedOnceUntilTheCountMovesAgain) {
    CAudioDeviceChecker& c = stats.checker();
    c.Reset(0, 0);
    EXPECT_FALSE(c.NotifyRenderError(true, 50));
    tick.advance(2000);
    EXPECT_FALSE(c.NotifyRenderError(true, 50));  // not more than 2000 ms yet
    tick.advance(1);
    EXPECT_TRUE(c.NotifyRenderError(true, 50));
    tick.advance(3000);
    EXPECT_FALSE(c.NotifyRenderError(true, 50));  // reported once
    tick.advance(2500);
    EXPECT_FALSE(c.NotifyRenderError(true, 60));  // moving again: re-armed
    tick.advance(2001);
    EXPECT_TRUE(c.NotifyRenderError(true, 60));
    EXPECT_FALSE(c.NotifyRenderError(false, 60));  // not playing
}

TEST_F(StatisticsTest, HealthIsCallbacksCoveringTheElapsedTimeWithinTenPercent) {
    struct Case {
        uint32_t callbacks;
        bool ok;
    } cases[] = {{98, true}, {90, true}, {85, false}, {111, false}};
    for (const auto& k : cases) {
        CAudioDeviceChecker c;
        c.Reset(0, 0);
        tick.advance(1000);
        AudioRecordStatus rec;
        rec.recording = 1;
        rec.count = k.callbacks;
        rec.maxEnergy = 10;
        c.SetRecordStatus(rec);
        c.OnLogRecordAndPlayoutStatus();
        EXPECT_EQ(c.recordOk(), k.ok) << k.callbacks;
    }
}

}  // namespace
