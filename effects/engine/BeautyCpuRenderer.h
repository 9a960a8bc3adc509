#pragma once
// The standard beauty filter's RGBA chain computed on the processor, for GL
// renderers that are themselves software (Mesa's llvmpipe and the like):
// there every full-screen pass is a shader run on the processor's cores, at
// many times the cost of the same arithmetic done here once.
//
// It reproduces the GL chain step by step: bilinear taps with clamp-to-edge
// at the same sub-pixel offsets, and every intermediate the GL chain keeps
// in an 8-bit texture rounded to 8 bits here too, so the picture matches
// the GL one within a level or two of 255 (rounding at the float-to-8-bit
// boundaries and the renderer's own filtering precision).
//
// Pictures are tightly packed RGBA rows, in GL's bottom-up order; the
// channel order is whatever the texture holds (the whitening weights go by
// channel position, as in the GL pass). Work buffers are kept between
// frames and only grow, so a steady stream allocates nothing.

#include <cstdint>
#include <vector>

namespace SaffraFilter {

struct BeautyCpuParameters {
  float opacity = 0.9f;
  float whiteness = 0.7f;
  float gaussSize = 0.65f;
  float radius = 3.26775f;
  float step = 5.36653f;
  float eps = 0.002905f;
  int strength = 5;
};

class BeautyCpuRenderer {
public:
  // Parameters the processor path takes: finite, and windows and spacings
  // of at most 64 texels (the ranges the filter declares are far inside;
  // values stored outside them go to the GL chain).
  static bool accepts(const BeautyCpuParameters& p);
  void render(const std::uint8_t* in, std::uint8_t* out, int width, int height, const BeautyCpuParameters& p);

private:
  struct Tap {
    int offset;
    float weight;
  };
  void guidedStatistics(const std::uint8_t* in, int w, int h, const BeautyCpuParameters& p);
  void detailLayer(const std::uint8_t* in, int w, int h, const BeautyCpuParameters& p);
  void blurRows(int w, int h);
  void blendColumns(const std::uint8_t* in, std::uint8_t* out, int w, int h, const BeautyCpuParameters& p);
  void setGaussTaps(float gaussSize);

  // Stored levels (0 to 255) of the window means, mean squares and the
  // blurred detail layer, kept as floats: each is read by several taps.
  std::vector<float> mean_, meanSquare_, blurred_;
  std::vector<std::uint8_t> detail_, opaque_;
  std::vector<float> row_, sum_, sumSquare_, column_, spread_, channelWeight_;
  std::vector<Tap> gaussTaps_;
  float gaussTapsFor_ = -1.0f;
};

}  // namespace SaffraFilter
