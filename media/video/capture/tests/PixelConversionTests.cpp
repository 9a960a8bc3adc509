#include <gtest/gtest.h>

#include <libyuv.h>

#include <vector>

#include "media/video/capture/PixelConversions.h"

namespace {
// A YUVA picture whose bytes tell where they came from: Y = 10 * row + col,
// U = 100 + 10 * row + col, V = 200 - 10 * row - col.
std::vector<std::uint8_t> yuva(int w, int h) {
    std::vector<std::uint8_t> p(std::size_t(w) * std::size_t(h) * 4);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            std::uint8_t* px = &p[(std::size_t(r) * std::size_t(w) + std::size_t(c)) * 4];
            px[0] = std::uint8_t(10 * r + c);
            px[1] = std::uint8_t(100 + 10 * r + c);
            px[2] = std::uint8_t(200 - 10 * r - c);
            px[3] = 255;
        }
    return p;
}
}  // namespace

TEST(PixelConversions, YuvaPointSampledChromaOddSizesAndFlip) {
    const int w = 5, h = 3;  // odd both ways
    const auto src = yuva(w, h);
    std::vector<std::uint8_t> y(w * h), uv(6 * 2), u(3 * 2), v(3 * 2);
    EXPECT_EQ(YUVAToNV12(src.data(), w * 4, y.data(), w, uv.data(), 6, w, h), 0);
    EXPECT_EQ(y[2 * w + 4], 24);
    // Row pair 0 takes pixel (0, 2k); the third row gives its own chroma row.
    EXPECT_EQ(std::vector<std::uint8_t>(uv.begin(), uv.begin() + 6),
              (std::vector<std::uint8_t>{100, 200, 102, 198, 104, 196}));
    EXPECT_EQ(std::vector<std::uint8_t>(uv.begin() + 6, uv.end()),
              (std::vector<std::uint8_t>{120, 180, 122, 178, 124, 176}));
    EXPECT_EQ(YUVAToI420(src.data(), w * 4, y.data(), w, u.data(), 3, v.data(), 3, w, h), 0);
    EXPECT_EQ(u, (std::vector<std::uint8_t>{100, 102, 104, 120, 122, 124}));
    EXPECT_EQ(v, (std::vector<std::uint8_t>{200, 198, 196, 180, 178, 176}));
    // A negative height reads the picture bottom-up.
    YUVAToI420(src.data(), w * 4, y.data(), w, u.data(), 3, v.data(), 3, w, -h);
    EXPECT_EQ(y[0], 20);
    EXPECT_EQ(u[0], 120);
    EXPECT_EQ(u[3], 100);
}

TEST(PixelConversions, RgbaToNv12IsLibyuvsAndRefusesBadArguments) {
    const int w = 4, h = 2;
    std::vector<std::uint8_t> rgba(w * h * 4, 0), y(w * h, 7), uv(w, 7);
    for (std::size_t i = 0; i < rgba.size(); i += 4) rgba[i] = 255, rgba[i + 3] = 255;  // red
    EXPECT_EQ(libyuv::ABGRToNV12(rgba.data(), w * 4, y.data(), w, uv.data(), w, 0, h), -1);
    EXPECT_EQ(libyuv::ABGRToNV12(rgba.data(), w * 4, y.data(), w, nullptr, w, w, h), -1);
    EXPECT_EQ(y[0], 7);
    ASSERT_EQ(libyuv::ABGRToNV12(rgba.data(), w * 4, y.data(), w, uv.data(), w, w, h), 0);
    EXPECT_NEAR(y[0], 82, 2);    // BT.601 video-range red
    EXPECT_NEAR(uv[0], 90, 2);   // Cb
    EXPECT_NEAR(uv[1], 240, 2);  // Cr
}
