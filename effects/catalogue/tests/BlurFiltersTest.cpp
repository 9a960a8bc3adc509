// The blur and glow filters applied to generated frames, compared with CPU
// runs of their passes.
#include <cstring>

#include "effects/catalogue/BlurFilters.h"
#include "effects/catalogue/tests/CatalogueTestSupport.h"

using namespace catalogue_test;
using SaffraFilter::SoftGlowExtData;

namespace {

constexpr int W = 64, H = 48;
const double kTap[9] = {0.05, 0.09, 0.12, 0.15, 0.18, 0.15, 0.12, 0.09, 0.05};

Rgba Add(Rgba a, const Rgba& b, double k) {
    for (int i = 0; i < 4; ++i) a[i] += k * b[i];
    return a;
}

// "gaussianblur_pass" along dir in texture units.
Image Gaussian(const Image& src, int w, int h, double dx, double dy, int r, int step, double width) {
    return Render(w, h, [&](double u, double v) {
        Rgba sum{};
        double total = 0;
        for (int x = 0; x < 2 * r + 1; x += step) {
            const double t = width * (x - r);
            const double k = std::exp(-t * t / (0.5 * r * r));
            sum = Add(sum, src.sample(u + t * dx, v + t * dy), k);
            total += k;
        }
        for (double& c : sum) c /= total;
        return sum;
    });
}

// "boxblur_pass" along dir.
Image Box(const Image& src, double dx, double dy, int n, int step) {
    return Render(src.w, src.h, [&](double u, double v) {
        Rgba sum = src.sample(u, v);
        double count = 1;
        for (int i = 1; i < n; i += step) {
            sum = Add(Add(sum, src.sample(u + i * dx, v + i * dy), 1), src.sample(u - i * dx, v - i * dy), 1);
            count += 2;
        }
        for (double& c : sum) c /= count;
        return sum;
    });
}

Image NineTap(const Image& src, double dx, double dy) {
    return Render(src.w, src.h, [&](double u, double v) {
        Rgba sum{};
        for (int i = 0; i < 9; ++i) sum = Add(sum, src.sample(u + (i - 4) * dx, v + (i - 4) * dy), kTap[i]);
        return sum;
    });
}

// One pass of the spiral blur: outside the sharp disc of radius 0.2 round
// the centre, the mean of `taps` samples turned by `angle` each along the
// circle through the pixel, mixed in with the distance's power 0.4.
Image SpiralPass(const Image& src, int taps, double angle) {
    const double A = double(W) / H;
    return Render(W, H, [&](double u, double v) {
        const double px = u * A, py = v, cx = 0.5 * A, cy = 0.5;
        const Rgba sharp = src.sample(u, v);
        const double d = std::hypot(px - cx, py - cy);
        if (d < 0.2) return sharp;
        const double theta = std::atan2(py - cy, px - cx);
        Rgba sum{};
        for (int k = 0; k < taps; ++k) {
            const double a = theta + k * angle;
            sum = Add(sum, src.sample((cx + d * std::cos(a)) / A, cy + d * std::sin(a)), 1.0 / taps);
        }
        const double f = std::pow(std::clamp((d - 0.2) / (std::hypot(cx, cy) - 0.2), 0.0, 1.0), 0.4);
        Rgba r{};
        for (int i = 0; i < 4; ++i) r[i] = sum[i] * f + sharp[i] * (1 - f);
        return r;
    });
}

class BlurFilters : public CatalogueTest {
protected:
    // A 64 x 64 colour table mapping every colour to itself.
    std::string identityTable(int size = 64) {
        Image t(size, size);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                uint8_t* p = &t.px[(size_t(y) * size + x) * 4];
                p[0] = toByte((x % 16) / 15.0);
                p[1] = toByte((y % 16) / 15.0);
                p[2] = toByte(((y / 16) * 4 + x / 16) / 15.0);
                p[3] = 255;
            }
        const std::string path = (dir_ / ("table" + std::to_string(size) + ".png")).string();
        EXPECT_TRUE(SaffraFilter::SavePng(path.c_str(), t.px.data(), size, size, SF_PIXEL_FORMAT_RGBA));
        return path;
    }
};

TEST_F(BlurFilters, MotionBlurStepsAlongTheAngle) {
    const Image in = GradientFrame(W, H);
    const unsigned f = create("MotionBlurFilter");
    for (float angle : {0.0f, 90.0f, 45.0f}) {
        SCOPED_TRACE(angle);
        setFloat(f, "Angle", angle);
        setFloat(f, "Radius", 2);
        const double a = double(angle * 3.1415927f / 180.0f);
        const double dx = 2 * std::sin(a) * (double(W) / H) / H, dy = 2 * std::cos(a) / H;
        const Diff d = Compare(apply(f, in).px, NineTap(in, dx, dy).px);
        EXPECT_LE(d.max, 2) << "pixel " << d.at;
    }
}

TEST_F(BlurFilters, ZoomBlurSamplesTowardsTheCentre) {
    const Image in = GradientFrame(W, H);
    const unsigned f = create("ZoomBlurFilter");
    setFloat(f, "BlurSize", 20);
    const Image want = Render(W, H, [&](double u, double v) {
        const double sx = 0.01 * (0.5 - u) * 20, sy = 0.01 * (0.5 - v) * 20;
        Rgba sum{};
        for (int i = 0; i < 9; ++i) sum = Add(sum, in.sample(u + (i - 4) * sx, v + (i - 4) * sy), kTap[i]);
        return sum;
    });
    const Diff d = Compare(apply(f, in).px, want.px);
    EXPECT_LE(d.max, 2) << "pixel " << d.at;
}

// Half-size Gaussian passes upscaled by the copy, an exact copy below a
// radius of one (negative radii too), and a step below one drawn as a step of one.
TEST_F(BlurFilters, MaskBlurAtHalfSize) {
    for (int w : {W, W + 1}) {
        SCOPED_TRACE(w);
        const Image in = GradientFrame(w, H);
        const unsigned f = create("MaskBlurFilter");
        setFloat(f, "BlurRadius", 4);
        setFloat(f, "WidthOffset", 2);
        const int hw = w / 2, hh = H / 2;
        const Image a = Gaussian(in, hw, hh, 2.0 / hw, 0, 4, 1, 1);
        const Image b = Gaussian(a, hw, hh, 0, 1.0 / hh, 4, 1, 1);
        const Image want = Render(w, H, [&](double u, double v) { return b.sample(u, v); });
        const Image got = apply(f, in);
        const Diff d = Compare(got.px, want.px);
        EXPECT_LE(d.max, 3) << "pixel " << d.at;

        setFloat(f, "BlurStep", 0);
        EXPECT_EQ(Compare(apply(f, in).px, got.px).max, 0);
        setFloat(f, "BlurStep", -7);
        EXPECT_EQ(Compare(apply(f, in).px, got.px).max, 0);

        // Any radius below one, a negative one included, is no blur at all.
        for (float r : {0.9f, -2.5f}) {
            SCOPED_TRACE(r);
            setFloat(f, "BlurRadius", r);
            Image debug = UniformFrame(w, H, 1, 2, 3, 4);
            EXPECT_EQ(Compare(apply(f, in, nullptr, &debug).px, in.px).max, 0);
        }
    }
}

// A radius past the int range is the widest radius there is, not whatever
// its conversion makes of it: the blur of the widest the pass draws (511 at
// a step of one, its 1023 taps within the pass's 1024).
TEST_F(BlurFilters, MaskBlurOfARadiusPastTheIntRangeIsTheWidest) {
    const Image in = GradientFrame(W, H);
    const unsigned f = create("MaskBlurFilter");
    setFloat(f, "BlurRadius", 511);
    const Image widest = apply(f, in);
    ASSERT_GT(Compare(widest.px, in.px).max, 8);
    for (float r : {1e10f, 3e38f}) {
        SCOPED_TRACE(r);
        setFloat(f, "BlurRadius", r);
        EXPECT_EQ(Compare(apply(f, in).px, widest.px).max, 0);
    }
}

// A frame one pixel wide or high has no half-size picture to blur into
// (intermediates of 0 pixels, a step divided by 0): it goes through whole.
TEST_F(BlurFilters, MaskBlurOfAFrameWithoutAHalfSizeIsACopy) {
    for (const auto& [w, h] : {std::pair{1, H}, std::pair{W, 1}}) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        Image in = UniformFrame(w, h, 10, 20, 30, 255);
        for (size_t i = 0; i < in.px.size(); i += 4) in.px[i] = uint8_t(i * 7);
        const unsigned f = create("MaskBlurFilter");
        EXPECT_EQ(Compare(apply(f, in).px, in.px).max, 0);
    }
}

TEST_F(BlurFilters, UnsharpMaskPushesAwayFromTheBoxBlur) {
    const Image in = GradientFrame(W, H);
    const unsigned f = create("UnsharpMaskFilter");
    setFloat(f, "BlurRadius", 5);
    setFloat(f, "BlurStep", 2);
    setFloat(f, "Intensity", 0.7f);
    const Image blurred = Box(Box(in, 1.0 / W, 0, 5, 2), 0, 1.0 / H, 5, 2);
    const Image want = Render(W, H, [&](double u, double v) {
        const Rgba c = in.sample(u, v), b = blurred.sample(u, v);
        Rgba r{};
        for (int i = 0; i < 3; ++i) r[i] = c[i] + 0.7 * (c[i] - b[i]);
        r[3] = 1;
        return r;
    });
    Image debug;
    const Diff d = Compare(apply(f, in, nullptr, &debug).px, want.px);
    EXPECT_LE(d.max, 3) << "pixel " << d.at;
    EXPECT_LE(Compare(debug.px, blurred.px).max, 2);

    // A zero step is drawn as a step of one, and intensity 0 gives the input
    // with alpha 1.
    setFloat(f, "Intensity", 0);
    setFloat(f, "BlurStep", 0);
    Image opaque = in;
    for (size_t i = 3; i < opaque.px.size(); i += 4) opaque.px[i] = 255;
    EXPECT_LE(Compare(apply(f, in).px, opaque.px).max, 1);
}

TEST_F(BlurFilters, SpiralBlurKeepsTheCentreSharp) {
    const Image in = GradientFrame(W, H);
    const unsigned f = create("SpiralBlurFilter");
    const Image want = SpiralPass(SpiralPass(in, 5, 0.01), 5, -0.01);
    const Image got = apply(f, in);
    const Diff d = Compare(got.px, want.px);
    EXPECT_LE(d.max, 3) << "pixel " << d.at;
    // The pixel at the centre is the input's.
    const size_t centre = (size_t(H / 2) * W + W / 2) * 4;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(got.px[centre + i], in.px[centre + i]);
}

// A spiral of fewer than one sample would divide its sum of no samples by
// its count of none: it takes the one sample at the pixel itself, which is
// the frame as it came.
TEST_F(BlurFilters, SpiralBlurOfNoSamplesIsTheFrame) {
    const Image in = GradientFrame(W, H);
    const unsigned f = create("SpiralBlurFilter");
    for (float size : {0.5f, -3.0f}) {
        SCOPED_TRACE(size);
        setFloat(f, "BlurSize", size);
        const Diff d = Compare(apply(f, in).px, in.px);
        EXPECT_LE(d.max, 1) << "pixel " << d.at;
    }
}

// The sizes the blurs are given are not held to their ranges, and every tap
// is a texture read of every pixel: a size past what any frame is blurred
// by is drawn as the widest each pass takes (1024 Gaussian taps, 1024 box
// steps, 1024 spiral samples a pixel), so that a hostile size costs a frame
// no more than that rather than 2^31 reads a pixel.
TEST_F(BlurFilters, SizesPastTheWidestAreDrawnAsTheWidest) {
    const Image in = GradientFrame(W, H);
    SoftGlowExtData ext{};
    strcpy(ext.LUTPath, identityTable().c_str());
    const struct Case {
        const char* filter;
        const char* size;
        float widest;
    } cases[] = {
        {"UnsharpMaskFilter", "BlurRadius", 1025},
        {"SpiralBlurFilter", "BlurSize", 1024},
        {"SoftGlowFilter", "BlurRadius", 511},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        const unsigned f = create(c.filter);
        if (std::string(c.filter) == "SoftGlowFilter") {
            ASSERT_EQ(SF_SetFilterExtData(ctx_, f, &ext), SF_Result_Success);
        }
        setFloat(f, c.size, c.widest);
        const Image widest = apply(f, in);
        ASSERT_GT(Compare(widest.px, in.px).max, 8);
        for (float size : {c.widest + 1, 2e9f, 3e38f}) {
            SCOPED_TRACE(size);
            setFloat(f, c.size, size);
            EXPECT_EQ(Compare(apply(f, in).px, widest.px).max, 0);
        }
    }
}

// Sizes past the parameters' ranges, up to the widest the passes take, are
// drawn by the passes' formulas: a box of 300, a Gaussian of 150, one of
// 1000 at a step of 100 (21 taps) and one of 3000 at a step of 5000 (2
// taps), a spiral of 100 samples.
TEST_F(BlurFilters, SizesPastTheRangesFollowThePassFormulas) {
    const Image in = GradientFrame(W, H);
    {
        const unsigned f = create("UnsharpMaskFilter");
        setFloat(f, "BlurRadius", 300);
        Image debug;
        apply(f, in, nullptr, &debug);
        const Diff d = Compare(debug.px, Box(Box(in, 1.0 / W, 0, 300, 1), 0, 1.0 / H, 300, 1).px);
        EXPECT_LE(d.max, 2) << "box, pixel " << d.at;
    }
    {
        const unsigned f = create("SoftGlowFilter");
        SoftGlowExtData ext{};
        strcpy(ext.LUTPath, identityTable().c_str());
        ASSERT_EQ(SF_SetFilterExtData(ctx_, f, &ext), SF_Result_Success);
        setFloat(f, "BlurRadius", 150);
        Image debug;
        apply(f, in, nullptr, &debug);
        const Image want = Gaussian(Gaussian(in, W, H, 1.0 / W, 0, 150, 1, 1), W, H, 0, 1.0 / H, 150, 1, 1);
        const Diff d = Compare(debug.px, want.px);
        EXPECT_LE(d.max, 2) << "Gaussian, pixel " << d.at;
    }
    {
        const unsigned f = create("MaskBlurFilter");
        setFloat(f, "BlurRadius", 1000);
        setFloat(f, "BlurStep", 100);
        const int hw = W / 2, hh = H / 2;
        const Image a = Gaussian(in, hw, hh, 1.0 / hw, 0, 1000, 100, 1);
        const Image b = Gaussian(a, hw, hh, 0, 1.0 / hh, 1000, 100, 1);
        const Image want = Render(W, H, [&](double u, double v) { return b.sample(u, v); });
        const Diff d = Compare(apply(f, in).px, want.px);
        EXPECT_LE(d.max, 3) << "Gaussian by steps, pixel " << d.at;
        // A step past any tap but the first two: radius 3000 at a step of
        // 5000 takes the taps at -3000 and +2000.
        setFloat(f, "BlurRadius", 3000);
        setFloat(f, "BlurStep", 5000);
        const Image c = Gaussian(in, hw, hh, 1.0 / hw, 0, 3000, 5000, 1);
        const Image e = Gaussian(c, hw, hh, 0, 1.0 / hh, 3000, 5000, 1);
        const Image far = Render(W, H, [&](double u, double v) { return e.sample(u, v); });
        const Diff g = Compare(apply(f, in).px, far.px);
        EXPECT_LE(g.max, 3) << "Gaussian by long steps, pixel " << g.at;
    }
    {
        const unsigned f = create("SpiralBlurFilter");
        setFloat(f, "BlurSize", 100);
        const Diff d = Compare(apply(f, in).px, SpiralPass(SpiralPass(in, 100, 0.01), 100, -0.01).px);
        EXPECT_LE(d.max, 3) << "spiral, pixel " << d.at;
    }
}

// A Gaussian of radius below one would weigh its one tap by exp(-0 / 0):
// the pass gives the frame as it came, so the glow's blurred copy is the frame.
TEST_F(BlurFilters, SoftGlowOfARadiusBelowOneGlowsWithTheFrameItself) {
    const Image in = GradientFrame(W, H);
    const unsigned f = create("SoftGlowFilter");
    SoftGlowExtData ext{};
    strcpy(ext.LUTPath, identityTable().c_str());
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f, &ext), SF_Result_Success);
    for (float r : {0.5f, -4.0f}) {
        SCOPED_TRACE(r);
        setFloat(f, "BlurRadius", r);
        Image debug;
        apply(f, in, nullptr, &debug);
        EXPECT_EQ(Compare(debug.px, in.px).max, 0);
    }
}

TEST_F(BlurFilters, TranslationBlurSparesAFadingBand) {
    const Image in = GradientFrame(W, H);
    const unsigned f = create("TranslationBlurFilter");
    auto pass = [&](const Image& src, double dx, double dy, double range) {
        return Render(W, H, [&](double u, double v) {
            Rgba sum{};
            for (int i = 0; i < 9; ++i) sum = Add(sum, src.sample(u + (i - 4) * dx, v + (i - 4) * dy), kTap[i]);
            if (range == 0 || v > 0.5 + range || v < 0.5 - range) return sum;
            const double k = std::pow(std::abs(v - 0.5) / range, 5.0);
            const Rgba c = src.sample(u, v);
            Rgba r{};
            for (int i = 0; i < 4; ++i) r[i] = sum[i] * k + c[i] * (1 - k);
            return r;
        });
    };
    for (double range : {0.2, 0.0}) {
        SCOPED_TRACE(range);
        setFloat(f, "YBlurRange", float(range));
        const Image want = pass(pass(in, 3.0 / W, 0, range), 0, 3.0 / H, range);
        const Diff d = Compare(apply(f, in).px, want.px);
        EXPECT_LE(d.max, 3) << "pixel " << d.at;
    }
}

// The glow needs a 64 x 64 table: none, or one of another size, copies the
// frame. Through an identity table the glow is the blurred frame, blended
// by the chosen mode.
TEST_F(BlurFilters, SoftGlowBlendsTheGradedBlur) {
    const Image in = GradientFrame(W, H);
    const unsigned f = create("SoftGlowFilter");
    EXPECT_EQ(Compare(apply(f, in).px, in.px).max, 0);

    SoftGlowExtData ext{};
    strcpy(ext.LUTPath, identityTable(32).c_str());
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f, &ext), SF_Result_Success);
    EXPECT_EQ(Compare(apply(f, in).px, in.px).max, 0);
    EXPECT_FALSE(dynamic_cast<SaffraFilter::SoftGlowFilter*>(filter(f))->hasTable());

    strcpy(ext.LUTPath, identityTable().c_str());
    setFloat(f, "BlurRadius", 3);
    const Image glow = Gaussian(Gaussian(in, W, H, 1.0 / W, 0, 3, 1, 1), W, H, 0, 1.0 / H, 3, 1, 1);
    struct Case {
        uint32_t mode;
        float intensity;
        std::function<double(double a, double g)> blend;
    } cases[] = {
        {0, 1, [](double a, double g) { return 1 - (1 - a) * (1 - g); }},
        {2, 0.6f,
         [](double a, double g) {
             return a < 0.5 ? 2 * g * a + g * g * (1 - 2 * a) : std::sqrt(g) * (2 * a - 1) + 2 * g * (1 - a);
         }},
        {7, 1, [](double a, double) { return a; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ext.blendMode = c.mode;
        ASSERT_EQ(SF_SetFilterExtData(ctx_, f, &ext), SF_Result_Success);
        setFloat(f, "Intensity", c.intensity);
        const Image want = Render(W, H, [&](double u, double v) {
            const Rgba a = in.sample(u, v), g = glow.sample(u, v);
            Rgba r{};
            for (int i = 0; i < 3; ++i) r[i] = c.blend(a[i], g[i]) * c.intensity + a[i] * (1 - c.intensity);
            r[3] = 1;
            return r;
        });
        Image debug;
        const Diff d = Compare(apply(f, in, nullptr, &debug).px, want.px);
        EXPECT_LE(d.max, 4) << "pixel " << d.at;
        EXPECT_LE(Compare(debug.px, glow.px).max, 2);
    }
}

// The block goes in whole and comes out at most as large as the caller's
// buffer; the archive keeps path and mode.
TEST_F(BlurFilters, SoftGlowExtDataAndArchive) {
    const unsigned f = create("SoftGlowFilter");
    SoftGlowExtData ext{};
    memset(ext.LUTPath, 'a', sizeof ext.LUTPath);  // no terminator
    ext.blendMode = 2;
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f, &ext), SF_Result_Success);
    // The whole record comes back as it was given, whatever size is named.
    SoftGlowExtData back{};
    ASSERT_EQ(SF_GetFilterExtData(ctx_, f, &back, 8), SF_Result_Success);
    EXPECT_EQ(memcmp(&back, &ext, sizeof ext), 0);

    std::vector<char> text(100000);
    ASSERT_EQ(SF_SaveFilterToData(ctx_, f, text.data(), int(text.size())), SF_Result_Success);
    const unsigned g = create("SoftGlowFilter");
    ASSERT_EQ(SF_UpdateFilterFromData(ctx_, g, text.data()), SF_Result_Success);
    SoftGlowExtData again{};
    ASSERT_EQ(SF_GetFilterExtData(ctx_, g, &again, sizeof again), SF_Result_Success);
    // Read from a description, the path keeps what its field holds with a
    // terminator: 1023 bytes.
    SoftGlowExtData cut = back;
    cut.LUTPath[sizeof cut.LUTPath - 1] = '\0';
    EXPECT_EQ(memcmp(&again, &cut, sizeof cut), 0);
}

}  // namespace
