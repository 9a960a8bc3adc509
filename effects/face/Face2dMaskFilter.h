#pragma once
// The plain face mask: one mask image warped onto every tracked face over
// a mesh of the landmarks alone (no forehead, no head pose) and joined to
// the frame through one of the 20 blend passes; the normal mode at full
// intensity draws straight over the frame with alpha.

#include <cstdint>
#include <memory>
#include <string>

#include "effects/face/FaceMeshSupport.h"

namespace SaffraFilter {

// Ext data (3088 bytes).
struct Face2dMaskExtData {
    char faceMaskPath[1024];
    float textureCoords[212];
    uint32_t textureCoordsCount;
    uint16_t indices[600];
    uint32_t indicesCount;
    int32_t blendMode;
    int32_t landmarkMode;
};
static_assert(sizeof(Face2dMaskExtData) == 3088, "the 2D mask block is 3088 bytes");

SF_FACE_MESH_FILTER(Face2dMaskFilter)

}  // namespace SaffraFilter
