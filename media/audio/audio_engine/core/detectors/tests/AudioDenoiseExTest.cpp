#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "media/audio/audio_engine/base/testing/EngineLogCapture.h"
#include "media/audio/audio_engine/base/testing/SpeechSignals.h"
#include "media/audio/audio_engine/core/detectors/IAudioDenoiseEx.h"
#include "media/audio/audio_engine/webrtc/modules/audio_processing/WebRtcCoreApi.h"

namespace {

using namespace orvane::audiotest;

TEST(AudioDenoiseExTest, FactoryAndSwitch) {
    auto& log = audiotest::EngineLogCapture::instance();
    log.clear();
    EXPECT_EQ(IAudioDenoiseEx::Create(16000, 1, 3), nullptr);
    EXPECT_EQ(log.count("IAudioDenoiseEx: no match denoise type, return null."), 1);
    log.clear();
    // Every type of the table gives a disabled object, even at a rate its
    // suppressor does not run at.
    IAudioDenoiseEx* own = IAudioDenoiseEx::Create(44100, 1, kDenoiseAecImprove);
    ASSERT_NE(own, nullptr);
    EXPECT_FALSE(own->IsEnabled());
    std::vector<int16_t> quiet(441, 700);
    EXPECT_EQ(own->Process(quiet.data(), 441, 44100, 1), 0);
    EXPECT_EQ(quiet[100], 700);
    own->Destroy();
    EXPECT_EQ(IAudioDenoiseEx::Create(16000, 3, kDenoiseWebrtc), nullptr);  // two channels at most
    EXPECT_EQ(log.count("IAudioDenoiseEx: no match denoise type"), 0);      // the types are known
    IAudioDenoiseEx* d = IAudioDenoiseEx::Create(16000, 1, kDenoiseSpeex);
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->IsEnabled());
    std::vector<int16_t> block(160, 1000);
    EXPECT_EQ(d->Process(block.data(), 160, 16000, 1), 0);  // disabled: untouched
    EXPECT_EQ(block[5], 1000);
    log.clear();
    EXPECT_TRUE(d->Enable(true));
    EXPECT_TRUE(d->Enable(true));
    EXPECT_EQ(log.count("SpeexDenoise("), 1);
    EXPECT_EQ(d->Process(block.data(), 160, 16000, 1), 160);
    d->Destroy();
    // The preprocessor keeps one state per channel, so a block of no channels
    // is a denoiser with nothing to do, not a type it does not know.
    log.clear();
    IAudioDenoiseEx* none = IAudioDenoiseEx::Create(16000, 0, kDenoiseSpeex);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(log.count("IAudioDenoiseEx: no match denoise type"), 0);
    none->Enable(true);
    const std::vector<int16_t> before = block;
    EXPECT_EQ(none->Process(block.data(), 160, 16000, 0), 0);
    EXPECT_EQ(block, before);
    none->Destroy();
}

// The webrtc denoiser hands its block through the library's audio buffer,
// which brings the suppressor's output back to 16 bits rounded to the
// nearest step (not cut toward zero): at 16 kHz, where the block is one band,
// every sample is the suppressor's own output rounded.
TEST(AudioDenoiseExTest, WebrtcDenoiserRoundsTheSuppressorsOutput) {
    IAudioDenoiseEx* d = IAudioDenoiseEx::Create(16000, 1, kDenoiseWebrtc);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->Enable(true));
    WebRtcNsInst* reference = WebRtcNs_Create();
    WebRtcNs_Init(reference, 16000);
    WebRtcNs_set_policy(reference, 2);
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0, 1500);
    size_t differing = 0;
    for (int b = 0; b < 50; ++b) {
        std::vector<int16_t> block(160);
        for (auto& v : block) v = static_cast<int16_t>(std::lround(noise(rng)));
        std::vector<float> in(block.begin(), block.end()), out(160);
        const float* inBands[1] = {in.data()};
        float* outBands[1] = {out.data()};
        WebRtcNs_Analyze(reference, in.data());
        WebRtcNs_Process(reference, inBands, 1, outBands);
        ASSERT_EQ(d->Process(block.data(), 160, 16000, 1), 160);
        for (size_t i = 0; i < 160; ++i) {
            const long expected = std::lround(std::fmax(-32768.f, std::fmin(32767.f, out[i])));
            ASSERT_EQ(block[i], expected) << "block " << b << ", sample " << i;
            if (static_cast<long>(out[i]) != expected) ++differing;
        }
    }
    EXPECT_GT(differing, 1000u);  // where cutting toward zero would have given another value
    WebRtcNs_Free(reference);
    d->Destroy();
}

// Noise alone at several formats: each implementation lowers it on every
// channel and hands back the whole block.
TEST(AudioDenoiseExTest, ImplementationsLowerStationaryNoise) {
    struct Case {
        int type, rate, channels;
    } cases[] = {{kDenoiseSpeex, 16000, 2}, {kDenoiseWebrtc, 16000, 1},     {kDenoiseWebrtc, 32000, 2},
                 {kDenoiseSpeex, 48000, 1}, {kDenoiseAecImprove, 32000, 1}, {kDenoiseAecImprove, 16000, 1}};
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " at " << c.rate << "x" << c.channels);
        IAudioDenoiseEx* d = IAudioDenoiseEx::Create(c.rate, c.channels, c.type);
        ASSERT_NE(d, nullptr);
        d->Enable(true);
        const int frame = c.rate / 100;
        const size_t n = static_cast<size_t>(c.rate) * 3;
        std::vector<std::vector<int16_t>> in(c.channels);
        std::vector<int16_t> inter(n * c.channels);
        for (int ch = 0; ch < c.channels; ++ch) {
            in[ch] = toPcm(whiteNoise(n, 0.02f, 131 + ch));
            for (size_t i = 0; i < n; ++i) inter[i * c.channels + ch] = in[ch][i];
        }
        for (size_t f = 0; f + frame <= n; f += frame)
            ASSERT_EQ(d->Process(inter.data() + f * c.channels, frame, c.rate, c.channels), frame * c.channels);
        for (int ch = 0; ch < c.channels; ++ch) {
            std::vector<int16_t> out;
            for (size_t i = n / 2; i < n; ++i) out.push_back(inter[i * c.channels + ch]);
            std::vector<int16_t> ref(in[ch].begin() + static_cast<long>(n / 2), in[ch].end());
            EXPECT_GT(rmsDbfs(ref, 0, ref.size(), 32768) - rmsDbfs(out, 0, out.size(), 32768), 6.0) << ch;
        }
        d->Destroy();
    }
}

TEST(Denoiser32kTest, AnyFormatThroughThirtyTwoKilohertzMono) {
    auto& log = audiotest::EngineLogCapture::instance();
    Denoiser32k dn;
    // Off: untouched; the current type again: nothing logged.
    std::vector<int16_t> block(960, 3000), copy(block);
    dn.Process(reinterpret_cast<uint8_t*>(block.data()), 480, 48000, 2);
    EXPECT_EQ(block, copy);
    log.clear();
    dn.SetDenoiseType(kDenoiseAecImprove);
    EXPECT_EQ(log.count("set noiseType"), 0);
    dn.SetDenoiseType(kDenoiseWebrtc);
    EXPECT_EQ(log.count("Denoiser32k("), 1);
    dn.EnableDenoiser(true);

    // Stereo 48 kHz noise comes back as stereo 48 kHz, quieter on both sides.
    const size_t n = 48000 * 3;
    auto noise = toPcm(whiteNoise(n, 0.02f, 141));
    std::vector<int16_t> stereo(n * 2);
    for (size_t i = 0; i < n; ++i) stereo[2 * i] = stereo[2 * i + 1] = noise[i];
    auto before = stereo;
    for (size_t f = 0; f + 480 <= n; f += 480)
        dn.Process(reinterpret_cast<uint8_t*>(stereo.data() + 2 * f), 480, 48000, 2);
    EXPECT_GT(rmsDbfs(before, n, 2 * n, 32768) - rmsDbfs(stereo, n, 2 * n, 32768), 6.0);
    EXPECT_EQ(stereo[n + 10], stereo[n + 11]);  // the mono result on both channels

    // An 8 kHz block of 80 samples (the file mixer hands blocks of just that
    // length): the 32 kHz work stays in the denoiser's own buffer, and
    // nothing after the block is written.
    std::vector<int16_t> small(320, 0x7777);
    std::fill(small.begin(), small.begin() + 80, int16_t{500});
    dn.Process(reinterpret_cast<uint8_t*>(small.data()), 80, 8000, 1);
    EXPECT_EQ(std::count(small.begin() + 80, small.end(), int16_t{0x7777}), 240);
    // The default type, the engine's own suppressor, at 16 kHz mono.
    Denoiser32k own;
    own.EnableDenoiser(true);
    auto mono = toPcm(whiteNoise(16000 * 3, 0.02f, 142));
    auto monoIn = mono;
    for (size_t f = 0; f + 160 <= mono.size(); f += 160)
        own.Process(reinterpret_cast<uint8_t*>(mono.data() + f), 160, 16000, 1);
    EXPECT_GT(rmsDbfs(monoIn, mono.size() / 2, mono.size(), 32768) - rmsDbfs(mono, mono.size() / 2, mono.size(), 32768),
              6.0);
    // 22050 Hz blocks cannot be converted: left as they were.
    std::vector<int16_t> odd(220, 700), oddCopy(odd);
    dn.Process(reinterpret_cast<uint8_t*>(odd.data()), 220, 22050, 1);
    EXPECT_EQ(odd, oddCopy);
}

}  // namespace
