#pragma once
// Draws one image, the weight map, as a flat plane fixed to each tracked
// head (following its pose, at an offset and turn in head space), blended
// by its alpha over whatever the output holds; the input is not copied in
// first. Drawn into a transparent texture it gives a face-shaped mask.

#include <memory>
#include <string>

#include "effects/face/FaceMeshSupport.h"

namespace SaffraFilter {

// The plane's place in head space: translated by (x, y, z) after a turn of
// `radians` about head z (column-major, column vectors).
Matrix4f FacePlaneTransform(float x, float y, float z, float radians);

SF_FACE_MESH_FILTER(FaceSegmentFilter)

}  // namespace SaffraFilter
