#include "media/audio/audio_engine/PreProc/libAecMobile/aec_fft.h"

#include <cmath>
#include <complex>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define AEC_FFT_HAVE_WIDE 1
#endif

namespace {

using cf = std::complex<float>;

// The product as the complex type's operator gives it for finite values,
// without its test for infinite and not-a-number results: that test and its
// library call kept every butterfly from being compiled straight through.
inline cf mul(cf a, cf b) {
    return cf(a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real());
}

// Tables of one size n: the twiddles of the n/2-point complex transform, the
// bit-reversed order of its indices and the twiddles that split its result
// into the real spectrum.
struct Tables {
    int n = 0;
    cf half[512];      // e^{-i 2 pi k / (n/2)}, k < n/4
    cf halfConj[512];  // their conjugates, for the inverse direction
    cf split[513];     // e^{-i 2 pi k / n}, k <= n/2
    // The twiddles each stage of len values reads, one after the other (len/2
    // of them from offset len/2 - 2), so a stage walks them with unit stride
    // and its butterflies vectorise; the same values as half and halfConj.
    cf stage[512], stageConj[512];
    // The same twiddles with their real and imaginary parts apart.
    float stageRe[512], stageIm[512], stageConjIm[512];
    float splitRe[513], splitIm[513], splitConjIm[513];
    // The stage twiddles of stages of 16 values or more in the order of the
    // 256-bit loop's lanes: in each eight, 0 1 4 5 2 3 6 7.
    float wideRe[512], wideIm[512], wideConjIm[512];
    int16_t rev[512];
    // The index pairs the bit reversal exchanges, each once.
    int16_t swapA[256], swapB[256];
    int swaps = 0;
    // The indices the bit reversal leaves in place.
    int16_t fixed[512];
    int fixedCount = 0;
    std::once_flag once;
};

Tables gTables[4];

int sizeIndex(int n) {
    switch (n) {
        case 128:
            return 0;
        case 256:
            return 1;
        case 512:
            return 2;
        case 1024:
            return 3;
        default:
            return -1;
    }
}

void build(Tables& t, int n) {
    t.n = n;
    const int m = n / 2;
    for (int k = 0; k < m / 2; ++k) {
        t.half[k] = std::polar(1.0f, static_cast<float>(-2 * M_PI * k / m));
        t.halfConj[k] = std::conj(t.half[k]);
    }
    for (int k = 0; k <= m; ++k) {
        t.split[k] = std::polar(1.0f, static_cast<float>(-2 * M_PI * k / n));
        t.splitRe[k] = t.split[k].real();
        t.splitIm[k] = t.split[k].imag();
        t.splitConjIm[k] = std::conj(t.split[k]).imag();
    }
    for (int len = 4; len <= m; len <<= 1)
        for (int k = 0; k < len / 2; ++k) {
            t.stage[len / 2 - 2 + k] = t.half[k * (m / len)];
            t.stageConj[len / 2 - 2 + k] = t.halfConj[k * (m / len)];
            t.stageRe[len / 2 - 2 + k] = t.half[k * (m / len)].real();
            t.stageIm[len / 2 - 2 + k] = t.half[k * (m / len)].imag();
            t.stageConjIm[len / 2 - 2 + k] = t.halfConj[k * (m / len)].imag();
        }
    static constexpr int kLane[8] = {0, 1, 4, 5, 2, 3, 6, 7};
    for (int len = 16; len <= m; len <<= 1)
        for (int k = 0; k < len / 2; ++k) {
            const int at = len / 2 - 2, from = at + (k & ~7) + kLane[k & 7];
            t.wideRe[at + k] = t.stageRe[from];
            t.wideIm[at + k] = t.stageIm[from];
            t.wideConjIm[at + k] = t.stageConjIm[from];
        }
    int bits = 0;
    while ((1 << bits) < m) ++bits;
    for (int i = 0; i < m; ++i) {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            if (i & (1 << b)) r |= 1 << (bits - 1 - b);
        t.rev[i] = static_cast<int16_t>(r);
    }
    for (int i = 0; i < m; ++i) {
        if (i < t.rev[i]) {
            t.swapA[t.swaps] = static_cast<int16_t>(i);
            t.swapB[t.swaps++] = t.rev[i];
        } else if (i == t.rev[i]) {
            t.fixed[t.fixedCount++] = static_cast<int16_t>(i);
        }
    }
}

const Tables* tablesFor(int n) {
    const int idx = sizeIndex(n);
    if (idx < 0) return nullptr;
    Tables& t = gTables[idx];
    std::call_once(t.once, [&] { build(t, n); });
    return &t;
}

// The loops a transform runs: scalar everywhere, SSE2, and 256-bit for the
// later stages where the processor has them.
constexpr int kScalar = 0, kSse = 1, kWide = 2;

#if defined(AEC_FFT_HAVE_WIDE)
// A later stage of at least 16 values, eight butterflies at a time: within
// each 128-bit half the shuffles take the values 0, 1, 4, 5 (2, 3, 6, 7) of
// each eight, the twiddles come in that order, and the unpacking puts the
// products back in order; each product and sum is the scalar loop's (no
// fused multiply-add), so the same bits.
__attribute__((target("avx"))) void cftmdlWide(const float* wRe, const float* wIm, cf* z, int m, int len) {
    const int h = len / 2;
    for (int i = 0; i < m; i += len) {
        float* __restrict lo = reinterpret_cast<float*>(z + i);
        float* __restrict hi = reinterpret_cast<float*>(z + i + h);
        for (int k = 0; k < h; k += 8) {
            const __m256 h0 = _mm256_loadu_ps(hi + 2 * k), h1 = _mm256_loadu_ps(hi + 2 * k + 8);
            const __m256 xr = _mm256_shuffle_ps(h0, h1, _MM_SHUFFLE(2, 0, 2, 0));
            const __m256 xi = _mm256_shuffle_ps(h0, h1, _MM_SHUFFLE(3, 1, 3, 1));
            const __m256 wr = _mm256_loadu_ps(wRe + k), wi = _mm256_loadu_ps(wIm + k);
            const __m256 br = _mm256_sub_ps(_mm256_mul_ps(xr, wr), _mm256_mul_ps(xi, wi));
            const __m256 bi = _mm256_add_ps(_mm256_mul_ps(xr, wi), _mm256_mul_ps(xi, wr));
            const __m256 b0 = _mm256_unpacklo_ps(br, bi), b1 = _mm256_unpackhi_ps(br, bi);
            const __m256 l0 = _mm256_loadu_ps(lo + 2 * k), l1 = _mm256_loadu_ps(lo + 2 * k + 8);
            _mm256_storeu_ps(lo + 2 * k, _mm256_add_ps(l0, b0));
            _mm256_storeu_ps(lo + 2 * k + 8, _mm256_add_ps(l1, b1));
            _mm256_storeu_ps(hi + 2 * k, _mm256_sub_ps(l0, b0));
            _mm256_storeu_ps(hi + 2 * k + 8, _mm256_sub_ps(l1, b1));
        }
    }
}

bool haveWide() {
    static const bool have = __builtin_cpu_supports("avx");
    return have;
}
#endif

// Reorders the n/2 complex values into bit-reversed index order.
void bitrv2(const Tables& t, cf* z) {
    for (int i = 0; i < t.swaps; ++i) std::swap(z[t.swapA[i]], z[t.swapB[i]]);
}

inline cf scaled(cf v, float scale) { return cf(v.real() * scale, v.imag() * scale); }

// out = in * scale in bit-reversed order, in one pass (in and out the same
// buffer or apart): the products of the scaling loop, moved where the
// reversal would move them.
void scaleReversed(const Tables& t, const float* in, float* out, float scale) {
    const cf* from = reinterpret_cast<const cf*>(in);
    cf* to = reinterpret_cast<cf*>(out);
    if (in != out) {
        for (int i = 0; i < t.n / 2; ++i) to[t.rev[i]] = scaled(from[i], scale);
        return;
    }
    for (int i = 0; i < t.swaps; ++i) {
        const cf a = to[t.swapA[i]], b = to[t.swapB[i]];
        to[t.swapA[i]] = scaled(b, scale);
        to[t.swapB[i]] = scaled(a, scale);
    }
    for (int i = 0; i < t.fixedCount; ++i) to[t.fixed[i]] = scaled(to[t.fixed[i]], scale);
}

// The first two stages of butterflies in one pass over each group of four:
// pairs of neighbours without a twiddle, then the pairs two apart with the
// second stage's two twiddles (the same operations as two passes).
template <int kForm>
void cft1st(const cf* twiddle, cf* z, int m) {
    const cf w0 = twiddle[0], w1 = twiddle[1];
#if defined(__SSE2__)
    if constexpr (kForm >= kSse) {
        // A group in two registers, each sum, difference and product as below
        // (a difference as the sum with the negated value, which is the same).
        const __m128 w = _mm_setr_ps(w0.real(), w0.imag(), w1.real(), w1.imag());
        const __m128 wSwapped = _mm_shuffle_ps(w, w, _MM_SHUFFLE(2, 3, 0, 1));
        const __m128 upperSign = _mm_setr_ps(0.f, 0.f, -0.f, -0.f), realSign = _mm_setr_ps(-0.f, 0.f, -0.f, 0.f);
        float* f = reinterpret_cast<float*>(z);
        for (int i = 0; i < m; i += 4) {
            const __m128 v0 = _mm_loadu_ps(f + 2 * i), v1 = _mm_loadu_ps(f + 2 * i + 4);
            // [y0, y1] = [z0 + z1, z0 - z1], [y2, y3] likewise.
            const __m128 y01 = _mm_add_ps(_mm_shuffle_ps(v0, v0, _MM_SHUFFLE(1, 0, 1, 0)),
                                          _mm_xor_ps(_mm_shuffle_ps(v0, v0, _MM_SHUFFLE(3, 2, 3, 2)), upperSign));
            const __m128 y23 = _mm_add_ps(_mm_shuffle_ps(v1, v1, _MM_SHUFFLE(1, 0, 1, 0)),
                                          _mm_xor_ps(_mm_shuffle_ps(v1, v1, _MM_SHUFFLE(3, 2, 3, 2)), upperSign));
            // [b0, b1] = [y2 w0, y3 w1].
            const __m128 re = _mm_shuffle_ps(y23, y23, _MM_SHUFFLE(2, 2, 0, 0));
            const __m128 im = _mm_shuffle_ps(y23, y23, _MM_SHUFFLE(3, 3, 1, 1));
            const __m128 b = _mm_add_ps(_mm_mul_ps(re, w), _mm_xor_ps(_mm_mul_ps(im, wSwapped), realSign));
            _mm_storeu_ps(f + 2 * i, _mm_add_ps(y01, b));
            _mm_storeu_ps(f + 2 * i + 4, _mm_sub_ps(y01, b));
        }
        return;
    }
#endif
    for (int i = 0; i < m; i += 4) {
        const cf y0 = z[i] + z[i + 1], y1 = z[i] - z[i + 1];
        const cf y2 = z[i + 2] + z[i + 3], y3 = z[i + 2] - z[i + 3];
        const cf b0 = mul(y2, w0), b1 = mul(y3, w1);
        z[i] = y0 + b0;
        z[i + 2] = y0 - b0;
        z[i + 1] = y1 + b1;
        z[i + 3] = y1 - b1;
    }
}

// One later stage of butterflies over groups of len values, with that
// stage's twiddles; written on the real and imaginary parts so that the
// compiler keeps the product's order of operations and vectorises it.
template <int kForm>
void cftmdl(const Tables& t, const cf* twiddle, const float* wRe, const float* wIm, cf* z, int len) {
    const int m = t.n / 2, h = len / 2;
#if defined(__SSE2__)
    // Four butterflies at a time: the values two apart split into their real
    // and imaginary parts, each product and sum the scalar loop's.
    if (kForm >= kSse && h % 4 == 0) {
        for (int i = 0; i < m; i += len) {
            float* __restrict lo = reinterpret_cast<float*>(z + i);
            float* __restrict hi = reinterpret_cast<float*>(z + i + h);
            for (int k = 0; k < h; k += 4) {
                const __m128 h0 = _mm_loadu_ps(hi + 2 * k), h1 = _mm_loadu_ps(hi + 2 * k + 4);
                const __m128 xr = _mm_shuffle_ps(h0, h1, _MM_SHUFFLE(2, 0, 2, 0));
                const __m128 xi = _mm_shuffle_ps(h0, h1, _MM_SHUFFLE(3, 1, 3, 1));
                const __m128 wr = _mm_loadu_ps(wRe + k), wi = _mm_loadu_ps(wIm + k);
                const __m128 br = _mm_sub_ps(_mm_mul_ps(xr, wr), _mm_mul_ps(xi, wi));
                const __m128 bi = _mm_add_ps(_mm_mul_ps(xr, wi), _mm_mul_ps(xi, wr));
                const __m128 b0 = _mm_unpacklo_ps(br, bi), b1 = _mm_unpackhi_ps(br, bi);
                const __m128 l0 = _mm_loadu_ps(lo + 2 * k), l1 = _mm_loadu_ps(lo + 2 * k + 4);
                _mm_storeu_ps(lo + 2 * k, _mm_add_ps(l0, b0));
                _mm_storeu_ps(lo + 2 * k + 4, _mm_add_ps(l1, b1));
                _mm_storeu_ps(hi + 2 * k, _mm_sub_ps(l0, b0));
                _mm_storeu_ps(hi + 2 * k + 4, _mm_sub_ps(l1, b1));
            }
        }
        return;
    }
#endif
    (void)wRe, (void)wIm;
    const float* w = reinterpret_cast<const float*>(twiddle);
    for (int i = 0; i < m; i += len) {
        float* __restrict lo = reinterpret_cast<float*>(z + i);
        float* __restrict hi = reinterpret_cast<float*>(z + i + h);
        for (int k = 0; k < h; ++k) {
            const float wr = w[2 * k], wi = w[2 * k + 1];
            const float xr = hi[2 * k], xi = hi[2 * k + 1];
            const float br = xr * wr - xi * wi, bi = xr * wi + xi * wr;
            const float ar = lo[2 * k], ai = lo[2 * k + 1];
            lo[2 * k] = ar + br;
            lo[2 * k + 1] = ai + bi;
            hi[2 * k] = ar - br;
            hi[2 * k + 1] = ai - bi;
        }
    }
}

// In-place radix-2 complex transform of n/2 points, unscaled; the inverse
// direction uses the conjugate twiddles.
// reversed: z is in bit-reversed order already.
template <int kForm>
void cftfsub(const Tables& t, cf* z, bool inverse, bool reversed = false) {
    const cf* twiddles = inverse ? t.stageConj : t.stage;
    const float* im = inverse ? t.stageConjIm : t.stageIm;
    if (!reversed) bitrv2(t, z);
    cft1st<kForm>(twiddles, z, t.n / 2);
    for (int len = 8; len <= t.n / 2; len <<= 1) {
        const int at = len / 2 - 2;
#if defined(AEC_FFT_HAVE_WIDE)
        if (kForm == kWide && len >= 16) {
            cftmdlWide(t.wideRe + at, (inverse ? t.wideConjIm : t.wideIm) + at, z, t.n / 2, len);
            continue;
        }
#endif
        cftmdl<kForm>(t, twiddles + at, t.stageRe + at, im + at, z, len);
    }
}

// Multiplications by i/2 and i written out: the same values as the complex
// products with (0, -0.5) and (0, 1), whose zero parts only add a zero.
inline cf timesMinusHalfI(cf d) { return cf(0.5f * d.imag(), -0.5f * d.real()); }
inline cf timesI(cf d) { return cf(-d.imag(), d.real()); }

// Forward: the complex transform of the sample pairs, then the split into
// the real spectrum.
template <int kForm>
void rftfsub(const Tables& t, float* a, bool reversed = false) {
    const int n = t.n, m = n / 2;
    cf* z = reinterpret_cast<cf*>(a);  // pairs of samples as complex values
    cftfsub<kForm>(t, z, false, reversed);
    // Split into the real spectrum X[k] (standard sign), then store the
    // cosine sum and the sine sum (the negated imaginary part).
    const cf z0 = z[0];
    int k = 1;
#if defined(__SSE2__)
    // Four pairs of bins at a time (k upwards, m - k downwards, while the two
    // ranges stay apart), each value from the scalar loop's operations.
    if constexpr (kForm >= kSse) {
        const __m128 half = _mm_set1_ps(0.5f), minusHalf = _mm_set1_ps(-0.5f), sign = _mm_set1_ps(-0.f);
        float* f = reinterpret_cast<float*>(z);
        for (; k + 3 < m - k - 3; k += 4) {
            const int r = m - k - 3;  // the mirrored bins r .. m - k, memory order
            const __m128 a0 = _mm_loadu_ps(f + 2 * k), a1 = _mm_loadu_ps(f + 2 * k + 4);
            const __m128 b0 = _mm_loadu_ps(f + 2 * r), b1 = _mm_loadu_ps(f + 2 * r + 4);
            const __m128 ar = _mm_shuffle_ps(a0, a1, _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 ai = _mm_shuffle_ps(a0, a1, _MM_SHUFFLE(3, 1, 3, 1));
            const __m128 br = _mm_shuffle_ps(b1, b0, _MM_SHUFFLE(0, 2, 0, 2));  // bins m - k, k upwards
            const __m128 bi = _mm_shuffle_ps(b1, b0, _MM_SHUFFLE(1, 3, 1, 3));
            const __m128 sr = _mm_loadu_ps(t.splitRe + k), si = _mm_loadu_ps(t.splitIm + k);
            const __m128 s2r =
                _mm_shuffle_ps(_mm_loadu_ps(t.splitRe + r), _mm_loadu_ps(t.splitRe + r), _MM_SHUFFLE(0, 1, 2, 3));
            const __m128 s2i =
                _mm_shuffle_ps(_mm_loadu_ps(t.splitIm + r), _mm_loadu_ps(t.splitIm + r), _MM_SHUFFLE(0, 1, 2, 3));
            const __m128 nbi = _mm_xor_ps(bi, sign), nai = _mm_xor_ps(ai, sign);
            // Bin k: e = (a + conj(b)) / 2, o = -i (a - conj(b)) / 2.
            const __m128 er = _mm_mul_ps(half, _mm_add_ps(ar, br)), ei = _mm_mul_ps(half, _mm_add_ps(ai, nbi));
            const __m128 dr = _mm_sub_ps(ar, br), di = _mm_sub_ps(ai, nbi);
            const __m128 orr = _mm_mul_ps(half, di), oi = _mm_mul_ps(minusHalf, dr);
            const __m128 xr = _mm_add_ps(er, _mm_sub_ps(_mm_mul_ps(sr, orr), _mm_mul_ps(si, oi)));
            const __m128 xi = _mm_add_ps(ei, _mm_add_ps(_mm_mul_ps(sr, oi), _mm_mul_ps(si, orr)));
            // Bin m - k: the same with a and b exchanged.
            const __m128 e2r = _mm_mul_ps(half, _mm_add_ps(br, ar)), e2i = _mm_mul_ps(half, _mm_add_ps(bi, nai));
            const __m128 d2r = _mm_sub_ps(br, ar), d2i = _mm_sub_ps(bi, nai);
            const __m128 o2r = _mm_mul_ps(half, d2i), o2i = _mm_mul_ps(minusHalf, d2r);
            const __m128 x2r = _mm_add_ps(e2r, _mm_sub_ps(_mm_mul_ps(s2r, o2r), _mm_mul_ps(s2i, o2i)));
            const __m128 x2i = _mm_add_ps(e2i, _mm_add_ps(_mm_mul_ps(s2r, o2i), _mm_mul_ps(s2i, o2r)));
            const __m128 nxi = _mm_xor_ps(xi, sign);
            _mm_storeu_ps(f + 2 * k, _mm_unpacklo_ps(xr, nxi));
            _mm_storeu_ps(f + 2 * k + 4, _mm_unpackhi_ps(xr, nxi));
            const __m128 rr = _mm_shuffle_ps(x2r, x2r, _MM_SHUFFLE(0, 1, 2, 3));
            const __m128 ri = _mm_xor_ps(_mm_shuffle_ps(x2i, x2i, _MM_SHUFFLE(0, 1, 2, 3)), sign);
            _mm_storeu_ps(f + 2 * r, _mm_unpacklo_ps(rr, ri));
            _mm_storeu_ps(f + 2 * r + 4, _mm_unpackhi_ps(rr, ri));
        }
    }
#endif
    for (; k <= m / 2; ++k) {
        const cf zk = z[k], zc = std::conj(z[m - k]);
        const cf e = 0.5f * (zk + zc), o = timesMinusHalfI(zk - zc);
        const cf xk = e + mul(t.split[k], o);
        // The mirrored bin m - k from the same pair.
        const cf zk2 = z[m - k], zc2 = std::conj(z[k]);
        const cf e2 = 0.5f * (zk2 + zc2), o2 = timesMinusHalfI(zk2 - zc2);
        const cf xk2 = e2 + mul(t.split[m - k], o2);
        z[k] = cf(xk.real(), -xk.imag());
        z[m - k] = cf(xk2.real(), -xk2.imag());
    }
    a[0] = z0.real() + z0.imag();
    a[1] = z0.real() - z0.imag();
}

// Inverse: the merge of the real spectrum into the transform of the sample
// pairs, then the inverse complex transform.
template <int kForm>
void rftbsub(const Tables& t, float* a) {
    const int n = t.n, m = n / 2;
    cf* z = reinterpret_cast<cf*>(a);
    const float dc = a[0], ny = a[1];
    // Back to the standard sign, then merge bins k and m - k into the
    // transform of the even and odd samples.
    int k = 1;
#if defined(__SSE2__)
    // Four pairs at a time, as in the forward direction.
    if constexpr (kForm >= kSse) {
        const __m128 half = _mm_set1_ps(0.5f), sign = _mm_set1_ps(-0.f);
        float* f = reinterpret_cast<float*>(z);
        for (; k + 3 < m - k - 3; k += 4) {
            const int r = m - k - 3;
            const __m128 a0 = _mm_loadu_ps(f + 2 * k), a1 = _mm_loadu_ps(f + 2 * k + 4);
            const __m128 b0 = _mm_loadu_ps(f + 2 * r), b1 = _mm_loadu_ps(f + 2 * r + 4);
            const __m128 pr = _mm_shuffle_ps(a0, a1, _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 pi = _mm_shuffle_ps(a0, a1, _MM_SHUFFLE(3, 1, 3, 1));
            const __m128 qr = _mm_shuffle_ps(b1, b0, _MM_SHUFFLE(0, 2, 0, 2));
            const __m128 qi = _mm_shuffle_ps(b1, b0, _MM_SHUFFLE(1, 3, 1, 3));
            const __m128 sr = _mm_loadu_ps(t.splitRe + k), nsi = _mm_loadu_ps(t.splitConjIm + k);
            const __m128 s2r =
                _mm_shuffle_ps(_mm_loadu_ps(t.splitRe + r), _mm_loadu_ps(t.splitRe + r), _MM_SHUFFLE(0, 1, 2, 3));
            const __m128 ns2i = _mm_shuffle_ps(_mm_loadu_ps(t.splitConjIm + r), _mm_loadu_ps(t.splitConjIm + r),
                                               _MM_SHUFFLE(0, 1, 2, 3));
            // xk = conj(p), xm = conj(q); conj(xm) = q, conj(xk) = p.
            const __m128 npi = _mm_xor_ps(pi, sign), nqi = _mm_xor_ps(qi, sign);
            const __m128 er = _mm_mul_ps(half, _mm_add_ps(pr, qr)), ei = _mm_mul_ps(half, _mm_add_ps(npi, qi));
            const __m128 tr = _mm_mul_ps(half, _mm_sub_ps(pr, qr)), ti = _mm_mul_ps(half, _mm_sub_ps(npi, qi));
            const __m128 orr = _mm_sub_ps(_mm_mul_ps(tr, sr), _mm_mul_ps(ti, nsi));
            const __m128 oi = _mm_add_ps(_mm_mul_ps(tr, nsi), _mm_mul_ps(ti, sr));
            const __m128 e2r = _mm_mul_ps(half, _mm_add_ps(qr, pr)), e2i = _mm_mul_ps(half, _mm_add_ps(nqi, pi));
            const __m128 t2r = _mm_mul_ps(half, _mm_sub_ps(qr, pr)), t2i = _mm_mul_ps(half, _mm_sub_ps(nqi, pi));
            const __m128 o2r = _mm_sub_ps(_mm_mul_ps(t2r, s2r), _mm_mul_ps(t2i, ns2i));
            const __m128 o2i = _mm_add_ps(_mm_mul_ps(t2r, ns2i), _mm_mul_ps(t2i, s2r));
            // z = e + i o.
            const __m128 zr = _mm_add_ps(er, _mm_xor_ps(oi, sign)), zi = _mm_add_ps(ei, orr);
            const __m128 z2r = _mm_add_ps(e2r, _mm_xor_ps(o2i, sign)), z2i = _mm_add_ps(e2i, o2r);
            _mm_storeu_ps(f + 2 * k, _mm_unpacklo_ps(zr, zi));
            _mm_storeu_ps(f + 2 * k + 4, _mm_unpackhi_ps(zr, zi));
            const __m128 rr = _mm_shuffle_ps(z2r, z2r, _MM_SHUFFLE(0, 1, 2, 3));
            const __m128 ri = _mm_shuffle_ps(z2i, z2i, _MM_SHUFFLE(0, 1, 2, 3));
            _mm_storeu_ps(f + 2 * r, _mm_unpacklo_ps(rr, ri));
            _mm_storeu_ps(f + 2 * r + 4, _mm_unpackhi_ps(rr, ri));
        }
    }
#endif
    for (; k <= m / 2; ++k) {
        const cf xk(z[k].real(), -z[k].imag()), xm(z[m - k].real(), -z[m - k].imag());
        const cf e = 0.5f * (xk + std::conj(xm)), o = mul(0.5f * (xk - std::conj(xm)), std::conj(t.split[k]));
        const cf e2 = 0.5f * (xm + std::conj(xk)), o2 = mul(0.5f * (xm - std::conj(xk)), std::conj(t.split[m - k]));
        z[k] = e + timesI(o);
        z[m - k] = e2 + timesI(o2);
    }
    z[0] = cf(0.5f * (dc + ny), 0.5f * (dc - ny));
    cftfsub<kForm>(t, z, true);
    // The unscaled inverse of m points gives m times the samples: Ooura's
    // inverse gives n/2 = m times them, so nothing is left to scale.
}

// The generic real transform: one code path serves every size. The scalar
// loops are built everywhere, so the test that holds the SSE2 loops to their
// results runs in every tree; the canceller takes the SSE2 ones where the
// processor has them.
template <int kForm>
void rdft(const Tables& t, int isgn, float* a) {
    if (isgn >= 0)
        rftfsub<kForm>(t, a);
    else
        rftbsub<kForm>(t, a);
}

#if defined(__SSE2__)
constexpr bool kHaveVector = true;
#else
constexpr bool kHaveVector = false;
#endif

}  // namespace

void aec_rdft(int n, int isgn, float* a) {
    if (aec_rdft_wide(n, isgn, a)) return;
    const Tables* t = tablesFor(n);
    if (!t) return;
    if (kHaveVector)
        rdft<kSse>(*t, isgn, a);
    else
        rdft<kScalar>(*t, isgn, a);
}

void aec_rdft_scalar(int n, int isgn, float* a) {
    const Tables* t = tablesFor(n);
    if (t) rdft<kScalar>(*t, isgn, a);
}

bool aec_rdft_vector(int n, int isgn, float* a) {
    if (!kHaveVector) return false;
    const Tables* t = tablesFor(n);
    if (t) rdft<kSse>(*t, isgn, a);
    return true;
}

bool aec_rdft_wide(int n, int isgn, float* a) {
#if defined(AEC_FFT_HAVE_WIDE) && defined(__SSE2__)
    if (!haveWide()) return false;
    const Tables* t = tablesFor(n);
    if (t) rdft<kWide>(*t, isgn, a);
    return true;
#else
    (void)n, (void)isgn, (void)a;
    return false;
#endif
}

void AecMobile_aec_rdft_init() { tablesFor(128); }
void AecMobile_aec_rdft_forward_128(float* a) { aec_rdft(128, 1, a); }
void AecMobile_aec_rdft_inverse_128(float* a) { aec_rdft(128, -1, a); }

int aec_fft_init(int16_t n) { return tablesFor(n) ? 0 : -1; }

bool aec_rdft_forward_scaled(int n, float scale, const float* in, float* out) {
    const Tables* t = tablesFor(n);
    if (!t) return false;
    scaleReversed(*t, in, out, scale);
#if defined(AEC_FFT_HAVE_WIDE) && defined(__SSE2__)
    if (haveWide()) {
        rftfsub<kWide>(*t, out, true);
        return true;
    }
#endif
    if (kHaveVector)
        rftfsub<kSse>(*t, out, true);
    else
        rftfsub<kScalar>(*t, out, true);
    return true;
}

int aec_fft(const float* in, float* out, int n) {
    return aec_rdft_forward_scaled(n, 1.0f / static_cast<float>(n), in, out) ? 0 : -1;
}

int aec_ifft(const float* in, float* out, int n) {
    if (!tablesFor(n)) return -1;
    for (int i = 0; i < n; ++i) out[i] = 2.0f * in[i];
    aec_rdft(n, -1, out);
    return 0;
}
