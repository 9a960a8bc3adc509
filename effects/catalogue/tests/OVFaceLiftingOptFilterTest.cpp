// Compact face reshaping on a synthetic face: with a grid finer than the
// pixels, the output is the input sampled where a CPU run of the per-vertex
// warp sends each pixel centre.
#include <cstring>
#include <map>

#include "effects/catalogue/OVFaceLiftingOptFilter.h"
#include "effects/catalogue/tests/CatalogueTestSupport.h"
#include "effects/engine/FrameData.h"
#include "effects/render/ShaderPasses.h"

using namespace catalogue_test;

namespace {

constexpr int W = 64, H = 48;

struct V2 {
    double x, y;
};
V2 operator+(V2 a, V2 b) { return {a.x + b.x, a.y + b.y}; }
V2 operator-(V2 a, V2 b) { return {a.x - b.x, a.y - b.y}; }
V2 operator*(V2 a, double k) { return {a.x * k, a.y * k}; }
double Len(V2 a) { return std::hypot(a.x, a.y); }
V2 Clamped(V2 v, double limit) {
    const double l = Len(v);
    return l < 1e-4 ? v : v * (std::min(limit, l) / l);
}

// The landmarks the warp reads, in frame texture coordinates.
const std::vector<std::pair<int, V2>> kFace = {
    {1, {0.30, 0.35}},  {31, {0.70, 0.35}}, {8, {0.36, 0.66}},  {24, {0.64, 0.66}}, {12, {0.43, 0.76}},
    {20, {0.57, 0.76}}, {16, {0.50, 0.82}}, {46, {0.50, 0.52}}, {74, {0.42, 0.42}}, {77, {0.58, 0.42}},
};

struct Settings {
    double thin = 0, squash = 0, eye = 0;
};

// Where the warp sends texture coordinate t, as the pass computes it.
V2 Warp(V2 t, const Settings& s) {
    const double a = double(W) / H;
    std::map<int, V2> p;
    for (const auto& [i, q] : kFace) p[i] = {q.x * a, q.y};
    const double E = Len(p[77] - p[74]);
    auto fall = [](double d, double r) { return r > 0 ? std::clamp(1 - d / r, 0.0, 1.0) : 0.0; };
    V2 c{a * t.x, t.y};
    if (s.thin > 0) {
        const double R0 = 1.05 * E, D = 1.122;
        const V2 m[4] = {Clamped(p[46] + (p[8] - p[46]) * D - p[8], R0),
                         Clamped(p[46] + (p[24] - p[46]) * D - p[24], R0),
                         Clamped((p[12] - p[46]) * 1.05 + p[46] - p[12], 0.6 * R0),
                         Clamped((p[20] - p[46]) * 1.05 + p[46] - p[20], 0.6 * R0)};
        const int at[4] = {8, 24, 12, 20};
        for (int k = 0; k < 4; ++k) c = c + m[k] * (s.thin * fall(Len(c - p[at[k]]), k < 2 ? R0 : 0.6 * R0));
    }
    if (s.squash > 0) {
        const double R1 = 0.7 * E, D1 = 1.12;
        const V2 M = (p[1] + p[31]) * 0.5, G = (M - p[1]) * 0.2 + p[1], G2 = (M - p[31]) * 0.2 + p[31];
        const V2 axis = p[46] - p[16];
        const double cs = axis.x / Len(axis);
        double sn = std::sqrt(1 - cs * cs);
        if (p[46].y < p[16].y) sn = -sn;
        auto turn = [&](V2 v) { return V2{(v.x * cs - v.y * sn) * 0.25, v.x * sn + v.y * cs}; };
        c = c + Clamped((G - M) * D1 + M - G, R1) * (s.squash * fall(Len(turn(c) - turn(p[1])), R1));
        c = c + Clamped((G2 - M) * D1 + M - G2, R1) * (s.squash * fall(Len(turn(c) - turn(p[31])), R1));
    }
    if (s.eye > 0) {
        const double r = 0.4 * E;
        const double d74 = Len(c - p[74]), d77 = Len(c - p[77]);
        for (auto [centre, d] : {std::pair{p[74], d74}, std::pair{p[77], d77}})
            if (d < r) c = centre + (c - centre) * ((std::clamp(std::pow(d / r, 0.25), 0.001, 1.0) - 1) * s.eye + 1);
    }
    return {c.x / a, c.y};
}

class OVFaceLifting : public CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        frame_ = std::make_unique<_SF_FrameData>();
        frame_->faceFrameDataArr.faceCount = 1;
        _SF_FaceFrameData& face = frame_->faceFrameDataArr.faceItemArr[0];
        face.facePointsCount = 106;
        for (int i = 0; i < 106; ++i) face.facePoints[2 * i] = face.facePoints[2 * i + 1] = 0.5f;
        for (const auto& [i, q] : kFace) face.facePoints[2 * i] = float(q.x), face.facePoints[2 * i + 1] = float(q.y);
    }
    std::unique_ptr<_SF_FrameData> frame_;
};

TEST_F(OVFaceLifting, WarpsAsTheVertexStageComputes) {
    const Image in = GradientFrame(W, H);
    struct Case {
        const char* name;
        Settings s;
    } cases[] = {
        {"none", {}}, {"eyes", {0, 0, 1}}, {"thin", {1, 0, 0}}, {"squashed", {0, 1, 0}}, {"all", {0.7, 0.5, 0.8}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned f = create("OVFaceLiftingOptFilter");
        setFloat(f, "MeshCol", 150);
        setFloat(f, "ThinfaceIntensity", float(c.s.thin));
        setFloat(f, "SquashedFaceIntensity", float(c.s.squash));
        setFloat(f, "BigEyeIntensity", float(c.s.eye));
        const Image want = Render(W, H, [&](double u, double v) {
            const V2 t = Warp({u, v}, c.s);
            return in.sample(t.x, t.y);
        });
        const Image got = apply(f, in, frame_.get());
        int off = 0;
        for (size_t i = 0; i < got.px.size(); ++i) off += std::abs(int(got.px[i]) - int(want.px[i])) > 3;
        EXPECT_LE(off, int(got.px.size()) / 200);
        if (std::string(c.name) != "none") {
            EXPECT_GT(Compare(got.px, in.px).max, 8);
        }
    }
}

// MeshCol 70 on a 720 x 1280 output: 70 columns and 124 rows of vertices.
// A frame that is its own output is warped as from a separate input: the
// output is cleared before the grid is drawn, so the warp reads a copy.
TEST_F(OVFaceLifting, AFrameThatIsItsOwnOutputIsWarpedAsFromASeparateInput) {
    const Image in = GradientFrame(W, H);
    const unsigned f = create("OVFaceLiftingOptFilter");
    setFloat(f, "BigEyeIntensity", 1);
    const Image separate = apply(f, in, frame_.get());
    engine_test::HostTexture both(W, H, GL_RGBA, in.px.data());
    _SF_Texture b = both.record();
    ASSERT_EQ(SF_ApplyFilterRGBA(ctx_, f, &b, &b, nullptr, frame_.get()), SF_Result_Success);
    EXPECT_EQ(Compare(both.read(), separate.px).max, 0);
    EXPECT_GT(Compare(separate.px, in.px).max, 8);
}

TEST_F(OVFaceLifting, GridFollowsTheOutputShape) {
    const unsigned f = create("OVFaceLiftingOptFilter");
    apply(f, UniformFrame(720, 1280, 10, 20, 30, 255), frame_.get());
    const auto* grid = dynamic_cast<SaffraFilter::OVFaceLiftingOptFilter*>(filter(f))->grid();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->columns(), 70);
    EXPECT_EQ(grid->rows(), 124);
}

// However far the output's shape is from the columns asked for, the grid
// still covers it: with no effect on, the frame comes out as it went in.
// (Too few rows would leave the output empty or fail to build the mesh; too
// many would run past what 16-bit indices reach and tear the picture.)
TEST_F(OVFaceLifting, AnyOutputShapeIsCoveredByTheGrid) {
    const struct {
        float columns;
        int w, h;
    } cases[] = {{5, 640, 64}, {5, 640, 150}, {150, 64, 640}, {70, 720, 1280}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.columns << " columns on " << c.w << "x" << c.h);
        const unsigned f = create("OVFaceLiftingOptFilter");
        setFloat(f, "MeshCol", c.columns);
        const Image in = GradientFrame(c.w, c.h);
        const Image got = apply(f, in, frame_.get());
        EXPECT_LE(Compare(got.px, in.px).max, 2);
    }
}

// A main pass that does not build is answered with the error pass: the
// faces are then copied through, with the warning once, and not drawn by
// the error pass.
TEST_F(OVFaceLifting, AMainPassThatDoesNotBuildCopiesFacesThrough) {
    const SaffraFilter::ShaderPassSource* built = SaffraFilter::FindShaderPass("ovfacelifting_opt_pass");
    ASSERT_NE(built, nullptr);
    ASSERT_NE(built->vertex, nullptr);
    const SaffraFilter::ShaderPassSource kept = *built;
    ASSERT_TRUE(SaffraFilter::ProvideShaderPassSource("ovfacelifting_opt_pass", "no shader", "no shader"));
    engine_test::LogCapture log;
    const unsigned f = create("OVFaceLiftingOptFilter");
    setFloat(f, "BigEyeIntensity", 1);
    const Image in = GradientFrame(W, H);
    const Image got = apply(f, in, frame_.get());
    apply(f, in, frame_.get());
    SaffraFilter::ProvideShaderPassSource("ovfacelifting_opt_pass", kept.vertex, kept.fragment);
    EXPECT_EQ(Compare(got.px, in.px).max, 0);
    EXPECT_EQ(log.count("OVFaceLiftingOptFilter use separate pass!"), 1u);
}

// The debug picture is the input with the landmarks marked, also while a
// main pass that does not build has the faces copied through.
TEST_F(OVFaceLifting, DebugPictureMarksTheLandmarksWhileCopyingThrough) {
    const SaffraFilter::ShaderPassSource kept = *SaffraFilter::FindShaderPass("ovfacelifting_opt_pass");
    ASSERT_TRUE(SaffraFilter::ProvideShaderPassSource("ovfacelifting_opt_pass", "no shader", "no shader"));
    const Image in = GradientFrame(W, H);
    const unsigned f = create("OVFaceLiftingOptFilter");
    filter(f)->setDebug(true);
    Image debug;
    const Image got = apply(f, in, frame_.get(), &debug);
    SaffraFilter::ProvideShaderPassSource("ovfacelifting_opt_pass", kept.vertex, kept.fragment);
    EXPECT_EQ(Compare(got.px, in.px).max, 0);
    // Landmark 46 at (0.50, 0.52) of the frame, not corrected for the aspect.
    const uint8_t* nose = &debug.px[(size_t(25) * W + 32) * 4];
    EXPECT_EQ(nose[0], 0);
    EXPECT_EQ(nose[1], 255);
    EXPECT_EQ(nose[2], 0);
    const size_t corner = (size_t(2) * W + 2) * 4;
    EXPECT_EQ(std::memcmp(&debug.px[corner], &in.px[corner], 4), 0);
}

}  // namespace
