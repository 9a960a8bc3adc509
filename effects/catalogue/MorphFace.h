#pragma once
// Warps a regular grid over an image so that source landmarks move onto
// target landmarks: a thin-plate spline fitted to the landmark
// displacements (eight anchors pin the image border) and solved in double
// precision. Hands out the warped grid's vertices and 16-bit triangles for
// a 2D mesh renderer, a time-driven morph for scripts, and the
// least-squares similarity alignment of one landmark set onto another.
// No GL; the caller's thread only.

#include <cstdint>
#include <memory>

#include "effects/foundation/MathTypes.h"

namespace SaffraFilter {

class Context;
class MorphFacePrivate;

class MorphFace {
public:
    explicit MorphFace(Context* context);
    virtual ~MorphFace();
    MorphFace(const MorphFace&) = delete;
    MorphFace& operator=(const MorphFace&) = delete;

    // count x, y pairs of each (pixels); the anchors are appended. Always
    // true; a negative count counts as none.
    bool init(const float* sourcePoints, const float* targetPoints, int count, int width, int height);
    void setDuration(float duration);
    // Grid cells across and down (each at least 1, and no more vertices than
    // 16-bit indices reach).
    void setSubdivisionNum(int cols, int rows);
    // Script morph at `time`: 4 floats a grid vertex into each array.
    void updateVertices(float* sourceMesh, float* targetMesh, float time);
    // (cols + 1) x (rows + 1) positions in normalised device coordinates.
    void updateTargetVerticesPos(Vec2f* positions, float intensity);
    // (cols + 1) x (rows + 1) texture coordinates.
    void updateTargetVerticesTex(Vec2f* texCoords);
    // 6 x cols x rows indices.
    void updateIndices(uint16_t* indices);
    // Aligns the source points (scaled by the source size) onto the target
    // points (scaled by the target size); writes 2 x count floats normalised
    // to the target size. False, writing nothing, for a null array.
    bool resultLandMarks(const float* sourcePoints, const float* targetPoints, float* out, int count, int sourceWidth,
                         int sourceHeight, int targetWidth, int targetHeight);
    int cols() const;
    int rows() const;

private:
    std::unique_ptr<MorphFacePrivate> d_;
};

}  // namespace SaffraFilter
