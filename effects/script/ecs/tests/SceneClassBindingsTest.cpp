// Scripts drive the entity-component scene on a real GL context: a world
// made by the script, a glTF document loaded into it, a camera rendering
// into a script texture at fixed world times, animation play modes, the
// hierarchy calls, mesh edits, and the misuses a script can attempt
// (handles of destroyed entities, components and worlds, loops of
// transforms, short arrays, scene calls with no world current) each ending
// in a script error or a logged refusal, never in a crash.

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "effects/foundation/StringUtils.h"
#include "effects/render/Context.h"
#include "effects/render/tests/GLTest.h"
#include "effects/particles/ParticleSystem.h"
#include "effects/scene/SkinnedMeshRenderer.h"
#include "effects/scene/Entity.h"
#include "effects/scene/Mesh.h"
#include "effects/scene/Transform.h"
#include "effects/scene/World.h"
#include "effects/script/core/DocGen.h"
#include "effects/script/core/LuaBinding.h"
#include "effects/script/core/LuaSandbox.h"
#include "effects/script/core/LuaWrapper.h"
#include "effects/script/core/tests/ConformanceWalk.h"
#include "effects/script/core/tests/ScriptTestSupport.h"
#include "effects/script/ecs/SceneClassBindings.h"
#include "effects/script/ecs/tests/SceneClasses.h"
#include "effects/script/math/MathBindings.h"
#include "effects/script/scripted/EngineRecords.h"
#include "testing/TempDir.h"

namespace SaffraFilter::LuaCpp {
namespace {

using testing::Case;
using testing::eval;
using testing::runError;

std::string base64(const std::vector<uint8_t>& bytes) {
    std::string out(bytes.size() * 4 / 3 + 8, '\0');
    unsigned long length = out.size();
    Base64Encode(bytes.data(), bytes.size(), reinterpret_cast<unsigned char*>(out.data()), &length);
    out.resize(length);
    return out;
}

template <class T>
void put(std::vector<uint8_t>& out, std::initializer_list<T> values) {
    for (T v : values) {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        out.insert(out.end(), p, p + sizeof v);
    }
}

// A red square of side 0.5 around the origin (node "Quad" under the scene
// root) with a clip "Move" taking it from x = 0 to x = 1 in one second.
std::string quadDocument() {
    std::vector<uint8_t> b;
    put<float>(b, {-0.25f, -0.25f, 0, 0.25f, -0.25f, 0, 0.25f, 0.25f, 0, -0.25f, 0.25f, 0});  // 0..47
    put<uint16_t>(b, {0, 1, 2, 0, 2, 3});                                                     // 48..59
    put<float>(b, {0, 1});                                                                    // 60..67
    put<float>(b, {0, 0, 0, 1, 0, 0});                                                        // 68..91
    return R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"name": "Main", "nodes": [0]}],
  "nodes": [{"name": "Quad", "mesh": 0}],
  "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1, "material": 0}]}],
  "materials": [{"pbrMetallicRoughness": {"baseColorFactor": [1, 0, 0, 1]}}],
  "animations": [{"name": "Move", "channels": [{"sampler": 0, "target": {"node": 0, "path": "translation"}}],
                  "samplers": [{"input": 2, "output": 3, "interpolation": "LINEAR"}]}],
  "buffers": [{"uri": "data:application/octet-stream;base64,)" +
           base64(b) + R"(", "byteLength": )" + std::to_string(b.size()) + R"(}],
  "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 48}, {"buffer": 0, "byteOffset": 48, "byteLength": 12},
                  {"buffer": 0, "byteOffset": 60, "byteLength": 8}, {"buffer": 0, "byteOffset": 68, "byteLength": 24}],
  "accessors": [{"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3"},
                {"bufferView": 1, "componentType": 5123, "count": 6, "type": "SCALAR"},
                {"bufferView": 2, "componentType": 5126, "count": 2, "type": "SCALAR"},
                {"bufferView": 3, "componentType": 5126, "count": 2, "type": "VEC3"}]})";
}

// The flat colour shader the loader picks for an untextured material, with
// culling off so the camera sees the square from either side.
constexpr char kUnlitColor[] = R"(return { {
  vs = "attribute vec3 aPosition; uniform mat4 uMVP; void main() { gl_Position = uMVP * vec4(aPosition, 1.0); }",
  fs = "uniform vec4 _Color; void main() { gl_FragColor = _Color; }",
  rs = { Cull = 0 } } }
)";

// Helpers of the scripts: a world with the document loaded and a camera at
// z = -3 looking at it orthographically (2 x 2 units) into a 64 x 64
// texture; pixel(x, y, z) is the texel a world point lands on.
constexpr char kPrelude[] = R"(
function scene()
  world = World.Create(ctx)
  Resources.SetResourceDir(package_dir)
  root = Resources.LoadGLTF("quad.gltf")
  quad = root:getTransform():find("Quad") or root:getTransform()
  anim = root:getComponentAnimation() or quad:getEntity():getComponentAnimation()
  local cam = Entity.Create("Cam")
  cam:getTransform():setLocalPosition(Vec3f.new(0, 0, -3))
  camera = cam:addComponentRenderCamera()
  camera:setOrthographic(true)
  camera:setOrthographicSize(1)
  target = ctx:createTexture(64, 64)
  camera:setRenderTarget(target, nil)
  camera:setClearFlags(SF_CameraClearFlags_ColorAndDepth)
  camera:setClearColor(Color.new(0, 0, 0, 1))
end
-- The message of the error f raises, without its position.
function err(f, ...)
  local ok, m = pcall(f, ...)
  if ok then return 'no error' end
  return (tostring(m):gsub('^test:%d+: ', ''))
end
function pixel(x, y, z)
  local c = camera:getViewProjectionMatrix() * Vec4f.new(x, y, z, 1)
  return math.floor((c.x / c.w + 1) * 32), math.floor((c.y / c.w + 1) * 32)
end
)";

class SceneClassBindings : public effects_test::LoggingGLTest {
protected:
    void SetUp() override {
        LoggingGLTest::SetUp();
        InstallMathClasses();
        InstallSceneClasses();
        dir_.write("shader/Unlit/Color.shader.lua", kUnlitColor);
        dir_.write("quad.gltf", quadDocument());
        wrapper_ = std::make_unique<luaWrapper>();
        L = wrapper_->getRaw();
        ASSERT_NE(L, nullptr);
        RegisterEngineRecords(L);
        AddScriptRoot(L, dir_.path().string());
        objPush(L, &ctx_);
        lua_setglobal(L, "ctx");
        lua_pushstring(L, dir_.path().c_str());
        lua_setglobal(L, "package_dir");
        ASSERT_EQ(runError(L, kPrelude), "");
    }
    void TearDown() override {
        if (HasFailure())
            for (const std::string& line : lines_) std::printf("log: %s\n", line.c_str());
        wrapper_.reset();
        World::Bind(nullptr);
        ctx_.destroyAllObjects();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        LoggingGLTest::TearDown();
    }
    // RGBA of texel (x, y) of a GL texture.
    std::vector<int> texel(GLuint texture, int x, int y) {
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        unsigned char px[4] = {};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        return {px[0], px[1], px[2], px[3]};
    }
    // The texel a world point lands on, through the script's camera.
    std::vector<int> texelAt(float x, float y) {
        const std::string px =
            eval(L, "local a, b = pixel(" + std::to_string(x) + ", " + std::to_string(y) + ", 0) return a .. ',' .. b");
        const size_t comma = px.find(',');
        EXPECT_NE(comma, std::string::npos) << px;
        const int col = std::stoi(px.substr(0, comma));
        const int row = std::stoi(px.substr(comma + 1));
        const auto id = static_cast<GLuint>(std::stoul(eval(L, "return target:textureID()")));
        return texel(id, col, row);
    }
    void expectRows(const std::vector<Case>& rows) {
        for (const Case& c : rows) EXPECT_EQ(eval(L, c.code), c.expected) << c.code;
    }

    orvane::testing::TempDir dir_{"orvane-script-ecs"};
    Context ctx_;
    std::unique_ptr<luaWrapper> wrapper_;
    lua_State* L = nullptr;
};

const std::vector<int> kRed{255, 0, 0, 255};
const std::vector<int> kBlack{0, 0, 0, 255};

TEST_F(SceneClassBindings, AScriptLoadsAGltfSceneAnimatesItAndRendersAtFixedTimes) {
    ASSERT_EQ(runError(L, R"(
    scene()
    assert(anim, 'the document has an animation')
    assert(anim:hasClip('Move') and anim:getClipCount() == 1 and anim:getClipName(0) == 'Move')
    world:updateWithTime(0)
    anim:play('Move')
    world:updateWithTime(0.5)
    world:render()
  )"),
              "");
    EXPECT_EQ(eval(L, "return quad:getLocalPosition().x"), "0.5");
    EXPECT_EQ(eval(L, "return anim:getPlayState()"), "1");
    EXPECT_EQ(texelAt(0.5f, 0), kRed);    // where the square went
    EXPECT_EQ(texelAt(0.0f, 0), kBlack);  // where it was
    EXPECT_EQ(texelAt(0.5f, 0.4f), kBlack);

    // Nothing drawn where the camera's culling mask leaves the layer out.
    ASSERT_EQ(runError(L, "camera:setCullingMask(0) world:render()"), "");
    EXPECT_EQ(texelAt(0.5f, 0), kBlack);
}

// A world asked to render sorts its own renderers and draws the cameras of
// the current world: the world a script binds is the one whose cameras it
// sees.
TEST_F(SceneClassBindings, RenderingDrawsTheCamerasOfTheCurrentWorld) {
    ASSERT_EQ(runError(L, R"(
    function cameraInto(r, g)
      local camera = Entity.Create('Cam'):addComponentRenderCamera()
      local texture = ctx:createTexture(8, 8)
      camera:setRenderTarget(texture, nil)
      camera:setClearFlags(SF_CameraClearFlags_ColorAndDepth)
      camera:setClearColor(Color.new(r, g, 0, 1))
      return texture
    end
    A = World.Create(nil) texA = cameraInto(1, 0)
    B = World.Create(nil) texB = cameraInto(0, 1)
    World.Bind(A)
    B:render()
  )"),
              "");
    const auto id = [&](const char* name) {
        return static_cast<GLuint>(std::stoul(eval(L, std::string("return ") + name + ":textureID()")));
    };
    EXPECT_EQ(texel(id("texA"), 4, 4), kRed);
    EXPECT_NE(texel(id("texB"), 4, 4), (std::vector<int>{0, 255, 0, 255}));
}

// Only Create and Bind make a world current: with none current (another
// world destroyed), updating or rendering a world leaves it so. Its update
// runs, what is made meanwhile finds no world, and its render draws no
// camera, until the script binds the world again.
TEST_F(SceneClassBindings, UpdatingOrRenderingMakesNoWorldCurrent) {
    ASSERT_EQ(runError(L, R"(
    A = World.Create(nil)
    local camera = Entity.Create('Cam'):addComponentRenderCamera()
    texA = ctx:createTexture(8, 8)
    camera:setRenderTarget(texA, nil)
    camera:setClearFlags(SF_CameraClearFlags_ColorAndDepth)
    camera:setClearColor(Color.new(1, 0, 0, 1))
    B = World.Create(nil)
    World.Bind(A)
    World.Destroy(7)
    World.Destroy(B)
  )"),
              "");
    const auto id = [&](const char* name) {
        return static_cast<GLuint>(std::stoul(eval(L, std::string("return ") + name + ":textureID()")));
    };
    expectRows({
        {"A:render() return Entity.Create('after render')", "ERROR: Entity.Create: no world is current"},
    });
    EXPECT_NE(texel(id("texA"), 4, 4), kRed);
    expectRows({
        {"A:updateWithTime(1) return Entity.Create('after update')", "ERROR: Entity.Create: no world is current"},
        {"A:update() return Entity.Create('after update')", "ERROR: Entity.Create: no world is current"},
    });
    expectRows({{"World.Bind(A) A:render() return tostring(Entity.Create('bound') ~= nil)", "true"}});
    EXPECT_EQ(texel(id("texA"), 4, 4), kRed);
}

TEST_F(SceneClassBindings, PlayModesDecideWhereAClipEndsUp) {
    ASSERT_EQ(runError(L, "scene()"), "");
    // Position x and play state at 1.5 s of a one-second clip.
    const std::vector<Case> rows = {
        {"return at(SF_AnimationPlayMode_Loop)", "0.5 1"},
        {"return at(SF_AnimationPlayMode_Clamp)", "1 1"},
        {"return at(SF_AnimationPlayMode_Once)", "0 0"},
        // A mode that is none of the four is kept as given: past the end the
        // clip's time runs on, so the last key holds.
        {"return at(7)", "1 1"},
    };
    ASSERT_EQ(runError(L, R"(
    t0 = 0
    function at(mode)
      anim:setPlayMode(mode)
      world:updateWithTime(t0)
      anim:play('Move')
      world:updateWithTime(t0 + 1.5)
      local r = quad:getLocalPosition().x .. ' ' .. anim:getPlayState()
      anim:stop('')
      t0 = t0 + 10
      return r
    end
  )"),
              "");
    expectRows(rows);
    EXPECT_EQ(logged("no play mode"), 0u);
    // A fade of no length plays at once; a paused clip resumes.
    expectRows({{"anim:crossFade('Move', 0) return anim:getPlayState()", "1"},
                {"anim:pause('') return anim:getPlayState()", "2"},
                {"anim:play('Move') return anim:getPlayState()", "1"}});
}

// A cross-fade of no length is a cross-fade all the same: what was fading
// out goes on fading out, what ran ends at once and the new play takes over
// at full weight. Here the play fading out over 10 s (held at x = 0.5, where
// its fade began) still blends with the new play at 0.25 s (x = 0.25); a
// plain play would have dropped it.
TEST_F(SceneClassBindings, ACrossFadeOfNoLengthLetsWhatFadesOutGoOnFading) {
    ASSERT_EQ(runError(L, R"(
    scene()
    anim:setPlayMode(SF_AnimationPlayMode_Clamp)
    world:updateWithTime(0)
    anim:play('Move')
    world:updateWithTime(0.5)
    anim:crossFade('Move', 10)
    world:updateWithTime(1)
  )"),
              "");
    expectRows({
        {"anim:crossFade('Move', 0) world:updateWithTime(1.25) local x = quad:getLocalPosition().x "
         "return tostring(x > 0.26 and x < 0.5) .. ' ' .. anim:getPlayState()",
         "true 1"},
    });
}

// A clip moved between animations leaves the source and belongs to the
// target; moved onto its own animation it is taken out and put back.
TEST_F(SceneClassBindings, MoveClipTakesAClipToAnotherAnimation) {
    ASSERT_EQ(runError(L, "scene() other = Entity.Create('other'):addComponentAnimation()"), "");
    expectRows({
        {"return tostring(Animation.MoveClip('none', anim, other)) .. anim:getClipCount() .. other:getClipCount()",
         "false10"},
        {"return tostring(Animation.MoveClip('Move', anim, other)) .. tostring(anim:hasClip('Move')) .. "
         "tostring(other:hasClip('Move'))",
         "truefalsetrue"},
        {"return tostring(Animation:MoveClip('Move', other, anim)) .. tostring(anim:hasClip('Move'))", "truetrue"},
        {"anim:play('Move') return tostring(Animation.MoveClip('Move', anim, anim)) .. tostring(anim:hasClip('Move')) "
         ".. anim:getClipCount()",
         "truetrue1"},
        {"return tostring(Animation.MoveClip('Move', anim, nil)) .. tostring(anim:hasClip('Move'))", "falsetrue"},
    });
}

TEST_F(SceneClassBindings, HierarchyCallsWalkActivateRenameAndRefuseLoops) {
    ASSERT_EQ(runError(L, R"(
    world = World.Create(nil)
    function make(name, parent)
      local e = Entity.Create(name)
      e:addComponentMeshRenderer()
      if parent then e:getTransform():setParent(parent:getTransform()) end
      return e
    end
    P = make('P') Q = make('Q', P) R = make('R', P) S = make('S', Q)
    Q:setActive(false)
    function names(list)
      local out = {}
      for i, r in ipairs(list) do out[i] = r:getEntity():getName() end
      return table.concat(out, ',')
    end
  )"),
              "");
    expectRows({
        {"return names(P:getComponentsInChildrenRenderer())", "P,Q,S,R"},
        {"return tostring(S:isActiveSelf()) .. ' ' .. tostring(S:isActiveInTree())", "true false"},
        {"Q:setActive(true) return tostring(S:isActiveInTree())", "true"},
        {"return P:getTransform():getChildCount() .. ' ' .. P:getTransform():getChild(1):getEntity():getName()", "2 R"},
        {"return tostring(P:getTransform():getChild(2))", "nil"},
        {"return P:getTransform():find('Q/S'):getEntity():getName()", "S"},
        {"return tostring(P:getTransform():find('Q/X'))", "nil"},
        {"P:setName('Top') return P:getTransform():getName()", "Top"},
        {"return P:getTransform():getEntity():getID() == P:getID()", "true"},
        {"return P:getTransform() == P:getTransform()", "false"},
        {"P:setLayerRecursively(5) Q:setLayer(2) return P:getLayer() .. Q:getLayer() .. S:getLayer()", "525"},
        // A number argument is a double truncated toward zero: an integer
        // past 2^53 is first the nearest double (2^53, low 32 bits 0).
        {"Q:setLayer(-3.9) S:setLayer('7') return Q:getLayer() .. ' ' .. S:getLayer()", "-3 7"},
        {"Q:setLayer(9007199254740993) return Q:getLayer()", "0"},
        {"return err(function() P:getTransform():setParent(S:getTransform()) end)",
         "Transform:setParent: the new parent is the transform or one of its descendants"},
        {"return err(function() P:getTransform():setParent(P:getTransform()) end)",
         "Transform:setParent: the new parent is the transform or one of its descendants"},
        // Without its argument the transform is never taken for the new parent.
        {"return err(function() P:getTransform():setParent() end)", "wrong number of arguments: 1 expected, 0 given"},
        {"return P:getTransform():find('Q/S'):getParent():getEntity():getName()", "Q"},
    });
}

TEST_F(SceneClassBindings, HandlesDieWithTheirObjectsAndScenesNeedACurrentWorld) {
    ASSERT_EQ(runError(L, R"(
    world = World.Create(nil)
    e = Entity.Create('E')
    t = e:getTransform()
    mr = e:addComponentMeshRenderer()
    world:updateWithTime(0)
    e:removeComponent(mr)
    e:removeComponent(t)
    world:updateWithTime(0.1)
  )"),
              "");
    // The removed renderer is gone, the entity's own transform stays.
    EXPECT_EQ(eval(L, "return err(function() return mr:getID() end)"), "bad argument #1 (object has been destroyed)");
    EXPECT_EQ(eval(L, "return t:getEntity():getName()"), "E");
    ASSERT_EQ(runError(L, "Entity.Destroy(e) world:updateWithTime(0.2)"), "");
    EXPECT_EQ(eval(L, "return err(function() return e:getName() end)"), "bad argument #1 (object has been destroyed)");
    EXPECT_EQ(eval(L, "return err(function() return t:getParent() end)"),
              "bad argument #1 (object has been destroyed)");

    // A world destroyed while current: nothing is current, its entities'
    // handles are dead, and scene calls are refused until another is bound.
    ASSERT_EQ(runError(L, "f = Entity.Create('F') World.Destroy(world)"), "");
    expectRows({
        {"return err(Entity.Create, 'G')", "Entity.Create: no world is current"},
        {"return err(function() return f:getName() end)", "bad argument #1 (object has been destroyed)"},
        {"return err(function() return world:update() end)", "bad argument #1 (object has been destroyed)"},
        {"return err(World.Destroy, world)", "bad argument #1 (object has been destroyed)"},
        {"return err(Shader.Find, 'Unlit/Color')", "Shader.Find: no world is current"},
        {"return tostring(Resources.LoadGLTF('quad.gltf')) .. '|' .. Resources.GetResourceDir() .. '|'", "nil||"},
        {"w2 = World.Create(nil) World.Bind(nil) return err(Entity.Create, 'H')", "Entity.Create: no world is current"},
        {"World.Bind(w2) return Entity.Create('H'):getName()", "H"},
        {"World.Destroy(nil) return Entity.Create('I'):getName()", "I"},
    });
    // An entity made with no world current would belong to nothing that
    // ever frees it: refused, a script trying again and again holds no more
    // memory.
    ASSERT_EQ(runError(L, "World.Bind(nil) collectgarbage()"), "");
    constexpr size_t kTries = 5000;
    const size_t before = mallinfo2().uordblks;
    EXPECT_EQ(runError(L, "for i = 1, 5000 do pcall(Entity.Create, 'lost') end collectgarbage() collectgarbage()"), "");
    EXPECT_LT(mallinfo2().uordblks, before + kTries * sizeof(Entity) / 4);
    // An entity of the host's that no world holds, destroyed while none is
    // current: it leaves its parent and stays the host's.
    Entity parent("parent"), loose("loose");
    loose.getTransform()->setParent(parent.getTransform());
    objPush(L, &loose);
    lua_setglobal(L, "loose");
    EXPECT_EQ(runError(L, "Entity.Destroy(loose)"), "");
    EXPECT_EQ(loose.getTransform()->getParent(), nullptr);
    ASSERT_EQ(runError(L, "World.Bind(w2)"), "");
    // A world the host hands in is destroyed as one the script made: its
    // handle dies and no world is current.
    World* host = World::Create(nullptr);
    objPush(L, host);
    lua_setglobal(L, "host");
    ASSERT_EQ(runError(L, "World.Bind(w2) World.Destroy(host)"), "");
    EXPECT_EQ(eval(L, "return err(function() return host:update() end)"),
              "bad argument #1 (object has been destroyed)");
    EXPECT_EQ(World::Current(), nullptr);
    // Worlds left alive go with the state (the leak checker of the sanitizer
    // build sees any that did not).
}

// A class function is a closure of the one trampoline of its function type,
// the operation its one upvalue (a light userdata): Destroy and Bind share
// one.
TEST_F(SceneClassBindings, ClassFunctionsCarryTheirOperationAsTheirOneUpvalue) {
    struct Row {
        const char* cls;
        const char* name;
        lua_CFunction trampoline;
        void* operation;
    };
    const Row rows[] = {
        {"World", "Create", &funbinder<World* (*)(Context*)>::lua_cfunction, reinterpret_cast<void*>(&World::Create)},
        {"World", "Destroy", &funbinder<void (*)(World*)>::lua_cfunction, reinterpret_cast<void*>(&World::Destroy)},
        {"World", "Bind", &funbinder<void (*)(World*)>::lua_cfunction, reinterpret_cast<void*>(&World::Bind)},
        {"Resources", "SetResourceDir", &funbinder<void (*)(const char*)>::lua_cfunction,
         reinterpret_cast<void*>(&Resources::SetResourceDir)},
        {"Resources", "GetResourceDir", &funbinder<const char* (*)()>::lua_cfunction,
         reinterpret_cast<void*>(&Resources::GetResourceDir)},
        {"Resources", "LoadGLTF", &funbinder<Entity* (*)(const char*)>::lua_cfunction,
         reinterpret_cast<void*>(&Resources::LoadGLTF)},
    };
    for (const Row& row : rows) {
        lua_settop(L, 0);
        lua_getglobal(L, row.cls);
        ASSERT_EQ(lua_getfield(L, -1, row.name), LUA_TFUNCTION) << row.name;
        EXPECT_EQ(lua_tocfunction(L, -1), row.trampoline) << row.name;
        ASSERT_NE(lua_getupvalue(L, 2, 1), nullptr) << row.name;
        EXPECT_EQ(lua_type(L, -1), LUA_TLIGHTUSERDATA) << row.name;
        EXPECT_EQ(lua_touserdata(L, -1), row.operation) << row.name;
        EXPECT_EQ(lua_getupvalue(L, 2, 2), nullptr) << row.name;
    }
    lua_settop(L, 0);
    // Through them a script binds and reads the directory as before.
    expectRows({
        {"w = World.Create(nil) World.Bind(nil) local a = tostring(Resources.GetResourceDir()) World.Bind(w) "
         "Resources.SetResourceDir(package_dir) return a .. '|' .. tostring(Resources.GetResourceDir() == package_dir)",
         "|true"},
        {"Resources.SetResourceDir(package_dir) return tostring(Resources.LoadGLTF('missing.gltf'))", "nil"},
        {"return tostring(Resources:GetResourceDir() == Resources.GetResourceDir())", "true"},
    });
}

// A world a script made and never destroyed is deleted with the script's
// state (it would outlive the state, still current, with the entities the
// script put in it); a world the script destroyed is not deleted again.
TEST_F(SceneClassBindings, WorldsAScriptLeavesGoWithItsState) {
    ASSERT_EQ(runError(L,
                       "gone = World.Create(nil) World.Destroy(gone) kept = World.Create(nil) "
                       "Entity.Create('left')"),
              "");
    lua_getglobal(L, "kept");
    ASSERT_EQ(World::Current(), checkObject<World>(L, -1));
    lua_pop(L, 1);
    wrapper_.reset();
    EXPECT_EQ(World::Current(), nullptr);
}

// A scene object the script owns is destroyed with its handle: collecting
// an owned world deletes it through its destructor, which leaves no world
// current.
TEST_F(SceneClassBindings, AnOwnedWorldGoesWithItsCollectedHandle) {
    auto* w = new World(&ctx_);
    World::Bind(w);
    pushOwnedRecord<World>(L)->object = w;
    lua_pop(L, 1);
    lua_gc(L, LUA_GCCOLLECT, 0);
    const bool destroyed = World::Current() == nullptr;
    if (!destroyed) {
        World::Bind(nullptr);
        delete w;
    }
    EXPECT_TRUE(destroyed);
}

TEST_F(SceneClassBindings, AParticleSystemLosesItsCameraWhenTheCameraGoes) {
    ASSERT_EQ(runError(L,
                       "world = World.Create(ctx) e = Entity.Create('Sparks') c = Entity.Create('Cam') "
                       "cam = c:addComponentRenderCamera() world:updateWithTime(0)"),
              "");
    lua_getglobal(L, "e");
    Entity* e = checkObject<Entity>(L, -1);
    lua_pop(L, 1);
    auto* system = e->addComponent<ParticleSystem>();
    ASSERT_EQ(
        runError(L,
                 "ps = e:getComponentParticleSystem() ps:setCamera(cam) ps:setParticleSizeScale(Vec3f.new(2, 2, 2))"),
        "");
    ASSERT_NE(system->camera(), nullptr);
    ASSERT_EQ(runError(L, "Entity.Destroy(c) world:updateWithTime(0.1)"), "");
    EXPECT_EQ(system->camera(), nullptr);
    EXPECT_EQ(eval(L, "return err(function() cam:getCullingMask() end)"),
              "bad argument #1 (object has been destroyed)");
    // A system that goes first is no longer told about its camera.
    ASSERT_EQ(runError(L,
                       "c2 = Entity.Create('Cam2') cam2 = c2:addComponentRenderCamera() ps:setCamera(cam2) "
                       "e:removeComponent(ps) world:updateWithTime(0.2) Entity.Destroy(c2) world:updateWithTime(0.3)"),
              "");
}

// What the position, rotation, scale and matrix getters hand out is the
// engine's own stored value: reads show later changes, writes change the
// transform at once (without marking it dirty), and the handle dies with
// its transform.
TEST_F(SceneClassBindings, TransformAndCameraGettersAreViewsOfTheStoredValues) {
    ASSERT_EQ(runError(L, R"(
    world = World.Create(nil)
    E = Entity.Create('E')
    t = E:getTransform()
    cam = Entity.Create('Cam'):addComponentRenderCamera()
    pos = t:getLocalPosition()
    rot = t:getLocalRotation()
  )"),
              "");
    expectRows({
        {"t:setLocalPosition(Vec3f.new(1, 2, 3)) return pos.x .. ',' .. pos.y .. ',' .. pos.z", "1,2,3"},
        {"return t:getPosition().x", "1"},
        {"pos.x = 7 return t:getLocalPosition().x", "7"},
        // The world value is the cache of the last recomputation until a
        // setter marks the transform dirty.
        {"return t:getPosition().x", "1"},
        {"t:setLocalScale(Vec3f.new(2, 2, 2)) return t:getPosition().x", "7"},
        {"local s = t:getLocalScale() s:set(3, 3, 3) return t:getLocalScale().y", "3"},
        {"t:setLocalRotation(Quaternion.new(0, 0, 1, 0)) return rot.z .. ',' .. rot.w", "1,0"},
        {"return (tostring(pos):match('^[%w_]+'))", "Vec3f_gc"},
        {"return (tostring(rot):match('^[%w_]+'))", "Quaternion_gc"},
        {"local m = t:getLocalToWorldMatrix() t:setLocalPosition(Vec3f.new(4, 0, 0)) t:getPosition() "
         "return m:getTrans().x .. ' ' .. (tostring(m):match('^[%w_]+'))",
         "4 Matrix4f_gc"},
        {"local m = cam:getViewMatrix() cam:getTransform():setLocalPosition(Vec3f.new(5, 0, 0)) cam:getViewMatrix() "
         "return tostring(m:getTrans().x ~= 0)",
         "true"},
    });
    ASSERT_EQ(runError(L, "Entity.Destroy(E) world:updateWithTime(0.1)"), "");
    EXPECT_EQ(eval(L, "return err(function() return pos.x end)"), "bad argument #1 (object has been destroyed)");
    EXPECT_EQ(eval(L, "return err(function() return Vec3f.new() + pos end)"),
              "bad argument #2 (object has been destroyed)");
}

// Where a scene object is asked for, a value that is no object at all is
// none: removing it removes nothing, a transform given it becomes a root and
// a camera draws into the framebuffer bound when it draws. An object that
// is no component of the entity is not removed either.
TEST_F(SceneClassBindings, ValuesThatAreNoSceneObjectsStandForNone) {
    ASSERT_EQ(runError(L, R"(
    world = World.Create(nil)
    P = Entity.Create('P')
    E = Entity.Create('E')
    E:getTransform():setParent(P:getTransform())
    mr = E:addComponentMeshRenderer()
    cam = E:addComponentRenderCamera()
    cam:setTargetSize(32, 16)
    world:updateWithTime(0)
  )"),
              "");
    expectRows({
        {"for _, v in ipairs({5, 'x', false, true, {}}) do E:removeComponent(v) end E:removeComponent(P) "
         "world:updateWithTime(0.1) return E:getComponentMeshRenderer():getID() == mr:getID()",
         "true"},
        {"E:getTransform():setParent(false) return tostring(E:getTransform():getParent()) .. "
         "P:getTransform():getChildCount()",
         "nil0"},
        {"E:getTransform():setParent(P:getTransform()) E:getTransform():setParent(0) "
         "return tostring(E:getTransform():getParent())",
         "nil"},
        {"cam:setRenderTarget(false, 0) return cam:getTargetWidth() .. 'x' .. cam:getTargetHeight()", "32x16"},
    });
}

TEST_F(SceneClassBindings, MeshEditsAreCheckedAgainstTheirArraysAndVertices) {
    ASSERT_EQ(
        runError(L, "scene() world:updateWithTime(0) mesh = quad:getEntity():getComponentMeshRenderer():getMesh()"),
        "");
    expectRows({
        {"return mesh:getVertexCount() .. ' ' .. mesh:getSubmeshCount() .. ' ' .. mesh:getIndexCount(0)", "4 1 6"},
        {"local v = FloatArray.new(12) mesh:getVertices(v, 4) return v:get(3) .. ',' .. v:get(7)", "0.25,0.25"},
        // Four vertices need 12 floats: an array of 11 is refused, nothing is read or written.
        {"local v = FloatArray.new(11) v:set(0, 9) mesh:getVertices(v, 4) return v:get(0)", "9"},
        {"local v = FloatArray.new(11) mesh:updateVertices(v, 4) return mesh:getVertexCount()", "4"},
        {"local i = Uint16Array.new(3) i:set(0, 4) mesh:updateIndices(0, i, 3) return mesh:getIndexCount(0)", "6"},
        {"local i = Uint16Array.new(3) mesh:updateIndices(5000, i, 3) return mesh:getSubmeshCount()", "1"},
        {"local i = Uint16Array.new(3) i:set(1, 1) i:set(2, 2) mesh:updateIndices(1, i, 3) return mesh:getSubmeshCount()",
         "2"},
        {"local v = FloatArray.new(12) for k = 0, 11 do v:set(k, k) end mesh:updateVertices(v, 4) "
         "local w = FloatArray.new(12) mesh:getVertices(w, 4) return w:get(11)",
         "11"},
        // What is no array of the element type is no buffer: a count of 0
        // needs none, any other is refused.
        {"local v = IntArray.new(12) v:set(0, 9) mesh:getVertices(v, 4) return v:get(0)", "9"},
        {"mesh:getIndices(0, FloatArray.new(6), 0) mesh:getIndices(0, {}, 0) return mesh:getIndexCount(0)", "6"},
        {"mesh:updateIndices(3, FloatArray.new(6), 0) return mesh:getSubmeshCount() .. ' ' .. mesh:getIndexCount(3)",
         "4 0"},
        {"mesh:updateIndices(0, nil, 3) return mesh:getIndexCount(0)", "6"},
        // A mesh grows to what the script's array holds: vertices beyond what
        // 16-bit indices reach, and submeshes of any length.
        {"local v = FloatArray.new(3 * 65537) mesh:updateVertices(v, 65537) mesh:updateUVs(v, 65537) "
         "return mesh:getVertexCount()",
         "65537"},
        {"local i = Uint16Array.new(1 << 20) mesh:updateIndices(2, i, (1 << 20) - 8) mesh:updateIndices(3, i, 1 << 20) "
         "return mesh:getIndexCount(2) .. ' ' .. mesh:getIndexCount(3)",
         "1048568 1048576"},
    });
    EXPECT_EQ(logged("vertices are more than"), 0u);
    EXPECT_EQ(logged("indices are more than"), 0u);
    EXPECT_EQ(logged("do not fit an array of 11"), 2u);
    EXPECT_EQ(logged("do not fit an array of 0"), 2u);
    EXPECT_EQ(logged("names no vertex"), 1u);
    EXPECT_EQ(logged("submesh 5000 is outside"), 1u);
    // External camera matrices need 16 floats.
    EXPECT_EQ(runError(L, "camera:setViewMatrixExternal(FloatArray.new(15))"), "");
    EXPECT_EQ(logged("a matrix needs 16 floats"), 1u);
}

// An entity takes a name of any length (its transform the same), as many
// components as a script adds, and a world as many entities as it makes.
TEST_F(SceneClassBindings, EntitiesTakeAnyNameAnyComponentsAndWorldsAnyEntities) {
    ASSERT_EQ(runError(L, "world = World.Create(nil)"), "");
    expectRows({
        {"return #Entity.Create(string.rep('n', 1000)):getName()", "1000"},
        {"local e, n = Entity.Create('many'), 0 for i = 1, 300 do if e:addComponentAnimation() then n = n + 1 end end "
         "e:setName(string.rep('m', 1000)) return n .. ' ' .. #e:getName() .. ' ' .. #e:getTransform():getName()",
         "300 1000 1000"},
        {"local n = 0 for i = 1, 70000 do if Entity.Create('x') then n = n + 1 end end return n", "70000"},
    });
    ASSERT_EQ(runError(L, "world:updateWithTime(0) World.Destroy(world)"), "");
}

// Each mesh method's field holds the mesh's own operation, which its
// closure carries as its upvalue; the operations of one member-function type
// share one trampoline.
TEST_F(SceneClassBindings, MeshMethodsCarryTheMeshOperationsAndShareATrampolinePerType) {
    ASSERT_EQ(runError(L, "scene() mesh = quad:getEntity():getComponentMeshRenderer():getMesh()"), "");
    auto bytes = [](auto fn) { return std::string(reinterpret_cast<const char*>(&fn), sizeof fn); };
    struct Row {
        const char* name;
        std::string operation;
        int group;  // methods of one group have one member-function type
    };
    const Row rows[] = {
        {"getVertices", bytes(&Mesh::getVertices), 1},
        {"getVerticesBlendShaped", bytes(&Mesh::getVerticesBlendShaped), 1},
        {"getUVs", bytes(&Mesh::getUVs), 1},
        {"updateVertices", bytes(&Mesh::updateVertices), 1},
        {"updateUVs", bytes(&Mesh::updateUVs), 1},
        {"getIndices", bytes(&Mesh::getIndices), 3},
        {"updateIndices", bytes(&Mesh::updateIndices), 3},
        {"getVertexCount", bytes(&Mesh::getVertexCount), 5},
        {"getBlendShapeCount", bytes(&Mesh::getBlendShapeCount), 5},
    };
    std::map<int, lua_CFunction> trampolines;
    for (const Row& row : rows) {
        lua_settop(L, 0);
        lua_getglobal(L, "mesh");
        ASSERT_EQ(lua_getfield(L, 1, row.name), LUA_TFUNCTION) << row.name;
        lua_CFunction f = lua_tocfunction(L, 2);
        auto [at, fresh] = trampolines.emplace(row.group, f);
        EXPECT_EQ(at->second, f) << row.name;
        for (const auto& [group, other] : trampolines) {
            if (group != row.group) {
                EXPECT_NE(other, f) << row.name;
            }
        }
        ASSERT_NE(lua_getupvalue(L, 2, 1), nullptr) << row.name;
        ASSERT_EQ(lua_rawlen(L, -1), row.operation.size()) << row.name;
        EXPECT_EQ(std::string(static_cast<const char*>(lua_touserdata(L, -1)), row.operation.size()), row.operation)
            << row.name;
    }
    lua_settop(L, 0);
}

// "play", "stop" and "pause" have one member-function type: one trampoline,
// each closure carrying its own operation.
TEST_F(SceneClassBindings, AnimationCallsOfOneTextShareATrampoline) {
    ASSERT_EQ(runError(L, "scene()"), "");
    using Call = void (Animation::*)(const std::string&);
    auto bytes = [](Call fn) { return std::string(reinterpret_cast<const char*>(&fn), sizeof fn); };
    const std::pair<const char*, std::string> rows[] = {
        {"play", bytes(&Animation::play)},
        {"stop", bytes(&Animation::stop)},
        {"pause", bytes(&Animation::pause)},
    };
    lua_CFunction first = nullptr;
    for (const auto& [name, operation] : rows) {
        lua_settop(L, 0);
        lua_getglobal(L, "anim");
        ASSERT_EQ(lua_getfield(L, 1, name), LUA_TFUNCTION) << name;
        const lua_CFunction f = lua_tocfunction(L, 2);
        if (first == nullptr) first = f;
        EXPECT_EQ(f, first) << name;
        ASSERT_NE(lua_getupvalue(L, 2, 1), nullptr) << name;
        ASSERT_EQ(lua_rawlen(L, -1), operation.size()) << name;
        EXPECT_EQ(std::string(static_cast<const char*>(lua_touserdata(L, -1)), operation.size()), operation) << name;
    }
    lua_settop(L, 0);
}

TEST_F(SceneClassBindings, MaterialsAndShadersFromTheSceneAndTheShaderFolder) {
    ASSERT_EQ(runError(L, "scene() world:updateWithTime(0) r = quad:getEntity():getComponentMeshRenderer()"), "");
    expectRows({
        {"return #r:getMaterials()", "1"},
        // A nil source of a clone changes nothing.
        {"local m = r:getMesh() r:cloneMeshRenderer(nil) return tostring(r:getMesh() ~= nil and "
         "r:getMesh():getVertexCount() == m:getVertexCount())",
         "true"},
        {"return r:getMaterial():getShader():getName()", "Unlit/Color"},
        {"return r:getMaterial():getShader():getPassCount()", "1"},
        {"return tostring(r:getMaterial():getShader():getProgram(1))", "nil"},
        {"return Shader.Find('Unlit/Color'):getName()", "Unlit/Color"},
        {"return tostring(Shader.Find('../outside'))", "nil"},
        {"return err(function() r:getMaterial():setShader(nil) end)", "Material:setShader: a shader expected"},
        // Keywords that are no table are the empty list: the shader of that
        // name without keywords.
        {"r:getMaterial():enableKeywords(nil) return r:getMaterial():getShader():getName()", "Unlit/Color"},
        {"r:getMaterial():enableKeywords(7) r:getMaterial():enableKeywords({}) "
         "return r:getMaterial():getShader():getName()",
         "Unlit/Color"},
        {"return err(r.drawInCamera, r, nil, r:getMaterial(), 0, -1)",
         "bad argument #2 (RenderCamera expected, got nil)"},
    });
    // A colour set by the script reaches the drawn pixels; drawInCamera draws
    // at once, as the camera sees it, into the frame buffer the script has
    // bound: another texture than the camera's target takes the pixels.
    ASSERT_EQ(runError(L, R"(
    r:getMaterial():setColor('_Color', Color.new(0, 0, 1, 1))
    world:render()
  )"),
              "");
    EXPECT_EQ(texelAt(0, 0), (std::vector<int>{0, 0, 255, 255}));
    ASSERT_EQ(runError(L, R"(
    other = ctx:createTexture(64, 64)
    ctx:bindFBO(other:toSFTexture())
    ctx:setViewport(0, 0, 64, 64)
    ctx:setClearColor(0, 0, 0, 1)
    ctx:clearColorBuffer()
    r:getMaterial():setColor('_Color', Color.new(0, 1, 0, 1))
    r:drawInCamera(camera, r:getMaterial(), 0, -1)
  )"),
              "");
    EXPECT_EQ(texelAt(0, 0), (std::vector<int>{0, 0, 255, 255}));  // the camera's target as the world left it
    const std::string px = eval(L, "local a, b = pixel(0, 0, 0) return a .. ',' .. b");
    const auto otherId = static_cast<GLuint>(std::stoul(eval(L, "return other:textureID()")));
    EXPECT_EQ(texel(otherId, std::stoi(px.substr(0, px.find(','))), std::stoi(px.substr(px.find(',') + 1))),
              (std::vector<int>{0, 255, 0, 255}));
    ASSERT_EQ(runError(L, R"(
    ctx:bindFBO(target:toSFTexture())
    r:drawInCamera(camera, r:getMaterial(), 0, -1)
    ctx:destroyTexture(other)
  )"),
              "");
    EXPECT_EQ(texelAt(0, 0), (std::vector<int>{0, 255, 0, 255}));
    // A resource directory outside the package is refused.
    EXPECT_EQ(runError(L, "Resources.SetResourceDir('/etc')"), "");
    EXPECT_EQ(eval(L, "return Resources.GetResourceDir() == package_dir"), "true");
    // Backslashes are separators: a folder of the package named with them is
    // taken, with forward slashes.
    EXPECT_EQ(runError(L, "Resources.SetResourceDir(package_dir .. '\\\\models')"), "");
    EXPECT_EQ(eval(L, "return Resources.GetResourceDir() == package_dir .. '/models'"), "true");
    EXPECT_EQ(logged("folder outside the effect package"), 1u);
}

// Any renderer may be the source of a clone, whatever class its handle was
// pushed as: a mesh renderer reached as a plain Renderer (as the children
// lists give them) lends its mesh too, a skinned one its name and materials.
TEST_F(SceneClassBindings, ACloneTakesWhatItsSourceRendererHas) {
    ASSERT_EQ(runError(L,
                       "scene() world:updateWithTime(0) source = quad:getEntity():getComponentsInChildrenRenderer()[1] "
                       "copy = Entity.Create('Copy'):addComponentMeshRenderer()"),
              "");
    expectRows({
        {"return tostring(source.getMesh)", "nil"},
        {"copy:cloneMeshRenderer(source) return tostring(copy:getMesh() ~= nil) .. ' ' .. #copy:getMaterials() .. ' ' "
         ".. copy:getMesh():getVertexCount()",
         "true 1 4"},
    });
    lua_getglobal(L, "quad");
    Entity* quad = checkObject<Transform>(L, -1)->getEntity();
    lua_pop(L, 1);
    auto* skinned = quad->addComponent<SkinnedMeshRenderer>();
    skinned->setName("Skin");
    expectRows({
        {"local s = quad:getEntity():getComponentSkinnedMeshRenderer() local fresh = "
         "Entity.Create('Fresh'):addComponentMeshRenderer() fresh:cloneMeshRenderer(s) "
         "return fresh:getName() .. ' ' .. tostring(fresh:getMesh())",
         "Skin nil"},
    });
}

// A state's set-up defines each enumeration constant once: 152 of them,
// the text alignments and results among them (scripts read the same values
// whichever registration defines them).
TEST_F(SceneClassBindings, EveryEnumerationConstantIsDefinedOnce) {
    DocGen gen;
    DocGen::Enum constants;
    gen.setCurrentEnum(&constants);
    _docGen = &gen;
    {
        luaWrapper w;
        RegisterEngineRecords(w.getRaw());
    }
    _docGen = nullptr;
    std::vector<std::string> names;
    for (const auto& v : constants.values) names.push_back(v.name);
    EXPECT_EQ(names.size(), 152u);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "defined twice";
    EXPECT_EQ(eval(L,
                   "return SF_TextAligment_Left .. SF_TextAlignment_Right .. SF_TextAlignment_Center .. ' ' .. "
                   "SF_Result_Success .. SF_Result_Failed"),
              "012 01");
}

// The documentation gets the constants in the order they are defined: the
// state's own groups, from the line texture modes to the animation play
// states, then the camera clear flags and play modes of the scene classes,
// each since 3.6 with an empty description. The five "GL_" names are plain
// globals with no entry.
TEST_F(SceneClassBindings, EnumerationConstantsAreDocumentedInTheirOrder) {
    DocGen gen;
    DocGen::Enum constants;
    gen.setCurrentEnum(&constants);
    _docGen = &gen;
    { luaWrapper w; }
    _docGen = nullptr;
    ASSERT_EQ(constants.values.size(), 152u);
    const std::pair<size_t, const char*> marks[] = {
        {0, "SF_LineTextureMode_Stretch"},   {4, "SF_AnimationWrapMode_Loop"},   {143, "SF_AnimationPlayState_Paused"},
        {144, "SF_CameraClearFlags_Skybox"}, {148, "SF_AnimationPlayMode_Once"}, {151, "SF_AnimationPlayMode_Clamp"}};
    for (const auto& [at, name] : marks) EXPECT_EQ(constants.values[at].name, name) << at;
    for (const auto& v : constants.values) {
        EXPECT_EQ(v.since + "|" + v.doc, "3.6|") << v.name;
        EXPECT_NE(v.name.rfind("GL_", 0), 0u) << v.name;
    }
    EXPECT_EQ(eval(L, "return math.type(GL_TEXTURE_2D) .. GL_TEXTURE_2D .. ' ' .. TEXTURE_2D"), "integer3553 3553");
}

// With a collector installed, each scene class records its texts and every
// method and class function of the class, since 3.6 and without parameters;
// the material's own name entry is recorded though the inherited one serves.
TEST_F(SceneClassBindings, TheCollectorReceivesEverySceneMember) {
    DocGen gen;
    _docGen = &gen;
    { luaWrapper w; }
    _docGen = nullptr;
    struct Row {
        const char* name;
        const char* texts;  // description | base link
        size_t methods;
        const char* statics;
    };
    const Row rows[] = {
        {"Object", "|", 3, ""},
        {"Entity", "|", 18, "Create Destroy"},
        {"Component", "|", 2, ""},
        {"Transform", "transform|[Component](#component)", 22, ""},
        {"RenderCamera", "|", 22, ""},
        {"AnimationClip", "|", 1, ""},
        {"Animation", "|", 11, "MoveClip"},
        {"Renderer", "|", 3, ""},
        {"MeshRenderer", "|", 2, ""},
        {"SkinnedMeshRenderer", "|", 4, ""},
        {"ParticleSystem", "|", 6, ""},
        {"Material", "|", 14, ""},
        {"Shader", "|", 3, "Find"},
        {"Mesh", "|", 12, ""},
        {"World", "|", 3, "Create Destroy Bind"},
        {"Resources", "|", 0, "SetResourceDir GetResourceDir LoadGLTF"},
    };
    for (const Row& row : rows) {
        const DocGen::Class* c = nullptr;
        for (const auto& k : gen.classes())
            if (k.name == row.name) c = &k;
        ASSERT_NE(c, nullptr) << row.name;
        EXPECT_EQ(c->since, "3.6") << row.name;
        EXPECT_EQ(c->text3 + "|" + c->text4, row.texts) << row.name;
        size_t methods = 0;
        std::string statics;
        for (const auto& m : c->methods) {
            EXPECT_EQ(m.since + m.description + m.returnType + m.returnDescription, "3.6") << row.name << ' ' << m.name;
            EXPECT_TRUE(m.params.empty()) << row.name << ' ' << m.name;
            if (!m.isStatic) {
                ++methods;
                continue;
            }
            if (!statics.empty()) statics += ' ';
            statics += m.name;
        }
        EXPECT_EQ(methods, row.methods) << row.name;
        EXPECT_EQ(statics, row.statics) << row.name;
    }
}

TEST_F(SceneClassBindings, ConformanceWalkCoversTheSceneClasses) {
    ASSERT_EQ(runError(L, R"(
    scene()
    world:updateWithTime(0)
    local e = quad:getEntity()
    local mr = e:getComponentMeshRenderer()
    local gone = Entity.Create('Gone')
    gone_t = gone:getTransform()
    Entity.Destroy(gone)
    world:updateWithTime(0.01)
    p = Entity.Create('P')
    local path = SvgaPathData.new()
    path:addCommand(string.byte('M'), FloatArray.new(2))
    made = {
      Object = e, Entity = e, Component = mr, Transform = quad, RenderCamera = camera,
      AnimationClip = anim:getClip('Move'), Animation = anim, Renderer = mr, MeshRenderer = mr,
      Material = mr:getMaterial(), Shader = mr:getMaterial():getShader(), Mesh = mr:getMesh(), World = world,
      SvgaPathData = path,
    }
    function make_instance(cls) return made[cls] end
    function make_dead(cls)
      if cls == 'World' or cls == 'SvgaPathData' or cls == 'TriangleSoup' then return nil end
      return gone_t
    end
    function other_of(cls) return cls == 'SF_Texture' and Vec3f.new() or SF_Texture.new() end
  )"),
              "");
    // Components scripts reach but do not add.
    lua_getglobal(L, "p");
    Entity* p = checkObject<Entity>(L, -1);
    lua_pop(L, 1);
    p->addComponent<ParticleSystem>();
    p->addComponent<SkinnedMeshRenderer>();
    ASSERT_EQ(runError(L,
                       "made.ParticleSystem = p:getComponentParticleSystem() "
                       "made.SkinnedMeshRenderer = p:getComponentSkinnedMeshRenderer()"),
              "");
    lua_Integer calls = 0;
    std::string walked;
    EXPECT_EQ((testing::Join<testing::CoreClasses, testing::MathClasses, testing::RecordClasses, testing::RenderClasses,
                             testing::SceneClasses>::Walk(L, &calls, &walked)),
              "");
    EXPECT_GT(calls, 1000);
    for (const char* cls : {"ParticleSystem", "SkinnedMeshRenderer", "MeshRenderer", "World", "SvgaPathData"})
        EXPECT_NE(walked.find(std::string(" ") + cls + " "), std::string::npos) << cls << " was not walked";
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    while (glGetError() != GL_NO_ERROR) {}
}

// The scene classes set the play-mode globals scripts pass in; the play
// states a script compares with come from the state's own constants, once.
TEST(SceneClassGlobals, PlayModesComeWithTheSceneClassesPlayStatesWithTheState) {
    lua_State* bare = luaL_newstate();
    luaL_openlibs(bare);
    luaWrapperPrivate::luaRegClass_ECS(bare);
    EXPECT_EQ(eval(bare, "return SF_AnimationPlayMode_Clamp"), "3");
    EXPECT_EQ(eval(bare, "return tostring(SF_AnimationPlayState_Paused)"), "nil");
    lua_close(bare);
    luaWrapper wrapper;
    EXPECT_EQ(
        eval(wrapper.getRaw(),
             "return SF_AnimationPlayState_Stopped .. SF_AnimationPlayState_Playing .. SF_AnimationPlayState_Paused"),
        "012");
}

}  // namespace
}  // namespace SaffraFilter::LuaCpp
