#pragma once
// The constant data the face-swap filters share: texture coordinates of the
// 106 landmarks on a frontal reference face, and three triangulations of
// the landmarks (16-bit indices in drawing order): the whole face with the
// mouth opening left out, the same with the opening filled (for blend
// masks), and one with a closed mouth that uses no inner-lip landmark.

#include <cstdint>

namespace SaffraFilter {

extern const float FaceReferenceTexCoords[212];
constexpr int kFaceMeshTriangleCount = 159;
extern const uint16_t FaceMeshTriangles[3 * kFaceMeshTriangleCount];
constexpr int kFaceMaskTriangleCount = 167;
extern const uint16_t FaceMaskTriangles[3 * kFaceMaskTriangleCount];
constexpr int kClosedMouthTriangleCount = 151;
extern const uint16_t ClosedMouthTriangles[3 * kClosedMouthTriangleCount];

}  // namespace SaffraFilter
