#pragma once
// The animated facial mask: a sequence of mask images played over time,
// the current one drawn onto every tracked face through the facial mask's
// landmark mesh, forehead projection, blend passes or seamless blend.

#include <cstdint>
#include <memory>
#include <string>

#include "effects/face/FaceMeshSupport.h"

namespace SaffraFilter {

// Ext data (87164 bytes).
struct FacialMaskAnimationExtData {
    char maskPngArr[80][1024];
    uint32_t maskPngArrCount;
    char weightMapPath[1024];
    uint32_t timeInterval;
    int32_t reserved0;
    float reserved1;
    float textureCoords[222];
    uint32_t textureCoordsCount;
    uint16_t indices[600];
    uint32_t indicesCount;
    float weightMapTextureCoords[222];
    uint32_t weightMapTextureCoordsCount;
    uint16_t weightMapIndices[600];
    uint32_t weightMapIndicesCount;
    int32_t blendMode;
    int32_t isSeamlessBlend;
    int32_t landmarkMode;
};
static_assert(sizeof(FacialMaskAnimationExtData) == 87164, "the animated mask block is 87164 bytes");

SF_FACE_MESH_FILTER(FacialMaskAnimationFilter, void restartAnimation() override{})

}  // namespace SaffraFilter
