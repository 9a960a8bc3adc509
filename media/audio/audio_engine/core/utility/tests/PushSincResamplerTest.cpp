#include <gtest/gtest.h>

extern "C" {
#include <kissfft/kiss_fftr.h>
}

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <memory>
#include <vector>

#include "media/audio/audio_engine/core/utility/AudioResamplerEx.h"

namespace {

struct Deleter {
    void operator()(IAudioResamplerEx* r) const { IAudioResamplerEx::Destroy(r); }
};
using Conv = std::unique_ptr<IAudioResamplerEx, Deleter>;

constexpr double kAmplitude = 16000.0;  // -6 dBFS

// 4-term Blackman-Harris: side lobes near -92 dB, far below what is judged.
std::vector<double> blackmanHarris(size_t n) {
    std::vector<double> w(n);
    for (size_t i = 0; i < n; ++i) {
        const double x = 2 * M_PI * static_cast<double>(i) / static_cast<double>(n);
        w[i] = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
    }
    return w;
}

struct Spectrum {
    int rate = 0;
    size_t n = 0;
    std::vector<double> windowed;  // the analysed output, windowed
    std::vector<double> level;     // per bin, relative to the input tone (linear)
    double windowSum = 0;
    // The level of a sinusoid at exactly f (a windowed DFT at that frequency).
    double at(double f) const {
        std::complex<double> s = 0;
        for (size_t i = 0; i < n; ++i)
            s += windowed[i] * std::polar(1.0, -2 * M_PI * f * static_cast<double>(i) / rate);
        return 2 * std::abs(s) / windowSum / kAmplitude;
    }
};

// A tone of frequency f through the engine's converter for one rate pair;
// the spectrum of the output once the filter has settled.
Spectrum convertTone(int src, int dst, double f) {
    const unsigned sf = static_cast<unsigned>(src / 100), df = static_cast<unsigned>(dst / 100);
    Conv conv(IAudioResamplerEx::Create(sf, static_cast<unsigned>(src), 1, df, static_cast<unsigned>(dst), 1, "test"));
    if (!conv) return {};
    size_t n = 1;
    while (n < static_cast<size_t>(dst / 6)) n <<= 1;
    const size_t settle = 5 * df;  // 50 ms, several times the filter's length
    std::vector<int16_t> out;
    std::vector<int16_t> in(sf), block(df);
    for (size_t b = 0; out.size() < settle + n; ++b) {
        for (unsigned i = 0; i < sf; ++i)
            in[i] = static_cast<int16_t>(
                std::lround(kAmplitude * std::sin(2 * M_PI * f * static_cast<double>(b * sf + i) / src)));
        if (!conv->Convert(in.data(), sf, block.data(), df)) return {};
        out.insert(out.end(), block.begin(), block.end());
    }
    Spectrum s;
    s.rate = dst;
    s.n = n;
    const auto w = blackmanHarris(n);
    s.windowed.resize(n);
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i) {
        s.windowed[i] = w[i] * out[settle + i];
        x[i] = static_cast<float>(s.windowed[i]);
        s.windowSum += w[i];
    }
    kiss_fftr_cfg cfg = kiss_fftr_alloc(static_cast<int>(n), 0, nullptr, nullptr);
    std::vector<kiss_fft_cpx> X(n / 2 + 1);
    kiss_fftr(cfg, x.data(), X.data());
    kiss_fftr_free(cfg);
    s.level.resize(n / 2 + 1);
    for (size_t k = 0; k <= n / 2; ++k) s.level[k] = 2 * std::hypot(X[k].r, X[k].i) / s.windowSum / kAmplitude;
    return s;
}

double dB(double v) { return 20 * std::log10(std::max(v, 1e-12)); }

// The strongest component of the output other than the tone itself: the
// image (up) or alias (down) products, anywhere in the output band.
double worstProductDb(const Spectrum& s, double toneHz) {
    const double binHz = static_cast<double>(s.rate) / static_cast<double>(s.n);
    double worst = 0;
    for (size_t k = 0; k < s.level.size(); ++k) {
        const double hz = static_cast<double>(k) * binHz;
        if (toneHz < s.rate / 2.0 && std::abs(hz - toneHz) <= 10 * binHz) continue;  // the tone's main lobe
        worst = std::max(worst, s.level[k]);
    }
    return dB(worst);
}

struct Pair {
    int src, dst;
};

// Every conversion between the rates the engine meets (devices, codecs,
// processing chain, files): each image or alias product at most -60 dBc
// over the whole output band, and the passband flat to +-1 dB up to 0.9 of
// the lower Nyquist frequency.
TEST(PushSincResampler, ImagesAndAliasesStay60dBDownAndThePassbandIsFlat) {
    const int rates[] = {8000, 16000, 24000, 32000, 44100, 48000, 96000};
    double worstOverall = -200;
    for (int src : rates)
        for (int dst : rates) {
            if (src == dst) continue;
            SCOPED_TRACE(testing::Message() << src << " -> " << dst);
            const double lowNyq = std::min(src, dst) / 2.0, inNyq = src / 2.0;
            std::vector<double> tones;
            for (double p : {0.02, 0.3, 0.61, 0.9}) tones.push_back(p * lowNyq);
            // Beyond the passband: the transition band's edge, what a shorter
            // filter let through (an 8.3 kHz tone going to 16 kHz), and on up to
            // the input's Nyquist frequency.
            for (double p : {0.97, 1.0375, 1.1, 1.4, 1.9, 2.7, 3.6, 4.9, 6.3, 8.8, 11.5})
                if (p * lowNyq < 0.985 * inNyq) tones.push_back(p * lowNyq);
            tones.push_back(0.985 * inNyq);
            double worstPair = -200, flatMin = 100, flatMax = -100;
            for (double f : tones) {
                const Spectrum s = convertTone(src, dst, f);
                ASSERT_EQ(s.level.empty(), false) << "no converter";
                const double product = worstProductDb(s, f);
                EXPECT_LE(product, -60.0) << "tone " << f << " Hz";
                worstPair = std::max(worstPair, product);
                if (f <= 0.9 * lowNyq + 1e-9) {
                    const double gain = dB(s.at(f));
                    flatMin = std::min(flatMin, gain);
                    flatMax = std::max(flatMax, gain);
                    EXPECT_NEAR(gain, 0.0, 1.0) << "passband tone " << f << " Hz";
                }
            }
            worstOverall = std::max(worstOverall, worstPair);
            std::printf("%6d -> %6d: worst product %6.1f dBc, passband %+.2f..%+.2f dB\n", src, dst, worstPair, flatMin,
                        flatMax);
        }
    std::printf("worst product over every pair: %.1f dBc\n", worstOverall);
}

// The longest run of consecutive samples below the level.
size_t longestRunBelow(const std::vector<int16_t>& x, double level) {
    size_t run = 0, longest = 0;
    for (int16_t v : x) {
        run = std::abs(static_cast<double>(v)) < level ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// A converter made for a stream that already plays (the device or the
// processing chain changed format under it) starts with the stream, not with
// the filter's half length of silence; one whose stream starts silent
// invents nothing.
TEST(PushSincResampler, AConverterMadeMidStreamStartsWithoutSilence) {
    struct Pair {
        unsigned src, dst;
    } pairs[] = {{48000, 16000}, {16000, 44100}, {48000, 44100}, {44100, 48000}, {8000, 48000}, {32000, 16000}};
    const double f = 1000, amplitude = 10000;
    const size_t offset = 12345;  // samples the stream has played before the converter exists
    for (const Pair& p : pairs) {
        SCOPED_TRACE(testing::Message() << p.src << " -> " << p.dst);
        const unsigned sf = p.src / 100, df = p.dst / 100;
        for (bool silentStart : {false, true}) {
            Conv conv(IAudioResamplerEx::CreateForPlayingStream(sf, p.src, 1, df, p.dst, 1, "test"));
            ASSERT_TRUE(conv);
            std::vector<int16_t> in(sf), block(df), out;
            for (size_t b = 0; b < 3; ++b) {
                for (unsigned i = 0; i < sf; ++i) {
                    const double t = static_cast<double>(offset + b * sf + i) / p.src;
                    in[i] = silentStart && b == 0
                                ? 0
                                : static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * f * t)));
                }
                ASSERT_TRUE(conv->Convert(in.data(), sf, block.data(), df));
                out.insert(out.end(), block.begin(), block.end());
            }
            if (silentStart) {
                EXPECT_TRUE(std::all_of(out.begin(), out.begin() + df / 2, [](int16_t v) { return v == 0; }))
                    << "the first output of a silent start is silent";
            } else {
                // A 1 kHz tone stays under 2 % of its amplitude for a small
                // fraction of a sample around each zero crossing.
                EXPECT_LE(longestRunBelow(out, 0.02 * amplitude), 2u);
            }
            // Either way the tone comes through at its level once it runs.
            const std::vector<int16_t> last(out.end() - df, out.end());
            const int16_t peak = *std::max_element(last.begin(), last.end());
            EXPECT_NEAR(peak, amplitude, 0.05 * amplitude);
        }
    }
}

}  // namespace
