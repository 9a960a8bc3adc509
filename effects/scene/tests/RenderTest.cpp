// Meshes and their GL buffers, render cameras, the draw path of the mesh
// renderers and skinning, checked by reading the camera target back.

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstring>

#include "effects/render/Program.h"
#include "effects/render/Texture.h"
#include "effects/scene/Entity.h"
#include "effects/scene/Material.h"
#include "effects/scene/Mesh.h"
#include "effects/scene/MeshRenderer.h"
#include "effects/scene/RenderCamera.h"
#include "effects/scene/Shader.h"
#include "effects/scene/SkinnedMeshRenderer.h"
#include "effects/scene/Transform.h"
#include "effects/scene/tests/SceneTestSupport.h"

namespace SaffraFilter {
namespace {

using scene_test::LogLines;

GLint bufferSize(GLenum target, GLuint buffer) {
    GLint size = -1;
    glBindBuffer(target, buffer);
    glGetBufferParameteriv(target, GL_BUFFER_SIZE, &size);
    glBindBuffer(target, 0);
    return size;
}

// A square of side 2 around the origin in the xy plane, facing +z or -z.
std::shared_ptr<Mesh> square(float z = 0) {
    auto m = std::make_shared<Mesh>();
    m->positions = {{-1, -1, z}, {1, -1, z}, {1, 1, z}, {-1, 1, z}};
    m->submeshes = {{0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2}};  // both windings: visible from either side
    return m;
}

class MeshTest : public scene_test::SceneGLTest {};

TEST_F(MeshTest, VertexBlocksFollowOneAnotherInLayoutOrder) {
    Mesh m;
    m.positions.resize(4);
    m.normals.resize(4);
    m.uv.resize(4);
    EXPECT_EQ(bufferSize(GL_ARRAY_BUFFER, m.getVertexBuffer()), 128);
    std::vector<Renderer::VertexBuffer> list;
    MeshRenderer::FillMeshVertexBuffers(m, false, list);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "aPosition");
    EXPECT_EQ(list[1].offset, 48);
    EXPECT_EQ(list[2].name, "aTextureCoord");
    EXPECT_EQ(list[2].offset, 96);
    for (const auto& b : list) EXPECT_EQ(b.buffer, m.getVertexBuffer());

    Mesh bare;
    bare.positions.resize(3);
    EXPECT_EQ(bufferSize(GL_ARRAY_BUFFER, bare.getVertexBuffer()), 36);
}

TEST_F(MeshTest, BoneBlocksAreBoundByTheSkinnedRendererOnly) {
    Mesh m;
    m.positions.resize(2);
    m.boneIndices.resize(2);
    m.boneWeights.resize(2);
    std::vector<Renderer::VertexBuffer> plain, skinned;
    MeshRenderer::FillMeshVertexBuffers(m, false, plain);
    MeshRenderer::FillMeshVertexBuffers(m, true, skinned);
    EXPECT_EQ(plain.size(), 1u);
    ASSERT_EQ(skinned.size(), 3u);
    EXPECT_EQ(skinned[1].name, "aBlendIndex");
    EXPECT_EQ(skinned[1].type, GLenum(GL_SHORT));
    EXPECT_EQ(skinned[1].size, 4);
    EXPECT_EQ(skinned[1].stride, 8);
    EXPECT_EQ(skinned[2].offset, 24 + 16);
}

TEST_F(MeshTest, SubmeshesShareOneIndexBufferRefilledInPlace) {
    Mesh m;
    m.submeshes = {{0, 1, 2, 0, 2, 3}, {4, 5, 6}};
    const GLuint buffer = m.getIndexBuffer();
    EXPECT_EQ(bufferSize(GL_ELEMENT_ARRAY_BUFFER, buffer), 18);
    Renderer::IndexBuffer range;
    MeshRenderer::FillMeshIndexBuffer(m, 1, range);
    EXPECT_EQ(range.offset, 12);
    EXPECT_EQ(range.count, 3);
    Renderer::IndexBuffer beyond;
    MeshRenderer::FillMeshIndexBuffer(m, 3, beyond);
    EXPECT_EQ(beyond.offset, 0);
    EXPECT_EQ(beyond.count, 6);
    Renderer::IndexBuffer negative;
    MeshRenderer::FillMeshIndexBuffer(m, -1, negative);
    EXPECT_EQ(negative.buffer, 0u);

    unsigned short more[3] = {7, 8, 9};
    m.updateIndices(3, more, 3);
    EXPECT_EQ(m.getSubmeshCount(), 4);
    EXPECT_EQ(m.getIndexCount(2), 0);
    EXPECT_EQ(m.getIndexBuffer(), buffer);
    EXPECT_EQ(bufferSize(GL_ELEMENT_ARRAY_BUFFER, buffer), 24);
}

TEST_F(MeshTest, EditsAndReadsStayInsideTheArrays) {
    Mesh m;
    m.positions = {{1, 2, 3}};
    m.colors = {Color(1, 1, 1, 1)};
    float out[9] = {};
    m.getVertices(out, 2);
    EXPECT_EQ(out[0], 0);
    m.getVerticesBlendShaped(out, 1);
    EXPECT_EQ(out[0], 0);
    float grown[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    m.updateVertices(grown, 3);
    ASSERT_EQ(m.colors.size(), 3u);
    EXPECT_EQ(m.colors[2].r, 0);
    EXPECT_EQ(m.colors[2].a, 0);
    m.getVertices(out, 3);
    EXPECT_EQ(out[8], 9);
    // Texture coordinates for fewer vertices than the mesh has are padded in the buffer.
    float uv[2] = {0.5f, 0.5f};
    m.updateUVs(uv, 1);
    EXPECT_EQ(bufferSize(GL_ARRAY_BUFFER, m.getVertexBuffer()), 3 * (12 + 8 + 16));
}

TEST_F(MeshTest, BlendShapesMoveVerticesByPositiveWeightsOnly) {
    Mesh m;
    m.positions = {{0, 0, 0}, {1, 0, 0}};
    m.normals = {{0, 0, 1}, {0, 0, 1}};
    Mesh::BlendShape up{"up", {{0, 2, 0}, {0, 2, 0}}, {}, {}, 0.5f};
    Mesh::BlendShape shortDeltas{"short", {{5, 5, 5}}, {}, {}, 1.0f};  // fewer deltas than vertices
    Mesh::BlendShape negative{"neg", {{0, 0, 9}, {0, 0, 9}}, {}, {}, -1.0f};
    m.blendShapes = {up, shortDeltas, negative};
    m.updateBlendShapes();
    ASSERT_EQ(m.blendedPositions().size(), 2u);
    EXPECT_EQ(m.blendedPositions()[0].y, 1.0f);
    EXPECT_EQ(m.blendedPositions()[0].x, 0.0f);
    EXPECT_EQ(m.blendedPositions()[1].z, 0.0f);
    // From now on the mesh draws from the blend buffer, refilled after edits.
    const GLuint blend = m.getVertexBuffer();
    float moved[6] = {0, 0, 1, 1, 0, 1};
    m.updateVertices(moved, 2);
    EXPECT_EQ(m.getVertexBuffer(), blend);
    EXPECT_EQ(m.blendedPositions()[0].z, 1.0f);
    EXPECT_EQ(m.blendedPositions()[0].y, 1.0f);
}

// The blend buffer is refilled in place; only a layout grown past its
// storage needs new storage (a refill past the end would write nothing).
TEST_F(MeshTest, BlendBufferStorageFollowsOnlyAGrownLayout) {
    Mesh m;
    m.positions = {{0, 0, 0}, {1, 0, 0}};
    m.normals = {{0, 0, 1}, {0, 0, 1}};
    m.blendShapes = {Mesh::BlendShape{"up", {{0, 2, 0}, {0, 2, 0}}, {}, {}, 0.5f}};
    m.updateBlendShapes();
    const GLuint blend = m.getVertexBuffer();
    ASSERT_EQ(bufferSize(GL_ARRAY_BUFFER, blend), 2 * 24);
    const struct {
        const char* step;
        bool colours, normals;
        GLint storage;
    } steps[] = {{"colours added", true, true, 2 * (24 + 16)},
                 {"colours and normals dropped", false, false, 2 * (24 + 16)}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        m.colors.assign(s.colours ? 2 : 0, Color(1, 1, 1, 1));
        m.normals.assign(s.normals ? 2 : 0, Vec3f{0, 0, 1});
        m.updateBlendShapes();
        EXPECT_EQ(m.getVertexBuffer(), blend);
        EXPECT_EQ(bufferSize(GL_ARRAY_BUFFER, blend), s.storage);
        float firstTwo[6] = {};
        glBindBuffer(GL_ARRAY_BUFFER, blend);
        glGetBufferSubData(GL_ARRAY_BUFFER, 0, sizeof firstTwo, firstTwo);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        EXPECT_EQ(firstTwo[1], 1.0f);  // the blended positions reached the buffer
        EXPECT_EQ(firstTwo[3], 1.0f);
        if (s.colours) {  // and so did the colours, after positions and normals
            float colour[4] = {};
            glBindBuffer(GL_ARRAY_BUFFER, blend);
            glGetBufferSubData(GL_ARRAY_BUFFER, 2 * 24, sizeof colour, colour);
            glBindBuffer(GL_ARRAY_BUFFER, 0);
            EXPECT_EQ(colour[0], 1.0f);
            EXPECT_EQ(colour[3], 1.0f);
        }
    }
}

class CameraTest : public scene_test::SceneGLTest {
protected:
    RenderCamera* camera(const char* name = "camera") {
        Entity* e = Entity::Create(name);
        return e->addComponent<RenderCamera>();
    }
};

Vec4f viewOf(RenderCamera* c, const Vec3f& p) { return c->getViewMatrix() * Vec4f(p.x, p.y, p.z, 1); }

TEST_F(CameraTest, DefaultPerspectiveForAPortraitTarget) {
    RenderCamera* c = camera();
    EXPECT_EQ(c->getClearFlags(), 3);
    EXPECT_EQ(c->getCullingMask(), -1);
    EXPECT_EQ(c->getDepth(), 0);
    c->setTargetSize(720, 1280);
    const Matrix4f& p = c->getProjectionMatrix();
    const float t = std::tan(22.5f * float(M_PI) / 180);
    EXPECT_NEAR(p.m[5], -1 / t, 1e-4);
    EXPECT_NEAR(p.m[0], 1 / (0.5625f * t), 1e-4);
    EXPECT_NEAR(p.m[10], -(1000 + 0.3f) / (1000 - 0.3f), 1e-5);
    EXPECT_EQ(p.m[11], -1);
}

// The projection takes the aspect of the drawn area, the target size times
// the viewport rectangle's size; a camera not yet given a size has none, and
// its projection holds no numbers until it is.
TEST_F(CameraTest, TheProjectionTakesTheAspectOfTheDrawnArea) {
    const float t = std::tan(22.5f * float(M_PI) / 180);
    const struct {
        int width, height;
        float viewportWidth;
        float aspect;  // 0: none
    } cases[] = {{0, 0, 1, 0}, {200, 100, 1, 2}, {200, 100, 0.5f, 1}};
    for (bool orthographic : {false, true}) {
        for (const auto& k : cases) {
            SCOPED_TRACE(testing::Message()
                         << orthographic << " " << k.width << "x" << k.height << " " << k.viewportWidth);
            RenderCamera* c = camera();
            c->setOrthographic(orthographic);
            c->setTargetSize(k.width, k.height);
            c->setViewportRect(0, 0, k.viewportWidth, 1);
            const Matrix4f& p = c->getProjectionMatrix();
            if (k.aspect == 0) {
                EXPECT_TRUE(std::isnan(p.m[0]));
                continue;
            }
            EXPECT_NEAR(p.m[0], orthographic ? 1 / k.aspect : 1 / (k.aspect * t), 1e-4);
            EXPECT_NEAR(p.m[5], orthographic ? -1 : -1 / t, 1e-4);
        }
    }
}

TEST_F(CameraTest, TheCameraLooksAlongLocalZWithWorldXOnTheRight) {
    RenderCamera* c = camera();
    c->setTargetSize(100, 100);
    Vec4f v = viewOf(c, {1, 0, 5});
    EXPECT_NEAR(v.x, 1, 1e-5);
    EXPECT_NEAR(v.z, -5, 1e-5);
    c->getTransform()->setLocalPosition({2, 0, 0});
    v = viewOf(c, {1, 0, 5});
    EXPECT_NEAR(v.x, 3, 1e-5);
    EXPECT_NEAR(v.z, -5, 1e-5);
    c->setLeftHandSpace(true);
    v = viewOf(c, {1, 0, 5});
    EXPECT_NEAR(v.x, -1, 1e-5);
    EXPECT_NEAR(v.z, -5, 1e-5);
}

TEST_F(CameraTest, CamerasDrawInDepthOrderThenCreationOrder) {
    RenderCamera* first = camera();
    first->setDepth(1);
    RenderCamera* second = camera();
    second->setDepth(0);
    RenderCamera* third = camera();
    third->setDepth(1);
    const std::vector<RenderCamera*> expected = {second, first, third};
    EXPECT_EQ(world_->cameras(), expected);
}

// A camera stays in the list of the world it was made in while another
// world is current: a new depth reorders that list, and a camera destroyed
// then leaves it, so that world never draws a camera that is gone.
TEST_F(CameraTest, ACameraBelongsToItsOwnWorldWhileAnotherIsCurrent) {
    RenderCamera* first = camera();
    RenderCamera* second = camera();
    World* other = World::Create(ctx_.get());
    ASSERT_EQ(World::Current(), other);
    RenderCamera* elsewhere = camera();
    first->setDepth(1);
    EXPECT_EQ(world_->cameras(), (std::vector<RenderCamera*>{second, first}));
    EXPECT_EQ(other->cameras(), (std::vector<RenderCamera*>{elsewhere}));
    // The world's own update deletes what was destroyed; it leaves the
    // current world as it is.
    Entity::Destroy(second->getEntity());
    world_->updateWithTime(0);
    ASSERT_EQ(World::Current(), other);
    EXPECT_EQ(world_->cameras(), (std::vector<RenderCamera*>{first}));
    EXPECT_EQ(other->cameras(), (std::vector<RenderCamera*>{elsewhere}));
    World::Destroy(other);
    World::Bind(world_);
    RenderCamera::Render(world_);
}

// A camera added to an entity of one world while another is current is that
// other world's; when that world goes first, the camera forgets it, and its
// entity's own world later deletes it without reaching the world that went.
TEST_F(CameraTest, ACameraOutlivingTheWorldItWasMadeInForgetsIt) {
    Entity* e = Entity::Create("kept");
    World* other = World::Create(ctx_.get());
    RenderCamera* c = e->addComponent<RenderCamera>();
    ASSERT_EQ(c->world(), other);
    EXPECT_EQ(other->cameras(), (std::vector<RenderCamera*>{c}));
    EXPECT_TRUE(world_->cameras().empty());
    World::Destroy(other);
    EXPECT_EQ(c->world(), nullptr);
    World::Bind(world_);
    Entity::Destroy(e);
    world_->updateWithTime(0);
    EXPECT_TRUE(world_->cameras().empty());
}

TEST_F(CameraTest, SettersMarkTheMatricesDirtyOnlyForRealChanges) {
    RenderCamera* c = camera();
    c->setTargetSize(10, 10);
    c->getViewProjectionMatrix();
    c->setFieldOfView(45.00005f);
    EXPECT_FALSE(c->isDirty());
    c->setFieldOfView(46);
    EXPECT_TRUE(c->isDirty());
    c->getViewProjectionMatrix();
    c->getTransform()->setLocalPosition({0, 1, 0});
    EXPECT_TRUE(c->isDirty());
}

TEST_F(CameraTest, TheDepthTargetSizeWinsAndExternalMatricesReplaceBoth) {
    RenderCamera* c = camera();
    Texture colour(ctx_.get(), GL_TEXTURE_2D), depth(ctx_.get(), GL_TEXTURE_2D);
    colour.create(512, 512, GL_RGBA, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
    depth.create(256, 256, GL_RGBA, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
    c->setRenderTarget(&colour, &depth);
    EXPECT_EQ(c->getTargetWidth(), 256);
    EXPECT_EQ(c->getTargetHeight(), 256);
    Matrix4f view;
    view.m[12] = 7;
    c->setViewMatrixExternal(view.m);
    EXPECT_EQ(c->getViewMatrix().m[12], 7);
    EXPECT_EQ(c->getProjectionMatrix().m[5], 1);
    c->setRenderTarget(nullptr, nullptr);
}

// A world with one camera drawing into a 32 x 32 colour target.
class DrawTest : public scene_test::SceneGLTest {
protected:
    void SetUp() override {
        SceneGLTest::SetUp();
        target_ = std::make_unique<Texture>(ctx_.get(), GL_TEXTURE_2D);
        target_->create(32, 32, GL_RGBA, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
        Entity* e = Entity::Create("camera");
        camera_ = e->addComponent<RenderCamera>();
        camera_->setRenderTarget(target_.get(), nullptr);
        camera_->setClearFlags(1);
        camera_->setClearColor(Color(0, 0, 0, 1));
        camera_->setOrthographic(true);
        camera_->setOrthographicSize(2);
        e->getTransform()->setLocalPosition({0, 0, -5});
    }
    void TearDown() override {
        World::Destroy(world_);
        world_ = World::Create(ctx_.get());
        target_.reset();
        SceneGLTest::TearDown();
    }
    std::shared_ptr<Material> colour(float r, float g, float b, float a = 1, const char* shader = "Unlit") {
        auto m = Material::Create(shader);
        m->setColor("uColor", Color(r, g, b, a));
        return m;
    }
    MeshRenderer* quad(const char* name, const std::shared_ptr<Material>& m, Vec3f at = {0, 0, 0}) {
        Entity* e = Entity::Create(name);
        e->getTransform()->setLocalPosition(at);
        auto* r = e->addComponent<MeshRenderer>();
        r->setSharedMesh(square());
        r->setSharedMaterial(m);
        return r;
    }
    // The target pixel at x, y counted from the first row read back.
    std::array<uint8_t, 4> pixel(int x, int y) {
        const auto px = effects_test::readBack(*ctx_, *target_);
        const size_t i = (size_t(y) * 32 + size_t(x)) * 4;
        return {px[i], px[i + 1], px[i + 2], px[i + 3]};
    }
    void frame(float t = 0) {
        world_->updateWithTime(t);
        world_->render();
    }

    std::unique_ptr<Texture> target_;
    RenderCamera* camera_ = nullptr;
};

TEST_F(DrawTest, RenderersDrawByQueueThenConstructionOrder) {
    auto late = colour(1, 0, 0);
    late->setQueue(2000);
    auto early = colour(0, 1, 0);
    early->setQueue(1000);
    MeshRenderer* a = quad("a", late);
    MeshRenderer* b = quad("b", early);
    MeshRenderer* none = quad("none", nullptr);
    none->setSharedMaterials({});
    EXPECT_EQ(none->getQueue(), INT_MAX);
    frame();
    const std::vector<Renderer*> expected = {b, a, none};
    EXPECT_EQ(world_->renderers(), expected);
    // Both cover the centre; the later draw (queue 2000, red) stays on top.
    const auto c = pixel(16, 16);
    EXPECT_EQ(c[0], 255);
    EXPECT_EQ(c[1], 0);
}

// Rendering through another world draws the current world's cameras and
// renderers; the list put in queue order first is the current world's, not
// the one asked.
TEST_F(DrawTest, RenderingThroughAnotherWorldSortsTheCurrentWorldsRenderers) {
    auto late = colour(1, 0, 0);
    late->setQueue(2000);
    auto early = colour(0, 1, 0);
    early->setQueue(1000);
    MeshRenderer* a = quad("a", late);
    MeshRenderer* b = quad("b", early);
    world_->updateWithTime(0);
    World* other = World::Create(ctx_.get());
    World::Bind(world_);
    other->render();
    const std::vector<Renderer*> expected = {b, a};
    EXPECT_EQ(world_->renderers(), expected);
    // Queue order: green first, red (queue 2000) drawn over it.
    const auto c = pixel(16, 16);
    EXPECT_EQ(c[0], 255);
    EXPECT_EQ(c[1], 0);
    World::Destroy(other);
    World::Bind(world_);
}

// The world asked, when it is not the current one, keeps its list as it is:
// the cameras drawn are the current world's, and its own list is put in
// queue order when it renders as the current world.
TEST_F(DrawTest, AWorldThatIsNotCurrentSortsItsRenderersWhenItRendersAsTheCurrentOne) {
    auto late = colour(1, 0, 0);
    late->setQueue(2000);
    auto early = colour(0, 1, 0);
    early->setQueue(1000);
    World* other = World::Create(ctx_.get());
    MeshRenderer* a = quad("a", late);
    MeshRenderer* b = quad("b", early);
    other->updateWithTime(0);
    World::Bind(world_);
    other->render();
    EXPECT_EQ(other->renderers(), (std::vector<Renderer*>{a, b}));
    EXPECT_EQ(World::Current(), world_);
    World::Bind(other);
    other->render();
    EXPECT_EQ(other->renderers(), (std::vector<Renderer*>{b, a}));
    World::Destroy(other);
    World::Bind(world_);
}

TEST_F(DrawTest, TransparentQueuesDrawAfterOpaqueOnesInEveryCamera) {
    auto transparent = colour(0, 0, 1);
    transparent->setQueue(3000);
    auto opaque = colour(1, 1, 0);
    opaque->setQueue(2500);
    quad("t", transparent);
    MeshRenderer* o = quad("o", opaque);
    // One renderer with an opaque and a transparent slot: the transparent one draws last.
    o->setSharedMaterials({opaque, colour(1, 0, 1)});
    o->sharedMaterials()[1]->setQueue(3100);
    frame();
    const auto c = pixel(16, 16);
    EXPECT_EQ(c[0], 0);
    EXPECT_EQ(c[2], 255);
}

TEST_F(DrawTest, LayersSelectCullingMaskBitsModulo32AndInactiveEntitiesDoNotDraw) {
    MeshRenderer* r = quad("q", colour(1, 1, 1));
    r->getEntity()->setLayer(37);
    camera_->setCullingMask(~(1 << 5));
    frame();
    EXPECT_EQ(pixel(16, 16)[0], 0);
    camera_->setCullingMask(1 << 5);
    frame(0.1f);
    EXPECT_EQ(pixel(16, 16)[0], 255);
    r->getEntity()->setActive(false);
    frame(0.2f);
    EXPECT_EQ(pixel(16, 16)[0], 0);
    // An inactive camera neither clears nor draws: the last image stays.
    r->getEntity()->setActive(true);
    camera_->getEntity()->setActive(false);
    frame(0.3f);
    EXPECT_EQ(pixel(16, 16)[0], 0);
}

TEST_F(DrawTest, APassOutsideTheShaderDrawsNothingAndLeavesStatesAlone) {
    MeshRenderer* r = quad("q", colour(1, 1, 1));
    frame();
    camera_->bindTarget();
    glEnable(GL_BLEND);
    r->drawInCamera(camera_, r->getMaterial(), 0, 1);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    r->drawInCamera(camera_, r->getMaterial(), 0, -1);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The draw left its frame values on the material.
    EXPECT_NE(r->getMaterial()->property("uMVP"), nullptr);
    EXPECT_NE(r->getMaterial()->property("_Time"), nullptr);
}

// The draw's time is the world time of the current world, also for a
// renderer of another world drawn while it is current.
TEST_F(DrawTest, TheDrawsTimeIsTheCurrentWorldsTime) {
    MeshRenderer* r = quad("q", colour(1, 1, 1));
    frame(0.5f);
    auto timeOf = [&] {
        const Material::Property* p = r->getMaterial()->property("_Time");
        float v[4] = {};
        if (p) std::memcpy(v, p->value, sizeof v);
        return std::array<float, 4>{v[0], v[1], v[2], v[3]};
    };
    camera_->bindTarget();
    r->drawInCamera(camera_, r->getMaterial(), 0, -1);
    EXPECT_FLOAT_EQ(timeOf()[1], 0.5f);
    World* other = World::Create(ctx_.get());
    other->updateWithTime(2.0f);
    ASSERT_EQ(World::Current(), other);
    r->drawInCamera(camera_, r->getMaterial(), 0, -1);
    const auto t = timeOf();
    EXPECT_FLOAT_EQ(t[0], 0.1f);
    EXPECT_FLOAT_EQ(t[1], 2.0f);
    EXPECT_FLOAT_EQ(t[2], 4.0f);
    EXPECT_FLOAT_EQ(t[3], 6.0f);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    World::Destroy(other);
    World::Bind(world_);
}

// Whether a draw sets attribute divisors is asked of the current world's
// context, as its time is: a renderer of another world drawn while a world
// without one is current leaves the divisors as they are.
TEST_F(DrawTest, TheDrawsInstancingIsTheCurrentWorldsContexts) {
    MeshRenderer* r = quad("q", colour(1, 1, 1));
    frame();
    Program* program = r->getMaterial()->getShader()->getProgram(0);
    ASSERT_NE(program, nullptr);
    const int position = program->getHandle("aPosition", false);
    ASSERT_GE(position, 0);
    auto divisorAfterDraw = [&] {
        glVertexAttribDivisor(GLuint(position), 1);
        camera_->bindTarget();
        r->drawInCamera(camera_, r->getMaterial(), 0, -1);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        GLint divisor = -1;
        glGetVertexAttribiv(GLuint(position), GL_VERTEX_ATTRIB_ARRAY_DIVISOR, &divisor);
        glVertexAttribDivisor(GLuint(position), 0);
        return divisor;
    };
    EXPECT_EQ(divisorAfterDraw(), 0);
    World* bare = World::Create(nullptr);
    ASSERT_EQ(World::Current(), bare);
    EXPECT_EQ(divisorAfterDraw(), 1);
    World::Destroy(bare);
    World::Bind(world_);
}

TEST_F(DrawTest, AReplacementShaderIsNamedAfterTheRendererAndTheMaterialKeywords) {
    writeShader("Plain.shader.lua", "return { { vs = [[" + std::string(scene_test::kPlainVertex) +
                                        "]], fs = [[void main() { gl_FragColor = vec4(1.0); }]] } }");
    writeShader("DepthCutout.shader.lua",
                "return { { vs = [[" + std::string(scene_test::kPlainVertex) +
                    "]], fs = [[void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }]] } }");
    auto m = Material::Create("Plain");
    m->enableKeyword("_ALPHATEST_ON");
    quad("q", m);
    camera_->setReplacementShader("Depth");
    frame();
    EXPECT_EQ(pixel(16, 16)[1], 255);
    EXPECT_EQ(pixel(16, 16)[0], 0);
    camera_->setReplacementShader("Missing");
    frame(0.1f);
    EXPECT_EQ(pixel(16, 16)[1], 0);
    auto blended = Material::Create("DepthCutout");
    blended->enableKeyword("_ALPHABLEND_ON");
    m->setShader(blended->getShader());
    writeShader("ShadowMap.shader.lua", "return { { vs = [[" + std::string(scene_test::kPlainVertex) +
                                            "]], fs = [[void main() { gl_FragColor = vec4(1.0); }]] } }");
    camera_->setReplacementShader("ShadowMap");
    frame(0.2f);
    EXPECT_EQ(pixel(16, 16)[0], 0);
}

TEST_F(DrawTest, ThePaletteCarriesEachBonesWorldPlacementAndSkinsTheMesh) {
    Entity* bone = Entity::Create("bone");
    Entity* skinnedEntity = Entity::Create("skin");
    auto* skinned = skinnedEntity->addComponent<SkinnedMeshRenderer>();
    auto mesh = square();
    mesh->boneIndices.assign(4, Vec4s{});
    mesh->boneWeights.assign(4, Vec4f(1, 0, 0, 0));
    skinned->setSharedMesh(mesh);
    skinned->setBones({bone->getTransform()});
    skinned->setBonePoseMatrices({Matrix4f()});
    skinned->setSharedMaterial(Material::Create("Skinned"));
    skinned->getSharedMaterial()->setColor("uColor", Color(1, 1, 1, 1));
    frame();
    const std::vector<float> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    EXPECT_EQ(skinned->getBonePalette(), identity);
    bone->getTransform()->setLocalPosition({1, 2, 3});
    frame(0.1f);
    const std::vector<float> moved = {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3};
    EXPECT_EQ(skinned->getBonePalette(), moved);

    // The view is 4 units wide; the bone moved right by 1.5 puts the square
    // at x in [0.5, 2.5]: pixels 20 and up.
    bone->getTransform()->setLocalPosition({1.5f, 0, 0});
    frame(0.2f);
    EXPECT_EQ(pixel(26, 16)[0], 255);
    EXPECT_EQ(pixel(16, 16)[0], 0);
    EXPECT_EQ(pixel(6, 16)[0], 0);

    // Bone and pose lists of different lengths leave the palette alone.
    skinned->setBonePoseMatrices({});
    bone->getTransform()->setLocalPosition({0, 0, 0});
    frame(0.3f);
    EXPECT_EQ(skinned->getBonePalette()[3], 1.5f);
}

// A renderer drawn before its first late update has no palette yet, and a
// bone slot left empty by the scene build has no transform: the first draws
// without "uBones", the second contributes its bind pose alone.
TEST_F(DrawTest, ASkinnedRendererDrawsBeforeItsFirstPaletteAndWithAnEmptyBoneSlot) {
    auto* skinned = Entity::Create("skin")->addComponent<SkinnedMeshRenderer>();
    auto mesh = square();
    mesh->boneIndices.assign(4, Vec4s{});
    mesh->boneWeights.assign(4, Vec4f(1, 0, 0, 0));
    skinned->setSharedMesh(mesh);
    skinned->setBones({nullptr});
    Matrix4f pose;
    pose.m[12] = 1.5f;  // the bind pose alone moves the square right
    skinned->setBonePoseMatrices({pose});
    skinned->setSharedMaterial(Material::Create("Skinned"));
    skinned->getSharedMaterial()->setColor("uColor", Color(1, 1, 1, 1));
    world_->render();  // no late update yet
    EXPECT_TRUE(skinned->getBonePalette().empty());
    frame();
    const std::vector<float> poseRows = {1, 0, 0, 1.5f, 0, 1, 0, 0, 0, 0, 1, 0};
    EXPECT_EQ(skinned->getBonePalette(), poseRows);
    EXPECT_EQ(pixel(26, 16)[0], 255);
    EXPECT_EQ(pixel(6, 16)[0], 0);
}

TEST_F(DrawTest, BlendShapeWeightsReachTheMeshInTheLateUpdate) {
    auto* skinned = Entity::Create("skin")->addComponent<SkinnedMeshRenderer>();
    EXPECT_EQ(skinned->getBlendShapeWeight(0), 0);
    auto mesh = square();
    mesh->blendShapes.push_back({"right", std::vector<Vec3f>(4, Vec3f{1.5f, 0, 0}), {}, {}, 0});
    skinned->setSharedMesh(mesh);
    skinned->setSharedMaterial(colour(1, 1, 1));
    skinned->setBlendShapeWeight(0, 0.00005f);
    EXPECT_FALSE(skinned->blendShapesChanged());
    skinned->setBlendShapeWeightByName("right", 1);
    skinned->setBlendShapeWeightByName("nothing", 1);
    skinned->setBlendShapeWeight(5, 1);
    EXPECT_TRUE(skinned->blendShapesChanged());
    EXPECT_EQ(skinned->getBlendShapeWeight(0), 1);
    frame();
    ASSERT_EQ(mesh->blendedPositions().size(), 4u);
    EXPECT_EQ(mesh->blendedPositions()[0].x, 0.5f);
    EXPECT_EQ(pixel(26, 16)[0], 255);
    EXPECT_EQ(pixel(6, 16)[0], 0);
}

TEST_F(DrawTest, ReplacingBonesLogsTheMissingOnesAndKeepsThem) {
    Entity* oldRoot = Entity::Create("old");
    Entity* a = Entity::Create("a");
    Entity* b = Entity::Create("b");
    a->getTransform()->setParent(oldRoot->getTransform());
    b->getTransform()->setParent(oldRoot->getTransform());
    Entity* newRoot = Entity::Create("new");
    Entity* a2 = Entity::Create("a");
    a2->getTransform()->setParent(newRoot->getTransform());
    auto* skinned = Entity::Create("skin")->addComponent<SkinnedMeshRenderer>();
    // The third slot is one a scene build left empty (a joint it could not
    // resolve): it has no name to find and stays empty.
    skinned->setBones({a->getTransform(), b->getTransform(), nullptr});
    LogLines log;
    skinned->replaceBones(newRoot->getTransform());
    EXPECT_EQ(log.count("replaceBones error, can't find target bone: b"), 1u);
    EXPECT_EQ(log.count("replaceBones error, can't find target bone: "), 2u);  // b and the empty slot
    EXPECT_EQ(skinned->getBones()[0], a2->getTransform());
    EXPECT_EQ(skinned->getBones()[1], b->getTransform());
    EXPECT_EQ(skinned->getBones()[2], nullptr);
    EXPECT_TRUE(skinned->isAddon());
}

TEST_F(DrawTest, CloningASkinnedRendererCopiesNameAndMaterialsOnly) {
    auto* source = Entity::Create("s")->addComponent<SkinnedMeshRenderer>();
    source->setName("source");
    source->setSharedMaterial(colour(1, 0, 0));
    source->setSharedMesh(square());
    auto* copy = Entity::Create("c")->addComponent<SkinnedMeshRenderer>();
    copy->clone(source);
    EXPECT_STREQ(copy->getName(), "source");
    EXPECT_EQ(copy->getSharedMaterial(), source->getSharedMaterial());
    EXPECT_EQ(copy->getMesh(), nullptr);
    auto* plain = Entity::Create("p")->addComponent<MeshRenderer>();
    plain->setSharedMesh(square());
    auto* plainCopy = Entity::Create("pc")->addComponent<MeshRenderer>();
    plainCopy->cloneMeshRenderer(plain);
    EXPECT_EQ(plainCopy->getMesh(), plain->getMesh());
}

// A renderer destroyed while another world is current leaves the list of
// the world it registered with: that world draws no renderer that is gone.
TEST_F(DrawTest, ARendererDestroyedWhileAnotherWorldIsCurrentLeavesItsOwnWorld) {
    auto* r = new MeshRenderer();
    ASSERT_EQ(world_->renderers().size(), 1u);
    World* other = World::Create(ctx_.get());
    ASSERT_EQ(World::Current(), other);
    delete r;
    EXPECT_TRUE(other->renderers().empty());
    World::Destroy(other);
    World::Bind(world_);
    EXPECT_TRUE(world_->renderers().empty());
    frame();
}

// A renderer given another material while another world is current puts
// the world it draws in back into queue order: the picture shows the new
// queue's order, not the old one.
TEST_F(DrawTest, AMaterialGivenWhileAnotherWorldIsCurrentReordersTheRenderersOwnWorld) {
    auto red = colour(1, 0, 0);
    red->setQueue(2000);
    auto green = colour(0, 1, 0);
    green->setQueue(1000);
    MeshRenderer* a = quad("a", red);
    MeshRenderer* b = quad("b", green);
    frame();
    ASSERT_EQ(world_->renderers(), (std::vector<Renderer*>{b, a}));
    auto first = colour(1, 0, 0);
    World* other = World::Create(ctx_.get());
    ASSERT_EQ(World::Current(), other);
    first->setQueue(500);
    a->setSharedMaterial(first);
    World::Bind(world_);
    frame();
    EXPECT_EQ(world_->renderers(), (std::vector<Renderer*>{a, b}));
    // Green (queue 1000) now drawn last, over the red one.
    const auto c = pixel(16, 16);
    EXPECT_EQ(c[0], 0);
    EXPECT_EQ(c[1], 255);
    World::Destroy(other);
    World::Bind(world_);
}

TEST_F(DrawTest, DestroyingAWorldLeavesNoRendererPointingIntoIt) {
    // A renderer made outside any entity outlives its world.
    auto* loose = new MeshRenderer();
    EXPECT_EQ(loose->world(), world_);
    World::Destroy(world_);
    EXPECT_EQ(loose->world(), nullptr);
    world_ = World::Create(ctx_.get());
    delete loose;
    EXPECT_TRUE(world_->renderers().empty());
}

}  // namespace
}  // namespace SaffraFilter
