#pragma once
// The in-memory form of a glTF 2.0 document with the engine's extras, and
// the lenient readers of its sections: a section that is not an array leaves
// its list as it was, an element that is not an object keeps the record's
// defaults, a member that is absent or of another JSON kind keeps its field's
// default, and nothing is reported. Numbers written as integers are accepted
// where floats are expected. Indices are stored as read; their users test
// them.

#include <cstdint>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "effects/foundation/MathTypes.h"
#include "effects/model/AnimationCurve.h"
#include "effects/physics/DynamicBone.h"

namespace SaffraFilter {

using glTFValue = rapidjson::Value;

// The list readers every section shares.
void ParseFloatArray(const glTFValue& object, const char* key, std::vector<float>& list);
void ParseStringArray(const glTFValue& object, const char* key, std::vector<std::string>& list);

struct glTFBuffer {
    std::string uri;
    int32_t byteLength = 0;
    static void ParseBuffers(const glTFValue& value, std::vector<glTFBuffer>& list);
};

struct glTFBufferView {
    int32_t buffer = -1;
    int32_t byteOffset = 0;
    int32_t byteLength = 0;
    int32_t byteStride = 0;
    int32_t target = 0;
    static void ParseBufferViews(const glTFValue& value, std::vector<glTFBufferView>& list);
};

// glTF component type codes.
enum glTFComponentType : int32_t {
    kByte = 5120,
    kUnsignedByte = 5121,
    kShort = 5122,
    kUnsignedShort = 5123,
    kUnsignedInt = 5125,
    kFloat = 5126,
};

struct glTFAccessor {
    // Without "bufferView" an accessor names view 0.
    int32_t bufferView = 0;
    int32_t byteOffset = 0;
    int32_t componentType = 0;
    bool normalized = false;
    int32_t count = 0;
    std::string type;
    std::vector<float> max;
    std::vector<float> min;
    static void ParseAccessors(const glTFValue& value, std::vector<glTFAccessor>& list);
};

struct glTFImage {
    std::string name;
    std::string uri;
    std::string mimeType;
    int32_t bufferView = -1;
    bool isCubemap = false;
    static void ParseImages(const glTFValue& value, std::vector<glTFImage>& list);
};

struct glTFTexture {
    int32_t sampler = -1;
    int32_t source = -1;
    static void ParseTextures(const glTFValue& value, std::vector<glTFTexture>& list);
};

struct glTFSampler {
    int32_t magFilter = 9729;
    int32_t minFilter = 9729;
    int32_t wrapS = 33071;
    int32_t wrapT = 33071;
    static void ParseSamplers(const glTFValue& value, std::vector<glTFSampler>& list);
};

struct glTFAttributes {
    int32_t POSITION = -1;
    int32_t NORMAL = -1;
    int32_t TANGENT = -1;
    int32_t TEXCOORD_0 = -1;
    int32_t TEXCOORD_1 = -1;
    int32_t COLOR_0 = -1;
    int32_t JOINTS_0 = -1;
    int32_t WEIGHTS_0 = -1;
    static void ParseAttributes(const glTFValue& value, glTFAttributes& attributes);
};

struct glTFBlendShapeTarget {
    int32_t POSITION = -1;
    int32_t NORMAL = -1;
    int32_t TANGENT = -1;
    static void ParseBlendShapeTargets(const glTFValue& value, std::vector<glTFBlendShapeTarget>& targets);
};

struct glTFPrimitive {
    glTFAttributes attributes;
    std::vector<glTFBlendShapeTarget> targets;
    int32_t indices = -1;
    int32_t material = -1;
    std::vector<std::string> targetBlendShapeNames;
    int32_t blendShapeIndex = -1;
    static void ParsePrimitives(const glTFValue& value, std::vector<glTFPrimitive>& primitives);
};

struct glTFTextureInfo {
    int32_t index = -1;
    int32_t texCoord = 0;
    static void ParseTextureInfo(const glTFValue& value, glTFTextureInfo& info);
};

struct glTFPbrMetallicRoughness {
    std::vector<float> baseColorFactor{1, 1, 1, 1};
    glTFTextureInfo baseColorTexture;
    float metallicFactor = 1.0f;
    float roughnessFactor = 1.0f;
    glTFTextureInfo metallicRoughnessTexture;
    static void ParsePbrMetallicRoughness(const glTFValue& value, glTFPbrMetallicRoughness& pbr);
};

struct glTFMaterialExtrasProperty {
    std::string name;
    std::string type;
    std::vector<float> values;
    static void ParseMaterialExtrasProperties(const glTFValue& value, std::vector<glTFMaterialExtrasProperty>& list);
};

struct glTFMaterialExtras {
    std::string shader;
    std::vector<glTFMaterialExtrasProperty> properties;
    std::vector<std::string> keywords;
    static void ParseMaterialExtras(const glTFValue& value, glTFMaterialExtras& extras);
};

struct glTFMaterial {
    std::string name;
    glTFPbrMetallicRoughness pbrMetallicRoughness;
    glTFTextureInfo normalTexture;
    glTFTextureInfo occlusionTexture;
    glTFTextureInfo emissiveTexture;
    std::vector<float> emissiveFactor{0, 0, 0};
    glTFMaterialExtras extras;
    static void ParseMaterials(const glTFValue& value, std::vector<glTFMaterial>& list);
};

// One engine component of a node's extras. The dynamic bone and its collider
// are held as default-made components whose parameters the reader
// overwrites; the scene build copies those parameters into the components
// it adds. A copied record copies both member-wise.
struct glTFNodeExtrasComponent {
    std::string typeName;
    std::vector<int32_t> materials;
    int32_t mesh = -1;
    int32_t particleSystemIndex = -1;
    DynamicBone dynamicBone;
    int32_t root = -1;
    std::vector<int32_t> colliders;
    std::vector<int32_t> exclusions;
    int32_t referenceObject = -1;
    DynamicBoneCollider dynamicBoneCollider;
    static void ParseNodeExtrasComponents(const glTFValue& value, std::vector<glTFNodeExtrasComponent>& components);
};

// Keys of a distribution curve; frameCount is a member of the component object.
void ParseAnimationCurve(const glTFValue& object, const char* key, AnimationCurve& curve);
void ParseVec3f(const glTFValue& object, const char* key, Vec3f& vector);

struct glTFScene {
    std::string name;
    std::vector<int32_t> nodes;
    static void ParseScenes(const glTFValue& value, std::vector<glTFScene>& list);
};

struct glTFNode {
    std::string name;
    std::vector<int32_t> children;
    std::vector<float> matrix;
    std::vector<float> translation;
    std::vector<float> rotation;
    std::vector<float> scale;
    int32_t mesh = -1;
    int32_t skin = -1;
    int32_t camera = -1;
    std::vector<glTFNodeExtrasComponent> components;
    static void ParseNodes(const glTFValue& value, std::vector<glTFNode>& list);
};

struct glTFMesh {
    std::string name;
    std::vector<glTFPrimitive> primitives;
    std::vector<float> weights;
    static void ParseMeshes(const glTFValue& value, std::vector<glTFMesh>& list);
};

struct glTFSkin {
    int32_t inverseBindMatrices = -1;
    int32_t skeleton = -1;
    std::vector<int32_t> joints;
    static void ParseSkins(const glTFValue& value, std::vector<glTFSkin>& list);
};

struct glTFCamera {
    std::string type;
    float aspectRatioOrXmag = 0;
    float yfovOrYmag = 0;
    float znear = 0;
    float zfar = 0;
    static void ParseCameras(const glTFValue& value, std::vector<glTFCamera>& list);
};

struct glTFTargetExtras {
    std::string propertyName;
    static void ParseTargetExtras(const glTFValue& value, glTFTargetExtras& extras);
};

struct glTFTarget {
    int32_t node = -1;
    std::string path;
    glTFTargetExtras extras;
    static void ParseTarget(const glTFValue& value, glTFTarget& target);
};

struct glTFChannel {
    int32_t sampler = -1;
    glTFTarget target;
    static void ParseChannels(const glTFValue& value, std::vector<glTFChannel>& list);
};

struct glTFAnimationSampler {
    int32_t input = -1;
    int32_t output = -1;
    std::string interpolation;
    static void ParseAnimationSamplers(const glTFValue& value, std::vector<glTFAnimationSampler>& list);
};

struct glTFAnimation {
    std::string name;
    std::vector<glTFChannel> channels;
    std::vector<glTFAnimationSampler> samplers;
    int32_t target = -1;
    static void ParseAnimations(const glTFValue& value, std::vector<glTFAnimation>& list);
};

struct glTFAssetExtras {
    int32_t sfVersionMajor = 0;
    int32_t sfVersionMinor = 0;
    std::string blendShapesBinary;
    std::string particleSystemsBinary;
    bool half = false;
    static void ParseAssetExtras(const glTFValue& value, glTFAssetExtras& extras);
};

struct glTFAsset {
    std::vector<glTFScene> scenes;
    std::vector<glTFNode> nodes;
    std::vector<glTFMesh> meshes;
    std::vector<glTFBuffer> buffers;
    std::vector<glTFBufferView> bufferViews;
    std::vector<glTFAccessor> accessors;
    std::vector<glTFMaterial> materials;
    std::vector<glTFTexture> textures;
    std::vector<glTFImage> images;
    std::vector<glTFSampler> samplers;
    std::vector<glTFAnimation> animations;
    std::vector<glTFSkin> skins;
    std::vector<glTFCamera> cameras;
    int32_t scene = 0;
    std::string version;
    std::string generator;
    std::string path;
    glTFAssetExtras extras;

    // Reads and parses the file (effect-package entries included).
    bool load(const char* path);
    // Parses document text; `path` is what relative names resolve against.
    bool parse(const uint8_t* bytes, size_t size, const std::string& path);
};

}  // namespace SaffraFilter
