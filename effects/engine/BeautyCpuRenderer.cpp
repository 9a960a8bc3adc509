#include "effects/engine/BeautyCpuRenderer.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace SaffraFilter {

namespace {

// The 9-tap Gaussian of the blur passes, centre first.
constexpr float kGauss9[5] = {0.227027f, 0.1945946f, 0.1216216f, 0.05405406f, 0.01621622f};
// Whitening weight per channel position (the third and fourth positions
// share the second's; the fourth is alpha and is written opaque).
constexpr float kWhitenWeight[4] = {0.45f, 0.39f, 0.39f, 0.0f};

// A value in [0, 1] as a texture of 8 bits per channel stores it.
inline std::uint8_t store8(float v) {
  v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
  return static_cast<std::uint8_t>(v * 255.0f + 0.5f);
}
// The same stored level, kept as a float of 0 to 255 for the next pass.
inline float level8(float v) { return static_cast<float>(static_cast<int>(store8(v))); }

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

int windowTaps(float radius) {
  const int r = static_cast<int>(radius);
  return r < 1 ? 1 : r;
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

}  // namespace

// The row loops are built twice, for AVX2 and for the base instruction set;
// the loader picks the one the processor runs. Sanitizer trees build them
// once: the loader's choice runs before their run-time is up.
#if defined(ORVANE_BEAUTY_ROW_CLONES) && defined(__x86_64__)
#define ORVANE_BEAUTY_ROW_LOOPS __attribute__((target_clones("avx2", "default")))
#else
#define ORVANE_BEAUTY_ROW_LOOPS
#endif

bool BeautyCpuRenderer::accepts(const BeautyCpuParameters& p) {
  const float values[] = {p.opacity, p.whiteness, p.gaussSize, p.radius, p.step, p.eps};
  for (float v : values)
    if (!std::isfinite(v)) return false;
  return std::fabs(p.radius) <= 64.0f && std::fabs(p.step) <= 64.0f && std::fabs(p.gaussSize) <= 64.0f;
}

void BeautyCpuRenderer::render(const std::uint8_t* in, std::uint8_t* out, int w, int h,
                               const BeautyCpuParameters& p) {
  if (w <= 0 || h <= 0) return;
  const std::size_t plane = std::size_t(w) * std::size_t(h);
  if (mean_.size() < plane) {
    mean_.resize(plane);
    meanSquare_.resize(plane);
    detail_.resize(plane);
    blurred_.resize(plane);
  }
  if (sum_.size() < std::size_t(w)) {
    sum_.resize(w);
    sumSquare_.resize(w);
    column_.resize(w);
  }
  if (spread_.size() < std::size_t(w) * 4) spread_.resize(std::size_t(w) * 4);
  guidedStatistics(in, w, h, p);
  detailLayer(in, w, h, p);
  setGaussTaps(p.gaussSize);
  blurRows(w, h);
  blendColumns(in, out, w, h, p);
}

// Row window statistics of green: mean and mean square over the taps.
ORVANE_BEAUTY_ROW_LOOPS void BeautyCpuRenderer::guidedStatistics(const std::uint8_t* in, int w, int h, const BeautyCpuParameters& p) {
  const int r = windowTaps(p.radius);
  const int n = 2 * r - 1;
  const int pad = static_cast<int>(std::ceil((r - 1) * std::fabs(p.step))) + 2;
  const std::size_t padded = std::size_t(w) + 2 * std::size_t(pad);
  if (row_.size() < padded) row_.resize(padded);
  float* sum = sum_.data();
  float* square = sumSquare_.data();
  const float inverse = 1.0f / static_cast<float>(n);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* src = in + std::size_t(y) * w * 4;
    float* row = row_.data() + pad;
    for (int x = -pad; x < w + pad; ++x) row[x] = src[std::size_t(std::clamp(x, 0, w - 1)) * 4 + 1] * (1.0f / 255.0f);
    std::fill(sum, sum + w, 0.0f);
    std::fill(square, square + w, 0.0f);
    for (int k = 1 - r; k <= r - 1; ++k) {
      const Bilinear tap = tapAt(k, p.step);
      const float f = tap.f;
      const float* a = row + tap.base;
      for (int x = 0; x < w; ++x) {
        const float s = a[x] + f * (a[x + 1] - a[x]);
        sum[x] += s;
        square[x] += s * s;
      }
    }
    float* m = mean_.data() + std::size_t(y) * w;
    float* m2 = meanSquare_.data() + std::size_t(y) * w;
    for (int x = 0; x < w; ++x) {
      m[x] = level8(sum[x] * inverse);
      m2[x] = level8(square[x] * inverse);
    }
  }
}

// Column statistics, the self-guided filter and the hard-light detail
// layer around mid-grey.
ORVANE_BEAUTY_ROW_LOOPS void BeautyCpuRenderer::detailLayer(const std::uint8_t* in, int w, int h, const BeautyCpuParameters& p) {
  const int r = windowTaps(p.radius);
  const int n = 2 * r - 1;
  const float scale = 1.0f / (255.0f * static_cast<float>(n));
  const GreenFactors& factors = greenFactors();
  float* sum = sum_.data();
  float* square = sumSquare_.data();
  float* hh = column_.data();
  if (spread_.size() < std::size_t(w) * 4) spread_.resize(std::size_t(w) * 4);
  float* green = spread_.data();
  float* kf = green + w;
  float* mixf = kf + w;
  const float eps = p.eps;
  for (int y = 0; y < h; ++y) {
    std::fill(sum, sum + w, 0.0f);
    std::fill(square, square + w, 0.0f);
    for (int k = 1 - r; k <= r - 1; ++k) {
      const Bilinear tap = tapAt(k, p.step);
      const float f = tap.f;
      const int ya = std::clamp(y + tap.base, 0, h - 1);
      const int yb = std::clamp(y + tap.base + 1, 0, h - 1);
      const float* ma = mean_.data() + std::size_t(ya) * w;
      const float* mb = mean_.data() + std::size_t(yb) * w;
      const float* qa = meanSquare_.data() + std::size_t(ya) * w;
      const float* qb = meanSquare_.data() + std::size_t(yb) * w;
      for (int x = 0; x < w; ++x) {
        const float a = ma[x], b = mb[x], c = qa[x], d = qb[x];
        sum[x] += a + f * (b - a);
        square[x] += c + f * (d - c);
      }
    }
    const std::uint8_t* src = in + std::size_t(y) * w * 4;
    for (int x = 0; x < w; ++x) {
      const std::uint8_t g = src[std::size_t(x) * 4 + 1];
      green[x] = g * (1.0f / 255.0f);
      kf[x] = factors.k[g];
      mixf[x] = factors.mix[g];
    }
    for (int x = 0; x < w; ++x) {
      const float m = sum[x] * scale;
      const float v = square[x] * scale - m * m;
      const float i = green[x];
      float a = v / (v + eps);
      a = a < 0.0f ? 0.0f : (a > 1.0f ? 1.0f : a);
      const float q = a * i + (m - a * m);
      hh[x] = i - q + 0.5f;
    }
    for (int s = 0; s < p.strength; ++s)
      for (int x = 0; x < w; ++x) {
        const float v = hh[x];
        const float u = 1.0f - v;
        hh[x] = v < 0.5f ? 2.0f * v * v : 1.0f - 2.0f * u * u;
      }
    std::uint8_t* d = detail_.data() + std::size_t(y) * w;
    for (int x = 0; x < w; ++x) {
      const float i = green[x], k = kf[x];
      float t = i * k + hh[x] * (1.0f - k);
      t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
      d[x] = store8((t - i) * mixf[x] + 0.5f);
    }
  }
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
  gaussTaps_.clear();
  for (const auto& [offset, weight] : kernel)
    if (weight != 0.0f) gaussTaps_.push_back({offset, weight});
  gaussTapsFor_ = gaussSize;
}

// The horizontal Gaussian of the detail layer (grey: one channel stands
// for all three, and its alpha stays 1).
ORVANE_BEAUTY_ROW_LOOPS void BeautyCpuRenderer::blurRows(int w, int h) {
  const int pad = std::max(std::abs(gaussTaps_.front().offset), std::abs(gaussTaps_.back().offset)) + 1;
  const std::size_t padded = std::size_t(w) + 2 * std::size_t(pad);
  if (row_.size() < padded) row_.resize(padded);
  float* sum = sum_.data();
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* src = detail_.data() + std::size_t(y) * w;
    float* row = row_.data() + pad;
    for (int x = -pad; x < w + pad; ++x) row[x] = src[std::clamp(x, 0, w - 1)];
    std::fill(sum, sum + w, 0.0f);
    for (const Tap& t : gaussTaps_) {
      const float* a = row + t.offset;
      const float weight = t.weight * (1.0f / 255.0f);
      for (int x = 0; x < w; ++x) sum[x] += weight * a[x];
    }
    float* dst = blurred_.data() + std::size_t(y) * w;
    for (int x = 0; x < w; ++x) dst[x] = level8(sum[x]);
  }
}

// The vertical Gaussian, the linear-light blend onto the frame at 32 %, the
// whitening and the opacity mix.
ORVANE_BEAUTY_ROW_LOOPS void BeautyCpuRenderer::blendColumns(const std::uint8_t* in, std::uint8_t* out, int w, int h,
                                     const BeautyCpuParameters& p) {
  const std::size_t lanes = std::size_t(w) * 4;
  if (channelWeight_.size() != lanes) {
    channelWeight_.resize(lanes);
    opaque_.resize(lanes);
    for (std::size_t i = 0; i < lanes; ++i) opaque_[i] = (i & 3) == 3 ? 0xFF : 0;
  }
  for (std::size_t i = 0; i < lanes; ++i) channelWeight_[i] = kWhitenWeight[i & 3] * p.whiteness;
  const float* white = channelWeight_.data();
  const std::uint8_t* opaque = opaque_.data();
  float* sum = sum_.data();
  float* spread = spread_.data();
  const float opacity = p.opacity;
  for (int y = 0; y < h; ++y) {
    std::fill(sum, sum + w, 0.0f);
    for (const Tap& t : gaussTaps_) {
      const float* a = blurred_.data() + std::size_t(std::clamp(y + t.offset, 0, h - 1)) * w;
      const float weight = t.weight * (1.0f / 255.0f);
      for (int x = 0; x < w; ++x) sum[x] += weight * a[x];
    }
    for (int x = 0; x < w; ++x) {
      const float s = 2.0f * sum[x] - 1.0f;
      spread[4 * x] = spread[4 * x + 1] = spread[4 * x + 2] = spread[4 * x + 3] = s;
    }
    const std::uint8_t* src = in + std::size_t(y) * lanes;
    std::uint8_t* dst = out + std::size_t(y) * lanes;
    for (std::size_t i = 0; i < lanes; ++i) {
      const float x = src[i] * (1.0f / 255.0f);
      float light = x + spread[i];
      light = light < 0.0f ? 0.0f : (light > 1.0f ? 1.0f : light);
      const float yv = x + (light - x) * 0.32f;
      float t = (yv - 0.031372f) * 1.0324f;
      t = t < 0.0f ? 0.0f : t;
      float fade = 1.0f - 8.0f * t;
      fade = fade < 0.0f ? 0.0f : fade;
      const float wv = (1.0f - fade) * white[i];
      const float u = 1.0f - t;
      const float z = yv + (1.0f - u * u - yv) * wv;
      // Alpha comes out opaque whatever went in.
      dst[i] = store8(x + (z - x) * opacity) | opaque[i];
    }
  }
}

}  // namespace SaffraFilter
