#pragma once
// An animated flat picture (PNG frames or an SVGA animation) on a plane
// fixed in head space: placed with the face's head pose, it turns, tilts
// and shrinks with the head like a card held by the face. It can show only
// while the mouth is open, or only while it is closed.

#include <cstdint>
#include <memory>
#include <string>

#include "effects/face/FaceMeshSupport.h"

namespace SaffraFilter {

// Ext data (82468 bytes).
struct Face3dPlaneAnimationExtData {
    char pngPathArr[80][1024];
    uint32_t pngPathArrCount;
    int32_t blendMode;
    float opacity;
    uint32_t timeInterval;
    int32_t triggers;
    float openMouthThreshold;
    int32_t fixedFrame;
    char svgaFile[256];
    char webmFile[256];
    float pngHeightWidthRatio;
    int32_t SvgaUseCustomTimeInterval;
};
static_assert(sizeof(Face3dPlaneAnimationExtData) == 82468, "the 3D plane animation block is 82468 bytes");

// The plane's place in head space: translated, turned about z, scaled in x.
Matrix4f FacePlaneLocal(float x, float y, float z, float radians, float scaleX);

SF_FACE_MESH_FILTER(
    Face3dPlaneAnimationFilter, bool isAllowSameInputOutput() const override;
    void restartAnimation() override {} void seekAnimation(uint64_t) override{})

}  // namespace SaffraFilter
