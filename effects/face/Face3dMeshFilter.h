#pragma once
// A textured, optionally animated 3D model (a hat, glasses, horns) on
// every tracked face: a legacy render tree placed in head space by the
// face's head pose, offset, turned and scaled by the parameters, and drawn
// with depth testing through the face's own projection over a copy of the
// frame.

#include <cstdint>
#include <memory>
#include <string>

#include "effects/face/FaceMeshSupport.h"

namespace SaffraFilter {

class RendererTreeNode;

// Ext data (2068 bytes).
struct Face3dMeshExtData {
    char meshPath[1024];
    char texturePath[1024];
    uint8_t reserved[4];
    int32_t triggers;
    float openMouthThreshold;
    int32_t animationClipIndex;
    int32_t animationPlayMode;
};
static_assert(sizeof(Face3dMeshExtData) == 2068, "the 3D model block is 2068 bytes");

// The rotation that turns a vector first by c about z, then by a about x,
// then by b about y (radians): Qy(b) * Qx(a) * Qz(c).
Quaternion HeadRotation(float a, float b, float c);

SF_FACE_MESH_FILTER(
    Face3dMeshFilter, bool isAllowSameInputOutput() const override { return true; } void restartAnimation() override;
    RendererTreeNode * model() const;)

}  // namespace SaffraFilter
