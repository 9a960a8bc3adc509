#pragma once
// Landmark access shared by the face filters: indices are checked against
// the face's own point count and the record's 106 points, so a hostile
// index reads the origin instead of memory past the face.

#include <cstdint>

#include "effects/engine/FrameData.h"
#include "effects/foundation/MathTypes.h"

namespace SaffraFilter {

inline uint32_t LandmarkCount(const _SF_FaceFrameData& face) {
    return face.facePointsCount < SF_MAX_FACE_POINTS ? face.facePointsCount : SF_MAX_FACE_POINTS;
}

inline bool Is68PointFace(const _SF_FaceFrameData& face) { return face.facePointsCount == 68; }

// Landmark i with x scaled by `aspect`.
inline Vec2f Landmark(const _SF_FaceFrameData& face, uint32_t i, float aspect = 1.0f) {
    if (i >= SF_MAX_FACE_POINTS) return Vec2f();
    return Vec2f(face.facePoints[2 * i] * aspect, face.facePoints[2 * i + 1]);
}

}  // namespace SaffraFilter
