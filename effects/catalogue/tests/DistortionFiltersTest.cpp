// The mirror, distortion and pixellate filters applied to generated frames,
// compared pixel by pixel with CPU runs of their passes.
#include <algorithm>
#include <cstring>

#include "effects/catalogue/DistortionFilters.h"
#include "effects/catalogue/tests/CatalogueTestSupport.h"

using namespace catalogue_test;
using SaffraFilter::MirrorExtData;

namespace {

constexpr int W = 64, H = 48;

class DistortionFilters : public CatalogueTest {};

TEST_F(DistortionFilters, MirrorFlipsTheAxesItsFlagsName) {
    const Image in = GradientFrame(W, H);
    const unsigned f = create("MirrorFilter");
    auto flipped = [&](bool h, bool v) {
        return Render(W, H, [&](double u, double y) { return in.sample(h ? 1 - u : u, v ? 1 - y : y); });
    };
    // As made: left-right only.
    EXPECT_EQ(Compare(apply(f, in).px, flipped(true, false).px).max, 0);
    // 2 is not 1: that axis stays.
    MirrorExtData flags{2, 1};
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f, &flags), SF_Result_Success);
    EXPECT_EQ(Compare(apply(f, in).px, flipped(false, true).px).max, 0);
    filter(f)->setExtData(nullptr);
    EXPECT_EQ(Compare(apply(f, in).px, flipped(false, true).px).max, 0);

    // Only as much as the caller's buffer holds comes back.
    int32_t out[2] = {-1, -1};
    ASSERT_EQ(SF_GetFilterExtData(ctx_, f, out, 4), SF_Result_Success);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[1], -1);

    // Archived as booleans: 2 is false. An "ext_data" without the keys turns
    // both on; no "ext_data" keeps the flags.
    std::vector<char> text(100000);
    ASSERT_EQ(SF_SaveFilterToData(ctx_, f, text.data(), int(text.size())), SF_Result_Success);
    rapidjson::Document doc;
    doc.Parse(text.data());
    ASSERT_TRUE(doc.HasMember("ext_data"));
    EXPECT_FALSE(doc["ext_data"]["horizontally"].GetBool());
    EXPECT_TRUE(doc["ext_data"]["vertically"].GetBool());
    doc["ext_data"].RemoveAllMembers();
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    doc.Accept(writer);
    ASSERT_EQ(SF_UpdateFilterFromData(ctx_, f, buffer.GetString()), SF_Result_Success);
    EXPECT_EQ(Compare(apply(f, in).px, flipped(true, true).px).max, 0);
    doc.RemoveMember("ext_data");
    rapidjson::StringBuffer plain;
    rapidjson::Writer<rapidjson::StringBuffer> plainWriter(plain);
    doc.Accept(plainWriter);
    ASSERT_EQ(SF_UpdateFilterFromData(ctx_, f, plain.GetString()), SF_Result_Success);
    EXPECT_EQ(Compare(apply(f, in).px, flipped(true, true).px).max, 0);
}

// The middle half is copied into the left half of the caller's input
// texture, the rest of which stays as it was; the output's left half is that
// copy and its right half the same columns reversed (with an odd width the
// centre column is the input's own, which the copy did not reach).
TEST_F(DistortionFilters, Mirror0MirrorsTheMiddleHalfCopiedIntoTheInputsLeftHalf) {
    for (int w : {W, W + 2, 66 + 1}) {
        SCOPED_TRACE(w);
        const Image in = GradientFrame(w, H);
        const unsigned f = create("MirrorFilter0");
        engine_test::HostTexture i(w, H, GL_RGBA, in.px.data()), o(w, H, GL_RGBA, nullptr);
        _SF_Texture ir = i.record(), orr = o.record();
        ASSERT_EQ(SF_ApplyFilterRGBA(ctx_, f, &ir, &orr, nullptr, nullptr), SF_Result_Success);
        const std::vector<uint8_t> got = o.read(), input = i.read();
        auto source = [&](int x) { return x < w / 2 ? x + w / 4 : x; };
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* want = &in.px[(size_t(y) * w + source(x < w / 2 ? x : w - 1 - x)) * 4];
                ASSERT_EQ(memcmp(&got[(size_t(y) * w + x) * 4], want, 4), 0) << x << "," << y;
                ASSERT_EQ(memcmp(&input[(size_t(y) * w + x) * 4], &in.px[(size_t(y) * w + source(x)) * 4], 4), 0)
                    << x << "," << y;
            }
    }
}

// The mirror pass draws under whatever blending the caller left on: with
// additive blending the mirrored picture adds to what the output held.
TEST_F(DistortionFilters, Mirror0LeavesBlendingAsTheCallerSetIt) {
    const Image in = GradientFrame(W, H);
    const std::vector<uint8_t> held(size_t(W) * H * 4, 40);
    const unsigned f = create("MirrorFilter0");
    engine_test::HostTexture i(W, H, GL_RGBA, in.px.data()), o(W, H, GL_RGBA, held.data());
    _SF_Texture ir = i.record(), orr = o.record();
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    ASSERT_EQ(SF_ApplyFilterRGBA(ctx_, f, &ir, &orr, nullptr, nullptr), SF_Result_Success);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    glDisable(GL_BLEND);
    const std::vector<uint8_t> got = o.read();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int mirrored = x < W / 2 ? x + W / 4 : W - 1 - x + W / 4;
            for (int k = 0; k < 4; ++k) {
                const int want = std::min(255, in.px[(size_t(y) * W + mirrored) * 4 + k] + 40);
                ASSERT_EQ(got[(size_t(y) * W + x) * 4 + k], want) << x << "," << y << " channel " << k;
            }
        }
}

TEST_F(DistortionFilters, RippleRingAtTheStart) {
    const Image in = GradientFrame(W, H);
    const unsigned f = create("RippleFilter");
    const double A = double(W) / H;
    for (uint64_t elapsed : {0u, 1350u}) {
        SCOPED_TRACE(elapsed);
        filter(f)->setStartTime(0);
        context()->setTimestamp(elapsed);
        const float t = float(elapsed) / 1000.0f;
        float whole = 0;
        const double percent = std::modf(t, &whole), time = 10.0 * std::sin(t);
        const Image want = Render(W, H, [&](double u, double v) {
            const Rgba c = in.sample(u, v);
            const double r0 = 0.01 + percent, r1 = r0 + 0.04;
            const double d = std::hypot((u - 0.5) * A, v - 0.5);
            if (d <= r0 || d >= r1) return c;
            const double k = std::clamp(1 - std::abs(d - 0.5 * (r0 + r1)) / 0.02, 0.0, 1.0), w = k * k * (3 - 2 * k);
            const Rgba m = in.sample(u + std::sin(25 * v + 5 * time) / 20, v);
            Rgba r{};
            for (int i = 0; i < 3; ++i) r[i] = w * m[i] * 1.2 + (1 - w) * c[i];
            r[3] = w + (1 - w) * c[3];
            return r;
        });
        const Diff d = Compare(apply(f, in).px, want.px);
        EXPECT_LE(d.max, 3) << "pixel " << d.at;
    }
}

// The ring's time is the filter's time divided by any Interval as it is
// (half a millisecond at t is one at 2t); only 0 counts as one millisecond.
TEST_F(DistortionFilters, RippleTimeIsDividedByAnyIntervalButZero) {
    const Image in = GradientFrame(W, H);
    const unsigned f = create("RippleFilter");
    expectTimeDividedByAnyIntervalButZero(f, in, 1777);
}

TEST_F(DistortionFilters, StretchAndZoomScaleAboutTheCentre) {
    const Image in = GradientFrame(W, H);
    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    struct Case {
        const char* name;
        const char* param;
        float value;
        double sx, sy;  // the picture's scale on each axis
        bool cleared;
    } cases[] = {
        {"StretchDistortionFilter", "ThinValue", 0, 1, 1, false},
        {"StretchDistortionFilter", "ThinValue", -50, 1, 1.5, false},
        {"StretchDistortionFilter", "ThinValue", 50, 1.5, 1, false},
        {"StretchDistortionFilter", "ThinValue", 20, 1.2, 1, false},
        {"ZoomFilter", "Zoom", 2, 1, 1, true},
        {"ZoomFilter", "Zoom", 1.5f, 0.75, 0.75, true},
        {"ZoomFilter", "Zoom", 4, 2, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value));
        const unsigned f = create(c.name);
        setFloat(f, c.param, c.value);
        const Image want = Render(W, H, [&](double u, double v) {
            const double su = 0.5 + (u - 0.5) / c.sx, sv = 0.5 + (v - 0.5) / c.sy;
            if (su < 0 || su > 1 || sv < 0 || sv > 1) return c.cleared ? Rgba{0.2, 0.4, 0.6, 1} : in.sample(su, sv);
            return in.sample(su, sv);
        });
        const Image got = apply(f, in);
        // Pixels on the edge of a shrunk picture may go either way.
        int off = 0;
        for (size_t i = 0; i < got.px.size(); ++i) off += std::abs(int(got.px[i]) - int(want.px[i])) > 2;
        EXPECT_LE(off, c.sx < 1 ? 2 * (W + H) * 4 : 0);
    }
}

TEST_F(DistortionFilters, PixellationsSampleTheirCellCentres) {
    const Image in = GradientFrame(W, H);
    const double aspect = double(H) / W, A = double(W) / H;
    auto cell = [&](double u, double v, double f) {
        const double cx = f, cy = f / aspect;
        return in.sample(u - std::fmod(u, cx) + cx / 2, v - std::fmod(v, cy) + cy / 2);
    };
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, float>> params;
        std::function<Rgba(double, double)> pixel;
    } cases[] = {
        {"PixellateFilter",
         {{"FractionalWidthOfPixel", 0.125f}},
         [&](double u, double v) { return cell(u, v, 0.125); }},
        {"PixellatePositionFilter",
         {{"FractionalWidthOfPixel", 0.0625f}, {"PixelateRadius", 0.3f}},
         [&](double u, double v) {
             return std::hypot(u - 0.5, v * aspect - 0.5 * aspect) < 0.3 ? cell(u, v, 0.0625) : in.sample(u, v);
         }},
        {"PixellatePositionFilter", {{"PixelateRadius", 0}}, [&](double u, double v) { return in.sample(u, v); }},
        // A cell width of 0, which the parameter takes unclamped, is the limit
        // of ever smaller cells: the picture as it is.
        {"PixellateFilter", {{"FractionalWidthOfPixel", 0}}, [&](double u, double v) { return in.sample(u, v); }},
        {"PixellatePositionFilter",
         {{"FractionalWidthOfPixel", 0}, {"PixelateRadius", 0.3f}},
         [&](double u, double v) { return in.sample(u, v); }},
        {"PolarPixellateFilter",
         {{"PixelSize", 0.1f}},
         [&](double u, double v) {
             const double nx = 2 * u * A - A, ny = 2 * v - 1;
             const double r = std::hypot(nx, ny), phi = std::atan2(ny, nx);
             const double rq = r - std::fmod(r, 0.1 * A) + 0.03;
             const double pq = phi - (phi - 0.1 * std::floor(phi / 0.1));
             return in.sample((rq * std::cos(pq) / A) / 2 + 0.5, rq * std::sin(pq) / 2 + 0.5);
         }},
        // Rings and sectors of size 0 are the limit of ever smaller ones:
        // every pixel reads the point 0.03 further out on its own ray.
        {"PolarPixellateFilter",
         {{"PixelSize", 0}},
         [&](double u, double v) {
             const double nx = 2 * u * A - A, ny = 2 * v - 1;
             const double rq = std::hypot(nx, ny) + 0.03, pq = std::atan2(ny, nx);
             return in.sample((rq * std::cos(pq) / A) / 2 + 0.5, rq * std::sin(pq) / 2 + 0.5);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned f = create(c.name);
        for (const auto& [name, value] : c.params) setFloat(f, name, value);
        const Image got = apply(f, in);
        const Image want = Render(W, H, c.pixel);
        // A pixel on a cell boundary may fall into either cell.
        int off = 0;
        for (size_t i = 0; i < got.px.size(); i += 4) off += std::abs(int(got.px[i]) - int(want.px[i])) > 3;
        EXPECT_LE(off, W * H / 40);
    }
}

}  // namespace
