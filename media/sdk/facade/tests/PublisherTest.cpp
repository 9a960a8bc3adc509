// The publisher over the real engine: records built from configurations,
// their log form, the play-type conversion, group sets, refused updates
// keeping the previous configuration, and the lazy defaults.
#include "media/sdk/facade/tests/FacadeFixture.h"

#include "media/engine/base/tests/LogCapture.h"

#include <array>
#include <cmath>
#include <tuple>

using namespace facade_test;

namespace {

TEST(PublisherRecords, DefaultsTextFormAndPlayTypes) {
    const YPublishVideoConfig defaults = VoltanePublisher::videoRecordOf(nullptr);
    EXPECT_EQ(defaults.encodeFrameRate, 24u);
    EXPECT_EQ(defaults.encodeResolutionWidth, 960u);
    EXPECT_EQ(defaults.publishMode, 0xFFFFFFFFu);
    const std::string text = VoltanePublisher::textOf(defaults);
    EXPECT_EQ(text.size(), std::string("{YPublishVideoConfig:").size() + 149 + 1);  // cut at 149 characters
    EXPECT_EQ(text.rfind("{YPublishVideoConfig:encW=960, encH=544, fps=24, bitrate=1000, maxBitrate=1000,", 0), 0u);
    auto c = VoltanePublishVideoConfig::initWithPlayType(2, 3);
    EXPECT_TRUE(c->hardwareEncoder);
    c->encodeResolution = {1280.7, 720.2};
    const YPublishVideoConfig r = VoltanePublisher::videoRecordOf(c.get());
    EXPECT_EQ(r.encodeResolutionWidth, 1280u);
    EXPECT_EQ(r.encodeResolutionHeight, 720u);
    EXPECT_EQ(r.encodeFrameRate, 0u);  // taken from the configuration
    EXPECT_EQ(r.publishMode, 3u);
    for (const auto& [in, out] : std::vector<std::pair<int32_t, uint32_t>>{{0, 0}, {1, 1}, {2, 5}, {3, 3}, {9, 9}})
        EXPECT_EQ(VoltanePublisher::convertPlayType(in), out) << in;
}

TEST_F(FacadeWithoutVideo, PublisherCallsAndStoredConfigurations) {
    LogCapture log(LOG_DEBUG);
    VoltanePublisher& p = *engine->getPublisher();
    EXPECT_EQ(p.getCurPublishAudioConfig()->mode, 4);
    EXPECT_EQ(p.getCurPublishVideoConfig()->playType, 0);
    auto first = VoltanePublishVideoConfig::initWithPlayType(1, 1);
    p.startPublishVideo("v_1", {"g2", "g1", "g2"}, first);
    EXPECT_TRUE(log.waitFor("startPublishVideo streamName=v_1, toGroups=(2)[g2,g1,g2,], config={YPublishVideoConfig:"));
    EXPECT_EQ(p.getCurPublishVideoConfig(), first);
    EXPECT_EQ(p.publishVideoConfig(), first);
    EXPECT_EQ(p.publishAudioConfig(), p.getCurPublishAudioConfig());
    // An update the engine refuses (no video pipeline) keeps the first.
    EXPECT_FALSE(p.updatePublishVideoConfig(VoltanePublishVideoConfig::initWithPlayType(1, 2)));
    EXPECT_EQ(p.getCurPublishVideoConfig(), first);
    p.stopPublishVideo();
    // The remote ladder is asked with the converted play type.
    auto remote = p.getRemoteVideoConfigWithPlayType(2, 1);
    EXPECT_EQ(remote->playType, 5);
    // The volume interval is passed on without a line of its own (the
    // facade's call writes one).
    EXPECT_EQ(p.setCaptureVolumeInterval(100, 1, 2, 3), 0);
    EXPECT_TRUE(log.flush());
    for (const auto& l : log.lines())
        EXPECT_EQ(l.text.find("setCaptureVolumeInterval interval="), std::string::npos) << l.text;
    EXPECT_TRUE(p.enableInEarMonitor(true));
}

// The player's animation switch says what it was asked and hands the
// duration to the engine.
TEST_F(FacadeWithoutVideo, PlayerAnimationSwitchIsLogged) {
    LogCapture log(LOG_DEBUG);
    engine->getPlayer()->enableAnimation(true, 0.25);
    EXPECT_TRUE(log.waitFor("enableAnimation enable=1, duraion=0.250000"));
}

TEST_F(FacadeTest, VoltaneModePublishesAudioToTheRoomGroup) {
    LogCapture log(LOG_DEBUG);
    ASSERT_EQ(engine->setMediaMode(2), 0);
    engine->setUse64bitUid(false);
    ASSERT_EQ(engine->joinRoom("tok", "vroom", "55"), 0);
    EXPECT_EQ(engine->enableAudioEngine(), 0);
    EXPECT_TRUE(log.waitFor("startPublishAudio mode=2, pubToName=0, streamName=a_55_vroom, toGroups=(1)[g_vroom,]"));
    EXPECT_EQ(engine->stopLocalAudioStream(true), 0);
    EXPECT_TRUE(log.waitFor("setMicVolume volume=0"));
    EXPECT_EQ(engine->leaveRoom(), 0);
    EXPECT_TRUE(log.waitFor("stopPublishAudio"));
}

// The audio configuration set before the engine is switched on is the one
// the room's audio is published with.
TEST_F(FacadeTest, AudioConfigurationReachesThePublication) {
    ASSERT_EQ(engine->setMediaMode(2), 0);
    engine->setUse64bitUid(false);
    ASSERT_EQ(engine->setRoomMode(3), 0);
    ASSERT_EQ(engine->joinRoom("tok", "vroom", "55"), 0);
    ASSERT_EQ(engine->setAudioConfig(6, 2, 9), 0);
    ASSERT_EQ(engine->enableAudioEngine(), 0);
    auto config = engine->getPublisher()->getCurPublishAudioConfig();
    EXPECT_EQ(config->mode, 2);
    EXPECT_TRUE(config->bUseAudioProfile);
    EXPECT_EQ(config->channelProfile, 3);
    EXPECT_EQ(config->audioProfile, 6);
    EXPECT_EQ(config->commutMode, 2);
    EXPECT_EQ(config->scenarioMode, 9);
}

}  // namespace

// The capture chain's effect settings are checked against their ranges
// before they reach the engine: each refused value gives -1.
TEST_F(FacadeTest, AudioEffectSettingsAreCheckedAgainstTheirRanges) {
    EXPECT_EQ(engine->setEnableEqualizer(true), 0);
    EXPECT_EQ(engine->setEnableCompressor(true), 0);
    EXPECT_EQ(engine->setEnableReverb(true), 0);

    std::array<float, 11> gains{};
    gains.fill(-12.0f);
    EXPECT_EQ(engine->setEqGains(gains), 0);
    for (const auto& [index, gain, result] : std::vector<std::tuple<size_t, float, int32_t>>{
             {10, 12.0f, 0}, {10, 12.5f, -1}, {0, -12.5f, -1}, {5, std::nanf(""), -1}}) {
        auto g = gains;
        g[index] = gain;
        EXPECT_EQ(engine->setEqGains(g), result) << index << " " << gain;
    }

    const VoltaneCprParamOc cpr{{-20, 9999, -9999, 0, 1, 1}};  // the second to fourth are not checked
    EXPECT_EQ(engine->setCompressorParam(cpr), 0);
    for (const auto& [index, value, result] : std::vector<std::tuple<size_t, int32_t, int32_t>>{
             {0, -40, 0}, {0, 0, 0}, {0, -41, -1}, {0, 1, -1}, {4, 0, -1}, {5, 0, -1}, {5, 1000, 0}}) {
        auto c = cpr;
        c.values[index] = value;
        EXPECT_EQ(engine->setCompressorParam(c), result) << index << " " << value;
    }

    const VoltaneReverbExParamOc reverb{{50, 100, 50, 50, 50, 50, 0, 0, 50}};
    EXPECT_EQ(engine->setReverbParam(reverb), 0);
    for (const auto& [index, value, result] : std::vector<std::tuple<size_t, double, int32_t>>{{6, -20, 0},
                                                                                               {6, -21, -1},
                                                                                               {7, 10, 0},
                                                                                               {7, 10.5, -1},
                                                                                               {1, 200, 0},
                                                                                               {1, 201, -1},
                                                                                               {0, -0.1, -1},
                                                                                               {8, 100.1, -1}}) {
        auto r = reverb;
        r.values[index] = value;
        EXPECT_EQ(engine->setReverbParam(r), result) << index << " " << value;
    }
}
