#pragma once
// Packed four-byte YUVA pixels (memory order Y, U, V, A) to NV12 and to I420,
// in libyuv's calling convention (planes and strides in bytes, a negative
// height reads the source bottom-up). Chroma is point-sampled from the even
// pixel of the first row of each pair. Packed RGBA to NV12 is libyuv's own
// ABGRToNV12. Callers pass planes large enough for the picture.

#include <cstdint>

extern "C" {
void YUVAToYRow_C(const std::uint8_t* src, std::uint8_t* dstY, int width);
void YUVAToUV12Row_C(const std::uint8_t* src, int srcStride, std::uint8_t* dstUV, int width);
void YUVAToUV420Row_C(const std::uint8_t* src, int srcStride, std::uint8_t* dstU, std::uint8_t* dstV, int width);
int YUVAToNV12(const std::uint8_t* src, int srcStride, std::uint8_t* dstY, int dstStrideY, std::uint8_t* dstUV,
               int dstStrideUV, int width, int height);
int YUVAToI420(const std::uint8_t* src, int srcStride, std::uint8_t* dstY, int dstStrideY, std::uint8_t* dstU,
               int dstStrideU, std::uint8_t* dstV, int dstStrideV, int width, int height);
}
