#pragma once
// GreycstorationFilter ("GreycstorationFilter"): the one CPU filter. Each
// frame reads the input back, smooths it by anisotropic diffusion
// (edge-preserving noise removal; CImg's anisotropic blur stands in for
// the tiled GREYCstoration run), sharpens the result with a multi-scale
// unsharp mask, writes the pixels into the frame data's image buffer and
// uploads them into the output. It blocks the calling thread for the whole
// computation, and successive frames are at least 100 ms apart.
//
// A frame without frame data, without an image buffer, with rows shorter
// than the output's width or a pixel format other than 2, 3 or 4 passes
// through unchanged.

#include <vector>

#include "effects/engine/BaseFilter.h"
#include "effects/filters/FilterSupport.h"

namespace SaffraFilter {

class Texture;
class GreycstorationFilter;

struct GreycstorationFilterPrivate {
    // Interleaved pixels of `channels` floats, width x height.
    struct Image {
        int width = 0, height = 0, channels = 0;
        std::vector<float> pixels;
    };
    void greycstoration(Image& image) const;
    void unsharpOctave(Image& image) const;
    void unsharp(const Image& image, Image& result, float radius) const;

    GreycstorationFilter* owner = nullptr;
    int strength, contour, anisotropy, noiseScale, regularity, spatialStep, angularStep, scales, maxRadius, amount,
        threshold;
    float gaussPrecision = 2.0f;
    unsigned interpolation = 0;
    bool fastApproximation = true;
};

class GreycstorationFilter : public BaseFilter {
public:
    GreycstorationFilter();
    SF_FILTER_FACTORY(GreycstorationFilter)
    unsigned requiredFrameData() const override { return 0; }
    using BaseFilter::applyRGBA;
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
    void initRenderer() override {}

    // The CPU work of one frame on interleaved 8-bit pixels, in place.
    void process(uint8_t* pixels, int width, int height, int channels);
    // Skips the 100 ms spacing of frames (tests and benchmarks).
    static void setFrameSpacing(bool on);

private:
    GreycstorationFilterPrivate d_;
};

}  // namespace SaffraFilter
