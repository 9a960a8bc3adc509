// The lenient readers of glTF documents: member kinds, defaults and the
// engine's extras.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effects/scene/gltf/glTFAsset.h"
#include "effects/scene/tests/SceneTestSupport.h"

namespace SaffraFilter {
namespace {

glTFAsset parse(const std::string& text) {
    glTFAsset a;
    EXPECT_TRUE(a.parse(reinterpret_cast<const uint8_t*>(text.data()), text.size(), "res/a/b.gltf")) << text;
    return a;
}

TEST(glTFReaders, NodeMembersTakeOnlyTheirKinds) {
    struct Case {
        const char* node;
        int mesh;
        const char* name;
        size_t children;
    } cases[] = {
        {R"({"mesh": 2.0})", -1, "", 0},
        {R"({"mesh": 3000000000})", -1, "", 0},
        {R"({"mesh": -5})", -5, "", 0},
        {R"({"name": 7})", -1, "", 0},
        {R"({"children": 3})", -1, "", 0},
        {R"({"children": [3, 1], "name": "n"})", -1, "n", 2},
        {R"(5)", -1, "", 0},
        {R"({"mesh": 1, "mesh": 2})", 1, "", 0},
    };
    for (const Case& c : cases) {
        const glTFAsset a = parse(std::string(R"({"nodes": [)") + c.node + "]}");
        ASSERT_EQ(a.nodes.size(), 1u) << c.node;
        EXPECT_EQ(a.nodes[0].mesh, c.mesh) << c.node;
        EXPECT_EQ(a.nodes[0].name, c.name) << c.node;
        EXPECT_EQ(a.nodes[0].children.size(), c.children) << c.node;
        EXPECT_EQ(a.nodes[0].skin, -1);
        EXPECT_EQ(a.nodes[0].camera, -1);
    }
    const glTFAsset ordered = parse(R"({"nodes": [{"children": [3, 1], "translation": [1, 2]}]})");
    EXPECT_EQ(ordered.nodes[0].children, (std::vector<int32_t>{3, 1}));
    EXPECT_EQ(ordered.nodes[0].translation.size(), 2u);
}

TEST(glTFReaders, SectionsThatAreNotArraysStayEmptyAndUnknownSectionsAreLogged) {
    scene_test::LogLines log;
    const glTFAsset a = parse(R"({"nodes": {"a": 1}, "materials": {}, "buffers": 3, "extensionsUsed": ["x"]})");
    EXPECT_TRUE(a.nodes.empty());
    EXPECT_TRUE(a.materials.empty());
    EXPECT_TRUE(a.buffers.empty());
    EXPECT_EQ(log.count("Ignore to load glTF section: extensionsUsed"), 1u);
    EXPECT_EQ(a.path, "res/a/b.gltf");
}

TEST(glTFReaders, BadJsonIsReportedWithItsErrorCode) {
    scene_test::LogLines log;
    glTFAsset a;
    const std::string text = "{\"nodes\": [}";
    EXPECT_FALSE(a.parse(reinterpret_cast<const uint8_t*>(text.data()), text.size(), "x.gltf"));
    EXPECT_EQ(log.count("glTFLoader: load gltf failed! error code = "), 1u);
    const std::string bom = "\xEF\xBB\xBF{\"scene\": 2}";
    EXPECT_TRUE(a.parse(reinterpret_cast<const uint8_t*>(bom.data()), bom.size(), "x.gltf"));
    EXPECT_EQ(a.scene, 2);
}

// Documents come with effects from outside: nesting deep enough to exhaust
// a recursive parser, or a root that is not an object, is read as JSON
// without harm; a root that is not an object holds no section.
TEST(glTFReaders, DeepNestingAndRootsOfAnotherKindAreReadWithoutHarm) {
    const size_t depth = 1000000;
    const std::string deep = R"({"extensionsUsed": )" + std::string(depth, '[') + std::string(depth, ']') +
                             R"(, "scenes": [{"nodes": [0]}], "scene": 0})";
    const glTFAsset a = parse(deep);
    EXPECT_EQ(a.scenes.size(), 1u);
    EXPECT_EQ(a.scene, 0);
    for (const char* root : {"5", "[1, 2]", R"([{"scenes": [{}]}])", R"("scenes")", "null"}) {
        const glTFAsset r = parse(root);
        EXPECT_TRUE(r.scenes.empty()) << root;
        EXPECT_EQ(r.path, "res/a/b.gltf") << root;
    }
}

// A scene that is not a 32-bit integer names no scene: the one chosen
// before stays, rather than a number taken from the value's length or bits.
TEST(glTFReaders, ASceneOfAnotherKindKeepsTheSceneChosenBefore) {
    for (const char* value : {R"("a string longer than any short one kept inline")", "[0, 0, 0]", R"({"a": 1, "b": 2})",
                              "3000000000", "4294967297", "true"}) {
        const glTFAsset a = parse(std::string(R"({"scene": 1, "scene": )") + value + "}");
        EXPECT_EQ(a.scene, 1) << value;
    }
}

TEST(glTFReaders, FloatsAcceptIntegerLiterals) {
    const glTFAsset a = parse(R"({
    "cameras": [{"type": "perspective", "perspective": {"znear": 1, "zfar": 100.5, "yfov": 1.0}},
                {"type": "Perspective", "perspective": {"znear": 1.0}},
                {"type": "orthographic", "orthographic": {"xmag": 2, "ymag": 3.0}, "perspective": {"znear": 9.0}}],
    "materials": [{"pbrMetallicRoughness": {"metallicFactor": 0, "roughnessFactor": 5e-1, "baseColorFactor": [1, 0, 0],
                                           "baseColorTexture": {"index": 1.0}}},
                  {"pbrMetallicRoughness": {"roughnessFactor": 1e39}}]})");
    ASSERT_EQ(a.cameras.size(), 3u);
    EXPECT_EQ(a.cameras[0].znear, 1.0f);
    EXPECT_EQ(a.cameras[0].zfar, 100.5f);
    EXPECT_EQ(a.cameras[1].znear, 0.0f);
    EXPECT_EQ(a.cameras[2].aspectRatioOrXmag, 2.0f);
    EXPECT_EQ(a.cameras[2].znear, 0.0f);
    const glTFPbrMetallicRoughness& pbr = a.materials[0].pbrMetallicRoughness;
    EXPECT_EQ(pbr.metallicFactor, 0.0f);
    EXPECT_EQ(pbr.roughnessFactor, 0.5f);
    EXPECT_EQ(pbr.baseColorFactor, (std::vector<float>{1, 0, 0}));
    EXPECT_EQ(pbr.baseColorTexture.index, -1);
    EXPECT_EQ(a.materials[1].pbrMetallicRoughness.roughnessFactor, 1.0f);
    EXPECT_EQ(a.materials[1].pbrMetallicRoughness.baseColorFactor.size(), 4u);
}

TEST(glTFReaders, BuffersViewsAccessorsAndImages) {
    const glTFAsset a = parse(R"({
    "buffers": [{"uri": "b.bin", "byteLength": 3000000000}, {"byteLength": 12}],
    "bufferViews": [{"buffer": 1, "byteOffset": 4, "byteStride": 0}],
    "accessors": [{"count": 3, "componentType": 5121, "normalized": 1, "type": "VEC9", "max": [1, 2.5, 3]},
                  {"bufferView": 0, "normalized": true}],
    "images": [{"uri": "i.png", "bufferView": 0, "extras": {"isCubemap": true}}, {"extras": {"isCubemap": 1}},
               {"isCubemap": true, "extras": []}],
    "textures": [{"sampler": 0.0, "source": 2}],
    "samplers": [{}]})");
    EXPECT_EQ(a.buffers[0].byteLength, 0);
    EXPECT_EQ(a.buffers[1].uri, "");
    EXPECT_EQ(a.bufferViews[0].byteStride, 0);
    EXPECT_EQ(a.accessors[0].bufferView, 0);
    EXPECT_FALSE(a.accessors[0].normalized);
    EXPECT_TRUE(a.accessors[1].normalized);
    EXPECT_EQ(a.accessors[0].type, "VEC9");
    EXPECT_EQ(a.accessors[0].max, (std::vector<float>{1, 2.5f, 3}));
    EXPECT_TRUE(a.images[0].isCubemap);
    EXPECT_EQ(a.images[0].bufferView, 0);
    EXPECT_FALSE(a.images[1].isCubemap);
    EXPECT_FALSE(a.images[2].isCubemap);
    EXPECT_EQ(a.textures[0].sampler, -1);
    EXPECT_EQ(a.samplers[0].magFilter, 9729);
    EXPECT_EQ(a.samplers[0].wrapS, 33071);
}

TEST(glTFReaders, PrimitivesTargetsAndTheirExtras) {
    const glTFAsset a = parse(R"({"meshes": [
    {"primitives": [{"attributes": {"POSITION": 0, "TEXCOORD_2": 5, "_CUSTOM": 6, "COLOR_1": 7}, "indices": 4.0,
                     "targets": [{"POSITION": 1}, 7, {"NORMAL": 2}],
                     "extras": {"targetBlendShapeNames": ["a", "b", "c"], "blendShapeIndex": 0},
                     "blendShapeIndex": 3},
                    "x", {"indices": -7, "extras": {"targetBlendShapeNames": "a"}}],
     "weights": [1, 0.5, 2]},
    {"primitives": {}}]})");
    const glTFMesh& m = a.meshes[0];
    ASSERT_EQ(m.primitives.size(), 3u);
    EXPECT_EQ(m.primitives[0].attributes.POSITION, 0);
    EXPECT_EQ(m.primitives[0].attributes.TEXCOORD_1, -1);
    EXPECT_EQ(m.primitives[0].indices, -1);
    ASSERT_EQ(m.primitives[0].targets.size(), 3u);
    EXPECT_EQ(m.primitives[0].targets[1].POSITION, -1);
    EXPECT_EQ(m.primitives[0].targets[2].NORMAL, 2);
    EXPECT_EQ(m.primitives[0].targetBlendShapeNames.size(), 3u);
    EXPECT_EQ(m.primitives[0].blendShapeIndex, 0);
    EXPECT_EQ(m.primitives[1].material, -1);
    EXPECT_EQ(m.primitives[2].indices, -7);
    EXPECT_TRUE(m.primitives[2].targetBlendShapeNames.empty());
    EXPECT_EQ(m.weights, (std::vector<float>{1, 0.5f, 2}));
    EXPECT_TRUE(a.meshes[1].primitives.empty());
}

TEST(glTFReaders, MaterialExtras) {
    const glTFAsset a = parse(R"({"materials": [
    {"name": "m", "normalTexture": {"index": 2, "scale": 0.5},
     "extras": {"shader": "Unlit", "keywords": ["K"], "properties": [7, {"name": "_Color", "type": "Color", "values": [1, 0, 0, 1]}]}},
    {"extras": {"shader": 5, "keywords": "K"}}]})");
    EXPECT_EQ(a.materials[0].normalTexture.index, 2);
    EXPECT_EQ(a.materials[0].normalTexture.texCoord, 0);
    EXPECT_EQ(a.materials[0].extras.shader, "Unlit");
    ASSERT_EQ(a.materials[0].extras.properties.size(), 2u);
    EXPECT_EQ(a.materials[0].extras.properties[0].name, "");
    EXPECT_EQ(a.materials[0].extras.properties[1].values.size(), 4u);
    EXPECT_EQ(a.materials[1].extras.shader, "");
    EXPECT_TRUE(a.materials[1].extras.keywords.empty());
}

// A float list converts an integer element to float straight from the
// integer, not through a double first: 2^53 + 2^29 + 1 rounds up to the next
// float, where the double in between (2^53 + 2^29) would tie down to 2^53.
TEST(glTFReaders, FloatListsConvertIntegersDirectly) {
    const glTFAsset a = parse(R"({"meshes": [{"weights": [9007199791611905, -9007199791611905, 3, 0.25]}]})");
    ASSERT_EQ(a.meshes.size(), 1u);
    const float up = static_cast<float>(9007199791611905LL);
    ASSERT_EQ(up, 9007200328482816.0f);
    EXPECT_EQ(a.meshes[0].weights, (std::vector<float>{up, -up, 3, 0.25f}));
}

// Every list keeps one entry per element: an element of another kind
// stands as that list's "none" in its place.
TEST(glTFReaders, ListElementsOfAnotherKindKeepTheirPlace) {
    const glTFAsset a = parse(R"({"nodes": [{"children": [3, "x", 1.5, 2], "translation": [1, "x", null, 2]}],
    "materials": [{"extras": {"keywords": ["K", 5, "L"]}}],
    "scenes": [{"nodes": [true, 0]}]})");
    ASSERT_EQ(a.nodes.size(), 1u);
    EXPECT_EQ(a.nodes[0].children, (std::vector<int32_t>{3, -1, -1, 2}));
    EXPECT_EQ(a.nodes[0].translation, (std::vector<float>{1, 0, 0, 2}));
    ASSERT_EQ(a.materials.size(), 1u);
    EXPECT_EQ(a.materials[0].extras.keywords, (std::vector<std::string>{"K", "", "L"}));
    ASSERT_EQ(a.scenes.size(), 1u);
    EXPECT_EQ(a.scenes[0].nodes, (std::vector<int32_t>{-1, 0}));
}

// A section named twice is read twice into the same list: the second read
// resizes it, so records it reaches keep what the first read gave them
// unless it gives them anew, and records past its length go.
TEST(glTFReaders, ASectionNamedTwiceIsReadIntoTheListTheFirstReadFilled) {
    const glTFAsset a = parse(R"({"nodes": [{"name": "a", "mesh": 3}, {"name": "z"}],
    "nodes": [{"name": "b"}],
    "buffers": [{"byteLength": 9}], "buffers": [5, {"uri": "u"}]})");
    ASSERT_EQ(a.nodes.size(), 1u);
    EXPECT_EQ(a.nodes[0].name, "b");
    EXPECT_EQ(a.nodes[0].mesh, 3);
    ASSERT_EQ(a.buffers.size(), 2u);
    EXPECT_EQ(a.buffers[0].byteLength, 9);
    EXPECT_EQ(a.buffers[1].uri, "u");
    EXPECT_EQ(a.buffers[1].byteLength, glTFBuffer().byteLength);
}

TEST(glTFReaders, NodeExtrasComponents) {
    const glTFAsset a = parse(R"({"nodes": [{"extras": {"components": [
    {"typeName": "DynamicBone"},
    {"typeName": "DynamicBone", "damping": 1, "distantDisable": 1, "gravity": [0, -9.8, 0], "root": 4,
     "frameCount": 2, "dampingDistrib": {"frames": [{"time": 0.0, "value": 1.0}, {"time": 1, "value": 0.5}, {"time": 5.0}]}},
    {"typeName": "dynamicbone", "materials": [1, "x"], "root": 3},
    {"typeName": "DynamicBoneCollider", "height": 2.0, "radius": 0.25, "center": [1, 2]},
    {"typeName": "ParticleSystem", "mesh": 3, "particleSystemIndex": 0},
    {"typeName": "MeshRenderer", "mesh": 3, "frameCount": 9, "dampingDistrib": {"frames": []}}]}},
    {"extras": "x"}, {"extras": {"components": {}}}]})");
    const auto& c = a.nodes[0].components;
    ASSERT_EQ(c.size(), 6u);
    EXPECT_EQ(c[0].dynamicBone.updateRate, 30.0f);
    EXPECT_EQ(c[0].dynamicBone.damping, 0.1f);
    EXPECT_EQ(c[0].dynamicBone.distanceToObject, 20.0f);
    EXPECT_EQ(c[0].root, -1);
    EXPECT_EQ(c[1].dynamicBone.damping, 1.0f);
    EXPECT_FALSE(c[1].dynamicBone.distantDisable);
    EXPECT_FLOAT_EQ(c[1].dynamicBone.gravity.y, -9.8f);
    EXPECT_EQ(c[1].root, 4);
    ASSERT_EQ(c[1].dynamicBone.dampingDistrib.keys().size(), 2u);
    EXPECT_EQ(c[1].dynamicBone.dampingDistrib.keys()[1].time, 1.0f);
    EXPECT_EQ(c[2].root, -1);
    EXPECT_EQ(c[2].materials, (std::vector<int32_t>{1, -1}));
    EXPECT_EQ(c[3].dynamicBoneCollider.height, 2.0f);
    EXPECT_EQ(c[3].dynamicBoneCollider.radius, 0.25f);
    EXPECT_EQ(c[3].dynamicBoneCollider.center.x, 0.0f);
    EXPECT_EQ(c[3].dynamicBone.radius, 0.0f);
    EXPECT_EQ(c[4].mesh, 3);
    EXPECT_EQ(c[4].particleSystemIndex, 0);
    EXPECT_EQ(c[5].mesh, -1);
    EXPECT_TRUE(a.nodes[1].components.empty());
    EXPECT_TRUE(a.nodes[2].components.empty());
}

// A record holds a real dynamic bone and collider, made with their own
// defaults; copying the record (as the node lists do when they grow) copies
// both member-wise, their object parts included, and the copy's curves are
// its own.
TEST(glTFReaders, ARecordsComponentsAreCopiedMemberwise) {
    const glTFAsset a = parse(R"({"nodes": [{"extras": {"components": [
    {"typeName": "DynamicBone", "frameCount": 2, "gravity": [0, -9.8, 0], "updateMode": 2, "freezeAxis": 1,
     "dampingDistrib": {"frames": [{"time": 0.0, "value": 1.0}, {"time": 1.0, "value": 0.5}]}},
    {"typeName": "DynamicBoneCollider", "height": 2.0, "direction": 1, "bound": 1}]}}]})");
    std::vector<glTFNodeExtrasComponent> records = a.nodes[0].components;
    ASSERT_EQ(records.size(), 2u);
    glTFNodeExtrasComponent& bone = records[0];
    const Component& asComponent = bone.dynamicBone;
    EXPECT_EQ(asComponent.getEntity(), nullptr);
    EXPECT_EQ(bone.dynamicBone.root, nullptr);
    EXPECT_EQ(bone.dynamicBone.dampingDistrib.smoothMode(), Free);
    EXPECT_EQ(bone.dynamicBone.radiusDistrib.smoothMode(), Free);
    bone.dynamicBone.setName("tail");
    records[1].dynamicBoneCollider.setName("head");
    const int boneId = bone.dynamicBone.getID(), colliderId = records[1].dynamicBoneCollider.getID();
    EXPECT_NE(boneId, colliderId);

    glTFNodeExtrasComponent copy = bone;
    EXPECT_EQ(copy.dynamicBone.name(), "tail");
    EXPECT_EQ(copy.dynamicBone.getID(), boneId);
    EXPECT_EQ(copy.dynamicBone.updateMode, 2);
    EXPECT_EQ(copy.dynamicBone.freezeAxis, 1);
    EXPECT_FLOAT_EQ(copy.dynamicBone.gravity.y, -9.8f);
    EXPECT_EQ(copy.dynamicBone.damping, 0.1f);
    ASSERT_EQ(copy.dynamicBone.dampingDistrib.keys().size(), 2u);
    EXPECT_EQ(copy.dynamicBone.dampingDistrib.keys()[1].value, 0.5f);
    copy.dynamicBone.dampingDistrib.addKey(2.0f, 0.25f);
    copy.dynamicBone.setName("copy");
    EXPECT_EQ(bone.dynamicBone.dampingDistrib.keys().size(), 2u);
    EXPECT_EQ(bone.dynamicBone.name(), "tail");

    // The list grows past its storage: every record is copied over, and its
    // components keep their names, ids and parameters.
    const glTFNodeExtrasComponent* before = records.data();
    records.reserve(records.capacity() + 1);
    ASSERT_NE(records.data(), before);
    records.emplace_back();
    EXPECT_EQ(records[0].dynamicBone.name(), "tail");
    EXPECT_EQ(records[0].dynamicBone.getID(), boneId);
    EXPECT_EQ(records[0].dynamicBone.dampingDistrib.keys().size(), 2u);
    EXPECT_EQ(records[1].dynamicBoneCollider.name(), "head");
    EXPECT_EQ(records[1].dynamicBoneCollider.getID(), colliderId);
    EXPECT_EQ(records[1].dynamicBoneCollider.height, 2.0f);
    EXPECT_EQ(records[1].dynamicBoneCollider.direction, 1);
    EXPECT_EQ(records[1].dynamicBoneCollider.bound, 1);
    EXPECT_EQ(records[1].dynamicBoneCollider.radius, 0.5f);
    EXPECT_EQ(records.back().typeName, "");
    EXPECT_EQ(records.back().dynamicBone.updateRate, 30.0f);
    EXPECT_EQ(records.back().dynamicBoneCollider.radius, 0.5f);
}

TEST(glTFReaders, AnimationsSkinsAndDocumentExtras) {
    const glTFAsset a = parse(R"({
    "animations": [{"channels": [{"sampler": 0, "target": {"node": 2, "path": "weights", "extras": {"propertyName": "blendShape.smile"}}}],
                    "samplers": [{"input": 0, "output": 1}], "extras": {"target": 1}}],
    "skins": [{"joints": [1, 2], "inverseBindMatrices": 3, "name": "s"}],
    "extras": {"half": 1, "blendShapesBinary": "b.bin", "sfVersionMajor": 2}})");
    const glTFAnimation& an = a.animations[0];
    EXPECT_EQ(an.target, 1);
    EXPECT_EQ(an.channels[0].target.extras.propertyName, "blendShape.smile");
    EXPECT_EQ(an.samplers[0].interpolation, "");
    EXPECT_EQ(a.skins[0].skeleton, -1);
    EXPECT_EQ(a.skins[0].joints.size(), 2u);
    EXPECT_FALSE(a.extras.half);
    EXPECT_EQ(a.extras.blendShapesBinary, "b.bin");
    EXPECT_EQ(a.extras.sfVersionMajor, 2);
    const glTFAsset none = parse("{}");
    EXPECT_EQ(none.extras.sfVersionMajor, 0);
    EXPECT_FALSE(none.extras.half);
    EXPECT_EQ(none.scene, 0);
}

}  // namespace
}  // namespace SaffraFilter
