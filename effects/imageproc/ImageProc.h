#pragma once
// Shape tracing for effect scripts: the outlines of the non-black regions of
// a picture, and its strong corners. Pixels are 4 bytes each, rows top to
// bottom; the pixel format only says how the bytes become grey. Parameters
// the image library rejects leave both functions as its exception
// (cv::Exception, a std::exception).

#include <cstdint>

#include "effects/foundation/SFTypes.h"

namespace SaffraFilter {

class ImageProc {
public:
    // Writes, per contour, its point count n and then n (x, y) pairs, as long
    // as the capacity allows (a contour that does not fit whole is cut).
    static void FindContours(uint8_t* pixels, _SF_PixelFormat format, int width, int height, int mode, int method,
                             float* out, int capacity);
    // Writes corner positions normalised to 0..1, strongest first; returns the
    // number of floats written.
    static int FindCorners(uint8_t* pixels, _SF_PixelFormat format, int width, int height, double quality,
                           double minDistance, float* out, int capacity);
};

}  // namespace SaffraFilter
