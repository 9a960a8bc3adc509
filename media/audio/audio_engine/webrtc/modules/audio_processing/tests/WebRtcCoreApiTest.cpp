// Each C core of the pinned library resolves and does its job on real
// signals: a wrong declaration or another library version fails here.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "media/audio/audio_engine/base/testing/SpeechSignals.h"
#include "media/audio/audio_engine/webrtc/modules/audio_processing/WebRtcCoreApi.h"

namespace {

using namespace orvane::audiotest;

constexpr int kRate = 16000;
constexpr size_t kFrame = 160;  // 10 ms

TEST(WebRtcCoreApiTest, VadLabelsSpeechAndSilenceAndRefusesBadModes) {
    WebRtcVadInst* vad = WebRtcVad_Create();
    ASSERT_NE(vad, nullptr);
    ASSERT_EQ(WebRtcVad_Init(vad), 0);
    for (int bad : {-1, 4, 9}) EXPECT_EQ(WebRtcVad_set_mode(vad, bad), -1) << bad;
    ASSERT_EQ(WebRtcVad_set_mode(vad, 2), 0);
    EXPECT_EQ(WebRtcVad_ValidRateAndFrameLength(16000, 160), 0);
    EXPECT_EQ(WebRtcVad_ValidRateAndFrameLength(16000, 100), -1);
    EXPECT_EQ(WebRtcVad_ValidRateAndFrameLength(44100, 441), -1);

    const size_t n = kRate * 6;
    auto active = speechActivity(n, kRate, 3);
    auto pcm = toPcm(speechLike(n, kRate, 3, 0.1f, &active));
    int voicedRight = 0, voicedAll = 0, silentRight = 0, silentAll = 0;
    for (size_t f = 0; f + kFrame <= n; f += kFrame) {
        int v = WebRtcVad_Process(vad, kRate, pcm.data() + f, kFrame);
        ASSERT_GE(v, 0);
        bool allOn = true, allOff = true;
        for (size_t i = f; i < f + kFrame; ++i) allOn = allOn && active[i];
        // Pauses count from 200 ms after a word: the detector holds on briefly.
        for (size_t i = f >= 3200 ? f - 3200 : 0; i < f + kFrame; ++i) allOff = allOff && !active[i];
        // Frames well inside a word or a pause; the edges are the hangover's.
        if (allOn) ++voicedAll, voicedRight += v == 1;
        if (allOff && f > kFrame * 10) ++silentAll, silentRight += v == 0;
    }
    EXPECT_GT(voicedRight, voicedAll * 9 / 10);
    EXPECT_GT(silentRight, silentAll * 8 / 10);
    EXPECT_EQ(WebRtcVad_Process(vad, kRate, pcm.data(), 100), -1);
    WebRtcVad_Free(vad);
}

// The split-radix real DFT against the sums it stands for, in its packed
// layout and sign, with its tables built by the first call; the inverse
// gives n/2 times the samples.
TEST(WebRtcCoreApiTest, RealDftIsThePackedSplitRadixTransformAndInverts) {
    for (int n : {128, 1024}) {
        SCOPED_TRACE(n);
        std::vector<size_t> ip(64, 0);
        std::vector<float> w(static_cast<size_t>(n / 2)), x(static_cast<size_t>(n));
        for (int j = 0; j < n; ++j) x[j] = static_cast<float>(std::sin(0.37 * j) + 0.25 * std::cos(1.9 * j));
        std::vector<float> a = x;
        WebRtc_rdft(static_cast<size_t>(n), 1, a.data(), ip.data(), w.data());
        EXPECT_EQ(ip[0], static_cast<size_t>(n / 4));  // twiddles: n/4 entries
        EXPECT_EQ(ip[1], static_cast<size_t>(n / 4));  // cosines: n/4 entries
        double dc = 0, nyquist = 0;
        for (int j = 0; j < n; ++j) dc += x[j], nyquist += (j % 2 ? -1 : 1) * x[j];
        EXPECT_NEAR(a[0], dc, 1e-3);
        EXPECT_NEAR(a[1], nyquist, 1e-3);
        for (int k : {1, 5, n / 2 - 1}) {
            double c = 0, s = 0;
            for (int j = 0; j < n; ++j)
                c += x[j] * std::cos(2 * M_PI * j * k / n), s += x[j] * std::sin(2 * M_PI * j * k / n);
            EXPECT_NEAR(a[2 * k], c, 1e-3) << k;
            EXPECT_NEAR(a[2 * k + 1], s, 1e-3) << k;
        }
        WebRtc_rdft(static_cast<size_t>(n), -1, a.data(), ip.data(), w.data());
        for (int j = 0; j < n; ++j) ASSERT_NEAR(a[j], x[j] * n / 2, 1e-2) << j;
    }
}

TEST(WebRtcCoreApiTest, QmfSplitSeparatesBandsAndMergesBack) {
    const size_t n = 320 * 50;
    struct Case {
        double frequency;
        bool low;
    } cases[] = {{1000, true}, {12000, false}};
    for (auto c : cases) {
        auto in = toPcm(tone(n, 32000, c.frequency, 0.3f));
        int32_t a1[6] = {}, a2[6] = {}, s1[6] = {}, s2[6] = {};
        std::vector<int16_t> low(n / 2), high(n / 2), out(n);
        for (size_t f = 0; f < n; f += 320) {
            WebRtcSpl_AnalysisQMF(in.data() + f, 320, low.data() + f / 2, high.data() + f / 2, a1, a2);
            WebRtcSpl_SynthesisQMF(low.data() + f / 2, high.data() + f / 2, 160, out.data() + f, s1, s2);
        }
        double el = energy(low, n / 4, n / 2), eh = energy(high, n / 4, n / 2);
        if (c.low)
            EXPECT_GT(el, 100 * eh) << c.frequency;
        else
            EXPECT_GT(eh, 100 * el) << c.frequency;
        // Merged back: the same tone (the all-pass bands shift its phase) at
        // the same level.
        auto crossings = [&](const std::vector<int16_t>& x) {
            int c = 0;
            for (size_t i = n / 2 + 1; i < n; ++i) c += (x[i] < 0) != (x[i - 1] < 0);
            return c;
        };
        EXPECT_NEAR(crossings(out), crossings(in), 4) << c.frequency;
        EXPECT_NEAR(rmsDbfs(out, n / 2, n, 32768), rmsDbfs(in, n / 2, n, 32768), 1.0) << c.frequency;
    }
}

TEST(WebRtcCoreApiTest, NoiseSuppressorLowersStationaryNoiseAndKeepsSpeech) {
    WebRtcNsInst* ns = WebRtcNs_Create();
    ASSERT_NE(ns, nullptr);
    ASSERT_EQ(WebRtcNs_Init(ns, kRate), 0);
    ASSERT_EQ(WebRtcNs_set_policy(ns, 2), 0);
    const size_t n = kRate * 8;
    auto active = speechActivity(n, kRate, 5);
    auto speech = speechLike(n, kRate, 5, 0.08f, &active);
    auto noise = whiteNoise(n, 0.01f, 6);
    auto noisy = mix(speech, noise);
    std::vector<float> scaled(n), out(n);
    for (size_t i = 0; i < n; ++i) scaled[i] = noisy[i] * 32768.f;
    for (size_t f = 0; f + kFrame <= n; f += kFrame) {
        const float* in[1] = {scaled.data() + f};
        float* o[1] = {out.data() + f};
        WebRtcNs_Analyze(ns, in[0]);
        WebRtcNs_Process(ns, in, 1, o);
    }
    float p = WebRtcNs_prior_speech_probability(ns);
    EXPECT_GE(p, 0.f);
    EXPECT_LE(p, 1.f);
    // Noise alone (pauses after the first 2 s) and speech.
    double noiseIn = 0, noiseOut = 0, speechIn = 0, speechOut = 0;
    for (size_t i = 2 * kRate; i < n; ++i) {
        double a = scaled[i] * scaled[i], b = out[i] * out[i];
        bool quiet = true;
        for (size_t k = i >= 800 ? i - 800 : 0; k < std::min(n, i + 800) && quiet; k += 40) quiet = !active[k];
        if (quiet)
            noiseIn += a, noiseOut += b;
        else if (active[i])
            speechIn += a, speechOut += b;
    }
    EXPECT_GT(10 * std::log10(noiseIn / noiseOut), 10.0);
    EXPECT_LT(10 * std::log10(speechIn / speechOut), 3.0);
    WebRtcNs_Free(ns);
}

TEST(WebRtcCoreApiTest, EchoCancellersRemoveFarEndEcho) {
    const size_t n = kRate * 10;
    auto far = speechLike(n, kRate, 11, 0.15f);
    auto h = roomResponse(kRate, 20, 0.5f, 12);
    const size_t delay = kRate * 48 / 1000;
    auto mic = echoOf(far, delay, h);
    auto farPcm = toPcm(far), micPcm = toPcm(mic);

    // The float canceller works on full-scale floats.
    void* aec = WebRtcAec_Create();
    ASSERT_NE(aec, nullptr);
    ASSERT_EQ(WebRtcAec_Init(aec, kRate, kRate), 0);
    WebRtcAecConfig cfg{kWebRtcAecNlpModerate, 0, 1, 1};
    ASSERT_EQ(WebRtcAec_set_config(aec, cfg), 0);
    std::vector<float> farF(farPcm.begin(), farPcm.end()), micF(micPcm.begin(), micPcm.end()), outF(n);
    for (size_t f = 0; f + kFrame <= n; f += kFrame) {
        ASSERT_EQ(WebRtcAec_BufferFarend(aec, farF.data() + f, kFrame), 0);
        const float* in[1] = {micF.data() + f};
        float* o[1] = {outF.data() + f};
        ASSERT_EQ(WebRtcAec_Process(aec, in, 1, o, kFrame, 48, 0), 0);
    }
    EXPECT_GT(erleDb(micF, outF, n / 2, n), 20.0);
    int median = 0, spread = 0;
    float poor = 0;
    EXPECT_EQ(WebRtcAec_GetDelayMetrics(aec, &median, &spread, &poor), 0);
    WebRtcAec_Free(aec);

    // The mobile canceller on 16-bit samples.
    void* aecm = WebRtcAecm_Create();
    ASSERT_NE(aecm, nullptr);
    ASSERT_EQ(WebRtcAecm_Init(aecm, kRate), 0);
    ASSERT_EQ(WebRtcAecm_set_config(aecm, WebRtcAecmConfig{0, 3}), 0);
    std::vector<int16_t> out(n);
    for (size_t f = 0; f + kFrame <= n; f += kFrame) {
        ASSERT_EQ(WebRtcAecm_BufferFarend(aecm, farPcm.data() + f, kFrame), 0);
        ASSERT_EQ(WebRtcAecm_Process(aecm, micPcm.data() + f, nullptr, out.data() + f, kFrame, 48), 0);
    }
    EXPECT_GT(erleDb(micPcm, out, n / 2, n), 10.0);
    EXPECT_EQ(WebRtcAecm_Process(aecm, micPcm.data(), nullptr, out.data(), 100, 48), -1);
    WebRtcAecm_Free(aecm);
}

TEST(WebRtcCoreApiTest, AdaptiveDigitalGainRaisesQuietSpeechWithoutClipping) {
    void* agc = WebRtcAgc_Create();
    ASSERT_NE(agc, nullptr);
    ASSERT_EQ(WebRtcAgc_Init(agc, 0, 255, kWebRtcAgcModeAdaptiveDigital, kRate), 0);
    ASSERT_EQ(WebRtcAgc_set_config(agc, WebRtcAgcConfig{3, 20, 1}), 0);
    WebRtcAgcConfig back{};
    ASSERT_EQ(WebRtcAgc_get_config(agc, &back), 0);
    EXPECT_EQ(back.targetLevelDbfs, 3);
    EXPECT_EQ(back.compressionGaindB, 20);
    const size_t n = kRate * 10;
    auto in = toPcm(speechLike(n, kRate, 21, 0.01f));  // about -40 dBFS while talking
    std::vector<int16_t> out(n);
    int32_t level = 0;
    for (size_t f = 0; f + kFrame <= n; f += kFrame) {
        int16_t* bands[1] = {in.data() + f};
        int16_t* o[1] = {out.data() + f};
        uint8_t saturated = 0;
        int32_t outLevel = 0;
        ASSERT_EQ(WebRtcAgc_Process(agc, bands, 1, kFrame, o, level, &outLevel, 0, &saturated), 0);
        level = outLevel;
    }
    // The gain grows while the controller adapts and then holds.
    const double early = rmsDbfs(out, 0, n / 5, 32768) - rmsDbfs(in, 0, n / 5, 32768);
    const double late = rmsDbfs(out, n / 2, n, 32768) - rmsDbfs(in, n / 2, n, 32768);
    EXPECT_GT(late, 10.0);
    EXPECT_GE(late, early - 0.5);
    int peak = 0;
    for (auto v : out) peak = std::max(peak, std::abs(static_cast<int>(v)));
    EXPECT_LT(peak, 32767);
    WebRtcAgc_Free(agc);
}

}  // namespace
