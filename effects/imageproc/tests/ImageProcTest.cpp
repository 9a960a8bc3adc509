#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "effects/imageproc/ImageProc.h"

using namespace SaffraFilter;

namespace {
// A black picture with one white axis-aligned rectangle [x0, x1) × [y0, y1).
std::vector<uint8_t> picture(int w, int h, int x0, int y0, int x1, int y1) {
    std::vector<uint8_t> px(size_t(w) * h * 4, 0);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            for (int k = 0; k < 3; ++k) px[(size_t(y) * w + x) * 4 + k] = 255;
    return px;
}
constexpr int kExternal = 0, kChainNone = 1, kChainSimple = 2;
}  // namespace

TEST(ImageProc, ContoursOfARectangle) {
    auto px = picture(32, 32, 8, 10, 20, 18);
    std::vector<float> out(64, -1);
    ImageProc::FindContours(px.data(), SF_PIXEL_FORMAT_RGBA, 32, 32, kExternal, kChainSimple, out.data(), 64);
    // Simple chains keep the four corners.
    ASSERT_EQ(out[0], 4);
    std::vector<std::pair<float, float>> corners;
    for (int i = 0; i < 4; ++i) corners.emplace_back(out[1 + 2 * i], out[2 + 2 * i]);
    EXPECT_NE(std::find(corners.begin(), corners.end(), std::make_pair(8.0f, 10.0f)), corners.end());
    EXPECT_NE(std::find(corners.begin(), corners.end(), std::make_pair(19.0f, 17.0f)), corners.end());
    EXPECT_EQ(out[9], -1);  // nothing past the last contour
}

TEST(ImageProc, ContoursAreCutToTheCapacity) {
    auto px = picture(32, 32, 8, 10, 20, 18);
    std::vector<float> out(16, -1);
    // Every boundary point: far more than 10 points; capacity 6 gives 2.
    ImageProc::FindContours(px.data(), SF_PIXEL_FORMAT_RGBA, 32, 32, kExternal, kChainNone, out.data(), 6);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[5], -1);
    std::vector<float> two(4, -1);
    ImageProc::FindContours(px.data(), SF_PIXEL_FORMAT_RGBA, 32, 32, kExternal, kChainNone, two.data(), 2);
    EXPECT_EQ(two[0], -1);
    // Unknown pixel formats find nothing.
    ImageProc::FindContours(px.data(), static_cast<_SF_PixelFormat>(9), 32, 32, kExternal, kChainNone, two.data(), 4);
    EXPECT_EQ(two[0], -1);
}

TEST(ImageProc, CornersNormalisedAndBounded) {
    auto px = picture(40, 40, 10, 10, 30, 30);
    std::vector<float> out(8, -1);
    const int n = ImageProc::FindCorners(px.data(), SF_PIXEL_FORMAT_BGRA, 40, 40, 0.1, 5, out.data(), 8);
    ASSERT_EQ(n, 8);  // at most four corners
    for (int i = 0; i < n; ++i) {
        EXPECT_GE(out[size_t(i)], 0.2f);
        EXPECT_LE(out[size_t(i)], 0.8f);
    }
    EXPECT_EQ(ImageProc::FindCorners(px.data(), SF_PIXEL_FORMAT_RGB, 40, 40, 0.1, 5, out.data(), 1), 0);
}

TEST(ImageProc, RgbAndRgbaReadTheSameGrey) {
    auto px = picture(24, 24, 4, 4, 12, 12);
    for (size_t i = 3; i < px.size(); i += 4) px[i] = 17;  // byte 3 is ignored
    std::vector<float> a(32, -1), b(32, -1);
    ImageProc::FindContours(px.data(), SF_PIXEL_FORMAT_RGB, 24, 24, kExternal, kChainSimple, a.data(), 32);
    ImageProc::FindContours(px.data(), SF_PIXEL_FORMAT_RGBA, 24, 24, kExternal, kChainSimple, b.data(), 32);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a[0], 4);
}
