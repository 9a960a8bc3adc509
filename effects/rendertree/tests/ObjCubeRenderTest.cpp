// An OBJ cube with a material library naming a PNG, imported, given to the
// legacy mesh and material, and drawn through the legacy camera into a
// texture that is read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>

#include "effects/foundation/PngIO.h"
#include "effects/mesh/MeshLegacy.h"
#include "effects/model/Bundle3D.h"
#include "effects/model/Camera.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"
#include "effects/render/tests/GLTest.h"
#include "effects/rendertree/Engine.h"
#include "effects/rendertree/MaterialLegacy.h"
#include "effects/rendertree/MeshRendererNode.h"
#include "effects/rendertree/tests/TestShaders.h"
#include "testing/TempDir.h"

using namespace SaffraFilter;
using effects_test::GLTest;

namespace {

const char kCube[] =
    "mtllib cube.mtl\n"
    "v -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\nv -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\n"
    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
    "o cube\nusemtl blue\n"
    "f 1/1 2/2 3/3 4/4\nf 6/1 5/2 8/3 7/4\nf 5/1 1/2 4/3 8/4\nf 2/1 6/2 7/3 3/4\nf 4/1 3/2 7/3 8/4\nf 5/1 6/2 2/3 1/4\n";

class ObjCubeRenderTest : public GLTest {
protected:
    // Writes the cube, its material library and its one-pixel blue PNG, and
    // imports it.
    void loadCube(MeshDatas& meshes, MaterialDatas& materials, NodeDatas& nodes) {
        const std::string folder = dir_.path().string() + "/";
        const uint8_t blue[4] = {0, 0, 255, 255};
        EXPECT_TRUE(SavePngToFile((folder + "blue.png").c_str(), blue, 1, 1, 3));
        std::ofstream(folder + "cube.mtl") << "newmtl blue\nmap_Kd blue.png\n";
        std::ofstream(folder + "cube.obj") << kCube;
        EXPECT_TRUE(Bundle3D::loadObj(meshes, materials, nodes, folder + "cube.obj", nullptr));
    }
    orvane::testing::TempDir dir_;
};

}  // namespace

TEST_F(ObjCubeRenderTest, CubeCoversTheMiddleOfTheViewOnly) {
    auto meshes = std::make_unique<MeshDatas>();
    MaterialDatas materials;
    NodeDatas nodes;
    loadCube(*meshes, materials, nodes);
    ASSERT_EQ(nodes.nodes.size(), 1u);
    ASSERT_EQ(nodes.nodes[0]->parts.size(), 1u);
    const ModelData& part = *nodes.nodes[0]->parts[0];

    Context ctx;
    MeshLegacy mesh(&ctx);
    mesh.setMeshDatas(meshes.get(), false);
    int meshIndex = -1, sub = -1;
    ASSERT_TRUE(mesh.findSubMesh(part.meshPartId, meshIndex, sub));
    EXPECT_EQ(mesh.getIndexCount(meshIndex, sub), 36);

    // The OBJ material names its texture for the property "_MainTex".
    ASSERT_EQ(materials.materials.size(), 1u);
    materials.materials[0].textures[0].id = "_MainTex";
    materials.materials[0].shader = "copy_pass";
    materials.materials[0].blend = "OFF";
    materials.materials[0].cull = "BACK";
    materials.materials[0].zTest = "LEQUAL";
    NMaterialPropertyData texture;
    texture.name = "_MainTex";
    texture.type = NMaterialPropertyData::Texture;
    materials.materials[0].properties.push_back(texture);
    MaterialLegacy material(&ctx);
    material.setMaterialDatas(&materials);
    int pass = -1;
    ASSERT_TRUE(material.findMaterial(part.materialId, pass));
    Program* program = ctx.createCustomShaderPass(rendertree_test::kTexturedVertex, rendertree_test::kTexturedFragment);
    ASSERT_NE(program, nullptr);
    material.replaceProgram(pass, program);

    Camera camera;
    camera.setPerspective(60, 1, 0.1f, 100);
    camera.setLookAt(3, 3, 6, 0, 0, 0, 0, 1, 0);
    const Matrix4f mvp = camera.projMat() * camera.viewMat();

    Texture* out = ctx.createTexture(64, 64);
    const _SF_Texture record = out->toData();
    ctx.bindFBO(&record);
    glViewport(0, 0, 64, 64);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    program->use();
    MaterialLegacy::onDrawBegin();
    program->setUniformMatrix4fv("uMVP", 1, false, mvp.m);
    material.apply(pass);
    mesh.drawSubMesh(meshIndex, sub, program, nullptr);
    MaterialLegacy::onDrawEnd();
    const std::vector<uint8_t> px = effects_test::readBack(ctx, *out);
    ctx.unbindFBO();

    auto at = [&](int x, int y) { return &px[size_t(y * 64 + x) * 4]; };
    EXPECT_EQ(at(32, 32)[2], 255);  // the projected centre of the cube
    EXPECT_EQ(at(32, 32)[0], 0);
    EXPECT_EQ(at(1, 1)[3], 0);  // corners stay clear
    EXPECT_EQ(at(62, 62)[3], 0);
    // Right of the projected box of the eight corners nothing is drawn, just
    // inside it the cube is.
    float right = -2;
    for (int i = 0; i < 8; ++i)
        right = std::max(right, camera.worldToProj(Vec3f(i & 1 ? 1 : -1, i & 2 ? 1 : -1, i & 4 ? 1 : -1)).x);
    const int edge = int((right * 0.5f + 0.5f) * 64);
    ASSERT_LT(edge + 2, 64);
    EXPECT_EQ(at(edge + 2, 32)[3], 0);
    EXPECT_EQ(at(edge - 3, 32)[2], 255);

    out->decRef();
    ctx.destroyCustomShaderPass(program);
}

TEST_F(ObjCubeRenderTest, MeshNodesDrawThroughTheEngineCamera) {
    auto meshes = std::make_unique<MeshDatas>();
    MaterialDatas materials;
    NodeDatas nodes;
    loadCube(*meshes, materials, nodes);
    ASSERT_EQ(nodes.nodes.size(), 1u);
    Context ctx;
    MeshLegacy mesh(&ctx);
    mesh.setMeshDatas(meshes.get(), false);
    // No shader for the pass: the node falls back to the textured mesh pass
    // with the material's "uTexture".
    materials.materials[0].textures[0].id = "uTexture";
    NMaterialPropertyData texture;
    texture.name = "uTexture";
    texture.type = NMaterialPropertyData::Texture;
    materials.materials[0].properties.push_back(texture);
    MaterialLegacy material(&ctx);
    material.setMaterialDatas(&materials);
    Camera* camera = ctx.engine3d()->camera();
    camera->setPerspective(60, 1, 0.1f, 100);
    camera->setLookAt(3, 3, 6, 0, 0, 0, 0, 1, 0);

    MeshRendererNode node(&ctx);
    node.material = &material;
    node.setMesh(&mesh);
    EXPECT_EQ(node.getBoundingBox().max.x, 1);
    Texture* out = ctx.createTexture(64, 64);
    const _SF_Texture record = out->toData();
    auto draw = [&](bool occluder) {
        node.getMeshNodeData().occluder = occluder;
        ctx.bindFBO(&record);
        glViewport(0, 0, 64, 64);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        node.render(&ctx, Matrix4f());
        std::vector<uint8_t> px = effects_test::readBack(ctx, *out);
        ctx.unbindFBO();
        return px;
    };
    EXPECT_EQ(draw(false)[size_t(32 * 64 + 32) * 4 + 2], 0);  // no sub-mesh chosen: nothing drawn
    ASSERT_TRUE(mesh.findSubMesh(nodes.nodes[0]->parts[0]->meshPartId, node.getMeshNodeData().meshIndex,
                                 node.getMeshNodeData().subMeshIndex));
    std::vector<uint8_t> px = draw(false);
    EXPECT_EQ(px[size_t(32 * 64 + 32) * 4 + 2], 255);
    EXPECT_EQ(px[size_t(1 * 64 + 1) * 4 + 3], 0);
    // Moved by the root matrix far to the right: out of view.
    node.transform.updateTransform(Matrix4f::TransMat(40, 0, 0));
    EXPECT_EQ(draw(false)[size_t(32 * 64 + 32) * 4 + 3], 0);
    node.transform.updateTransform(Matrix4f());
    // An occluder writes no colour and leaves the colour mask on.
    px = draw(true);
    EXPECT_EQ(px[size_t(32 * 64 + 32) * 4 + 3], 0);
    GLboolean mask[4] = {};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_TRUE(mask[0] && mask[3]);
    // A pass whose shader the context does not know has no program: the
    // node draws nothing rather than fall back.
    materials.materials[0].shader = "no_such_pass";
    material.setMaterialDatas(&materials);
    ASSERT_TRUE(material.isMaterialValid(0));
    node.getMeshNodeData().passIndex = 0;
    EXPECT_EQ(draw(false)[size_t(32 * 64 + 32) * 4 + 3], 0);
    out->decRef();
}

TEST_F(ObjCubeRenderTest, BonePaletteOnlyWithOnePosePerBone) {
    Context ctx;
    MeshDatas meshes;
    auto* m = new MeshData;
    m->vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    m->attributes = {{3, GL_FLOAT, 0, 12}};
    m->partIndices = {{0, 1, 2}};
    m->partIds = {"p"};
    meshes.meshes.push_back(m);
    MeshLegacy mesh(&ctx);
    mesh.setMeshDatas(&meshes, false);
    MaterialDatas materials;
    materials.materials.resize(1);
    materials.materials[0].shader = "copy_pass";
    MaterialLegacy material(&ctx);
    material.setMaterialDatas(&materials);
    Program* program = ctx.createCustomShaderPass(
        "attribute vec3 aPosition;\nuniform mat4 uMVP;\nuniform vec4 uBones[9];\n"
        "void main() { gl_Position = uMVP * vec4(aPosition, 1.0) + uBones[0] * 0.0; }\n",
        "void main() { gl_FragColor = vec4(1.0); }\n");
    ASSERT_NE(program, nullptr);
    material.replaceProgram(0, program);
    NodeTransform bone;
    bone.localMatrix = Matrix4f::TransMat(0, 0, 7);
    Texture* out = ctx.createTexture(4, 4);
    const _SF_Texture record = out->toData();
    ctx.bindFBO(&record);
    struct Case {
        size_t bones, poses, palette;
    } cases[] = {{3, 3, 36}, {3, 2, 0}};
    for (const Case& c : cases) {
        MeshRendererNode node(&ctx);
        node.material = &material;
        node.setMesh(&mesh);
        MeshNodeData& data = node.getMeshNodeData();
        data.meshIndex = data.subMeshIndex = data.passIndex = 0;
        data.bones.assign(c.bones, &bone);
        data.inverseBindPoses.assign(c.poses, Matrix4f());
        node.render(&ctx, Matrix4f());
        ASSERT_EQ(node.bonePalette().size(), c.palette);
        if (c.palette) {
            EXPECT_EQ(node.bonePalette()[11], 7);  // row 2, column 3: the bone's z
        }
    }
    ctx.unbindFBO();
    out->decRef();
    ctx.destroyCustomShaderPass(program);
}
