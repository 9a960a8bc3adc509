// The image-effect filters on a real GL context: created through the flat
// interface, applied to generated frames, read back and compared with CPU
// references of their formulas.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "effects/engine/GraphicsEngine.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/engine/tests/EngineTestSupport.h"
#include "effects/filters/BlendFilter.h"
#include "effects/filters/CurveFilter.h"
#include "effects/filters/DelayFilters.h"
#include "effects/filters/DivisionFilter.h"
#include "effects/filters/FilterSupport.h"
#include "effects/filters/GreycstorationFilter.h"
#include "effects/filters/ImageEffectFilters.h"
#include "effects/filters/LookUpTableAnimationFilter.h"
#include "effects/filters/LookUpTableFilter.h"
#include "effects/foundation/Utils.h"
#include "effects/render/Context.h"
#include "effects/render/GlChecker.h"
#include "effects/render/tests/GLTest.h"
#include "testing/TempDir.h"

using namespace SaffraFilter;
using engine_test::HostTexture;

namespace {

constexpr int W = 64, H = 48;

// A frame with every channel varying: red across, green up, blue along the
// diagonal, alpha 200. Rows bottom-up as GL stores them.
std::vector<uint8_t> gradientFrame(int w = W, int h = H) {
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(size_t(y) * w + x) * 4];
            p[0] = uint8_t(x * 255 / (w - 1));
            p[1] = uint8_t(y * 255 / (h - 1));
            p[2] = uint8_t((x + y) * 255 / (w + h - 2));
            p[3] = 200;
        }
    return px;
}

std::vector<uint8_t> uniformFrame(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (size_t i = 0; i < px.size(); i += 4) px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = a;
    return px;
}

// Largest per-channel difference and the pixel where it occurs.
struct Diff {
    int max = 0;
    size_t at = 0;
};
Diff compare(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, bool withAlpha = true) {
    Diff d;
    for (size_t i = 0; i < got.size() && i < want.size(); ++i) {
        if (!withAlpha && i % 4 == 3) continue;
        const int e = std::abs(int(got[i]) - int(want[i]));
        if (e > d.max) d.max = e, d.at = i / 4;
    }
    return d;
}

uint8_t toByte(double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

class Filters : public effects_test::GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        RegisterImageEffectFilters();
        SetCurrentTimeSource([this] { return now_; });
        ASSERT_EQ(SF_CreateContext(&ctx_), SF_Result_Success);
    }
    void TearDown() override {
        EXPECT_EQ(SF_DestroyContext(ctx_), SF_Result_Success);
        SetCurrentTimeSource(nullptr);
        GLTest::TearDown();
    }
    unsigned create(const char* type) {
        unsigned id = 0;
        EXPECT_EQ(SF_CreateFilter(ctx_, type, &id), SF_Result_Success) << type;
        return id;
    }
    template <typename T>
    T* filter(unsigned id) {
        return dynamic_cast<T*>(GetGraphicsEngine()->getContext(ctx_)->getFilter(id));
    }
    std::vector<uint8_t> apply(unsigned id, HostTexture& in, HostTexture& out, _SF_FrameData* frame = nullptr) {
        _SF_Texture i = in.record(), o = out.record();
        EXPECT_EQ(SF_ApplyFrame(ctx_, id, &i, 1, &o, 1, frame), SF_Result_Success);
        return out.read();
    }
    void setFloat(unsigned id, const char* name, float v) {
        BaseFilter* f = GetGraphicsEngine()->getContext(ctx_)->getFilter(id);
        ASSERT_NE(f->paramf(name), nullptr) << name;
        f->setParamfValue(name, v);
    }
    std::string png(const std::string& name, const std::vector<uint8_t>& rgba, int w, int h) {
        const std::string path = (dir_ / name).string();
        EXPECT_TRUE(SavePng(path.c_str(), rgba.data(), w, h, SF_PIXEL_FORMAT_RGBA));
        return path;
    }

    unsigned ctx_ = 0;
    uint64_t now_ = 100000;
    orvane::testing::TempDir dir_{"orvane-filters"};
};

// Every catalogue name creates, draws without a GL error and comes back
// from its JSON description unchanged (apart from its own uuid).
TEST_F(Filters, EveryNameCreatesAppliesAndRoundTrips) {
    const char* names[] = {"CopyFilter",
                           "LookUpTableAnimationFilter",
                           "EdgeLookUpTableAnimationFilter",
                           "BlendFilter",
                           "CurveFilter",
                           "LookUpTableFilter",
                           "LookUpTable3DFilter",
                           "DirectionalSobelEdgeDetectionFilter",
                           "LaplacianEdgeDetectionFilter",
                           "CannyEdgeDetectionFilter",
                           "HighLightShadowFilter",
                           "HighLightShadowTintFilter",
                           "EdgeMaskLookUpTableFilter",
                           "DivisionFilter",
                           "HarrisCornerDetectionFilter",
                           "BokehBlurFilter",
                           "DelayPlayFilter",
                           "DelayPauseFilter",
                           "DistortionShakeFilter",
                           "BrowseFilter",
                           "ComponentMoveFilter",
                           "ColorPackingFilter",
                           "GlassSphereFilter",
                           "GreycstorationFilter"};
    const auto px = gradientFrame();
    HostTexture in(W, H, GL_RGBA, px.data()), out(W, H, GL_RGBA, nullptr);
    auto withoutUuid = [](const std::string& json) {
        rapidjson::Document d;
        d.Parse(json.c_str());
        if (d.IsObject()) d.RemoveMember("uuid");
        return d;
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const unsigned f = create(name);
        ASSERT_NE(f, 0u);
        apply(f, in, out);
        now_ += 40;
        apply(f, in, out);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        std::vector<char> text(200000), again(200000);
        ASSERT_EQ(SF_SaveFilterToData(ctx_, f, text.data(), int(text.size())), SF_Result_Success);
        const unsigned g = create(name);
        ASSERT_EQ(SF_UpdateFilterFromData(ctx_, g, text.data()), SF_Result_Success);
        ASSERT_EQ(SF_SaveFilterToData(ctx_, g, again.data(), int(again.size())), SF_Result_Success);
        EXPECT_TRUE(withoutUuid(text.data()) == withoutUuid(again.data())) << text.data() << "\n" << again.data();
        EXPECT_EQ(SF_DestroyFilter(ctx_, f), SF_Result_Success);
        EXPECT_EQ(SF_DestroyFilter(ctx_, g), SF_Result_Success);
    }
}

// An inverting table in each 2D layout: the linear filtering between cells
// of a linear table is exact, so the output is 1 - input within a few
// levels. The 512 pass keeps the input alpha, the 64 pass writes 1.
TEST_F(Filters, TwoDimensionalTablesInBothLayouts) {
    struct Layout {
        int size, tiles, levels;
        uint8_t alpha;
    } layouts[] = {{512, 8, 64, 200}, {64, 4, 16, 255}};
    const auto px = gradientFrame();
    HostTexture in(W, H, GL_RGBA, px.data()), out(W, H, GL_RGBA, nullptr);
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.size);
        std::vector<uint8_t> table(size_t(l.size) * l.size * 4);
        const int cell = l.size / l.tiles;
        for (int y = 0; y < l.size; ++y)
            for (int x = 0; x < l.size; ++x) {
                const int k = (y / cell) * l.tiles + x / cell;
                uint8_t* p = &table[(size_t(y) * l.size + x) * 4];
                p[0] = toByte(1.0 - double(x % cell) / (l.levels - 1));
                p[1] = toByte(1.0 - double(y % cell) / (l.levels - 1));
                p[2] = toByte(1.0 - double(k) / (l.levels - 1));
                p[3] = 255;
            }
        LutPathRecord record{};
        CopyText(record.path, png("table" + std::to_string(l.size) + ".png", table, l.size, l.size));
        const unsigned f = create("LookUpTableFilter");
        ASSERT_EQ(SF_SetFilterExtData(ctx_, f, &record), SF_Result_Success);
        const auto got = apply(f, in, out);
        EXPECT_EQ(filter<LookUpTableFilter>(f)->isSmallTable(), l.size == 64);
        std::vector<uint8_t> want(px.size());
        for (size_t i = 0; i < px.size(); i += 4) {
            for (int c = 0; c < 3; ++c) want[i + c] = uint8_t(255 - px[i + c]);
            want[i + 3] = l.alpha;
        }
        const Diff d = compare(got, want);
        EXPECT_LE(d.max, 5) << "pixel " << d.at;
        // Intensity 0 gives the input colour back.
        setFloat(f, "Intensity", 0);
        const Diff same = compare(apply(f, in, out), px, false);
        EXPECT_LE(same.max, 1);
        LutPathRecord back{};
        ASSERT_EQ(SF_GetFilterExtData(ctx_, f, &back, sizeof back), SF_Result_Success);
        EXPECT_STREQ(back.path, record.path);
    }
}

// A 2x2x2 inverting cube from text and from the binary form; an extension
// with only its first letter in upper case loads nothing.
TEST_F(Filters, ThreeDimensionalTablesFromBothFiles) {
    std::string cube = "TITLE \"invert\"\nLUT_3D_SIZE 2\n";
    std::vector<uint8_t> binary(72 + 24, 0);
    const uint32_t n = 2;
    memcpy(&binary[68], &n, 4);
    int e = 0;
    for (int b = 0; b < 2; ++b)
        for (int g = 0; g < 2; ++g)
            for (int r = 0; r < 2; ++r) {
                cube += std::to_string(1 - r) + " " + std::to_string(1 - g) + " " + std::to_string(1 - b) + "\n";
                binary[72 + e++] = uint8_t(255 * (1 - r)), binary[72 + e++] = uint8_t(255 * (1 - g)),
                            binary[72 + e++] = uint8_t(255 * (1 - b));
            }
    dir_.write("invert.cube", cube);
    dir_.write("invert.sf3dlut", std::string(binary.begin(), binary.end()));
    dir_.write("invert.Cube", cube);
    const auto px = gradientFrame();
    HostTexture in(W, H, GL_RGBA, px.data()), out(W, H, GL_RGBA, nullptr);
    std::vector<uint8_t> want(px.size());
    for (size_t i = 0; i < px.size(); i += 4) {
        for (int c = 0; c < 3; ++c) want[i + c] = uint8_t(255 - px[i + c]);
        want[i + 3] = 255;
    }
    for (const char* file : {"invert.cube", "invert.sf3dlut"}) {
        SCOPED_TRACE(file);
        const unsigned f = create("LookUpTable3DFilter");
        LutPathRecord record{};
        CopyText(record.path, (dir_ / file).string());
        ASSERT_EQ(SF_SetFilterExtData(ctx_, f, &record), SF_Result_Success);
        const Diff d = compare(apply(f, in, out), want);
        EXPECT_LE(d.max, 2) << "pixel " << d.at;
        auto* lut = filter<LookUpTable3DFilter>(f);
        EXPECT_EQ(lut->tableSize(), 2);
        EXPECT_FLOAT_EQ(lut->tableScale(), 0.5f);
        EXPECT_FLOAT_EQ(lut->tableOffset(), 0.25f);
    }
    const unsigned f = create("LookUpTable3DFilter");
    LutPathRecord record{};
    CopyText(record.path, (dir_ / "invert.Cube").string());
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f, &record), SF_Result_Success);
    EXPECT_EQ(apply(f, in, out), px);
    EXPECT_FALSE(filter<LookUpTable3DFilter>(f)->hasTable());
}

TEST_F(Filters, CurvesApplyChannelTablesThenTheMaster) {
    const auto px = gradientFrame();
    HostTexture in(W, H, GL_RGBA, px.data()), out(W, H, GL_RGBA, nullptr);
    const unsigned f = create("CurveFilter");
    // Default tables: within half a level of the input.
    EXPECT_LE(compare(apply(f, in, out), px).max, 1);
    CurveFilterRecord r{};
    ASSERT_EQ(SF_GetFilterExtData(ctx_, f, &r, sizeof r), SF_Result_Success);
    EXPECT_EQ(r.redKeyPointsCount, 4u);
    EXPECT_EQ(r.rgbKeyPoints[2], 255);
    for (int i = 0; i < 256; ++i) {
        r.redLUT[i] = 255;
        r.rgbLUT[i] = uint8_t(255 - i);
    }
    r.blueKeyPointsCount = 77;  // carried, never evaluated
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f, &r), SF_Result_Success);
    const auto got = apply(f, in, out);
    std::vector<uint8_t> want(px.size());
    for (size_t i = 0; i < px.size(); i += 4)
        want[i] = 0, want[i + 1] = uint8_t(255 - px[i + 1]), want[i + 2] = uint8_t(255 - px[i + 2]),
        want[i + 3] = px[i + 3];
    EXPECT_LE(compare(got, want).max, 1);
    CurveFilterRecord back{};
    ASSERT_EQ(SF_GetFilterExtData(ctx_, f, &back, sizeof back), SF_Result_Success);
    EXPECT_EQ(memcmp(&back, &r, sizeof r), 0);
}

// Tables of a description read into a filter that already drew reach its
// curve texture: the next frame shows them.
TEST_F(Filters, CurvesOfADescriptionReadLaterAreShown) {
    const auto px = gradientFrame();
    HostTexture in(W, H, GL_RGBA, px.data()), out(W, H, GL_RGBA, nullptr);
    const unsigned f = create("CurveFilter");
    EXPECT_LE(compare(apply(f, in, out), px).max, 1);
    std::string red = "[";
    for (int i = 0; i < 256; ++i) red += std::string(i ? "," : "") + "255";
    const std::string json = R"({"type": "CurveFilter", "ext_data": {"redLUT": )" + red + "]}}";
    ASSERT_EQ(SF_UpdateFilterFromData(ctx_, f, json.c_str()), SF_Result_Success);
    const auto got = apply(f, in, out);
    for (size_t i = 0; i < got.size(); i += 4) ASSERT_EQ(got[i], 255) << "pixel " << i / 4;
}

// CPU reference of the blend modes for one base and one image colour. The
// dodges are not clamped before the mix: a translucent image lifts the frame
// by the whole unclamped amount, and only the stored result is cut to 1.
double blendChannel(int mode, double b, double s) {
    switch (mode) {
        case 0:
            return s;
        case 1:
            return std::max(b + s - 1, 0.0);
        case 2:
            return b * s;
        case 3:
            return b < 0.5 ? 2 * b * s : 1 - 2 * (1 - b) * (1 - s);
        case 4:
            return s < 0.5 ? 2 * b * s + b * b * (1 - 2 * s) : std::sqrt(b) * (2 * s - 1) + 2 * b * (1 - s);
        case 5:
            return s < 0.5 ? 2 * s * b : 1 - 2 * (1 - s) * (1 - b);
        case 6:
            return std::clamp(b + 2 * s - 1, 0.0, 1.0);
        case 7:
            return 1 - (1 - b) * (1 - s);
        case 8:
            return s == 0 ? 0 : std::max(1 - (1 - b) / s, 0.0);
        case 9:
            return std::abs(s - b);
        case 10:
            return s == 1 ? 1 : b / (1 - s);
        case 11:
            return b + s;
        case 16:
            return std::min(b, s);
        case 18:
            return std::max(b, s);
    }
    return -1;
}

struct Hsl {
    double h, s, l;
};
Hsl toHsl(const double c[3]) {
    const double mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]}), d = mx - mn;
    Hsl o{0, 0, (mx + mn) / 2};
    if (d == 0) return o;
    o.s = o.l < 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
    const double dr = ((mx - c[0]) / 6 + d / 2) / d, dg = ((mx - c[1]) / 6 + d / 2) / d,
                 db = ((mx - c[2]) / 6 + d / 2) / d;
    o.h = c[0] == mx ? db - dg : (c[1] == mx ? 0.3333333 + dr - db : 0.6666667 + dg - dr);
    if (o.h < 0) o.h += 1;
    if (o.h > 1) o.h -= 1;
    return o;
}
void fromHsl(Hsl v, double out[3]) {
    if (v.s == 0) {
        out[0] = out[1] = out[2] = v.l;
        return;
    }
    const double q = v.l < 0.5 ? v.l * (1 + v.s) : v.l + v.s - v.l * v.s, p = 2 * v.l - q;
    auto h = [&](double t) {
        if (t < 0) t += 1;
        if (t > 1) t -= 1;
        if (t < 0.1666667) return p + (q - p) * 6 * t;
        if (t < 0.5) return q;
        if (t < 0.6666667) return p + (q - p) * (0.6666667 - t) * 6;
        return p;
    };
    out[0] = std::clamp(h(v.h + 0.3333333), 0.0, 1.0);
    out[1] = std::clamp(h(v.h), 0.0, 1.0);
    out[2] = std::clamp(h(v.h - 0.3333333), 0.0, 1.0);
}

void blendReference(int mode, const double b[3], const double s[3], double f[3]) {
    const double sb = b[0] + b[1] + b[2], ss = s[0] + s[1] + s[2];
    if (mode >= 12 && mode <= 15) {
        const Hsl hb = toHsl(b), hs = toHsl(s);
        const Hsl pick[4] = {{hs.h, hs.s, hb.l}, {hs.h, hb.s, hb.l}, {hb.h, hs.s, hb.l}, {hb.h, hb.s, hs.l}};
        fromHsl(pick[mode - 12], f);
        return;
    }
    for (int c = 0; c < 3; ++c) {
        if (mode == 17) {
            f[c] = sb > ss ? s[c] : b[c];
        } else if (mode == 19) {
            f[c] = sb > ss ? b[c] : s[c];
        } else {
            f[c] = blendChannel(mode, b[c], s[c]);
        }
    }
}

TEST_F(Filters, EveryBlendModeMatchesItsFormula) {
    const uint8_t base[3] = {102, 179, 51}, image[4] = {140, 64, 217, 191};
    const auto frame = uniformFrame(16, 16, base[0], base[1], base[2], 255);
    HostTexture in(16, 16, GL_RGBA, frame.data()), out(16, 16, GL_RGBA, nullptr);
    BlendFilterRecord r{};
    CopyText(r.blendImagePath, png("blend.png", uniformFrame(8, 8, image[0], image[1], image[2], image[3]), 8, 8));
    const unsigned f = create("BlendFilter");
    for (int mode = 0; mode < kBlendModeCount; ++mode) {
        SCOPED_TRACE(mode);
        r.blendMode = mode;
        ASSERT_EQ(SF_SetFilterExtData(ctx_, f, &r), SF_Result_Success);
        const auto got = apply(f, in, out);
        double b[3], s[3], fr[3];
        for (int c = 0; c < 3; ++c) b[c] = base[c] / 255.0, s[c] = image[c] / 255.0;
        blendReference(mode, b, s, fr);
        const double a = image[3] / 255.0;
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got[c], std::clamp(b[c] + (fr[c] - b[c]) * a, 0.0, 1.0) * 255, 2.0) << "channel " << c;
        EXPECT_EQ(got[3], 255);
    }
    // Beyond 19 the last pass stays.
    Program* last = filter<BlendFilter>(f)->currentProgram();
    r.blendMode = 20;
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f, &r), SF_Result_Success);
    apply(f, in, out);
    EXPECT_EQ(filter<BlendFilter>(f)->currentProgram(), last);
    // Intensity 0: the frame with alpha 1.
    setFloat(f, "Intensity", 0);
    EXPECT_LE(compare(apply(f, in, out), frame).max, 1);
}

// The image is flipped exactly when the engine's mirror state equals the
// record's flag (the context starts mirrored). A filter of an effect that
// sets a mirror mode of its own follows that mode, not the context's.
TEST_F(Filters, BlendImageFollowsTheMirrorRule) {
    std::vector<uint8_t> image(8 * 8 * 4);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            uint8_t* p = &image[(size_t(y) * 8 + x) * 4];
            p[0] = x < 4 ? 255 : 0, p[1] = 0, p[2] = x < 4 ? 0 : 255, p[3] = 255;
        }
    const auto frame = uniformFrame(16, 16, 0, 0, 0, 255);
    HostTexture in(16, 16, GL_RGBA, frame.data()), out(16, 16, GL_RGBA, nullptr);
    const std::string path = png("halves.png", image, 8, 8);
    const unsigned own = create("BlendFilter");
    // The effect's filter names the image inside the effect's folder.
    unsigned effect = 0;
    ASSERT_EQ(SF_CreateEmptyEffect(ctx_, &effect, (dir_.path().string() + "/").c_str()), SF_Result_Success);
    const unsigned held = AddEffectFilter(ctx_, effect, "BlendFilter");
    ASSERT_NE(held, 0u);
    constexpr int kOwn = -1;  // a filter of no effect
    struct Case {
        int effectMode, contextMirror, flag;
        bool flipped;
    } cases[] = {{kOwn, 1, 0, false},
                 {kOwn, 1, 1, true},
                 {kOwn, 0, 0, true},
                 {kOwn, 0, 1, false},
                 {MirrorMode_Default, 1, 1, true},
                 {MirrorMode_Default, 0, 1, false},
                 {MirrorMode_Mirror, 0, 1, true},
                 {MirrorMode_Mirror, 0, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.effectMode << " " << c.contextMirror << " " << c.flag);
        int mirror = c.contextMirror;
        ASSERT_EQ(SF_SetConfig(ctx_, SF_ConfigKey_IsMirror, &mirror), SF_Result_Success);
        const unsigned f = c.effectMode == kOwn ? own : held;
        if (c.effectMode != kOwn) SetEffectMirrorMode(ctx_, effect, MirrorMode(c.effectMode));
        BlendFilterRecord r{};
        CopyText(r.blendImagePath, c.effectMode == kOwn ? path : "halves.png");
        r.isMirror = c.flag;
        ASSERT_EQ(SF_SetFilterExtData(ctx_, f, &r), SF_Result_Success);
        const auto got = apply(f, in, out);
        EXPECT_EQ(got[0] == 255, !c.flipped);  // left column red unless flipped
    }
    EXPECT_EQ(SF_DestroyEffect(ctx_, effect), SF_Result_Success);
}

TEST_F(Filters, BlendWithoutImageReportsAndLeavesTheOutput) {
    engine_test::LogCapture log;
    const auto frame = uniformFrame(8, 8, 10, 20, 30, 255), marker = uniformFrame(8, 8, 1, 2, 3, 4);
    HostTexture in(8, 8, GL_RGBA, frame.data()), out(8, 8, GL_RGBA, marker.data());
    const unsigned f = create("BlendFilter");
    EXPECT_EQ(apply(f, in, out), marker);
    EXPECT_EQ(log.count("BlendFilter::applyRGBA failed, the blendTexture is null!"), 1u);
}

TEST_F(Filters, EdgeMapsOfAFlatFrame) {
    const auto flat = uniformFrame(W, H, 120, 90, 60, 180);
    HostTexture in(W, H, GL_RGBA, flat.data()), out(W, H, GL_RGBA, nullptr);
    const auto laplacian = apply(create("LaplacianEdgeDetectionFilter"), in, out);
    EXPECT_LE(compare(laplacian, uniformFrame(W, H, 128, 128, 128, 180)).max, 1);
    const auto canny = apply(create("CannyEdgeDetectionFilter"), in, out);
    EXPECT_EQ(compare(canny, uniformFrame(W, H, 0, 0, 0, 255)).max, 0);
    const auto sobel = apply(create("DirectionalSobelEdgeDetectionFilter"), in, out);
    for (size_t i = 0; i < sobel.size(); i += 4) ASSERT_EQ(sobel[i], 0) << i / 4;
}

// A vertical black/white edge: Canny keeps a thin line next to it and
// nothing far from it.
TEST_F(Filters, CannyFindsAVerticalEdge) {
    std::vector<uint8_t> px(size_t(W) * H * 4);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint8_t* p = &px[(size_t(y) * W + x) * 4];
            p[0] = p[1] = p[2] = x < W / 2 ? 0 : 255, p[3] = 255;
        }
    HostTexture in(W, H, GL_RGBA, px.data()), out(W, H, GL_RGBA, nullptr);
    const auto got = apply(create("CannyEdgeDetectionFilter"), in, out);
    const int row = H / 2;
    int lit = 0;
    for (int x = 0; x < W; ++x) {
        const bool on = got[(size_t(row) * W + x) * 4] == 255;
        lit += on;
        if (std::abs(x - W / 2) > 2) {
            EXPECT_FALSE(on) << x;
        }
    }
    EXPECT_GE(lit, 1);
    EXPECT_LE(lit, 3);
}

TEST_F(Filters, TonesAtTheirDefaultsAndAtFullShadowLift) {
    const auto px = gradientFrame();
    HostTexture in(W, H, GL_RGBA, px.data()), out(W, H, GL_RGBA, nullptr);
    const unsigned shadow = create("HighLightShadowFilter");
    std::vector<uint8_t> want = px;
    for (size_t i = 0; i < px.size(); i += 4)
        if (px[i] + px[i + 1] + px[i + 2] == 0) want[i] = want[i + 1] = want[i + 2] = 0;
    EXPECT_LE(compare(apply(shadow, in, out), want).max, 1);
    EXPECT_LE(compare(apply(create("HighLightShadowTintFilter"), in, out), px).max, 1);
    // A grey of luminance ~0.25 lifted by ShadowsIntensity 1.
    const auto grey = uniformFrame(8, 8, 71, 71, 71, 255);
    HostTexture g(8, 8, GL_RGBA, grey.data()), go(8, 8, GL_RGBA, nullptr);
    setFloat(shadow, "ShadowsIntensity", 1);
    const double c = 71 / 255.0, L = 0.9 * c;
    const double lift = std::clamp(std::sqrt(L) - 0.76 * L - L, 0.0, 1.0);
    EXPECT_NEAR(apply(shadow, g, go)[0], (L + lift) * c / L * 255, 1.5);
    // Shadow tint on black: pure red.
    const auto black = uniformFrame(8, 8, 0, 0, 0, 255);
    HostTexture b(8, 8, GL_RGBA, black.data());
    const unsigned tint = create("HighLightShadowTintFilter");
    setFloat(tint, "ShadowTintIntensity", 1);
    const auto red = apply(tint, b, go);
    EXPECT_EQ(red[0], 255);
    EXPECT_EQ(red[1], 0);
    EXPECT_EQ(red[2], 0);
}

TEST_F(Filters, BrowseScrollsHalfTheFrameAtHalfTheInterval) {
    std::vector<uint8_t> px(size_t(W) * H * 4);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) px[(size_t(y) * W + x) * 4] = uint8_t(y * 5), px[(size_t(y) * W + x) * 4 + 3] = 255;
    HostTexture in(W, H, GL_RGBA, px.data()), out(W, H, GL_RGBA, nullptr);
    const unsigned f = create("BrowseFilter");
    EXPECT_EQ(apply(f, in, out), px);  // t = 0: unmoved
    now_ += 500;
    const auto got = apply(f, in, out);
    for (int y = 0; y < H; ++y) EXPECT_EQ(got[size_t(y) * W * 4], px[size_t((y + H / 2) % H) * W * 4]) << y;
    int32_t mode = 2;
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f, &mode), SF_Result_Success);
    EXPECT_EQ(apply(f, in, out), px);
}

// An "Interval" of 0 (the setters take any value) makes t / Interval no
// number: the scroll stands still instead of sampling at no coordinate.
TEST_F(Filters, BrowseWithAZeroIntervalLeavesTheFrameUnmoved) {
    std::vector<uint8_t> px(size_t(W) * H * 4);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) px[(size_t(y) * W + x) * 4] = uint8_t(y * 5), px[(size_t(y) * W + x) * 4 + 3] = 255;
    HostTexture in(W, H, GL_RGBA, px.data()), out(W, H, GL_RGBA, nullptr);
    const unsigned f = create("BrowseFilter");
    setFloat(f, "Interval", 0);
    EXPECT_EQ(apply(f, in, out), px);  // t = 0: 0 / 0
    now_ += 500;
    EXPECT_EQ(apply(f, in, out), px);  // 500 / 0
}

// The same zero "Interval" makes the sine of t / Interval no number: the
// channels stay together instead of each being read at no coordinate.
TEST_F(Filters, ComponentMoveWithAZeroIntervalShowsNoSplit) {
    std::vector<uint8_t> px(size_t(W) * H * 4);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint8_t* p = &px[(size_t(y) * W + x) * 4];
            p[0] = uint8_t(x * 4), p[1] = uint8_t(y * 5), p[2] = uint8_t(255 - x * 4), p[3] = 255;
        }
    HostTexture in(W, H, GL_RGBA, px.data()), out(W, H, GL_RGBA, nullptr);
    const unsigned f = create("ComponentMoveFilter");
    setFloat(f, "Interval", 0);
    EXPECT_EQ(apply(f, in, out), px);  // t = 0: sin(0 / 0)
    now_ += 500;
    EXPECT_EQ(apply(f, in, out), px);  // sin(500 / 0)
}

// A description of another filter type is refused by the base keys, and the
// scroll and channel-shift modes are still taken from its "ext_data" (the
// description answers 0 all the same).
TEST_F(Filters, ModeFiltersReadTheirModeFromADescriptionOfAnotherType) {
    struct Row {
        const char* type;
        const char* json;
        int32_t before, after;
    } rows[] = {
        {"BrowseFilter", R"({"type": "CopyFilter", "ext_data": {"browseMode": 1}})", 2, 1},
        {"BrowseFilter", R"({"type": "CopyFilter"})", 2, 0},
        {"ComponentMoveFilter", R"({"type": "CopyFilter", "ext_data": {"variableMode": 3}})", 0, 3},
        {"ComponentMoveFilter", R"({"type": "CopyFilter"})", 5, 5},
    };
    for (const Row& r : rows) {
        const unsigned id = create(r.type);
        BaseFilter* f = GetGraphicsEngine()->getContext(ctx_)->getFilter(id);
        f->setExtData(&r.before);
        EXPECT_EQ(f->readObject(r.json), 0) << r.type << " " << r.json;
        int32_t mode = -1;
        f->extData(&mode, sizeof mode);
        EXPECT_EQ(mode, r.after) << r.type << " " << r.json;
    }
}

// The blend record handed in is the record handed back, byte for byte: a
// path that fills its whole field keeps its last byte (it is read no
// further than the field).
TEST_F(Filters, BlendRecordIsKeptByteForByte) {
    BaseFilter* f = GetGraphicsEngine()->getContext(ctx_)->getFilter(create("BlendFilter"));
    ASSERT_NE(f, nullptr);
    BlendFilterRecord in{};
    memset(in.blendImagePath, 'p', sizeof in.blendImagePath);
    in.blendMode = 7;
    in.isMirror = 1;
    f->setExtData(&in);
    BlendFilterRecord out{};
    f->extData(&out, sizeof out);
    EXPECT_EQ(memcmp(&in, &out, sizeof in), 0);
    EXPECT_EQ(out.blendImagePath[sizeof out.blendImagePath - 1], 'p');
}

// The table filters' path records come back as they were handed in, the
// last byte of a path too when the path fills its whole field.
TEST_F(Filters, TablePathRecordIsKeptByteForByte) {
    LutPathRecord single{};
    memset(single.path, 'p', sizeof single.path);
    EdgeMaskLutRecord edge{};
    memset(edge.lutPath, 'p', sizeof edge.lutPath);
    edge.edgeDetectMode = 1;
    auto sequence = std::make_unique<LutSequenceRecord>();
    memset(sequence->lutPathArr, 'p', sizeof sequence->lutPathArr);
    sequence->lutPathArrCount = 2;
    sequence->period = 5000;
    sequence->third = 1;
    const struct {
        const char* type;
        const void* record;
        size_t size;
    } cases[] = {
        {"LookUpTableFilter", &single, sizeof single},
        {"LookUpTable3DFilter", &single, sizeof single},
        {"EdgeMaskLookUpTableFilter", &edge, sizeof edge},
        {"LookUpTableAnimationFilter", sequence.get(), sizeof *sequence},
        {"EdgeLookUpTableAnimationFilter", sequence.get(), sizeof *sequence},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        BaseFilter* f = GetGraphicsEngine()->getContext(ctx_)->getFilter(create(c.type));
        ASSERT_NE(f, nullptr);
        f->setExtData(c.record);
        std::vector<uint8_t> out(c.size);
        f->extData(out.data(), unsigned(out.size()));
        EXPECT_EQ(memcmp(c.record, out.data(), c.size), 0);
    }
}

TEST_F(Filters, DelayPlayLagsByTheRingLength) {
    const unsigned f = create("DelayPlayFilter");
    setFloat(f, "DelayTime", 3);
    HostTexture out(8, 8, GL_RGBA, nullptr);
    std::vector<uint8_t> shown;
    for (int i = 0; i < 6; ++i) {
        const auto frame = uniformFrame(8, 8, uint8_t(10 * (i + 1)), 0, 0, 255);
        HostTexture in(8, 8, GL_RGBA, frame.data());
        shown.push_back(apply(f, in, out)[0]);
        now_ += 33;
    }
    EXPECT_EQ(shown, (std::vector<uint8_t>{10, 10, 10, 10, 20, 30}));
    // A delay below the range is taken as 3: the ring goes on unchanged.
    setFloat(f, "DelayTime", 0);
    const auto frame = uniformFrame(8, 8, 99, 0, 0, 255);
    HostTexture in(8, 8, GL_RGBA, frame.data());
    EXPECT_EQ(apply(f, in, out)[0], 40);
}

// A frame after tearDown, which released the ring, builds the ring again
// and starts over on that frame, instead of reading entries that are gone.
TEST_F(Filters, DelayPlayAfterTearDownStartsOver) {
    const unsigned f = create("DelayPlayFilter");
    setFloat(f, "DelayTime", 3);
    HostTexture out(8, 8, GL_RGBA, nullptr);
    auto show = [&](uint8_t value) {
        const auto frame = uniformFrame(8, 8, value, 0, 0, 255);
        HostTexture in(8, 8, GL_RGBA, frame.data());
        const uint8_t got = apply(f, in, out)[0];
        now_ += 33;
        return got;
    };
    for (uint8_t v : {10, 20, 30, 40}) show(v);  // the ring is full
    filter<DelayPlayFilter>(f)->tearDown();
    std::vector<uint8_t> shown;
    for (uint8_t v : {50, 60, 70, 80, 90}) shown.push_back(show(v));
    EXPECT_EQ(shown, (std::vector<uint8_t>{50, 50, 50, 50, 60}));
}

TEST_F(Filters, DelayPauseFreezesAfterTheDelay) {
    const unsigned f = create("DelayPauseFilter");
    HostTexture out(8, 8, GL_RGBA, nullptr);
    auto frameAt = [&](uint64_t advance, uint8_t value) {
        now_ += advance;
        const auto frame = uniformFrame(8, 8, value, 0, 0, 255);
        HostTexture in(8, 8, GL_RGBA, frame.data());
        return apply(f, in, out)[0];
    };
    // The first frame has filter time 0, so the second one starts the live
    // period (at 500 ms); it ends 1000 ms later.
    EXPECT_EQ(frameAt(0, 10), 10);
    EXPECT_EQ(frameAt(500, 20), 20);
    EXPECT_EQ(frameAt(999, 30), 30);
    EXPECT_EQ(frameAt(2, 40), 30);
    EXPECT_EQ(frameAt(5000, 50), 30);
    filter<BaseFilter>(f)->restartAnimation();
    EXPECT_EQ(frameAt(1, 60), 60);
}

TEST_F(Filters, DivisionLegsFollowThePhase) {
    const unsigned f = create("DivisionFilter");
    const auto px = gradientFrame(160, 90);
    HostTexture in(160, 90, GL_RGBA, px.data()), out(160, 90, GL_RGBA, nullptr);
    // Phase 0: the plain grid, every tile a quarter of the frame.
    const auto grid = apply(f, in, out);
    auto* d = filter<DivisionFilter>(f);
    EXPECT_EQ(d->leg(), Left2Right);
    EXPECT_EQ(d->offset(), 0.0f);
    // The lower-left tile shows the whole frame scaled by one half.
    EXPECT_NEAR(grid[(size_t(0) * 160 + 0) * 4], px[0], 6);
    EXPECT_NEAR(grid[(size_t(44) * 160 + 79) * 4], px[(size_t(89) * 160 + 159) * 4], 8);
    // Half a period: f = 125 = hw + hh, still leg 2 with offset hh.
    now_ += 500;
    apply(f, in, out);
    EXPECT_EQ(d->leg(), Top2Down);
    EXPECT_EQ(d->offset(), 45.0f);
    float x, y;
    d->quadCentre(1, &x, &y);
    EXPECT_EQ(x, -40.0f);
    EXPECT_EQ(y, 22.0f + 45.0f);
}

// The cycle's length is the interval divided by the 2D play speed, whatever
// its sign: at 250 ms a speed of 2 is half-way, 0 holds the plain grid and
// -1 runs backwards, a quarter before the cycle's end.
TEST_F(Filters, DivisionPhaseFollowsThePlaySpeed) {
    struct Case {
        float speed;
        DivisionDirection leg;
        float offset;
    };
    const Case cases[] = {{1, Left2Right, 62}, {2, Top2Down, 45}, {0, Left2Right, 0}, {-1, Right2Left, 62}};
    const auto px = gradientFrame(160, 90);
    HostTexture in(160, 90, GL_RGBA, px.data()), out(160, 90, GL_RGBA, nullptr);
    auto speed = [this](float v) { ASSERT_EQ(SF_SetConfig(ctx_, SF_ConfigKey_Animation2DPlaySpeed, &v), 0); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        const unsigned f = create("DivisionFilter");
        apply(f, in, out);
        filter<BaseFilter>(f)->resetTimestamp();
        speed(c.speed);
        now_ += 250;
        apply(f, in, out);
        speed(1);
        auto* d = filter<DivisionFilter>(f);
        EXPECT_EQ(d->leg(), c.leg);
        EXPECT_EQ(d->offset(), c.offset);
    }
}

TEST_F(Filters, BokehKeepsTheCentreAndBlurs) {
    std::vector<uint8_t> px(size_t(W) * H * 4);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint8_t* p = &px[(size_t(y) * W + x) * 4];
            p[0] = p[1] = p[2] = ((x / 2 + y / 2) % 2) ? 255 : 0, p[3] = 255;
        }
    HostTexture in(W, H, GL_RGBA, px.data()), out(W, H, GL_RGBA, nullptr), debug(W, H, GL_RGBA, nullptr);
    const unsigned f = create("BokehBlurFilter");
    _SF_Texture i = in.record(), o[2] = {out.record(), debug.record()};
    ASSERT_EQ(SF_ApplyFrame(ctx_, f, &i, 1, o, 2, nullptr), SF_Result_Success);
    const auto got = out.read(), blurred = debug.read();
    const size_t centre = (size_t(H / 2) * W + W / 2) * 4;
    EXPECT_EQ(got[centre], px[centre]);
    EXPECT_NEAR(blurred[centre], 128, 24);  // the checkerboard averages out
    EXPECT_NEAR(got[0], blurred[0], 2);     // the corner is fully blurred
}

TEST_F(Filters, GlassSphereIsBlackOutsideTheBall) {
    const auto px = gradientFrame();
    HostTexture in(W, H, GL_RGBA, px.data()), out(W, H, GL_RGBA, nullptr);
    const auto got = apply(create("GlassSphereFilter"), in, out);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(got[c], 0);
    const size_t centre = (size_t(H / 2) * W + W / 2) * 4;
    EXPECT_EQ(got[centre + 3], 255);
}

// The CPU filter on a small noisy frame: the frame data's pixels are
// replaced, and the result is smoother than the input.
TEST_F(Filters, GreycstorationSmoothsIntoTheFrameData) {
    GreycstorationFilter::setFrameSpacing(false);
    constexpr int S = 24;
    std::vector<uint8_t> px(size_t(S) * S * 4);
    uint32_t seed = 7;
    for (size_t i = 0; i < px.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        px[i] = i % 4 == 3 ? 255 : uint8_t(128 + int(seed >> 28) - 8);
    }
    HostTexture in(S, S, GL_RGBA, px.data()), out(S, S, GL_RGBA, nullptr);
    const unsigned f = create("GreycstorationFilter");
    setFloat(f, "Amount", 0);
    std::vector<uint8_t> image = px;
    FrameDataHead head{image.data(), S, S, S * 4, 3};
    const auto got = apply(f, in, out, reinterpret_cast<_SF_FrameData*>(&head));
    EXPECT_EQ(got, image);
    auto spread = [](const std::vector<uint8_t>& v) {
        int lo = 255, hi = 0;
        for (size_t i = 0; i < v.size(); i += 4) lo = std::min<int>(lo, v[i]), hi = std::max<int>(hi, v[i]);
        return hi - lo;
    };
    EXPECT_LT(spread(got), spread(px));
    // Without frame data the frame passes through.
    EXPECT_EQ(apply(f, in, out), px);
    GreycstorationFilter::setFrameSpacing(true);
}

// A frame whose rows are padded past the picture's width: each row of the
// read-back picture lands at the start of its padded row, the padding is
// left as it was, and the output is the picture of unpadded rows.
TEST_F(Filters, GreycstorationKeepsThePictureOfPaddedRows) {
    GreycstorationFilter::setFrameSpacing(false);
    constexpr int S = 16, Pad = 12;
    std::vector<uint8_t> px(size_t(S) * S * 4);
    uint32_t seed = 3;
    for (size_t i = 0; i < px.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        px[i] = i % 4 == 3 ? 255 : uint8_t((i / 4 % S) * 12 + int(seed >> 29));
    }
    HostTexture in(S, S, GL_RGBA, px.data()), out(S, S, GL_RGBA, nullptr);
    const unsigned f = create("GreycstorationFilter");
    std::vector<uint8_t> packed(px.size(), 0);
    FrameDataHead tight{packed.data(), S, S, S * 4, 3};
    const auto expected = apply(f, in, out, reinterpret_cast<_SF_FrameData*>(&tight));
    ASSERT_EQ(packed, expected);
    const int step = S * 4 + Pad;
    std::vector<uint8_t> padded(size_t(step) * S, 0xAB);
    FrameDataHead head{padded.data(), S, S, step, 3};
    EXPECT_EQ(apply(f, in, out, reinterpret_cast<_SF_FrameData*>(&head)), expected);
    for (int y = 0; y < S; ++y) {
        const auto row = padded.begin() + y * step;
        EXPECT_TRUE(std::equal(row, row + S * 4, expected.begin() + y * S * 4)) << "row " << y;
        EXPECT_TRUE(std::all_of(row + S * 4, row + step, [](uint8_t b) { return b == 0xAB; })) << "row " << y;
    }
    GreycstorationFilter::setFrameSpacing(true);
}

TEST_F(Filters, SequenceRecordsAreBoundedAndRoundTrip) {
    const unsigned f = create("LookUpTableAnimationFilter");
    auto record = std::make_unique<LutSequenceRecord>();
    memset(record.get(), 'x', sizeof *record);
    record->lutPathArrCount = 1000;
    record->period = 0;
    record->third = 0;
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f, record.get()), SF_Result_Success);
    const auto px = gradientFrame();
    HostTexture in(W, H, GL_RGBA, px.data()), out(W, H, GL_RGBA, nullptr);
    EXPECT_EQ(apply(f, in, out), px);  // no table loads: the frame passes through
    auto back = std::make_unique<LutSequenceRecord>();
    ASSERT_EQ(SF_GetFilterExtData(ctx_, f, back.get(), sizeof *back), SF_Result_Success);
    EXPECT_EQ(back->lutPathArrCount, 50u);
    EXPECT_EQ(back->lutPathArr[49][1023], 'x');  // kept; a path is read no further than its field
}

}  // namespace

namespace {

std::vector<uint8_t> solidTable(int size, uint8_t r, uint8_t g, uint8_t b) {
    return uniformFrame(size, size, r, g, b, 255);
}

TEST_F(Filters, TableSequenceFadesFromOneTableToTheNext) {
    auto record = std::make_unique<LutSequenceRecord>();
    CopyText(record->lutPathArr[0], png("red.png", solidTable(512, 255, 0, 0), 512, 512));
    CopyText(record->lutPathArr[1], png("blue.png", solidTable(512, 0, 0, 255), 512, 512));
    record->lutPathArrCount = 2;
    record->period = 1000;  // each table shows for 501 ms
    record->third = 1;
    const unsigned f = create("LookUpTableAnimationFilter");
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f, record.get()), SF_Result_Success);
    const auto px = gradientFrame();
    HostTexture in(W, H, GL_RGBA, px.data()), out(W, H, GL_RGBA, nullptr);
    auto at = [&](uint64_t t) {
        now_ = 100000 + t;
        return apply(f, in, out);
    };
    const auto start = at(0);
    EXPECT_EQ(start[0], 255);
    EXPECT_EQ(start[2], 0);
    EXPECT_EQ(start[3], 200);  // the 512 pass keeps the input's alpha
    const auto half = at(250);
    EXPECT_NEAR(half[0], 255 * (1 - 250.0 / 501), 2);
    EXPECT_NEAR(half[2], 255 * 250.0 / 501, 2);
    // Without the fade the second table shows on its own.
    record->third = 0;
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f, record.get()), SF_Result_Success);
    const auto second = at(600);
    EXPECT_EQ(second[0], 0);
    EXPECT_EQ(second[2], 255);
}

// On a flat frame the Laplacian mask is 0.5 everywhere: half the grading.
TEST_F(Filters, EdgeMaskedGradingFollowsTheMask) {
    EdgeMaskLutRecord r{};
    CopyText(r.lutPath, png("green.png", solidTable(512, 0, 255, 0), 512, 512));
    r.edgeDetectMode = 2;
    const unsigned f = create("EdgeMaskLookUpTableFilter");
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f, &r), SF_Result_Success);
    const auto flat = uniformFrame(W, H, 100, 50, 200, 180);
    HostTexture in(W, H, GL_RGBA, flat.data()), out(W, H, GL_RGBA, nullptr);
    const auto got = apply(f, in, out);
    EXPECT_NEAR(got[0], 50, 2);
    EXPECT_NEAR(got[1], (50 + 255) / 2.0, 2);
    EXPECT_NEAR(got[2], 100, 2);
    EXPECT_EQ(got[3], 180);
    engine_test::LogCapture log;
    r.edgeDetectMode = 7;
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f, &r), SF_Result_Success);
    EXPECT_EQ(apply(f, in, out), flat);
    EXPECT_EQ(log.count("Input is Invalid  In EdgeMaskLookUpTableFilter!"), 1u);
    // The archive keeps the mode in one byte.
    r.edgeDetectMode = 258;
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f, &r), SF_Result_Success);
    std::vector<char> text(20000);
    ASSERT_EQ(SF_SaveFilterToData(ctx_, f, text.data(), int(text.size())), SF_Result_Success);
    EXPECT_NE(std::string(text.data()).find("\"edgeDetectMode\":2"), std::string::npos);
}

// A description read into a filter that already graded with a table
// grades with the table it names from the next frame on.
TEST_F(Filters, EdgeMaskedGradingTakesTheTableOfADescriptionReadLater) {
    EdgeMaskLutRecord r{};
    CopyText(r.lutPath, png("green.png", solidTable(512, 0, 255, 0), 512, 512));
    r.edgeDetectMode = 2;
    const unsigned f = create("EdgeMaskLookUpTableFilter");
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f, &r), SF_Result_Success);
    const auto flat = uniformFrame(W, H, 100, 50, 200, 180);
    HostTexture in(W, H, GL_RGBA, flat.data()), out(W, H, GL_RGBA, nullptr);
    EXPECT_NEAR(apply(f, in, out)[1], (50 + 255) / 2.0, 2);
    std::vector<char> text(20000);
    ASSERT_EQ(SF_SaveFilterToData(ctx_, f, text.data(), int(text.size())), SF_Result_Success);
    std::string json(text.data());
    const std::string green = FieldText(r.lutPath);
    const size_t at = json.find(green);
    ASSERT_NE(at, std::string::npos);
    json.replace(at, green.size(), png("red.png", solidTable(512, 255, 0, 0), 512, 512));
    ASSERT_EQ(SF_UpdateFilterFromData(ctx_, f, json.c_str()), SF_Result_Success);
    const auto got = apply(f, in, out);
    EXPECT_NEAR(got[0], (100 + 255) / 2.0, 2);
    EXPECT_NEAR(got[1], 50 / 2.0, 2);
}

}  // namespace

namespace {

// On the two listed GPU models a 64-layout table is loaded unfiltered and
// interpolated by the pass itself: an inverting table still inverts.
TEST_F(Filters, GpuWorkaroundInterpolatesSmallTablesInThePass) {
    GlChecker::Strings strings;
    strings.vendor = "NVIDIA Corporation";
    strings.renderer = "GeForce GTX 1070/PCIe/SSE2";
    strings.version = "4.5.0 NVIDIA";
    strings.shadingLanguage = "4.50 NVIDIA";
    GetGraphicsEngine()->getContext(ctx_)->glChecker()->probeFrom(strings);
    std::vector<uint8_t> table(64 * 64 * 4);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            uint8_t* p = &table[(size_t(y) * 64 + x) * 4];
            p[0] = toByte(1.0 - (x % 16) / 15.0), p[1] = toByte(1.0 - (y % 16) / 15.0);
            p[2] = toByte(1.0 - ((y / 16) * 4 + x / 16) / 15.0), p[3] = 255;
        }
    LutPathRecord record{};
    CopyText(record.path, png("nearest64.png", table, 64, 64));
    const unsigned f = create("LookUpTableFilter");
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f, &record), SF_Result_Success);
    const auto px = gradientFrame();
    HostTexture in(W, H, GL_RGBA, px.data()), out(W, H, GL_RGBA, nullptr);
    const auto got = apply(f, in, out);
    EXPECT_TRUE(filter<LookUpTableFilter>(f)->usesCustomFilter());
    std::vector<uint8_t> want(px.size());
    for (size_t i = 0; i < px.size(); i += 4) {
        for (int c = 0; c < 3; ++c) want[i + c] = uint8_t(255 - px[i + c]);
        want[i + 3] = 255;
    }
    const Diff d = compare(got, want);
    EXPECT_LE(d.max, 5) << "pixel " << d.at;
}

TEST_F(Filters, ShiftsShakesAndLenses) {
    std::vector<uint8_t> px(size_t(W) * H * 4);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint8_t* p = &px[(size_t(y) * W + x) * 4];
            p[0] = p[1] = p[2] = uint8_t(x * 4), p[3] = 255;
        }
    HostTexture in(W, H, GL_RGBA, px.data()), out(W, H, GL_RGBA, nullptr);
    // Channel shift with a constant split of (-100, 100) px: red comes from
    // 100 px left (outside for every pixel of this frame), blue from the right.
    const unsigned move = create("ComponentMoveFilter");
    int32_t mode = 1;
    ASSERT_EQ(SF_SetFilterExtData(ctx_, move, &mode), SF_Result_Success);
    setFloat(move, "Xoffset", -8);
    setFloat(move, "Yoffset", 0);
    const auto shifted = apply(move, in, out);
    const size_t mid = (size_t(H / 2) * W + 20) * 4;
    EXPECT_NEAR(shifted[mid], px[mid - 8 * 4], 1);       // red from 8 px left
    EXPECT_EQ(shifted[mid + 1], px[mid + 1]);            // green in place
    EXPECT_NEAR(shifted[mid + 2], px[mid + 8 * 4], 1);   // blue from 8 px right
    EXPECT_EQ(shifted[(size_t(H / 2) * W + 2) * 4], 0);  // red source outside the frame
    // The shake keeps the input during its calm period. The first frame has
    // filter time 0, which does not count as a start: the second starts it.
    const unsigned shake = create("DistortionShakeFilter");
    EXPECT_EQ(apply(shake, in, out), px);
    now_ += 5;
    EXPECT_EQ(apply(shake, in, out), px);
    now_ += 999;
    EXPECT_EQ(apply(shake, in, out), px);
    now_ += 2;
    EXPECT_NE(apply(shake, in, out), px);
    now_ += 300;  // past the shake: a new calm period begins
    EXPECT_EQ(apply(shake, in, out), px);
    // A refractive index of 1 sees the frame's centre through the whole ball.
    const unsigned glass = create("GlassSphereFilter");
    setFloat(glass, "RefractiveIndex", 1);
    setFloat(glass, "Radius", 0.4f);
    const auto lens = apply(glass, in, out);
    const size_t centre = (size_t(H / 2) * W + W / 2) * 4;
    const double highlight = 0.8 * std::pow(0.8164966, 15.0) * 255;  // the normal there is (0, 0, 1)
    EXPECT_NEAR(lens[centre], px[centre] + highlight, 2);
    // Colour packing of a flat grey stays that grey; copying onto the input
    // itself draws nothing.
    const auto grey = uniformFrame(W, H, 90, 90, 90, 255);
    HostTexture g(W, H, GL_RGBA, grey.data());
    EXPECT_EQ(apply(create("ColorPackingFilter"), g, out), grey);
    EXPECT_EQ(apply(create("CopyFilter"), g, g), grey);
}

// The corner response of a texel that holds the derivative products.
TEST_F(Filters, HarrisResponseOfDerivativeProducts) {
    const auto frame = uniformFrame(8, 8, 128, 64, 140, 255);
    HostTexture in(8, 8, GL_RGBA, frame.data()), out(8, 8, GL_RGBA, nullptr);
    const unsigned f = create("HarrisCornerDetectionFilter");
    setFloat(f, "Sensitivity", 1);
    const double x = 128 / 255.0, y = 64 / 255.0, k = 2 * (140 / 255.0) - 1;
    const double r = x * y - k * k - 0.04 * (x + y) * (x + y);
    EXPECT_NEAR(apply(f, in, out)[0], std::clamp(r, 0.0, 1.0) * 255, 1.5);
}

}  // namespace

namespace {

// A description read into a filter that already drew with a table or an
// image loads the table or image it names before the next frame, so the
// frame shows what the description says.
TEST_F(Filters, TablesAndImagesOfADescriptionReadLaterAreShown) {
    auto cube = [this](const char* name, float r, float g, float b) {
        std::string text = "LUT_3D_SIZE 2\n";
        for (int i = 0; i < 8; ++i)
            text += std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b) + "\n";
        return dir_.write(name, text).string();
    };
    struct Row {
        const char* type;
        const char* key;
        std::string green, red;
    } rows[] = {
        {"LookUpTableFilter", "LUTPath", png("lut-green.png", solidTable(512, 0, 255, 0), 512, 512),
         png("lut-red.png", solidTable(512, 255, 0, 0), 512, 512)},
        {"LookUpTable3DFilter", "LUTPath", cube("green.cube", 0, 1, 0), cube("red.cube", 1, 0, 0)},
        {"BlendFilter", "blendImagePath", png("img-green.png", solidTable(8, 0, 255, 0), 8, 8),
         png("img-red.png", solidTable(8, 255, 0, 0), 8, 8)},
    };
    const auto frame = uniformFrame(8, 8, 100, 100, 100, 255);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        HostTexture in(8, 8, GL_RGBA, frame.data()), out(8, 8, GL_RGBA, nullptr);
        const unsigned f = create(r.type);
        auto describe = [&](const std::string& path) {
            const std::string json =
                std::string(R"({"type": ")") + r.type + R"(", "ext_data": {")" + r.key + R"(": ")" + path + R"("}})";
            EXPECT_EQ(SF_UpdateFilterFromData(ctx_, f, json.c_str()), SF_Result_Success);
        };
        describe(r.green);
        auto got = apply(f, in, out);
        EXPECT_NEAR(got[0], 0, 1);
        EXPECT_NEAR(got[1], 255, 1);
        describe(r.red);
        now_ += 40;
        got = apply(f, in, out);
        EXPECT_NEAR(got[0], 255, 1);
        EXPECT_NEAR(got[1], 0, 1);
    }
}

}  // namespace

namespace {

// Every caller reads a filter's record into one of the record's own type:
// the record comes out whole whatever size is named, and nothing is
// written past it.
TEST_F(Filters, ExtDataComesOutWholeWhateverTheSizeNamed) {
    const struct {
        const char* type;
        size_t record;
    } cases[] = {
        {"LookUpTableFilter", sizeof(LutPathRecord)},
        {"LookUpTable3DFilter", sizeof(LutPathRecord)},
        {"EdgeMaskLookUpTableFilter", sizeof(EdgeMaskLutRecord)},
        {"EdgeLookUpTableAnimationFilter", sizeof(LutSequenceRecord)},
        {"CurveFilter", sizeof(CurveFilterRecord)},
        {"BlendFilter", sizeof(BlendFilterRecord)},
        {"BrowseFilter", sizeof(int32_t)},
        {"ComponentMoveFilter", sizeof(int32_t)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        BaseFilter* f = GetGraphicsEngine()->getContext(ctx_)->getFilter(create(c.type));
        ASSERT_NE(f, nullptr);
        std::vector<uint8_t> whole(c.record, 0x5A);
        f->extData(whole.data(), unsigned(c.record));
        for (unsigned size : {0u, 2u}) {
            std::vector<uint8_t> buffer(c.record + 16, 0xA5);
            f->extData(buffer.data(), size);
            EXPECT_EQ(std::memcmp(buffer.data(), whole.data(), c.record), 0) << size;
            EXPECT_EQ(std::count(buffer.begin() + c.record, buffer.end(), uint8_t(0xA5)), 16) << size;
        }
    }
}

// The sequence filter hands out its whole record whatever size the caller
// names: the table paths, the count, the period and the smooth flag it was
// given, and nothing past the record.
TEST_F(Filters, SequenceExtDataComesOutWholeWhateverTheSizeNamed) {
    BaseFilter* f = GetGraphicsEngine()->getContext(ctx_)->getFilter(create("LookUpTableAnimationFilter"));
    ASSERT_NE(f, nullptr);
    LutSequenceRecord given{};
    std::strcpy(given.lutPathArr[0], "lut0.png");
    std::strcpy(given.lutPathArr[49], "lut49.png");
    given.lutPathArrCount = 50;
    given.period = 1234;
    given.third = 0;
    f->setExtData(&given);
    for (unsigned size : {0u, 8u, unsigned(sizeof given)}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> buffer(sizeof given + 16, 0xA5);
        f->extData(buffer.data(), size);
        EXPECT_EQ(std::memcmp(buffer.data(), &given, sizeof given), 0);
        EXPECT_EQ(std::count(buffer.begin() + sizeof given, buffer.end(), uint8_t(0xA5)), 16);
    }
}

}  // namespace
