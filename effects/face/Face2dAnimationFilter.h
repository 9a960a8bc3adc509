#pragma once
// Up to ten flat sticker animations for every tracked face, composited
// over the picture one after another: each either pinned to the face (a
// quad whose three anchor points follow three landmarks through an affine
// fit) or placed on the screen (sized by its image and anchored per
// orientation, shrunk to fit). Animations can be made to play only while
// the mouth is open or closed, and only in portrait or landscape.

#include <cstdint>
#include <memory>
#include <string>

#include "effects/face/FaceMeshSupport.h"

namespace SaffraFilter {

// One animation (120 bytes). The frame paths live in the caller's array
// of pngPathArrCount 1024-byte entries.
struct _SF_2dAnimationData {
    char (*pngPathArr)[1024];
    uint32_t pngPathArrCount;
    int32_t timeInterval;
    int32_t spaceTime;
    int32_t blendMode;
    float opacity;
    float rectTextureCoords[8];
    int16_t alignFaceIndices[3];
    float alignFaceTextureCoords[6];
    int32_t imageWidth;
    int32_t imageHeight;
    float portraitOffset[2];
    float landscapeOffset[2];
};
static_assert(sizeof(_SF_2dAnimationData) == 120, "an animation entry is 120 bytes");

// Ext data (1216 bytes).
struct Face2dAnimationExtData {
    _SF_2dAnimationData animations[10];
    uint32_t animationArrCount;
    int32_t triggers;
    float openMouthThreshold;
};
static_assert(sizeof(Face2dAnimationExtData) == 1216, "the 2D face animation block is 1216 bytes");

constexpr uint32_t kMax2dAnimations = 10;

SF_FACE_MESH_FILTER(Face2dAnimationFilter, bool isAllowSameInputOutput() const override;
                    void restartAnimation() override{})

}  // namespace SaffraFilter
