#pragma once
// Paints a mask image onto every tracked face: the image follows a mesh of
// the face's landmarks and five forehead points projected through the head
// pose, then joins the frame through one of the 20 blend passes, or
// through the seamless blend that keeps the frame's local shading under
// the mask's detail inside a region given by a second warped image (the
// weight map).

#include <cstdint>
#include <memory>
#include <string>

#include "effects/face/FaceMeshSupport.h"

namespace SaffraFilter {

// Ext data (6252 bytes).
struct FacialMaskExtData {
    char maskPath[1024];
    char weightMapPath[1024];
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
static_assert(sizeof(FacialMaskExtData) == 6252, "the mask block is 6252 bytes");

SF_FACE_MESH_FILTER(FacialMaskFilter)

}  // namespace SaffraFilter
