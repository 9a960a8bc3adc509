#pragma once
// Records of legacy models as the bundle readers and the OBJ importer hand
// them over; the caller owns them. Meshes with interleaved vertices, their
// attribute layout, parts (index lists with ids and boxes) and blend shapes;
// node trees with model parts; materials with textures, render-state words
// and shader properties; skeletal clips.

#include <cfloat>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "effects/foundation/MathTypes.h"

namespace SaffraFilter {

struct BoundingBox {
    Vec3f min{FLT_MAX, FLT_MAX, FLT_MAX};
    Vec3f max{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    // A degenerate box (min and max within 1e-4 on every axis, the empty box
    // included) is replaced by the other; true when anything changed.
    bool makeUnion(const BoundingBox& other);
    bool isDegenerate() const;
    // Transformed in place by a column-major matrix: the axis-aligned box
    // around the transformed corners.
    void transform(const Matrix4f& m);
};

// Adds an attribute of `components` floats to a vertex's stride in bytes;
// false when the attribute's bytes or the stride would pass what a 32-bit
// size holds (a larger one would wrap, to no stride at all at 2^30
// components).
inline bool AddAttributeBytes(int64_t& stride, uint64_t components) {
    if (components > uint64_t(INT32_MAX) / 4) return false;
    stride += int64_t(components) * 4;
    return stride <= INT32_MAX;
}

struct MeshVertexAttrib {
    int32_t size = 0;       // float components
    uint32_t type = 0;      // GL component type
    int32_t attribute = 0;  // slot: 0 position, 1 colour, 2 texture coordinate, … 6 normal, …; -1 unknown
    int32_t sizeInBytes = 0;
};

struct BlendShapeFrameLegacy {
    float frameWeight = 0;      // percent
    std::vector<float> deltas;  // nine a vertex: position, normal, tangent
};

struct MeshBlendShape {
    std::string name;
    float weight = 0;  // percent
    std::vector<BlendShapeFrameLegacy> frames;
};

struct MeshData {
    std::string name;
    std::vector<float> vertices;
    int32_t vertexSizeInFloat = 0;  // floats in `vertices`, all vertices
    std::vector<std::vector<uint16_t>> partIndices;
    std::vector<std::string> partIds;
    std::vector<BoundingBox> partBoxes;
    int32_t partCount = 0;
    std::vector<MeshVertexAttrib> attributes;
    int32_t attribCount = 0;
    std::vector<MeshBlendShape> blendShapes;
};

struct MeshDatas {
    MeshDatas() = default;
    ~MeshDatas() { resetData(); }
    MeshDatas(const MeshDatas&) = delete;
    MeshDatas& operator=(const MeshDatas&) = delete;
    void resetData() {
        for (MeshData* m : meshes) delete m;
        meshes.clear();
    }
    void clear() { resetData(); }
    std::vector<MeshData*> meshes;
};

// One drawable piece of a node: a mesh part with its material, optionally
// skinned by named bones.
class ModelData {
public:
    virtual ~ModelData() = default;
    virtual void resetData() {
        bones.clear();
        bindPoses.clear();
    }
    std::string meshPartId;
    std::string materialId;
    std::vector<std::string> bones;
    std::vector<Matrix4f> bindPoses;
};

class ParticleSystemDataLegacy;
class BundleReader;

// The reader of a node's particle system in binary bundles of version 2.3
// and later (presence byte, then the description; `v23` for 2.3 itself) and
// its release. Installed by the particle systems; without one, a node that
// carries a system cannot be read past it.
using ParticleSystemReadFunc = ParticleSystemDataLegacy* (*)(BundleReader& reader, bool v23);
using ParticleSystemReleaseFunc = void (*)(ParticleSystemDataLegacy* data);
void SetParticleSystemBundleReader(ParticleSystemReadFunc read, ParticleSystemReleaseFunc release);
ParticleSystemReadFunc ParticleSystemBundleReader();
void ReleaseBundleParticleSystem(ParticleSystemDataLegacy* data);

class NodeData {
public:
    NodeData() = default;
    NodeData(const NodeData&) = delete;
    NodeData& operator=(const NodeData&) = delete;
    virtual ~NodeData() {
        for (ModelData* p : parts) delete p;
        for (NodeData* c : children) delete c;
        ReleaseBundleParticleSystem(particleSystem);
    }
    virtual void resetData() {
        id.clear();
        transform = Matrix4f();
        for (ModelData* p : parts) delete p;
        for (NodeData* c : children) delete c;
        parts.clear();
        children.clear();
    }
    std::string id;
    Matrix4f transform;
    Vec3f localPosition{0, 0, 0};
    Quaternion localRotation{0, 0, 0, 0};
    Vec3f localScale{0, 0, 0};
    bool active = true;
    std::vector<ModelData*> parts;
    ParticleSystemDataLegacy* particleSystem = nullptr;  // taken out by the consumer
    std::vector<NodeData*> children;
};

class NodeDatas {
public:
    NodeDatas() = default;
    virtual ~NodeDatas() { resetData(); }
    NodeDatas(const NodeDatas&) = delete;
    NodeDatas& operator=(const NodeDatas&) = delete;
    void resetData() {
        for (NodeData* n : skeleton) delete n;
        for (NodeData* n : nodes) delete n;
        skeleton.clear();
        nodes.clear();
    }
    void clear() { resetData(); }
    std::vector<NodeData*> skeleton;
    std::vector<NodeData*> nodes;
};

struct NTextureData {
    std::string id;        // the texture property it feeds
    std::string filename;  // inside the model's folder, or empty
    int32_t type = 0;      // 2 DIFFUSE, … 10 REFLECTION (cube map)
    uint32_t wrapModeU = 0;
    uint32_t wrapModeV = 0;
};

struct NMaterialPropertyData {
    enum Type : int32_t { Color = 0, Float = 1, Vector = 2, Texture = 3, SFTexture = 4, Unknown = -1 };
    static Type typeFromString(const std::string& word);
    std::string name;
    Type type = Unknown;
    float value[4] = {0, 0, 0, 0};
    void* texture = nullptr;  // not owned; null as loaded
};

struct NMaterialData {
    std::vector<NTextureData> textures;
    std::string id;
    std::string shader;
    std::string blend;
    std::string cull;
    std::string zWrite;
    std::string zTest;
    std::string frontFace;
    int32_t queue = 0;
    std::vector<NMaterialPropertyData> properties;
};

struct MaterialDatas {
    void resetData() { materials.clear(); }
    std::vector<NMaterialData> materials;
};

// One skin: the bones deforming a mesh with their bind poses, and the
// skeleton's rest transforms and links. Bones are numbered skin bones first,
// then node bones.
struct SkinData {
    void resetData() {
        skinBoneNames.clear();
        nodeBoneNames.clear();
        bindPoses.clear();
        skinBoneOrigins.clear();
        nodeBoneOrigins.clear();
        boneChildren.clear();
        rootBoneIndex = -1;
    }
    void addSkinBoneNames(const std::string& name);
    void addNodeBoneNames(const std::string& name);
    int32_t getBoneNameIndex(const std::string& name) const;

    std::vector<std::string> skinBoneNames;
    std::vector<std::string> nodeBoneNames;
    std::vector<Matrix4f> bindPoses;
    std::vector<Matrix4f> skinBoneOrigins;
    std::vector<Matrix4f> nodeBoneOrigins;
    std::map<int32_t, std::vector<int32_t>> boneChildren;
    int32_t rootBoneIndex = -1;
};

// One skeletal clip: key lists per bone name, in file order.
struct Animation3DData {
    struct Vec3Key {
        float time = 0;
        Vec3f value;
    };
    struct QuatKey {
        float time = 0;
        Quaternion value;
    };
    void resetData() {
        totalTime = 0;
        translationKeys.clear();
        rotationKeys.clear();
        scaleKeys.clear();
    }
    std::map<std::string, std::vector<Vec3Key>> translationKeys;
    std::map<std::string, std::vector<QuatKey>> rotationKeys;
    std::map<std::string, std::vector<Vec3Key>> scaleKeys;
    float totalTime = 0;
};

}  // namespace SaffraFilter
