// Legacy models driven by scripts on a real GL context: a model drawn to
// pixels with a program the script put into its material (and which a
// destroy cannot take from the material while the script runs), its mesh
// given a new shape, and the particle systems of a model bundle played,
// paused and restarted from the script.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "effects/foundation/MathTypes.h"
#include "effects/mesh/MeshLegacy.h"
#include "effects/particles/ParticleSystemRendererNodeLegacy.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"
#include "effects/script/bindings/tests/ScriptGLFixture.h"
#include "effects/rendertree/MaterialLegacy.h"
#include "effects/rendertree/RendererTreeNode.h"
#include "effects/script/core/LuaBinding.h"
#include "effects/script/core/LuaSandbox.h"
#include "effects/script/core/LuaWrapper.h"
#include "effects/script/bindings/tests/ModelFixtures.h"
#include "effects/script/core/tests/ScriptTestSupport.h"
#include "effects/script/math/MathBindings.h"
#include "effects/script/scripted/EngineRecords.h"
#include "testing/TempDir.h"

namespace SaffraFilter::LuaCpp {
namespace {

using testing::Case;
using testing::eval;
using testing::runError;
using testing::shapeBundle;
using testing::sparksBundle;

// An identity camera, a cleared 32 x 32 target, a program that draws red.
constexpr char kPrelude[] = R"(
function err(f, ...)
  local ok, m = pcall(f, ...)
  if ok then return 'no error' end
  return (tostring(m):gsub('^test:%d+: ', ''))
end
local identity = FloatArray.new(16)
identity:copyFromTable({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})
local cam = ctx:engine3d():camera()
cam:setViewMatrix(identity)
cam:setProjectionMatrix(identity)
target = ctx:createTexture(32, 32)
function clearTarget()
  ctx:bindFBO(target:toSFTexture())
  ctx:setClearColor(0, 0, 0, 1)
  ctx:clearColorBuffer()
  ctx:setViewport(0, 0, 32, 32)
end
red = ctx:createCustomShaderPass([[#version 120
attribute vec3 aPosition;
uniform mat4 uMVP;
void main() { gl_Position = uMVP * vec4(aPosition, 1.0); }]], [[#version 120
void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }]])
)";

class ModelBindings : public testing::ScriptGLTest {
protected:
    ModelBindings() : ScriptGLTest("orvane-script-model") {}
    void SetUp() override {
        LoggingGLTest::SetUp();
        startScript(kPrelude);
    }
    template <class T>
    T* global(const char* name) {
        lua_getglobal(L, name);
        ObjectRecord* r = TestRecord(L, -1);
        lua_pop(L, 1);
        return r != nullptr ? static_cast<T*>(r->object) : nullptr;
    }
    void clearAndRender() { ASSERT_EQ(runError(L, "clearTarget() tree:render(ctx)"), ""); }
    // The shape bundle in the package, loaded into a new tree node "tree"
    // whose material the script holds as "material"; the script's error.
    std::string loadShapeTree() {
        dir_.write("shape.sfmodel", shapeBundle());
        return runError(L, R"(
    tree = ctx:createRendererTreeNode()
    tree:loadModel(package_dir .. '/shape.sfmodel')
    material = tree:getMaterial()
  )");
    }
    // Texels of the target with any red.
    int lit() {
        Texture* t = global<Texture>("target");
        if (t == nullptr) return -1;
        const std::vector<uint8_t> px = effects_test::readBack(ctx_, *t);
        int n = 0;
        for (size_t i = 0; i < px.size(); i += 4) n += px[i] > 0;
        return n;
    }
};

TEST_F(ModelBindings, AModelDrawsWithTheScriptsProgramAndTakesANewMesh) {
    ASSERT_EQ(loadShapeTree(), "");
    ASSERT_EQ(runError(L, R"(
    mesh = tree:getMesh()
    material:replaceProgram(-1, red)
    clearTarget() tree:render(ctx)
  )"),
              "");
    // The triangle covers half the upper right quarter of the view.
    const int triangle = lit();
    EXPECT_GT(triangle, 32 * 32 / 8 - 24);
    EXPECT_LT(triangle, 32 * 32 / 8 + 24);
    const int quad = 2 * triangle;

    // A destroy waits while the material draws with the program.
    Program* program = global<Program>("red");
    ASSERT_NE(program, nullptr);
    const GLuint id = program->programID();
    ASSERT_EQ(runError(L, "ctx:destroyCustomShaderPass(red) clearTarget() tree:render(ctx)"), "");
    EXPECT_EQ(logged("a material still draws with the program"), 1u);
    EXPECT_TRUE(glIsProgram(id));
    EXPECT_EQ(lit(), triangle);

    // A new shape in the mesh's own layout: the whole quarter.
    MeshLegacy* mesh = global<MeshLegacy>("mesh");
    ASSERT_NE(mesh, nullptr);
    const int stride = mesh->getVertexStride(0);
    ASSERT_GE(stride, 12);
    lua_pushinteger(L, stride / 4);
    lua_setglobal(L, "floats");
    ASSERT_EQ(runError(L, R"(
    function shape(points)
      local v = FloatArray.new(#points * floats)
      for i, p in ipairs(points) do
        v:set((i - 1) * floats, p[1]) v:set((i - 1) * floats + 1, p[2])
      end
      return v
    end
    square = shape({{0, 0}, {1, 0}, {1, 1}, {0, 1}})
    ix = Uint16Array.new(6)
    for i, v in ipairs({0, 1, 2, 0, 2, 3}) do ix:set(i - 1, v) end
  )"),
              "");
    expectRows({
        // Arrays shorter than the counts, indices past the vertices and a
        // mesh that is not there change nothing.
        {"mesh:updateMesh(0, square, 5, ix, 6) mesh:updateMesh(0, square, 4, ix, 7) mesh:updateMesh(3, square, 4, ix, 6) "
         "return mesh:getSubmeshCount(0) .. ' ' .. mesh:getIndexCount(0, 0)",
         "1 3"},
        {"local bad = Uint16Array.new(6) bad:set(0, 4) mesh:updateMesh(0, square, 4, bad, 6) "
         "return mesh:getIndexCount(0, 0)",
         "3"},
        // A Uint16Array holds no floats: refused as an array of none.
        {"mesh:updateMesh(0, ix, 4, ix, 6) return mesh:getIndexCount(0, 0)", "3"},
        // More vertices than 16-bit indices reach: the indices name the first ones.
        {"local many = FloatArray.new(65537 * floats) for k = 0, 4 * floats - 1 do many:set(k, square:get(k)) end "
         "local nine = Uint16Array.new(9) for i, v in ipairs({0, 1, 2, 0, 2, 3, 0, 1, 2}) do nine:set(i - 1, v) end "
         "mesh:updateMesh(0, many, 65537, nine, 9) return mesh:getIndexCount(0, 0)",
         "9"},
        {"mesh:updateMesh(0, square, 4, ix, 6) return mesh:getSubmeshCount(0) .. ' ' .. mesh:getIndexCount(0, 0)",
         "1 6"},
    });
    EXPECT_EQ(logged("do not fit an array of"), 3u);
    EXPECT_EQ(logged("index 0 names vertex 4 of 4"), 1u);
    EXPECT_EQ(logged("mesh 3 has no vertex layout"), 1u);
    ASSERT_EQ(runError(L, "clearTarget() tree:render(ctx)"), "");
    const int whole = lit();
    EXPECT_GT(whole, quad - 24);
    EXPECT_LT(whole, quad + 24);

    // With no program the material draws nothing, and nothing breaks.
    ASSERT_EQ(runError(L, "material:replaceProgram(0, nil) clearTarget() tree:render(ctx)"), "");
    EXPECT_EQ(lit(), 0);
    EXPECT_EQ(eval(L, "return err(material.replaceProgram, material, 0, ctx)"),
              "bad argument #3 (Program expected, got another class)");

    // The program goes with the state (the GL keeps a deleted program while
    // it is the current one, and the last draw used it).
    glUseProgram(0);
    wrapper_.reset();
    EXPECT_FALSE(glIsProgram(id));
}

// A tree copied from itself keeps its model: it neither borrows its own
// mesh and material nor clones the renderer nodes it is throwing away.
// Vertex edits go to the mesh's copies at its update scale and reach the
// drawn mesh only with an upload; indices outside the mesh read the origin.
TEST_F(ModelBindings, AMeshsVertexEditsFollowItsScaleAndReachTheDrawOnUpload) {
    dir_.write("shape.sfmodel", shapeBundle());
    ASSERT_EQ(runError(L, R"(
    tree = ctx:createRendererTreeNode()
    tree:loadModel(package_dir .. '/shape.sfmodel')
    tree:getMaterial():replaceProgram(-1, red)
    mesh = tree:getMesh()
    function v(i) local p = mesh:getDynamicVertex(0, i) return p.x .. ' ' .. p.y .. ' ' .. p.z end
    far = FloatArray.new(9)
    far:copyFromTable({-1, -1, 0, -1, -1, 0, -1, -1, 0})
  )"),
              "");
    clearAndRender();
    const int before = lit();
    ASSERT_GT(before, 0);
    expectRows({
        {"return mesh:getMeshCount()", "1"},
        {"return math.type(mesh:getMeshCount()) .. ' ' .. tostring(ctx:createRendererTreeNode():getMesh())",
         "integer nil"},
        {"local one = FloatArray.new(3) one:copyFromTable({1, 2, 3}) mesh:setUpdateVertexScale(Vec3f.new(2, 2, 2)) "
         "mesh:updateVertices(0, one, 1) return v(0)",
         "2 4 6"},
        {"return v(-1) .. ' | ' .. v(1000)", "0 0 0 | 0 0 0"},
        {"mesh:setUpdateVertexScale(Vec3f.new(1, 1, 1)) mesh:updateVertices(0, far, 0) return v(0)", "2 4 6"},
        {"mesh:updateVertices(0, far, 3) return v(1)", "-1 -1 0"},
    });
    // Not drawn until uploaded: the three corners at one point then leave
    // the triangle without area.
    clearAndRender();
    EXPECT_EQ(lit(), before);
    ASSERT_EQ(runError(L, "mesh:updateVertexBuffer(0)"), "");
    clearAndRender();
    EXPECT_LT(lit(), before);
}

TEST_F(ModelBindings, ATreeCopiedFromItselfKeepsItsModel) {
    ASSERT_EQ(loadShapeTree(), "");
    ASSERT_EQ(runError(L, R"(
    count = #tree:getSubmeshIndices()
    tree:copy(tree)
    tree:setFrameTimes(0, 0)
    tree:update(0)
  )"),
              "");
    EXPECT_EQ(eval(L,
                   "return tostring(rawequal(tree:getMaterial(), tree:getMaterial()) or tree:getMaterial() ~= nil) "
                   ".. ' ' .. tostring(#tree:getSubmeshIndices() == count and count > 0)"),
              "true true");
    EXPECT_EQ(eval(L, "return math.type(material:getQueue(0))"), "integer");
}

// An empty path unloads the model a tree holds (on a tree without one it
// does nothing, and logs nothing); the handles of its parts die with it.
TEST_F(ModelBindings, AnEmptyPathTakesTheModelAway) {
    ASSERT_EQ(runError(L, "fresh = ctx:createRendererTreeNode() fresh:loadModel('')"), "");
    ASSERT_EQ(loadShapeTree(), "");
    EXPECT_EQ(eval(L, "return tostring(fresh:getMaterial()) .. ' ' .. tostring(tree:getMaterial() ~= nil)"),
              "nil true");
    EXPECT_EQ(logged("Model load failed"), 0u);
    expectRows({
        {"tree:loadModel('') return tostring(tree:getMaterial()) .. ' ' .. tostring(tree:getMesh()) .. ' ' .. "
         "#tree:getSubmeshIndices() .. ' ' .. tree:getBlendShapeCount()",
         "nil nil 0 0"},
        {"return string.format('%g', tree:getBoundingBox().min.x)", "3.40282e+38"},
        {"return err(function() return material:getQueue(0) end)", "bad argument #1 (object has been destroyed)"},
        {"tree:loadModel(package_dir .. '/shape.sfmodel') return tostring(tree:getMaterial() ~= nil) .. ' ' .. "
         "tree:getBlendShapeCount()",
         "true 0"},
    });
    EXPECT_EQ(logged("Model load failed"), 0u);
}

// A tree node's box is a view of the node's own box: what a script writes
// through it is the node's, and the view and its corners die with the node.
TEST_F(ModelBindings, ATreeNodesBoxIsAViewThatDiesWithTheNode) {
    ASSERT_EQ(runError(L, R"(
    tree = ctx:createRendererTreeNode()
    box = tree:getBoundingBox()
    corner = box.max
    box.min.x = 123
    corner.y = -7
  )"),
              "");
    RendererTreeNode* tree = global<RendererTreeNode>("tree");
    ASSERT_NE(tree, nullptr);
    EXPECT_FLOAT_EQ(tree->getBoundingBox().min.x, 123.0f);
    EXPECT_FLOAT_EQ(tree->getBoundingBox().max.y, -7.0f);
    expectRows({
        {"return tree:getBoundingBox().min.x .. ' ' .. tree:getBoundingBox().max.y", "123 -7"},
        {"return tostring(rawequal(box, tree:getBoundingBox()))", "false"},
        {"ctx:destroyRendererTreeNode(tree) return err(function() return box.min end)",
         "bad argument #1 (object has been destroyed)"},
        {"return err(function() return corner.x end)", "bad argument #1 (object has been destroyed)"},
    });
}

TEST_F(ModelBindings, AModelsParticleSystemsPlayPauseAndRestartFromTheScript) {
    dir_.write("sparks.sfmodel", sparksBundle());
    ASSERT_EQ(runError(L, R"(
    tree = ctx:createRendererTreeNode()
    tree:loadModel(package_dir .. '/sparks.sfmodel')
    systems = tree:getParticleSystems()
    sparks = systems[1]
    step = 0
    function run(n)
      for k = 1, n do tree:setFrameTimes(0.125 * step, 0.125) tree:update(0.125) step = step + 1 end
    end
  )"),
              "");
    ASSERT_EQ(eval(L, "return #systems .. ' ' .. tostring(sparks ~= nil)"), "1 true");
    ParticleSystemRendererNodeLegacy* node = global<ParticleSystemRendererNodeLegacy>("sparks");
    ASSERT_NE(node, nullptr);
    ParticleSystemDataLegacy* system = node->getParticleSystemData();
    ASSERT_NE(system, nullptr);

    ASSERT_EQ(runError(L, "run(11)"), "");
    const size_t running = system->particles.size();
    EXPECT_EQ(running, 11u);  // one at the start, then one every 0.125 s
    ASSERT_EQ(runError(L, "sparks:pause() run(8)"), "");
    EXPECT_EQ(system->particles.size(), running);
    ASSERT_EQ(runError(L, "sparks:play() sparks:copyModules(sparks) sparks:copyModules(nil) run(1)"), "");
    EXPECT_EQ(system->particles.size(), running + 1);
    // Copied from itself a node keeps its modules and starts its bursts over.
    system->modules->emission.bursts.push_back(ParticleSystemDataLegacy::EmissionBurst{});
    system->burstStates.assign(1, ParticleSystemDataLegacy::EmissionBurstState{2.0f, 3});
    ASSERT_EQ(runError(L, "sparks:copyModules(sparks)"), "");
    ASSERT_EQ(system->burstStates.size(), 1u);
    EXPECT_EQ(system->burstStates[0].count, 0);
    EXPECT_EQ(system->modules->emission.bursts.size(), 1u);
    system->modules->emission.bursts.pop_back();
    system->burstStates.clear();
    ASSERT_EQ(runError(L, "sparks:restart() step = 24 run(1)"), "");
    EXPECT_EQ(system->particles.size(), 1u);
    expectRows({
        {"return tostring(sparks:getTransform() ~= nil)", "true"},
        {"return err(sparks.copyModules, sparks, tree)",
         "bad argument #2 (ParticleSystemRendererNodeLegacy expected, got another class)"},
        {"sparks:enableInstanceRenderMode() return 1", "1"},
        // The batch of the model's material draws without failing.
        {"clearTarget() local m = tree:getMaterial() RendererTreeNode.beginParticleSystemBatchRender(ctx, m, 0) "
         "tree:render(ctx) RendererTreeNode.endParticleSystemBatchRender(ctx) return 1",
         "1"},
        // The systems go with their model.
        {"ctx:destroyRendererTreeNode(tree) return err(function() return sparks:play() end)",
         "bad argument #1 (object has been destroyed)"},
    });
}

// A system given its own modules takes them as from any other node: one
// fresh burst state for each burst of its emission.
TEST_F(ModelBindings, AParticleSystemCopiesItsOwnModules) {
    dir_.write("sparks.sfmodel", sparksBundle());
    ASSERT_EQ(runError(L, R"(
    tree = ctx:createRendererTreeNode()
    tree:loadModel(package_dir .. '/sparks.sfmodel')
    sparks = tree:getParticleSystems()[1]
    sparks:play()
  )"),
              "");
    ParticleSystemRendererNodeLegacy* node = global<ParticleSystemRendererNodeLegacy>("sparks");
    ASSERT_NE(node, nullptr);
    ParticleSystemDataLegacy* system = node->getParticleSystemData();
    ASSERT_NE(system, nullptr);
    system->modules->emission.bursts.resize(2);
    system->burstStates.clear();
    ASSERT_EQ(runError(L, "sparks:copyModules(sparks)"), "");
    EXPECT_EQ(system->burstStates.size(), 2u);
}

}  // namespace
}  // namespace SaffraFilter::LuaCpp
