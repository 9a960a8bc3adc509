// The reference face tables: which landmarks each triangulation uses, and
// their shape as surfaces (Euler characteristic: a disc for the mask and
// the closed mouth, a disc with the mouth hole for the face mesh).
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>

#include "effects/catalogue/FaceMeshTables.h"

using namespace SaffraFilter;

namespace {

struct Surface {
    std::set<int> vertices;
    std::map<std::pair<int, int>, int> edges;  // undirected edge -> triangles using it
    int faces = 0;
    int euler() const { return int(vertices.size()) - int(edges.size()) + faces; }
};

Surface Of(const uint16_t* indices, int triangles) {
    Surface s;
    s.faces = triangles;
    for (int t = 0; t < triangles; ++t)
        for (int k = 0; k < 3; ++k) {
            const int a = indices[3 * t + k], b = indices[3 * t + (k + 1) % 3];
            s.vertices.insert(a);
            ++s.edges[{std::min(a, b), std::max(a, b)}];
        }
    return s;
}

TEST(FaceMeshTables, TriangulationsCoverTheFace) {
    struct Case {
        const char* name;
        const uint16_t* indices;
        int triangles;
        size_t landmarks;
        int euler;
    } cases[] = {
        {"mesh", FaceMeshTriangles, kFaceMeshTriangleCount, 106, 0},
        {"mask", FaceMaskTriangles, kFaceMaskTriangleCount, 106, 1},
        {"closed mouth", ClosedMouthTriangles, kClosedMouthTriangleCount, 98, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Surface s = Of(c.indices, c.triangles);
        EXPECT_EQ(s.vertices.size(), c.landmarks);
        EXPECT_LE(*s.vertices.rbegin(), 105);
        EXPECT_EQ(s.euler(), c.euler);
        // Every edge belongs to one or two triangles: a surface, not a fan.
        for (const auto& [edge, n] : s.edges) EXPECT_LE(n, 2) << edge.first << "-" << edge.second;
    }
    const Surface closed = Of(ClosedMouthTriangles, kClosedMouthTriangleCount);
    for (int i = 96; i <= 103; ++i) EXPECT_EQ(closed.vertices.count(i), 0u) << i;
}

TEST(FaceMeshTables, ReferenceCoordinatesLieInTheImage) {
    for (int i = 0; i < 212; ++i) {
        EXPECT_GT(FaceReferenceTexCoords[i], 0.0f);
        EXPECT_LT(FaceReferenceTexCoords[i], 1.0f);
    }
    // The nose tip is on the face's middle line, the pupils either side.
    EXPECT_NEAR(FaceReferenceTexCoords[2 * 46], 0.5f, 0.01f);
    EXPECT_LT(FaceReferenceTexCoords[2 * 104], FaceReferenceTexCoords[2 * 46]);
    EXPECT_GT(FaceReferenceTexCoords[2 * 105], FaceReferenceTexCoords[2 * 46]);
}

}  // namespace
