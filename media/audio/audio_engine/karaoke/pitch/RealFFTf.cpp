#include "media/audio/audio_engine/karaoke/pitch/RealFFTf.h"

#include <kiss_fftr.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>

namespace {
constexpr int kSlots = 10;
FFTParamType* hFFTArray[kSlots] = {};
int nFFTLockCount[kSlots] = {};

[[noreturn]] void outOfMemory(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::exit(8);
}

std::vector<kiss_fft_cpx> bins(const FFTParamType* s) { return std::vector<kiss_fft_cpx>(size_t(s->Points) + 1); }
}  // namespace

std::mutex& PitchProcessLock() {
    static std::mutex lock;
    return lock;
}

FFTParamType* InitializeFFT(int n) {
    auto* s = new (std::nothrow) FFTParamType;
    if (!s) outOfMemory("Error allocating memory for FFT");
    s->Points = n / 2;
    int bits = 0;
    while ((1 << bits) < s->Points) ++bits;
    try {
        s->BitReversed.resize(size_t(s->Points));
    } catch (const std::bad_alloc&) {
        outOfMemory("Error allocating memory for BitReversed.");
    }
    for (int i = 0; i < s->Points; ++i) {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            if (i & (1 << b)) r |= 1 << (bits - 1 - b);
        s->BitReversed[size_t(i)] = 2 * r;
    }
    try {
        s->SinTable.resize(size_t(n));
    } catch (const std::bad_alloc&) {
        outOfMemory("Error allocating memory for Sine table.");
    }
    for (int i = 0; i < s->Points; ++i) {
        const int at = s->BitReversed[size_t(i)];
        s->SinTable[size_t(at)] = float(-std::sin(2 * M_PI * i / n));
        s->SinTable[size_t(at) + 1] = float(-std::cos(2 * M_PI * i / n));
    }
    s->forward = kiss_fftr_alloc(n, 0, nullptr, nullptr);
    s->inverse = kiss_fftr_alloc(n, 1, nullptr, nullptr);
    if (!s->forward || !s->inverse) outOfMemory("Error allocating memory for FFT");
    return s;
}

void EndFFT(FFTParamType* s) {
    if (!s) return;
    kiss_fftr_free(s->forward);
    kiss_fftr_free(s->inverse);
    delete s;
}

FFTParamType* GetFFT(int n) {
    std::lock_guard<std::mutex> g(PitchProcessLock());
    for (int i = 0; i < kSlots; ++i) {
        if (hFFTArray[i] && hFFTArray[i]->Points == n / 2) {
            ++nFFTLockCount[i];
            return hFFTArray[i];
        }
        if (!hFFTArray[i]) {
            hFFTArray[i] = InitializeFFT(n);
            nFFTLockCount[i] = 1;
            return hFFTArray[i];
        }
    }
    return InitializeFFT(n);
}

void ReleaseFFT(FFTParamType* s) {
    std::lock_guard<std::mutex> g(PitchProcessLock());
    for (int i = 0; i < kSlots; ++i)
        if (hFFTArray[i] == s) {
            --nFFTLockCount[i];
            return;
        }
    EndFFT(s);
}

void CleanupFFT() {
    std::lock_guard<std::mutex> g(PitchProcessLock());
    for (int i = 0; i < kSlots; ++i)
        if (hFFTArray[i] && nFFTLockCount[i] <= 0) {
            EndFFT(hFFTArray[i]);
            hFFTArray[i] = nullptr;
            nFFTLockCount[i] = 0;
        }
}

void DeinitFFT() { CleanupFFT(); }

int CachedFFTCount() {
    std::lock_guard<std::mutex> g(PitchProcessLock());
    int c = 0;
    for (auto* s : hFFTArray) c += s ? 1 : 0;
    return c;
}

void RealFFTf(float* buffer, const FFTParamType* s) {
    const int n = 2 * s->Points;
    std::vector<float> in(buffer, buffer + n);
    auto x = bins(s);
    kiss_fftr(s->forward, in.data(), x.data());
    buffer[0] = x[0].r;
    buffer[1] = x[size_t(s->Points)].r;
    for (int k = 1; k < s->Points; ++k) {
        buffer[s->BitReversed[size_t(k)]] = x[size_t(k)].r;
        buffer[s->BitReversed[size_t(k)] + 1] = x[size_t(k)].i;
    }
}

void InverseRealFFTf(float* buffer, const FFTParamType* s) {
    const int n = 2 * s->Points;
    auto x = bins(s);
    x[0] = {buffer[0], 0};
    x[size_t(s->Points)] = {buffer[1], 0};
    for (int k = 1; k < s->Points; ++k)
        x[size_t(k)] = {buffer[s->BitReversed[size_t(k)]], buffer[s->BitReversed[size_t(k)] + 1]};
    std::vector<float> out(static_cast<size_t>(n));
    kiss_fftri(s->inverse, x.data(), out.data());
    for (int i = 0; i < s->Points; ++i) {
        buffer[s->BitReversed[size_t(i)]] = out[size_t(2 * i)] / float(n);
        buffer[s->BitReversed[size_t(i)] + 1] = out[size_t(2 * i) + 1] / float(n);
    }
}

void ReorderToFreq(const FFTParamType* s, const float* packed, float* re, float* im) {
    re[0] = packed[0];
    im[0] = 0;
    re[s->Points] = packed[1];
    im[s->Points] = 0;
    for (int k = 1; k < s->Points; ++k) {
        re[k] = packed[s->BitReversed[size_t(k)]];
        im[k] = packed[s->BitReversed[size_t(k)] + 1];
    }
}

void ReorderToTime(const FFTParamType* s, const float* packed, float* out) {
    for (int i = 0; i < s->Points; ++i) {
        out[2 * i] = packed[s->BitReversed[size_t(i)]];
        out[2 * i + 1] = packed[s->BitReversed[size_t(i)] + 1];
    }
}

void RealFFT(int n, const float* in, float* re, float* im) {
    FFTParamType* s = GetFFT(n);
    std::vector<float> buf(in, in + n);
    RealFFTf(buf.data(), s);
    ReorderToFreq(s, buf.data(), re, im);
    for (int k = n / 2 + 1; k < n; ++k) {
        re[k] = re[n - k];
        im[k] = -im[n - k];
    }
    ReleaseFFT(s);
}

void InverseRealFFT(int n, const float* re, const float* im, float* out) {
    FFTParamType* s = GetFFT(n);
    std::vector<float> buf(size_t(n), 0.0f);
    buf[0] = re[0];
    buf[1] = re[n / 2];
    for (int k = 1; k < n / 2; ++k) {
        buf[size_t(s->BitReversed[size_t(k)])] = re[k];
        buf[size_t(s->BitReversed[size_t(k)]) + 1] = im ? im[k] : 0.0f;
    }
    InverseRealFFTf(buf.data(), s);
    ReorderToTime(s, buf.data(), out);
    ReleaseFFT(s);
}

void PowerSpectrum(int n, const float* in, float* out) {
    FFTParamType* s = GetFFT(n);
    std::vector<float> buf(in, in + n);
    RealFFTf(buf.data(), s);
    out[0] = buf[0] * buf[0];
    out[n / 2] = buf[1] * buf[1];
    for (int k = 1; k < n / 2; ++k) {
        const float r = buf[size_t(s->BitReversed[size_t(k)])], i = buf[size_t(s->BitReversed[size_t(k)]) + 1];
        out[k] = r * r + i * i;
    }
    ReleaseFFT(s);
}

// An even real spectrum transforms back to a real, even signal; the
// unscaled inverse of the FFT library gives exactly the cosine sum.
void RealInverseRealFFT(int n, const float* in, float* out) {
    FFTParamType* s = GetFFT(n);
    auto x = bins(s);
    for (int k = 0; k <= n / 2; ++k) x[size_t(k)] = {in[k], 0.0f};
    std::vector<float> t(static_cast<size_t>(n));
    kiss_fftri(s->inverse, x.data(), t.data());
    for (int m = 0; m < n / 2; ++m) out[m] = t[size_t(m)];
    ReleaseFFT(s);
}

double GetFrequencyFromTone(double tone) { return std::pow(1.05946309436, tone) * 65.4064; }
