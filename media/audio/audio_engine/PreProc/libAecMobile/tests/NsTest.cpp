#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numeric>
#include <random>
#include <vector>

#include "media/audio/audio_engine/PreProc/libAecMobile/AecMobile_ns.h"
#include "media/audio/audio_engine/base/testing/SpeechSignals.h"

namespace {

using namespace orvane::audiotest;

struct NsHandle {
    S_NS_State* st = nullptr;
    explicit NsHandle(uint32_t rate) {
        Ns_Create(&st);
        init = Ns_Init(st, rate);
    }
    ~NsHandle() { Ns_Free(st); }
    int init = -1;
};

// The input through the suppressor alone, hop by hop.
std::vector<int16_t> suppressAlone(S_NS_State* st, uint32_t rate, const std::vector<int16_t>& in) {
    const size_t hop = rate / 100;
    std::vector<int16_t> out(in.size());
    for (size_t f = 0; f + hop <= in.size(); f += hop)
        EXPECT_EQ(Ns_Process2(st, in.data() + f, out.data() + f, hop), 0);
    return out;
}

TEST(OwnNsTest, RatesVersionAndTables) {
    NsHandle bad(44100);
    EXPECT_EQ(bad.init, -1);
    char v[8];
    EXPECT_EQ(Ns_get_version(v, 6), -1);
    EXPECT_EQ(Ns_get_version(nullptr, 8), -1);
    ASSERT_EQ(Ns_get_version(v, 7), 0);
    EXPECT_STREQ(v, "Ns V2.");
    std::vector<float> odd(384, 1.f);
    EXPECT_EQ(ns_fft(odd.data(), 384), -1);
    // The suppressor's frames are 128, 256 or 512 points: 1024, which the
    // canceller's transform takes, is refused and left as it was.
    std::vector<float> large(1024, 1.f);
    EXPECT_EQ(ns_fft(large.data(), 1024), -1);
    EXPECT_EQ(ns_ifft(large.data(), 1024), -1);
    EXPECT_EQ(large, std::vector<float>(1024, 1.f));
    // The transform pair restores its input.
    for (int n : {128, 256, 512}) {
        std::vector<float> x(n), y;
        std::mt19937 rng(n);
        for (auto& s : x) s = static_cast<float>(rng() % 2000) - 1000.f;
        y = x;
        ASSERT_EQ(ns_fft(y.data(), n), 0);
        ASSERT_EQ(ns_ifft(y.data(), n), 0);
        for (int i = 0; i < n; ++i) ASSERT_NEAR(y[i], x[i], 0.05f) << n << " " << i;
    }
    // Band mapping keeps the total power and a flat gain stays flat.
    for (uint32_t rate : {8000u, 16000u, 32000u}) {
        const int bins = rate == 8000 ? 65 : rate == 16000 ? 129 : 257;
        std::vector<float> p(bins, 2.f), g(bins);
        float bands[24];
        Bin2Bark(p.data(), bands, bins, rate);
        EXPECT_NEAR(std::accumulate(bands, bands + 24, 0.f), 2.f * bins, 1e-3) << rate;
        float ones[24];
        std::fill(ones, ones + 24, 0.5f);
        Bark2Bin(ones, g.data(), bins, rate);
        for (float x : g) EXPECT_NEAR(x, 0.5f, 1e-5);
    }
    EXPECT_GT(ExpExpIntHalf(0.01f), ExpExpIntHalf(1.f));
    EXPECT_NEAR(ExpExpIntHalf(100.f), ExpExpIntHalf(5.12f), 1e-6);
}

// The band tables: one bin's power lands in its two bands by their weights.
// At 16 kHz the rows the suppressor was tuned with; at every rate bin 0
// wholly in band 0, the last bin as the one before it, and the positions
// rising from band 0 to band 23 with ever more bins per band overall.
TEST(OwnNsTest, BandTablesFollowTheTunedRows) {
    struct Row {
        uint32_t rate;
        int bin, lower;
        float wLower, wUpper;
    };
    const Row rows[] = {
        {16000, 0, 0, 1.f, 0.f},
        {16000, 1, 0, 0.3407f, 0.6593f},
        {16000, 64, 18, 0.1149f, 0.8851f},
        {16000, 128, 22, 0.0447f, 0.9553f},
        {8000, 0, 0, 1.f, 0.f},
        {32000, 0, 0, 1.f, 0.f},
    };
    auto bandsOf = [](uint32_t rate, int bin, float* bands) {
        const int bins = rate == 8000 ? 65 : rate == 16000 ? 129 : 257;
        std::vector<float> p(bins, 0.f);
        p[bin] = 1.f;
        Bin2Bark(p.data(), bands, bins, rate);
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.rate << " bin " << r.bin);
        float bands[24];
        bandsOf(r.rate, r.bin, bands);
        for (int b = 0; b < 24; ++b) {
            const float expected = b == r.lower ? r.wLower : b == r.lower + 1 ? r.wUpper : 0.f;
            EXPECT_NEAR(bands[b], expected, 1e-4) << "band " << b;
        }
    }
    for (uint32_t rate : {8000u, 16000u, 32000u}) {
        SCOPED_TRACE(rate);
        const int bins = rate == 8000 ? 65 : rate == 16000 ? 129 : 257;
        double last = -1;
        std::vector<int> perBand(24, 0);
        for (int k = 0; k < bins; ++k) {
            float bands[24];
            bandsOf(rate, k, bands);
            double pos = 0;  // where the bin sits: the weighted band index
            for (int b = 0; b < 24; ++b) pos += b * bands[b];
            if (k < bins - 1) {
                EXPECT_GT(pos, last) << "bin " << k;
            }
            last = pos;
            ++perBand[static_cast<int>(pos)];
            if (k == bins - 2) {
                EXPECT_GE(pos, 22.0) << "the band below the last";
            }
        }
        // Fewer bins in the lower half of the bands than in the upper quarter.
        EXPECT_LT(std::accumulate(perBand.begin(), perBand.begin() + 12, 0),
                  std::accumulate(perBand.begin() + 18, perBand.end(), 0));
    }
}

// Speech in stationary noise: the pauses lose at least 12 dB, the words keep
// most of their level, and the segmental signal-to-noise ratio improves.
// The band powers are each band's shares added in bin order, to the bit:
// the reference adds every bin's shares (read back from one-bin spectra)
// into the bands one bin after another, as the plain mapping does.
TEST(OwnNsTest, BandPowersAddTheSharesInBinOrder) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.f, 1e6f);
    for (uint32_t rate : {8000u, 16000u, 32000u}) {
        SCOPED_TRACE(rate);
        const int bins = rate == 8000 ? 65 : rate == 16000 ? 129 : 257;
        std::vector<std::vector<float>> share(bins, std::vector<float>(24));
        for (int k = 0; k < bins; ++k) {
            std::vector<float> one(bins, 0.f);
            one[k] = 1.f;
            Bin2Bark(one.data(), share[k].data(), bins, rate);
        }
        for (int round = 0; round < 20; ++round) {
            std::vector<float> p(bins);
            for (auto& v : p) v = u(rng) * (round % 2 ? 1.f : 1e-9f);
            float expected[24] = {}, bands[24];
            for (int k = 0; k < bins; ++k)
                for (int b = 0; b < 24; ++b)
                    if (share[k][b] != 0.f) expected[b] += p[k] * share[k][b];
            Bin2Bark(p.data(), bands, bins, rate);
            for (int b = 0; b < 24; ++b) ASSERT_EQ(bands[b], expected[b]) << "band " << b;
        }
    }
}

TEST(OwnNsTest, SuppressesStationaryNoiseAndKeepsSpeech) {
    for (uint32_t rate : {8000u, 16000u, 32000u}) {
        SCOPED_TRACE(rate);
        NsHandle ns(rate);
        ASSERT_EQ(ns.init, 0);
        const int hop = static_cast<int>(rate / 100);
        const size_t n = rate * 8;
        auto active = speechActivity(n, static_cast<int>(rate), 201);
        auto speech = toPcm(speechLike(n, static_cast<int>(rate), 201, 0.08f, &active));
        auto noise = toPcm(whiteNoise(n, 0.008f, 202));
        std::vector<int16_t> noisy(n);
        for (size_t i = 0; i < n; ++i) noisy[i] = static_cast<int16_t>(speech[i] + noise[i]);
        const auto out = suppressAlone(ns.st, rate, noisy);
        // Output lags the input by the frame overlap.
        const size_t lag = static_cast<size_t>((rate == 8000 ? 128 : rate == 16000 ? 256 : 512) - hop);
        double noiseIn = 0, noiseOut = 0, speechIn = 0, speechOut = 0;
        for (size_t i = n / 4; i + lag < n; ++i) {
            bool quiet = true;
            for (size_t k = i >= rate / 5 ? i - rate / 5 : 0; k < std::min(n, i + rate / 5) && quiet; k += 40)
                quiet = !active[k];
            const double a = static_cast<double>(noisy[i]) * noisy[i],
                         b = static_cast<double>(out[i + lag]) * out[i + lag];
            if (quiet)
                noiseIn += a, noiseOut += b;
            else if (active[i])
                speechIn += a, speechOut += b;
        }
        EXPECT_GT(10 * std::log10(noiseIn / noiseOut), 12.0);
        EXPECT_LT(10 * std::log10(speechIn / speechOut), 4.0);
        EXPECT_EQ(Ns_GetEchoState(ns.st), 0);
    }
}

TEST(OwnNsTest, EchoEstimateWithDriftSetsTheEchoState) {
    NsHandle ns(16000);
    std::vector<int16_t> sig(160), echo(160, 0), out(160);
    std::mt19937 rng(3);
    for (int f = 0; f < 20; ++f) {
        for (auto& s : sig) s = static_cast<int16_t>(static_cast<int>(rng() % 2000) - 1000);
        Ns_Process(ns.st, sig.data(), echo.data(), out.data(), 160);
    }
    Ns_Set_DelayDrifting();
    Ns_Process(ns.st, sig.data(), echo.data(), out.data(), 160);
    EXPECT_EQ(Ns_GetEchoState(ns.st), 1);
}

// A note held for 400 ms (a whistle, a sung vowel) fills one or two bands.
// A canceller that plays the other side while it is held may take some of
// the other side for echo: its output then carries what it subtracted, and
// its echo estimate is that. While there is an echo estimate, a low band
// (below 750 Hz) held near its floor takes every bin above it down to its
// own gain: a note with nothing beneath it goes with the low band, a note
// over a low tone of the near end keeps its level. Without an echo estimate
// the note stays; a note that is itself no more than the echo estimate goes.
TEST(OwnNsTest, BesideAnEchoEstimateANoteOverAQuietLowBandGoesWithIt) {
    struct Row {
        const char* what;
        double echoDb;     // the echo estimate against the note (-200: none)
        bool inSignal;     // the canceller subtracted it from its output
        double echoHz;     // 0: white noise
        double lowHz;      // a near-end tone in the low band as loud as the note (0: none)
        double maxLossDb;  // the note's own level lost past its first 100 ms
        double minLossDb;
    };
    const Row rows[] = {
        {"no echo estimate", -200, false, 1000, 0, 2, -1},
        {"the canceller's output at another pitch, 6 dB down", -6, true, 1000, 0, 200, 10},
        {"the canceller's output at another pitch, as loud", 0, true, 1000, 0, 200, 10},
        {"a broadband estimate in the output, 30 dB down", -30, true, 0, 0, 200, 10},
        {"over a low tone, the canceller's output at another pitch, 6 dB down", -6, true, 1000, 300, 2, -1},
        {"over a low tone, a broadband estimate in the output, 30 dB down", -30, true, 0, 300, 2, -1},
        {"the note is the echo estimate", 0, false, 1500, 0, 200, 10},
    };
    constexpr uint32_t kRate = 16000;
    constexpr int kHop = 160;
    constexpr double kNoteHz = 1500;
    const size_t n = kRate * 8, on = kRate * 4 / 10, period = kRate;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        NsHandle ns(kRate);
        ASSERT_EQ(ns.init, 0);
        std::vector<int16_t> signal(n, 0), echo(n, 0), out(n, 0);
        std::vector<double> note(n, 0);
        std::mt19937 rng(5);
        std::normal_distribution<double> white(0, 1);
        const double a = 3277, e = a * std::pow(10, r.echoDb / 20);
        // The notes start 200 ms in, after the stream's first frames.
        for (size_t i = kRate / 5; i < n; ++i) {
            if ((i - kRate / 5) % period >= on) continue;
            note[i] = a * std::sin(2 * M_PI * kNoteHz * double(i) / kRate);
            const double x =
                r.echoHz > 0 ? std::sqrt(2.0) * std::sin(2 * M_PI * r.echoHz * double(i) / kRate) : white(rng);
            echo[i] = static_cast<int16_t>(std::lround(e / std::sqrt(2.0) * x));
            const double low = r.lowHz > 0 ? a * std::sin(2 * M_PI * r.lowHz * double(i) / kRate) : 0.0;
            signal[i] = static_cast<int16_t>(std::lround(note[i] + low - (r.inSignal ? echo[i] : 0)));
        }
        for (size_t f = 0; f + kHop <= n; f += kHop)
            ASSERT_EQ(Ns_Process(ns.st, signal.data() + f, echo.data() + f, out.data() + f, kHop), 0);
        // The note's own part of the last four notes, from 100 ms in to their
        // end (the output lags the input by the frame overlap).
        const size_t lag = 256 - kHop;
        double in = 0, kept = 0;
        for (size_t start = n - 4 * period + kRate / 5; start + on <= n; start += period) {
            std::complex<double> x, y;
            for (size_t i = start + kRate / 10; i < start + on && i + lag < n; ++i) {
                const std::complex<double> w = std::polar(1.0, -2 * M_PI * kNoteHz * double(i) / kRate);
                x += note[i] * w;
                y += double(out[i + lag]) * w;
            }
            in += std::norm(x), kept += std::norm(y);
        }
        ASSERT_GT(in, 0);
        const double lossDb = 10 * std::log10(in / std::max(kept, 1e-9));
        EXPECT_LT(lossDb, r.maxLossDb);
        EXPECT_GT(lossDb, r.minLossDb);
    }
}

TEST(OwnNsTest, EqualiserOnlyAtSixteenKilohertz) {
    NsHandle a(8000), b(16000);
    Ns_SetSpectrumEQ(a.st);
    Ns_SetSpectrumEQ(b.st);
    EXPECT_EQ(a.st->spectrumEq, nullptr);
    ASSERT_NE(b.st->spectrumEq, nullptr);
    EXPECT_FLOAT_EQ(b.st->spectrumEq[64], 1.f);
    EXPECT_FLOAT_EQ(b.st->spectrumEq[128], 0.4016f);
    Ns_Init(b.st, 16000);  // initialisation turns it off
    EXPECT_EQ(b.st->spectrumEq, nullptr);
}

// Without an echo estimate the gain's floor is -20 dB in every band: a
// stationary noise alone settles about 20 dB down and never further, no
// comfort noise is added (the output's quiet stretches stay as quiet as the
// floor makes them), and the echo side's memory does not move. An offset
// goes: the DC term of every frame is taken out.
TEST(OwnNsTest, WithoutEchoEstimateNoiseSettlesAtTheTwentyDecibelFloor) {
    for (uint32_t rate : {8000u, 16000u, 32000u}) {
        SCOPED_TRACE(rate);
        const size_t n = rate * 4;
        auto noise = toPcm(whiteNoise(n, 0.03f, 301));
        std::vector<int16_t> in(n);
        for (size_t i = 0; i < n; ++i) in[i] = static_cast<int16_t>(noise[i] + 2000);
        NsHandle ns(rate);
        ASSERT_EQ(ns.init, 0);
        const auto out = suppressAlone(ns.st, rate, in);
        const size_t from = n / 2;
        double mean = 0;
        for (size_t i = from; i < n; ++i) mean += out[i];
        mean /= static_cast<double>(n - from);
        EXPECT_LT(std::fabs(mean), 60.0) << "the offset went through";
        const double down = 10 * std::log10(energy(noise, from, n) / energy(out, from, n));
        EXPECT_GT(down, 15.0);
        EXPECT_LT(down, 20.5);
        EXPECT_FLOAT_EQ(ns.st->echoFloorDb, -70.f);
        EXPECT_FLOAT_EQ(ns.st->levelRatioDb, 0.f);
        EXPECT_EQ(Ns_GetEchoState(ns.st), 0);
    }
}

// The onset detector switches the noise tracker to its long memory at the
// first speech-like onset: a voiced sound rising out of a quiet room. A hiss
// of the same level rising as suddenly is no speech (its neighbouring samples
// do not go together) and leaves the short memory; and once switched, the
// mode stays through silence until the next initialisation.
TEST(OwnNsTest, AVoicedOnsetSwitchesTheNoiseTrackerToItsLongMemoryForGood) {
    const uint32_t rate = 16000;
    const int hop = 160;
    const size_t quiet = rate, loud = rate / 2;
    const struct {
        const char* what;
        bool voiced;
        int mode;
    } cases[] = {{"voiced onset", true, 1}, {"hiss onset", false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NsHandle ns(rate);
        ASSERT_EQ(ns.init, 0);
        auto room = toPcm(whiteNoise(quiet, 0.0005f, 311));
        std::vector<float> rise = c.voiced ? tone(loud, rate, 140.0, 0.2f) : whiteNoise(loud, 0.14f, 312);
        // The hiss at the top of the band: each sample against the one before.
        if (!c.voiced)
            for (size_t i = 0; i < rise.size(); i += 2) rise[i] = -rise[i + 1 < rise.size() ? i + 1 : i];
        std::vector<int16_t> in(room);
        const auto risePcm = toPcm(rise);
        in.insert(in.end(), risePcm.begin(), risePcm.end());
        std::vector<int16_t> out(in.size());
        for (size_t f = 0; f + hop <= in.size(); f += hop) {
            if (f < quiet) {
                ASSERT_EQ(ns.st->onsetMode, 0) << f;
            }
            Ns_Process2(ns.st, in.data() + f, out.data() + f, hop);
        }
        EXPECT_EQ(ns.st->onsetMode, c.mode);
        std::vector<int16_t> silence(hop, 0), o(hop);
        for (int f = 0; f < 100; ++f) Ns_Process2(ns.st, silence.data(), o.data(), hop);
        EXPECT_EQ(ns.st->onsetMode, c.mode);
        ASSERT_EQ(Ns_Init(ns.st, rate), 0);
        EXPECT_EQ(ns.st->onsetMode, 0);
    }
}

// The frame takes one hop whatever the count; the count says how many
// samples the level measures read, the onset detector's among them.
TEST(OwnNsTest, TheCountSetsHowManySamplesTheOnsetLevelReads) {
    const uint32_t rate = 16000;
    const int hop = 160;
    NsHandle ns(rate);
    ASSERT_EQ(ns.init, 0);
    std::vector<int16_t> in(2 * hop, 0), out(2 * hop, 7);
    std::fill(in.begin() + hop, in.end(), int16_t(16384));
    ASSERT_EQ(Ns_Process2(ns.st, in.data(), out.data(), 2 * hop), 0);
    // One call: the level is gathered, the evaluation comes every second call.
    EXPECT_EQ(ns.st->onsetCount, 2 * hop);
    EXPECT_NEAR(ns.st->onsetLevel, hop * 16384.0 / 32767.0, 1e-2);
    EXPECT_EQ(out[hop], 7);  // one hop written
}

// The frame machinery takes a whole hop whatever the count: a count below one
// hop only shortens what the level measures read; the frame still holds the
// hop's samples and a whole hop comes out.
TEST(OwnNsTest, AShortCountStillFramesAndWritesAWholeHop) {
    const uint32_t rate = 16000;
    const int hop = 160, n = 256;
    NsHandle ns(rate);
    ASSERT_EQ(ns.init, 0);
    std::vector<int16_t> in(hop, 1000), out(hop, 7);
    ASSERT_EQ(Ns_Process2(ns.st, in.data(), out.data(), hop / 2), 0);
    EXPECT_EQ(ns.st->onsetCount, hop / 2);
    // After the call the buffer has moved left by one hop: what is left of it
    // is the hop's last n - hop samples, past the count among them.
    for (int i = 0; i < n - hop; ++i) ASSERT_EQ(ns.st->inBuf[i], 1000.f) << i;
    int untouched = 0;
    for (int i = 0; i < hop; ++i) untouched += out[i] == 7;
    EXPECT_LT(untouched, hop / 2);
}

}  // namespace
