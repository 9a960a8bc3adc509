#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "media/audio/audio_engine/base/testing/SpeechSignals.h"
#include "media/audio/audio_engine/webrtc/modules/audio_processing/Components.h"
#include "media/audio/audio_engine/webrtc/modules/audio_processing/EchoComponents.h"
#include "media/audio/audio_engine/webrtc/modules/audio_processing/WebRtcCoreApi.h"

namespace {

using namespace zqwebrtc;
using namespace orvane::audiotest;

struct Host : ComponentHost {
    int rate = 16000, channels = 1;
    bool echo = false;
    int proc_sample_rate_hz() const override { return rate; }
    int proc_split_sample_rate_hz() const override { return rate > 16000 ? 16000 : rate; }
    int num_output_channels() const override { return channels; }
    int num_reverse_channels() const override { return 1; }
    int stream_delay_ms() const override { return 0; }
    bool was_stream_delay_set() const override { return true; }
    bool stream_has_echo() const override { return echo; }
};

class ComponentsTest : public ::testing::Test {
protected:
    Host host;
    std::unique_ptr<CriticalSectionWrapper> lock{CriticalSectionWrapper::CreateCriticalSection()};
};

// Runs a mono signal through an audio buffer 10 ms at a time; step works on
// the split buffer.
template <typename Step>
std::vector<int16_t> runFrames(const std::vector<int16_t>& in, int rate, Step step) {
    const int frame = rate / 100;
    AudioBuffer buf(frame, 1);
    std::vector<int16_t> out(in.size());
    for (size_t f = 0; f + frame <= in.size(); f += frame) {
        buf.DeinterleaveFrom(in.data() + f);
        buf.SplitIntoFrequencyBands();
        step(buf);
        buf.MergeFrequencyBands();
        buf.InterleaveTo(out.data() + f);
    }
    return out;
}

// The enumerated settings come only from the module's own code: a value
// outside its enumeration is a programming error and stops the process, one
// past each end of every range.
TEST(ComponentsDeathTest, AnEnumeratedSettingOutsideItsRangeStopsTheProcess) {
    struct Row {
        const char* what;
        int value;
        int (*set)(ComponentHost*, CriticalSectionWrapper*, int);
    };
    const Row rows[] = {
        {"gain mode", 3,
         [](ComponentHost* h, CriticalSectionWrapper* l, int v) {
             return GainControlImpl(h, l).set_mode(static_cast<GainControl::Mode>(v));
         }},
        {"gain mode", -1,
         [](ComponentHost* h, CriticalSectionWrapper* l, int v) {
             return GainControlImpl(h, l).set_mode(static_cast<GainControl::Mode>(v));
         }},
        {"likelihood", 4,
         [](ComponentHost* h, CriticalSectionWrapper* l, int v) {
             return VoiceDetectionImpl(h, l).set_likelihood(static_cast<VoiceDetection::Likelihood>(v));
         }},
        {"noise level", 4,
         [](ComponentHost* h, CriticalSectionWrapper* l, int v) {
             return NoiseSuppressionImpl(h, l).set_level(static_cast<NoiseSuppression::Level>(v));
         }},
        {"suppression level", 3,
         [](ComponentHost* h, CriticalSectionWrapper* l, int v) {
             return EchoCancellationImpl(h, l).set_suppression_level(
                 static_cast<EchoCancellation::SuppressionLevel>(v));
         }},
        {"routing mode", 5,
         [](ComponentHost* h, CriticalSectionWrapper* l, int v) {
             return EchoControlMobileImpl(h, l).set_routing_mode(static_cast<EchoControlMobile::RoutingMode>(v));
         }},
    };
    Host host;
    std::unique_ptr<CriticalSectionWrapper> lock{CriticalSectionWrapper::CreateCriticalSection()};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SCOPED_TRACE(row.value);
        EXPECT_DEATH(row.set(&host, lock.get(), row.value), "Check failed");
    }
}

TEST_F(ComponentsTest, GainControlRefusesBadSettingsAndKeepsTheOldOnes) {
    GainControlImpl agc(&host, lock.get());
    ASSERT_EQ(agc.Enable(true), kNoError);
    EXPECT_EQ(agc.set_target_level_dbfs(32), kBadParameterError);
    EXPECT_EQ(agc.set_compression_gain_db(91), kBadParameterError);
    EXPECT_EQ(agc.set_analog_level_limits(10, 5), kBadParameterError);
    EXPECT_EQ(agc.set_analog_level_limits(-1, 5), kBadParameterError);
    EXPECT_EQ(agc.target_level_dbfs(), 3);
    EXPECT_EQ(agc.compression_gain_db(), 9);
    EXPECT_EQ(agc.analog_level_minimum(), 0);
    EXPECT_EQ(agc.analog_level_maximum(), 255);
    EXPECT_EQ(agc.mode(), GainControl::kAdaptiveAnalog);

    // Adaptive analog needs the stream's analog level on every frame; a
    // refused level still counts as given.
    AudioBuffer buf(160, 1);
    std::vector<int16_t> silence(160, 0);
    buf.DeinterleaveFrom(silence.data());
    EXPECT_EQ(agc.AnalyzeCaptureAudio(&buf), kNoError);
    EXPECT_EQ(agc.ProcessCaptureAudio(&buf), kStreamParameterNotSetError);
    EXPECT_EQ(agc.set_stream_analog_level(300), kBadParameterError);
    EXPECT_EQ(agc.ProcessCaptureAudio(&buf), kNoError);
    EXPECT_EQ(agc.ProcessCaptureAudio(&buf), kStreamParameterNotSetError);
}

// Quiet speech at the module's rates: adaptive digital gain raises it toward
// the target (more at the end than at the start) without clipping.
TEST_F(ComponentsTest, AdaptiveDigitalGainConvergesWithoutSaturation) {
    for (int rate : {16000, 32000}) {
        SCOPED_TRACE(rate);
        host.rate = rate;
        GainControlImpl agc(&host, lock.get());
        ASSERT_EQ(agc.set_mode(GainControl::kAdaptiveDigital), kNoError);
        ASSERT_EQ(agc.set_compression_gain_db(15), kNoError);
        ASSERT_EQ(agc.Enable(true), kNoError);
        const size_t n = static_cast<size_t>(rate) * 8;
        auto in = toPcm(speechLike(n, rate, 101, 0.01f));
        auto out = runFrames(in, rate, [&](AudioBuffer& b) {
            ASSERT_EQ(agc.AnalyzeCaptureAudio(&b), kNoError);
            ASSERT_EQ(agc.ProcessCaptureAudio(&b), kNoError);
        });
        const double early = rmsDbfs(out, 0, n / 8, 32768) - rmsDbfs(in, 0, n / 8, 32768);
        const double late = rmsDbfs(out, n / 2, n, 32768) - rmsDbfs(in, n / 2, n, 32768);
        EXPECT_GT(late, 8.0);
        EXPECT_GE(late, early);
        EXPECT_FALSE(agc.stream_is_saturated());
        int peak = 0;
        for (auto v : out) peak = std::max(peak, std::abs(static_cast<int>(v)));
        EXPECT_LT(peak, 32767);
    }
}

TEST_F(ComponentsTest, VoiceDetectionHangoverAndOutsideDecisions) {
    VoiceDetectionImpl vd(&host, lock.get());
    AudioBuffer buf(160, 1);
    std::vector<int16_t> silence(160, 0);
    // Disabled: every frame counts as active speech.
    buf.DeinterleaveFrom(silence.data());
    vd.ProcessCaptureAudio(&buf);
    EXPECT_EQ(buf.activity(), kVadActive);
    EXPECT_TRUE(vd.stream_has_voice());

    EXPECT_EQ(vd.set_frame_size_ms(20), kBadParameterError);
    ASSERT_EQ(vd.Enable(true), kNoError);
    // Before any voice: passive.
    buf.DeinterleaveFrom(silence.data());
    vd.ProcessCaptureAudio(&buf);
    EXPECT_EQ(buf.activity(), kVadPassive);
    EXPECT_FALSE(vd.stream_has_voice());

    // Speech, then silence: 31 hangover frames with voice, then passive.
    std::vector<bool> on(16000, true);
    auto talk = toPcm(speechLike(16000, 16000, 102, 0.1f, &on));
    bool sawVoice = false;
    for (size_t f = 0; f < talk.size(); f += 160) {
        buf.DeinterleaveFrom(talk.data() + f);
        vd.ProcessCaptureAudio(&buf);
        sawVoice = sawVoice || buf.activity() == kVadActive;
    }
    ASSERT_TRUE(sawVoice);
    // Flush the detector's own smoothing: silent frames until it says no voice.
    int frames = 0;
    std::vector<VadActivity> seen;
    for (; frames < 200; ++frames) {
        buf.DeinterleaveFrom(silence.data());
        vd.ProcessCaptureAudio(&buf);
        seen.push_back(buf.activity());
        if (buf.activity() == kVadPassive) break;
    }
    ASSERT_LT(frames, 200);
    ASSERT_GE(seen.size(), 32u);
    for (size_t i = seen.size() - 32; i + 1 < seen.size(); ++i) EXPECT_EQ(seen[i], kVadHangover) << i;

    // An outside decision holds for the next frame.
    vd.set_stream_has_voice(true);
    buf.DeinterleaveFrom(silence.data());
    vd.ProcessCaptureAudio(&buf);
    EXPECT_TRUE(vd.stream_has_voice());
    EXPECT_EQ(buf.activity(), kVadUnknown);
    vd.ProcessCaptureAudio(&buf);
    EXPECT_FALSE(vd.stream_has_voice());
}

// Hum below the voice band is removed; the voice band passes.
TEST_F(ComponentsTest, HighPassFilterRemovesHumAndKeepsVoiceBand) {
    struct Case {
        int rate;
        double frequency, minLossDb, maxLossDb;
    } cases[] = {
        {8000, 40, 10, 100}, {16000, 40, 10, 100}, {16000, 1000, -1, 1}, {32000, 40, 10, 100}, {32000, 1000, -1, 1.5}};
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz rate, " << c.frequency << " Hz tone");
        host.rate = c.rate;
        HighPassFilterImpl hpf(&host, lock.get());
        ASSERT_EQ(hpf.Enable(true), kNoError);
        const size_t n = static_cast<size_t>(c.rate);
        auto in = toPcm(tone(n, c.rate, c.frequency, 0.3f));
        auto out = runFrames(in, c.rate, [&](AudioBuffer& b) { hpf.ProcessCaptureAudio(&b); });
        const double loss = rmsDbfs(in, n / 2, n, 32768) - rmsDbfs(out, n / 2, n, 32768);
        EXPECT_GT(loss, c.minLossDb);
        EXPECT_LT(loss, c.maxLossDb);
    }
}

TEST_F(ComponentsTest, LevelEstimatorAndNoiseSuppressionSettings) {
    LevelEstimatorImpl level(&host, lock.get());
    EXPECT_EQ(level.RMS(), kNotEnabledError);
    ASSERT_EQ(level.Enable(true), kNoError);
    EXPECT_EQ(level.RMS(), 127);  // nothing measured
    // A sine of amplitude 0.1 has an RMS 23 dB below full scale.
    auto in = toPcm(tone(1600, 16000, 440, 0.1f));
    AudioBuffer buf(160, 1);
    for (size_t f = 0; f < in.size(); f += 160) {
        buf.DeinterleaveFrom(in.data() + f);
        level.ProcessStream(&buf);
    }
    EXPECT_NEAR(level.RMS(), 23, 1);
    EXPECT_EQ(level.RMS(), 127);  // the meter starts again
    // The meter is the library's, with its single-precision sum: these two
    // blocks lie 5.5 dB below full scale to within the sum's rounding and
    // read as 5 dB (a double-precision sum reads 6).
    std::vector<int16_t> edge(160);
    for (int i = 0; i < 160; ++i) edge[i] = static_cast<int16_t>(17396 + (i * 8) % 11 - 5);
    for (int b = 0; b < 2; ++b) {
        buf.DeinterleaveFrom(edge.data());
        level.ProcessStream(&buf);
    }
    EXPECT_EQ(level.RMS(), 5);

    NoiseSuppressionImpl ns(&host, lock.get());
    EXPECT_FLOAT_EQ(ns.speech_probability(), -4.0f);
    EXPECT_EQ(ns.set_level(NoiseSuppression::kVeryHigh), kNoError);
    EXPECT_EQ(ns.Enable(true), kNoError);
    EXPECT_EQ(ns.num_handles(), 1);
    host.channels = 2;
    EXPECT_EQ(ns.Initialize(), kNoError);  // a format change re-creates for two channels
    EXPECT_EQ(ns.num_handles(), 2);
    EXPECT_EQ(ns.level(), NoiseSuppression::kVeryHigh);
}

TEST(AudioBufferTest, SplitAndMergeKeepTheSignalAndMixTheChannels) {
    AudioBuffer buf(320, 2);
    EXPECT_EQ(buf.num_bands(), 2);
    EXPECT_EQ(buf.num_frames_per_band(), 160);
    auto l = toPcm(tone(320 * 20, 32000, 1000, 0.3f));
    std::vector<int16_t> stereo(l.size() * 2), out(l.size() * 2);
    for (size_t i = 0; i < l.size(); ++i) stereo[2 * i] = l[i], stereo[2 * i + 1] = 0;
    for (size_t f = 0; f < l.size(); f += 320) {
        buf.DeinterleaveFrom(stereo.data() + 2 * f);
        buf.SplitIntoFrequencyBands();
        const int16_t* mixed = buf.mixed_low_pass_data();
        EXPECT_EQ(mixed[10], buf.split_band(0, 0)[10] / 2);
        buf.MergeFrequencyBands();
        buf.InterleaveTo(out.data() + 2 * f);
    }
    std::vector<int16_t> left;
    for (size_t i = out.size() / 2; i < out.size(); i += 2) left.push_back(out[i]);
    std::vector<int16_t> ref(l.begin() + l.size() / 2, l.end());
    EXPECT_NEAR(rmsDbfs(left, 0, left.size(), 32768), rmsDbfs(ref, 0, ref.size(), 32768), 1.0);
    EXPECT_EQ(AudioBuffer(160, 1).num_bands(), 1);
}

// The buffer's bands are the library's QMF pair run on each channel with
// that channel's own filter states, call after call: speech on the left,
// noise at full scale (where the filter's sums saturate) on the right.
TEST(AudioBufferTest, EachChannelIsSplitAndMergedWithItsOwnQmfStates) {
    constexpr size_t kFrames = 320, kHalf = 160, kCalls = 40;
    const auto speech = speechLike(kFrames * kCalls, 32000, 5, 0.3f);
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> d(-32768, 32767);
    std::vector<int16_t> left(kFrames * kCalls), right(kFrames * kCalls);
    for (size_t i = 0; i < left.size(); ++i) {
        left[i] = static_cast<int16_t>(std::lround(std::clamp(speech[i], -1.f, 1.f) * 32767));
        right[i] = static_cast<int16_t>(rng() % 4 == 0 ? (rng() % 2 ? 32767 : -32768) : d(rng));
    }
    AudioBuffer buf(static_cast<int>(kFrames), 2);
    int32_t analysis[2][2][6] = {}, synthesis[2][2][6] = {};
    std::vector<int16_t> stereo(2 * kFrames), merged(2 * kFrames), low(kHalf), high(kHalf), full(kFrames);
    for (size_t k = 0; k < kCalls; ++k) {
        SCOPED_TRACE(testing::Message() << "call " << k);
        for (size_t i = 0; i < kFrames; ++i) {
            stereo[2 * i] = left[k * kFrames + i];
            stereo[2 * i + 1] = right[k * kFrames + i];
        }
        buf.DeinterleaveFrom(stereo.data());
        buf.SplitIntoFrequencyBands();
        for (int c = 0; c < 2; ++c) {
            const std::vector<int16_t>& x = c == 0 ? left : right;
            WebRtcSpl_AnalysisQMF(x.data() + k * kFrames, kFrames, low.data(), high.data(), analysis[c][0],
                                  analysis[c][1]);
            ASSERT_TRUE(std::equal(low.begin(), low.end(), buf.split_band(c, 0)));
            ASSERT_TRUE(std::equal(high.begin(), high.end(), buf.split_band(c, 1)));
            WebRtcSpl_SynthesisQMF(low.data(), high.data(), kHalf, full.data(), synthesis[c][0], synthesis[c][1]);
            for (size_t i = 0; i < kFrames; ++i) merged[2 * i + static_cast<size_t>(c)] = full[i];
        }
        buf.MergeFrequencyBands();
        std::vector<int16_t> out(2 * kFrames);
        buf.InterleaveTo(out.data());
        ASSERT_EQ(out, merged);
    }
}

}  // namespace
