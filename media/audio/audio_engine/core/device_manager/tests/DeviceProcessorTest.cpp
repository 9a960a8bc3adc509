#include <gtest/gtest.h>

#include "media/audio/audio_engine/base/testing/EngineLogCapture.h"
#include "media/audio/audio_engine/core/device_manager/DeviceProcessor.h"
#include "media/audio/audio_engine/core/device_manager/tests/CoreTestSupport.h"

namespace {

// The manager is initialised but not started, so its thread leaves the
// processor alone and the test runs the passes itself. The device runs on a
// manual clock: directions start and stop without real-time I/O.
class DeviceProcessorTest : public audiotest::DeviceManagerFixture {
protected:
    coreaudio::VirtualAudioDevice::Clock clock() const override { return coreaudio::VirtualAudioDevice::Clock::Manual; }
};

TEST_F(DeviceProcessorTest, ProfileConsumersSourcesAndHeadsetDecideTheDirections) {
    struct Case {
        int profile;
        bool consumers, sources, headset;
        bool rec, play;
        int channels;  // playout channels after the last restart, 0: not checked
    } cases[] = {
        {0, false, false, false, false, false, 0},  // VOIP: nobody wants audio
        {0, true, false, false, true, true, 1},     // VOIP: mono on loudspeakers
        {0, false, true, true, true, true, 2},      // VOIP: stereo with a headset
        {7, true, true, false, true, true, 1},      // unknown profile runs VOIP
        {4, true, true, true, true, true, 1},       // HDVOIP: stereo only when asked for
        {1, false, true, false, false, true, 2},    // Common: sources only -> playout
        {1, true, true, false, true, true, 0},      // Common: both
        {1, true, false, false, true, true, 1},     // Common: consumers only keep both
        {2, false, false, false, false, true, 2},   // SpeechMsg: playout always
        {2, true, false, false, true, true, 1},     // SpeechMsg: recording
        {3, false, true, false, false, true, 2},    // LiveBroadcast: audience
        {3, true, true, false, true, true, 1},      // LiveBroadcast: broadcaster, AEC on
        {3, true, false, false, true, false, 0},    // LiveBroadcast: record only
        {5, true, true, false, false, false, 0},    // KaraokeOffLine: nothing here
    };
    DeviceProcessor* p = mgr->GetDeviceProcessor();
    for (const auto& c : cases) {
        p->StopPlayoutRecording();
        parties.set(c.consumers, c.sources);
        mgr->ChangeHeadsetStatus(c.headset);
        for (int pass = 0; pass < 3; ++pass) ASSERT_TRUE(p->Process(static_cast<AudioEngineFeature_t>(c.profile)));
        EXPECT_EQ(recording(), c.rec) << "profile " << c.profile << " consumers " << c.consumers << " sources "
                                      << c.sources;
        EXPECT_EQ(playing(), c.play) << "profile " << c.profile << " consumers " << c.consumers << " sources "
                                     << c.sources;
        if (c.channels) {
            EXPECT_EQ(playoutChannels(), c.channels) << "profile " << c.profile;
        }
        EXPECT_EQ(p->IsRecording(), c.rec);
        EXPECT_EQ(p->IsPlaying(), c.play);
    }
}

TEST_F(DeviceProcessorTest, RunningDirectionsAreLeftAloneAndAHeadsetChangeResetsProcessing) {
    DeviceProcessor* p = mgr->GetDeviceProcessor();
    parties.set(true, true);
    ASSERT_TRUE(p->Process(kAudioEngineFeatureVOIP));
    ASSERT_TRUE(recording() && playing());
    auto& log = audiotest::EngineLogCapture::instance();
    log.clear();
    int resets = CAudioCore::Instance()->ResetPreProcCount();
    mgr->ChangeHeadsetStatus(true);
    parties.set(false, false);
    ASSERT_TRUE(p->Process(kAudioEngineFeatureVOIP));
    EXPECT_TRUE(recording() && playing());
    EXPECT_EQ(log.count("reset device because of headset change(1)"), 1);
    EXPECT_EQ(CAudioCore::Instance()->ResetPreProcCount(), resets + 1);
    EXPECT_EQ(log.count("start playout and record"), 0);
    mgr->ChangeHeadsetStatus(false);
}

TEST_F(DeviceProcessorTest, WithoutADeviceNothingStarts) {
    mgr->Uninit();
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return mgr->GetAudioDevice() == nullptr; }));
    DeviceProcessor* p = mgr->GetDeviceProcessor();
    EXPECT_FALSE(p->StartPlayoutRecording());
    EXPECT_FALSE(p->IsPlaying());
    EXPECT_FALSE(p->Process(kAudioEngineFeatureVOIP));
    AudioAdaptationParam a;
    a.openScraPreduction = 5;
    p->FindAdaptationParam(a);
    EXPECT_EQ(a.openScraPreduction, 0);
}

}  // namespace
