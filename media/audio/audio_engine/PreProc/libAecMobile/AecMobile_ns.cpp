#include "media/audio/audio_engine/PreProc/libAecMobile/AecMobile_ns.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "media/audio/audio_engine/PreProc/libAecMobile/aec_fft.h"

namespace {

constexpr int kBands = 24;
constexpr float kEps = 1e-10f;

struct Tables {
    float Win128[128], Win256[256], Win512[512];
    float EXP_EXPINT_TABLE[512];
    float cos_table[128], sin_table[128];
    // Band tables per rate: lower band and its weight (upper = lower + 1).
    struct Bands {
        int bins = 0;
        bool rising = false;  // no bin's lower band below the bin before it's
        int16_t lower[257];
        float wLower[257], wUpper[257];
    } bands[3];
    float SpectrumEQ[129];
};

void makeWindow(float* w, int n, int hop) {
    const int m = n - hop;
    for (int i = 0; i < n; ++i) {
        if (i < m)
            w[i] = static_cast<float>(std::sin(M_PI * i / (2.0 * m)));
        else if (i <= hop)
            w[i] = 1.f;
        else
            w[i] = static_cast<float>(std::sin(M_PI * (n - i) / (2.0 * m)));
    }
}

double bark(double f) { return 13.0 * std::atan(0.00076 * f) + 3.5 * std::atan((f / 7500.0) * (f / 7500.0)); }

// Band position (0 to 23) of bin k of `bins` on the plain Bark scale.
double barkPosition(int k, int bins, double rate) {
    return (kBands - 1) * bark(k * rate / 2 / (bins - 1)) / bark(rate / 2);
}

// The suppressor's bands are the Bark scale as its tuning fixed them: at
// 16 kHz bin 1 sits at 0.6593, bin 64 (4 kHz) at 18.8851 and bin 127 at
// 22.9553 of the 24 bands, a little above the plain scale in the middle.
// The difference to the plain scale at those bins, spread linearly over
// the band (in fractions of the Nyquist frequency), shapes every rate.
struct TunedPosition {
    int bin;
    double position;
};
constexpr TunedPosition kTuned16k[] = {{1, 0.6593}, {64, 18.8851}, {127, 22.9553}};

double tuning(double x) {
    double px = 0, pr = 0;  // 0 Hz is band 0 exactly
    for (const TunedPosition& t : kTuned16k) {
        const double tx = t.bin / 128.0, tr = t.position - barkPosition(t.bin, 129, 16000);
        if (x <= tx) return pr + (tr - pr) * (x - px) / (tx - px);
        px = tx, pr = tr;
    }
    return pr * (1.0 - x) / (1.0 - px);  // and the Nyquist frequency band 23
}

// Bins spread over 24 bands, 0 Hz in band 0 and the Nyquist frequency in
// band 23; each bin shares itself between two neighbouring bands by its
// position between them.
void makeBands(Tables::Bands& b, int bins, double rate) {
    b.bins = bins;
    for (int k = 0; k < bins; ++k) {
        const double pos = barkPosition(k, bins, rate) + tuning(static_cast<double>(k) / (bins - 1));
        int lower = std::min(static_cast<int>(pos), kBands - 2);
        b.lower[k] = static_cast<int16_t>(lower);
        b.wUpper[k] = static_cast<float>(pos - lower);
        b.wLower[k] = 1.f - b.wUpper[k];
    }
    b.lower[0] = 0, b.wLower[0] = 1.f, b.wUpper[0] = 0.f;
    b.lower[bins - 1] = b.lower[bins - 2];
    b.wLower[bins - 1] = b.wLower[bins - 2];
    b.wUpper[bins - 1] = b.wUpper[bins - 2];
    b.rising = true;
    for (int k = 1; k < bins; ++k) b.rising = b.rising && b.lower[k] >= b.lower[k - 1];
}

// exp(E1(x)/2), E1 by its series (x at most 5.12).
double expExpIntHalf(double x) {
    double sum = 0, term = 1;
    for (int k = 1; k < 80; ++k) {
        term *= -x / k;
        sum += term / k;
    }
    const double e1 = -0.5772156649015329 - std::log(x) - sum;
    return std::exp(0.5 * e1);
}

const float kSpectrumEqTail[64] = {
    0.9376f, 0.8830f, 0.8351f, 0.7929f, 0.7556f, 0.7224f, 0.6929f, 0.6665f, 0.6429f, 0.6217f, 0.6026f, 0.5854f, 0.5698f,
    0.5557f, 0.5429f, 0.5312f, 0.5206f, 0.5109f, 0.5021f, 0.4940f, 0.4866f, 0.4798f, 0.4735f, 0.4678f, 0.4626f, 0.4577f,
    0.4533f, 0.4492f, 0.4454f, 0.4419f, 0.4387f, 0.4357f, 0.4330f, 0.4304f, 0.4281f, 0.4259f, 0.4239f, 0.4221f, 0.4203f,
    0.4187f, 0.4173f, 0.4159f, 0.4146f, 0.4134f, 0.4124f, 0.4113f, 0.4104f, 0.4095f, 0.4087f, 0.4080f, 0.4073f, 0.4066f,
    0.4060f, 0.4055f, 0.4049f, 0.4045f, 0.4040f, 0.4036f, 0.4032f, 0.4028f, 0.4025f, 0.4022f, 0.4019f, 0.4016f};

const Tables& tables() {
    static const Tables t = [] {
        Tables x{};
        makeWindow(x.Win128, 128, 80);
        makeWindow(x.Win256, 256, 160);
        makeWindow(x.Win512, 512, 320);
        for (int i = 1; i <= 512; ++i) x.EXP_EXPINT_TABLE[i - 1] = static_cast<float>(expExpIntHalf(0.01 * i));
        for (int i = 0; i < 128; ++i) {
            x.cos_table[i] = static_cast<float>(std::cos(2 * M_PI * i / 127));
            x.sin_table[i] = static_cast<float>(std::sin(2 * M_PI * i / 127));
        }
        makeBands(x.bands[0], 65, 8000);
        makeBands(x.bands[1], 129, 16000);
        makeBands(x.bands[2], 257, 32000);
        for (int k = 0; k <= 64; ++k) x.SpectrumEQ[k] = 1.f;
        for (int k = 65; k <= 128; ++k) x.SpectrumEQ[k] = kSpectrumEqTail[k - 65];
        return x;
    }();
    return t;
}

const Tables::Bands& bandsFor(uint32_t rate) { return tables().bands[rate == 8000 ? 0 : rate == 16000 ? 1 : 2]; }

// A sample on the scale of its own sign's full range, and its magnitude.
float toFloat(int16_t x) { return x < 0 ? x / 32768.f : x / 32767.f; }
float magnitude(int16_t x) { return std::fabs(toFloat(x)); }

int16_t Float2Short(float v) {
    if (v > 32767.f) return 32767;
    if (v < -32768.f) return -32768;
    return static_cast<int16_t>(v);
}

void powerSpectrum(const float* y, float* p, int n) {
    const int bins = n / 2 + 1;
    p[0] = y[0] * y[0];
    p[bins - 1] = y[1] * y[1];
    for (int k = 1; k < bins - 1; ++k) p[k] = y[2 * k] * y[2 * k] + y[2 * k + 1] * y[2 * k + 1];
}

void MultiByGain(float* y, const float* g, int bins) {
    y[0] = 0;
    y[1] *= g[bins - 1];
    for (int k = 1; k < bins - 1; ++k) y[2 * k] *= g[k], y[2 * k + 1] *= g[k];
}

// The onset detector: level per two calls, a slow tracker and a confidence;
// the first speech-like onset switches the noise tracker to its long memory.
void detectOnset(S_NS_State* st, const int16_t* x, int samples) {
    for (int i = 0; i < samples; ++i) st->onsetLevel += magnitude(x[i]);
    st->onsetCount += samples;
    ++st->callCounter;
    if (st->callCounter % 2 != 0) return;
    const float Q = std::max(st->onsetLevel / std::max(st->onsetCount, 1), 1e-5f);
    st->onsetLevel = 0, st->onsetCount = 0;
    bool onset = false;
    if (st->callCounter <= 8) {
        st->onsetTracker = Q;
    } else {
        st->onsetTracker = 0.9372095f * st->onsetTracker + 0.06279052f * Q;
        if (st->onsetTracker > Q) {
            st->onsetConfidence *= 0.99010676f;
        } else if (Q > 4 * st->onsetTracker) {
            st->onsetConfidence += 0.1470722f + 0.5882888f;
            onset = true;
        } else if (Q > 2 * st->onsetTracker) {
            st->onsetConfidence += 0.1470722f;
            onset = true;
        }
        st->onsetConfidence = std::min(st->onsetConfidence, 1.f);
    }
    if (st->onsetMode == 0 && onset) {
        // Neighbouring samples that go together (a voiced sound) sum up; with
        // their signs, a hiss's cancel out.
        float r = 0;
        for (int i = 0; i + 1 < samples; ++i) r += toFloat(x[i]) * toFloat(x[i + 1]);
        if (r >= 0.1f || (st->onsetConfidence >= 0.8f && r >= 0.05f)) st->onsetMode = 1;
    }
}

void NoiseSuppress(S_NS_State* st, bool withEcho) {
    const int bins = st->bins;
    const float* P = st->power.data();
    float PS[kBands], N[kBands], A[kBands], E[kBands] = {}, G[kBands], Gmin[kBands];
    Bin2Bark(P, PS, bins, st->sampleRate);
    Bin2Bark(st->lambda.data(), N, bins, st->sampleRate);
    Bin2Bark(st->cngLevel.data(), A, bins, st->sampleRate);
    if (withEcho) {
        Bin2Bark(st->echoEst.data(), E, bins, st->sampleRate);
        float mn = 0, mo = 0;
        for (int b = 0; b < kBands; ++b) mn += N[b], mo += st->Pprev[b];
        st->meanNoise = 0.9f * st->meanNoise + 0.1f * mn / kBands;
        st->meanOut = 0.9f * st->meanOut + 0.1f * mo / kBands;
        st->echoFloorDb = st->meanOut / std::max(st->meanNoise, 3000.f) > 64.f ? 0.9f * st->echoFloorDb - 3.f
                                                                               : 0.9f * st->echoFloorDb - 7.f;
    }
    const float ae = std::pow(10.f, std::trunc(st->echoFloorDb) / 10.f);
    const float an = std::pow(10.f, std::trunc(st->noiseFloorDb) / 10.f);
    float sumG = kEps;
    float xi[kBands], nu[kBands];
    for (int b = 0; b < kBands; ++b) {
        const float g2 = (ae * 5 * E[b] + an * A[b]) / (5 * E[b] + A[b] + kEps);
        Gmin[b] = std::sqrt(g2);
        sumG += g2;
        const float T = N[b] + E[b];
        const float gamma = std::max(1.f, PS[b] / (T + kEps));
        const float a = 0.6f * st->Pprev[b] / (T + st->Pprev[b] + kEps) + 0.1f;
        xi[b] = (gamma - 1) * a + (1 - a) * st->Pprev[b] / (T + kEps);
        nu[b] = gamma * xi[b] / (1 + xi[b]);
        st->xiS[b] = 0.3f * xi[b] + 0.7f * st->xiS[b];
    }
    st->globalLevel = 0.3f * (10.f * std::log10(sumG / kBands) + 13.f) + 0.7f * st->globalLevel;
    float meanXi = 0;
    for (int b = 0; b < kBands; ++b) meanXi += st->xiS[b];
    meanXi /= kBands;
    const float O = meanXi > 0 ? 10.f * std::log10(meanXi) : -100.f;
    const float L = st->globalLevel;
    float z = 0.1f;
    if (O > L) z = O > -5.f ? 1.f : 0.1f + 0.9f * (O - L) / (-5.f - L);
    const float q = std::min(1.f - z, 0.998f);
    int strong = 0;
    for (int b = 0; b < kBands; ++b) {
        const float p = q < 0.9f ? (1 - q) / ((1 - q) + q * (1 + xi[b]) * std::exp(-nu[b])) : 0.f;
        st->speechProb[b] = p;
        float g = (1 - p) * Gmin[b] + p * (xi[b] / (1 + xi[b])) * ExpExpIntHalf(nu[b]);
        g = std::min(std::max(g, Gmin[b]), 1.f);
        G[b] = g;
        st->Pprev[b] = g * g * PS[b];
        if (g >= 0.1f) ++strong;
    }
    if (withEcho && strong <= 2)
        for (int b = 0; b < kBands; ++b) G[b] = Gmin[b];
    float* g = st->gains.data();
    Bark2Bin(G, g, bins, st->sampleRate);
    if (withEcho) {
        const bool wide = st->sampleRate == 32000;
        const int from = wide ? 2 : 0, to = wide ? 15 : 11, high = wide ? 16 : 12;
        float mean = 0;
        for (int k = from; k <= to; ++k) mean += g[k];
        mean /= static_cast<float>(to - from + 1);
        // A strong cancellation, or a low band held near its floor, takes the
        // bins above it down to the low band's gain.
        if (st->levelRatioDb > 3.5f || mean < 0.0562f)
            for (int k = high; k < bins; ++k) g[k] = std::min(g[k], mean);
    }
    float* Y = st->spec.data();
    MultiByGain(Y, g, bins);
    if (withEcho) {
        const float c = std::pow(10.f, st->noiseFloorDb / 20.f);
        const Tables& t = tables();
        for (int k = 1; k < bins - 1; ++k) {
            st->cngSeed = (st->cngSeed * 69069u + 1u) & 0x7fffffffu;
            const int i = static_cast<int>(st->cngSeed >> 24);
            const float a = 0.5f * std::sqrt(st->cngLevel[k]) * std::max(c - g[k], 0.f);
            Y[2 * k] += a * t.cos_table[i];
            Y[2 * k + 1] -= a * t.sin_table[i];
        }
    }
    if (st->spectrumEq) MultiByGain(Y, st->spectrumEq, bins);
}

int nsProc(S_NS_State* st, const int16_t* in, const int16_t* echo, int16_t* out, int samples) {
    const int n = st->fftSize, hop = st->hop, bins = st->bins;
    if (n != 128 && n != 256 && n != 512) return -1;
    detectOnset(st, in, samples);
    auto frameOf = [&](std::vector<float>& buf, const int16_t* x, std::vector<float>& spec, std::vector<float>& pw) {
        for (int i = 0; i < hop; ++i) buf[n - hop + i] = x[i];
        for (int i = 0; i < n; ++i) spec[i] = st->window[i] * buf[i];
        ns_fft(spec.data(), n);
        powerSpectrum(spec.data(), pw.data(), n);
    };
    frameOf(st->inBuf, in, st->spec, st->power);
    NoiseSpectrumVarEst(st->power.data(), st->lambda.data(), bins, st);
    if (echo) {
        frameOf(st->echoBuf, echo, st->echoSpec, st->echoPower);
        ResidualEchoEst(st->spec.data(), st->power.data(), st->echoSpec.data(), st->echoPower.data(), bins, st);
        CNG_NoiseEst(st->S.data(), st->cngLevel.data(), st->cngMin.data(), &st->cngFrames, bins, st);
    }
    NoiseSuppress(st, echo != nullptr);
    ns_ifft(st->spec.data(), n);
    for (int i = 0; i < n; ++i) st->outBuf[i] += st->spec[i] * st->window[i];
    for (int i = 0; i < hop; ++i) out[i] = Float2Short(st->outBuf[i]);
    std::memmove(st->outBuf.data(), st->outBuf.data() + hop, sizeof(float) * (n - hop));
    std::fill(st->outBuf.begin() + (n - hop), st->outBuf.end(), 0.f);
    std::memmove(st->inBuf.data(), st->inBuf.data() + hop, sizeof(float) * (n - hop));
    std::memmove(st->echoBuf.data(), st->echoBuf.data() + hop, sizeof(float) * (n - hop));
    return 0;
}

}  // namespace

namespace {
bool suppressorSize(int n) { return n == 128 || n == 256 || n == 512; }
}  // namespace

// The split-radix real DFT of the canceller's transforms, at the
// suppressor's three frame sizes; its tables are shared by all instances.
int ns_rdft(int n, int isgn, float* data) {
    if (!suppressorSize(n) || aec_fft_init(static_cast<int16_t>(n)) != 0) return -1;
    aec_rdft(n, isgn, data);
    return 0;
}

int ns_fft(float* data, int n) {
    if (!suppressorSize(n) || aec_fft_init(static_cast<int16_t>(n)) != 0) return -1;
    aec_rdft_forward_scaled(n, 2.f / static_cast<float>(n), data, data);
    return 0;
}

int ns_ifft(float* data, int n) { return ns_rdft(n, -1, data); }

void Bin2Bark(const float* p, float* bands, int bins, uint32_t rate) {
    const auto& t = bandsFor(rate);
    std::fill(bands, bands + kBands, 0.f);
    const int n = std::min(bins, t.bins);
    if (!t.rising) {
        for (int k = 0; k < n; ++k) {
            bands[t.lower[k]] += p[k] * t.wLower[k];
            bands[t.lower[k] + 1] += p[k] * t.wUpper[k];
        }
        return;
    }
    // With the bands rising bin by bin, a band takes its upper shares from the
    // bins below it and then its lower shares, all in bin order: the two sums
    // open at a time stay in registers instead of going through the array on
    // every bin (each addition waited for the one before it to be stored), and
    // each band's additions are the same in the same order.
    int band = 0;
    float here = 0.f, above = 0.f;
    for (int k = 0; k < n; ++k) {
        const int b = t.lower[k];
        if (b != band) {
            bands[band] = here;
            if (b == band + 1) {
                here = above;
            } else {
                bands[band + 1] = above;
                here = 0.f;
            }
            above = 0.f;
            band = b;
        }
        here += p[k] * t.wLower[k];
        above += p[k] * t.wUpper[k];
    }
    bands[band] = here;
    bands[band + 1] = above;
}

void Bark2Bin(const float* g, float* out, int bins, uint32_t rate) {
    const auto& t = bandsFor(rate);
    for (int k = 0; k < bins && k < t.bins; ++k) out[k] = g[t.lower[k]] * t.wLower[k] + g[t.lower[k] + 1] * t.wUpper[k];
}

float ExpExpIntHalf(float x) {
    x = std::clamp(x, 0.01f, 5.12f);
    const int i = static_cast<int>(std::floor(100.f * x + 0.5f)) - 1;
    return tables().EXP_EXPINT_TABLE[std::clamp(i, 0, 511)];
}

int Ns_Create(S_NS_State** state) {
    if (!state) return -1;
    *state = new (std::nothrow) S_NS_State(0);
    return *state ? 0 : -1;
}

int Ns_Init(S_NS_State* st, uint32_t rate) {
    if (!st || (rate != 8000 && rate != 16000 && rate != 32000)) return -1;
    const int hop = static_cast<int>(rate / 100);
    const int n = rate == 8000 ? 128 : rate == 16000 ? 256 : 512;
    st->bins = n / 2 + 1;
    st->Reset();
    st->sampleRate = rate;
    st->isWideband = rate == 32000;
    st->hop = hop;
    st->fftSize = n;
    const Tables& t = tables();
    st->window = n == 128 ? t.Win128 : n == 256 ? t.Win256 : t.Win512;
    for (auto* v : {&st->inBuf, &st->echoBuf, &st->outBuf, &st->spec, &st->echoSpec}) v->assign(n, 0.f);
    st->power.assign(st->bins, 0.f);
    st->echoPower.assign(st->bins, 0.f);
    st->gains.assign(st->bins, 0.f);
    st->cngSeed = 0;
    std::fill(std::begin(st->Pprev), std::end(st->Pprev), 0.f);
    std::fill(std::begin(st->xiS), std::end(st->xiS), 0.f);
    std::fill(std::begin(st->speechProb), std::end(st->speechProb), 0.f);
    st->echoFloorDb = -70.f, st->noiseFloorDb = -20.f, st->globalLevel = -10.f;
    st->meanNoise = st->meanOut = 0;
    st->levelSm1 = st->levelSm2 = st->levelRatioDb = 0;
    st->onsetLevel = 0, st->onsetCount = 0, st->onsetTracker = 0, st->onsetConfidence = 0;
    st->spectrumEq = nullptr;
    return aec_fft_init(static_cast<int16_t>(n));
}

int Ns_Process(S_NS_State* st, const int16_t* signal, const int16_t* echo, int16_t* out, int samples) {
    double e1 = 0, e2 = 0;
    for (int i = 0; i < samples; ++i) {
        e1 += static_cast<double>(signal[i]) * signal[i];
        const double both = static_cast<double>(signal[i]) + echo[i];
        e2 += both * both;
    }
    st->levelSm1 = 0.7f * st->levelSm1 + 0.3f * static_cast<float>(e1);
    st->levelSm2 = 0.7f * st->levelSm2 + 0.3f * static_cast<float>(e2);
    st->levelRatioDb = 10.f * std::log10(st->levelSm2 + kEps) - 10.f * std::log10(st->levelSm1 + kEps);
    return nsProc(st, signal, echo, out, samples);
}

int Ns_Process2(S_NS_State* st, const int16_t* in, int16_t* out, int samples) {
    return nsProc(st, in, nullptr, out, samples);
}

int Ns_Free(S_NS_State* st) {
    delete st;
    return 0;
}

int Ns_set_policy(S_NS_State*, int) { return 0; }
int Ns_GetEchoState(const S_NS_State* st) { return st->echoState; }

void Ns_SetSpectrumEQ(S_NS_State* st) {
    if (st->sampleRate == 16000) st->spectrumEq = tables().SpectrumEQ;
}

int Ns_get_version(char* buffer, int16_t length) {
    if (!buffer || length < 7) return -1;
    std::memcpy(buffer, "Ns V2.", 7);
    return 0;
}
