// The flat interface end to end: a scene text with an OBJ cube and a PNG,
// drawn into a framebuffer with a touch inside and outside the cube's
// projected box; node listing, removal, transforms, boxes, the camera, and
// the host's GL state after a pass.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "effects/render/Context.h"
#include "effects/render/tests/GLTest.h"
#include "effects/rendertree/saffra3d/S3D.h"
#include "effects/rendertree/saffra3d/Geometry3D.h"
#include "effects/rendertree/saffra3d/Scene.h"
#include "effects/rendertree/saffra3d/GLDevice.h"
#include "effects/rendertree/saffra3d/Engine.h"
#include "effects/rendertree/saffra3d/tests/SceneFiles.h"

using effects_test::GLTest;

namespace {

constexpr int kSize = 64;

class S3DTest : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        dir_.write("cube.obj", s3d_test::kCube);
        s3d_test::writePng(dir_, "red.png", 255, 0, 0);
        target_ = std::make_unique<s3d_test::TestFramebuffer>(kSize);
        ASSERT_TRUE(target_->complete());
    }
    void TearDown() override {
        target_.reset();
        GLTest::TearDown();
    }

    int loadScene(const std::string& nodes) {
        const std::string text = R"({"textures": [{"name": "red", "path": "red.png"}],
      "geometries": [{"name": "cube", "path": "cube.obj"}], "nodes": [)" +
                                 nodes + "]}";
        int index = 0;
        EXPECT_EQ(S3D_LoadScene(&ctx_, text.c_str(), s3d_test::folderOf(dir_).c_str(), &index), 0);
        EXPECT_GT(index, 0);
        return index;
    }
    void lookAtCube(int scene) {
        EXPECT_EQ(S3D_SetViewport(&ctx_, scene, 0, 0, kSize, kSize), 0);
        EXPECT_EQ(S3D_SetLookAt(&ctx_, scene, 0, 0, 5, 0, 0, 0, 0, 1, 0), 0);
        EXPECT_EQ(S3D_SetPerspective(&ctx_, scene, 60, 1, 1, 100), 0);
    }
    // Clears to blue and renders with mode 5 (reset states, clear depth).
    AROperation render(int scene, bool touched, float x, float y) {
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        AROperation op{uint8_t(touched ? 1 : 0), 0, x, y, -1};
        EXPECT_EQ(S3D_Render(&ctx_, scene, 5, &op), 0);
        return op;
    }
    std::vector<uint8_t> pixel(int x, int y) {
        std::vector<uint8_t> px(4);
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }

    SaffraFilter::Context ctx_;
    orvane::testing::TempDir dir_;
    std::unique_ptr<s3d_test::TestFramebuffer> target_;
};

const char kCubeNode[] = R"({"type": "mesh", "name": "cube", "geometry": "cube", "texture": "red",
  "depthtest": "true"})";
const std::vector<uint8_t> kRed = {255, 0, 0, 255}, kBlue = {0, 0, 255, 255};

}  // namespace

TEST_F(S3DTest, ANodeInViewIsDrawnAndReportedAndATouchOnItsBoxHitsIt) {
    const int scene = loadScene(kCubeNode);
    lookAtCube(scene);

    AROperation op = render(scene, false, 0, 0);
    EXPECT_EQ(op.nodeId, 1);
    EXPECT_NEAR(op.x, 0, 1e-5);
    EXPECT_NEAR(op.y, 0, 1e-5);
    EXPECT_EQ(op.hit, 0);
    EXPECT_EQ(op.touched, 0);
    EXPECT_EQ(pixel(kSize / 2, kSize / 2), kRed);
    EXPECT_EQ(pixel(1, 1), kBlue);

    // Inside [-1, 1] but outside the box: reported, drawn, no hit.
    op = render(scene, true, 0.9f, 0.9f);
    EXPECT_EQ(op.hit, 0);
    EXPECT_EQ(op.touched, 0);
    EXPECT_EQ(op.nodeId, 1);
    EXPECT_EQ(pixel(kSize / 2, kSize / 2), kRed);

    // Outside [-1, 1]: discarded before any node is tested.
    op = render(scene, true, 1.5f, 0);
    EXPECT_EQ(op.hit, 0);
    EXPECT_EQ(op.touched, 0);
    EXPECT_EQ(pixel(kSize / 2, kSize / 2), kRed);

    // On the box: a hit, and the node is not drawn in that pass.
    op = render(scene, true, 0.1f, -0.1f);
    EXPECT_EQ(op.hit, 1);
    EXPECT_EQ(op.touched, 0);
    EXPECT_EQ(op.nodeId, 1);
    EXPECT_EQ(pixel(kSize / 2, kSize / 2), kBlue);

    // The caller removes what the touch caught.
    EXPECT_EQ(S3D_RemoveSceneNode(&ctx_, scene, op.nodeId), 0);
    op = render(scene, true, 0.1f, -0.1f);
    EXPECT_EQ(op.hit, 0);
    EXPECT_EQ(op.nodeId, -1);
    EXPECT_EQ(pixel(kSize / 2, kSize / 2), kBlue);
}

TEST_F(S3DTest, NodesBehindTheCameraAreDrawnButNeverReportedAndNoRecordDrawsNothing) {
    const int scene = loadScene(kCubeNode);
    lookAtCube(scene);
    ASSERT_EQ(S3D_SetNodeTransform(&ctx_, scene, 1, 0, 0, 10, 0, 0, 0, 1, 1, 1), 0);
    AROperation op = render(scene, true, 0, 0);
    EXPECT_EQ(op.nodeId, -1);
    EXPECT_EQ(op.hit, 0);

    ASSERT_EQ(S3D_SetNodeTransform(&ctx_, scene, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1), 0);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(S3D_Render(&ctx_, scene, 5, nullptr), 0);
    EXPECT_EQ(pixel(kSize / 2, kSize / 2), kBlue);
}

TEST_F(S3DTest, TheCameraMatricesCanBeGivenDirectly) {
    const int scene = loadScene(kCubeNode);
    EXPECT_EQ(S3D_SetViewport(&ctx_, scene, 0, 0, kSize, kSize), 0);
    // A view five units back and a 90 degree square frustum from 1 to 100.
    const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -5, 1};
    const float proj[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -101.0f / 99, -1, 0, 0, -200.0f / 99, 0};
    EXPECT_EQ(S3D_SetCameraMatrix(&ctx_, scene, nullptr, proj), 0);
    float gotView[16], gotProj[16];
    EXPECT_EQ(S3D_GetCameraMatrix(&ctx_, scene, gotView, gotProj), 0);
    EXPECT_EQ(gotProj[10], proj[10]);
    EXPECT_EQ(gotView[14], 0.0f);  // untouched
    EXPECT_EQ(S3D_SetCameraMatrix(&ctx_, scene, view, nullptr), 0);
    EXPECT_EQ(S3D_GetCameraMatrix(&ctx_, scene, nullptr, nullptr), 0);
    EXPECT_EQ(S3D_GetCameraMatrix(&ctx_, scene, gotView, nullptr), 0);
    EXPECT_EQ(gotView[14], -5.0f);

    const float place[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 0, 0, 1};
    ASSERT_EQ(S3D_SetNodeTransformMatrix(&ctx_, scene, 1, place), 0);
    float back[16];
    ASSERT_EQ(S3D_GetNodeTransformMatrix(&ctx_, scene, 1, back), 0);
    EXPECT_EQ(back[12], 2.0f);
    EXPECT_EQ(S3D_GetNodeTransformMatrix(&ctx_, scene, 1, nullptr), 0);
    AROperation op = render(scene, false, 0, 0);
    EXPECT_EQ(op.nodeId, 1);
    EXPECT_NEAR(op.x, 2.0f / 5.0f, 1e-4);  // (2, 0, -5) through the frustum
    EXPECT_NEAR(op.y, 0, 1e-5);
}

TEST_F(S3DTest, ListingCountsOnlyListedNodesWhileTheListCoversEverySlot) {
    const std::string longName(300, 'n');
    const int scene = loadScene(std::string(R"({"type": "mesh", "name": "a", "geometry": "cube"},)") +
                                R"({"type": "mesh", "name": "b", "geometry": "cube"},)" + R"({"type": "facemask"},)" +
                                R"({"type": "mesh", "name": ")" + longName + R"(", "geometry": "cube"})");
    unsigned count = 0;
    ASSERT_EQ(S3D_GetNodeCount(&ctx_, scene, &count), 0);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(S3D_GetNodeCount(&ctx_, scene, nullptr), 1);

    EXPECT_EQ(S3D_RemoveSceneNode(&ctx_, scene, 2), 0);
    ASSERT_EQ(S3D_GetNodeCount(&ctx_, scene, &count), 0);
    EXPECT_EQ(count, 2u);
    std::vector<S3D_NodeInfo> list(4);
    EXPECT_EQ(S3D_GetNodeList(&ctx_, scene, list.data(), 3), 1);  // four slots
    ASSERT_EQ(S3D_GetNodeList(&ctx_, scene, list.data(), 4), 0);
    EXPECT_STREQ(list[0].name, "a");
    EXPECT_EQ(list[1].id, 2);
    EXPECT_STREQ(list[1].name, "b");
    EXPECT_STREQ(list[2].name, "");
    EXPECT_EQ(list[3].id, 4);
    EXPECT_EQ(std::string(list[3].name), longName.substr(0, 255));

    int id = 0;
    EXPECT_EQ(S3D_FindNode(&ctx_, scene, "a", &id), 0);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(S3D_FindNode(&ctx_, scene, "b", &id), 0);  // unlisted
    EXPECT_EQ(id, -1);
    EXPECT_EQ(S3D_FindNode(&ctx_, scene, "a", nullptr), 0);

    float lo[3], hi[3];
    EXPECT_EQ(S3D_GetNodeBoundingBox(&ctx_, scene, 3, lo, hi), 1);  // face mask, and beyond... listed 4
    ASSERT_EQ(S3D_GetNodeBoundingBox(&ctx_, scene, 1, lo, hi), 0);
    EXPECT_EQ(lo[0], -1.0f);
    EXPECT_EQ(hi[2], 1.0f);
}

TEST_F(S3DTest, TransformsReadBackAndBadIndicesAndIdsFail) {
    const int scene = loadScene(kCubeNode);
    ASSERT_EQ(S3D_SetNodeTransform(&ctx_, scene, 1, 0, 0, -5, 0, 45, 0, 1, 1, 1), 0);
    float v[9];
    ASSERT_EQ(S3D_GetNodeTransform(&ctx_, scene, 1, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8]), 0);
    const float want[9] = {0, 0, -5, 0, 45, 0, 1, 1, 1};
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(v[k], want[k], 1e-4) << k;
    EXPECT_EQ(S3D_GetNodeTransform(&ctx_, scene, 1, nullptr, nullptr, &v[2], nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr),
              0);

    struct Case {
        unsigned scene;
        int node;
    } bad[] = {{0, 1}, {unsigned(scene) + 5, 1}, {unsigned(scene), 0}, {unsigned(scene), 2}, {unsigned(scene), -1}};
    for (const Case& c : bad) {
        EXPECT_EQ(S3D_SetNodeTransform(&ctx_, c.scene, c.node, 0, 0, 0, 0, 0, 0, 1, 1, 1), 1);
        EXPECT_EQ(S3D_GetNodeTransformMatrix(&ctx_, c.scene, c.node, v), 1);
        EXPECT_EQ(S3D_RemoveSceneNode(&ctx_, c.scene, c.node), c.node > 0 && c.scene == unsigned(scene) ? 0 : 1);
    }
    EXPECT_EQ(S3D_Render(&ctx_, 0, 5, nullptr), 1);
    EXPECT_EQ(S3D_SetViewport(&ctx_, 99, 0, 0, 1, 1), 1);
    EXPECT_EQ(S3D_GetNodeCount(nullptr, scene, nullptr), 1);
}

TEST_F(S3DTest, LoadingReleasingAndClearingTheContext) {
    int index = 7;
    EXPECT_EQ(S3D_LoadScene(&ctx_, "", "", &index), 0);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(S3D_LoadScene(&ctx_, "{}", "", nullptr), 1);
    const std::string bad = R"({"geometries": [{"name": "x", "path": "missing.obj"}]})";
    EXPECT_EQ(S3D_LoadScene(&ctx_, bad.c_str(), s3d_test::folderOf(dir_).c_str(), &index), 0);
    EXPECT_EQ(index, -1);

    const int first = loadScene(kCubeNode);
    const int second = loadScene(kCubeNode);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(S3D_ReleaseScene(&ctx_, first), 0);
    EXPECT_EQ(S3D_ReleaseScene(&ctx_, first), 0);
    EXPECT_EQ(S3D_ReleaseScene(nullptr, second), 0);
    unsigned count = 0;
    EXPECT_EQ(S3D_GetNodeCount(&ctx_, first, &count), 1);
    EXPECT_EQ(loadScene(kCubeNode), first);  // the released index again

    ctx_.clearCachedResource();
    EXPECT_EQ(S3D_GetNodeCount(&ctx_, second, &count), 1);
    EXPECT_EQ(loadScene(kCubeNode), 1);
}

// A scene's geometry buffers and textures are given back to the device that
// made them when the engine ends (its context clears its cached resources or
// ends): their GL names are gone afterwards.
TEST_F(S3DTest, AnEndingEngineEndsItsScenesObjectsOnItsOwnDevice) {
    for (bool ending : {false, true}) {
        SCOPED_TRACE(ending ? "context ends" : "cached resources cleared");
        auto context = std::make_unique<SaffraFilter::Context>();
        const std::string text = R"({"textures": [{"name": "red", "path": "red.png"}],
          "geometries": [{"name": "cube", "path": "cube.obj"}], "nodes": [)" +
                                 std::string(kCubeNode) + "]}";
        int index = 0;
        ASSERT_EQ(S3D_LoadScene(context.get(), text.c_str(), s3d_test::folderOf(dir_).c_str(), &index), 0);
        Saffra3D::Engine* engine = context->s3dEngine();
        Saffra3D::Scene* scene = engine->findScene(uint32_t(index));
        ASSERT_NE(scene, nullptr);
        Saffra3D::GLDevice* device = engine->device();
        const Saffra3D::MeshRecord mesh = scene->findGeometry3d("cube")->meshData(0);
        std::vector<GLuint> buffers;
        for (uint32_t handle : {mesh.positions, mesh.normals, mesh.texcoords, mesh.indices})
            if (handle) buffers.push_back(device->buffer(handle)->bufferID());
        ASSERT_FALSE(buffers.empty());
        const GLuint texture = device->texture(scene->findTexture("red")->handle)->textureID();
        ASSERT_TRUE(glIsTexture(texture));
        if (ending)
            context.reset();
        else
            context->clearCachedResource();
        for (GLuint name : buffers) EXPECT_FALSE(glIsBuffer(name)) << name;
        EXPECT_FALSE(glIsTexture(texture));
    }
}

// What a scene render leaves behind does not change what the engine draws
// next: after a node that culls its front faces, a texture copy of the same
// script still writes its whole picture (a quad facing the viewer would be
// culled under that state and the copy would draw nothing).
TEST_F(S3DTest, ATextureOperationAfterASceneRenderDrawsWhateverTheNodesCulled) {
    const int scene = loadScene(R"({"type": "mesh", "geometry": "cube", "texture": "red", "cullmode": "FRONT",
    "depthtest": "true"})");
    lookAtCube(scene);
    std::vector<uint8_t> in(4 * 4 * 4, 0);  // opaque green
    for (size_t k = 0; k < in.size(); k += 4) in[k + 1] = 255, in[k + 3] = 255;
    GLuint names[2] = {};
    glGenTextures(2, names);
    for (int t = 0; t < 2; ++t) {
        glBindTexture(GL_TEXTURE_2D, names[t]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, t == 0 ? in.data() : nullptr);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    AROperation op{0, 0, 0, 0, -1};
    ASSERT_EQ(S3D_Render(&ctx_, scene, 0, &op), 0);
    _SF_Texture from{}, to{};
    from.textureID = names[0];
    to.textureID = names[1];
    from.target = to.target = GL_TEXTURE_2D;
    from.format = to.format = GL_RGBA;
    from.width = to.width = 4;
    from.height = to.height = 4;
    ASSERT_TRUE(ctx_.copyTexture(&from, &to));
    std::vector<uint8_t> out(in.size());
    glBindTexture(GL_TEXTURE_2D, names[1]);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(out, in);
    glDeleteTextures(2, names);
}

// The debug mark is a red point 25 pixels wide at the centre of each node
// in view (desktop GL sizes a point from its program only when asked to).
TEST_F(S3DTest, TheDebugMarkIsARedPointTwentyFivePixelsWide) {
    s3d_test::writePng(dir_, "green.png", 0, 255, 0);  // the node itself is no red
    const std::string text = R"({"textures": [{"name": "green", "path": "green.png"}],
      "geometries": [{"name": "cube", "path": "cube.obj"}], "nodes": [{"type": "mesh", "geometry": "cube",
      "texture": "green", "depthtest": "true"}]})";
    int scene = 0;
    ASSERT_EQ(S3D_LoadScene(&ctx_, text.c_str(), s3d_test::folderOf(dir_).c_str(), &scene), 0);
    lookAtCube(scene);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    AROperation op{0, 0, 0, 0, -1};
    ASSERT_EQ(S3D_Render(&ctx_, scene, 5 | 8, &op), 0);
    std::vector<uint8_t> frame(size_t(kSize) * kSize * 4);
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, frame.data());
    int red = 0, minX = kSize, maxX = -1;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const uint8_t* p = &frame[(size_t(y) * kSize + x) * 4];
            if (p[0] == 255 && p[1] == 0 && p[2] == 0) ++red, minX = std::min(minX, x), maxX = std::max(maxX, x);
        }
    EXPECT_EQ(red, 25 * 25);
    EXPECT_EQ(maxX - minX + 1, 25);
}

TEST_F(S3DTest, TheHostFindsItsGLStateAsItLeftIt) {
    glUseProgram(0);  // the host's own state, whatever an earlier test left bound
    const int scene = loadScene(R"({"type": "mesh", "geometry": "cube", "texture": "red", "blendmode": "true",
    "srcblendfunc": "ONE", "destblendfunc": "ZERO", "cullmode": "BACK", "depthtest": "true"})");
    lookAtCube(scene);
    glEnable(GL_BLEND);
    glBlendFunc(GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_DEPTH_TEST);
    glDepthFunc(GL_GREATER);
    glViewport(3, 4, 5, 6);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, target_->color);
    for (int pass = 0; pass < 2; ++pass) {
        AROperation op{0, 0, 0, 0, -1};
        ASSERT_EQ(S3D_Render(&ctx_, scene, 5 | 8, &op), 0);
        EXPECT_EQ(op.nodeId, 1);
        EXPECT_TRUE(glIsEnabled(GL_BLEND));
        EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
        EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
        GLint value = 0;
        glGetIntegerv(GL_BLEND_SRC_RGB, &value);
        EXPECT_EQ(value, GL_DST_COLOR);
        glGetIntegerv(GL_DEPTH_FUNC, &value);
        EXPECT_EQ(value, GL_GREATER);
        glGetIntegerv(GL_CURRENT_PROGRAM, &value);
        EXPECT_EQ(value, 0);
        glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &value);
        EXPECT_EQ(value, 0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &value);
        EXPECT_EQ(GLuint(value), target_->color);
        GLint box[4];
        glGetIntegerv(GL_VIEWPORT, box);
        EXPECT_EQ(box[2], 5);
        for (GLuint a = 0; a < 4; ++a) {
            glGetVertexAttribiv(a, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &value);
            EXPECT_EQ(value, 0) << "attribute " << a;
        }
    }
    glDisable(GL_BLEND);
    glDepthFunc(GL_LESS);
    glBindTexture(GL_TEXTURE_2D, 0);
}

TEST_F(S3DTest, OtherTechniquesAreSkippedAndALookAtReplacesAGivenView) {
    const int scene = loadScene(R"({"type": "mesh", "name": "shiny", "geometry": "cube", "texture": "red",
    "technique": "phong"})");
    lookAtCube(scene);
    AROperation op = render(scene, true, 0, 0);
    EXPECT_EQ(op.nodeId, -1);  // never reported, never hit
    EXPECT_EQ(op.hit, 0);
    EXPECT_EQ(pixel(kSize / 2, kSize / 2), kBlue);

    const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 7, 7, 1};
    ASSERT_EQ(S3D_SetCameraMatrix(&ctx_, scene, view, nullptr), 0);
    float got[16];
    ASSERT_EQ(S3D_GetCameraMatrix(&ctx_, scene, got, nullptr), 0);
    EXPECT_EQ(got[12], 7.0f);
    ASSERT_EQ(S3D_SetLookAt(&ctx_, scene, 0, 0, 5, 0, 0, 0, 0, 1, 0), 0);
    ASSERT_EQ(S3D_GetCameraMatrix(&ctx_, scene, got, nullptr), 0);
    EXPECT_EQ(got[12], 0.0f);
    EXPECT_NEAR(got[14], -5.0f, 1e-5);
}
