#include "media/audio/audio_engine/PreProc/libAecMobile/AecMobile_aeccore.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define AEC_HAVE_WIDE 1
#endif

#include "media/audio/audio_engine/PreProc/libAecMobile/aec_fft.h"
#include "media/audio/audio_engine/base/EngineLog.h"

namespace {

constexpr int kMaxN = 1024;
// A filter whose output misses the near end by this many times its power
// (20 dB) for 50 blocks has diverged.
constexpr float kDivergedOverNear = 100.f;

constexpr int kLayoutPartitions = kAecMaxPartitions;

// The block size a rate's layout is made for: 8 ms, with every rate other
// than 8000 and 16000 laid out as 32000.
int32_t LayoutBlock(int32_t rate) { return rate == 8000 ? 64 : rate == 16000 ? 128 : 256; }

size_t LayoutFloats(int32_t rate) {
    const size_t F = LayoutBlock(rate), N = 2 * F, M = kLayoutPartitions;
    return F + N + N + N * (M + 1) + N * M + 4 * (F + 1) + N;
}

void SetArrays(ECState* st, int32_t rate) {
    const size_t F = LayoutBlock(rate), N = 2 * F, M = kLayoutPartitions;
    float* p = st->buffer;
    auto take = [&p](size_t n) {
        float* r = p;
        p += n;
        return r;
    };
    st->input = take(F);
    st->x = take(N);
    st->E = take(N);
    st->X = take(N * (M + 1));
    st->W = take(N * M);
    st->power = take(F + 1);
    st->power_1 = take(F + 1);
    st->Eh = take(F + 1);
    st->Yh = take(F + 1);
    st->window = take(N);
}

}  // namespace

void setECState8KArr(ECState* st) { SetArrays(st, 8000); }
void setECState16KArr(ECState* st) { SetArrays(st, 16000); }
void setECState32KArr(ECState* st) { SetArrays(st, 32000); }

void ECStateArrFree(ECState* st) {
    std::free(st->buffer);
    ECStateArrZero(st);
}

void ECStateArrZero(ECState* st) {
    st->buffer = nullptr;
    st->rate = 0;
}

bool ECStateArrCreatInit(ECState* st, int32_t rate) {
    if (!st->buffer || st->rate != rate) {
        ECStateArrFree(st);
        st->buffer = static_cast<float*>(std::malloc(LayoutFloats(rate) * sizeof(float)));
        if (!st->buffer) return false;
        st->rate = rate;
        if (rate == 8000)
            setECState8KArr(st);
        else if (rate == 16000)
            setECState16KArr(st);
        else
            setECState32KArr(st);
    }
    std::memset(st->buffer, 0, LayoutFloats(rate) * sizeof(float));
    return true;
}

void ECStateOtherZero(ECState* st) {
    st->blockCount = st->adapted = st->divergence = st->dominant = 0;
    st->sumAdapt = st->leak = 0.f;
    st->memX = st->memD = st->memE = 0.f;
    st->resetRequest = 0;
}

namespace {

// Rates up to 16 kHz start each partition at 0.9, higher rates at 1/M.
float InitialProp(const ECState* st) { return st->rate <= 16000 ? 0.9f : 1.f / static_cast<float>(st->M); }

#if defined(__SSE2__)
constexpr bool kHaveVector = true;
#else
constexpr bool kHaveVector = false;
#endif

// Y = sum over partitions of X(j) * W(j), packed layout; bins from on.
void FilterOutputFrom(const float* X0, const float* W0, int F, int M, float* Y, int from) {
    const int N = 2 * F;
    for (int j = 0; j < M; ++j) {
        const float* X = X0 + static_cast<size_t>(j) * N;
        const float* W = W0 + static_cast<size_t>(j) * N;
        Y[0] += X[0] * W[0];
        Y[1] += X[1] * W[1];
        for (int k = 2 * from; k < N; k += 2) {
            Y[k] += X[k] * W[k] - X[k + 1] * W[k + 1];
            Y[k + 1] += X[k + 1] * W[k] + X[k] * W[k + 1];
        }
    }
}

#if defined(AEC_HAVE_WIDE)
// Eight bins at a time in the processor's 256-bit registers where it has
// them, chosen at run time (the build targets processors without). Within
// each 128-bit half the shuffles pick bins 0, 1, 4, 5 and 2, 3, 6, 7, the
// same for X and W, and the unpacking puts them back in order; each lane's
// sum takes the partitions in the scalar loop's order with its products (no
// fused multiply-add: the target does not allow one), so the same bits.
__attribute__((target("avx"))) int FilterOutputWide(const float* X0, const float* W0, int F, int M, float* Y) {
    const int N = 2 * F;
    int from = 1;
    for (; from + 8 <= F; from += 8) {
        __m256 yr = _mm256_setzero_ps(), yi = _mm256_setzero_ps();
        for (int j = 0; j < M; ++j) {
            const float* X = X0 + static_cast<size_t>(j) * N + 2 * from;
            const float* W = W0 + static_cast<size_t>(j) * N + 2 * from;
            const __m256 x0 = _mm256_loadu_ps(X), x1 = _mm256_loadu_ps(X + 8);
            const __m256 w0 = _mm256_loadu_ps(W), w1 = _mm256_loadu_ps(W + 8);
            const __m256 xr = _mm256_shuffle_ps(x0, x1, _MM_SHUFFLE(2, 0, 2, 0));
            const __m256 xi = _mm256_shuffle_ps(x0, x1, _MM_SHUFFLE(3, 1, 3, 1));
            const __m256 wr = _mm256_shuffle_ps(w0, w1, _MM_SHUFFLE(2, 0, 2, 0));
            const __m256 wi = _mm256_shuffle_ps(w0, w1, _MM_SHUFFLE(3, 1, 3, 1));
            yr = _mm256_add_ps(yr, _mm256_sub_ps(_mm256_mul_ps(xr, wr), _mm256_mul_ps(xi, wi)));
            yi = _mm256_add_ps(yi, _mm256_add_ps(_mm256_mul_ps(xi, wr), _mm256_mul_ps(xr, wi)));
        }
        _mm256_storeu_ps(Y + 2 * from, _mm256_unpacklo_ps(yr, yi));
        _mm256_storeu_ps(Y + 2 * from + 8, _mm256_unpackhi_ps(yr, yi));
    }
    return from;
}

bool HaveWide() {
    static const bool have = __builtin_cpu_supports("avx");
    return have;
}
#endif

void FilterOutput(const ECState* st, float* Y) {
#if defined(AEC_HAVE_WIDE)
    if (HaveWide()) {
        Aec_FilterOutputWide(st->X, st->W, st->F, st->M, Y);
        return;
    }
#endif
    if (kHaveVector)
        Aec_FilterOutputVector(st->X, st->W, st->F, st->M, Y);
    else
        Aec_FilterOutputScalar(st->X, st->W, st->F, st->M, Y);
}

void PowerSpectrum(const float* Z, int F, float* P) {
    P[0] = Z[0] * Z[0];
    for (int k = 1; k < F; ++k) P[k] = Z[2 * k] * Z[2 * k] + Z[2 * k + 1] * Z[2 * k + 1];
    P[F] = Z[1] * Z[1];
}

bool Bad(float v) { return v < 0.f || std::isnan(v); }

// The sum of squares of n floats (n a multiple of 8) in eight running sums:
// one sum waits for each addition before the next, and at 32 kHz that wait
// over every partition was two fifths of the block's time.
float Energy(const float* w, int n) {
    float lane[8] = {};
    for (int i = 0; i < n; i += 8)
        for (int l = 0; l < 8; ++l) lane[l] += w[i + l] * w[i + l];
    return ((lane[0] + lane[4]) + (lane[1] + lane[5])) + ((lane[2] + lane[6]) + (lane[3] + lane[7]));
}

}  // namespace

void Aec_FilterOutputScalar(const float* X, const float* W, int32_t F, int32_t M, float* Y) {
    std::fill(Y, Y + 2 * F, 0.f);
    FilterOutputFrom(X, W, F, M, Y, 1);
}

namespace {
// The SSE2 loop from bin from on; the first bin it left to the scalar loop.
int FilterOutputSse(const float* X0, const float* W0, int F, int M, float* Y, int from) {
#if defined(__SSE2__)
    const int N = 2 * F;
    // Four bins at a time, summed over the partitions in registers: each sum
    // takes the partitions in the same order and each product the same form
    // as the scalar loop, so the result is the same to the bit.
    for (; from + 4 <= F; from += 4) {
        __m128 yr = _mm_setzero_ps(), yi = _mm_setzero_ps();
        for (int j = 0; j < M; ++j) {
            const float* X = X0 + static_cast<size_t>(j) * N + 2 * from;
            const float* W = W0 + static_cast<size_t>(j) * N + 2 * from;
            const __m128 x0 = _mm_loadu_ps(X), x1 = _mm_loadu_ps(X + 4);
            const __m128 w0 = _mm_loadu_ps(W), w1 = _mm_loadu_ps(W + 4);
            const __m128 xr = _mm_shuffle_ps(x0, x1, _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 xi = _mm_shuffle_ps(x0, x1, _MM_SHUFFLE(3, 1, 3, 1));
            const __m128 wr = _mm_shuffle_ps(w0, w1, _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 wi = _mm_shuffle_ps(w0, w1, _MM_SHUFFLE(3, 1, 3, 1));
            yr = _mm_add_ps(yr, _mm_sub_ps(_mm_mul_ps(xr, wr), _mm_mul_ps(xi, wi)));
            yi = _mm_add_ps(yi, _mm_add_ps(_mm_mul_ps(xi, wr), _mm_mul_ps(xr, wi)));
        }
        _mm_storeu_ps(Y + 2 * from, _mm_unpacklo_ps(yr, yi));
        _mm_storeu_ps(Y + 2 * from + 4, _mm_unpackhi_ps(yr, yi));
    }
#else
    (void)X0, (void)W0, (void)F, (void)M, (void)Y;
#endif
    return from;
}
}  // namespace

bool Aec_FilterOutputVector(const float* X0, const float* W0, int32_t F, int32_t M, float* Y) {
    if (!kHaveVector) return false;
    std::fill(Y, Y + 2 * F, 0.f);
    FilterOutputFrom(X0, W0, F, M, Y, FilterOutputSse(X0, W0, F, M, Y, 1));
    return true;
}

bool Aec_FilterOutputWide(const float* X0, const float* W0, int32_t F, int32_t M, float* Y) {
#if defined(AEC_HAVE_WIDE)
    if (!HaveWide()) return false;
    std::fill(Y, Y + 2 * F, 0.f);
    const int from = FilterOutputWide(X0, W0, F, M, Y);
    FilterOutputFrom(X0, W0, F, M, Y, FilterOutputSse(X0, W0, F, M, Y, from));
    return true;
#else
    (void)X0, (void)W0, (void)F, (void)M, (void)Y;
    return false;
#endif
}

namespace {
// W += the gradient of bins from on: p power_1[k] conj(A[k]) B[k] (the
// cosine-sum layout's sign), each value rounded as the scalar form rounds it.
void UpdateFrom(const float* A, const float* B, const float* power_1, float pj, int F, float* W, int from) {
    for (int k = from; k < F; ++k) {
        const float wk = pj * power_1[k];
        W[2 * k] += wk * (A[2 * k] * B[2 * k] + A[2 * k + 1] * B[2 * k + 1]);
        W[2 * k + 1] += wk * (A[2 * k] * B[2 * k + 1] - A[2 * k + 1] * B[2 * k]);
    }
}

void UpdateEnds(const float* A, const float* B, const float* power_1, float pj, int F, float* W) {
    W[0] += pj * power_1[0] * A[0] * B[0];
    W[1] += pj * power_1[F] * A[1] * B[1];
}

#if defined(AEC_HAVE_WIDE)
// Eight bins at a time, the lanes in the filter output's order (bins 0, 1,
// 4, 5 and 2, 3, 6, 7 of each eight), the step sizes shuffled to match.
__attribute__((target("avx"))) int UpdateWide(const float* A, const float* B, const float* power_1, float pj, int F,
                                              float* W) {
    const __m256 p = _mm256_set1_ps(pj);
    int k = 1;
    for (; k + 8 <= F; k += 8) {
        const __m256 a0 = _mm256_loadu_ps(A + 2 * k), a1 = _mm256_loadu_ps(A + 2 * k + 8);
        const __m256 b0 = _mm256_loadu_ps(B + 2 * k), b1 = _mm256_loadu_ps(B + 2 * k + 8);
        const __m256 ar = _mm256_shuffle_ps(a0, a1, _MM_SHUFFLE(2, 0, 2, 0));
        const __m256 ai = _mm256_shuffle_ps(a0, a1, _MM_SHUFFLE(3, 1, 3, 1));
        const __m256 br = _mm256_shuffle_ps(b0, b1, _MM_SHUFFLE(2, 0, 2, 0));
        const __m256 bi = _mm256_shuffle_ps(b0, b1, _MM_SHUFFLE(3, 1, 3, 1));
        // power_1[k .. k + 7] as 0 1 2 3 | 4 5 6 7 into 0 1 4 5 | 2 3 6 7.
        const __m256 q = _mm256_loadu_ps(power_1 + k);
        const __m256 qs = _mm256_permute2f128_ps(q, q, 0x01);                 // 4 5 6 7 | 0 1 2 3
        const __m256 lo = _mm256_shuffle_ps(q, qs, _MM_SHUFFLE(1, 0, 1, 0));  // 0 1 4 5 | 4 5 0 1
        const __m256 hi = _mm256_shuffle_ps(qs, q, _MM_SHUFFLE(3, 2, 3, 2));  // 6 7 2 3 | 2 3 6 7
        const __m256 step = _mm256_blend_ps(lo, hi, 0xF0);                    // 0 1 4 5 | 2 3 6 7
        const __m256 wk = _mm256_mul_ps(p, step);
        const __m256 gr = _mm256_mul_ps(wk, _mm256_add_ps(_mm256_mul_ps(ar, br), _mm256_mul_ps(ai, bi)));
        const __m256 gi = _mm256_mul_ps(wk, _mm256_sub_ps(_mm256_mul_ps(ar, bi), _mm256_mul_ps(ai, br)));
        _mm256_storeu_ps(W + 2 * k, _mm256_add_ps(_mm256_loadu_ps(W + 2 * k), _mm256_unpacklo_ps(gr, gi)));
        _mm256_storeu_ps(W + 2 * k + 8, _mm256_add_ps(_mm256_loadu_ps(W + 2 * k + 8), _mm256_unpackhi_ps(gr, gi)));
    }
    return k;
}
#endif
}  // namespace

void Aec_UpdatePartitionScalar(const float* A, const float* B, const float* power_1, float pj, int32_t F, float* W) {
    UpdateEnds(A, B, power_1, pj, F, W);
    UpdateFrom(A, B, power_1, pj, F, W, 1);
}

bool Aec_UpdatePartitionWide(const float* A, const float* B, const float* power_1, float pj, int32_t F, float* W) {
#if defined(AEC_HAVE_WIDE)
    if (!HaveWide()) return false;
    UpdateEnds(A, B, power_1, pj, F, W);
    UpdateFrom(A, B, power_1, pj, F, W, UpdateWide(A, B, power_1, pj, F, W));
    return true;
#else
    (void)A, (void)B, (void)power_1, (void)pj, (void)F, (void)W;
    return false;
#endif
}

void Aec_UpdatePartition(const float* A, const float* B, const float* power_1, float pj, int32_t F, float* W) {
    if (!Aec_UpdatePartitionWide(A, B, power_1, pj, F, W)) Aec_UpdatePartitionScalar(A, B, power_1, pj, F, W);
}

int Aec_Creat(AecBlockHandle** handle) {
    if (!handle) return -1;
    *handle = static_cast<AecBlockHandle*>(std::calloc(1, sizeof(AecBlockHandle)));
    if (!*handle) return -1;
    if (Nlp_Create(&(*handle)->nlp) != 0) {
        std::free(*handle);
        *handle = nullptr;
        return -1;
    }
    return 0;
}

int Aec_Init(AecBlockHandle* handle, int32_t F, int32_t M, int32_t rate) {
    if (!handle) return -1;
    ECState* st = &handle->st;
    // The echo core asks for the rate's 8 ms block and six partitions, which
    // the rate's layout holds; the transform size is checked before anything
    // is written for it.
    if (!ECStateArrCreatInit(st, rate)) return -1;
    if (aec_fft_init(static_cast<int16_t>(2 * F)) != 0) return -1;
    ECStateOtherZero(st);
    st->F = F;
    st->N = 2 * F;
    st->M = M;
    st->spectralSmooth = static_cast<float>(F) / rate;
    st->beta0 = 2.f * F / rate;
    st->betaMax = 0.5f * F / rate;
    st->preemph = 0.9f;
    st->Pey = st->Pyy = 1.f;
    for (int n = 0; n < st->N; ++n) st->window[n] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * n / st->N));
    std::fill(st->power_1, st->power_1 + F + 1, 1.f);
    for (int j = 0; j < M; ++j) st->prop[j] = InitialProp(st);
    if (Nlp_init(handle->nlp, rate, M) != 0) {
        ECStateArrFree(st);
        return -1;
    }
    return 0;
}

void aec_reset(ECState* st) {
    const int N = st->N, F = st->F, M = st->M;
    st->divergence = 0;
    std::fill(st->W, st->W + static_cast<size_t>(N) * M, 0.f);
    std::fill(st->X, st->X + static_cast<size_t>(N) * (M + 1), 0.f);
    std::fill(st->x, st->x + N, 0.f);
    std::fill(st->E, st->E + N, 0.f);
    std::fill(st->power_1, st->power_1 + F + 1, 1.f);
    std::fill(st->Eh, st->Eh + F + 1, 0.f);
    std::fill(st->Yh, st->Yh + F + 1, 0.f);
    st->memE = st->memX = st->memD = 0.f;
    st->adapted = 0;
    st->sumAdapt = 0.f;
    st->Pey = st->Pyy = 1.f;
    for (int j = 0; j < M; ++j) st->prop[j] = InitialProp(st);
}

int Aec_Free(AecBlockHandle* handle) {
    if (!handle) return 0;
    Nlp_Free(handle->nlp);
    ECStateArrFree(&handle->st);
    std::free(handle);
    return 0;
}

void Aec_ProcessBlock(AecBlockHandle* handle, const int16_t* near, const int16_t* far, int16_t* output, int16_t* echo) {
    ECState* st = &handle->st;
    const int F = st->F, N = st->N, M = st->M;
    float y1[kMaxN], y2[kMaxN], e[kMaxN], Y[kMaxN], grad[kMaxN];
    float Rf[kMaxN / 2 + 1], Yf[kMaxN / 2 + 1], Xf[kMaxN / 2 + 1];

    // 1. Start of block.
    if (st->blockCount == 0 && !st->resetRequest) OutputDebugInfo("AecMobile: error, start aec but reset flag wrong.");
    ++st->blockCount;
    if (st->resetRequest) {
        aec_reset(st);
        st->resetRequest = 0;
    }

    // 2. Pre-emphasis.
    for (int i = 0; i < F; ++i) {
        st->input[i] = near[i] - st->preemph * st->memD;
        st->memD = near[i];
        st->x[i] = st->x[F + i];
        st->x[F + i] = far[i] - st->preemph * st->memX;
        st->memX = far[i];
    }

    // 3. Far-end spectra, newest first.
    std::memmove(st->X + N, st->X, sizeof(float) * N * M);
    aec_fft(st->x, st->X, N);

    // 4. Foreground echo with the filter before this block's update.
    FilterOutput(st, Y);
    aec_ifft(Y, y1, N);
    float Sff = 0;
    for (int i = 0; i < F; ++i) {
        const float v = st->input[i] - y1[F + i];
        Sff += v * v;
    }

    // 5. Proportionate step from the filter energy per partition.
    if (st->adapted) {
        float p[kAecMaxPartitions];
        float maxP = 1.f, sumP = 0.f;
        for (int j = 0; j < M; ++j) {
            const float* W = st->W + static_cast<size_t>(j) * N;
            p[j] = std::sqrt(1.f + Energy(W, N));
            if (p[j] > maxP) {
                maxP = p[j];
                st->dominant = j;
            }
        }
        for (int j = 0; j < M; ++j) {
            p[j] += 0.1f * maxP;
            sumP += p[j];
        }
        for (int j = 0; j < M; ++j) st->prop[j] = 0.99f * p[j] / (1.f + sumP);
    }

    // 6. Gradient with the previous block's error, 7. alternate constraint.
    for (int j = M - 1; j >= 0; --j)
        Aec_UpdatePartition(st->X + static_cast<size_t>(j + 1) * N, st->E, st->power_1, st->prop[j], F,
                            st->W + static_cast<size_t>(j) * N);
    for (int j = 0; j < M; ++j) {
        const bool constrain = j == 0 || (M > 1 && st->blockCount % (M - 1) == j - 1);
        if (!constrain) continue;
        float* W = st->W + static_cast<size_t>(j) * N;
        aec_ifft(W, grad, N);
        std::fill(grad + F, grad + N, 0.f);
        aec_fft(grad, W, N);
    }

    // 8. Background echo with the updated filter.
    FilterOutput(st, Y);
    aec_ifft(Y, y2, N);
    float See = 0;
    for (int i = 0; i < F; ++i) {
        e[F + i] = st->input[i] - y2[F + i];
        See += e[F + i] * e[F + i];
    }

    // 9. Cross-fade, 10. de-emphasis and output.
    for (int i = 0; i < F; ++i) {
        const float y = st->window[F + i] * y1[F + i] + st->window[i] * y2[F + i];
        const float v = st->input[i] - y + st->preemph * st->memE;
        st->memE = v;
        const float c = std::clamp(v, -32768.f, 32767.f);
        output[i] = static_cast<int16_t>(c);
        const int32_t d = static_cast<int32_t>(near[i]) - output[i];
        echo[i] = static_cast<int16_t>(std::clamp(d, -32768, 32767));
    }
    // 11. Spectra for adaptation.
    std::fill(e, e + F, 0.f);
    aec_fft(e, st->E, N);
    std::fill(y2, y2 + F, 0.f);
    aec_fft(y2, Y, N);
    PowerSpectrum(st->E, F, Rf);
    PowerSpectrum(Y, F, Yf);

    // 12. Sums.
    float Sey = 0, Syy = 0, Sdd = 0, Sxx = 0;
    for (int i = 0; i < F; ++i) {
        Sey += e[F + i] * y2[F + i];
        Syy += y2[F + i] * y2[F + i];
        Sdd += st->input[i] * st->input[i];
        Sxx += st->x[F + i] * st->x[F + i];
    }

    // 13. Divergence.
    bool increased = false;
    if (Bad(See) || Bad(Syy) || Bad(Sxx) || (See > N * 1e9f && See > 10.f * (N + Sdd))) {
        st->divergence += 2;
        increased = true;
        OutputDebugInfo("AecMobile: aec echo case is very bad.");
    } else if (Sff > N * 10000.f + Sdd && Sff > kDivergedOverNear * (Sdd + N)) {
        st->divergence += 1;
        increased = true;
    } else {
        st->divergence = 0;
    }
    if (increased && st->divergence >= 50) {
        OutputDebugInfo("AecMobile: echo canceller reset when screwed_up=%d.", st->divergence);
        aec_reset(st);
        return;
    }

    // 14. Far-end power.
    PowerSpectrum(st->X, F, Xf);
    const float pa = 0.35f / M;
    for (int k = 0; k <= F; ++k) st->power[k] = (1.f - pa) * st->power[k] + pa * Xf[k] + 1.f;

    // 15.
    See = std::max(See, 100.f * N);
    Sxx *= 2.f;

    // 16. Leakage estimate.
    float PeyN = 1.f, PyyN = 1.f;
    const float a = st->spectralSmooth;
    for (int k = F; k >= 0; --k) {
        const float dE = Rf[k] - st->Eh[k];
        const float dY = Yf[k] - st->Yh[k];
        PeyN += dE * dY;
        PyyN += dY * dY;
        st->Eh[k] = (1 - a) * st->Eh[k] + a * Rf[k];
        st->Yh[k] = (1 - a) * st->Yh[k] + a * Yf[k];
    }
    PyyN = std::sqrt(PyyN);
    PeyN /= PyyN;
    const float alpha = std::min(st->beta0 * Syy, st->betaMax * See) / See;
    st->Pey = (1 - alpha) * st->Pey + alpha * PeyN;
    st->Pyy = std::max(1.f, (1 - alpha) * st->Pyy + alpha * PyyN);
    st->Pey = std::clamp(st->Pey, 0.005f * st->Pyy, st->Pyy);
    st->leak = st->Pey / st->Pyy;

    // 17. Adaptation phase.
    if (!st->adapted && st->sumAdapt > M && st->leak * Syy > 0.03f * Syy) st->adapted = 1;
    if (st->blockCount < kAecFirstPhaseBlocks) st->adapted = 0;

    // 18. Step sizes for the next block.
    if (st->adapted) {
        float RER = std::max((3.f * st->leak * Syy + 0.0001f * Sxx) / See, Sey * Sey / (1.f + See * Syy));
        RER = std::min(RER, 0.3f);
        for (int k = 0; k <= F; ++k) {
            const float ek = Rf[k] + 1.f;
            const float r = std::min(0.3f * ek, st->leak * Yf[k]);
            st->power_1[k] = (0.7f * r + 0.3f * RER * ek) / ((st->power[k] + 10.f) * ek);
        }
    } else {
        // Up to 16 kHz the step is shared out over the partitions.
        const float share = st->rate <= 16000 ? static_cast<float>(M) : 1.f;
        for (int k = 0; k <= F; ++k) st->power_1[k] = 0.9f / (share * st->power[k] + 10.f);
        st->sumAdapt += 0.9f;
    }
}
