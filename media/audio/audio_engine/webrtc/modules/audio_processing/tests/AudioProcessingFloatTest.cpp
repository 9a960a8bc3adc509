#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "media/audio/audio_engine/base/testing/SpeechSignals.h"
#include "media/audio/audio_engine/webrtc/modules/audio_processing/AudioProcessingImpl.h"

namespace {

using namespace zqwebrtc;
using namespace orvane::audiotest;
using Layout = AudioProcessingImpl::ChannelLayout;

// Power of one frequency in a block (Goertzel), normalised like a mean square.
double powerAt(const std::vector<float>& x, size_t from, size_t to, int rate, double hz) {
    double s1 = 0, s2 = 0;
    const double k = 2 * std::cos(2 * M_PI * hz / rate);
    for (size_t i = from; i < to; ++i) {
        const double s0 = x[i] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double n = static_cast<double>(to - from);
    return 2 * (s1 * s1 + s2 * s2 - k * s1 * s2) / (n * n);
}

double meanSquare(const std::vector<float>& x, size_t from, size_t to) {
    double e = 0;
    for (size_t i = from; i < to; ++i) e += static_cast<double>(x[i]) * x[i];
    return e / static_cast<double>(to - from);
}

// Runs planar blocks of `in` (one vector per channel) through the float
// capture path and returns the output channels.
std::vector<std::vector<float>> run(AudioProcessingImpl& apm, const std::vector<std::vector<float>>& in, int inRate,
                                    Layout inLayout, int outRate, Layout outLayout, int outChannels) {
    const size_t inFrames = static_cast<size_t>(inRate / 100), outFrames = static_cast<size_t>(outRate / 100);
    const size_t blocks = in[0].size() / inFrames;
    std::vector<std::vector<float>> out(static_cast<size_t>(outChannels), std::vector<float>(blocks * outFrames));
    for (size_t b = 0; b < blocks; ++b) {
        std::vector<const float*> src;
        for (auto& ch : in) src.push_back(ch.data() + b * inFrames);
        std::vector<float*> dst;
        for (auto& ch : out) dst.push_back(ch.data() + b * outFrames);
        apm.set_stream_delay_ms(0);  // the mobile echo control wants one per block
        EXPECT_EQ(
            apm.ProcessStream(src.data(), static_cast<int>(inFrames), inRate, inLayout, outRate, outLayout, dst.data()),
            kNoError);
    }
    return out;
}

// A 48 kHz device block is cleaned at 32 kHz and comes back at 48 kHz with
// its tone and level intact.
TEST(AudioProcessingFloatTest, DeviceRateBlocksAreResampledAroundTheProcessing) {
    std::unique_ptr<AudioProcessingImpl> apm(AudioProcessingImpl::Create());
    const int rate = 48000;
    auto sine = tone(rate, rate, 1000, 0.3f);
    auto out = run(*apm, {sine, sine}, rate, AudioProcessingImpl::kStereo, rate, AudioProcessingImpl::kStereo, 2);
    EXPECT_EQ(apm->proc_sample_rate_hz(), 32000);
    EXPECT_EQ(apm->input_sample_rate_hz(), 48000);
    const size_t from = rate / 5, to = out[0].size();
    for (auto& ch : out) {
        EXPECT_NEAR(10 * std::log10(meanSquare(ch, from, to) / meanSquare(sine, from, to)), 0.0, 0.5);
        EXPECT_GT(powerAt(ch, from, to, rate, 1000) / meanSquare(ch, from, to), 0.95);
    }
    // A 16 kHz output from the same input.
    auto down = run(*apm, {sine, sine}, rate, AudioProcessingImpl::kStereo, 16000, AudioProcessingImpl::kMono, 1);
    EXPECT_EQ(apm->proc_sample_rate_hz(), 16000);
    EXPECT_NEAR(10 * std::log10(meanSquare(down[0], 3200, down[0].size()) / meanSquare(sine, from, to)), 0.0, 0.5);
}

// Components act at the processing rate: the high-pass filter takes the hum
// out of a 48 kHz block and leaves the voice band.
TEST(AudioProcessingFloatTest, ComponentsRunOnTheResampledBlock) {
    std::unique_ptr<AudioProcessingImpl> apm(AudioProcessingImpl::Create());
    ASSERT_EQ(apm->high_pass_filter()->Enable(true), kNoError);
    const int rate = 48000;
    auto in = mix(tone(2 * rate, rate, 50, 0.2f), tone(2 * rate, rate, 1000, 0.2f));
    auto out = run(*apm, {in}, rate, AudioProcessingImpl::kMono, rate, AudioProcessingImpl::kMono, 1);
    const size_t from = rate, to = out[0].size();
    const double humBefore = powerAt(in, from, to, rate, 50), humAfter = powerAt(out[0], from, to, rate, 50);
    const double toneBefore = powerAt(in, from, to, rate, 1000), toneAfter = powerAt(out[0], from, to, rate, 1000);
    EXPECT_GT(10 * std::log10(humBefore / humAfter), 10.0);
    EXPECT_NEAR(10 * std::log10(toneAfter / toneBefore), 0.0, 1.0);
}

// A stereo block feeding a mono output is mixed down before processing.
TEST(AudioProcessingFloatTest, StereoToMonoIsMixedDown) {
    std::unique_ptr<AudioProcessingImpl> apm(AudioProcessingImpl::Create());
    const int rate = 32000;
    auto left = tone(rate, rate, 700, 0.3f), right = left;
    for (auto& v : right) v = -v;
    auto cancelled = run(*apm, {left, right}, rate, AudioProcessingImpl::kStereo, rate, AudioProcessingImpl::kMono, 1);
    auto kept = run(*apm, {left, left}, rate, AudioProcessingImpl::kStereo, rate, AudioProcessingImpl::kMono, 1);
    const size_t from = rate / 5;
    EXPECT_LT(meanSquare(cancelled[0], from, cancelled[0].size()), 1e-6);
    EXPECT_NEAR(10 * std::log10(meanSquare(kept[0], from, kept[0].size()) / meanSquare(left, from, left.size())), 0.0,
                0.5);
}

// With the mobile echo control on, a 48 kHz block is processed at 16 kHz
// instead of being refused as a 16-bit 48 kHz frame would be.
TEST(AudioProcessingFloatTest, MobileEchoControlProcessesWidebandBlocksAtSixteenKilohertz) {
    std::unique_ptr<AudioProcessingImpl> apm(AudioProcessingImpl::Create());
    ASSERT_EQ(apm->echo_control_mobile()->Enable(true), kNoError);
    const int rate = 48000;
    auto sine = tone(rate / 2, rate, 440, 0.2f);
    auto out = run(*apm, {sine}, rate, AudioProcessingImpl::kMono, rate, AudioProcessingImpl::kMono, 1);
    EXPECT_EQ(apm->proc_sample_rate_hz(), 16000);
    EXPECT_GT(meanSquare(out[0], rate / 5, out[0].size()), 0.0);
}

// The float interface keeps its blocks in the library's audio buffer as
// floats: with no component switched on, a tone of a third of one 16-bit
// step comes out at its own level instead of rounding to silence, at the
// processing rate and through the resamplers of a 48 kHz block alike.
TEST(AudioProcessingFloatTest, ABlockBelowOneSixteenBitStepPassesAsFloat) {
    for (int rate : {32000, 48000}) {
        SCOPED_TRACE(rate);
        std::unique_ptr<AudioProcessingImpl> apm(AudioProcessingImpl::Create());
        auto faint = tone(rate / 2, rate, 1000, 0.33f / 32768.0f);
        auto out = run(*apm, {faint}, rate, AudioProcessingImpl::kMono, rate, AudioProcessingImpl::kMono, 1);
        const size_t from = static_cast<size_t>(rate / 10), to = out[0].size();
        ASSERT_GT(meanSquare(out[0], from, to), 0.0);
        EXPECT_NEAR(10 * std::log10(meanSquare(out[0], from, to) / meanSquare(faint, from, to)), 0.0, 0.5);
    }
}

TEST(AudioProcessingFloatTest, Refusals) {
    std::unique_ptr<AudioProcessingImpl> apm(AudioProcessingImpl::Create());
    std::vector<float> a(480, 0.25f), b(480, 0.25f);
    const float* src[2] = {a.data(), b.data()};
    float* dst[2] = {a.data(), b.data()};
    const float* noSrc[2] = {a.data(), nullptr};
    struct Case {
        const char* what;
        const float* const* src;
        float* const* dst;
        int frames, rate;
        int layout;
        int expected;
    } cases[] = {
        {"null source", nullptr, dst, 480, 48000, 0, kNullPointerError},
        {"null destination", src, nullptr, 480, 48000, 0, kNullPointerError},
        {"missing channel plane", noSrc, dst, 480, 48000, 1, kNullPointerError},
        {"unknown layout", src, dst, 480, 48000, 7, kBadParameterError},
        {"44.1 kHz", src, dst, 441, 44100, 0, kBadSampleRateError},
        {"block not 10 ms", src, dst, 400, 48000, 0, kBadDataLengthError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto layout = static_cast<Layout>(c.layout);
        EXPECT_EQ(apm->ProcessStream(c.src, c.frames, c.rate, layout, c.rate, AudioProcessingImpl::kMono, c.dst),
                  c.expected);
    }
    EXPECT_EQ(a[0], 0.25f);  // refused blocks are left alone
    // The reference must come at the capture's rate and length.
    ASSERT_EQ(apm->ProcessStream(src, 480, 48000, AudioProcessingImpl::kMono, 48000, AudioProcessingImpl::kMono, dst),
              kNoError);
    EXPECT_EQ(apm->AnalyzeReverseStream(src, 320, 32000, AudioProcessingImpl::kMono), kBadSampleRateError);
    EXPECT_EQ(apm->AnalyzeReverseStream(src, 400, 48000, AudioProcessingImpl::kMono), kBadDataLengthError);
    EXPECT_EQ(apm->AnalyzeReverseStream(nullptr, 480, 48000, AudioProcessingImpl::kMono), kNullPointerError);
    EXPECT_EQ(apm->AnalyzeReverseStream(src, 480, 48000, AudioProcessingImpl::kStereo), kNoError);
}

// A stereo microphone cleaned into a mono block: the loudspeaker blocks in
// between keep the capture's output format, so the module is not started
// again at every block and what the components measured stays (the level
// meter still reports the tone, not silence).
TEST(AudioProcessingFloatTest, ReferenceBlocksKeepAStereoToMonoCaptureRunning) {
    const int rate = 16000;
    auto left = tone(rate / 10, rate, 500, 0.3f);
    const std::vector<float> silence(rate / 100, 0.0f);
    const float* ref[1] = {silence.data()};
    const std::vector<int16_t> quiet(rate / 100, 0);
    for (bool sixteenBit : {false, true}) {
        SCOPED_TRACE(sixteenBit ? "16-bit reference" : "float reference");
        std::unique_ptr<AudioProcessingImpl> apm(AudioProcessingImpl::Create());
        ASSERT_EQ(apm->level_estimator()->Enable(true), kNoError);
        run(*apm, {left, left}, rate, AudioProcessingImpl::kStereo, rate, AudioProcessingImpl::kMono, 1);
        if (sixteenBit) {
            AudioFrame f;
            f.UpdateFrame(quiet.data(), rate / 100, rate, 1);
            ASSERT_EQ(apm->AnalyzeReverseStream(&f), kNoError);
        } else {
            ASSERT_EQ(apm->AnalyzeReverseStream(ref, rate / 100, rate, AudioProcessingImpl::kMono), kNoError);
        }
        EXPECT_EQ(apm->num_output_channels(), 1);
        EXPECT_LT(apm->level_estimator()->RMS(), 20);  // about 10 dB below full scale
    }
}

}  // namespace
