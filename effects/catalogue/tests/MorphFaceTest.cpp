// The face morph's spline warp, script morph and landmark alignment on
// small point sets whose results are known exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "effects/catalogue/MorphFace.h"

using SaffraFilter::MorphFace;
using SaffraFilter::Vec2f;

namespace {

// One landmark at the image centre of 100 x 100, moved to (target x, 50),
// on a 4 x 4 grid whose vertex (2, 2) is that landmark.
struct OneLandmark {
    explicit OneLandmark(float targetX) : morph(nullptr) {
        const float source[2] = {50, 50}, target[2] = {targetX, 50};
        morph.init(source, target, 1, 100, 100);
        morph.setSubdivisionNum(4, 4);
    }
    MorphFace morph;
};

TEST(MorphFace, SplineMovesTheLandmarkAndKeepsTheBorder) {
    OneLandmark m(60);
    std::vector<Vec2f> pos(25);
    for (float intensity : {1.0f, 0.5f, 0.0f}) {
        SCOPED_TRACE(intensity);
        m.morph.updateTargetVerticesPos(pos.data(), intensity);
        EXPECT_NEAR(pos[12].x, 2 * (50 + 10 * intensity) / 100 - 1, 1e-4);
        EXPECT_NEAR(pos[12].y, 0.0f, 1e-4);
        for (int r = 0; r <= 4; ++r)
            for (int k = 0; k <= 4; ++k)
                if (r == 0 || r == 4 || k == 0 || k == 4) {
                    EXPECT_EQ(pos[r * 5 + k].x, 2.0f * k / 4 - 1);
                    EXPECT_EQ(pos[r * 5 + k].y, 2.0f * r / 4 - 1);
                }
    }
    std::vector<Vec2f> tex(25);
    m.morph.updateTargetVerticesTex(tex.data());
    EXPECT_EQ(tex[7].x, 0.5f);
    EXPECT_EQ(tex[7].y, 0.25f);
}

TEST(MorphFace, NoDisplacementLeavesTheGrid) {
    OneLandmark m(50);
    std::vector<Vec2f> pos(25);
    m.morph.updateTargetVerticesPos(pos.data(), 1);
    for (int r = 0; r <= 4; ++r)
        for (int k = 0; k <= 4; ++k) {
            EXPECT_NEAR(pos[r * 5 + k].x, 2.0f * k / 4 - 1, 1e-5);
            EXPECT_NEAR(pos[r * 5 + k].y, 2.0f * r / 4 - 1, 1e-5);
        }
}

// The fit hides nothing: a landmark that is no number makes the warped grid
// no number inside the border, which stays where it is.
TEST(MorphFace, ALandmarkThatIsNoNumberComesThroughTheFit) {
    MorphFace morph(nullptr);
    const float source[2] = {50, 50}, target[2] = {std::numeric_limits<float>::quiet_NaN(), 50};
    morph.init(source, target, 1, 100, 100);
    morph.setSubdivisionNum(4, 4);
    std::vector<Vec2f> pos(25);
    morph.updateTargetVerticesPos(pos.data(), 1);
    EXPECT_TRUE(std::isnan(pos[12].x));
    EXPECT_TRUE(std::isnan(pos[6].x));
    EXPECT_FALSE(std::isnan(pos[6].y));
    EXPECT_EQ(pos[0].x, -1.0f);
    EXPECT_EQ(pos[24].y, 1.0f);
}

TEST(MorphFace, ScriptMorphFollowsTheProgress) {
    OneLandmark m(60);
    m.morph.setDuration(10);
    std::vector<float> source(100), target(100);
    struct Case {
        float time, progress;
    } cases[] = {{5, 0.5f}, {0, 0}, {10, 1}, {25, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        m.morph.updateVertices(source.data(), target.data(), c.time);
        const float* s = &source[4 * 12];
        const float* t = &target[4 * 12];
        EXPECT_NEAR(s[0], (50 + 10 * c.progress) / 100, 1e-4);
        EXPECT_NEAR(s[1], 0.5f, 1e-4);
        EXPECT_EQ(s[2], 0.5f);
        EXPECT_EQ(s[3], 0.5f);
        EXPECT_EQ(t[0], s[0]);
        EXPECT_NEAR(t[2], 0.6f, 1e-4);
        // A border vertex carries its grid place twice in both meshes.
        EXPECT_EQ(source[4 * 4 + 0], 1.0f);
        EXPECT_EQ(target[4 * 4 + 2], 1.0f);
        EXPECT_EQ(target[4 * 4 + 3], 0.0f);
    }
}

// Nothing divides by zero: a morph whose duration was never set shows the
// whole warp from its first frame, and one without a grid leaves the
// caller's arrays as they were.
TEST(MorphFace, NothingDividesByZeroWithoutADurationOrAGrid) {
    OneLandmark m(60);
    std::vector<float> source(100), target(100);
    for (float time : {0.0f, 3.0f}) {
        SCOPED_TRACE(time);
        m.morph.updateVertices(source.data(), target.data(), time);
        EXPECT_NEAR(source[4 * 12], 0.6f, 1e-4);
        EXPECT_NEAR(target[4 * 12 + 2], 0.6f, 1e-4);
    }
    MorphFace bare(nullptr);
    const float point[2] = {50, 50};
    bare.init(point, point, 1, 100, 100);
    float a[4] = {7, 7, 7, 7}, b[4] = {7, 7, 7, 7};
    Vec2f pos[1] = {{7, 7}}, tex[1] = {{7, 7}};
    bare.updateVertices(a, b, 1);
    bare.updateTargetVerticesPos(pos, 1);
    bare.updateTargetVerticesTex(tex);
    for (float v : {a[0], a[3], b[0], b[3], pos[0].x, pos[0].y, tex[0].x, tex[0].y}) EXPECT_EQ(v, 7.0f);
}

TEST(MorphFace, IndicesOfTheGrid) {
    MorphFace morph(nullptr);
    uint16_t none[4] = {7, 7, 7, 7};
    morph.updateIndices(none);
    EXPECT_EQ(none[0], 7);
    morph.setSubdivisionNum(2, 1);
    std::vector<uint16_t> idx(12);
    morph.updateIndices(idx.data());
    EXPECT_EQ(idx, (std::vector<uint16_t>{0, 3, 4, 0, 4, 1, 1, 4, 5, 1, 5, 2}));
    // Grids that 16-bit indices cannot reach, empty ones, and sizes whose
    // vertex count would wrap a 32-bit int are refused.
    const int big = std::numeric_limits<int>::max();
    for (const auto& [cols, rows] : {std::pair{300, 300}, {0, 5}, {big, 1}, {1, big}, {big, big}, {65535, 1}}) {
        morph.setSubdivisionNum(cols, rows);
        EXPECT_EQ(morph.cols(), 2) << cols << " x " << rows;
        EXPECT_EQ(morph.rows(), 1) << cols << " x " << rows;
    }
}

TEST(MorphFace, AlignsLandmarksBySimilarity) {
    MorphFace morph(nullptr);
    const std::vector<float> source = {0.1f, 0.1f, 0.5f, 0.2f, 0.3f, 0.6f, 0.8f, 0.7f};
    // Shifted by 10 and 20 pixels on 100 x 100.
    std::vector<float> shifted(source.size()), out(source.size());
    for (size_t i = 0; i < source.size(); i += 2) shifted[i] = source[i] + 0.1f, shifted[i + 1] = source[i + 1] + 0.2f;
    ASSERT_TRUE(morph.resultLandMarks(source.data(), shifted.data(), out.data(), 4, 100, 100, 100, 100));
    for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], shifted[i], 1e-5);
    // Turned a quarter and doubled about the origin, onto a 200 x 200 target.
    std::vector<float> turned(source.size());
    for (size_t i = 0; i < source.size(); i += 2) turned[i] = -source[i + 1], turned[i + 1] = source[i];
    ASSERT_TRUE(morph.resultLandMarks(source.data(), turned.data(), out.data(), 4, 100, 100, 200, 200));
    for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], turned[i], 1e-5);
    // Points that do not spread are matched by their centres.
    const std::vector<float> same = {0.5f, 0.5f, 0.5f, 0.5f};
    const std::vector<float> moved = {0.6f, 0.5f, 0.6f, 0.5f};
    ASSERT_TRUE(morph.resultLandMarks(same.data(), moved.data(), out.data(), 2, 100, 100, 100, 100));
    EXPECT_NEAR(out[0], 0.6f, 1e-6);
    EXPECT_FALSE(morph.resultLandMarks(nullptr, moved.data(), out.data(), 2, 100, 100, 100, 100));
}

}  // namespace
