#pragma once
// Nodes of the legacy 3D scene: a name, an id (the node's handle in its
// scene) and a world matrix; mesh nodes add the geometry and texture they
// draw with and their render states.

#include <cstdint>
#include <string>

#include "effects/rendertree/saffra3d/GLDevice.h"
#include "effects/rendertree/saffra3d/Math3D.h"

namespace Saffra3D {

class SceneNode {
public:
    virtual ~SceneNode() = default;
    virtual uint32_t type() const = 0;

    // M = T * R * S with R turning about Z, then X, then Y (degrees).
    void setTransform(const Vec3f* translation, const Vec3f* rotation, const Vec3f* scale);
    void setTransform(const Matrix4f& matrix);
    // Translation, rotation in degrees and scale, read back from the matrix.
    void getTransform(Vec3f& translation, Vec3f& rotation, Vec3f& scale);
    Matrix4f* getTransMatrix();
    void markDirty() { changed = true; }
    void onUpdate() { changed = false; }

    std::string name;
    uint32_t id = 0;
    Matrix4f transform;
    bool changed = false;
};

class MeshNode : public SceneNode {
public:
    uint32_t type() const override { return 0; }
    std::string geometryName;
    std::string textureName;
    eCullMode cullMode = CULL_NONE;
    bool colorWriteMask = true;
    bool scissorTest = false;
    bool multisampling = false;
    bool alphaToCoverage = false;
    bool blending = false;
    eBlendFunc sourceFactor = BLEND_ZERO;
    eBlendFunc destinationFactor = BLEND_ZERO;
    bool depthWrites = true;
    bool depthTest = false;
    eDepthFunc depthFunc = DEPTH_LESS_EQUAL;
    uint32_t technique = 0;  // 0 default, 1 phong, 2 particle
};

class FaceMaskNode : public SceneNode {
public:
    uint32_t type() const override { return 1; }
};

// Kept for the file's sake: no pass draws these nodes.
class ParticleNode : public SceneNode {
public:
    uint32_t type() const override { return 2; }
    float secondsPerCycle = 1.0f;
    float particleRadius = 0.05f;
    uint32_t particleCount = 64;
};

}  // namespace Saffra3D
