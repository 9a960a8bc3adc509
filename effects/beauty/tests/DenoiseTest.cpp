// The temporal denoiser against a CPU run of each pixel's Kalman filter:
// the first frame shows its own luma, later frames the estimate; a new size
// starts again; RGBA frames keep their chroma.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effects/beauty/BeautyFilters.h"
#include "effects/beauty/Denoise.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/engine/tests/EngineTestSupport.h"
#include "effects/beauty/tests/BeautyFixture.h"
#include "effects/render/tests/GLTest.h"

using namespace SaffraFilter;
using namespace engine_test;
using namespace beauty_test;

namespace {

// Red after the NV12 conversion of a neutral chroma byte (128 is half a
// level above 0.5).
constexpr double kChromaOffset = 1.57481 * 0.5;

// One pixel's filter as the passes compute it.
struct Kalman {
    float r = 1, p = 1, k = 0.5f, e = 0;
    void start(float z) { *this = Kalman{}, e = z; }
    void update(float z) {
        const float d = e - z;
        const float r2 = 1 + r / (1 + k);
        const float p2 = p * (1 - k) + Denoise::kProcessNoise * d * d;
        const float k2 = p2 / (p2 + r2);
        e = (1 - k2) * (e + k2 * (z - e)) + k2 * z;
        r = r2, p = p2, k = k2;
    }
};

class DenoiseFilter : public BeautyContext {
protected:
    void SetUp() override {
        BeautyContext::SetUp();
        ASSERT_EQ(SF_CreateFilter(ctx, "Denoise", &filter), SF_Result_Success);
    }
    // One NV12 frame of constant luma per column and neutral chroma; the
    // output's red per column.
    std::vector<int> frame(int w, int h, const std::vector<uint8_t>& lumaPerColumn) {
        std::vector<uint8_t> y(size_t(w) * h), uv(size_t(w / 2) * (h / 2) * 2, 128);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) y[size_t(r) * w + c] = lumaPerColumn[size_t(c)];
        HostTexture yT(w, h, GL_LUMINANCE, y.data()), uvT(w / 2, h / 2, GL_LUMINANCE_ALPHA, uv.data());
        HostTexture out(w, h, GL_RGBA, nullptr);
        _SF_Texture yr = yT.record(), uvr = uvT.record(), o = out.record();
        EXPECT_EQ(SF_ApplyFilterYUV(ctx, filter, &yr, &uvr, &o, nullptr, nullptr), SF_Result_Success);
        const std::vector<uint8_t> px = out.read();
        std::vector<int> red(static_cast<size_t>(w));
        for (int c = 0; c < w; ++c) red[size_t(c)] = px[size_t(h / 2 * w + c) * 4];
        return red;
    }

    unsigned filter = 0;
};

TEST_F(DenoiseFilter, EachPixelFollowsItsKalmanFilter) {
    const int w = 8, h = 4;
    // Column 0 still with noise, column 1 a jump of 100 levels, the rest flat.
    const std::vector<std::vector<uint8_t>> frames = {
        {100, 50, 200, 0, 255, 10, 20, 30},  {110, 50, 200, 0, 255, 10, 20, 30}, {90, 150, 200, 0, 255, 10, 20, 30},
        {110, 150, 200, 0, 255, 10, 20, 30}, {90, 150, 200, 0, 255, 10, 20, 30}, {105, 150, 200, 0, 255, 10, 20, 30}};
    std::vector<Kalman> model(static_cast<size_t>(w));
    for (size_t f = 0; f < frames.size(); ++f) {
        const std::vector<int> got = frame(w, h, frames[f]);
        for (int c = 0; c < w; ++c) {
            const float z = frames[f][size_t(c)];
            if (f == 0)
                model[size_t(c)].start(z);
            else
                model[size_t(c)].update(z);
            EXPECT_NEAR(got[size_t(c)], model[size_t(c)].e + kChromaOffset, 1.0) << "frame " << f << " column " << c;
        }
        if (f == 0) {
            EXPECT_EQ(got[0], 101);  // the first frame shows its own luma
        }
    }
    // The jump raised the gain: column 1 is most of the way to its new level.
    EXPECT_GT(model[1].e, 130);
    // A new size starts every pixel again from its own luma.
    const std::vector<int> resized = frame(4, 2, {77, 77, 77, 77});
    EXPECT_EQ(resized[0], 78);
}

TEST_F(DenoiseFilter, RgbaFramesKeepTheirColour) {
    const int w = 8, h = 8;
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (size_t i = 0; i < px.size(); i += 4) px[i] = 200, px[i + 1] = 120, px[i + 2] = 40, px[i + 3] = 255;
    HostTexture in(w, h, GL_RGBA, px.data()), out(w, h, GL_RGBA, nullptr);
    _SF_Texture i = in.record(), o = out.record();
    for (int n = 0; n < 3; ++n) {
        ASSERT_EQ(SF_ApplyFilterRGBA(ctx, filter, &i, &o, nullptr, nullptr), SF_Result_Success);
        const std::vector<uint8_t> got = out.read();
        EXPECT_NEAR(got[0], 200, 3);
        EXPECT_NEAR(got[1], 120, 3);
        EXPECT_NEAR(got[2], 40, 3);
    }
}

}  // namespace
