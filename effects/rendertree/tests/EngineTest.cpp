#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"
#include "effects/render/tests/GLTest.h"
#include "effects/rendertree/Engine.h"
#include "effects/rendertree/Physics.h"

using namespace SaffraFilter;
using effects_test::GLTest;

namespace {

// Records its updates and draws into a shared journal.
class JournalNode : public Node {
public:
    JournalNode(std::string name, std::vector<std::string>* journal, bool transparent, bool visible,
                int* alive = nullptr)
        : Node(nullptr), journal_(journal), alive_(alive) {
        setName(name);
        setTransparent(transparent);
        setVisible(visible);
        if (alive_) ++*alive_;
    }
    ~JournalNode() override {
        if (alive_) --*alive_;
    }
    void update(float) override { journal_->push_back("update " + name()); }
    void render(Context*) override { journal_->push_back("render " + name()); }

private:
    std::vector<std::string>* journal_;
    int* alive_;
};

class EngineTest : public GLTest {};

}  // namespace

TEST(Scene3D, GroupsOwnershipAndDrawingOrder) {
    Scene3D scene;
    ASSERT_NE(scene.nodes(0), nullptr);
    EXPECT_EQ(scene.createGroup(), 1u);
    EXPECT_EQ(scene.createGroup(), 2u);
    std::vector<std::string> journal;
    int alive = 0;
    auto* opaque = new JournalNode("a", &journal, false, true, &alive);
    scene.addNode(opaque, 1);
    scene.addNode(new JournalNode("glass", &journal, true, true, &alive), 1);
    scene.addNode(new JournalNode("b", &journal, false, true, &alive), 1);
    scene.addNode(new JournalNode("hidden", &journal, false, false, &alive), 1);
    scene.addNode(opaque, 1);  // already there: one entry
    EXPECT_EQ(scene.nodes(1)->size(), 4u);
    scene.update(0.1f, 1);
    scene.render(nullptr, 1);
    EXPECT_EQ(journal, (std::vector<std::string>{"update a", "update glass", "update b", "update hidden", "render a",
                                                 "render b", "render glass"}));

    JournalNode outsider("x", &journal, false, true, &alive);
    scene.addNode(&outsider, 9);  // no such group: the caller keeps it
    scene.removeNode(&outsider, 1);
    EXPECT_EQ(alive, 5);
    scene.removeNode(opaque, 1);
    EXPECT_EQ(alive, 4);
    scene.removeGroup(1);
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(scene.nodes(1), nullptr);
    EXPECT_EQ(scene.createGroup(), 1u);  // ids are reused
}

TEST_F(EngineTest, CameraProjectionResourcesAndLifetime) {
    Context ctx;
    Engine* engine = ctx.engine3d();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(ctx.engine3d(), engine);
    Physics* physics = engine->physics();  // made and initialised on first use
    ASSERT_NE(physics, nullptr);
    EXPECT_NE(physics->world(), nullptr);
    EXPECT_EQ(engine->physics(), physics);
    const Matrix4f& p = engine->camera()->projMat();
    EXPECT_FLOAT_EQ(p.m[0], 3.0792015f);
    EXPECT_FLOAT_EQ(p.m[5], -1.7320509f);
    EXPECT_FLOAT_EQ(p.m[14], -2.0100503f);
    EXPECT_EQ(p.m[15], 0);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(engine->camera()->viewMat().m[i], Matrix4f().m[i], 1e-6f) << i;

    Texture* first = ctx.createTexture(2, 2);
    Texture* second = ctx.createTexture(2, 2);
    EXPECT_TRUE(engine->resource()->addTexture("t", first));
    EXPECT_FALSE(engine->resource()->addTexture("t", second));
    EXPECT_EQ(engine->resource()->getTexture("t"), first);
    EXPECT_EQ(engine->resource()->getMesh("m"), nullptr);
    second->decRef();

    // The model-view and projection uniforms come from the engine's camera.
    Program* program = ctx.createCustomShaderPass(
        "attribute vec3 aPosition;\nuniform mat4 uModelViewMat;\nuniform mat4 uProjMat;\n"
        "void main() { gl_Position = uProjMat * uModelViewMat * vec4(aPosition, 1.0); }\n",
        "void main() { gl_FragColor = vec4(1.0); }\n");
    ASSERT_NE(program, nullptr);
    std::vector<std::string> journal;
    JournalNode node("n", &journal, false, true);
    node.setPosition(Vec3f(1, 2, 3));
    node.setScale(2);
    program->use();
    node.applyMatrix(program, &ctx);
    GLfloat modelView[16] = {};
    glGetUniformfv(program->programID(), program->getHandle("uModelViewMat", false), modelView);
    EXPECT_EQ(modelView[0], 2);
    EXPECT_EQ(modelView[12], 1);
    EXPECT_EQ(modelView[14], 3);
    ctx.destroyCustomShaderPass(program);

    // Clearing cached resources ends the engine; the next call makes a new one.
    ctx.clearCachedResource();
    Engine* fresh = ctx.engine3d();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->resource()->getTexture("t"), nullptr);
}
