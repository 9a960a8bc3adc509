// Trail, line and path renderers driven by scripts on a real GL context:
// a trail and a lightning line drawn into a script texture and read back,
// path resampling tables, and the bounds a script cannot get round (point
// indices, smoothing counts, spacings, textures destroyed while a renderer
// still draws with them).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "effects/render/Context.h"
#include "effects/rendertree/LineRenderer.h"
#include "effects/rendertree/MaterialLegacy.h"
#include "effects/rendertree/TrailRenderer.h"
#include "effects/script/bindings/tests/ScriptGLFixture.h"
#include "effects/script/core/LuaBinding.h"
#include "effects/script/core/LuaSandbox.h"
#include "effects/script/core/LuaWrapper.h"
#include "effects/script/core/tests/ScriptTestSupport.h"
#include "effects/script/math/MathBindings.h"
#include "effects/script/scripted/EngineRecords.h"

namespace SaffraFilter::LuaCpp {
namespace {

using testing::Case;
using testing::eval;
using testing::runError;

// An identity camera, a cleared 32 x 32 target and lit(), the number of its
// texels with any red.
constexpr char kPrelude[] = R"(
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
function err(f, ...)
  local ok, m = pcall(f, ...)
  if ok then return 'no error' end
  return (tostring(m):gsub('^test:%d+: ', ''))
end
)";

class TrailBindings : public testing::ScriptGLTest {
protected:
    void SetUp() override {
        LoggingGLTest::SetUp();
        startScript(kPrelude, false);
    }
    // Texels of the script's target with red above 0.
    int lit() {
        const auto id = static_cast<GLuint>(std::stoul(eval(L, "return target:textureID()")));
        const std::vector<unsigned char> px = texels(id, 32, 32);
        int n = 0;
        for (size_t i = 0; i < px.size(); i += 4) n += px[i] > 0;
        return n;
    }
    // The trail a global of the script holds.
    const TrailRenderer* trailOf(const char* global) {
        lua_getglobal(L, global);
        const TrailRenderer* t = checkObject<TrailRenderer>(L, -1);
        lua_pop(L, 1);
        return t;
    }
};

TEST_F(TrailBindings, AScriptTrailCollectsPointsAndDrawsABand) {
    ASSERT_EQ(runError(L, R"(
    trail = TrailRenderer.new(ctx)
    trail:setCurvelize(false)
    trail:setTime(10)
    trail:setWidthMultiplier(0.3)
    local curve = AnimationCurve.new()
    curve:addKey(0, 1, 0, 0) curve:addKey(1, 1, 0, 0)
    trail:setWidthCurve(curve)
    local g = Gradient.new()
    g:addKeyColor(0, Color.new(1, 0, 0, 1)) g:addKeyColor(1, Color.new(1, 0, 0, 1))
    g:addKeyAlpha(0, 1) g:addKeyAlpha(1, 1)
    trail:setColorGradient(g)
    for i = 0, 4 do trail:addPoint(Vec3f.new(-0.8 + 0.4 * i, 0, 0), i * 0.1, false) end
    clearTarget()
    trail:updateBuffer(0.5)
    trail:render()
  )"),
              "");
    EXPECT_EQ(eval(L, "return trail:getPositionCount()"), "5");
    EXPECT_EQ(eval(L, "return string.format('%g', trail:getPosition(4).x)"), "0.8");
    const int band = lit();
    EXPECT_GT(band, 32 * 2);       // a band across the target, more than a line
    EXPECT_LT(band, 32 * 32 / 2);  // but not the whole target
    expectRows({
        {"return err(trail.getPosition, trail, 5)", "TrailRenderer:getPosition: index 5 outside 0 to 4"},
        {"return err(trail.getPosition, trail, -1)", "TrailRenderer:getPosition: index -1 outside 0 to 4"},
        {"trail:setTime(0/0) trail:updateBuffer(0.6) return trail:getPositionCount()", "5"},
    });
    // The smoothing takes the count the script gives; what its rebuild
    // would make of the points is charged first, so a count past what the
    // memory bound holds refuses the rebuild and the trail keeps its last.
    {
        ScriptEntry entry(L);
        const std::string refused =
            eval(L, "trail:setCurvelize(true) trail:setCurveInsertPointCount(1000000) trail:updateBuffer(0.5)");
        EXPECT_NE(refused.find("not enough memory"), std::string::npos) << refused;
    }
    EXPECT_EQ(logged("is outside 0 to"), 0u);
    EXPECT_EQ(eval(L, "return trail:getPositionCount()"), "5");
    ASSERT_EQ(runError(L, "trail:setCurveInsertPointCount(100) trail:updateBuffer(0.5)"), "");
    EXPECT_EQ(trailOf("trail")->curvePointCount(), 2u + 3u * 101u);
    ASSERT_EQ(runError(L, "trail:setCurveInsertPointCount(-3) trail:updateBuffer(0.5)"), "");
    EXPECT_EQ(trailOf("trail")->curvePointCount(), 5u);
    expectRows({{"trail:clear() return trail:getPositionCount()", "0"}});
}

TEST_F(TrailBindings, ATextureARendererDrawsWithOutlivesTheScriptsDestroy) {
    ASSERT_EQ(runError(L, R"(
    trail = TrailRenderer.new(ctx)
    tex = ctx:createTexture(4, 4)
    id = tex:textureID()
    trail:setTexture(tex, Vec4f.new(1, 1, 0, 0))
    ctx:destroyTexture(tex)
  )"),
              "");
    const auto id = static_cast<GLuint>(std::stoul(eval(L, "return id")));
    EXPECT_TRUE(glIsTexture(id));
    ASSERT_EQ(runError(L, R"(
    for i = 0, 2 do trail:addPoint(Vec3f.new(-0.5 + 0.5 * i, 0, 0), i * 0.1, false) end
    clearTarget()
    trail:updateBuffer(0.3)
    trail:render()
  )"),
              "");
    // The state's hold goes with it.
    wrapper_.reset();
    EXPECT_FALSE(glIsTexture(id));
}

TEST_F(TrailBindings, ALightningLineTakesItsSettingsAndDrawsAlongThem) {
    ASSERT_EQ(runError(L, R"(
    lr = ctx:createLightningRenderer()
    line = lr:getLineRenderer()
    line:setLineWidth(0.2)
    line:setColor(Color.new(1, 0, 0, 1))
    line:setPoints({Vec3f.new(-0.9, 0, 0), Vec3f.new(0.9, 0, 0)})
    clearTarget()
    line:update()
    line:render()
  )"),
              "");
    EXPECT_GT(lit(), 16);
    EXPECT_EQ(eval(L, "return err(line.setPoints, line, {Vec3f.new(), 3})"),
              "bad argument #4 (Vec3f expected, got number)");
    // A list longer than the deepest lightning's (65537 points) is the
    // line's like any other: the memory bound is what limits it.
    ASSERT_EQ(runError(L, R"(
    local many = {}
    for i = 1, 65538 do many[i] = Vec3f.new(0, i, 0) end
    line:setPoints(many)
  )"),
              "");
    lua_getglobal(L, "line");
    const auto* held = static_cast<const LineRenderer*>(
        CastObject(TestRecord(L, -1)->typeHash, TypeHash<LineRenderer>(), TestRecord(L, -1)->object));
    lua_pop(L, 1);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->points().size(), 65538u);
    EXPECT_FLOAT_EQ(held->points().back().y, 65538.0f);
    // A value that is no table clears the line, as an empty list does.
    for (const char* cleared : {"line:setPoints(nil)", "line:setPoints(7)", "line:setPoints({})"}) {
        ASSERT_EQ(runError(L, "line:setPoints({Vec3f.new(-0.9, 0, 0), Vec3f.new(0.9, 0, 0)}) " + std::string(cleared) +
                                  " clearTarget() line:update() line:render()"),
                  "")
            << cleared;
        EXPECT_EQ(lit(), 0) << cleared;
    }
    // The line goes with its lightning renderer.
    ASSERT_EQ(runError(L, "ctx:destroyLightningRenderer(lr)"), "");
    EXPECT_EQ(eval(L, "return err(function() line:update() end)"), "bad argument #1 (object has been destroyed)");
}

TEST_F(TrailBindings, PathsResampleAtTheirSpacingAndExpireByLifetime) {
    ASSERT_EQ(runError(L, R"(
    path = PathRenderer.new(ctx)
    path:setInsertPointsMinDistance(0.25)
    path:setPointLifeTime(1)
    path:setContinueNewPointMaxTime(10)
    function xs(list)
      local out = {}
      for i, p in ipairs(list) do out[i] = string.format('%g', p.x) end
      return table.concat(out, ' ')
    end
  )"),
              "");
    expectRows({
        {"return xs(path:addPoint(Vec3f.new(0, 0, 0), 0))", "0"},
        {"return xs(path:addPoint(Vec3f.new(1, 0, 0), 1))", "0.25 0.5 0.75"},
        // Any spacing is taken as given: a negative one fills in nothing, and
        // none at all stacks one call's most (10000) on the last point.
        {"path:setInsertPointsMinDistance(-1) return xs(path:addPoint(Vec3f.new(2, 0, 0), 2))", ""},
        {"path:setInsertPointsMinDistance(0) local added = path:addPoint(Vec3f.new(2, 0, 0), 2) "
         "return #added .. ' ' .. xs({added[#added]})",
         "10000 0.75"},
        {"return #path:getPoints()", "10004"},
        // Points older than the lifetime go (strictly older).
        {"return path:update(2)", "10004"},
        {"path:clearPoints() return #path:getPoints()", "0"},
        // A path holds as many points as the memory bound lets it: nine
        // calls fill in their most each, past any fixed count.
        {"path:setInsertPointsMinDistance(0.0001) for i = 1, 10 do path:addPoint(Vec3f.new(i * 10, 0, 0), i) end "
         "return #path:getPoints()",
         "90001"},
    });
    EXPECT_EQ(logged("points are the most"), 0u);
}

// Lifetimes and distances go to the trail as the script gives them: an
// endless lifetime keeps every point, a distance that is no number never
// fixes a point, so each new one moves the last.
TEST_F(TrailBindings, LifetimesAndDistancesAreTakenAsGiven) {
    expectRows({
        {"t = TrailRenderer.new(ctx) t:setCurvelize(false) t:setTime(1) t:setTime(math.huge) "
         "for i = 0, 2 do t:addPoint(Vec3f.new(i, 0, 0), i, false) end t:updateBuffer(1e9) "
         "return t:getPositionCount()",
         "3"},
        {"t:clear() t:setMinVertexDistance(0/0) "
         "for i = 0, 2 do t:addPoint(Vec3f.new(i, 0, 0), i, false) end return t:getPositionCount()",
         "2"},
        {"t:clear() t:setMinVertexDistance(math.huge) "
         "for i = 0, 3 do t:addPoint(Vec3f.new(i, 0, 0), i, false) end return t:getPosition(1).x",
         "3"},
    });
    EXPECT_EQ(logged("is no usable number"), 0u);
}

// A trail that never expires keeps every point the script adds, past any
// fixed count, as long as the memory bound lets it; it updates and draws
// them all.
TEST_F(TrailBindings, ATrailKeepsPointsUpToTheMemoryBound) {
    expectRows({
        {"t = TrailRenderer.new(ctx) t:setTime(0) "
         "for i = 1, 5000 do t:addPoint(Vec3f.new(i, 0, 0), i, false) end return t:getPositionCount()",
         "5000"},
        {"t:update(Vec3f.new(9999, 0, 0), 5001, false) return t:getPositionCount() .. ' ' .. t:getPosition(5000).x",
         "5001 9999"},
    });
    EXPECT_EQ(logged("points are the most"), 0u);
}

// A point that is no Vec3f object (false, a number, a text) is no point:
// the trail keeps what it has, and an update still drops expired points.
TEST_F(TrailBindings, AValueThatIsNoObjectIsNoPoint) {
    expectRows({
        {"t = TrailRenderer.new(ctx) t:setTime(1) t:addPoint(Vec3f.new(1, 2, 3), 0, false) "
         "t:addPoint(5, 0.1, false) t:addPoint('x', 0.2, false) return t:getPositionCount()",
         "1"},
        {"t:update(false, 0.5, false) return t:getPositionCount()", "1"},
        {"t:update(7, 1, false) return t:getPositionCount()", "0"},
        {"t:addPoint(Vec3f.new(4, 5, 6), 2, false) t:update({}, 2.5, false) return t:getPosition(0).z", "6"},
        {"return err(t.addPoint, t, ctx, 3, false)", "bad argument #2 (Vec3f expected, got another class)"},
    });
}

// A method given fewer arguments than it takes raises a script error and
// changes nothing: its conversions never take the trail itself, or the
// empty slot past the stack's top, for an argument that is not there.
TEST_F(TrailBindings, AMethodGivenTooFewArgumentsRaisesAndChangesNothing) {
    expectRows({
        {"t = TrailRenderer.new(ctx) t:setTime(1) t:addPoint(Vec3f.new(1, 2, 3), 0, false) "
         "return t:getPositionCount()",
         "1"},
        {"return err(function() t:addPoint(Vec3f.new(4, 5, 6)) end)", "wrong number of arguments: 3 expected, 1 given"},
        {"return err(function() t:update(Vec3f.new(4, 5, 6), 0.5) end)",
         "wrong number of arguments: 3 expected, 2 given"},
        {"return err(function() t:setTexture(Vec4f.new(0, 0, 1, 1)) end)",
         "wrong number of arguments: 2 expected, 1 given"},
        {"return err(function() t:setShader() end)", "wrong number of arguments: 1 expected, 0 given"},
        {"return err(function() t:setTime() end)", "wrong number of arguments: 1 expected, 0 given"},
        // Below the trail lies the caller's frame (its local just below
        // the call, here a point): none of it is an argument.
        {"local v = Vec3f.new(7, 8, 9) return err(function() t:update() end)",
         "wrong number of arguments: 3 expected, 0 given"},
        {"return t:getPositionCount()", "1"},
    });
}

// A script that keeps only its trail's material keeps a material that
// works: the handle holds the trail, whose material it is, until it goes.
TEST_F(TrailBindings, AMaterialKeptWithoutItsTrailStillAnswers) {
    ASSERT_EQ(runError(L,
                       "m = TrailRenderer.new(ctx):getMaterial() collectgarbage() collectgarbage() "
                       "for i = 1, 200 do TrailRenderer.new(ctx):setShader('copy_pass') end collectgarbage()"),
              "");
    expectRows({
        {"return m:getProgramName(0) .. ' ' .. tostring(m:isMaterialValid(0))", "particle_add_pass true"},
        {"m:setTexture('late', ctx:createTexture(3, 3)) return m:getTexture('late'):width()", "3"},
    });
}

// Texture, texture record and program arguments of a material that are no
// objects mean none: the white default texture, or an empty program slot.
TEST_F(TrailBindings, AMaterialTakesAValueThatIsNoObjectAsNone) {
    ASSERT_EQ(runError(L, "trail = TrailRenderer.new(ctx) m = trail:getMaterial()"), "");
    expectRows({
        {"m:setTexture('_Loose', 7) local w = m:getTexture('_Loose') return w:width() .. 'x' .. w:height()", "1x1"},
        {"m:setTexture('_Gone', nil) return m:getTexture('_Gone'):textureID() == m:getTexture('_Loose'):textureID()",
         "true"},
        {"m:setTextureRef('_LooseRef', true) return tostring(m:getTexture('_LooseRef'))", "nil"},
        {"m:replaceProgram(0, 'copy_pass') return tostring(m:getProgram(0)) .. ' ' .. m:getProgramName(0)",
         "nil particle_add_pass"},
        {"return err(m.setTexture, m, '_Other', ctx)", "bad argument #3 (Texture expected, got another class)"},
    });
}

TEST_F(TrailBindings, ATrailsMaterialAnswersForItsPassesAndDiesWithANewShader) {
    ASSERT_EQ(runError(L, "trail = TrailRenderer.new(ctx) m = trail:getMaterial()"), "");
    expectRows({
        {"return tostring(m:isMaterialValid(0)) .. ' ' .. m:getProgramName(0)", "true particle_add_pass"},
        {"return tostring(m:isMaterialValid(5)) .. ' [' .. m:getProgramName(5) .. '] ' .. tostring(m:getProgram(5))",
         "false [] nil"},
        {"return math.type(m:getQueue(0))", "integer"},
        {"m:setCullByIndex(99, 'BACK') m:setBlend('ADD') m:setZTest('LEQUAL') return 1", "1"},
        {"local r = SF_Texture.new() r.width = 4 m:setTextureRef('_MainTex', r) r.width = 0 return 1", "1"},
        {"local t = ctx:createTexture(2, 2) m:setTexture('_Other', t) ctx:destroyTexture(t) return m:getTexture('_Other'):width()",
         "2"},
        // Values under new names, and long names, have no count of their
        // own (the memory bound holds them): 300 new names are all set.
        {"for i = 1, 300 do m:setFloat('f' .. i, i) end m:setTexture('late', ctx:createTexture(3, 3)) "
         "return m:getTexture('late'):width()",
         "3"},
        {"m:setTexture('_Other', ctx:createTexture(3, 3)) m:setColor('uColor', Color.new(1, 1, 1, 1)) "
         "return m:getTexture('_Other'):width()",
         "3"},
        {"m:setVector(string.rep('v', 257), Vec4f.new(0, 0, 0, 0)) return 1", "1"},
    });
    EXPECT_EQ(logged("values are the most"), 0u);
    EXPECT_EQ(logged("longer than the"), 0u);
    {
        lua_getglobal(L, "m");
        const MaterialLegacy* material = checkObject<MaterialLegacy>(L, -1);
        lua_pop(L, 1);
        EXPECT_TRUE(material->hasProperty("f300", NMaterialPropertyData::Float));
        EXPECT_TRUE(material->hasProperty(std::string(257, 'v'), NMaterialPropertyData::Vector));
    }
    // The shader the trail has already keeps its material, and the handles.
    ASSERT_EQ(runError(L, "trail:setShader('particle_add_pass')"), "");
    EXPECT_EQ(eval(L, "return rawequal(m, m) and m:getProgramName(0)"), "particle_add_pass");
    EXPECT_EQ(eval(L, "return math.type(m:getQueue(0))"), "integer");
    // Another shader brings another material: the handles taken before die,
    // and what the values set on the old one held goes back with it.
    const uint64_t withValues = ScriptStorageBytes(L);
    ASSERT_EQ(runError(L, "trail:setShader('copy_pass')"), "");
    EXPECT_LT(ScriptStorageBytes(L) + 300 * 2 * sizeof(NMaterialPropertyData), withValues);
    EXPECT_EQ(eval(L, "return trail:getMaterial():getProgramName(0)"), "copy_pass");
    EXPECT_EQ(eval(L, "return err(function() return m:getQueue(0) end)"),
              "bad argument #1 (object has been destroyed)");
}

// The records every pass of a material samples under a name.
std::vector<const _SF_Texture*> sampled(const MaterialLegacy& m, const std::string& name) {
    std::vector<const _SF_Texture*> out;
    for (const NMaterialData& pass : m.passes())
        for (const NMaterialPropertyData& p : pass.properties)
            if (p.name == name && p.type == NMaterialPropertyData::SFTexture)
                out.push_back(static_cast<const _SF_Texture*>(p.texture));
    return out;
}

// A texture record the script owns is sampled as it stands at each draw,
// and lives on while the material may sample it; one the engine lends for a
// call is sampled as it was lent, whatever becomes of it after the call.
TEST_F(TrailBindings, AMaterialSamplesTheScriptsOwnRecordAsItStandsAndALentOneAsLent) {
    ASSERT_EQ(runError(L,
                       "trail = TrailRenderer.new(ctx) m = trail:getMaterial() "
                       "r = SF_Texture.new() r.textureID = 4 m:setTextureRef('_Own', r) r.textureID = 9 "
                       "r = nil collectgarbage() collectgarbage()"),
              "");
    lua_getglobal(L, "m");
    const MaterialLegacy* material = checkObject<MaterialLegacy>(L, -1);
    lua_pop(L, 1);
    const std::vector<const _SF_Texture*> own = sampled(*material, "_Own");
    ASSERT_FALSE(own.empty());
    for (const _SF_Texture* t : own) {
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->textureID, 9u);
    }

    auto lent = std::make_unique<_SF_Texture>();
    lent->textureID = 5;
    objPush(L, lent.get());
    lua_setglobal(L, "lent");
    ASSERT_EQ(runError(L, "m:setTextureRef('_Lent', lent)"), "");
    ForgetObject(L, lent.get());
    const _SF_Texture* address = lent.get();
    lent.reset();
    const std::vector<const _SF_Texture*> copies = sampled(*material, "_Lent");
    ASSERT_FALSE(copies.empty());
    for (const _SF_Texture* t : copies) {
        ASSERT_NE(t, nullptr);
        EXPECT_NE(t, address);
        EXPECT_EQ(t->textureID, 5u);
    }
}

}  // namespace
}  // namespace SaffraFilter::LuaCpp
