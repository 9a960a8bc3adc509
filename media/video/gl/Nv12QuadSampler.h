#pragma once
// The capture renderer's quad drawn on the processor: an NV12 picture
// sampled as the GL samples its two capture textures (bilinear, clamped to
// the edge, at each output pixel's centre), converted to RGB with a colour
// matrix as the shader does, into a BGRA picture. For software GL renderers,
// where the same shader pass costs many times this.
//
// The quad covers the whole output; which part of the picture it shows is
// given by the texture coordinates at its edges (the mirror and the
// orientation are in their order). Output row 0 is the quad's bottom edge,
// as GL's row 0 is read back first. Work buffers are kept between pictures
// and only grow.

#include <cstdint>
#include <vector>

#include "platform/coremedia/CoreMedia.h"

class Nv12QuadSampler {
public:
    struct Edges {
        float sLeft = 0, sRight = 1, tBottom = 1, tTop = 0;
    };
    // `matrix` is the shader's column-major 3 x 3 (luma, Cb and Cr columns),
    // applied to luma less 16/255 and chroma less a half. False for a
    // picture that is not NV12 or too small to sample, or a target that is
    // not BGRA.
    bool draw(platform::CVPixelBuffer& nv12, platform::CVPixelBuffer& bgra, const Edges& edges, const float* matrix);

private:
    struct Taps {
        std::vector<int> first, second;
        std::vector<float> weight;
        // Every weight zero and each tap the next texel (or the one before):
        // a plain run of texels from first[0].
        int run = 0;
    };
    static void bilinearTaps(int count, double from, double to, int size, Taps& taps);

    Taps lumaColumns_, chromaColumns_, lumaRows_, chromaRows_;
    std::vector<float> lumaRow_, chromaRow_, luma_, cb_, cr_;
};
