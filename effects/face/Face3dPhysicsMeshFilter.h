#pragma once
// A catching game played with the head: a 3D cookie drops under simulated
// gravity in front of the face, bounces off an invisible face collider (a
// box with a cone for the nose) that turns with the head, and is eaten when
// it has touched the trigger box at the mouth while the mouth is open; a
// cookie that falls too far is replaced. The bodies live in the context's
// physics world, the visible nodes in a group of the context's 3D scene.

#include <cstdint>
#include <memory>
#include <string>

#include "effects/face/FaceMeshSupport.h"

namespace SaffraFilter {

class Node;
class RendererTreeNode;
class RigidBody;

// Ext data (4096 bytes).
struct Face3dPhysicsMeshExtData {
    char texturePaths[2][1024];
    char face_path[1024];
    char cookie_path[1024];
};
static_assert(sizeof(Face3dPhysicsMeshExtData) == 4096, "the physics catch block is 4096 bytes");

// The rotation of the head filters from angles in degrees: first about z,
// then x, then y.
Quaternion HeadRotationDegrees(float x, float y, float z);

SF_FACE_MESH_FILTER(
    Face3dPhysicsMeshFilter, bool isAllowSameInputOutput() const override { return false; }
    // The game's pieces, for inspection.
    RendererTreeNode* cookie() const;
    RigidBody * cookieBody() const; RigidBody * faceBody() const; RigidBody * mouthBody() const; Node * mouth() const;
    bool cookieHitMouth() const;)

}  // namespace SaffraFilter
