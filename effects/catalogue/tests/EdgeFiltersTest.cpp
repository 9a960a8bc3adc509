// The edge and cartoon filters applied to generated frames, compared with
// CPU runs of the luminance and 3 x 3 operator passes.
#include "effects/catalogue/tests/CatalogueTestSupport.h"

using namespace catalogue_test;

namespace {

constexpr int W = 64, H = 48;
const double kTap[9] = {0.05, 0.09, 0.12, 0.15, 0.18, 0.15, 0.12, 0.09, 0.05};

Image Luminance(const Image& in) {
    return Render(in.w, in.h, [&](double u, double v) {
        const Rgba c = in.sample(u, v);
        const double y = c[0] * 0.2125 + c[1] * 0.7154 + c[2] * 0.0721;
        return Rgba{y, y, y, c[3]};
    });
}

// The 3 x 3 neighbourhood of a pass: at(dx, dy), dx texels right and dy
// down, channel ch.
struct Hood {
    const Image& src;
    double u, v, tw, th;
    double at(int dx, int dy, int ch = 0) const { return src.sample(u + dx * tw, v + dy * th)[ch]; }
    double sobel(double k, int ch = 0) const {
        const double gx =
            -at(-1, -1, ch) - k * at(0, -1, ch) - at(1, -1, ch) + at(-1, 1, ch) + k * at(0, 1, ch) + at(1, 1, ch);
        const double gy =
            -at(-1, 1, ch) - k * at(-1, 0, ch) - at(-1, -1, ch) + at(1, 1, ch) + k * at(1, 0, ch) + at(1, -1, ch);
        return std::sqrt(gx * gx + gy * gy);
    }
};

// Pixels whose channels differ by more than tol.
int CountOver(const Image& got, const Image& want, int tol) {
    int n = 0;
    for (size_t i = 0; i < got.px.size(); i += 4)
        for (int c = 0; c < 4; ++c)
            if (std::abs(int(got.px[i + c]) - int(want.px[i + c])) > tol) {
                ++n;
                break;
            }
    return n;
}

class EdgeFilters : public CatalogueTest {};

TEST_F(EdgeFilters, OperatorsOverTheLuminance) {
    const Image in = GradientFrame(W, H);
    const Image lum = Luminance(in);
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, float>> params;
        double tw, th;  // texel steps in pixels
        const Image* source;
        std::function<Rgba(const Hood&)> pixel;
        const Image* debug;
    } cases[] = {
        {"RobertsEdgeDetectionFilter",
         {{"edgeStrength", 1.5f}},
         1,
         1,
         &lum,
         [](const Hood& n) {
             const double d1 = n.at(0, 0) - n.at(1, 1), d2 = n.at(0, 1) - n.at(1, 0);
             const double v = std::sqrt(d1 * d1 + d2 * d2) * 1.5;
             return Rgba{v, v, v, 1};
         },
         &lum},
        {"SobelEdgeDetectionFilter",
         {{"edgeStrength", 0.8f}, {"weightFactor", 1.5f}, {"texelWidth", 2}},
         2,
         1,
         &lum,
         [](const Hood& n) {
             const double v = n.sobel(1.5) * 0.8;
             return Rgba{v, v, v, 1};
         },
         &lum},
        {"SobelColorEdgeFilter",
         {{"EdgeStrength", 0.5f}, {"TexelHeight", 2}},
         1,
         2,
         &in,
         [](const Hood& n) {
             return Rgba{n.sobel(2, 0) * 0.5, n.sobel(2, 1) * 0.5, n.sobel(2, 2) * 0.5, 1};
         },
         nullptr},
        {"SketchFilter",
         {{"edgeStrength", 0.7f}},
         1,
         1,
         &lum,
         [](const Hood& n) {
             const double v = 1 - n.sobel(2) * 0.7;
             return Rgba{v, v, v, 1};
         },
         &lum},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned f = create(c.name);
        for (const auto& [name, value] : c.params) setFloat(f, name, value);
        const Image want = Render(W, H, [&](double u, double v) {
            return c.pixel(Hood{*c.source, u, v, c.tw / W, c.th / H});
        });
        Image debug;
        const Diff d = Compare(apply(f, in, nullptr, &debug).px, want.px);
        EXPECT_LE(d.max, 3) << "pixel " << d.at;
        if (c.debug) {
            EXPECT_LE(Compare(debug.px, c.debug->px).max, 1);
        }

        // A uniform frame has no edges: black, or white for the sketch.
        const Image flat = UniformFrame(W, H, 90, 140, 30, 255);
        const uint8_t level = std::string(c.name) == "SketchFilter" ? 255 : 0;
        EXPECT_EQ(Compare(apply(f, flat).px, UniformFrame(W, H, level, level, level, 255).px).max, 0);
    }
}

TEST_F(EdgeFilters, ToonQuantisesTheLuminanceInsideOutlines) {
    const Image in = GradientFrame(W, H);
    const Image lum = Luminance(in);
    const unsigned f = create("ToonFilter");
    setFloat(f, "quantizationLevels", 4);
    setFloat(f, "threshold", 0.5f);
    auto toon = [](const Image& src, double q, double threshold) {
        return Render(src.w, src.h, [&](double u, double v) {
            const Hood n{src, u, v, 1.0 / src.w, 1.0 / src.h};
            const Rgba c = src.sample(u, v);
            if (n.sobel(2) >= threshold) return Rgba{0, 0, 0, c[3]};
            const double g = std::floor(c[0] * q + 0.5) / q;
            return Rgba{g, g, g, c[3]};
        });
    };
    Image debug;
    const Image got = apply(f, in, nullptr, &debug);
    // Pixels on a quantisation step or at the threshold may round either way.
    EXPECT_LE(CountOver(got, toon(lum, 4, 0.5), 2), W * H / 50);
    EXPECT_LE(Compare(debug.px, lum.px).max, 1);

    // One level: luminance below one half is black, from one half up white.
    setFloat(f, "quantizationLevels", 1);
    for (uint8_t grey : {100, 160}) {
        const Image flat = UniformFrame(W, H, grey, grey, grey, 255);
        const uint8_t want = grey < 128 ? 0 : 255;
        EXPECT_EQ(Compare(apply(f, flat).px, UniformFrame(W, H, want, want, want, 255).px).max, 0);
    }
}

TEST_F(EdgeFilters, SmoothToonCartoonsTheSmoothedFrame) {
    const Image in = GradientFrame(W, H);
    const unsigned f = create("SmoothToonFilter");
    setFloat(f, "blurRadius", 0.3f);
    const double A = double(W) / H;
    auto round = [&](const Image& src, double dx, double dy, double aspect) {
        return Render(W, H, [&](double u, double v) {
            const double y = v * aspect + 0.5 - 0.5 * aspect;
            if (std::hypot(u - 0.5, y - 0.5) >= 0.3) return src.sample(u, v);
            Rgba sum{};
            for (int i = 0; i < 9; ++i) {
                const Rgba s = src.sample(u + (i - 4) * dx, v + (i - 4) * dy);
                for (int k = 0; k < 4; ++k) sum[k] += kTap[i] * s[k];
            }
            return sum;
        });
    };
    const Image smooth = round(round(in, 1.0 / W, 0, A), 0, 1.0 / H, 1 / A);
    Image debug;
    apply(f, in, nullptr, &debug);
    const Diff d = Compare(debug.px, smooth.px);
    EXPECT_LE(d.max, 2) << "pixel " << d.at;
}

}  // namespace

namespace {

// A filter whose passes the context cannot give at all (with no GL context
// current no program links, the context's error pass neither, so its pass
// lookups answer none) copies its input instead of drawing through a
// program that is not there, and the frame call still returns.
TEST_F(EdgeFilters, AFilterWithoutItsPassesDrawsThroughNone) {
    const unsigned f = create("RobertsEdgeDetectionFilter");
    const Image in = GradientFrame(W, H);
    engine_test::HostTexture i(W, H, GL_RGBA, in.px.data()), o(W, H, GL_RGBA, nullptr);
    _SF_Texture ir = i.record(), orr = o.record();
    platform::GLContext::clearCurrent();
    const _SF_Result result = SF_ApplyFilterRGBA(ctx_, f, &ir, &orr, nullptr, nullptr);
    ASSERT_TRUE(context_->makeCurrent());
    EXPECT_EQ(result, SF_Result_Success);
}

}  // namespace
