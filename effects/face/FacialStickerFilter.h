#pragma once
// Paints a face-shaped image (face paint, a stylised skin) onto every
// tracked face: the image is laid over a triangle mesh whose vertices are
// the frame's landmarks (eyes widened about their centres along the head's
// roll), five forehead points of the head model projected through the
// head pose, and an outline ring scaled about a centre landmark. Drawn
// over the frame with alpha, or through one of the 20 blend passes.

#include <cstdint>
#include <memory>
#include <string>

#include "effects/face/FaceMeshSupport.h"

namespace SaffraFilter {

// Ext data (6960 bytes).
struct FacialStickerExtData {
    char maskPath[2048];
    float textureCoords[298];
    uint32_t textureCoordsCount;
    uint16_t indices[800];
    uint32_t indicesCount;
    uint8_t reserved[2096];
    int32_t blendMode;
    int32_t isBlendMode;
    int32_t landmarkMode;
    int32_t CenterpointIndex;
};
static_assert(sizeof(FacialStickerExtData) == 6960, "the sticker block is 6960 bytes");

SF_FACE_MESH_FILTER(FacialStickerFilter)

}  // namespace SaffraFilter
