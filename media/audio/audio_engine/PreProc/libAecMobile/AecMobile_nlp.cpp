#include "media/audio/audio_engine/PreProc/libAecMobile/AecMobile_nlp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "media/audio/audio_engine/PreProc/libAecMobile/aec_fft.h"

namespace {

// The comfort noise's 1024 phases, as the per-bin formula gives them: worked
// out once rather than by a cosine and a sine for every bin of every block.
struct PhaseTable {
    float cos[1024], sin[1024];
    PhaseTable() {
        for (int i = 0; i < 1024; ++i) {
            const double theta = 2.0 * M_PI * i / 1024.0;
            cos[i] = static_cast<float>(std::cos(theta));
            sin[i] = static_cast<float>(std::sin(theta));
        }
    }
};
const PhaseTable& phases() {
    static const PhaseTable table;
    return table;
}

constexpr float kFloor = 1e-10f;

int16_t SatTrunc(float v) {
    if (v > 32767.f) return 32767;
    if (v < -32768.f) return -32768;
    return static_cast<int16_t>(v);
}

float Pow2(const cmplx& z) { return z.re * z.re + z.im * z.im; }

// Spectrum of N windowed samples, with the Nyquist term moved to the last bin.
void Spectrum(NLP_ST_* st, const float* frame, cmplx* out) {
    aec_fft(frame, reinterpret_cast<float*>(out), st->N);
    out[st->bins - 1].re = 0.f;
    out[st->bins - 1].im = out[0].im;
    out[0].im = 0.f;
}

template <typename F>
void WindowedSpectrum(NLP_ST_* st, F sample, cmplx* out) {
    for (int n = 0; n < st->N; ++n) st->scratch[n] = st->w[n] * sample(n);
    Spectrum(st, st->scratch, out);
}

void FreeArrays(NLP_ST_* st) {
    std::free(st->block);
    st->block = nullptr;
    dtd_Free(st->dtd);
    st->dtd = nullptr;
}

// Lays every array of the state out in one zeroed block.
bool Nlp_Struct_realloc(NLP_ST_* st) {
    FreeArrays(st);
    const size_t N = st->N, B = st->bins, H = st->H;
    const size_t bytes = 4 * N * sizeof(int16_t) + 3 * N * sizeof(float) + (6 * B + H * B + B) * sizeof(cmplx) +
                         11 * B * sizeof(float) + 64;
    char* p = static_cast<char*>(std::calloc(1, bytes));
    if (!p) return false;
    st->block = p;
    auto take = [&p](size_t n) {
        char* r = p;
        p += (n + 7) & ~size_t(7);
        return r;
    };
    st->x = reinterpret_cast<int16_t*>(take(N * 2));
    st->d = reinterpret_cast<int16_t*>(take(N * 2));
    st->e = reinterpret_cast<int16_t*>(take(N * 2));
    st->yS = reinterpret_cast<int16_t*>(take(N * 2));
    float** fl[] = {&st->w, &st->scratch, &st->acc};
    for (float** f : fl) *f = reinterpret_cast<float*>(take(N * sizeof(float)));
    cmplx** cx[] = {&st->E, &st->D, &st->Y, &st->Ynl, &st->Rr, &st->OUT, &st->Sxd};
    for (cmplx** c : cx) *c = reinterpret_cast<cmplx*>(take(B * sizeof(cmplx)));
    st->X = reinterpret_cast<cmplx*>(take(H * B * sizeof(cmplx)));
    float** bf[] = {&st->E2,     &st->Xd2, &st->Y2, &st->Sdd,  &st->Sxx, &st->c,
                    &st->lambda, &st->P,   &st->G,  &st->Pout, &st->Q};
    for (float** f : bf) *f = reinterpret_cast<float*>(take(B * sizeof(float)));
    return true;
}

void double_talk_detector(NLP_ST_* st) {
    dtd_st_* t = st->dtd;
    const int B = st->bins;
    for (int k = 0; k < B; ++k) {
        t->Ps[k] = std::min(0.010050476f * st->Y2[k] + 0.9899495f * t->Ps[k], st->E2[k]);
        t->Ref[k] = std::max(t->Ps[k], st->Y2[k]);
        t->Qr[k] = std::min(st->E2[k] / (t->Ref[k] + kFloor), static_cast<float>(t->cap));
    }
    float A1 = 0, A2 = 0, A3 = 0;
    for (int k = 0; k < t->K && k < B; ++k) {
        const float r = st->E2[k] - t->Qr[k] * t->Ref[k];
        const float tc = r < t->T[k] ? 0.97f : 0.98488575f;
        t->T[k] = (1.f - tc) * r + tc * t->T[k];
        t->F[k] = 0.015114248f * st->E2[k] + 0.98488575f * t->F[k];
        A1 += st->E2[k];
        A2 += (t->T[k] / (t->F[k] + kFloor)) * st->E2[k];
        A3 += st->lambda[k];
    }
    A1 *= 0.05131668f;
    A2 *= 0.05131668f;
    A3 *= 0.05131668f;
    t->S1 = 0.9486833f * t->S1 + A1;
    t->S2 = 0.9486833f * t->S2 + A2;
    t->S3 = 0.9486833f * t->S3 + A3;
    const float rho = static_cast<float>(static_cast<double>(t->S2) / (t->S1 + 1e-10));
    t->mp = 0.6f * t->mp + 0.4f * 0.12589255f * std::pow(std::max(rho, kFloor), -1.5f);
    float m = t->mp;
    // While the core holds off after a delay change every block is taken
    // for echo only.
    if (st->holdOff > 0 || m > t->cap) {
        m = static_cast<float>(t->cap);
    } else if (m < 2.f) {
        m = 2.f;
    }
    if (rho > 0.1f && t->S2 / (t->S3 + kFloor) > 43.f && m > 2.f) m = 2.f;
    t->m = m;
    for (int k = 0; k < B; ++k) {
        t->Qr[k] = std::min(t->Qr[k], m);
        t->Ed[k] = t->Qr[k] * t->Ref[k];
    }
    t->nearEnd = m / t->cap < 0.2f ? 1 : 0;
}

void post_filter(NLP_ST_* st, float q) {
    const int L = static_cast<int>((1.f - q / 0.3f) * 10.f + 0.5f);
    if (L < 1) return;
    float kernel[21];
    float sum = 0;
    for (int j = 0; j <= 2 * L; ++j) {
        kernel[j] = static_cast<float>((1.0 - std::cos(j * M_PI / L)) * 0.5);
        sum += kernel[j];
    }
    const int B = st->bins;
    for (int k = st->postFilterStart; k < B; ++k) {
        float gs = 0;
        for (int j = std::max(k - L, 0); j <= std::min(k + L, B - 1); ++j) gs += kernel[j - k + L] * st->G[j];
        gs /= sum;
        st->OUT[k].re = gs * st->E[k].re;
        st->OUT[k].im = gs * st->E[k].im;
    }
}

// 3. The loudspeaker-shaped echo of the new hop and its power, with a
// rectified part.
void nonlinear_echo_est(NLP_ST_* st, const int16_t* echo) {
    const int N = st->N, hop = st->hop, B = st->bins;
    for (int i = 0; i < hop; ++i) {
        const double v = echo[i];
        double s = 0.5 * (v - v * v * v / 1073741824.0);
        s = std::clamp(s, -32768.0, 32767.0);
        st->yS[N - hop + i] = static_cast<int16_t>(s);
    }
    WindowedSpectrum(
        st, [&](int n) { return static_cast<float>(st->yS[n]); }, st->Ynl);
    WindowedSpectrum(
        st, [&](int n) { return static_cast<float>(std::max<int16_t>(st->yS[n], 0)); }, st->Rr);
    for (int k = 0; k < B; ++k) {
        const float a = std::sqrt(Pow2(st->Rr[k])) * std::sqrt(0.5f * k / (B - 1)) + std::sqrt(Pow2(st->Ynl[k]));
        st->P[k] = a * a;
    }
}

// 4. The error, near-end and far-end spectra (the far end's into its history
// slot) and the removed echo's.
void spectra_compute(NLP_ST_* st, cmplx* Xs) {
    const int N = st->N;
    st->errorActive = 0;
    for (int n = 0; n < N; ++n)
        if (st->e[n] != 0) {
            st->errorActive = 1;
            break;
        }
    WindowedSpectrum(
        st, [&](int n) { return static_cast<float>(st->e[n]); }, st->E);
    WindowedSpectrum(
        st, [&](int n) { return static_cast<float>(st->d[n]); }, st->D);
    WindowedSpectrum(
        st, [&](int n) { return static_cast<float>(st->x[n]); }, Xs);
    WindowedSpectrum(
        st, [&](int n) { return static_cast<float>(st->d[n]) - static_cast<float>(st->e[n]); }, st->Y);
}

// 6. Coherence between the near end and the delayed far end.
void coherence_compute(NLP_ST_* st, const cmplx* Xd) {
    const int B = st->bins;
    const float a = st->alpha;
    for (int k = 0; k < B; ++k) {
        st->E2[k] = Pow2(st->E[k]);
        st->Xd2[k] = Pow2(Xd[k]);
        st->Y2[k] = Pow2(st->Y[k]);
        st->Sdd[k] = a * st->Sdd[k] + (1 - a) * Pow2(st->D[k]);
        st->Sxx[k] = a * st->Sxx[k] + (1 - a) * st->Xd2[k];
        // conj(D) * Xd
        const float cr = st->D[k].re * Xd[k].re + st->D[k].im * Xd[k].im;
        const float ci = st->D[k].re * Xd[k].im - st->D[k].im * Xd[k].re;
        st->Sxd[k].re = a * st->Sxd[k].re + (1 - a) * cr;
        st->Sxd[k].im = a * st->Sxd[k].im + (1 - a) * ci;
        st->c[k] = std::clamp(Pow2(st->Sxd[k]) / (st->Sxx[k] * st->Sdd[k] + kFloor), 0.f, 1.f);
    }
}

// 7. Noise estimate.
void noise_estimation(NLP_ST_* st) {
    for (int k = 0; k < st->bins; ++k) {
        float& lam = st->lambda[k];
        lam = std::max(lam, kFloor);
        const float gamma = std::min(st->E2[k] / lam, 40.f);
        const float g = std::max(gamma - 1.f, 0.f);
        const float xi = std::max(0.98f * st->Pout[k] / lam + 0.02f * g, 0.0031622776f);
        const float Bk = static_cast<float>(1.058 * std::exp(-0.001336 * xi) + 0.4432 * std::exp(-0.6241 * xi));
        // g/((g+1)γ) is 0 whenever g is, also for a bin with no error power
        // at all, where it would be 0/0 and poison the estimate for good.
        const float share = g > 0 ? g / ((g + 1) * gamma) : 0.f;
        lam = 0.95f * lam + 0.05f * Bk * (share + 1.f / ((g + 1) * (g + 1))) * st->E2[k];
    }
}

// 10. Approximate MAP amplitude gain.
void amap_gain(NLP_ST_* st) {
    for (int k = 0; k < st->bins; ++k) {
        st->P[k] = std::max(st->P[k], kFloor);
        const float v = std::min(std::max(st->E2[k] / st->P[k] - 1.f, 0.f), 100.f);
        const float xi = 0.98f * st->Pout[k] / st->P[k] + 0.02f * v;
        st->G[k] = (xi + std::sqrt(xi * xi + (1 + xi) * xi / (1 + v))) / (2 * (1 + xi));
    }
}

// 11. Residual echo suppression: an echo-only block is muted, else the gain
// is held to the near end's share of the error and smoothed when most of it
// goes (12).
void residual_echo_cancellation(NLP_ST_* st) {
    const int B = st->bins;
    if (!st->dtd->nearEnd) {
        for (int k = 0; k < B; ++k) {
            st->G[k] = 0;
            st->OUT[k] = {0, 0};
            st->Pout[k] = 0;
        }
    } else {
        const float eps = kFloor / st->N;
        float So = 0, Se = 0;
        for (int k = 0; k < B; ++k) {
            st->G[k] = std::clamp(std::min(st->G[k], Pow2(st->D[k]) / (st->E2[k] + eps)), 0.f, 1.f);
            st->OUT[k] = {st->G[k] * st->E[k].re, st->G[k] * st->E[k].im};
            st->Pout[k] = Pow2(st->OUT[k]);
            if (k < st->measureEnd) {
                So += st->Pout[k];
                Se += st->E2[k];
            }
        }
        const float q = So / std::max(Se, eps);
        if (q < 0.3f) post_filter(st, q);
    }
    st->OUT[0] = {0, 0};
}

// 13. Comfort noise in place of what was removed.
void comfort_noise_generator(NLP_ST_* st) {
    const int N = st->N;
    const PhaseTable& phase = phases();
    const float qMin = 1e4f / (static_cast<float>(N) * N);
    for (int k = 0; k < st->bins; ++k) {
        float& Q = st->Q[k];
        if (st->errorActive) {
            const float lo = std::min(Q, st->Sdd[k]);
            Q = std::max(((Q - lo) * 0.3f + lo) * 1.0003f, qMin);
        }
        const float amp = 2.5f * std::sqrt(std::max(1.f - st->G[k] * st->G[k], 0.f) * st->cngLevel * Q);
        st->seed = st->seed * 1664525u + 1013904223u;
        const int32_t u = static_cast<int32_t>(st->seed) >> 16;
        const int64_t t = static_cast<int64_t>(u) * 18724;
        int32_t idx = static_cast<int32_t>(((t - (t >> 3) + 8192) * 4) >> 22);
        if (idx < 0) idx += 1024;
        st->OUT[k].re += amp * phase.cos[idx];
        st->OUT[k].im += amp * phase.sin[idx];
    }
}

}  // namespace

dtd_st_* dtd_init(int32_t rate, int32_t n) {
    if (rate <= 0 || n <= 0) return nullptr;
    auto* t = new (std::nothrow) dtd_st_;
    if (!t) return nullptr;
    t->bins = n / 2 + 1;
    t->K = std::min(n * 3000 / rate, t->bins);
    float* a = static_cast<float*>(std::calloc(4 * t->bins + 2 * t->K, sizeof(float)));
    if (!a) {
        delete t;
        return nullptr;
    }
    t->Qr = a;
    t->Ref = a + t->bins;
    t->Ed = a + 2 * t->bins;
    t->Ps = a + 3 * t->bins;
    t->T = a + 4 * t->bins;
    t->F = t->T + t->K;
    return t;
}

void dtd_Free(dtd_st_* st) {
    if (!st) return;
    std::free(st->Qr);
    delete st;
}

int Nlp_Create(NLP_ST_** st) {
    if (!st) return -1;
    *st = static_cast<NLP_ST_*>(std::calloc(1, sizeof(NLP_ST_)));
    return *st ? 0 : -1;
}

int Nlp_init(NLP_ST_* st, int32_t rate, int32_t h) {
    if (!st) return -1;
    int hop;
    switch (rate) {
        case 8000:
            hop = 64;
            break;
        case 16000:
            hop = 128;
            break;
        case 32000:
            hop = 256;
            break;
        default:
            FreeArrays(st);
            return -1;
    }
    st->hop = hop;
    st->N = 2 * hop;
    st->bins = hop + 1;
    st->rate = rate;
    st->H = h;
    if (aec_fft_init(static_cast<int16_t>(st->N)) != 0) {
        FreeArrays(st);
        return -1;
    }
    st->cngOn = 1;
    st->cngLevel = 0.001f;
    st->seed = 1000;
    st->alpha = 0.93f;
    st->slot = st->delayIndex = st->holdOff = 0;
    st->errorActive = 0;
    const float delta = static_cast<float>(rate) / st->N;
    st->lowBandEnd = static_cast<int>(500.f / delta);
    st->postFilterStart = static_cast<int>(1000.f / delta);
    st->measureEnd = std::min(static_cast<int>(5000.f / delta), st->bins);
    st->dtdK = st->N * 3000 / rate;
    if (!Nlp_Struct_realloc(st)) return -1;
    for (int n = 0; n < st->N; ++n)
        st->w[n] = static_cast<float>(std::sqrt((1.0 - std::cos(2.0 * M_PI * n / st->N)) * 0.5));
    const float q0 = 1e6f / (static_cast<float>(st->N) * st->N);
    for (int k = 0; k < st->bins; ++k) st->Q[k] = q0;
    st->dtd = dtd_init(rate, st->N);
    if (!st->dtd) {
        FreeArrays(st);
        return -1;
    }
    return 0;
}

void Nlp_Free(NLP_ST_* st) {
    if (!st) return;
    FreeArrays(st);
    std::free(st);
}

void Nlp_Process(NLP_ST_* st, const int16_t* near, const int16_t* far, int16_t* error, const int16_t* echo,
                 int32_t delayIndex) {
    const int N = st->N, hop = st->hop, B = st->bins, H = st->H;
    // The echo core passes its strongest filter partition, and it has as many
    // partitions as this history has spectra.
    st->delayIndex = delayIndex;

    // 1. History slot.
    if (++st->slot >= H) st->slot = 0;
    int sd = st->slot - delayIndex;
    if (sd < 0) sd += H;
    cmplx* Xs = st->X + static_cast<size_t>(st->slot) * B;
    const cmplx* Xd = st->X + static_cast<size_t>(sd) * B;

    // 2. Append the new hop.
    std::memcpy(st->e + N - hop, error, hop * sizeof(int16_t));
    std::memcpy(st->d + N - hop, near, hop * sizeof(int16_t));
    std::memcpy(st->x + N - hop, far, hop * sizeof(int16_t));

    nonlinear_echo_est(st, echo);
    spectra_compute(st, Xs);
    // 5. Slide the time buffers.
    for (int16_t* buf : {st->e, st->d, st->x, st->yS}) std::memmove(buf, buf + hop, (N - hop) * sizeof(int16_t));
    coherence_compute(st, Xd);
    noise_estimation(st);
    double_talk_detector(st);

    // 9. Echo and noise to remove.
    const float* Ed = st->dtd->Ed;
    for (int k = 0; k < B; ++k) {
        if (k < st->lowBandEnd) {
            st->P[k] = std::max(std::min(st->c[k] * st->c[k] * st->E2[k], Ed[k]), st->lambda[k]);
        } else {
            st->P[k] += std::max(Ed[k], st->lambda[k]);
        }
    }

    amap_gain(st);
    residual_echo_cancellation(st);
    if (st->cngOn) comfort_noise_generator(st);

    // 14. Overlap-add synthesis.
    aec_ifft(reinterpret_cast<const float*>(st->OUT), st->scratch, N);
    for (int n = 0; n < N; ++n) st->acc[n] += st->scratch[n] * st->w[n];
    for (int i = 0; i < hop; ++i) error[i] = SatTrunc(st->acc[i]);
    std::memmove(st->acc, st->acc + hop, (N - hop) * sizeof(float));
    std::fill(st->acc + N - hop, st->acc + N, 0.f);
}
