// The built-in face layouts, the reduction tables and the forehead
// projection.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <set>

#include "effects/engine/FrameData.h"
#include "effects/face/FaceMeshSupport.h"

using namespace SaffraFilter;

namespace {

struct LayoutCase {
    const char* name;
    FaceLayout (*layout)();
    int vertices, triangles;
};

class Layouts : public ::testing::TestWithParam<LayoutCase> {};

// Every triangle names a vertex of the layout, has area and is wound
// clockwise with y up, so back-face culling keeps it.
TEST_P(Layouts, CountsAndClockwiseTriangles) {
    const FaceLayout l = GetParam().layout();
    EXPECT_EQ(l.vertices, GetParam().vertices);
    ASSERT_EQ(l.triangles, GetParam().triangles);
    std::set<int> used;
    for (int t = 0; t < l.triangles; ++t) {
        const uint16_t* i = &l.indices[3 * t];
        for (int k = 0; k < 3; ++k) {
            ASSERT_LT(i[k], l.vertices);
            used.insert(i[k]);
        }
        const float* a = &l.coords[2 * i[0]];
        const float* b = &l.coords[2 * i[1]];
        const float* c = &l.coords[2 * i[2]];
        EXPECT_LT((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]), 0) << "triangle " << t;
    }
    EXPECT_EQ(static_cast<int>(used.size()), l.vertices);
}

INSTANTIATE_TEST_SUITE_P(Face, Layouts,
                         ::testing::Values(LayoutCase{"landmarks", &LandmarkLayout, 106, 163},
                                           LayoutCase{"mask", &MaskLayout, 111, 174},
                                           LayoutCase{"weight", &WeightMapLayout, 111, 182},
                                           LayoutCase{"sticker", &StickerLayout, 149, 250},
                                           LayoutCase{"swapFace", &SwapFaceLayout, 106, 159},
                                           LayoutCase{"swapMask", &SwapMaskLayout, 106, 167}),
                         [](const auto& info) { return std::string(info.param.name); });

std::set<std::array<int, 3>> TriangleSet(const FaceLayout& l) {
    std::set<std::array<int, 3>> out;
    for (int t = 0; t < l.triangles; ++t) {
        std::array<int, 3> tri{l.indices[3 * t], l.indices[3 * t + 1], l.indices[3 * t + 2]};
        std::sort(tri.begin(), tri.end());
        out.insert(tri);
    }
    return out;
}

TEST(FaceLayouts, TellingRows) {
    const FaceLayout mask = MaskLayout(), sticker = StickerLayout(), weight = WeightMapLayout();
    EXPECT_FLOAT_EQ(mask.coords[2 * 108], 0.4952f);
    EXPECT_FLOAT_EQ(mask.coords[2 * 108 + 1], 0.0206f);
    EXPECT_FLOAT_EQ(SwapFaceLayout().coords[0], 0.15012f);
    EXPECT_FLOAT_EQ(SwapFaceLayout().coords[1], 0.35474f);
    const auto m = TriangleSet(mask), w = TriangleSet(weight), s = TriangleSet(sticker);
    for (auto t : {std::array<int, 3>{57, 73, 104}, {1, 2, 52}, {0, 1, 52}, {0, 33, 106}, {35, 106, 107}})
        EXPECT_TRUE(m.count(t)) << t[0] << "," << t[1] << "," << t[2];
    EXPECT_TRUE(w.count({84, 96, 103}) && !m.count({84, 96, 103}));
    EXPECT_FALSE(TriangleSet(LandmarkLayout()).count({0, 33, 106}));
    // The ring joins each contour point to its outer copy.
    EXPECT_TRUE(s.count({0, 111, 112}) && s.count({0, 1, 112}) && s.count({1, 112, 113}));
    // The outer ring lies outside the contour, away from the nose bridge.
    const float mx = mask.coords[2 * 43], my = mask.coords[2 * 43 + 1];
    for (int j = 0; j <= 32; ++j)
        EXPECT_GT(std::hypot(sticker.coords[2 * (111 + j)] - mx, sticker.coords[2 * (111 + j) + 1] - my),
                  std::hypot(sticker.coords[2 * j] - mx, sticker.coords[2 * j + 1] - my));
}

// Where packages expect the built-in atlases' telling vertices: the mask
// (and the 2D mask's landmarks taken from it), the weight map on the
// reference face, and the sticker with its outline ring.
TEST(FaceLayouts, AtlasVerticesWherePackagesExpectThem) {
    struct Row {
        const char* layout;
        FaceLayout (*get)();
        int vertex;
        float u, v;
    };
    const Row rows[] = {
        {"mask", &MaskLayout, 0, 0.0829f, 0.4131f},
        {"mask", &MaskLayout, 2, 0.0812f, 0.4998f},
        {"mask", &MaskLayout, 104, 0.2755f, 0.4098f},
        {"mask", &MaskLayout, 105, 0.6733f, 0.4134f},
        {"mask", &MaskLayout, 106, 0.1338f, 0.1703f},
        {"mask", &MaskLayout, 110, 0.8998f, 0.1828f},
        {"landmarks", &LandmarkLayout, 0, 0.0829f, 0.4131f},
        {"landmarks", &LandmarkLayout, 104, 0.2755f, 0.4098f},
        {"weight", &WeightMapLayout, 0, 0.15012f, 0.35474f},
        {"sticker", &StickerLayout, 0, 0.190675f, 0.436372f},
        {"sticker", &StickerLayout, 16, 0.488406f, 0.877418f},
        {"sticker", &StickerLayout, 32, 0.808905f, 0.433662f},
        {"sticker", &StickerLayout, 74, 0.342377f, 0.439669f},
        {"sticker", &StickerLayout, 77, 0.658215f, 0.442535f},
        {"sticker", &StickerLayout, 106, 0.236611f, 0.258907f},
        {"sticker", &StickerLayout, 108, 0.516835f, 0.130712f},
        {"sticker", &StickerLayout, 110, 0.76172f, 0.260832f},
        {"sticker", &StickerLayout, 111, 0.084892f, 0.418164f},
        {"sticker", &StickerLayout, 127, 0.481172f, 1.0052f},
        {"sticker", &StickerLayout, 143, 0.907757f, 0.414558f},
        {"sticker", &StickerLayout, 144, 0.146033f, 0.181959f},
        {"sticker", &StickerLayout, 146, 0.519011f, 0.011331f},
        {"sticker", &StickerLayout, 148, 0.844954f, 0.18452f},
    };
    for (const Row& r : rows) {
        const FaceLayout l = r.get();
        EXPECT_NEAR(l.coords[2 * r.vertex], r.u, 2e-5) << r.layout << " " << r.vertex;
        EXPECT_NEAR(l.coords[2 * r.vertex + 1], r.v, 2e-5) << r.layout << " " << r.vertex;
    }
}

// The mask and sticker atlases bend the reference face without folding it:
// every triangle keeps its turning sense on the reference face.
TEST(FaceLayouts, AtlasesFoldNoTriangle) {
    const FaceLayout reference = WeightMapLayout();
    for (FaceLayout (*get)() : {&MaskLayout, &StickerLayout, &LandmarkLayout}) {
        const FaceLayout l = get();
        for (int t = 0; t < l.triangles; ++t) {
            const uint16_t* i = &l.indices[3 * t];
            if (i[0] >= reference.vertices || i[1] >= reference.vertices || i[2] >= reference.vertices) continue;
            const float* a = &reference.coords[2 * i[0]];
            const float* b = &reference.coords[2 * i[1]];
            const float* c = &reference.coords[2 * i[2]];
            EXPECT_LT((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]), 0) << "triangle " << t;
        }
    }
}

TEST(FaceLayouts, ReductionTables) {
    EXPECT_EQ(MaskReduction68[16], 32);
    EXPECT_EQ(MaskReduction68[17], 33);
    EXPECT_EQ(MaskReduction68[48], 84);
    EXPECT_EQ(Face2dReduction68[0], 32);
    EXPECT_EQ(Face2dReduction68[16], 0);
    EXPECT_EQ(Face2dReduction68[67], 101);
    for (const uint16_t* table : {MaskReduction68, Face2dReduction68})
        EXPECT_EQ(std::set<int>(table, table + 68).size(), 68u);
}

TEST(FaceLayouts, ForeheadThroughTheHeadPose) {
    _SF_FaceFrameData face{};
    const float id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    memcpy(face.headPose.modelViewMat, id, sizeof id);
    memcpy(face.headPose.projectionMat, id, sizeof id);
    Vec2f out[5];
    ProjectForehead(face, out);
    // y is reflected, w stays 1.
    EXPECT_FLOAT_EQ(out[2].x, -0.4382f);
    EXPECT_FLOAT_EQ(out[2].y, 134.6711f);
    // A perspective projection divides by the depth the model-view gives.
    const float mv[16] = {0.01f, 0, 0, 0, 0, 0.01f, 0, 0, 0, 0, 0.01f, 0, 0, 0, -2, 1};
    const float proj[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, -1, 0, 0, -0.2f, 0};
    memcpy(face.headPose.modelViewMat, mv, sizeof mv);
    memcpy(face.headPose.projectionMat, proj, sizeof proj);
    ProjectForehead(face, out);
    for (int k = 0; k < 5; ++k) {
        const float* f = HeadForeheadPoints[k];
        const float w = -(0.01f * f[2] - 2);
        EXPECT_NEAR(out[k].x, 0.01f * f[0] / w, 1e-5);
        EXPECT_NEAR(out[k].y, -0.01f * f[1] / w, 1e-5);
    }
}

// A face record without a pose (all matrices zero) puts every forehead
// point on the camera plane: the points stay finite, at the centre, so the
// mesh is not spread to infinity or drawn from NaN coordinates.
TEST(FaceLayouts, AForeheadOnTheCameraPlaneStaysFinite) {
    _SF_FaceFrameData face{};
    Vec2f out[5];
    ProjectForehead(face, out);
    for (int k = 0; k < 5; ++k) {
        EXPECT_TRUE(std::isfinite(out[k].x) && std::isfinite(out[k].y)) << k;
        EXPECT_EQ(out[k].x, 0.0f);
        EXPECT_EQ(out[k].y, 0.0f);
    }
}

}  // namespace
