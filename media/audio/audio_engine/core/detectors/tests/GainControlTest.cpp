// Gain-control wrappers: the legacy webrtc controller per channel (formats
// served, switching, band split at 32 kHz, far end) and the speexdsp one
// (channels kept apart, gain raised on a quiet talker).

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "media/audio/audio_engine/base/testing/EngineLogCapture.h"
#include "media/audio/audio_engine/core/detectors/AudioAgc.h"
#include "media/audio/audio_engine/core/detectors/WebrtcAgc.h"

namespace {

auto& engineLog() { return audiotest::EngineLogCapture::instance(); }

// A tone on the given channels (others silent), n frames from frame start.
std::vector<int16_t> tone(int rate, int channels, double hz, double amp, long start, int frames,
                          std::vector<int> on = {0}) {
    std::vector<int16_t> s(static_cast<size_t>(frames * channels), 0);
    for (int i = 0; i < frames; ++i)
        for (int c : on)
            s[static_cast<size_t>(i * channels + c)] =
                static_cast<int16_t>(amp * std::sin(2 * M_PI * hz * static_cast<double>(start + i) / rate));
    return s;
}

double rms(const std::vector<int16_t>& s, int channels, int c) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = static_cast<size_t>(c); i < s.size(); i += static_cast<size_t>(channels), ++n)
        sum += double(s[i]) * s[i];
    return std::sqrt(sum / static_cast<double>(n));
}

TEST(WebrtcAgcTest, ServesNarrowAndWideBandsForOneOrTwoChannels) {
    struct Case {
        int rate, channels, result;
    } cases[] = {{8000, 1, 0},   {16000, 2, 0},  {32000, 1, 0}, {32000, 2, 0},
                 {44100, 1, -1}, {48000, 2, -1}, {16000, 3, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << "/" << c.channels);
        ZQAudio::WebrtcAgc agc(c.rate, c.channels);
        EXPECT_EQ(agc.EnableAGC(true), c.result);
        EXPECT_EQ(agc.IsEnabled(), c.result == 0);
        EXPECT_EQ(agc.num_handles(), c.channels);
        auto block = tone(c.rate, c.channels, 440, 3000, 0, c.rate / 100);
        auto copy = block;
        EXPECT_EQ(agc.ProcessCapture(block.data(), false), 0);
        if (c.result != 0) {
            EXPECT_EQ(block, copy);  // nothing switched on, nothing changed
        }
    }
    EXPECT_EQ(ZQAudio::WebrtcAgc::MapAgcSetting(0), 1);
    EXPECT_EQ(ZQAudio::WebrtcAgc::MapAgcSetting(1), 2);
    EXPECT_EQ(ZQAudio::WebrtcAgc::MapAgcSetting(2), 3);
}

TEST(WebrtcAgcTest, SwitchingTwiceCreatesOnceAndOffLeavesDataAlone) {
    ZQAudio::WebrtcAgc agc(16000, 1);
    engineLog().clear();
    EXPECT_EQ(agc.EnableAGC(true), 0);
    EXPECT_EQ(agc.EnableAGC(true), 0);
    EXPECT_EQ(engineLog().count("enable agc 1."), 1);
    EXPECT_EQ(engineLog().count("failed"), 0);
    EXPECT_EQ(agc.EnableAGC(false), 0);
    auto block = tone(16000, 1, 300, 100, 0, 160);
    auto copy = block;
    EXPECT_EQ(agc.ProcessCapture(block.data(), false), 0);
    EXPECT_EQ(agc.ProcessRenderAudio(block.data()), 0);
    EXPECT_EQ(block, copy);
}

TEST(WebrtcAgcTest, ThirtyTwoKilohertzStereoIsProcessedInBandsPerChannel) {
    ZQAudio::WebrtcAgc agc(32000, 2);
    ASSERT_EQ(agc.EnableAGC(true), 0);
    std::vector<int16_t> out;
    for (int b = 0; b < 300; ++b) {
        auto block = tone(32000, 2, 1000, 1000, b * 320L, 320, {0});
        auto far = tone(32000, 2, 500, 1000, b * 320L, 320, {0, 1});
        EXPECT_EQ(agc.ProcessRenderAudio(far.data()), 0);
        EXPECT_EQ(agc.ProcessCapture(block.data(), false), 0);
        if (b >= 200) out.insert(out.end(), block.begin(), block.end());
    }
    // The talker's channel carries the tone at a level at least kept; the
    // silent channel stays silent.
    EXPECT_GT(rms(out, 2, 0), 1000 / std::sqrt(2.0) * 0.9);
    EXPECT_LT(rms(out, 2, 1), 20);
    // Its frequency survived the band split and merge: count zero crossings
    // over 100 frames of 10 ms (1000 Hz: 2000 crossings).
    int crossings = 0;
    for (size_t i = 2; i < 3200 * 2; i += 2) crossings += (out[i - 2] < 0) != (out[i] < 0);
    EXPECT_NEAR(crossings, 200, 4);
}

// Every channel's controller hears the same far end, the channels' mix: a
// far end on one channel alone treats two equal talkers alike.
TEST(WebrtcAgcTest, EveryChannelHearsTheMixedFarEnd) {
    for (int rate : {16000, 32000}) {
        SCOPED_TRACE(rate);
        ZQAudio::WebrtcAgc agc(rate, 2);
        ASSERT_EQ(agc.EnableAGC(true), 0);
        const int frame = rate / 100;
        std::vector<int16_t> out;
        for (int b = 0; b < 300; ++b) {
            const bool talking = (b / 50) % 2 == 0;
            auto block = tone(rate, 2, 300, talking ? 600 : 60, b * long{frame}, frame, {0, 1});
            auto far = tone(rate, 2, 700, 12000, b * long{frame}, frame, {1});
            EXPECT_EQ(agc.ProcessRenderAudio(far.data()), 0);
            EXPECT_EQ(agc.ProcessCapture(block.data(), false), 0);
            out.insert(out.end(), block.begin(), block.end());
        }
        size_t differing = 0;
        for (size_t i = 0; i + 1 < out.size(); i += 2) differing += out[i] != out[i + 1];
        EXPECT_EQ(differing, 0u);
    }
}

TEST(AudioAgcTest, StereoKeepsChannelsApartAndAQuietTalkerIsRaised) {
    engineLog().clear();
    ZQAudio::AudioAgc agc(16000, 2);
    EXPECT_EQ(engineLog().count("AudioAgc("), 1);
    EXPECT_FALSE(agc.IsFormatChange(16000, 2));
    EXPECT_TRUE(agc.IsFormatChange(16000, 1));
    // The same quiet talker with the gain control off and on.
    auto run = [](bool on) {
        ZQAudio::AudioAgc a(16000, 2);
        a.EnableAGC(on);
        std::vector<int16_t> last;
        for (int b = 0; b < 500; ++b) {
            auto block = tone(16000, 2, 400, 600, b * 160L, 160, {0});
            a.Process(block.data());
            if (b >= 450) last.insert(last.end(), block.begin(), block.end());
        }
        return last;
    };
    const auto off = run(false), on = run(true);
    EXPECT_LT(rms(on, 2, 1), 5);  // right stays silent
    EXPECT_NEAR(rms(off, 2, 0), 600 / std::sqrt(2.0), 30);
    EXPECT_GT(rms(on, 2, 0), 1.4 * rms(off, 2, 0));  // left raised by more than 3 dB
}

}  // namespace
