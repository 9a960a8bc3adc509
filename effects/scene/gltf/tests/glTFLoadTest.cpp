// Loading generated glTF packages into a world: buffers from data URIs and
// files, accessor types, the scene build, skins, morph targets, animations,
// a particle node playing its system from the side file, and rendered frames
// read back against positions computed on the CPU.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "effects/foundation/ImageIO.h"
#include "effects/foundation/PngIO.h"
#include "effects/foundation/StringUtils.h"
#include "effects/foundation/tests/HostileResourceNames.h"
#include "effects/model/AnimationCurve.h"
#include "effects/particles/ParticleSystem.h"
#include "effects/particles/ParticleSystemData.h"
#include "effects/particles/tests/ParticleWriter.h"
#include "effects/physics/DynamicBone.h"
#include "effects/render/Texture.h"
#include "effects/scene/Animation.h"
#include "effects/scene/AnimationClip.h"
#include "effects/scene/Entity.h"
#include "effects/scene/Material.h"
#include "effects/scene/Mesh.h"
#include "effects/scene/MeshRenderer.h"
#include "effects/scene/RenderCamera.h"
#include "effects/scene/Shader.h"
#include "effects/scene/SkinnedMeshRenderer.h"
#include "effects/scene/TextureWrapper.h"
#include "effects/scene/Transform.h"
#include "effects/scene/gltf/glTFLoader.h"
#include "effects/scene/tests/SceneTestSupport.h"

namespace SaffraFilter {
namespace {

using scene_test::LogLines;

// Little-endian bytes of values, appended to a buffer under construction.
class Bytes {
public:
    template <typename T>
    size_t put(std::initializer_list<T> values) {
        const size_t at = data.size();
        for (T v : values) {
            const auto* p = reinterpret_cast<const uint8_t*>(&v);
            data.insert(data.end(), p, p + sizeof v);
        }
        return at;
    }
    void align4() {
        while (data.size() % 4) data.push_back(0);
    }
    std::vector<uint8_t> data;
};

std::string base64(const std::vector<uint8_t>& bytes) {
    std::string out(bytes.size() * 4 / 3 + 8, '\0');
    unsigned long length = out.size();
    Base64Encode(bytes.data(), bytes.size(), reinterpret_cast<unsigned char*>(out.data()), &length);
    out.resize(length);
    return out;
}

// A skinned, textured quad from y = 0 (bone 0) to y = 1 (bone 1) that samples
// _MainTex; the palette holds three rows per bone.
const char* kSkinnedTexture = "return { { vs = [[" SCENE_TEST_SKINNING
                              "attribute vec3 aPosition; attribute vec2 aTextureCoord;\n"
                              "uniform mat4 uViewProjectionMatrix; varying vec2 vUV;\n"
                              "void main() { vUV = aTextureCoord;\n"
                              "  gl_Position = uViewProjectionMatrix * vec4(skin(vec4(aPosition, 1.0)), 1.0); }]],\n"
                              "fs = [[uniform sampler2D _MainTex; varying vec2 vUV;\n"
                              "void main() { gl_FragColor = texture2D(_MainTex, vUV); }]],\n"
                              "rs = { Cull = Off } } }\n";

// The read-back compared with a reviewed picture (tests/golden): a few edge
// pixels may differ slightly between rasterisers. ORVANE_UPDATE_GOLDENS=1
// rewrites the picture instead; do that only on purpose, and look at it.
void compareWithGolden(const std::vector<uint8_t>& px, int size, const std::string& name) {
    const std::filesystem::path golden = std::filesystem::path(ORVANE_SCENE_GOLDEN_DIR) / name;
    if (const char* update = std::getenv("ORVANE_UPDATE_GOLDENS"); update && std::string(update) == "1") {
        ASSERT_TRUE(SavePngToFile(golden.c_str(), px.data(), size, size, SF_PIXEL_FORMAT_RGBA));
        return;
    }
    ImageIO image;
    ASSERT_TRUE(image.load(golden.string())) << golden;
    ASSERT_EQ(image.width(), size);
    ASSERT_EQ(image.height(), size);
    const auto* want = static_cast<const uint8_t*>(image.getBuffer());
    int differing = 0;
    for (size_t i = 0; i < px.size(); i += 4) {
        int worst = 0;
        for (size_t c = 0; c < 4; ++c) worst = std::max(worst, std::abs(int(px[i + c]) - int(want[i + c])));
        differing += worst > 2;
    }
    EXPECT_LE(differing, 6) << name;
}

class glTFLoadTest : public scene_test::SceneGLTest {
protected:
    void SetUp() override {
        SceneGLTest::SetUp();
        writeShader("SkinnedMesh/Unlit/Texture.shader.lua", kSkinnedTexture);
        writeShader("Unlit/Color.shader.lua", scene_test::kUnlitDescription);
        writeShader("SkinnedMesh/Unlit/Color.shader.lua", scene_test::kUnlitDescription);
    }
    void write(const std::string& rel, const std::vector<uint8_t>& bytes) {
        dir_.write(rel, std::string(bytes.begin(), bytes.end()));
    }
    // The encoded bytes of a 2 x 2 PNG of one colour.
    std::vector<uint8_t> png(uint8_t r, uint8_t g, uint8_t b) {
        const uint8_t pixels[16] = {r, g, b, 255, r, g, b, 255, r, g, b, 255, r, g, b, 255};
        const std::string path = (dir_ / "tmp.png").string();
        EXPECT_TRUE(SavePngToFile(path.c_str(), pixels, 2, 2, 3));
        const std::string text = dir_.read("tmp.png");
        return std::vector<uint8_t>(text.begin(), text.end());
    }
    // The full generated package: see the test using it.
    std::string package();
};

std::string glTFLoadTest::package() {
    // Geometry in a data URI: positions, uv, joints (bytes), weights
    // (normalised bytes), 32-bit indices and one morph target.
    Bytes g;
    const size_t positions = g.put<float>({-0.5f, 0, 0, 0.5f, 0, 0, 0.5f, 1, 0, -0.5f, 1, 0});
    const size_t uvs = g.put<float>({0, 0, 1, 0, 1, 1, 0, 1});
    const size_t joints = g.put<uint8_t>({0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
    const size_t weights = g.put<uint8_t>({255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0});
    const size_t indices = g.put<uint32_t>({0, 1, 2, 0, 2, 3});
    const size_t morph = g.put<float>({0, 0, 0, 0, 0, 0, 0.5f, 0, 0, 0.5f, 0, 0});
    const size_t geometryLength = g.data.size();

    // Animation data, inverse bind matrices and the PNG in a file beside the document.
    Bytes f;
    const size_t times = f.put<float>({0, 1});
    const size_t moves = f.put<float>({0, 1, 0, 1, 1, 0});
    // Cubic spline (in, value, out) per key: slope 1 everywhere, a straight line.
    const size_t smile = f.put<float>({0, 0, 1, 1, 1, 0});
    const size_t binds =
        f.put<float>({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1});
    const std::vector<uint8_t> image = png(0, 255, 0);
    const size_t imageAt = f.data.size();
    f.data.insert(f.data.end(), image.begin(), image.end());
    write("models/anim.bin", f.data);

    auto n = [](size_t v) { return std::to_string(v); };
    return R"({
  "asset": {"version": "2.0", "generator": "orvane tests"},
  "scene": 0,
  "scenes": [{"name": "Main", "nodes": [0, 3]}],
  "nodes": [
    {"name": "Rig", "children": [1, 4], "scale": [2, 2, 2]},
    {"name": "Bone0", "children": [2]},
    {"name": "Bone1", "translation": [0, 1, 0]},
    {"name": "Cam", "camera": 0, "translation": [0, 0.5, -3]},
    {"mesh": 0, "skin": 0}
  ],
  "meshes": [{"name": "Quad", "weights": [0], "primitives": [{
    "attributes": {"POSITION": 0, "TEXCOORD_0": 1, "JOINTS_0": 2, "WEIGHTS_0": 3},
    "indices": 4, "material": 0, "targets": [{"POSITION": 5}],
    "extras": {"targetBlendShapeNames": ["smile"]}}]}],
  "skins": [{"joints": [1, 2], "inverseBindMatrices": 9, "skeleton": 1}],
  "cameras": [{"type": "perspective", "perspective": {"yfov": 1, "znear": 0.1, "zfar": 100}}],
  "materials": [{"name": "Skin", "pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}],
  "textures": [{"source": 0}],
  "images": [{"bufferView": 9, "mimeType": "image/png"}],
  "animations": [{"name": "Wave", "channels": [
      {"sampler": 0, "target": {"node": 2, "path": "translation"}},
      {"sampler": 1, "target": {"node": 4, "path": "weights", "extras": {"propertyName": "blendShape.smile"}}}],
    "samplers": [{"input": 6, "output": 7, "interpolation": "LINEAR"},
                 {"input": 6, "output": 8, "interpolation": "CUBICSPLINE"}]}],
  "buffers": [{"uri": "data:application/octet-stream;base64,)" +
           base64(g.data) + R"(", "byteLength": )" + n(geometryLength) + R"(},
              {"uri": "anim.bin", "byteLength": )" +
           n(f.data.size()) + R"(}],
  "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": )" +
           n(geometryLength) + R"(},
                  {"buffer": 1, "byteOffset": 0, "byteLength": )" +
           n(imageAt) + R"(},
                  {"buffer": 1, "byteOffset": )" +
           n(imageAt) + R"(, "byteLength": )" + n(image.size()) + R"(}],
  "accessors": [
    {"bufferView": 0, "byteOffset": )" +
           n(positions) + R"(, "componentType": 5126, "count": 4, "type": "VEC3"},
    {"bufferView": 0, "byteOffset": )" +
           n(uvs) + R"(, "componentType": 5126, "count": 4, "type": "VEC2"},
    {"bufferView": 0, "byteOffset": )" +
           n(joints) + R"(, "componentType": 5121, "count": 4, "type": "VEC4"},
    {"bufferView": 0, "byteOffset": )" +
           n(weights) + R"(, "componentType": 5121, "normalized": true, "count": 4, "type": "VEC4"},
    {"bufferView": 0, "byteOffset": )" +
           n(indices) + R"(, "componentType": 5125, "count": 6, "type": "SCALAR"},
    {"bufferView": 0, "byteOffset": )" +
           n(morph) + R"(, "componentType": 5126, "count": 4, "type": "VEC3"},
    {"bufferView": 1, "byteOffset": )" +
           n(times) + R"(, "componentType": 5126, "count": 2, "type": "SCALAR"},
    {"bufferView": 1, "byteOffset": )" +
           n(moves) + R"(, "componentType": 5126, "count": 2, "type": "VEC3"},
    {"bufferView": 1, "byteOffset": )" +
           n(smile) + R"(, "componentType": 5126, "count": 6, "type": "SCALAR"},
    {"bufferView": 1, "byteOffset": )" +
           n(binds) + R"(, "componentType": 5126, "count": 2, "type": "MAT4"}
  ]
})";
}

TEST_F(glTFLoadTest, AGeneratedPackageLoadsAnimatesAndRendersWhereTheCpuSaysItShould) {
    std::string doc = package();
    // The images' buffer view is the third one.
    const size_t at = doc.find(R"("bufferView": 9)");
    doc.replace(at, std::strlen(R"("bufferView": 9)"), R"("bufferView": 2)");
    dir_.write("models/scene.gltf", doc);

    Entity* root = Resources::LoadGLTF("models/scene.gltf");
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->getName(), "Main");
    ASSERT_EQ(root->getTransform()->getChildCount(), 2);
    Transform* rig = root->getTransform()->find("Rig");
    ASSERT_NE(rig, nullptr);
    // The scale of a root node is kept; only the built result's own is reset.
    EXPECT_FLOAT_EQ(rig->getLocalScale().x, 2);
    rig->setLocalScale({1, 1, 1});
    Transform* skinNode = rig->find("node_4");
    ASSERT_NE(skinNode, nullptr);
    auto* skinned = skinNode->getEntity()->getComponent<SkinnedMeshRenderer>();
    ASSERT_NE(skinned, nullptr);
    ASSERT_EQ(skinned->getBones().size(), 2u);
    EXPECT_EQ(skinned->getBones()[1], rig->find("Bone0/Bone1"));
    EXPECT_EQ(skinned->getRootBone(), rig->find("Bone0"));
    Mesh* mesh = skinned->getMesh();
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->getVertexCount(), 4);
    EXPECT_EQ(mesh->boneIndices[2].x, 1);
    EXPECT_FLOAT_EQ(mesh->boneWeights[0].x, 1.0f);
    EXPECT_EQ(mesh->getIndexCount(0), 6);
    EXPECT_EQ(mesh->getBlendShapeName(0), "smile");
    ASSERT_NE(skinned->getMaterial(), nullptr);
    EXPECT_STREQ(skinned->getMaterial()->getShader()->getName(), "SkinnedMesh/Unlit/Texture");

    auto* camera = root->getTransform()->find("Cam")->getEntity()->getComponent<RenderCamera>();
    ASSERT_NE(camera, nullptr);
    Texture target(ctx_.get(), GL_TEXTURE_2D);
    target.create(64, 64, GL_RGBA, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
    camera->setRenderTarget(&target, nullptr);
    camera->setClearFlags(1);
    camera->setClearColor(Color(0, 0, 0, 1));

    // The channels' targets meet at the rig.
    auto* animation = rig->getEntity()->getComponent<Animation>();
    ASSERT_NE(animation, nullptr);
    EXPECT_NE(animation->getClip("Wave")->getCurve("Bone0/Bone1", PositionX), nullptr);
    ASSERT_TRUE(animation->hasClip("Wave"));
    world_->updateWithTime(0);
    animation->play("Wave");
    world_->updateWithTime(0.25f);
    world_->render();

    // Zero tangents of a linear channel ease in: 0.15625 at a quarter. The
    // cubic-spline weights follow their tangents: a straight line, 0.25.
    Transform* bone1 = rig->find("Bone0/Bone1");
    EXPECT_NEAR(bone1->getLocalPosition().x, 0.15625f, 1e-5);
    EXPECT_NEAR(skinned->getBlendShapeWeight(0), 0.25f, 1e-5);

    // The CPU's skinned positions: blended position through the bone's palette.
    ASSERT_EQ(mesh->blendedPositions().size(), 4u);
    const std::vector<float>& palette = skinned->getBonePalette();
    auto skin = [&](int v) {
        const Vec3f p = mesh->blendedPositions()[size_t(v)];
        const float* row = &palette[size_t(mesh->boneIndices[size_t(v)].x) * 12];
        return Vec3f(row[0] * p.x + row[1] * p.y + row[2] * p.z + row[3],
                     row[4] * p.x + row[5] * p.y + row[6] * p.z + row[7],
                     row[8] * p.x + row[9] * p.y + row[10] * p.z + row[11]);
    };
    const Vec3f topLeft = skin(3);
    EXPECT_NEAR(topLeft.x, -0.5f + 0.125f + 0.15625f, 1e-5);
    EXPECT_NEAR(topLeft.y, 1.0f, 1e-5);

    // Where the camera puts a world point, in pixels of the 64 x 64 target.
    auto pixelOf = [&](const Vec3f& w) {
        const Vec4f c = camera->getViewProjectionMatrix() * Vec4f(w.x, w.y, w.z, 1);
        return std::pair<int, int>(int((c.x / c.w + 1) * 32), int((c.y / c.w + 1) * 32));
    };
    const auto pixels = effects_test::readBack(*ctx_, target);
    auto green = [&](std::pair<int, int> p) { return pixels[(size_t(p.second) * 64 + size_t(p.first)) * 4 + 1] > 200; };
    // Inside the deformed quad near its moved top edge, and just left of it,
    // where the undeformed quad was.
    const Vec3f topRight = skin(2);
    EXPECT_TRUE(green(pixelOf(Vec3f((topLeft.x + topRight.x) / 2, 0.9f, 0))));
    EXPECT_TRUE(green(pixelOf(Vec3f(0, 0.1f, 0))));
    EXPECT_FALSE(green(pixelOf(Vec3f(topLeft.x - 0.08f, 0.95f, 0))));
    EXPECT_TRUE(green(pixelOf(Vec3f(topRight.x - 0.05f, 0.95f, 0))));
    EXPECT_FALSE(green(pixelOf(Vec3f(-0.6f, 0.5f, 0))));
    compareWithGolden(pixels, 64, "gltf_scene_quarter_second.png");
    camera->setRenderTarget(nullptr, nullptr);
}

TEST_F(glTFLoadTest, PathsStayInsideTheResourceAndDocumentFolders) {
    LogLines log;
    EXPECT_EQ(Resources::LoadGLTF("../outside.gltf"), nullptr);
    EXPECT_EQ(Resources::LoadGLTF("/etc/hosts"), nullptr);
    EXPECT_EQ(log.count("glTF path outside the resource directory"), 2u);
    // Without a resource folder every name would be a path from the root of
    // the file system: an existing document named that way loads nothing.
    dir_.write("rooted.gltf", R"({"scenes": [{"nodes": [0]}], "nodes": [{"name": "n"}]})");
    Resources::SetResourceDir("");
    EXPECT_EQ(Resources::LoadGLTF((dir_ / "rooted.gltf").c_str() + 1), nullptr);
    EXPECT_EQ(log.count("glTF path outside the resource directory"), 3u);
    Resources::SetResourceDir(dir_.path().c_str());
    EXPECT_NE(Resources::LoadGLTF("rooted.gltf"), nullptr);
    glTFAsset a;
    a.path = "res/a/b.gltf";
    EXPECT_EQ(glTF::DocumentFile(a, "b.bin"), "res/a//b.bin");
    // Backslashes in the document's path separate folders as slashes do.
    for (const char* path : {"res\\a\\b.gltf", "res/a\\b.gltf", "res\\a/b.gltf"}) {
        glTFAsset d;
        d.path = path;
        EXPECT_EQ(glTF::DocumentFile(d, "b.bin"), "res/a//b.bin") << path;
    }
    EXPECT_EQ(glTF::DocumentFile(a, "sub/../../x.bin"), std::nullopt);
    EXPECT_EQ(glTF::DocumentFile(a, "..\\x.bin"), std::nullopt);
    // A name that starts at a separator is still one beside the document,
    // not one from the root.
    EXPECT_EQ(glTF::DocumentFile(a, "/etc/passwd"), "res/a///etc/passwd");
    const std::vector<uint8_t> four = {1, 2, 3, 4};
    write("b.bin", four);
    glTFAsset d;
    d.path = (dir_ / "d.gltf").string();
    d.buffers.push_back({"/b.bin", 4});
    d.bufferViews.push_back({0, 0, 4, 0, 0});
    LoadingCache cache;
    cache.sizeFor(d);
    glTF::LoadBufferForView(d, cache, 0);
    EXPECT_EQ(cache.buffers[0], four);
    EXPECT_EQ(log.count("glTF buffer outside the document's folder"), 0u);
    // A buffer without a name is looked for as the folder itself: no bytes,
    // and the file reader's own message.
    d.buffers[0].uri.clear();
    LoadingCache unnamed;
    unnamed.sizeFor(d);
    glTF::LoadBufferForView(d, unnamed, 0);
    EXPECT_EQ(unnamed.buffers[0], std::vector<uint8_t>(4, 0));
    EXPECT_EQ(log.count("Get File error, return empty data, file path: " + dir_.path().string() + "//"), 1u);
    EXPECT_EQ(log.count("glTF buffer outside the document's folder"), 0u);
}

// Hostile names for the document (from the resource folder) and for its
// image (from the document's folder) load nothing, as a missing file does,
// though the file they aim at outside exists; good names in a sub-folder
// load.
TEST_F(glTFLoadTest, HostileDocumentAndImageNamesLoadAsMissingFiles) {
    writeShader("SkinnedMesh/mesh3d_skin_pass.shader.lua", scene_test::kUnlitDescription);
    const std::vector<uint8_t> bright = png(250, 250, 250);
    effects_test::MakeOutsideAndLinks(dir_.path(), "bright.png", std::string(bright.begin(), bright.end()));
    write("pkg/sub/bright.png", bright);
    // The texture the document's material ends up with, null when none.
    auto textureFor = [&](const std::string& uri) -> Texture* {
        std::string quoted;
        for (char c : uri) quoted += c == '\\' ? std::string("\\\\") : std::string(1, c);
        dir_.write("pkg/t.gltf", R"({"scenes": [{"nodes": [0]}], "nodes": [{"mesh": 0, "extras": {"components": [
        {"typeName": "MeshRenderer", "materials": [0]}]}}],
      "images": [{"uri": ")" + quoted +
                                     R"("}], "textures": [{"source": 0}],
      "materials": [{"name": "Skin", "extras": {"shader": "mesh3d_skin_pass", "properties": [
        {"name": "_MainTex", "type": "Texture", "values": [0]}]}}],
      "meshes": [{"primitives": [{}]}]})");
        Entity* e = Resources::LoadGLTF("pkg/t.gltf");
        if (e == nullptr) return nullptr;
        const Material::Property* p = e->getComponent<MeshRenderer>()->getMaterial()->property("_MainTex");
        return p != nullptr && p->texture != nullptr ? p->texture->texture() : nullptr;
    };
    EXPECT_EQ(textureFor("missing.png"), nullptr);
    Texture* good = textureFor("sub/bright.png");
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(good->width(), 2);
    const auto hostile = effects_test::HostileResourceNames(dir_.path(), "bright.png");
    for (const auto& c : hostile) EXPECT_EQ(textureFor(c.name), nullptr) << c.what;

    // The document itself, named from a resource folder that is the package.
    const std::string doc = R"({"scenes": [{"nodes": [0]}], "nodes": [{"name": "n"}]})";
    dir_.write("outside/t.gltf", doc);
    dir_.write("pkg/sub/t.gltf", doc);
    std::filesystem::create_symlink(dir_ / "outside" / "t.gltf", dir_ / "pkg" / "doc-alias");
    Resources::SetResourceDir((dir_ / "pkg").c_str());
    EXPECT_NE(Resources::LoadGLTF("sub/t.gltf"), nullptr);
    EXPECT_EQ(Resources::LoadGLTF("missing.gltf"), nullptr);
    for (const auto& c : effects_test::HostileResourceNames(dir_.path(), "t.gltf")) {
        const std::string name = c.name == "alias" ? "doc-alias" : c.name;
        EXPECT_EQ(Resources::LoadGLTF(name.c_str()), nullptr) << c.what;
    }
}

TEST_F(glTFLoadTest, DataUriBuffersFillWholeGroupsThatFit) {
    const std::vector<uint8_t> twelve = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    for (int length : {8, 16}) {
        glTFAsset a;
        a.path = (dir_ / "d.gltf").string();
        a.buffers.push_back({"data:application/octet-stream;base64," + base64(twelve), length});
        a.bufferViews.push_back({0, 0, length, 0, 0});
        LoadingCache cache;
        cache.sizeFor(a);
        glTF::LoadBufferForView(a, cache, 0);
        std::vector<uint8_t> expected(size_t(length), 0);
        std::memcpy(expected.data(), twelve.data(), length == 8 ? 6 : 12);
        EXPECT_EQ(cache.buffers[0], expected) << length;
    }
    // Another media type is a file name, not found: zeros.
    glTFAsset a;
    a.path = (dir_ / "d.gltf").string();
    a.buffers.push_back({"data:text/plain;base64,AAAA", 4});
    a.bufferViews.push_back({0, 0, 4, 0, 0});
    LoadingCache cache;
    cache.sizeFor(a);
    glTF::LoadBufferForView(a, cache, 0);
    EXPECT_EQ(cache.buffers[0], std::vector<uint8_t>(4, 0));
}

TEST_F(glTFLoadTest, DataUriBuffersKeepTheGroupsDecodedBeforeAFlaw) {
    // The decoder stops at the flaw; what it wrote before stays, padded group included.
    const struct {
        const char* text;
        int length;
        std::vector<uint8_t> expected;
    } cases[] = {
        {"AAAAQQ==Q", 4, {0, 0, 0, 'A'}},
        {"QUJDRA==Q", 5, {'A', 'B', 'C', 'D', 0}},
        {"QUJDRA", 5, {'A', 'B', 'C', 0, 0}},
    };
    for (const auto& c : cases) {
        glTFAsset a;
        a.path = (dir_ / "d.gltf").string();
        a.buffers.push_back({std::string("data:application/gltf-buffer;base64,") + c.text, c.length});
        a.bufferViews.push_back({0, 0, c.length, 0, 0});
        LoadingCache cache;
        cache.sizeFor(a);
        glTF::LoadBufferForView(a, cache, 0);
        EXPECT_EQ(cache.buffers[0], c.expected) << c.text;
    }
}

// A buffer of no bytes is still looked for, once however many views name it:
// a missing file gets the file reader's own message.
TEST_F(glTFLoadTest, ABufferOfNoBytesIsStillLookedForOnce) {
    LogLines log;
    glTFAsset a;
    a.path = (dir_ / "d.gltf").string();
    a.buffers.push_back({"missing.bin", 0});
    a.bufferViews.push_back({0, 0, 0, 0, 0});
    a.bufferViews.push_back({0, 0, 0, 0, 0});
    LoadingCache cache;
    cache.sizeFor(a);
    glTF::LoadBufferForView(a, cache, 0);
    glTF::LoadBufferForView(a, cache, 1);
    EXPECT_TRUE(cache.buffers[0].empty());
    EXPECT_EQ(log.count("Get File error, return empty data, file path: " + dir_.path().string() + "//missing.bin"), 1u);
}

// A document's "byteLength" sizes memory before any byte is read: a negative
// one, or one past the largest buffer taken, reserves nothing and reads
// nothing, though the file is there; a length within it is read from the file.
TEST_F(glTFLoadTest, BufferLengthsADocumentCannotHoldReserveNothing) {
    const std::vector<uint8_t> sixteen = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    write("b.bin", sixteen);
    const struct {
        int32_t length;
        size_t kept;
        size_t tooLarge;
    } cases[] = {
        {16, 16, 0},
        {-1, 0, 0},
        {int32_t(glTF::kMaxBufferBytes + 1), 0, 1},
        {std::numeric_limits<int32_t>::max(), 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        LogLines log;
        glTFAsset a;
        a.path = (dir_ / "d.gltf").string();
        a.buffers.push_back({"b.bin", c.length});
        a.bufferViews.push_back({0, 0, 16, 0, 0});
        LoadingCache cache;
        cache.sizeFor(a);
        glTF::LoadBufferForView(a, cache, 0);
        ASSERT_EQ(cache.buffers[0].size(), c.kept);
        if (c.kept) EXPECT_EQ(cache.buffers[0], sixteen);
        EXPECT_EQ(log.count("glTF buffer 0 is too large"), c.tooLarge);
    }
}

TEST_F(glTFLoadTest, AccessorsHonourComponentTypesNormalisationAndBounds) {
    Bytes b;
    b.put<int8_t>({-128, 127, 0, 64});
    b.put<uint16_t>({65535, 0});
    b.put<uint16_t>({0x3C00, 0xC000});
    glTFAsset a;
    a.buffers.push_back({"data:application/octet-stream;base64," + base64(b.data), int32_t(b.data.size())});
    a.bufferViews.push_back({0, 0, int32_t(b.data.size()), 0, 0});
    auto accessor = [](int offset, int type, bool normalized, int count) {
        glTFAccessor x;
        x.byteOffset = offset;
        x.componentType = type;
        x.normalized = normalized;
        x.count = count;
        return x;
    };
    a.accessors = {accessor(0, kByte, true, 1), accessor(4, kUnsignedShort, true, 1),  accessor(0, kByte, false, 1),
                   accessor(8, 0, false, 1),    accessor(8, kUnsignedShort, false, 2), accessor(0, kFloat, false, 5)};
    LoadingCache cache;
    cache.sizeFor(a);
    std::vector<float> v;
    ASSERT_TRUE(glTF::ReadAccessor(a, cache, 0, 4, glTF::Use::Float, v));
    EXPECT_EQ(v, (std::vector<float>{-1.0f, 1.0f, 0.0f, 64.0f / 127}));
    ASSERT_TRUE(glTF::ReadAccessor(a, cache, 1, 2, glTF::Use::Float, v));
    EXPECT_EQ(v, (std::vector<float>{1.0f, 0.0f}));
    ASSERT_TRUE(glTF::ReadAccessor(a, cache, 2, 2, glTF::Use::Float, v));
    EXPECT_EQ(v, (std::vector<float>{-128.0f, 127.0f}));
    // A "half" document stores 16-bit floats where no component type says otherwise.
    a.extras.half = true;
    ASSERT_TRUE(glTF::ReadAccessor(a, cache, 3, 2, glTF::Use::HalfAllowed, v));
    EXPECT_EQ(v, (std::vector<float>{1.0f, -2.0f}));
    std::vector<uint32_t> ints;
    ASSERT_TRUE(glTF::ReadAccessorIntegers(a, cache, 4, 1, ints));
    EXPECT_EQ(ints, (std::vector<uint32_t>{0x3C00, 0xC000}));
    // Elements past the end of the buffer, or an accessor out of range, read nothing.
    EXPECT_FALSE(glTF::ReadAccessor(a, cache, 5, 1, glTF::Use::Float, v));
    EXPECT_TRUE(v.empty());
    EXPECT_FALSE(glTF::ReadAccessor(a, cache, 6, 1, glTF::Use::Float, v));
    EXPECT_EQ(glTF::HalfToFloat(0x3C00), 1.0f);
}

TEST_F(glTFLoadTest, TheBlendShapesFileIsReadSparselyAndRefusedWhenShort) {
    Bytes b;
    b.put<int32_t>({1, 1, 5});
    b.data.insert(b.data.end(), {'s', 'm', 'i', 'l', 'e'});
    b.put<int32_t>({8, 2});
    b.put<uint16_t>({5, 0x3C00, 0, 0});
    b.put<uint16_t>({40, 0x3C00, 0, 0});  // beyond the list: dropped
    b.put<int32_t>({0, 0, 0, 0});
    std::vector<std::vector<Mesh::BlendShape>> sets;
    ASSERT_TRUE(glTF::ReadBlendShapeSets(b.data.data(), b.data.size(), true, sets));
    ASSERT_EQ(sets.size(), 1u);
    ASSERT_EQ(sets[0].size(), 1u);
    EXPECT_EQ(sets[0][0].name, "smile");
    ASSERT_EQ(sets[0][0].positionDeltas.size(), 8u);
    EXPECT_EQ(sets[0][0].positionDeltas[5].x, 1.0f);
    EXPECT_TRUE(sets[0][0].normalDeltas.empty());
    for (size_t cut = 0; cut < b.data.size(); ++cut)
        EXPECT_FALSE(glTF::ReadBlendShapeSets(b.data.data(), cut, true, sets)) << cut;
    EXPECT_TRUE(sets.empty());
}

// Each description is read where the one before it stopped, and an entry
// whose description does not read stays empty; a count larger than the file
// can hold keeps the systems that are there, and the entries it names past
// the file's end (at most one per byte left) stay empty.
TEST_F(glTFLoadTest, TheParticleSystemsFileNeverReadsPastItsEnd) {
    particle_test::Writer system;
    system.emitterSystem(1, 100, 2, 2, 0);
    // A description whose burst count is negative stops right after it.
    particle_test::Writer broken;
    broken.mainSettings(10, true, 100, 2, 100, 2).u8(1).mmcConst(1).mmcUnset().i32(-1);
    auto file = [](int32_t count, const std::vector<std::vector<uint8_t>>& parts) {
        particle_test::Writer w;
        w.i32(count);
        for (const auto& p : parts) w.raw(p.data(), p.size());
        return w.bytes;
    };
    const std::vector<uint8_t> junk = {0xff, 0xff, 0xff, 0xff, 7, 0, 0, 0};
    const auto over = int32_t(system.bytes.size() + 1);
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<bool> read;  // which entries hold a system
        size_t atMost;           // entries in all
    } cases[] = {
        {"two of junk", file(2, {junk}), {false, false}, 2},
        {"a broken one, then one", file(2, {broken.bytes, system.bytes}), {false, true}, 2},
        {"one, counted as more than its bytes", file(over, {system.bytes}), {true}, size_t(over)},
        {"2^31 - 1 of nothing", file(0x7fffffff, {}), {}, 0},
        {"a negative count", file(-1, {system.bytes}), {}, 0},
        {"no bytes", {}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogLines log;
        std::vector<std::shared_ptr<ParticleSystemData>> entries(3);
        glTF::ReadParticleSystems(c.bytes.empty() ? nullptr : c.bytes.data(), c.bytes.size(), entries);
        EXPECT_GE(entries.size(), c.read.size());
        EXPECT_LE(entries.size(), c.atMost);
        for (size_t i = 0; i < entries.size(); ++i) {
            const bool read = i < c.read.size() && c.read[i];
            EXPECT_EQ(entries[i] != nullptr, read) << i;
            if (read && entries[i]) EXPECT_EQ(entries[i]->modules->main.maxParticles, 100) << i;
        }
        EXPECT_EQ(log.count("particle"), 0u);
    }
}

// Documents whose scene picks and node links are not what a builder expects.
TEST_F(glTFLoadTest, SceneChoiceNamesMatricesAndCycles) {
    struct Case {
        const char* doc;
        const char* rootName;
    } cases[] = {
        {R"({})", nullptr},
        {R"({"scenes": [{"nodes": [3]}], "nodes": [{"name": "zero"}, {}, {}, {"name": "three"}]})", "zero"},
        {R"({"scene": 1, "scenes": [{"nodes": [0]}], "nodes": [{}]})", nullptr},
        {R"({"scenes": [{"nodes": [0]}], "nodes": [{"children": [1]}, {"children": [0]}]})", "node_0"},
        {R"({"scenes": [{"nodes": []}], "nodes": []})", nullptr},
    };
    for (const Case& c : cases) {
        dir_.write("case.gltf", c.doc);
        Entity* e = Resources::LoadGLTF("case.gltf");
        if (!c.rootName) {
            EXPECT_EQ(e, nullptr) << c.doc;
            continue;
        }
        ASSERT_NE(e, nullptr) << c.doc;
        EXPECT_STREQ(e->getName(), c.rootName) << c.doc;
    }
    dir_.write("m.gltf", R"({"scenes": [{"nodes": [0]}], "nodes": [{"children": [1, 2], "scale": [2, 2, 2]},
    {"matrix": [1,0,0,0, 0,1,0,0, 0,0,1,0, 4,5,6,1], "translation": [1, 1, 1]}, {"rotation": [0, 1, 0]}],
    "cameras": []})");
    Entity* e = Resources::LoadGLTF("m.gltf");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getTransform()->getLocalScale().x, 1);
    EXPECT_EQ(e->getTransform()->getChild(0)->getLocalPosition().x, 4);
    EXPECT_EQ(e->getTransform()->getChild(1)->getLocalRotation().w, 1);
}

TEST_F(glTFLoadTest, CamerasRenderersAndExtrasMaterials) {
    dir_.write("c.gltf", R"({"scenes": [{"nodes": [0]}],
    "nodes": [{"camera": 0, "children": [1, 2]}, {"mesh": 0}, {"mesh": 0, "extras": {"components": [
      {"typeName": "MeshRenderer", "materials": [0, -1, 7]}]}}],
    "cameras": [{"type": "perspective", "perspective": {"yfov": 1.0, "znear": 0.5, "zfar": 50.0}}],
    "materials": [{"name": "Red", "extras": {"shader": "Unlit", "properties": [
      {"name": "uColor", "type": "Color", "values": [1, 0, 0, 1]}, {"name": "f", "type": "Float", "values": []},
      {"name": "t", "type": "Texture", "values": [2.7]}]}}],
    "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}],
    "buffers": [{"uri": "data:application/octet-stream;base64,AAAAAAAAAAAAAAAA", "byteLength": 12}],
    "bufferViews": [{"buffer": 0, "byteLength": 12}],
    "accessors": [{"count": 1, "componentType": 5126}]})");
    Entity* e = Resources::LoadGLTF("c.gltf");
    ASSERT_NE(e, nullptr);
    auto* camera = e->getComponent<RenderCamera>();
    ASSERT_NE(camera, nullptr);
    camera->setTargetSize(10, 10);
    const float fov = 1.0f * 57.29578f;
    EXPECT_NEAR(camera->getProjectionMatrix().m[5], -1 / std::tan(fov / 360 * 3.1415927f), 1e-4);
    auto* automatic = e->getTransform()->getChild(0)->getEntity()->getComponent<MeshRenderer>();
    ASSERT_NE(automatic, nullptr);
    ASSERT_NE(automatic->getMaterial(), nullptr);
    EXPECT_STREQ(automatic->getMaterial()->getShader()->getName(), "Unlit/Color");
    auto* declared = e->getTransform()->getChild(1)->getEntity()->getComponent<MeshRenderer>();
    ASSERT_NE(declared, nullptr);
    const std::vector<Material*> materials = declared->getMaterials();
    ASSERT_EQ(materials.size(), 3u);
    ASSERT_NE(materials[0], nullptr);
    EXPECT_STREQ(materials[0]->getName(), "Red");
    EXPECT_EQ(materials[1], nullptr);
    EXPECT_EQ(materials[2], nullptr);
    EXPECT_EQ(materials[0]->property("f"), nullptr);
    ASSERT_NE(materials[0]->property("t"), nullptr);
    EXPECT_EQ(materials[0]->property("uLightDir")->type, Material::Property::Vector);
}

TEST_F(glTFLoadTest, TexturesFromFilesTheirSamplingAndExtrasTextureProperties) {
    write("Body.PNG", png(255, 0, 0));
    write("body.tga", png(255, 0, 0));
    write("Other.png", png(0, 0, 255));
    writeShader("SkinnedMesh/mesh3d_skin_pass.shader.lua", scene_test::kUnlitDescription);
    dir_.write("t.gltf", R"({"scenes": [{"nodes": [0]}], "nodes": [{"mesh": 0, "extras": {"components": [
      {"typeName": "MeshRenderer", "materials": [0]}]}}],
    "images": [{"uri": "Body.PNG"}, {"uri": "body.tga"}, {"uri": "missing.png"}, {"uri": "data:application/x;base64,AA"}, {"uri": "Other.png"}],
    "samplers": [{"magFilter": 9728, "wrapS": 10497}, {"magFilter": 1, "wrapS": 2}],
    "textures": [{"source": 0}, {"source": 1}, {"source": 4, "sampler": 0}, {"source": 2}, {"source": 3}, {"source": 9}],
    "materials": [{"name": "Skin", "extras": {"shader": "mesh3d_skin_pass", "properties": [
      {"name": "_MainTex", "type": "Texture", "values": [2.7]}, {"name": "_Other", "type": "Texture", "values": [1]},
      {"name": "_Far", "type": "Texture", "values": [-3]}, {"name": "_Blank", "type": "Texture"}]}}],
    "meshes": [{"primitives": [{}]}]})");
    LogLines log;
    Entity* e = Resources::LoadGLTF("t.gltf");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(log.count("image file not exist: "), 1u);
    EXPECT_EQ(log.count("missing.png"), 1u);
    Material* m = e->getComponent<MeshRenderer>()->getMaterial();
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->getShader()->getName(), "SkinnedMesh/mesh3d_skin_pass");
    const Material::Property* main = m->property("_MainTex");
    ASSERT_NE(main, nullptr);
    ASSERT_NE(main->texture, nullptr);
    Texture* t = main->texture->texture();
    GLint value = 0;
    glBindTexture(GL_TEXTURE_2D, t->textureID());
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &value);
    EXPECT_EQ(value, GL_NEAREST);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &value);
    EXPECT_EQ(value, GL_REPEAT);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(m->property("_Other")->texture, nullptr);
    EXPECT_EQ(m->property("_Far")->texture, nullptr);
    EXPECT_EQ(m->property("_Blank")->texture, nullptr);
}

// A sampler's filter and wrap reach the texture as the document gives
// them, for both axes and both filters, a wrap mode glTF does not list
// among them.
TEST_F(glTFLoadTest, SamplerValuesReachTheTextureAsTheyAre) {
    write("Odd.png", png(255, 0, 0));
    writeShader("Plain.shader.lua", scene_test::kUnlitDescription);
    dir_.write("s.gltf", R"({"scenes": [{"nodes": [0]}], "nodes": [{"mesh": 0, "extras": {"components": [
      {"typeName": "MeshRenderer", "materials": [0]}]}}],
    "images": [{"uri": "Odd.png"}], "samplers": [{"magFilter": 9728, "wrapS": 33069}],
    "textures": [{"source": 0, "sampler": 0}],
    "materials": [{"extras": {"shader": "Plain", "properties": [{"name": "_MainTex", "type": "Texture", "values": [0.0]}]}}],
    "meshes": [{"primitives": [{}]}]})");
    Entity* e = Resources::LoadGLTF("s.gltf");
    ASSERT_NE(e, nullptr);
    const Material::Property* main = e->getComponent<MeshRenderer>()->getMaterial()->property("_MainTex");
    ASSERT_NE(main, nullptr);
    ASSERT_NE(main->texture, nullptr);
    glBindTexture(GL_TEXTURE_2D, main->texture->texture()->textureID());
    const struct {
        GLenum name;
        GLint want;
    } rows[] = {{GL_TEXTURE_MIN_FILTER, GL_NEAREST},
                {GL_TEXTURE_MAG_FILTER, GL_NEAREST},
                {GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER},
                {GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER}};
    for (const auto& r : rows) {
        GLint value = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, r.name, &value);
        EXPECT_EQ(value, r.want) << r.name;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

TEST_F(glTFLoadTest, MorphingMeshesWithoutASkinGetASkinnedRendererAndIndicesStayInRange) {
    Bytes g;
    g.put<float>({0, 0, 0, 1, 0, 0, 0, 1, 0});
    g.put<float>({0, 0, 1, 0, 0, 1, 0, 0, 1});
    g.put<uint16_t>({0, 1, 2, 0, 1, 7});
    dir_.write("morph.gltf", R"({"scenes": [{"nodes": [0]}], "nodes": [{"mesh": 0}],
    "meshes": [{"weights": [0.5, 9], "primitives": [
      {"attributes": {"POSITION": 0}, "targets": [{"POSITION": 1}], "indices": 2},
      {"attributes": {"POSITION": 1}, "indices": 3}]}],
    "buffers": [{"uri": "data:application/gltf-buffer;base64,)" +
                                 base64(g.data) + R"(", "byteLength": 84}],
    "bufferViews": [{"buffer": 0, "byteLength": 84}],
    "accessors": [{"count": 3, "componentType": 5126}, {"byteOffset": 36, "count": 3, "componentType": 5126},
                  {"byteOffset": 72, "count": 3, "componentType": 5123}, {"byteOffset": 78, "count": 3, "componentType": 5123}]})");
    LogLines log;
    Entity* e = Resources::LoadGLTF("morph.gltf");
    ASSERT_NE(e, nullptr);
    auto* skinned = e->getComponent<SkinnedMeshRenderer>();
    ASSERT_NE(skinned, nullptr);
    Mesh* mesh = skinned->getMesh();
    ASSERT_EQ(mesh->getBlendShapeCount(), 1);
    EXPECT_EQ(mesh->getBlendShapeName(0), "target_0");
    EXPECT_EQ(skinned->getBlendShapeWeight(0), 0.5f);
    // Both submeshes index the first primitive's vertices; the second names vertex 7.
    EXPECT_EQ(mesh->getIndexCount(0), 3);
    EXPECT_EQ(mesh->getIndexCount(1), 0);
    EXPECT_EQ(log.count("indexes past its 3 vertices"), 1u);
    EXPECT_EQ(mesh->positions[1].x, 1.0f);
}

TEST_F(glTFLoadTest, ChannelsBecomeCurvesOnTheRootTheDocumentOrTheTargetsChoose) {
    Bytes b;
    const size_t times = b.put<float>({0, 1});
    // Six quaternions: in, value, out for two keys.
    const size_t quats = b.put<float>({0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0});
    const size_t weights = b.put<float>({0.5f, 1});
    dir_.write("anim.gltf", R"({"scene": 0, "scenes": [{"name": "Both", "nodes": [0, 1]}],
    "nodes": [{"name": "A"}, {"name": "B", "children": [2]}, {"name": "C"}],
    "animations": [
      {"name": "spin", "channels": [{"sampler": 0, "target": {"node": 2, "path": "rotation"}},
                                    {"sampler": 1, "target": {"node": 0, "path": "weights",
                                                              "extras": {"propertyName": "blendShape.smile"}}},
                                    {"sampler": 1, "target": {"node": 0, "path": "weights"}},
                                    {"sampler": 1, "target": {"node": 0, "path": "weights", "extras": {"propertyName": ""}}}],
       "samplers": [{"input": 0, "output": 1, "interpolation": "CUBICSPLINE"}, {"input": 0, "output": 2}]},
      {"name": "held", "extras": {"target": 2}, "channels": [{"sampler": 0, "target": {"node": 0, "path": "scale"}}],
       "samplers": [{"input": 0, "output": 2}]}],
    "buffers": [{"uri": "data:application/octet-stream;base64,)" +
                                base64(b.data) + R"(", "byteLength": )" + std::to_string(b.data.size()) + R"(}],
    "bufferViews": [{"buffer": 0}],
    "accessors": [{"byteOffset": )" +
                                std::to_string(times) + R"(, "count": 2, "componentType": 5126},
                  {"byteOffset": )" +
                                std::to_string(quats) + R"(, "count": 6, "componentType": 5126},
                  {"byteOffset": )" +
                                std::to_string(weights) + R"(, "count": 2, "componentType": 5126}]})");
    Entity* root = Resources::LoadGLTF("anim.gltf");
    ASSERT_NE(root, nullptr);
    // Targets in both scene roots meet at the scene's own entity.
    Animation* animation = root->getComponent<Animation>();
    ASSERT_NE(animation, nullptr);
    AnimationClip* spin = animation->getClip("spin");
    ASSERT_NE(spin, nullptr);
    const AnimationCurve* rotation = spin->getCurve("B/C", Rotation);
    ASSERT_NE(rotation, nullptr);
    ASSERT_EQ(rotation->quatKeys().size(), 2u);
    EXPECT_EQ(rotation->quatKeys()[1].value.y, 1.0f);
    // An unnamed weights curve replaces the whole list of the node, the named one too.
    const auto binds = spin->getCurves("A", BlendShapeWeight);
    ASSERT_EQ(binds.size(), 1u);
    EXPECT_EQ(binds[0].name, "");
    // The document's own target carries the second clip, whatever its channel aims at.
    Animation* held = root->getTransform()->find("B/C")->getEntity()->getComponent<Animation>();
    ASSERT_NE(held, nullptr);
    EXPECT_TRUE(held->hasClip("held"));
    // Its channel's node lies outside that root: the curve keeps the path lookup's answer and
    // so moves nothing.
    EXPECT_NE(held->getClip("held")->getCurve("[Error] Not a child!!", ScaleX), nullptr);
}

TEST_F(glTFLoadTest, AnimationsWithoutACommonRootOrTargetAreReported) {
    dir_.write("a.gltf", R"({"scenes": [{"nodes": [0]}], "nodes": [{"children": [1]}, {"name": "Arm"}],
    "animations": [{"channels": []}, {"channels": [{"sampler": 0, "target": {"node": 9, "path": "translation"}},
                                                    {"sampler": 5, "target": {"node": 1, "path": "translation"}},
                                                    {"sampler": 0, "target": {"node": 1, "path": "colour"}}],
                                      "samplers": [{"input": 40, "output": 41}]}]})");
    LogLines log;
    Entity* e = Resources::LoadGLTF("a.gltf");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(log.count("glTF Loader: Animation(index:0) no same parent node."), 1u);
    EXPECT_EQ(log.count("Animation's target(node index: 9) is null."), 1u);
    Animation* animation = e->getTransform()->getChild(0)->getEntity()->getComponent<Animation>();
    ASSERT_NE(animation, nullptr);
    ASSERT_TRUE(animation->hasClip("DefaultClip_1"));
    EXPECT_TRUE(animation->getClip("DefaultClip_1")->isEmpty());
}

// Particles coloured by their vertex colour times uColor, placed by the
// vertices alone: the system has already put them in the world.
const char* kParticleShader = R"(return { { vs = [[attribute vec3 aPosition; attribute vec4 aColor;
uniform mat4 uViewProjectionMatrix; varying vec4 vColor;
void main() { vColor = aColor; gl_Position = uViewProjectionMatrix * vec4(aPosition, 1.0); }]],
fs = [[uniform vec4 uColor; varying vec4 vColor; void main() { gl_FragColor = vColor * uColor; }]],
rs = { Cull = Off } } }
)";

TEST_F(glTFLoadTest, AParticleNodePlaysItsSystemFromTheSideFileAndDrawsWhereTheCpuSaysItShould) {
    writeShader("Particle.shader.lua", kParticleShader);
    // One system (one particle a second, speed 2 along the emitter's axis,
    // size 1, living 100 s, camera-facing quads), and an entry index that
    // has no system.
    particle_test::Writer w;
    w.i32(1).emitterSystem(1, 100, 2, 2, 0);
    write("fx/particles.bin", w.bytes);
    // The emitter stands at x = -3 turned a quarter about y: its axis is +x.
    dir_.write("fx/p.gltf", R"({"scene": 0, "extras": {"particleSystemsBinary": "particles.bin"},
    "scenes": [{"name": "Fx", "nodes": [0, 1, 2]}],
    "nodes": [{"name": "Emitter", "translation": [-3, 0, 0], "rotation": [0, 0.70710678, 0, 0.70710678],
               "extras": {"components": [{"typeName": "ParticleSystem", "materials": [0], "particleSystemIndex": 0,
                                          "mesh": 5}]}},
              {"name": "Cam", "camera": 0, "translation": [0, 0, -8]},
              {"name": "Stray", "extras": {"components": [{"typeName": "ParticleSystem", "particleSystemIndex": 3}]}}],
    "cameras": [{"type": "perspective", "perspective": {"yfov": 1, "znear": 0.1, "zfar": 100}}],
    "materials": [{"name": "Red", "extras": {"shader": "Particle", "properties": [
      {"name": "uColor", "type": "Color", "values": [1, 0, 0, 1]}]}}]})");
    std::srand(3);
    Entity* root = Resources::LoadGLTF("fx/p.gltf");
    ASSERT_NE(root, nullptr);
    auto* stray = root->getTransform()->find("Stray")->getEntity()->getComponent<ParticleSystem>();
    ASSERT_NE(stray, nullptr);
    EXPECT_EQ(stray->particleSystem(), nullptr);  // index past the file's entries
    Transform* emitter = root->getTransform()->find("Emitter");
    auto* ps = emitter->getEntity()->getComponent<ParticleSystem>();
    ASSERT_NE(ps, nullptr);
    ASSERT_NE(ps->particleSystem(), nullptr);
    EXPECT_EQ(ps->mesh(), nullptr);  // mesh index outside the mesh list
    ASSERT_NE(ps->getMaterial(), nullptr);
    EXPECT_STREQ(ps->getMaterial()->getShader()->getName(), "Particle");

    auto* camera = root->getTransform()->find("Cam")->getEntity()->getComponent<RenderCamera>();
    ASSERT_NE(camera, nullptr);
    ps->setCamera(camera);
    Texture target(ctx_.get(), GL_TEXTURE_2D);
    target.create(64, 64, GL_RGBA, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
    camera->setRenderTarget(&target, nullptr);
    camera->setClearFlags(1);
    camera->setClearColor(Color(0, 0, 0, 1));
    const float end = 2.5f;
    for (float t = 0; t <= end + 1e-3f; t += 0.5f) world_->updateWithTime(t);
    world_->render();

    // Each particle has moved 2 per second along the emitter's axis, from the
    // emitter's place, through every frame from the one that emitted it: that
    // frame moves it by its own step as well (the first frame's step is 0).
    const ParticleSystemData& s = *ps->particleSystem();
    ASSERT_GE(s.particles.size(), 2);
    ASSERT_LE(s.particles.size(), 3);
    const Matrix4f& W = emitter->getLocalToWorldMatrix();
    std::vector<Vec3f> centres;
    for (Particle* p = s.particles.begin(); p != s.particles.end(); p = p->next) {
        const Vec3f c = W.multiplyPoint3x4(p->position);
        EXPECT_NEAR(c.x, -3 + 2 * (end - std::max(p->birthTime - 0.5f, 0.0f)), 1e-3);
        EXPECT_NEAR(c.y, 0, 1e-4);
        EXPECT_NEAR(c.z, 0, 1e-3);
        centres.push_back(c);
    }
    auto pixelOf = [&](const Vec3f& w) {
        const Vec4f c = camera->getViewProjectionMatrix() * Vec4f(w.x, w.y, w.z, 1);
        return std::pair<int, int>(int((c.x / c.w + 1) * 32), int((c.y / c.w + 1) * 32));
    };
    const auto pixels = effects_test::readBack(*ctx_, target);
    auto red = [&](const Vec3f& w) {
        const auto [x, y] = pixelOf(w);
        return pixels[(size_t(y) * 64 + size_t(x)) * 4] > 200;
    };
    std::sort(centres.begin(), centres.end(), [](const Vec3f& a, const Vec3f& b) { return a.x < b.x; });
    for (size_t i = 0; i < centres.size(); ++i) {
        const Vec3f& c = centres[i];
        EXPECT_TRUE(red(c)) << c.x;
        EXPECT_TRUE(red(c + Vec3f(0.4f, 0.4f, 0))) << c.x;  // inside the unit quad
        EXPECT_FALSE(red(c + Vec3f(0, 0.7f, 0))) << c.x;    // above it
        if (i + 1 < centres.size() && centres[i + 1].x - c.x > 1.5f) {
            EXPECT_FALSE(red((c + centres[i + 1]) * 0.5f)) << c.x;  // between two apart
        }
    }
    EXPECT_FALSE(red(Vec3f(-2.4f, 0, 0)));  // nothing left of the youngest
    compareWithGolden(pixels, 64, "gltf_particles_two_and_a_half_seconds.png");
    ps->setCamera(nullptr);
    camera->setRenderTarget(nullptr, nullptr);
}

TEST_F(glTFLoadTest, AParticleNodeTakesItsMeshFromTheDocumentAndDrawsCopiesOfIt) {
    particle_test::Writer w;
    w.i32(1).emitterSystem(4, 100, 1, 1, 4);
    write("m/particles.bin", w.bytes);
    Bytes g;
    g.put<float>({0, 0, 0, 1, 0, 0, 0, 1, 0});
    g.put<uint16_t>({0, 1, 2, 0});
    dir_.write("m/p.gltf", R"({"scene": 0, "extras": {"particleSystemsBinary": "particles.bin"},
    "scenes": [{"nodes": [0]}],
    "nodes": [{"extras": {"components": [{"typeName": "ParticleSystem", "particleSystemIndex": 0, "mesh": 0}]}}],
    "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1}]}],
    "buffers": [{"uri": "data:application/octet-stream;base64,)" +
                               base64(g.data) + R"(", "byteLength": 44}],
    "bufferViews": [{"buffer": 0, "byteLength": 44}],
    "accessors": [{"bufferView": 0, "count": 3, "componentType": 5126, "type": "VEC3"},
                  {"bufferView": 0, "byteOffset": 36, "count": 3, "componentType": 5123, "type": "SCALAR"}]})");
    Entity* e = Resources::LoadGLTF("m/p.gltf");
    ASSERT_NE(e, nullptr);
    auto* ps = e->getComponent<ParticleSystem>();
    ASSERT_NE(ps, nullptr);
    ASSERT_NE(ps->mesh(), nullptr);
    EXPECT_EQ(ps->mesh()->positions.size(), 3u);
    EXPECT_TRUE(ps->getMaterials().empty());  // no default materials for a particle mesh
    for (float t : {0.0f, 0.5f, 1.0f}) world_->updateWithTime(t);
    const ParticleSystemData& s = *ps->particleSystem();
    ASSERT_GT(s.particles.size(), 0);
    EXPECT_EQ(s.meshPositions.size(), 3u);
    EXPECT_EQ(s.meshIndices, (std::vector<uint16_t>{0, 1, 2}));
    std::vector<Renderer::VertexBuffer> vb;
    Renderer::IndexBuffer ib;
    ps->fillVertexBuffer(0, vb);
    ps->fillIndexBuffer(0, ib);
    EXPECT_EQ(vb.size(), 3u);
    EXPECT_EQ(ib.count, s.particles.size() * 3);
    EXPECT_EQ(s.vertexBufferSize, s.particles.size() * 3 * 36);
}

TEST_F(glTFLoadTest, DynamicBonesTakeTheirParametersAndLinkTheirNodes) {
    LogLines logs;
    // Node 0 holds the chain (root node 1, collider nodes 3, 2 and 40,
    // exclusion 2, reference 4); node 3 holds the collider, node 2 none.
    dir_.write("b.gltf", R"({"scenes": [{"nodes": [0]}],
    "nodes": [{"name": "Body", "children": [1, 3, 4], "extras": {"components": [
                {"typeName": "DynamicBone", "root": 1, "damping": 0.5, "stiffness": 2, "endLength": 1,
                 "gravity": [0, -1, 0], "updateRate": 60, "distantDisable": true, "distanceToObject": 7,
                 "colliders": [3, 2, 40], "exclusions": [2, 99], "referenceObject": 4},
                {"typeName": "DynamicBone", "root": 40, "referenceObject": 50}]}},
              {"name": "Hair", "children": [2], "translation": [0, 1, 0]},
              {"name": "Tip", "translation": [0, 1, 0]},
              {"name": "Head", "extras": {"components": [
                {"typeName": "DynamicBoneCollider", "radius": 0.25, "height": 2, "direction": 1, "bound": 1,
                 "center": [0, 1, 0]}]}},
              {"name": "Eye"}]})");
    Entity* e = Resources::LoadGLTF("b.gltf");
    ASSERT_NE(e, nullptr);
    auto* bone = e->getComponent<DynamicBone>();
    ASSERT_NE(bone, nullptr);
    EXPECT_EQ(bone->damping, 0.5f);
    EXPECT_EQ(bone->stiffness, 2.0f);  // clamped only when the particles are built
    EXPECT_EQ(bone->updateRate, 60.0f);
    EXPECT_EQ(bone->gravity.y, -1.0f);
    EXPECT_TRUE(bone->distantDisable);
    EXPECT_EQ(bone->distanceToObject, 7.0f);
    // Both records link the same component: the second leaves no root and
    // keeps the reference object the first one set.
    EXPECT_EQ(bone->root, nullptr);
    EXPECT_EQ(bone->referenceObject, e->getTransform()->find("Eye"));
    auto* collider = e->getTransform()->find("Head")->getEntity()->getComponent<DynamicBoneCollider>();
    ASSERT_NE(collider, nullptr);
    EXPECT_EQ(collider->radius, 0.25f);
    EXPECT_EQ(collider->direction, 1);
    EXPECT_EQ(collider->bound, 1);
    EXPECT_EQ(collider->center.y, 1.0f);
    ASSERT_EQ(bone->colliders.size(), 1u);
    EXPECT_EQ(bone->colliders[0], collider);
    ASSERT_EQ(bone->exclusions.size(), 1u);
    EXPECT_EQ(bone->exclusions[0], e->getTransform()->find("Hair/Tip"));
    EXPECT_EQ(logs.count("Load DynamicBone Start"), 2u);
    EXPECT_EQ(logs.count("No DynamicBoneCollider in node(index:2)."), 1u);
    EXPECT_EQ(logs.count("Load DynamicBone dynamicBoneColliders Out of Range: 40"), 1u);
    EXPECT_EQ(logs.count("Load DynamicBone dynamicBoneExclusions Out of Range: 99"), 1u);
    EXPECT_EQ(logs.count("Load DynamicBone dynamicBoneRoot Out of Range: 40"), 1u);
    EXPECT_EQ(logs.count("Load DynamicBone dynamicBoneReferenceObject Out of Range: 50"), 1u);

    // The first record alone gives the chain its root: the hair swings.
    bone->root = e->getTransform()->find("Hair");
    bone->exclusions.clear();
    world_->updateWithTime(0);
    world_->updateWithTime(0.1f);
    ASSERT_EQ(bone->particles().size(), 3u);  // hair, tip and the end point past it
}

}  // namespace
}  // namespace SaffraFilter
