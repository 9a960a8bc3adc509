// Scene texts: sections, node entries with their string-typed states, the
// "ear" texture list, OBJ geometries, lookups by name and id, and texts that
// must fail or load empty.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "effects/foundation/Log.h"
#include "effects/render/Context.h"
#include "effects/render/tests/GLTest.h"
#include "effects/rendertree/saffra3d/Camera.h"
#include "effects/rendertree/saffra3d/Engine.h"
#include "effects/rendertree/saffra3d/GLDevice.h"
#include "effects/rendertree/saffra3d/Geometry3D.h"
#include "effects/rendertree/saffra3d/Scene.h"
#include "effects/rendertree/saffra3d/SceneNode.h"
#include "effects/rendertree/saffra3d/tests/SceneFiles.h"

using namespace Saffra3D;
using effects_test::GLTest;

namespace {

class SceneTest : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        dir_.write("cube.obj", s3d_test::kCube);
        s3d_test::writePng(dir_, "red.png", 255, 0, 0);
    }
    std::unique_ptr<Scene> load(const std::string& text, bool expect = true) {
        auto scene = std::make_unique<Scene>(&ctx_);
        scene->setResDir(s3d_test::folderOf(dir_));
        EXPECT_EQ(scene->load(text), expect) << text;
        return scene;
    }
    SaffraFilter::Context ctx_;
    orvane::testing::TempDir dir_;
};

std::vector<std::string> g_sceneLines;
void keepSceneLine(const char* line) { g_sceneLines.emplace_back(line); }

}  // namespace

TEST_F(SceneTest, EmptyTextFailsAndTextsWithoutMembersLoadEmpty) {
    load("", false);
    for (const char* text : {"{}", "not json", "[1, 2]", "{\"nodes\": 5, \"textures\": {}}", "{\"other\": []}"}) {
        auto scene = load(text);
        EXPECT_EQ(scene->getAllNodes().size(), 0u);
        EXPECT_TRUE(scene->getAllNodesIds().empty());
        // The camera keeps its initial state: its all-zero frustum and
        // vectors give the degenerate matrices.
        EXPECT_EQ(scene->camera()->vpWidth(), 576u);
        EXPECT_TRUE(std::isnan(scene->camera()->projMat()->m[0]));
        EXPECT_EQ(scene->camera()->viewMat()->m[0], 0.0f);
        EXPECT_EQ(scene->camera()->viewMat()->m[15], 1.0f);
    }
}

// A scene text nested deeper than any scene is (an effect file is outside
// input) is a text that does not parse: the scene loads empty.
TEST_F(SceneTest, ATextNestedBeyondAnySceneLoadsEmpty) {
    const std::string deep = "{\"nodes\": " + std::string(4000000, '[') + "}";
    auto scene = load(deep);
    EXPECT_TRUE(scene->getAllNodesIds().empty());
    EXPECT_EQ(scene->getAllNodes().size(), 0u);
}

TEST_F(SceneTest, NodeEntriesReadTheirStatesTransformsAndKinds) {
    auto scene = load(R"({"name": "s", "geometries": [{"name": "cube", "path": "cube.obj"}], "nodes": [
    {"type": "particle", "name": "p"},
    {"type": "mesh", "name": "a", "geometry": "cube", "texture": "red", "cullmode": "BACK",
     "colorwritemask": "TRUE", "blendmode": "true", "srcblendfunc": "SRC_ALPHA", "destblendfunc": "INV_SRC_ALPHA",
     "depthtest": "TRUE", "depthmask": "false", "depthfunc": "GREATER", "technique": "phong",
     "transform": "1,2,3,0,90,0,2,2,2"},
    {"type": "sprite", "name": "ignored"},
    {"type": "mesh", "name": "b", "cullmode": "SIDEWAYS", "transform": "1,2,3,4,5,6,7,8"},
    {"type": "facemask", "name": "f"},
    {"type": "mesh", "name": "c", "transform": "1,0,0,0,0,1,0,0,0,0,1,0,4,5,6,1", "technique": "Particle"},
    {"type": 7}
  ]})");
    EXPECT_EQ(scene->name(), "s");
    ASSERT_EQ(scene->getAllNodes().size(), 5u);
    EXPECT_EQ(std::vector<uint32_t>(scene->getAllNodesIds().begin(), scene->getAllNodesIds().end()),
              (std::vector<uint32_t>{2, 3, 5}));

    auto* a = static_cast<MeshNode*>(scene->findNode("a"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->id, 2u);
    EXPECT_EQ(a->geometryName, "cube");
    EXPECT_EQ(a->textureName, "red");
    EXPECT_EQ(a->cullMode, CULL_BACK);
    EXPECT_TRUE(a->blending);
    EXPECT_EQ(a->sourceFactor, BLEND_SRC_ALPHA);
    EXPECT_EQ(a->destinationFactor, BLEND_INV_SRC_ALPHA);
    EXPECT_FALSE(a->colorWriteMask);  // only the exact "true" turns a flag on
    EXPECT_FALSE(a->depthTest);
    EXPECT_FALSE(a->depthWrites);
    EXPECT_EQ(a->depthFunc, DEPTH_GREATER);
    EXPECT_EQ(a->technique, 1u);
    Vec3f t, r, s;
    a->getTransform(t, r, s);
    EXPECT_NEAR(t.x, 1, 1e-5);
    EXPECT_NEAR(t.z, 3, 1e-5);
    EXPECT_NEAR(r.y, 90, 0.01);
    EXPECT_NEAR(s.x, 2, 1e-5);

    auto* b = static_cast<MeshNode*>(scene->findNode("b"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->cullMode, CULL_NONE);    // unknown names keep the default
    EXPECT_EQ(b->transform.m[12], 0.0f);  // eight numbers: identity
    EXPECT_EQ(b->transform.m[0], 1.0f);
    auto* c = static_cast<MeshNode*>(scene->findNode("c"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->transform.m[13], 5.0f);
    EXPECT_EQ(c->technique, 2u);

    // Not listed: neither found by name nor by id beyond the last listed one.
    EXPECT_EQ(scene->findNode("p"), nullptr);
    EXPECT_EQ(scene->findNode("f"), nullptr);
    EXPECT_EQ(scene->findNode(1u)->type(), 2u);
    EXPECT_EQ(scene->findNode(0u), nullptr);
    EXPECT_EQ(scene->findNode(6u), nullptr);
    scene->removeNode(5);
    EXPECT_EQ(scene->findNode(5u), nullptr);  // 3 is now the last listed id
    EXPECT_EQ(scene->findNode(4u), nullptr);
    scene->removeNode(2);
    EXPECT_NE(scene->findNode(2u), nullptr);  // still in its slot, 3 listed
    EXPECT_EQ(scene->findNode("a"), nullptr);
    scene->addNode(5);
    scene->addNode(2);
    scene->addNode(2);
    scene->addNode(0);  // listed like any other, though no node has it
    EXPECT_EQ(std::vector<uint32_t>(scene->getAllNodesIds().begin(), scene->getAllNodesIds().end()),
              (std::vector<uint32_t>{0, 2, 3, 5}));
    EXPECT_EQ(scene->findNode(0u), nullptr);
    EXPECT_EQ(scene->findNode("a")->id, 2u);
}

TEST_F(SceneTest, CameraEntriesSetTheMatricesAndShortOnesKeepTheIdentityElsewhere) {
    auto scene = load(R"({"camera": [
    {"proj_mat": "2,0,0,0,0,3,0,0,0,0,4,0,0,0,0,1,99"},
    {"view_mat": "1,0,0,0,0,1,0,0,0,0,1,0,7,x,9"}]})");
    EXPECT_EQ(scene->camera()->projMat()->m[5], 3.0f);
    EXPECT_EQ(scene->camera()->projMat()->m[15], 1.0f);
    const Matrix4f& view = *scene->camera()->viewMat();
    EXPECT_EQ(view.m[12], 7.0f);
    EXPECT_EQ(view.m[13], 0.0f);  // "x" did not read
    EXPECT_EQ(view.m[14], 9.0f);
    EXPECT_EQ(view.m[15], 1.0f);  // not given
}

TEST_F(SceneTest, TexturesLoadReplaceAndStandInEmptyWhenMissing) {
    s3d_test::writePng(dir_, "green.png", 0, 255, 0);
    s3d_test::writePng(dir_, "ear_0.png", 1, 1, 1);
    s3d_test::writePng(dir_, "ear_49.png", 2, 2, 2);
    auto scene = load(R"({"textures": [
    {"name": "t", "path": "red.png"}, {"name": "t", "path": "green.png"},
    {"name": "gone", "path": "missing.png"}, {"name": "out", "path": "../red.png"},
    {"name": "ear", "path": "ignored.png"}]})");
    GLDevice* device = ctx_.s3dEngine()->device();
    Texture* t = scene->findTexture("t");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->path, s3d_test::folderOf(dir_) + "green.png");
    EXPECT_EQ(device->texture(t->handle)->width(), 2);
    for (const char* name : {"gone", "out"}) {
        Texture* empty = scene->findTexture(name);
        ASSERT_NE(empty, nullptr) << name;
        EXPECT_EQ(device->texture(empty->handle)->width(), 0) << name;
    }
    EXPECT_EQ(scene->findTexture("ear"), nullptr);
    ASSERT_NE(scene->findTextureinList("ear", 49), nullptr);
    EXPECT_EQ(device->texture(scene->findTextureinList("ear", 49)->handle)->width(), 2);
    EXPECT_EQ(device->texture(scene->findTextureinList("ear", 3)->handle)->width(), 0);
    EXPECT_EQ(scene->findTextureinList("ear", 50), nullptr);
    EXPECT_EQ(scene->findTextureinList("ear", -1), nullptr);
    EXPECT_EQ(scene->findTextureinList("none", 0), nullptr);

    const uint32_t handle = t->handle;
    scene->removeTexture("t");
    EXPECT_EQ(scene->findTexture("t"), nullptr);
    EXPECT_EQ(device->texture(handle), nullptr);
}

// An effect's scene names files of its own folder only: a picture or model
// beside the folder, reached by "..", is not read, however the step is
// written.
TEST_F(SceneTest, FilesBesideTheEffectsFolderAreNotRead) {
    std::filesystem::create_directories(dir_.path() / "effect");
    const std::string folder = s3d_test::folderOf(dir_) + "effect/";
    for (const char* path : {"../red.png", "./../red.png", "sub/../../red.png"}) {
        SCOPED_TRACE(path);
        Scene scene(&ctx_);
        scene.setResDir(folder);
        ASSERT_TRUE(scene.load(std::string(R"({"textures": [{"name": "t", "path": ")") + path + R"("}]})"));
        ASSERT_NE(scene.findTexture("t"), nullptr);
        EXPECT_EQ(ctx_.s3dEngine()->device()->texture(scene.findTexture("t")->handle)->width(), 0);
    }
    Scene scene(&ctx_);
    scene.setResDir(folder);
    EXPECT_FALSE(scene.load(R"({"geometries": [{"name": "x", "path": "../cube.obj"}]})"));
    EXPECT_EQ(scene.findGeometry3d("x"), nullptr);
}

// Paths are the folder's name with the entry's text after it: however that
// text is written, a file it names inside the folder is read.
TEST_F(SceneTest, FilesInsideTheFolderAreReadHoweverTheirPathIsWritten) {
    dir_.write("sub/keep", "");
    s3d_test::writePng(dir_, "back\\slash.png", 0, 0, 255);
    for (const char* path : {"/red.png", "sub/../red.png", "back\\\\slash.png", "sub//../red.png"}) {
        SCOPED_TRACE(path);
        auto scene = load(std::string(R"({"textures": [{"name": "t", "path": ")") + path + R"("}]})");
        ASSERT_NE(scene->findTexture("t"), nullptr);
        EXPECT_EQ(ctx_.s3dEngine()->device()->texture(scene->findTexture("t")->handle)->width(), 2);
    }
    auto scene =
        load(R"({"geometries": [{"name": "abs", "path": "/cube.obj"}, {"name": "up", "path": "sub/../cube.obj"},
                                         {"name": "folder", "path": ""}]})");
    for (const char* name : {"abs", "up"}) {
        ASSERT_NE(scene->findGeometry3d(name), nullptr) << name;
        EXPECT_EQ(scene->findGeometry3d(name)->meshCount(), 1u) << name;
    }
    // The folder itself reads as a model of nothing, and as no picture.
    ASSERT_NE(scene->findGeometry3d("folder"), nullptr);
    EXPECT_EQ(scene->findGeometry3d("folder")->meshCount(), 0u);
    auto pictures = load(R"({"textures": [{"name": "folder", "path": ""}]})");
    ASSERT_NE(pictures->findTexture("folder"), nullptr);
    EXPECT_EQ(ctx_.s3dEngine()->device()->texture(pictures->findTexture("folder")->handle)->width(), 0);
}

TEST_F(SceneTest, GeometriesCarryTheirBoxAndBuffersAndBadOnesFailTheLoad) {
    auto scene = load(R"({"geometries": [{"name": "cube", "path": "cube.obj"}]})");
    Geometry3D* cube = scene->findGeometry3d("cube");
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->boxMin.x, -1.0f);
    EXPECT_EQ(cube->boxMax.z, 1.0f);
    ASSERT_EQ(cube->meshCount(), 1u);
    const MeshRecord m = cube->meshData(0);
    EXPECT_EQ(m.triangleCount, 12u);
    EXPECT_NE(m.normals, 0u);  // computed, the file has none
    EXPECT_NE(m.texcoords, 0u);
    EXPECT_EQ(m.colors, 0u);
    EXPECT_EQ(cube->meshData(7).positions, m.positions);
    GLDevice* device = ctx_.s3dEngine()->device();
    const uint32_t positions = m.positions;
    scene->removeGeometry("cube");
    EXPECT_EQ(device->buffer(positions), nullptr);

    load(R"({"geometries": [{"name": "x", "path": "missing.obj"}], "nodes": [{"type": "mesh"}]})", false);
    load(R"({"geometries": [{"name": "x", "path": "/etc/passwd"}]})", false);
    load(R"({"geometries": [{"name": "x", "path": "../cube.obj"}]})", false);
}

// A mesh keeps its triangles in 16-bit indices: a shape of more distinct
// vertices than they can name fails the load instead of joining its last
// triangles to its first vertices (index 65536 read as 0). One vertex short
// of that, the shape loads whole.
TEST_F(SceneTest, AShapeOfMoreVerticesThanItsIndicesNameFailsTheLoad) {
    const auto strip = [](int triangles) {
        std::string obj;
        for (int v = 0; v < 3 * triangles; ++v)
            obj += "v " + std::to_string(v % 256) + " " + std::to_string(v / 256) + " " + std::to_string(v % 3) + "\n";
        for (int t = 0; t < triangles; ++t)
            obj += "f " + std::to_string(3 * t + 1) + " " + std::to_string(3 * t + 2) + " " +
                   std::to_string(3 * t + 3) + "\n";
        return obj;
    };
    dir_.write("most.obj", strip(65536 / 3));        // 65535 vertices
    dir_.write("beyond.obj", strip(65536 / 3 + 1));  // 65538 vertices
    auto scene = load(R"({"geometries": [{"name": "most", "path": "most.obj"}]})");
    Geometry3D* most = scene->findGeometry3d("most");
    ASSERT_NE(most, nullptr);
    ASSERT_EQ(most->meshCount(), 1u);
    EXPECT_EQ(most->meshData(0).triangleCount, uint32_t(65536 / 3));
    load(R"({"geometries": [{"name": "beyond", "path": "beyond.obj"}]})", false);
}

// A texture file the scene cannot read is reported with libpng's code and
// message when reading could not begin, with the decoder's own line when the
// picture breaks off, and in both cases with the scene's stand-in line.
TEST_F(SceneTest, UnreadableTexturesAreReportedInTheScenesWords) {
    dir_.write("text.png", "no picture here");
    struct Case {
        const char* path;
        const char* first;
    };
    const Case cases[] = {
        {"missing.png", "read png image error :"},
        {"text.png", "read png image error :"},
    };
    for (const Case& c : cases) {
        g_sceneLines.clear();
        SaffraFilter::SetLogCallback(keepSceneLine);
        auto scene = load(std::string(R"({"textures": [{"name": "t", "path": ")") + c.path + R"("}]})");
        SaffraFilter::SetLogCallback(nullptr);
        ASSERT_GE(g_sceneLines.size(), 2u) << c.path;
        EXPECT_EQ(g_sceneLines[0].rfind(c.first, 0), 0u) << c.path << ": " << g_sceneLines[0];
        EXPECT_NE(g_sceneLines[0].find(", error msg :"), std::string::npos) << g_sceneLines[0];
        EXPECT_EQ(g_sceneLines[1], "read the img fail. return null") << c.path;
    }
    // A readable texture says nothing of the kind.
    g_sceneLines.clear();
    SaffraFilter::SetLogCallback(keepSceneLine);
    auto scene = load(R"({"textures": [{"name": "t", "path": "red.png"}]})");
    SaffraFilter::SetLogCallback(nullptr);
    for (const std::string& line : g_sceneLines)
        EXPECT_EQ(line.find("read png image error"), std::string::npos) << line;
}
