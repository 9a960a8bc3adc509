// Particle systems of model bundles in the legacy model tree: read from the
// node records, made into particle nodes, simulated on the tree's clock,
// paused, played, restarted, copied with the tree and drawn through the
// shared batch renderer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "effects/model/Camera.h"
#include "effects/model/tests/BundleWriter.h"
#include "effects/engine/FrameData.h"
#include "effects/engine/GraphicsEngine.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/particles/ParticleSystemRendererNodeLegacy.h"
#include "effects/particles/TrackParticleSystemFilter.h"
#include "effects/render/Texture.h"
#include "effects/particles/tests/ParticleWriter.h"
#include "effects/render/Context.h"
#include "effects/render/tests/GLTest.h"
#include "effects/rendertree/saffra3d/tests/SceneFiles.h"
#include "effects/rendertree/Engine.h"
#include "effects/rendertree/MaterialLegacy.h"
#include "effects/rendertree/RendererTreeNode.h"
#include "testing/TempDir.h"

using namespace SaffraFilter;
using model_test::Bytes;

namespace {

// Emits 8 a second for ever, billboards (or copies of the sub-mesh "tri")
// drawn with material "mat".
std::string description(bool mesh = false) {
    particle_test::Writer w;
    w.mainSettings(100, true, 5, 1, 100).u8(1).mmcConst(8).mmcUnset().i32(0);
    w.zeros(13);
    if (mesh)
        w.u8(1).i32(4).str("tri").zeros(36).str("mat");
    else
        w.u8(1).i32(0).zeros(36).str("mat");
    return std::string(w.bytes.begin(), w.bytes.end());
}

// Frames of 125 ms from time 0, each updated.
void runFrames(RendererTreeNode& tree, int frames) {
    for (int k = 0; k < frames; ++k) {
        tree.setFrameTimes(0.125f * float(k), 0.125f);
        tree.update(0.125f);
    }
}

class ParticleTreeNodeTest : public effects_test::GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        RegisterParticleSystems();
    }
    // shoulder (plain) with the child "sparks" carrying a particle system.
    std::string writeModel(uint8_t minor, bool meshMode = false, const std::vector<uint16_t>& triIndices = {0, 1, 2}) {
        const std::string system = description(meshMode);
        Bytes sparks;
        sparks.str("sparks").u8(0).bytes(model_test::identityMatrix()).floats({0, 0, 0}).floats({0, 0, 0, 1});
        sparks.floats({1, 1, 1}).u8(1).u32(0).u8(1).raw(system.data(), system.size()).u32(0);
        Bytes shoulder;
        shoulder.str("shoulder").u8(0).bytes(model_test::identityMatrix()).floats({0, 0, 0}).floats({0, 0, 0, 1});
        shoulder.floats({1, 1, 1}).u8(1).u32(0).u8(0).u32(1).bytes(sparks);
        return writeBundle("sparks.sfmodel", minor, Bytes().u32(1).bytes(shoulder), triIndices);
    }
    // The bundle of the triangle "tri" (its three vertices, by default drawn
    // once in order), the material "mat" drawn with the additive particle
    // pass and the given node records.
    std::string writeBundle(const char* name, uint8_t minor, const Bytes& nodes,
                            const std::vector<uint16_t>& triIndices = {0, 1, 2}) {
        Bytes mesh;
        mesh.u32(1)
            .u32(1)
            .u32(3)
            .str("GL_FLOAT")
            .str("VERTEX_ATTRIB_POSITION")
            .u32(9)
            .floats({0, 0, 0, 1, 0, 0, 0, 1, 0});
        mesh.u32(1).str("tri").u32(uint32_t(triIndices.size()));
        for (uint16_t i : triIndices) mesh.u16(i);
        mesh.floats({0, 0, 0, 1, 1, 0});
        Bytes material;
        material.u32(1).str("mat");
        for (int i = 0; i < 14; ++i) material.f32(0);
        material.u32(0);
        Bytes ext;
        ext.i32(1).str("mat").str("particle_add_pass").str("ADD").str("OFF").str("OFF").str("LEQUAL").str("CCW");
        ext.i32(3000).i32(0);
        const std::string path = (dir_.path() / name).string();
        model_test::writeFile(
            path, model_test::binaryBundle(2, minor,
                                           {{"m", 34, mesh}, {"mt", 16, material}, {"me", 17, ext}, {"n", 2, nodes}}));
        return path;
    }
    // Top-level records in this order: "sparks" (a particle system alone),
    // "body" (the mesh part "tri") and "both" (that part and a particle
    // system).
    std::string writeMixedModel() {
        const std::string system = description();
        auto record = [&](const char* id, bool part, bool particles) {
            Bytes b;
            b.str(id).u8(0).bytes(model_test::identityMatrix()).floats({0, 0, 0}).floats({0, 0, 0, 1});
            b.floats({1, 1, 1}).u8(1);
            if (part)
                b.u32(1).str("tri").str("mat").u32(0).u32(0);
            else
                b.u32(0);
            if (particles)
                b.u8(1).raw(system.data(), system.size());
            else
                b.u8(0);
            return b.u32(0);
        };
        Bytes nodes;
        nodes.u32(3)
            .bytes(record("sparks", false, true))
            .bytes(record("body", true, false))
            .bytes(record("both", true, true));
        return writeBundle("mixed.sfmodel", 5, nodes);
    }
    orvane::testing::TempDir dir_;
};

}  // namespace

TEST_F(ParticleTreeNodeTest, BundleSystemsBecomeParticleNodesOnTheTreeClock) {
    Context ctx;
    RendererTreeNode tree(&ctx);
    tree.loadModel(writeModel(5));
    ASSERT_EQ(tree.getParticleSystems().size(), 1u);
    ParticleSystemRendererNodeLegacy* node = tree.getParticleSystems()[0];
    ParticleSystemDataLegacy* system = node->getParticleSystemData();
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->owner, node);
    EXPECT_EQ(system->materialName, "mat");
    ASSERT_NE(system->random, nullptr);

    for (int k = 0; k <= 10; ++k) {
        tree.setFrameTimes(0.125f * float(k), 0.125f);
        tree.update(0.125f);
    }
    const int32_t running = system->particles.size();
    EXPECT_EQ(running, 11);  // one at the start, then one every 0.125 s

    tree.pauseParticleSystems();
    for (int k = 11; k <= 18; ++k) {
        tree.setFrameTimes(0.125f * float(k), 0.125f);
        tree.update(0.125f);
    }
    EXPECT_EQ(system->particles.size(), running);
    const float birth = system->particles.begin()->birthTime;
    tree.playParticleSystems();
    EXPECT_NEAR(system->particles.begin()->birthTime, birth + 1.0f, 1e-4);  // moved by the paused second

    RendererTreeNode copy(&ctx);
    copy.copy(&tree);
    ASSERT_EQ(copy.getParticleSystems().size(), 1u);
    ParticleSystemDataLegacy* copied = copy.getParticleSystems()[0]->getParticleSystemData();
    EXPECT_NE(copied, system);
    EXPECT_EQ(copied->particles.size(), running);
    EXPECT_EQ(copied->modules, system->modules);  // shared description
    EXPECT_EQ(copied->vertexBuffer, 0u);

    tree.restartParticleSystems();
    EXPECT_EQ(system->startTime, -1.0f);
    tree.setFrameTimes(3, 0.1f);
    tree.update(0.1f);
    EXPECT_EQ(system->particles.size(), 1);

    // The older bundle form reads the same system.
    RendererTreeNode old(&ctx);
    old.loadModel(writeModel(3));
    EXPECT_EQ(old.getParticleSystems().size(), 1u);
}

// The tree's instanced switch takes no argument, turns every particle node
// to instanced drawing and, unlike pause, stop and restart, keeps the
// previous world matrix.
TEST_F(ParticleTreeNodeTest, TheInstancedSwitchReachesEveryParticleNodeAndKeepsThePreviousMatrix) {
    Context ctx;
    RendererTreeNode tree(&ctx);
    tree.loadModel(writeModel(5));
    ASSERT_EQ(tree.getParticleSystems().size(), 1u);
    ParticleSystemDataLegacy* system = tree.getParticleSystems()[0]->getParticleSystemData();
    ASSERT_NE(system, nullptr);
    ASSERT_FALSE(system->instanceMode);
    const Matrix4f first = Matrix4f::TransMat(1, 0, 0), second = Matrix4f::TransMat(0, 2, 0);
    tree.setWorldMatrixExt(first);
    tree.setWorldMatrixExt(second);
    tree.enableParticleSystemsInstanceRenderMode();
    EXPECT_TRUE(system->instanceMode);
    EXPECT_FLOAT_EQ(tree.rootWorldMatrixOld().m[12], 1.0f);
    EXPECT_FLOAT_EQ(tree.rootWorldMatrix().m[13], 2.0f);
}

TEST_F(ParticleTreeNodeTest, QuadSystemsDrawThroughOneBatchPerMaterialEntry) {
    Context ctx;
    RendererTreeNode tree(&ctx);
    tree.loadModel(writeModel(5));
    ASSERT_EQ(tree.getParticleSystems().size(), 1u);
    runFrames(tree, 3);
    ParticleSystemRendererLegacy* batch = ctx.sharedParticleSystemRenderer();
    s3d_test::TestFramebuffer target(16);

    tree.render(&ctx);
    EXPECT_EQ(batch->drawCount(), 1);
    EXPECT_EQ(batch->depth(), 0);
    EXPECT_EQ(batch->indexBytes(), 3u * 12);
    // An outer batch: one draw at its end with its own entry.
    RendererTreeNode::beginParticleSystemBatchRender(&ctx, tree.getMaterial(), 0);
    tree.render(&ctx);
    tree.render(&ctx);
    EXPECT_EQ(batch->drawCount(), 1);
    EXPECT_EQ(batch->quadCount(), 6u);
    // A reset in the middle of a batch leaves the batch as it is.
    RendererTreeNode::resetParticleSystemBatchRender(&ctx);
    EXPECT_EQ(batch->depth(), 1);
    EXPECT_EQ(batch->quadCount(), 6u);
    RendererTreeNode::endParticleSystemBatchRender(&ctx);
    EXPECT_EQ(batch->drawCount(), 2);
    EXPECT_EQ(batch->indexBytes(), 6u * 12);
    RendererTreeNode::endParticleSystemBatchRender(&ctx);  // unpaired: nothing
    EXPECT_EQ(batch->depth(), 0);
    // and the next frame's system is drawn at its own end as before.
    tree.render(&ctx);
    EXPECT_EQ(batch->drawCount(), 3);
}

// The CPU block that holds the quads' vertices is also where the index
// pattern is written before its upload: after a flush that grew the index
// buffer the block's bytes in use are the indices' (12 a quad); the next
// batch fills it with vertices again (144 a quad).
TEST_F(ParticleTreeNodeTest, TheIndexPatternIsWrittenIntoTheVertexBlock) {
    Context ctx;
    RendererTreeNode tree(&ctx);
    tree.loadModel(writeModel(5));
    runFrames(tree, 3);
    ParticleSystemRendererLegacy* batch = ctx.sharedParticleSystemRenderer();
    s3d_test::TestFramebuffer target(16);
    tree.render(&ctx);
    ASSERT_EQ(batch->indexBytes(), 3u * 12);
    EXPECT_EQ(batch->blockSize(), 3u * 12);
    tree.render(&ctx);  // the index buffer serves as it is
    EXPECT_EQ(batch->drawCount(), 2);
    EXPECT_EQ(batch->blockSize(), 3u * 144);
}

TEST_F(ParticleTreeNodeTest, MeshSystemsCopyTheTreesSubMesh) {
    Context ctx;
    RendererTreeNode tree(&ctx);
    tree.loadModel(writeModel(5, true));
    ASSERT_EQ(tree.getParticleSystems().size(), 1u);
    ParticleSystemDataLegacy* system = tree.getParticleSystems()[0]->getParticleSystemData();
    runFrames(tree, 3);
    EXPECT_GE(system->meshIndex, 0);
    EXPECT_EQ(system->verticesPerParticle(), 3);  // the sub-mesh's vertices
    EXPECT_EQ(system->indicesPerParticle(), 3);
    s3d_test::TestFramebuffer target(16);
    tree.render(&ctx);
    EXPECT_NE(system->vertexBuffer, 0u);
    EXPECT_EQ(system->vertexBufferSize, 3 * 3 * 36);

    // A copy of the running system goes on drawing the same sub-mesh of its
    // own tree's mesh: it is not started again, and keeps the indices.
    RendererTreeNode copy(&ctx);
    copy.copy(&tree);
    ASSERT_EQ(copy.getParticleSystems().size(), 1u);
    ParticleSystemDataLegacy* copied = copy.getParticleSystems()[0]->getParticleSystemData();
    copy.setFrameTimes(0.375f, 0.125f);
    copy.update(0.125f);
    EXPECT_EQ(copied->meshIndex, system->meshIndex);
    copy.render(&ctx);
    EXPECT_NE(copied->vertexBuffer, 0u);
    EXPECT_NE(copied->vertexBuffer, system->vertexBuffer);
    EXPECT_EQ(copied->vertexBufferSize, copied->particles.size() * 3 * 36);
}

// A start looks the sub-mesh of the mesh name up in the owner tree's mesh
// itself, and a copy of a running system draws that sub-mesh of the copied
// tree's mesh; a name the mesh does not have leaves no sub-mesh and nothing
// drawn.
TEST_F(ParticleTreeNodeTest, AStartLooksTheSubMeshUpInTheOwnersMesh) {
    Context ctx;
    RendererTreeNode tree(&ctx);
    tree.loadModel(writeModel(5, true));
    ASSERT_EQ(tree.getParticleSystems().size(), 1u);
    ParticleSystemDataLegacy* system = tree.getParticleSystems()[0]->getParticleSystemData();
    tree.setFrameTimes(0, 0.125f);
    tree.update(0.125f);
    const int32_t mesh = system->meshIndex, sub = system->subMeshIndex;
    ASSERT_GE(mesh, 0);
    system->meshIndex = system->subMeshIndex = -1;
    system->Start();
    EXPECT_EQ(system->meshIndex, mesh);
    EXPECT_EQ(system->subMeshIndex, sub);
    EXPECT_EQ(system->verticesPerParticle(), 3);

    system->meshName = "no such sub-mesh";
    system->Start();
    EXPECT_EQ(system->meshIndex, -1);
    EXPECT_EQ(system->verticesPerParticle(), 0);
}

// The mesh-mode picture of the tree at its third frame, drawn instanced or
// as mesh copies, read back from a 32 x 32 target.
std::vector<uint8_t> meshModePicture(const std::string& model, bool instanced) {
    Context ctx;
    RendererTreeNode tree(&ctx);
    tree.loadModel(model);
    EXPECT_EQ(tree.getParticleSystems().size(), 1u);
    if (tree.getParticleSystems().empty()) return {};
    ParticleSystemRendererNodeLegacy* node = tree.getParticleSystems()[0];
    if (instanced) node->enableInstanceRenderMode();
    // White particles (twice the tint of a half grey) seen from behind the
    // emitter, down its axis.
    tree.getMaterial()->setColor("_TintColor", Color(0.5f, 0.5f, 0.5f, 0.5f));
    tree.getMaterial()->setColor("uColor", Color(1, 1, 1, 1));
    tree.getMaterial()->setTexture("_MainTex", tree.getMaterial()->getDefaultTexture("white"));
    Camera* camera = ctx.engine3d()->camera();
    camera->setViewport(0, 0, 32, 32);
    camera->setPerspective(60, 1, 0.1f, 100);
    camera->setLookAt(0.5f, 0.5f, -4, 0.5f, 0.5f, 0, 0, 1, 0);
    runFrames(tree, 3);
    s3d_test::TestFramebuffer target(32);
    glViewport(0, 0, 32, 32);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    tree.render(&ctx);
    std::vector<uint8_t> pixels(32 * 32 * 4);
    glReadPixels(0, 0, 32, 32, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    ParticleSystemDataLegacy* s = node->getParticleSystemData();
    if (instanced) {
        // The shared geometry is the sub-mesh alone; one record per particle.
        EXPECT_EQ(s->vertexBufferSize, 3 * 36);
        EXPECT_EQ(s->indexBufferSize, 3 * 2);
        EXPECT_EQ(s->instanceBufferSize, s->particles.size() * 80);
        EXPECT_EQ(tree.getMaterial()->getProgramName(0), "particle_add_pass");
    }
    return pixels;
}

// An instanced mesh system whose sub-mesh is not resolved draws nothing, but
// its frame still gives the material entry the instance program, as every
// instanced frame of a particle pass does.
TEST_F(ParticleTreeNodeTest, AnInstancedMeshSystemWithoutItsSubMeshStillTakesTheInstanceProgram) {
    Context ctx;
    RendererTreeNode tree(&ctx);
    tree.loadModel(writeModel(5, true));
    ASSERT_EQ(tree.getParticleSystems().size(), 1u);
    ParticleSystemRendererNodeLegacy* node = tree.getParticleSystems()[0];
    node->enableInstanceRenderMode();
    runFrames(tree, 3);
    ParticleSystemDataLegacy* s = node->getParticleSystemData();
    ASSERT_FALSE(s->particles.empty());
    s->meshIndex = s->subMeshIndex = -1;
    MaterialLegacy* material = tree.getMaterial();
    Program* before = material->getProgram(0);
    s3d_test::TestFramebuffer target(16);
    tree.render(&ctx);
    EXPECT_NE(material->getProgram(0), before);
    EXPECT_EQ(material->getProgram(0), ctx.shaderPass("particle_add_instance_pass"));
    EXPECT_EQ(material->getProgramName(0), "particle_add_pass");
}

// The shared mesh of instanced drawing holds only the triangles whose
// indices name vertices of the mesh: the GPU never reads past its vertices.
TEST_F(ParticleTreeNodeTest, TheInstancedSharedMeshLeavesOutTrianglesNamingNoVertex) {
    Context ctx;
    RendererTreeNode tree(&ctx);
    tree.loadModel(writeModel(5, true, {0, 1, 2, 2, 1, 9}));
    ASSERT_EQ(tree.getParticleSystems().size(), 1u);
    ParticleSystemRendererNodeLegacy* node = tree.getParticleSystems()[0];
    node->enableInstanceRenderMode();
    runFrames(tree, 3);
    s3d_test::TestFramebuffer target(16);
    tree.render(&ctx);
    ParticleSystemDataLegacy* s = node->getParticleSystemData();
    ASSERT_NE(s->indexBuffer, 0u);
    std::vector<uint16_t> back(size_t(s->indexBufferSize / 2));
    EXPECT_EQ(back.size(), 3u);
    GLint previous = 0;
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &previous);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s->indexBuffer);
    glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, GLsizeiptr(back.size() * 2), back.data());
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, GLuint(previous));
    for (uint16_t index : back) EXPECT_LT(index, 3u);
}

TEST_F(ParticleTreeNodeTest, InstancedMeshSystemsDrawWhatTheMeshCopiesDraw) {
    const std::string model = writeModel(5, true);
    const std::vector<uint8_t> copies = meshModePicture(model, false);
    const std::vector<uint8_t> instanced = meshModePicture(model, true);
    ASSERT_EQ(copies.size(), instanced.size());
    int lit = 0, differing = 0;
    for (size_t i = 0; i < copies.size(); i += 4) {
        lit += copies[i] + copies[i + 1] + copies[i + 2] > 0;
        differing += std::abs(int(copies[i]) - int(instanced[i])) > 2;
    }
    EXPECT_GT(lit, 0);
    EXPECT_EQ(differing, 0);
}

TEST_F(ParticleTreeNodeTest, TheTrackedModelFilterFollowsTheFramesTracking) {
    const std::string path = writeModel(5);
    unsigned id = 0, ctxId = 0;
    ASSERT_EQ(SF_CreateContext(&ctxId), SF_Result_Success);
    Context* ctx = GetGraphicsEngine()->getContext(ctxId);
    BaseFilter* filter = ctx->createFilter("TrackParticleSystemFilter", &id);
    auto* tracked = dynamic_cast<TrackParticleSystemFilter*>(filter);
    ASSERT_NE(tracked, nullptr);
    Texture* in = ctx->createTexture(16, 16);
    Texture* out = ctx->createTexture(16, 16);
    filter->applyRGBA(nullptr, in, out, nullptr);  // no model yet: the copy only
    EXPECT_EQ(tracked->model(), nullptr);

    TrackParticleSystemFilterExtData block{};
    std::strncpy(block.modelPath, path.c_str(), sizeof block.modelPath - 1);
    filter->setExtData(&block);
    TrackParticleSystemFilterExtData back{};
    filter->extData(&back, sizeof back);
    EXPECT_STREQ(back.modelPath, path.c_str());

    _SF_FrameData frame{};
    for (int k = 0; k < 16; ++k) frame.cameraMat[k] = k % 5 == 0 ? 1.0f : 0.0f;
    frame.trackOn = 1;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    filter->applyRGBA(&frame, in, out, nullptr);
    // The model is drawn into the output, which stays bound afterwards.
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(GLuint(bound), ctx->sharedFrameBufferID());
    ASSERT_NE(tracked->model(), nullptr);
    ASSERT_EQ(tracked->model()->getParticleSystems().size(), 1u);
    ParticleSystemDataLegacy* system = tracked->model()->getParticleSystems()[0]->getParticleSystemData();
    EXPECT_FALSE(system->stopped);
    EXPECT_EQ(system->particles.size(), 1);
    frame.trackOn = 0;
    filter->applyRGBA(&frame, in, out, nullptr);
    EXPECT_TRUE(system->stopped);

    const std::string text = filter->writeObject(false);
    EXPECT_NE(text.find("sparks.sfmodel"), std::string::npos);
    in->decRef();
    out->decRef();
    EXPECT_TRUE(ctx->destroyFilter(id));
    EXPECT_EQ(SF_DestroyContext(ctxId), SF_Result_Success);
}

// A batch with no material only uploads: its flush leaves its own vertex
// and index buffers bound (the size of each is what that batch wrote).
TEST_F(ParticleTreeNodeTest, ABatchWithoutMaterialLeavesItsBuffersBound) {
    Context ctx;
    RendererTreeNode tree(&ctx);
    tree.loadModel(writeModel(5));
    runFrames(tree, 3);
    ParticleSystemRendererLegacy* batch = ctx.sharedParticleSystemRenderer();
    s3d_test::TestFramebuffer target(16);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    RendererTreeNode::beginParticleSystemBatchRender(&ctx, nullptr, 0);
    tree.render(&ctx);
    RendererTreeNode::endParticleSystemBatchRender(&ctx);
    EXPECT_EQ(batch->drawCount(), 0);
    ASSERT_EQ(batch->indexBytes(), 3u * 12);
    GLint vertices = 0, indices = 0, vertexBytes = 0, indexBytes = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &vertices);
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &indices);
    ASSERT_NE(vertices, 0);
    ASSERT_NE(indices, 0);
    EXPECT_NE(vertices, indices);
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &vertexBytes);
    glGetBufferParameteriv(GL_ELEMENT_ARRAY_BUFFER, GL_BUFFER_SIZE, &indexBytes);
    EXPECT_EQ(vertexBytes, 3 * 144);
    EXPECT_EQ(indexBytes, 3 * 12);
}

TEST(ParticleBatch, IndexPatternsAndEmptyBatches) {
    std::vector<uint16_t> out(12);
    ParticleSystemRendererLegacy::FillIndexBuffer(2, out.data());
    EXPECT_EQ(out, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
}

// Particle systems are drawn after every mesh of the model, and a record
// with model parts is shown by its parts alone.
TEST_F(ParticleTreeNodeTest, ParticleNodesComeLastAndPartsOutweighParticleData) {
    Context ctx;
    RendererTreeNode tree(&ctx);
    tree.loadModel(writeMixedModel());
    ASSERT_EQ(tree.getParticleSystems().size(), 1u);
    EXPECT_EQ(tree.getParticleSystems()[0]->transform.name, "sparks");
    std::vector<std::string> order;
    for (RendererNode* n : tree.nodes()) order.push_back(n->transform.name);
    EXPECT_EQ(order, (std::vector<std::string>{"body", "both", "sparks"}));
    EXPECT_EQ(tree.getSubmeshIndices(), (std::vector<int32_t>{0, 1}));
}

// The model filter's block goes out whole whatever size is named, and
// nothing past it; a path that fills its whole field without a terminator
// is held terminated.
TEST(TrackParticleSystemFilterBlock, OutWholeWhateverTheSizeNamedAndThePathTerminated) {
    TrackParticleSystemFilter filter;
    TrackParticleSystemFilterExtData block{};
    std::memset(block.modelPath, 'a', sizeof block.modelPath);
    block.colorEnable = 1;
    filter.setExtData(&block);
    std::vector<uint8_t> buffer(sizeof block + 16, 0xEE);
    filter.extData(buffer.data(), 8);
    TrackParticleSystemFilterExtData back{};
    std::memcpy(&back, buffer.data(), sizeof back);
    EXPECT_EQ(strnlen(back.modelPath, sizeof back.modelPath), sizeof back.modelPath - 1);
    EXPECT_EQ(back.colorEnable, 1);
    EXPECT_TRUE(std::all_of(buffer.begin() + sizeof block, buffer.end(), [](uint8_t b) { return b == 0xEE; }));
}
