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
  GreenFactors() {
    for (int g = 0; g < 256; ++g) {
      const double i = g / 255.0;
      k[g] = static_cast<float>(1.0 + 0.17 * std::pow(i, 0.3));
      mix[g] = static_cast<float>(std::pow(i, 0.33) * std::pow(i, 0.39));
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

// One frame's geometry, taps and parameters as the passes take them.
struct Work {
  int w, h, stride, pad;
  const std::uint8_t* in;
  std::uint8_t* out;
  std::uint8_t *mean, *meanSquare, *detail, *blurred;
  float* row;
  int windowTaps;
  int windowBase[kMaxTaps];
  float windowFraction[kMaxTaps];
  int gaussTaps;
  const int* gaussOffset;
  const float* gaussWeight;  // 1/255 of a level folded in
  float eps, opacity;
  float white[4];
  // The whitening weight and the alpha bits of each channel of a row, so
  // that the portable blend is one plain loop over the channels.
  const float* laneWhite;
  const std::uint8_t* laneOpaque;
  int strength;
};

// The padded row of the input's green, 0 to 1, clamped at the edges.
void greenRow(const Work& k, int y, float* row, int from, int to) {
  const std::uint8_t* src = k.in + std::size_t(y) * k.w * 4;
  for (int x = from; x < to; ++x) row[x] = src[std::size_t(clampIndex(x, k.w - 1)) * 4 + 1] * (1.0f / 255.0f);
}

// The padded row of the detail layer's levels.
void detailRow(const Work& k, int y, float* row, int from, int to) {
  const std::uint8_t* src = k.detail + std::size_t(y) * k.stride;
  for (int x = from; x < 0; ++x) row[x] = src[0];
  for (int x = 0; x < k.w; ++x) row[x] = src[x];
  for (int x = k.w; x < to; ++x) row[x] = src[k.w - 1];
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

// ---- the portable passes: plain loops over a row, which the compiler
// vectorises for whatever base set it builds for.
namespace portable {

// Row window statistics of green: mean and mean square over the taps.
void guidedStatistics(const Work& k) {
  float* row = k.row + k.pad;
  float* sum = row + k.stride + k.pad;
  float* square = sum + k.stride;
  const float inverse = 1.0f / static_cast<float>(k.windowTaps);
  for (int y = 0; y < k.h; ++y) {
    greenRow(k, y, row, -k.pad, k.w + k.pad);
    std::fill(sum, sum + k.w, 0.0f);
    std::fill(square, square + k.w, 0.0f);
    for (int t = 0; t < k.windowTaps; ++t) {
      const float f = k.windowFraction[t];
      const float* a = row + k.windowBase[t];
      for (int x = 0; x < k.w; ++x) {
        const float s = a[x] + f * (a[x + 1] - a[x]);
        sum[x] += s;
        square[x] += s * s;
      }
    }
    std::uint8_t* m = k.mean + std::size_t(y) * k.stride;
    std::uint8_t* m2 = k.meanSquare + std::size_t(y) * k.stride;
    for (int x = 0; x < k.w; ++x) {
      m[x] = store8(sum[x] * inverse);
      m2[x] = store8(square[x] * inverse);
    }
  }
}

// Column statistics, the self-guided filter and the hard-light detail
// layer around mid-grey.
void detailLayer(const Work& k) {
  const float scale = 1.0f / (255.0f * static_cast<float>(k.windowTaps));
  float* sum = k.row;
  float* square = sum + k.stride;
  float* hh = square + k.stride;
  float* green = hh + k.stride;
  float* kf = green + k.stride;
  float* mixf = kf + k.stride;
  for (int y = 0; y < k.h; ++y) {
    std::fill(sum, sum + k.w, 0.0f);
    std::fill(square, square + k.w, 0.0f);
    for (int t = 0; t < k.windowTaps; ++t) {
      const float f = k.windowFraction[t];
      const std::size_t ya = std::size_t(clampIndex(y + k.windowBase[t], k.h - 1)) * k.stride;
      const std::size_t yb = std::size_t(clampIndex(y + k.windowBase[t] + 1, k.h - 1)) * k.stride;
      const std::uint8_t *ma = k.mean + ya, *mb = k.mean + yb, *qa = k.meanSquare + ya, *qb = k.meanSquare + yb;
      for (int x = 0; x < k.w; ++x) {
        const float a = ma[x], b = mb[x], c = qa[x], d = qb[x];
        sum[x] += a + f * (b - a);
        square[x] += c + f * (d - c);
      }
    }
    greenFactorsRow(k, y, green, kf, mixf, 0, k.w);
    for (int x = 0; x < k.w; ++x) {
      const float m = sum[x] * scale;
      const float v = square[x] * scale - m * m;
      const float i = green[x];
      const float a = clamp01(v / (v + k.eps));
      hh[x] = i - (a * i + (m - a * m)) + 0.5f;
    }
    for (int s = 0; s < k.strength; ++s)
      for (int x = 0; x < k.w; ++x) {
        const float v = hh[x];
        const float u = 1.0f - v;
        hh[x] = v < 0.5f ? 2.0f * v * v : 1.0f - 2.0f * u * u;
      }
    std::uint8_t* d = k.detail + std::size_t(y) * k.stride;
    for (int x = 0; x < k.w; ++x) {
      const float i = green[x], kk = kf[x];
      const float t = clamp01(i * kk + hh[x] * (1.0f - kk));
      d[x] = store8((t - i) * mixf[x] + 0.5f);
    }
  }
}

// The horizontal Gaussian of the detail layer (grey: one channel stands
// for all three, and its alpha stays 1).
void blurRows(const Work& k) {
  float* row = k.row + k.pad;
  float* sum = row + k.stride + k.pad;
  for (int y = 0; y < k.h; ++y) {
    detailRow(k, y, row, -k.pad, k.w + k.pad);
    std::fill(sum, sum + k.w, 0.0f);
    for (int t = 0; t < k.gaussTaps; ++t) {
      const float* a = row + k.gaussOffset[t];
      const float weight = k.gaussWeight[t];
      for (int x = 0; x < k.w; ++x) sum[x] += weight * a[x];
    }
    std::uint8_t* dst = k.blurred + std::size_t(y) * k.stride;
    for (int x = 0; x < k.w; ++x) dst[x] = store8(sum[x]);
  }
}

// The vertical Gaussian, the blend, the whitening and the opacity mix;
// alpha comes out opaque whatever went in.
void blendColumns(const Work& k) {
  float* sum = k.row;
  float* spread = sum + k.stride;
  const std::size_t lanes = std::size_t(k.w) * 4;
  for (int y = 0; y < k.h; ++y) {
    std::fill(sum, sum + k.w, 0.0f);
    for (int t = 0; t < k.gaussTaps; ++t) {
      const std::uint8_t* a = k.blurred + std::size_t(clampIndex(y + k.gaussOffset[t], k.h - 1)) * k.stride;
      const float weight = k.gaussWeight[t];
      for (int x = 0; x < k.w; ++x) sum[x] += weight * a[x];
    }
    for (int x = 0; x < k.w; ++x) spread[4 * x] = spread[4 * x + 1] = spread[4 * x + 2] = spread[4 * x + 3] = 2.0f * sum[x] - 1.0f;
    const std::uint8_t* src = k.in + std::size_t(y) * lanes;
    std::uint8_t* dst = k.out + std::size_t(y) * lanes;
    for (std::size_t i = 0; i < lanes; ++i)
      dst[i] = blendLane(src[i], spread[i], k.laneWhite[i], k.opacity) | k.laneOpaque[i];
  }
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
// Eight 8-bit levels as floats of 0 to 255.
ORVANE_AVX2 inline __m256 levels(const std::uint8_t* p) {
  return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}
// Eight values in [0, 1] as an 8-bit texture stores them, as 32-bit lanes.
ORVANE_AVX2 inline __m256i quantize(__m256 v) {
  return _mm256_cvttps_epi32(_mm256_fmadd_ps(clamp01(v), _mm256_set1_ps(255.0f), _mm256_set1_ps(0.5f)));
}
ORVANE_AVX2 inline __m128i narrow(__m256i q) {
  const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1));
  return _mm_packus_epi16(words, words);
}
ORVANE_AVX2 inline void store8(std::uint8_t* p, __m256 v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), narrow(quantize(v)));
}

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

ORVANE_AVX2 void guidedStatistics(const Work& k) {
  float* row = k.row + k.pad;
  const __m256 inverse = _mm256_set1_ps(1.0f / static_cast<float>(k.windowTaps));
  for (int y = 0; y < k.h; ++y) {
    greenRowBlocks(k, y, row, -k.pad, k.stride + k.pad);
    std::uint8_t* m = k.mean + std::size_t(y) * k.stride;
    std::uint8_t* m2 = k.meanSquare + std::size_t(y) * k.stride;
    for (int x0 = 0; x0 < k.stride; x0 += kBlock) {
      __m256 sum = _mm256_setzero_ps(), square = _mm256_setzero_ps();
      for (int t = 0; t < k.windowTaps; ++t) {
        const float* a = row + x0 + k.windowBase[t];
        const __m256 near = _mm256_loadu_ps(a), far = _mm256_loadu_ps(a + 1);
        const __m256 s = _mm256_fmadd_ps(_mm256_set1_ps(k.windowFraction[t]), _mm256_sub_ps(far, near), near);
        sum = _mm256_add_ps(sum, s);
        square = _mm256_fmadd_ps(s, s, square);
      }
      store8(m + x0, _mm256_mul_ps(sum, inverse));
      store8(m2 + x0, _mm256_mul_ps(square, inverse));
    }
  }
}

ORVANE_AVX2 void detailLayer(const Work& k) {
  const __m256 scale = _mm256_set1_ps(1.0f / (255.0f * static_cast<float>(k.windowTaps)));
  const __m256 eps = _mm256_set1_ps(k.eps), half = _mm256_set1_ps(0.5f), one = _mm256_set1_ps(1.0f),
               two = _mm256_set1_ps(2.0f);
  float* green = k.row;
  float* kf = green + k.stride;
  float* mixf = kf + k.stride;
  const GreenFactors& factors = greenFactors();
  const std::uint8_t *ma[kMaxTaps], *mb[kMaxTaps], *qa[kMaxTaps], *qb[kMaxTaps];
  for (int y = 0; y < k.h; ++y) {
    for (int t = 0; t < k.windowTaps; ++t) {
      const std::size_t ya = std::size_t(clampIndex(y + k.windowBase[t], k.h - 1)) * k.stride;
      const std::size_t yb = std::size_t(clampIndex(y + k.windowBase[t] + 1, k.h - 1)) * k.stride;
      ma[t] = k.mean + ya, mb[t] = k.mean + yb, qa[t] = k.meanSquare + ya, qb[t] = k.meanSquare + yb;
    }
    {
      const std::uint8_t* src = k.in + std::size_t(y) * k.w * 4;
      const __m256 toUnit = _mm256_set1_ps(1.0f / 255.0f);
      int x = 0;
      for (; x + kBlock <= k.w; x += kBlock) {
        const __m256i g = greenOf(src + std::size_t(x) * 4);
        _mm256_storeu_ps(green + x, _mm256_mul_ps(_mm256_cvtepi32_ps(g), toUnit));
        _mm256_storeu_ps(kf + x, _mm256_i32gather_ps(factors.k, g, 4));
        _mm256_storeu_ps(mixf + x, _mm256_i32gather_ps(factors.mix, g, 4));
      }
      greenFactorsRow(k, y, green, kf, mixf, x, k.stride);
    }
    std::uint8_t* d = k.detail + std::size_t(y) * k.stride;
    for (int x0 = 0; x0 < k.stride; x0 += kBlock) {
      __m256 sum = _mm256_setzero_ps(), square = _mm256_setzero_ps();
      for (int t = 0; t < k.windowTaps; ++t) {
        const __m256 f = _mm256_set1_ps(k.windowFraction[t]);
        const __m256 a = levels(ma[t] + x0), b = levels(mb[t] + x0);
        const __m256 c = levels(qa[t] + x0), e = levels(qb[t] + x0);
        sum = _mm256_add_ps(sum, _mm256_fmadd_ps(f, _mm256_sub_ps(b, a), a));
        square = _mm256_add_ps(square, _mm256_fmadd_ps(f, _mm256_sub_ps(e, c), c));
      }
      const __m256 m = _mm256_mul_ps(sum, scale);
      const __m256 v = _mm256_fnmadd_ps(m, m, _mm256_mul_ps(square, scale));
      const __m256 g = _mm256_loadu_ps(green + x0);
      const __m256 a = clamp01(_mm256_div_ps(v, _mm256_add_ps(v, eps)));
      const __m256 q = _mm256_add_ps(_mm256_mul_ps(a, g), _mm256_fnmadd_ps(a, m, m));
      __m256 hh = _mm256_add_ps(_mm256_sub_ps(g, q), half);
      for (int s = 0; s < k.strength; ++s) {
        const __m256 u = _mm256_sub_ps(one, hh);
        const __m256 low = _mm256_mul_ps(two, _mm256_mul_ps(hh, hh));
        const __m256 high = _mm256_fnmadd_ps(two, _mm256_mul_ps(u, u), one);
        hh = _mm256_blendv_ps(high, low, _mm256_cmp_ps(hh, half, _CMP_LT_OQ));
      }
      const __m256 kk = _mm256_loadu_ps(kf + x0);
      const __m256 t = clamp01(_mm256_fmadd_ps(g, kk, _mm256_mul_ps(hh, _mm256_sub_ps(one, kk))));
      store8(d + x0, _mm256_fmadd_ps(_mm256_sub_ps(t, g), _mm256_loadu_ps(mixf + x0), half));
    }
  }
}

ORVANE_AVX2 void blurRows(const Work& k) {
  float* row = k.row + k.pad;
  for (int y = 0; y < k.h; ++y) {
    detailRow(k, y, row, -k.pad, k.stride + k.pad);
    std::uint8_t* dst = k.blurred + std::size_t(y) * k.stride;
    for (int x0 = 0; x0 < k.stride; x0 += kBlock) {
      __m256 sum = _mm256_setzero_ps();
      for (int t = 0; t < k.gaussTaps; ++t)
        sum = _mm256_fmadd_ps(_mm256_set1_ps(k.gaussWeight[t]), _mm256_loadu_ps(row + x0 + k.gaussOffset[t]), sum);
      store8(dst + x0, sum);
    }
  }
}

// Eight channels (two pixels) of the blend.
ORVANE_AVX2 inline __m256i blendLanes(__m256 x, __m256 spread, __m256 white, __m256 opacity) {
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
  const __m256 light = clamp01(_mm256_add_ps(x, spread));
  const __m256 yv = _mm256_fmadd_ps(_mm256_sub_ps(light, x), _mm256_set1_ps(0.32f), x);
  const __m256 t = _mm256_max_ps(_mm256_mul_ps(_mm256_sub_ps(yv, _mm256_set1_ps(0.031372f)), _mm256_set1_ps(1.0324f)), zero);
  const __m256 fade = _mm256_max_ps(_mm256_fnmadd_ps(_mm256_set1_ps(8.0f), t, one), zero);
  const __m256 wv = _mm256_mul_ps(_mm256_sub_ps(one, fade), white);
  const __m256 u = _mm256_sub_ps(one, t);
  const __m256 z = _mm256_fmadd_ps(_mm256_sub_ps(_mm256_fnmadd_ps(u, u, one), yv), wv, yv);
  return quantize(_mm256_fmadd_ps(_mm256_sub_ps(z, x), opacity, x));
}

ORVANE_AVX2 void blendColumns(const Work& k) {
  float* spread = k.row;
  const std::size_t lanes = std::size_t(k.w) * 4;
  const __m256 white = _mm256_setr_ps(k.white[0], k.white[1], k.white[2], k.white[3], k.white[0], k.white[1],
                                      k.white[2], k.white[3]);
  const __m256 opacity = _mm256_set1_ps(k.opacity), toUnit = _mm256_set1_ps(1.0f / 255.0f);
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const __m256i pairs[4] = {_mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1), _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3),
                            _mm256_setr_epi32(4, 4, 4, 4, 5, 5, 5, 5), _mm256_setr_epi32(6, 6, 6, 6, 7, 7, 7, 7)};
  const std::uint8_t* rows[kMaxTaps];
  for (int y = 0; y < k.h; ++y) {
    for (int t = 0; t < k.gaussTaps; ++t)
      rows[t] = k.blurred + std::size_t(clampIndex(y + k.gaussOffset[t], k.h - 1)) * k.stride;
    for (int x0 = 0; x0 < k.stride; x0 += kBlock) {
      __m256 sum = _mm256_setzero_ps();
      for (int t = 0; t < k.gaussTaps; ++t)
        sum = _mm256_fmadd_ps(_mm256_set1_ps(k.gaussWeight[t]), levels(rows[t] + x0), sum);
      _mm256_storeu_ps(spread + x0, _mm256_fmsub_ps(_mm256_set1_ps(2.0f), sum, _mm256_set1_ps(1.0f)));
    }
    const std::uint8_t* src = k.in + std::size_t(y) * lanes;
    std::uint8_t* dst = k.out + std::size_t(y) * lanes;
    int x0 = 0;
    for (; x0 + kBlock <= k.w; x0 += kBlock) {
      const __m256 s = _mm256_loadu_ps(spread + x0);
      const std::uint8_t* from = src + std::size_t(x0) * 4;
      __m256i q[4];
      for (int p = 0; p < 4; ++p) {
        const __m256 x = _mm256_mul_ps(levels(from + 8 * p), toUnit);
        q[p] = blendLanes(x, _mm256_permutevar8x32_ps(s, pairs[p]), white, opacity);
      }
      // Eight pixels' 32 channels back to bytes, in order.
      const __m128i w01 = _mm_packus_epi32(_mm256_castsi256_si128(q[0]), _mm256_extracti128_si256(q[0], 1));
      const __m128i w23 = _mm_packus_epi32(_mm256_castsi256_si128(q[1]), _mm256_extracti128_si256(q[1], 1));
      const __m128i w45 = _mm_packus_epi32(_mm256_castsi256_si128(q[2]), _mm256_extracti128_si256(q[2], 1));
      const __m128i w67 = _mm_packus_epi32(_mm256_castsi256_si128(q[3]), _mm256_extracti128_si256(q[3], 1));
      std::uint8_t* to = dst + std::size_t(x0) * 4;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_or_si128(_mm_packus_epi16(w01, w23), opaque));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), _mm_or_si128(_mm_packus_epi16(w45, w67), opaque));
    }
    for (std::size_t i = std::size_t(x0) * 4; i < lanes; ++i)
      dst[i] = blendLane(src[i], spread[i / 4], k.white[i & 3], k.opacity) | ((i & 3) == 3 ? 0xFF : 0);
  }
}

#undef ORVANE_AVX2

}  // namespace avx2
#endif

}  // namespace

BeautyCpuRenderer::InstructionSet BeautyCpuRenderer::bestInstructionSet() {
#ifdef ORVANE_BEAUTY_AVX2
  static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  if (avx2) return InstructionSet::Avx2;
#endif
  return InstructionSet::Portable;
}

bool BeautyCpuRenderer::setInstructionSet(InstructionSet set) {
  if (set == InstructionSet::Avx2 && bestInstructionSet() != InstructionSet::Avx2) return false;
  set_ = set;
  return true;
}

bool BeautyCpuRenderer::accepts(const BeautyCpuParameters& p) {
  const float values[] = {p.opacity, p.whiteness, p.gaussSize, p.radius, p.step, p.eps};
  for (float v : values)
    if (!std::isfinite(v)) return false;
  return std::fabs(p.radius) <= 64.0f && std::fabs(p.step) <= 64.0f && std::fabs(p.gaussSize) <= 64.0f;
}

// The nine bilinear taps j·GaussSize apart fall on whole texels with fixed
// fractions, so they fold into one kernel over whole-texel offsets.
void BeautyCpuRenderer::setGaussTaps(float gaussSize) {
  if (gaussSize == gaussTapsFor_) return;
  std::map<int, float> kernel;
  for (int j = -4; j <= 4; ++j) {
    const Bilinear tap = tapAt(j, gaussSize);
    const float weight = kGauss9[std::abs(j)];
    kernel[tap.base] += (1.0f - tap.f) * weight;
    kernel[tap.base + 1] += tap.f * weight;
  }
  gaussOffset_.clear();
  gaussWeight_.clear();
  for (const auto& [offset, weight] : kernel)
    if (weight != 0.0f) {
      gaussOffset_.push_back(offset);
      gaussWeight_.push_back(weight * (1.0f / 255.0f));
    }
  gaussTapsFor_ = gaussSize;
}

void BeautyCpuRenderer::render(const std::uint8_t* in, std::uint8_t* out, int w, int h,
                               const BeautyCpuParameters& p) {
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
  for (int t = 0; t < k.windowTaps; ++t) {
    const Bilinear tap = tapAt(t + 1 - r, p.step);
    k.windowBase[t] = tap.base;
    k.windowFraction[t] = tap.f;
  }
  const int windowPad = static_cast<int>(std::ceil((r - 1) * std::fabs(p.step))) + 2;
  const int gaussPad = std::max(std::abs(gaussOffset_.front()), std::abs(gaussOffset_.back())) + 1;
  // Blocks read up to a block past the last texel of a row.
  k.pad = std::max(windowPad, gaussPad) + kBlock;
  const std::size_t plane = std::size_t(k.stride) * std::size_t(h);
  if (mean_.size() < plane) {
    mean_.resize(plane);
    meanSquare_.resize(plane);
    detail_.resize(plane);
    blurred_.resize(plane);
  }
  // The widest use: a padded row and two rows of sums; six rows; or a row
  // and four of channels.
  const std::size_t rowFloats = std::max(3 * std::size_t(k.stride) + 2 * std::size_t(k.pad), 6 * std::size_t(k.stride));
  if (row_.size() < rowFloats) row_.resize(rowFloats);
  k.mean = mean_.data();
  k.meanSquare = meanSquare_.data();
  k.detail = detail_.data();
  k.blurred = blurred_.data();
  k.row = row_.data();
  k.gaussTaps = static_cast<int>(gaussOffset_.size());
  k.gaussOffset = gaussOffset_.data();
  k.gaussWeight = gaussWeight_.data();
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
  if (set_ == InstructionSet::Avx2) {
    avx2::guidedStatistics(k);
    avx2::detailLayer(k);
    avx2::blurRows(k);
    avx2::blendColumns(k);
    return;
  }
#endif
  portable::guidedStatistics(k);
  portable::detailLayer(k);
  portable::blurRows(k);
  portable::blendColumns(k);
}

}  // namespace SaffraFilter
