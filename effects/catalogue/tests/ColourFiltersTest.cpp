// The colour, mask and noise filters applied to generated frames, compared
// with CPU runs of their passes (or, for the grain, with its bounds).
#include <cstring>

#include "effects/catalogue/ColourFilters.h"
#include "effects/catalogue/tests/CatalogueTestSupport.h"

using namespace catalogue_test;
using namespace SaffraFilter;

namespace {

constexpr int W = 64, H = 48;

class ColourFilters : public CatalogueTest {
protected:
    std::string png(const std::string& name, const Image& img) {
        const std::string path = (dir_ / name).string();
        EXPECT_TRUE(SavePng(path.c_str(), img.px.data(), img.w, img.h, SF_PIXEL_FORMAT_RGBA));
        return path;
    }
    // A table that inverts every colour, in the layout of its size: 8 x 8
    // tiles of 64 levels (512) or 4 x 4 tiles of 16 (64).
    std::string invertingTable(int size) {
        const int tiles = size == 512 ? 8 : 4, cell = size / tiles, levels = cell;
        Image t(size, size);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                uint8_t* p = &t.px[(size_t(y) * size + x) * 4];
                p[0] = toByte(1.0 - double(x % cell) / (levels - 1));
                p[1] = toByte(1.0 - double(y % cell) / (levels - 1));
                p[2] = toByte(1.0 - double((y / cell) * tiles + x / cell) / (levels - 1));
                p[3] = 255;
            }
        return png("table" + std::to_string(size) + ".png", t);
    }
};

TEST_F(ColourFilters, VignetteFadesTheEdgesTowardsItsColour) {
    const Image in = GradientFrame(W, H);
    const unsigned f = create("VignetteFilter");
    for (float red : {0.0f, 0.8f}) {
        SCOPED_TRACE(red);
        setFloat(f, "Red", red);
        const Image want = Render(W, H, [&](double u, double v) {
            const Rgba c = in.sample(u, v);
            const double d = std::hypot(u - 0.5, v - 0.5);
            const double k = std::clamp((d - 0.17) / 0.4, 0.0, 1.0), p = k * k * (3 - 2 * k);
            return Rgba{c[0] + (red - c[0]) * p, c[1] * (1 - p), c[2] * (1 - p), c[3]};
        });
        const Diff d = Compare(apply(f, in).px, want.px);
        EXPECT_LE(d.max, 2) << "pixel " << d.at;
    }
    // Equal edges are a step, not a division by zero.
    setFloat(f, "VignetteStart", 0.3f);
    setFloat(f, "VignetteEnd", 0.3f);
    const Image got = apply(f, in);
    const size_t centre = (size_t(H / 2) * W + W / 2) * 4, corner = 0;
    EXPECT_EQ(got.px[centre + 1], in.px[centre + 1]);
    EXPECT_EQ(got.px[corner + 1], 0);
}

// The grain is grey (the same in all three channels), only brightens, by at
// most half the intensity, and writes alpha 1.
TEST_F(ColourFilters, RandNoiseAddsBoundedGreyGrain) {
    const Image in = UniformFrame(W, H, 40, 80, 120, 90);
    const unsigned f = create("RandNoiseFilter");
    setFloat(f, "Intensity", 0.4f);
    context()->setTimestamp(777);
    const Image got = apply(f, in);
    int changed = 0;
    for (size_t i = 0; i < got.px.size(); i += 4) {
        const int dr = got.px[i] - 40, dg = got.px[i + 1] - 80, db = got.px[i + 2] - 120;
        ASSERT_GE(dr, 0);
        ASSERT_LE(dr, 52);
        ASSERT_LE(std::abs(dr - dg), 1);
        ASSERT_LE(std::abs(dr - db), 1);
        ASSERT_EQ(got.px[i + 3], 255);
        changed += dr > 2;
    }
    EXPECT_GT(changed, W * H / 2);
}

// The time of the grain and of the TV picture is the filter's time divided
// by Interval, whatever its value (parameters are not held to their range):
// an interval of half a millisecond at time t is an interval of one at 2t.
// Only an interval of 0, whose quotient is no number, is taken as one.
TEST_F(ColourFilters, NoiseTimeIsDividedByAnyIntervalButZero) {
    const Image in = GradientFrame(W, H);
    NoiseTVExtData ext{};
    strcpy(ext.noisePngPath, png("noise.png", GradientFrame(16, 16)).c_str());
    for (const char* name : {"RandNoiseFilter", "NoiseTVFilter"}) {
        SCOPED_TRACE(name);
        const unsigned f = create(name);
        if (strcmp(name, "NoiseTVFilter") == 0) {
            ASSERT_EQ(SF_SetFilterExtData(ctx_, f, &ext), SF_Result_Success);
        }
        expectTimeDividedByAnyIntervalButZero(f, in, 777);
    }
}

TEST_F(ColourFilters, MaskLookUpTableGradesWhereTheMaskIsSet) {
    const Image in = GradientFrame(W, H);
    Image mask(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) memset(&mask.px[(size_t(y) * W + x) * 4], x < W / 2 ? 255 : 0, 4);
    const unsigned f = create("MaskLookUpTableFilter");
    MaskLookUpTableExtData ext{};
    strcpy(ext.maskPath, png("mask.png", mask).c_str());
    // No table: the frame is copied.
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f, &ext), SF_Result_Success);
    EXPECT_EQ(Compare(apply(f, in).px, in.px).max, 0);
    for (int size : {512, 64}) {
        SCOPED_TRACE(size);
        strcpy(ext.lutPath, invertingTable(size).c_str());
        ASSERT_EQ(SF_SetFilterExtData(ctx_, f, &ext), SF_Result_Success);
        Image want = in;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                uint8_t* p = &want.px[(size_t(y) * W + x) * 4];
                if (x < W / 2)
                    for (int c = 0; c < 3; ++c) p[c] = uint8_t(255 - p[c]);
                if (size == 64) p[3] = 255;
            }
        const Diff d = Compare(apply(f, in).px, want.px);
        EXPECT_LE(d.max, 5) << "pixel " << d.at;
    }
    MaskLookUpTableExtData back{};
    ASSERT_EQ(SF_GetFilterExtData(ctx_, f, &back, sizeof back), SF_Result_Success);
    EXPECT_EQ(memcmp(&back, &ext, sizeof ext), 0);
}

TEST_F(ColourFilters, NoiseTvNeedsItsNoiseImage) {
    const Image in = GradientFrame(W, H);
    const unsigned f = create("NoiseTVFilter");
    Image debug = UniformFrame(W, H, 0, 0, 0, 0);
    EXPECT_EQ(Compare(apply(f, in, nullptr, &debug).px, in.px).max, 0);
    EXPECT_EQ(Compare(debug.px, in.px).max, 0);

    // CRT mode at time 0 over a flat noise image of level n.
    const double n = 100 / 255.0;
    NoiseTVExtData ext{};
    strcpy(ext.noisePngPath, png("noise.png", UniformFrame(16, 16, 100, 100, 100, 255)).c_str());
    ext.noiseMode = 1;
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f, &ext), SF_Result_Success);
    context()->setTimestamp(0);
    filter(f)->setStartTime(0);
    const Image want = Render(W, H, [&](double u, double v) {
        const double o = 0.04 * n;
        Rgba c{in.sample(u * 0.99 + 0.005 + o, v * 0.99 + 0.005 + o)[0], in.sample(u + o, v + o)[1],
               in.sample(u * 1.01 - 0.005 + o, v * 1.01 - 0.005 + o)[2], 1};
        const double scan = std::sin(v * 1000) / 5;
        for (int i = 0; i < 3; ++i) {
            c[i] = c[i] + (n - c[i]) * 0.2;
            c[i] = c[i] + (0.8 - c[i]) * scan;
        }
        return c;
    });
    const Diff d = Compare(apply(f, in).px, want.px);
    EXPECT_LE(d.max, 3) << "pixel " << d.at;

    // TV mode draws the same picture for the same time, and another later.
    ext.noiseMode = 0;
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f, &ext), SF_Result_Success);
    context()->setTimestamp(500);
    const Image a = apply(f, in);
    context()->setTimestamp(500);
    EXPECT_EQ(Compare(apply(f, in).px, a.px).max, 0);
    EXPECT_GT(Compare(a.px, in.px).max, 10);
}

TEST_F(ColourFilters, Nv12FramesBecomeRgba) {
    std::vector<uint8_t> y(size_t(W) * H), uv(size_t(W / 2) * (H / 2) * 2);
    for (int j = 0; j < H; ++j)
        for (int i = 0; i < W; ++i) y[size_t(j) * W + i] = uint8_t(16 + (i * 3 + j * 2) % 220);
    for (size_t i = 0; i < uv.size(); i += 2) uv[i] = uint8_t(60 + i % 120), uv[i + 1] = uint8_t(200 - i % 140);
    const unsigned f = create("NV12toRGB");
    engine_test::HostTexture yT(W, H, GL_LUMINANCE, y.data()), uvT(W / 2, H / 2, GL_LUMINANCE_ALPHA, uv.data());
    engine_test::HostTexture out(W, H, GL_RGBA, nullptr);
    _SF_Texture yr = yT.record(), uvr = uvT.record(), o = out.record();
    ASSERT_EQ(SF_ApplyFilterYUV(ctx_, f, &yr, &uvr, &o, nullptr, nullptr), SF_Result_Success);
    Image Y(W, H), UV(W / 2, H / 2);
    for (size_t i = 0; i < y.size(); ++i) Y.px[i * 4] = y[i];
    for (size_t i = 0; i < uv.size() / 2; ++i) UV.px[i * 4] = uv[i * 2], UV.px[i * 4 + 3] = uv[i * 2 + 1];
    const Image want = Render(W, H, [&](double s, double t) {
        const double L = Y.sample(s, t)[0], U = UV.sample(s, t)[0] - 0.5, V = UV.sample(s, t)[3] - 0.5;
        return Rgba{L + 1.57481 * V, L - 0.18732 * U - 0.46813 * V, L + 1.8556 * U, 1};
    });
    const Diff d = Compare(out.read(), want.px);
    EXPECT_LE(d.max, 2) << "pixel " << d.at;
}

// Each filter draws with its own adjustments even though the pass is shared.
TEST_F(ColourFilters, SelectiveColorAdjustsItsRanges) {
    const Image red = UniformFrame(W, H, 255, 0, 0, 255);
    const unsigned none = create("SelectiveColorFilter");
    const unsigned absolute = create("SelectiveColorFilter");
    const unsigned relative = create("SelectiveColorFilter");
    SelectiveColorExtData ext{};
    ext.entries[0][0] = 0.5f;  // reds: half the red taken away
    ext.isAbsolute = 1;
    ASSERT_EQ(SF_SetFilterExtData(ctx_, absolute, &ext), SF_Result_Success);
    ext.isAbsolute = 0;  // relative to the ink already there: a full red has none
    ASSERT_EQ(SF_SetFilterExtData(ctx_, relative, &ext), SF_Result_Success);
    for (int round = 0; round < 2; ++round) {
        EXPECT_LE(Compare(apply(absolute, red).px, UniformFrame(W, H, 128, 0, 0, 255).px).max, 1);
        EXPECT_EQ(Compare(apply(none, red).px, red.px).max, 0);
        EXPECT_EQ(Compare(apply(relative, red).px, red.px).max, 0);
    }
    // A green pixel is not in the reds.
    const Image green = UniformFrame(W, H, 0, 255, 0, 255);
    EXPECT_EQ(Compare(apply(absolute, green).px, green.px).max, 0);
    // Its block is not read back.
    SelectiveColorExtData back;
    memset(&back, 0x55, sizeof back);
    ASSERT_EQ(SF_GetFilterExtData(ctx_, absolute, &back, sizeof back), SF_Result_Success);
    EXPECT_EQ(back.entries[0][0], 0.0f);
}

}  // namespace
