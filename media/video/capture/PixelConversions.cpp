#include "media/video/capture/PixelConversions.h"

extern "C" {

void YUVAToYRow_C(const std::uint8_t* src, std::uint8_t* dstY, int width) {
    for (int i = 0; i < width; ++i) dstY[i] = src[4 * i];
}

void YUVAToUV12Row_C(const std::uint8_t* src, int, std::uint8_t* dstUV, int width) {
    for (int k = 0; 2 * k < width; ++k) {
        dstUV[2 * k] = src[8 * k + 1];
        dstUV[2 * k + 1] = src[8 * k + 2];
    }
}

void YUVAToUV420Row_C(const std::uint8_t* src, int, std::uint8_t* dstU, std::uint8_t* dstV, int width) {
    for (int k = 0; 2 * k < width; ++k) {
        dstU[k] = src[8 * k + 1];
        dstV[k] = src[8 * k + 2];
    }
}

}  // extern "C"

namespace {
// Walks the rows in pairs (bottom-up for a negative height); `pair` gets the
// first row of each pair with its stride, and whether a second row follows.
template <typename Pair>
void walkRows(const std::uint8_t* src, int srcStride, int height, Pair pair) {
    if (height < 0) {
        height = -height;
        src += std::ptrdiff_t(height - 1) * srcStride;
        srcStride = -srcStride;
    }
    for (int row = 0; row < height; row += 2)
        pair(src + std::ptrdiff_t(row) * srcStride, srcStride, row, row + 1 < height);
}
}  // namespace

extern "C" {

int YUVAToNV12(const std::uint8_t* src, int srcStride, std::uint8_t* dstY, int dstStrideY, std::uint8_t* dstUV,
               int dstStrideUV, int width, int height) {
    walkRows(src, srcStride, height, [&](const std::uint8_t* row, int stride, int r, bool second) {
        YUVAToUV12Row_C(row, stride, dstUV + std::ptrdiff_t(r / 2) * dstStrideUV, width);
        YUVAToYRow_C(row, dstY + std::ptrdiff_t(r) * dstStrideY, width);
        if (second) YUVAToYRow_C(row + stride, dstY + std::ptrdiff_t(r + 1) * dstStrideY, width);
    });
    return 0;
}

int YUVAToI420(const std::uint8_t* src, int srcStride, std::uint8_t* dstY, int dstStrideY, std::uint8_t* dstU,
               int dstStrideU, std::uint8_t* dstV, int dstStrideV, int width, int height) {
    walkRows(src, srcStride, height, [&](const std::uint8_t* row, int stride, int r, bool second) {
        YUVAToUV420Row_C(row, stride, dstU + std::ptrdiff_t(r / 2) * dstStrideU,
                         dstV + std::ptrdiff_t(r / 2) * dstStrideV, width);
        YUVAToYRow_C(row, dstY + std::ptrdiff_t(r) * dstStrideY, width);
        if (second) YUVAToYRow_C(row + stride, dstY + std::ptrdiff_t(r + 1) * dstStrideY, width);
    });
    return 0;
}

}  // extern "C"
