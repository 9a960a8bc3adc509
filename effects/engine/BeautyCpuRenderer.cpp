#include "effects/engine/BeautyCpuRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>

#if defined(__x86_64__) && defined(__GNUC__)
#define ORVANE_BEAUTY_AVX2 1
#include <immintrin.h>
#endif

namespace SaffraFilter {

namespace {

// Texels of a row one AVX2 register of floats holds; plane rows are a
// whole number of them long.
constexpr int kBlock = 8;
// Taps of a window: at most 2 x 64 - 1 (the renderer's bound on "Raduis");
// of the folded Gaussian at most 18.
constexpr int kMaxTaps = 128;

// The 9-tap Gaussian of the blur passes, centre first.
constexpr float kGauss9[5] = {0.227027f, 0.1945946f, 0.1216216f, 0.05405406f, 0.01621622f};
// Whitening weight per channel position (the third and fourth positions
// share the second's; the fourth is alpha and is written opaque).
constexpr float kWhitenWeight[4] = {0.45f, 0.39f, 0.39f, 0.0f};

// The detail pass's factors that depend on the pixel's own green alone:
// k = 1 + 0.17·I^0.3 and I^0.33·I^0.39, for each 8-bit value of I.
struct GreenFactors {
    float k[256];
    float mix[256];
    // The two side by side, k then mix for each value, so that the vector
    // loops fetch both with one 64-bit gather.
    alignas(64) float pair[512];
    GreenFactors() {
        for (int g = 0; g < 256; ++g) {
            const double i = g / 255.0;
            k[g] = static_cast<float>(1.0 + 0.17 * std::pow(i, 0.3));
            mix[g] = static_cast<float>(std::pow(i, 0.33) * std::pow(i, 0.39));
            pair[2 * g] = k[g];
            pair[2 * g + 1] = mix[g];
        }
    }
};
const GreenFactors& greenFactors() {
    static const GreenFactors f;
    return f;
}

// A bilinear tap `k` steps from the texel: the whole texels it falls
// between start `base` texels away, and it takes `f` of the farther one.
struct Bilinear {
    int base;
    float f;
};
Bilinear tapAt(int k, float step) {
    const float off = static_cast<float>(k) * step;
    const float base = std::floor(off);
    return {static_cast<int>(base), off - base};
}

inline float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
// A value in [0, 1] as a texture of 8 bits per channel stores it.
inline std::uint8_t store8(float v) { return static_cast<std::uint8_t>(clamp01(v) * 255.0f + 0.5f); }
inline int clampIndex(int i, int hi) { return i < 0 ? 0 : (i > hi ? hi : i); }

// The hard-light step on a value taken about mid-grey (d = h - 0.5):
// 2h² below mid-grey and 1 - 2(1 - h)² above are both 2d(1 - |d|) there,
// one product instead of two branches.
inline float hardLightCentred(float d) { return (d + d) * (1.0f - std::fabs(d)); }

// One output channel: the linear-light blend of the blurred detail onto
// the frame at 32 %, the whitening and the opacity mix. `spread` is twice
// the blurred detail less one.
inline std::uint8_t blendLane(std::uint8_t in, float spread, float white, float opacity) {
    const float x = in * (1.0f / 255.0f);
    const float light = clamp01(x + spread);
    const float yv = x + (light - x) * 0.32f;
    float t = (yv - 0.031372f) * 1.0324f;
    t = t < 0.0f ? 0.0f : t;
    float fade = 1.0f - 8.0f * t;
    fade = fade < 0.0f ? 0.0f : fade;
    const float wv = (1.0f - fade) * white;
    const float u = 1.0f - t;
    const float z = yv + (1.0f - u * u - yv) * wv;
    return store8(x + (z - x) * opacity);
}

// Whole-texel (or whole-row) offsets with their weights, in ascending order
// of offset.
struct Kernel {
    int taps = 0;
    const int* offset = nullptr;
    const float* weight = nullptr;
    int first() const { return offset[0]; }
    int last() const { return offset[taps - 1]; }
};

// One frame's geometry, taps and parameters as the passes take them.
//
// The four passes run as one sweep down the picture: a row of window
// statistics is made when the first column window needs it, a row of the
// blurred detail layer when the first vertical Gaussian needs it, and each
// is kept in a ring of rows just deep enough for the windows that read it.
// What the GL chain holds in 8-bit textures is held here as 8-bit levels
// too, as floats of 0 to 255, so the column passes read each stored row as
// it is instead of widening it again for every window it falls in.
struct Work {
    int w, h, stride, pad;
    const std::uint8_t* in;
    std::uint8_t* out;
    // The row window: bilinear taps, each its whole texels and fraction.
    int windowTaps;
    int windowBase[kMaxTaps];
    float windowFraction[kMaxTaps];
    float windowInverse;
    // The column window's taps folded onto whole rows (every tap takes two
    // rows at fixed fractions), 1/255 of a level and 1/n folded in.
    Kernel column;
    // The Gaussian folded the same way, 1/255 of a level folded in.
    Kernel gauss;
    // Rings of rows `stride` floats long: the window means and mean squares,
    // and the detail layer's horizontal blur.
    float *mean, *meanSquare, *blurred;
    int statsRows, blurredRows;
    // Padded rows (index -pad to stride + pad) of the input's green and of
    // the detail layer; rows of the row window's sums, of the detail pass's
    // per-texel inputs, and the blend's spread (four channels a texel).
    float *green, *detail, *sum, *square, *hh, *greenUnit, *kf, *mixf, *spread;
    float eps, opacity;
    float white[4];
    // The whitening weight and the alpha bits of each channel of a row, so
    // that the portable blend is one plain loop over the channels.
    const float* laneWhite;
    const std::uint8_t* laneOpaque;
    int strength;
};

// A value in [0, 1] stored as an 8-bit texture would store it, as a level.
inline float level8(float v) { return static_cast<float>(store8(v)); }

// The padded row of the input's green, 0 to 1, clamped at the edges.
void greenRow(const Work& k, int y, float* row, int from, int to) {
    const std::uint8_t* src = k.in + std::size_t(y) * k.w * 4;
    for (int x = from; x < to; ++x) row[x] = src[std::size_t(clampIndex(x, k.w - 1)) * 4 + 1] * (1.0f / 255.0f);
}

// The detail layer's row padded at both ends with its edge levels.
void padDetail(const Work& k, float* row) {
    for (int x = -k.pad; x < 0; ++x) row[x] = row[0];
    for (int x = k.w; x < k.stride + k.pad; ++x) row[x] = row[k.w - 1];
}

// The detail pass's per-texel inputs of row y: green, k and the mix factor.
void greenFactorsRow(const Work& k, int y, float* green, float* kf, float* mixf, int from, int to) {
    const GreenFactors& factors = greenFactors();
    const std::uint8_t* src = k.in + std::size_t(y) * k.w * 4;
    for (int x = from; x < to; ++x) {
        const std::uint8_t g = src[std::size_t(clampIndex(x, k.w - 1)) * 4 + 1];
        green[x] = g * (1.0f / 255.0f);
        kf[x] = factors.k[g];
        mixf[x] = factors.mix[g];
    }
}

// ---- the portable passes, a row at a time: plain loops over a row, which
// the compiler vectorises for whatever base set it builds for.
namespace portable {

// Row window statistics of green: mean and mean square over the taps.
void statisticsRow(const Work& k, int y, float* mean, float* square) {
    float* row = k.green;
    greenRow(k, y, row, -k.pad, k.w + k.pad);
    std::fill(k.sum, k.sum + k.w, 0.0f);
    std::fill(k.square, k.square + k.w, 0.0f);
    for (int t = 0; t < k.windowTaps; ++t) {
        const float f = k.windowFraction[t];
        const float* a = row + k.windowBase[t];
        for (int x = 0; x < k.w; ++x) {
            const float s = a[x] + f * (a[x + 1] - a[x]);
            k.sum[x] += s;
            k.square[x] += s * s;
        }
    }
    for (int x = 0; x < k.w; ++x) {
        mean[x] = level8(k.sum[x] * k.windowInverse);
        square[x] = level8(k.square[x] * k.windowInverse);
    }
}

// Column statistics, the self-guided filter and the hard-light detail
// layer around mid-grey, into the padded detail row.
void detailRow(const Work& k, int y, const float* const* means, const float* const* squares) {
    float *sum = k.sum, *square = k.square, *hh = k.hh;
    std::fill(sum, sum + k.w, 0.0f);
    std::fill(square, square + k.w, 0.0f);
    for (int t = 0; t < k.column.taps; ++t) {
        const float weight = k.column.weight[t];
        const float *m = means[t], *q = squares[t];
        for (int x = 0; x < k.w; ++x) {
            sum[x] += weight * m[x];
            square[x] += weight * q[x];
        }
    }
    greenFactorsRow(k, y, k.greenUnit, k.kf, k.mixf, 0, k.w);
    for (int x = 0; x < k.w; ++x) {
        const float m = sum[x];
        const float v = square[x] - m * m;
        const float i = k.greenUnit[x];
        const float a = clamp01(v / (v + k.eps));
        hh[x] = i - (a * i + (m - a * m));
    }
    for (int s = 0; s < k.strength; ++s)
        for (int x = 0; x < k.w; ++x) hh[x] = hardLightCentred(hh[x]);
    for (int x = 0; x < k.w; ++x) {
        const float i = k.greenUnit[x], kk = k.kf[x];
        const float t = clamp01(i * kk + (hh[x] + 0.5f) * (1.0f - kk));
        k.detail[x] = level8((t - i) * k.mixf[x] + 0.5f);
    }
    padDetail(k, k.detail);
}

// The horizontal Gaussian of the detail layer (grey: one channel stands
// for all three, and its alpha stays 1).
void blurRow(const Work& k, float* blurred) {
    std::fill(k.sum, k.sum + k.w, 0.0f);
    for (int t = 0; t < k.gauss.taps; ++t) {
        const float* a = k.detail + k.gauss.offset[t];
        const float weight = k.gauss.weight[t];
        for (int x = 0; x < k.w; ++x) k.sum[x] += weight * a[x];
    }
    for (int x = 0; x < k.w; ++x) blurred[x] = level8(k.sum[x]);
}

// The vertical Gaussian, the blend, the whitening and the opacity mix;
// alpha comes out opaque whatever went in.
void blendRow(const Work& k, int y, const float* const* rows) {
    float *sum = k.sum, *spread = k.spread;
    std::fill(sum, sum + k.w, 0.0f);
    for (int t = 0; t < k.gauss.taps; ++t) {
        const float* a = rows[t];
        const float weight = k.gauss.weight[t];
        for (int x = 0; x < k.w; ++x) sum[x] += weight * a[x];
    }
    for (int x = 0; x < k.w; ++x)
        spread[4 * x] = spread[4 * x + 1] = spread[4 * x + 2] = spread[4 * x + 3] = 2.0f * sum[x] - 1.0f;
    // Locals, so that the byte stores are not taken to change them.
    const std::size_t lanes = std::size_t(k.w) * 4;
    const std::uint8_t* src = k.in + std::size_t(y) * lanes;
    std::uint8_t* dst = k.out + std::size_t(y) * lanes;
    const float* white = k.laneWhite;
    const std::uint8_t* opaque = k.laneOpaque;
    const float opacity = k.opacity;
    for (std::size_t i = 0; i < lanes; ++i) dst[i] = blendLane(src[i], spread[i], white[i], opacity) | opaque[i];
}

}  // namespace portable

#ifdef ORVANE_BEAUTY_AVX2
// ---- the AVX2 passes: blocks of eight texels, the taps of a window summed
// in registers and each block stored once.
namespace avx2 {

#define ORVANE_AVX2 __attribute__((target("avx2,fma")))

ORVANE_AVX2 inline __m256 clamp01(__m256 v) {
    return _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
}
// Eight values in [0, 1] as an 8-bit texture stores them, as 32-bit lanes.
ORVANE_AVX2 inline __m256i quantize(__m256 v) {
    return _mm256_cvttps_epi32(_mm256_fmadd_ps(clamp01(v), _mm256_set1_ps(255.0f), _mm256_set1_ps(0.5f)));
}
ORVANE_AVX2 inline __m256 level8(__m256 v) { return _mm256_cvtepi32_ps(quantize(v)); }

// The green channel of eight RGBA pixels.
ORVANE_AVX2 inline __m256i greenOf(const std::uint8_t* pixels) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels));
    return _mm256_and_si256(_mm256_srli_epi32(v, 8), _mm256_set1_epi32(0xFF));
}

// The row's green as floats of 0 to 1 where whole blocks of pixels lie, the
// rest (edges, padding) as the portable row has it.
ORVANE_AVX2 void greenRowBlocks(const Work& k, int y, float* row, int from, int to) {
    const std::uint8_t* src = k.in + std::size_t(y) * k.w * 4;
    const __m256 toUnit = _mm256_set1_ps(1.0f / 255.0f);
    greenRow(k, y, row, from, 0);
    int x = 0;
    for (; x + kBlock <= k.w; x += kBlock)
        _mm256_storeu_ps(row + x, _mm256_mul_ps(_mm256_cvtepi32_ps(greenOf(src + std::size_t(x) * 4)), toUnit));
    greenRow(k, y, row, x, to);
}

ORVANE_AVX2 void statisticsRow(const Work& k, int y, float* mean, float* square) {
    float* row = k.green;
    const __m256 inverse = _mm256_set1_ps(k.windowInverse);
    greenRowBlocks(k, y, row, -k.pad, k.stride + k.pad);
    for (int x0 = 0; x0 < k.stride; x0 += kBlock) {
        __m256 sum = _mm256_setzero_ps(), sq = _mm256_setzero_ps();
        for (int t = 0; t < k.windowTaps; ++t) {
            const float* a = row + x0 + k.windowBase[t];
            const __m256 near = _mm256_loadu_ps(a), far = _mm256_loadu_ps(a + 1);
            const __m256 s = _mm256_fmadd_ps(_mm256_set1_ps(k.windowFraction[t]), _mm256_sub_ps(far, near), near);
            sum = _mm256_add_ps(sum, s);
            sq = _mm256_fmadd_ps(s, s, sq);
        }
        _mm256_storeu_ps(mean + x0, level8(_mm256_mul_ps(sum, inverse)));
        _mm256_storeu_ps(square + x0, level8(_mm256_mul_ps(sq, inverse)));
    }
}

// The detail layer of N blocks from x0 on: the column window's sums, the
// self-guided filter and the hard-light steps.
template <int N>
ORVANE_AVX2 inline void detailBlocks(const Work& k, const float* const* means, const float* const* squares, int x0) {
    const __m256 eps = _mm256_set1_ps(k.eps), half = _mm256_set1_ps(0.5f), one = _mm256_set1_ps(1.0f),
                 signBit = _mm256_set1_ps(-0.0f);
    __m256 m[N], sq[N], hh[N];
    for (int b = 0; b < N; ++b) m[b] = sq[b] = _mm256_setzero_ps();
    for (int t = 0; t < k.column.taps; ++t) {
        const __m256 weight = _mm256_set1_ps(k.column.weight[t]);
        for (int b = 0; b < N; ++b) {
            m[b] = _mm256_fmadd_ps(weight, _mm256_loadu_ps(means[t] + x0 + b * kBlock), m[b]);
            sq[b] = _mm256_fmadd_ps(weight, _mm256_loadu_ps(squares[t] + x0 + b * kBlock), sq[b]);
        }
    }
    for (int b = 0; b < N; ++b) {
        const __m256 v = _mm256_fnmadd_ps(m[b], m[b], sq[b]);
        const __m256 g = _mm256_loadu_ps(k.greenUnit + x0 + b * kBlock);
        const __m256 a = clamp01(_mm256_div_ps(v, _mm256_add_ps(v, eps)));
        const __m256 q = _mm256_add_ps(_mm256_mul_ps(a, g), _mm256_fnmadd_ps(a, m[b], m[b]));
        hh[b] = _mm256_sub_ps(g, q);
    }
    // 2d·(1 - |d|) as d·(2 - 2|d|): doubling is exact, so the one rounding
    // of 2 - 2|d| is twice that of 1 - |d| and the product the same, in one
    // operation less.
    const __m256 two = _mm256_set1_ps(2.0f);
    for (int s = 0; s < k.strength; ++s)
        for (int b = 0; b < N; ++b)
            hh[b] = _mm256_mul_ps(hh[b], _mm256_fnmadd_ps(two, _mm256_andnot_ps(signBit, hh[b]), two));
    for (int b = 0; b < N; ++b) {
        const int x = x0 + b * kBlock;
        const __m256 g = _mm256_loadu_ps(k.greenUnit + x);
        const __m256 kk = _mm256_loadu_ps(k.kf + x);
        const __m256 t =
            clamp01(_mm256_fmadd_ps(g, kk, _mm256_mul_ps(_mm256_add_ps(hh[b], half), _mm256_sub_ps(one, kk))));
        _mm256_storeu_ps(k.detail + x, level8(_mm256_fmadd_ps(_mm256_sub_ps(t, g), _mm256_loadu_ps(k.mixf + x), half)));
    }
}

// The detail pass's per-texel inputs of row y (green, k and the mix
// factor) from texel x on, a block of eight texels at a time.
ORVANE_AVX2 void detailInputsFrom(const Work& k, int y, int x) {
    float *green = k.greenUnit, *kf = k.kf, *mixf = k.mixf;
    const GreenFactors& factors = greenFactors();
    {
        const std::uint8_t* src = k.in + std::size_t(y) * k.w * 4;
        const __m256 toUnit = _mm256_set1_ps(1.0f / 255.0f);
        for (; x + kBlock <= k.w; x += kBlock) {
            const __m256i g = greenOf(src + std::size_t(x) * 4);
            _mm256_storeu_ps(green + x, _mm256_mul_ps(_mm256_cvtepi32_ps(g), toUnit));
            // Four texels' pairs in each half: (k0 m0 k1 m1 k2 m2 k3 m3) and
            // the next four, taken apart into the eight k and the eight mix.
            const __m256 low = _mm256_castsi256_ps(
                _mm256_i32gather_epi64(reinterpret_cast<const long long*>(factors.pair), _mm256_castsi256_si128(g), 8));
            const __m256 high = _mm256_castsi256_ps(_mm256_i32gather_epi64(
                reinterpret_cast<const long long*>(factors.pair), _mm256_extracti128_si256(g, 1), 8));
            _mm256_storeu_ps(kf + x, _mm256_castpd_ps(_mm256_permute4x64_pd(
                                         _mm256_castps_pd(_mm256_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0))),
                                         _MM_SHUFFLE(3, 1, 2, 0))));
            _mm256_storeu_ps(mixf + x, _mm256_castpd_ps(_mm256_permute4x64_pd(
                                           _mm256_castps_pd(_mm256_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1))),
                                           _MM_SHUFFLE(3, 1, 2, 0))));
        }
        greenFactorsRow(k, y, green, kf, mixf, x, k.stride);
    }
}

ORVANE_AVX2 void detailRow(const Work& k, int y, const float* const* means, const float* const* squares) {
    detailInputsFrom(k, y, 0);
    // Four blocks at a time (then two, then one), so that each block's
    // chains of window sums and hard-light steps overlap the others'.
    int x0 = 0;
    for (; x0 + 4 * kBlock <= k.stride; x0 += 4 * kBlock) detailBlocks<4>(k, means, squares, x0);
    for (; x0 + 2 * kBlock <= k.stride; x0 += 2 * kBlock) detailBlocks<2>(k, means, squares, x0);
    if (x0 < k.stride) detailBlocks<1>(k, means, squares, x0);
    padDetail(k, k.detail);
}

ORVANE_AVX2 void blurRow(const Work& k, float* blurred) {
    for (int x0 = 0; x0 < k.stride; x0 += kBlock) {
        __m256 sum = _mm256_setzero_ps();
        for (int t = 0; t < k.gauss.taps; ++t)
            sum = _mm256_fmadd_ps(_mm256_set1_ps(k.gauss.weight[t]), _mm256_loadu_ps(k.detail + x0 + k.gauss.offset[t]),
                                  sum);
        _mm256_storeu_ps(blurred + x0, level8(sum));
    }
}

// Eight channels (two pixels) of the blend.
ORVANE_AVX2 inline __m256i blendLanes(__m256 x, __m256 spread, __m256 white, __m256 opacity) {
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256 light = clamp01(_mm256_add_ps(x, spread));
    const __m256 yv = _mm256_fmadd_ps(_mm256_sub_ps(light, x), _mm256_set1_ps(0.32f), x);
    const __m256 t =
        _mm256_max_ps(_mm256_mul_ps(_mm256_sub_ps(yv, _mm256_set1_ps(0.031372f)), _mm256_set1_ps(1.0324f)), zero);
    const __m256 fade = _mm256_max_ps(_mm256_fnmadd_ps(_mm256_set1_ps(8.0f), t, one), zero);
    const __m256 wv = _mm256_mul_ps(_mm256_sub_ps(one, fade), white);
    const __m256 u = _mm256_sub_ps(one, t);
    const __m256 z = _mm256_fmadd_ps(_mm256_sub_ps(_mm256_fnmadd_ps(u, u, one), yv), wv, yv);
    return quantize(_mm256_fmadd_ps(_mm256_sub_ps(z, x), opacity, x));
}

// One channel of eight pixels, its levels in 32-bit lanes.
ORVANE_AVX2 inline __m256i blendChannel(__m256i levels, __m256 spread, __m256 white, __m256 opacity) {
    return blendLanes(_mm256_mul_ps(_mm256_cvtepi32_ps(levels), _mm256_set1_ps(1.0f / 255.0f)), spread, white, opacity);
}

// The vertical Gaussian of the blurred detail rows at x0, as the spread
// 2s - 1.
ORVANE_AVX2 inline __m256 spreadAt(const Work& k, const float* const* rows, int x0) {
    __m256 sum = _mm256_setzero_ps();
    for (int t = 0; t < k.gauss.taps; ++t)
        sum = _mm256_fmadd_ps(_mm256_set1_ps(k.gauss.weight[t]), _mm256_loadu_ps(rows[t] + x0), sum);
    return _mm256_fmsub_ps(_mm256_set1_ps(2.0f), sum, _mm256_set1_ps(1.0f));
}

// The blend of row y from pixel x0 on.
ORVANE_AVX2 void blendRowFrom(const Work& k, int y, const float* const* rows, int x0) {
    const std::size_t lanes = std::size_t(k.w) * 4;
    // Alpha comes out opaque whatever the blend gives, so only the colour
    // channels are blended: eight pixels a block, one channel of all eight
    // in a register, so that every lane of it takes its own pixel's spread
    // and the channel's one whitening weight.
    const __m256 white[3] = {_mm256_set1_ps(k.white[0]), _mm256_set1_ps(k.white[1]), _mm256_set1_ps(k.white[2])};
    const __m256 opacity = _mm256_set1_ps(k.opacity);
    const __m256i byte = _mm256_set1_epi32(0xFF), opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const std::uint8_t* src = k.in + std::size_t(y) * lanes;
    std::uint8_t* dst = k.out + std::size_t(y) * lanes;
    for (; x0 + kBlock <= k.w; x0 += kBlock) {
        const __m256 s = spreadAt(k, rows, x0);
        const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + std::size_t(x0) * 4));
        const __m256i red = _mm256_and_si256(pixels, byte),
                      green = _mm256_and_si256(_mm256_srli_epi32(pixels, 8), byte),
                      blue = _mm256_and_si256(_mm256_srli_epi32(pixels, 16), byte);
        // Each channel's level is 0 to 255, so the three sit side by side.
        const __m256i rgba =
            _mm256_or_si256(_mm256_or_si256(blendChannel(red, s, white[0], opacity),
                                            _mm256_slli_epi32(blendChannel(green, s, white[1], opacity), 8)),
                            _mm256_or_si256(_mm256_slli_epi32(blendChannel(blue, s, white[2], opacity), 16), opaque));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + std::size_t(x0) * 4), rgba);
    }
    if (x0 == k.w) return;
    // The last pixels of a row that is no whole number of blocks long.
    float* spread = k.spread;
    _mm256_storeu_ps(spread + x0, spreadAt(k, rows, x0));
    for (std::size_t i = std::size_t(x0) * 4; i < lanes; ++i)
        dst[i] = blendLane(src[i], spread[i / 4], k.white[i & 3], k.opacity) | ((i & 3) == 3 ? 0xFF : 0);
}

ORVANE_AVX2 void blendRow(const Work& k, int y, const float* const* rows) { blendRowFrom(k, y, rows, 0); }

#undef ORVANE_AVX2

}  // namespace avx2

// ---- the AVX-512 passes: the AVX2 passes' arithmetic lane for lane (the
// same operations in the same order, so the same bytes), sixteen texels a
// register; a row's last eight texels take the AVX2 block.
// GCC 12's AVX-512 headers start their masked forms from a register they
// leave undefined on purpose, which its own flow analysis then reports.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
namespace avx512 {

#define ORVANE_AVX512 __attribute__((target("avx512f,avx2,fma")))

constexpr int kWide = 16;

ORVANE_AVX512 inline __m512 clamp01(__m512 v) {
    return _mm512_min_ps(_mm512_max_ps(v, _mm512_setzero_ps()), _mm512_set1_ps(1.0f));
}
ORVANE_AVX512 inline __m512i quantize(__m512 v) {
    return _mm512_cvttps_epi32(_mm512_fmadd_ps(clamp01(v), _mm512_set1_ps(255.0f), _mm512_set1_ps(0.5f)));
}
ORVANE_AVX512 inline __m512 level8(__m512 v) { return _mm512_cvtepi32_ps(quantize(v)); }

ORVANE_AVX512 void statisticsRow(const Work& k, int y, float* mean, float* square) {
    float* row = k.green;
    const __m512 inverse = _mm512_set1_ps(k.windowInverse);
    avx2::greenRowBlocks(k, y, row, -k.pad, k.stride + k.pad);
    int x0 = 0;
    for (; x0 + kWide <= k.stride; x0 += kWide) {
        __m512 sum = _mm512_setzero_ps(), sq = _mm512_setzero_ps();
        for (int t = 0; t < k.windowTaps; ++t) {
            const float* a = row + x0 + k.windowBase[t];
            const __m512 near = _mm512_loadu_ps(a), far = _mm512_loadu_ps(a + 1);
            const __m512 s = _mm512_fmadd_ps(_mm512_set1_ps(k.windowFraction[t]), _mm512_sub_ps(far, near), near);
            sum = _mm512_add_ps(sum, s);
            sq = _mm512_fmadd_ps(s, s, sq);
        }
        _mm512_storeu_ps(mean + x0, level8(_mm512_mul_ps(sum, inverse)));
        _mm512_storeu_ps(square + x0, level8(_mm512_mul_ps(sq, inverse)));
    }
    if (x0 == k.stride) return;
    // The row's last block of eight, as the AVX2 pass makes it.
    const __m256 inverse8 = _mm256_set1_ps(k.windowInverse);
    __m256 sum = _mm256_setzero_ps(), sq = _mm256_setzero_ps();
    for (int t = 0; t < k.windowTaps; ++t) {
        const float* a = row + x0 + k.windowBase[t];
        const __m256 near = _mm256_loadu_ps(a), far = _mm256_loadu_ps(a + 1);
        const __m256 s = _mm256_fmadd_ps(_mm256_set1_ps(k.windowFraction[t]), _mm256_sub_ps(far, near), near);
        sum = _mm256_add_ps(sum, s);
        sq = _mm256_fmadd_ps(s, s, sq);
    }
    _mm256_storeu_ps(mean + x0, avx2::level8(_mm256_mul_ps(sum, inverse8)));
    _mm256_storeu_ps(square + x0, avx2::level8(_mm256_mul_ps(sq, inverse8)));
}

template <int N>
ORVANE_AVX512 inline void detailBlocks(const Work& k, const float* const* means, const float* const* squares, int x0) {
    const __m512 eps = _mm512_set1_ps(k.eps), half = _mm512_set1_ps(0.5f), one = _mm512_set1_ps(1.0f);
    __m512 m[N], sq[N], hh[N];
    for (int b = 0; b < N; ++b) m[b] = sq[b] = _mm512_setzero_ps();
    for (int t = 0; t < k.column.taps; ++t) {
        const __m512 weight = _mm512_set1_ps(k.column.weight[t]);
        for (int b = 0; b < N; ++b) {
            m[b] = _mm512_fmadd_ps(weight, _mm512_loadu_ps(means[t] + x0 + b * kWide), m[b]);
            sq[b] = _mm512_fmadd_ps(weight, _mm512_loadu_ps(squares[t] + x0 + b * kWide), sq[b]);
        }
    }
    for (int b = 0; b < N; ++b) {
        const __m512 v = _mm512_fnmadd_ps(m[b], m[b], sq[b]);
        const __m512 g = _mm512_loadu_ps(k.greenUnit + x0 + b * kWide);
        const __m512 a = clamp01(_mm512_div_ps(v, _mm512_add_ps(v, eps)));
        const __m512 q = _mm512_add_ps(_mm512_mul_ps(a, g), _mm512_fnmadd_ps(a, m[b], m[b]));
        hh[b] = _mm512_sub_ps(g, q);
    }
    // d·(2 - 2|d|), as the AVX2 pass takes it.
    const __m512 two = _mm512_set1_ps(2.0f);
    for (int s = 0; s < k.strength; ++s)
        for (int b = 0; b < N; ++b) hh[b] = _mm512_mul_ps(hh[b], _mm512_fnmadd_ps(two, _mm512_abs_ps(hh[b]), two));
    for (int b = 0; b < N; ++b) {
        const int x = x0 + b * kWide;
        const __m512 g = _mm512_loadu_ps(k.greenUnit + x);
        const __m512 kk = _mm512_loadu_ps(k.kf + x);
        const __m512 t =
            clamp01(_mm512_fmadd_ps(g, kk, _mm512_mul_ps(_mm512_add_ps(hh[b], half), _mm512_sub_ps(one, kk))));
        _mm512_storeu_ps(k.detail + x, level8(_mm512_fmadd_ps(_mm512_sub_ps(t, g), _mm512_loadu_ps(k.mixf + x), half)));
    }
}

// The detail pass's per-texel inputs of row y, sixteen texels at a time:
// eight texels' (k, mix) pairs in each of two 64-bit gathers, taken apart
// into the sixteen k and the sixteen mix factors; the values are the
// table's, so the same as the AVX2 pass takes.
ORVANE_AVX512 void detailInputs(const Work& k, int y) {
    float *green = k.greenUnit, *kf = k.kf, *mixf = k.mixf;
    const GreenFactors& factors = greenFactors();
    const std::uint8_t* src = k.in + std::size_t(y) * k.w * 4;
    const __m512 toUnit = _mm512_set1_ps(1.0f / 255.0f);
    const __m512i byte = _mm512_set1_epi32(0xFF);
    const __m512i evens = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i odds = _mm512_add_epi32(evens, _mm512_set1_epi32(1));
    const auto* pairs = reinterpret_cast<const long long*>(factors.pair);
    int x = 0;
    for (; x + kWide <= k.w; x += kWide) {
        const __m512i g = _mm512_and_si512(_mm512_srli_epi32(_mm512_loadu_si512(src + std::size_t(x) * 4), 8), byte);
        _mm512_storeu_ps(green + x, _mm512_mul_ps(_mm512_cvtepi32_ps(g), toUnit));
        const __m512 low = _mm512_castsi512_ps(_mm512_i32gather_epi64(_mm512_castsi512_si256(g), pairs, 8));
        const __m512 high = _mm512_castsi512_ps(_mm512_i32gather_epi64(_mm512_extracti64x4_epi64(g, 1), pairs, 8));
        _mm512_storeu_ps(kf + x, _mm512_permutex2var_ps(low, evens, high));
        _mm512_storeu_ps(mixf + x, _mm512_permutex2var_ps(low, odds, high));
    }
    // The rest of the row (a block of eight, the padding) as the AVX2 pass
    // makes it.
    avx2::detailInputsFrom(k, y, x);
}

ORVANE_AVX512 void detailRow(const Work& k, int y, const float* const* means, const float* const* squares) {
    detailInputs(k, y);
    int x0 = 0;
    for (; x0 + 2 * kWide <= k.stride; x0 += 2 * kWide) detailBlocks<2>(k, means, squares, x0);
    for (; x0 + kWide <= k.stride; x0 += kWide) detailBlocks<1>(k, means, squares, x0);
    if (x0 < k.stride) avx2::detailBlocks<1>(k, means, squares, x0);
    padDetail(k, k.detail);
}

ORVANE_AVX512 void blurRow(const Work& k, float* blurred) {
    int x0 = 0;
    for (; x0 + kWide <= k.stride; x0 += kWide) {
        __m512 sum = _mm512_setzero_ps();
        for (int t = 0; t < k.gauss.taps; ++t)
            sum = _mm512_fmadd_ps(_mm512_set1_ps(k.gauss.weight[t]), _mm512_loadu_ps(k.detail + x0 + k.gauss.offset[t]),
                                  sum);
        _mm512_storeu_ps(blurred + x0, level8(sum));
    }
    if (x0 == k.stride) return;
    __m256 sum = _mm256_setzero_ps();
    for (int t = 0; t < k.gauss.taps; ++t)
        sum =
            _mm256_fmadd_ps(_mm256_set1_ps(k.gauss.weight[t]), _mm256_loadu_ps(k.detail + x0 + k.gauss.offset[t]), sum);
    _mm256_storeu_ps(blurred + x0, avx2::level8(sum));
}

ORVANE_AVX512 inline __m512i blendChannel(__m512i levels, __m512 spread, __m512 white, __m512 opacity) {
    const __m512 zero = _mm512_setzero_ps(), one = _mm512_set1_ps(1.0f);
    const __m512 x = _mm512_mul_ps(_mm512_cvtepi32_ps(levels), _mm512_set1_ps(1.0f / 255.0f));
    const __m512 light = clamp01(_mm512_add_ps(x, spread));
    const __m512 yv = _mm512_fmadd_ps(_mm512_sub_ps(light, x), _mm512_set1_ps(0.32f), x);
    const __m512 t =
        _mm512_max_ps(_mm512_mul_ps(_mm512_sub_ps(yv, _mm512_set1_ps(0.031372f)), _mm512_set1_ps(1.0324f)), zero);
    const __m512 fade = _mm512_max_ps(_mm512_fnmadd_ps(_mm512_set1_ps(8.0f), t, one), zero);
    const __m512 wv = _mm512_mul_ps(_mm512_sub_ps(one, fade), white);
    const __m512 u = _mm512_sub_ps(one, t);
    const __m512 z = _mm512_fmadd_ps(_mm512_sub_ps(_mm512_fnmadd_ps(u, u, one), yv), wv, yv);
    return quantize(_mm512_fmadd_ps(_mm512_sub_ps(z, x), opacity, x));
}

ORVANE_AVX512 void blendRow(const Work& k, int y, const float* const* rows) {
    const std::size_t lanes = std::size_t(k.w) * 4;
    const __m512 white[3] = {_mm512_set1_ps(k.white[0]), _mm512_set1_ps(k.white[1]), _mm512_set1_ps(k.white[2])};
    const __m512 opacity = _mm512_set1_ps(k.opacity);
    const __m512i byte = _mm512_set1_epi32(0xFF), opaque = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
    const std::uint8_t* src = k.in + std::size_t(y) * lanes;
    std::uint8_t* dst = k.out + std::size_t(y) * lanes;
    int x0 = 0;
    for (; x0 + kWide <= k.w; x0 += kWide) {
        __m512 sum = _mm512_setzero_ps();
        for (int t = 0; t < k.gauss.taps; ++t)
            sum = _mm512_fmadd_ps(_mm512_set1_ps(k.gauss.weight[t]), _mm512_loadu_ps(rows[t] + x0), sum);
        const __m512 s = _mm512_fmsub_ps(_mm512_set1_ps(2.0f), sum, _mm512_set1_ps(1.0f));
        const __m512i pixels = _mm512_loadu_si512(src + std::size_t(x0) * 4);
        const __m512i red = _mm512_and_si512(pixels, byte),
                      green = _mm512_and_si512(_mm512_srli_epi32(pixels, 8), byte),
                      blue = _mm512_and_si512(_mm512_srli_epi32(pixels, 16), byte);
        const __m512i rgba =
            _mm512_or_si512(_mm512_or_si512(blendChannel(red, s, white[0], opacity),
                                            _mm512_slli_epi32(blendChannel(green, s, white[1], opacity), 8)),
                            _mm512_or_si512(_mm512_slli_epi32(blendChannel(blue, s, white[2], opacity), 16), opaque));
        _mm512_storeu_si512(dst + std::size_t(x0) * 4, rgba);
    }
    // The rest of the row (a block of eight, the last pixels) as the AVX2
    // pass blends it.
    avx2::blendRowFrom(k, y, rows, x0);
}

#undef ORVANE_AVX512

}  // namespace avx512
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

// The sweep down the picture: before output row y is blended, every row of
// the blurred detail layer its vertical Gaussian reads exists, and before
// a detail row is made, every row of statistics its column window reads.
// Rows past the picture's edges are its edge rows (clamp-to-edge).
struct Loops {
    void (*statistics)(const Work&, int y, float* mean, float* square);
    void (*detail)(const Work&, int y, const float* const* means, const float* const* squares);
    void (*blur)(const Work&, float* blurred);
    void (*blend)(const Work&, int y, const float* const* rows);
};

void sweep(const Work& k, const Loops& loops) {
    const float* means[2 * kMaxTaps];
    const float* squares[2 * kMaxTaps];
    const float* blurredRows[2 * kMaxTaps];
    auto statsRow = [&](int r) { return std::size_t(r % k.statsRows) * std::size_t(k.stride); };
    auto blurredRow = [&](int r) { return k.blurred + std::size_t(r % k.blurredRows) * std::size_t(k.stride); };
    int nextStatistics = 0, nextBlurred = 0;
    for (int y = 0; y < k.h; ++y) {
        for (const int wanted = std::min(y + k.gauss.last(), k.h - 1); nextBlurred <= wanted; ++nextBlurred) {
            for (const int needs = std::min(nextBlurred + k.column.last(), k.h - 1); nextStatistics <= needs;
                 ++nextStatistics)
                loops.statistics(k, nextStatistics, k.mean + statsRow(nextStatistics),
                                 k.meanSquare + statsRow(nextStatistics));
            for (int t = 0; t < k.column.taps; ++t) {
                const std::size_t at = statsRow(clampIndex(nextBlurred + k.column.offset[t], k.h - 1));
                means[t] = k.mean + at;
                squares[t] = k.meanSquare + at;
            }
            loops.detail(k, nextBlurred, means, squares);
            loops.blur(k, blurredRow(nextBlurred));
        }
        for (int t = 0; t < k.gauss.taps; ++t) blurredRows[t] = blurredRow(clampIndex(y + k.gauss.offset[t], k.h - 1));
        loops.blend(k, y, blurredRows);
    }
}

}  // namespace

BeautyCpuRenderer::InstructionSet BeautyCpuRenderer::bestInstructionSet() {
#ifdef ORVANE_BEAUTY_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    static const bool avx512 = avx2 && __builtin_cpu_supports("avx512f");
    if (avx512) return InstructionSet::Avx512;
    if (avx2) return InstructionSet::Avx2;
#endif
    return InstructionSet::Portable;
}

bool BeautyCpuRenderer::setInstructionSet(InstructionSet set) {
    // The sets nest: a processor that runs one runs those below it.
    if (static_cast<int>(set) > static_cast<int>(bestInstructionSet())) return false;
    set_ = set;
    return true;
}

bool BeautyCpuRenderer::accepts(const BeautyCpuParameters& p) {
    const float values[] = {p.opacity, p.whiteness, p.gaussSize, p.radius, p.step, p.eps};
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return std::fabs(p.radius) <= 64.0f && std::fabs(p.step) <= 64.0f && std::fabs(p.gaussSize) <= 64.0f;
}

namespace {

// Bilinear taps k·step apart for k from `first` to `last`, each of its own
// weight, folded onto whole texels (or rows): a tap takes its near texel and
// the next at its fraction. Offsets whose weights come to nothing are left
// out; `scale` multiplies the others.
template <class Weight>
void foldTaps(int first, int last, float step, Weight weight, float scale, std::vector<int>& offsets,
              std::vector<float>& weights) {
    std::map<int, float> kernel;
    for (int k = first; k <= last; ++k) {
        const Bilinear tap = tapAt(k, step);
        kernel[tap.base] += (1.0f - tap.f) * weight(k);
        kernel[tap.base + 1] += tap.f * weight(k);
    }
    offsets.clear();
    weights.clear();
    for (const auto& [offset, w] : kernel)
        if (w != 0.0f) {
            offsets.push_back(offset);
            weights.push_back(w * scale);
        }
}

}  // namespace

// The nine bilinear taps j·GaussSize apart fall on whole texels with fixed
// fractions, so they fold into one kernel over whole-texel offsets.
void BeautyCpuRenderer::setGaussTaps(float gaussSize) {
    if (gaussSize == gaussTapsFor_) return;
    foldTaps(
        -4, 4, gaussSize, [](int j) { return kGauss9[std::abs(j)]; }, 1.0f / 255.0f, gaussOffset_, gaussWeight_);
    gaussTapsFor_ = gaussSize;
}

// The column window's taps the same way, the mean's 1/n and the levels'
// 1/255 with each.
void BeautyCpuRenderer::setColumnTaps(int radius, float step) {
    if (radius == columnTapsFor_.radius && step == columnTapsFor_.step) return;
    const float scale = 1.0f / (255.0f * static_cast<float>(2 * radius - 1));
    foldTaps(
        1 - radius, radius - 1, step, [scale](int) { return scale; }, 1.0f, columnOffset_, columnWeight_);
    columnTapsFor_ = {radius, step};
}

void BeautyCpuRenderer::render(const std::uint8_t* in, std::uint8_t* out, int w, int h, const BeautyCpuParameters& p) {
    if (w <= 0 || h <= 0) return;
    setGaussTaps(p.gaussSize);
    Work k;
    k.w = w;
    k.h = h;
    k.stride = (w + kBlock - 1) / kBlock * kBlock;
    k.in = in;
    k.out = out;
    const int r = std::max(1, static_cast<int>(p.radius));
    k.windowTaps = 2 * r - 1;
    k.windowInverse = 1.0f / static_cast<float>(k.windowTaps);
    for (int t = 0; t < k.windowTaps; ++t) {
        const Bilinear tap = tapAt(t + 1 - r, p.step);
        k.windowBase[t] = tap.base;
        k.windowFraction[t] = tap.f;
    }
    setColumnTaps(r, p.step);
    k.column = {static_cast<int>(columnOffset_.size()), columnOffset_.data(), columnWeight_.data()};
    k.gauss = {static_cast<int>(gaussOffset_.size()), gaussOffset_.data(), gaussWeight_.data()};
    const int windowPad = static_cast<int>(std::ceil((r - 1) * std::fabs(p.step))) + 2;
    const int gaussPad = std::max(std::abs(gaussOffset_.front()), std::abs(gaussOffset_.back())) + 1;
    // Blocks read up to a block past the last texel of a row.
    k.pad = std::max(windowPad, gaussPad) + kBlock;
    // Each ring holds the rows one window spans (all of them for a window
    // taller than the picture).
    k.statsRows = std::min(h, k.column.last() - k.column.first() + 1);
    k.blurredRows = std::min(h, k.gauss.last() - k.gauss.first() + 1);
    const std::size_t stride = std::size_t(k.stride), padded = stride + 2 * std::size_t(k.pad);
    const std::size_t statsFloats = std::size_t(k.statsRows) * stride,
                      blurredFloats = std::size_t(k.blurredRows) * stride;
    if (mean_.size() < statsFloats) {
        mean_.resize(statsFloats);
        meanSquare_.resize(statsFloats);
    }
    if (blurred_.size() < blurredFloats) blurred_.resize(blurredFloats);
    // Two padded rows, six rows and a row of four channels a texel.
    const std::size_t rowFloats = 2 * padded + 10 * stride;
    if (row_.size() < rowFloats) row_.resize(rowFloats);
    k.mean = mean_.data();
    k.meanSquare = meanSquare_.data();
    k.blurred = blurred_.data();
    k.green = row_.data() + k.pad;
    k.detail = k.green + padded;
    k.sum = k.detail + stride + k.pad;
    k.square = k.sum + stride;
    k.hh = k.square + stride;
    k.greenUnit = k.hh + stride;
    k.kf = k.greenUnit + stride;
    k.mixf = k.kf + stride;
    k.spread = k.mixf + stride;
    k.eps = p.eps;
    k.opacity = p.opacity;
    for (int c = 0; c < 4; ++c) k.white[c] = kWhitenWeight[c] * p.whiteness;
    const std::size_t lanes = std::size_t(w) * 4;
    if (laneWhite_.size() != lanes) {
        laneWhite_.resize(lanes);
        laneOpaque_.resize(lanes);
    }
    for (std::size_t i = 0; i < lanes; ++i) {
        laneWhite_[i] = k.white[i & 3];
        laneOpaque_[i] = (i & 3) == 3 ? 0xFF : 0;
    }
    k.laneWhite = laneWhite_.data();
    k.laneOpaque = laneOpaque_.data();
    k.strength = p.strength;
#ifdef ORVANE_BEAUTY_AVX2
    if (set_ == InstructionSet::Avx512) {
        sweep(k, {avx512::statisticsRow, avx512::detailRow, avx512::blurRow, avx512::blendRow});
        return;
    }
    if (set_ == InstructionSet::Avx2) {
        sweep(k, {avx2::statisticsRow, avx2::detailRow, avx2::blurRow, avx2::blendRow});
        return;
    }
#endif
    sweep(k, {portable::statisticsRow, portable::detailRow, portable::blurRow, portable::blendRow});
}

}  // namespace SaffraFilter
