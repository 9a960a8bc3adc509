// Scripts drive the rendering members of their context and the GPU object
// classes on a real GL context: texture operations read back, render state
// read back from GL, GPU objects made and destroyed, and the misuses a
// script can attempt (destroying what the context keeps, destroying twice,
// uploading more pixels than an image holds, saving outside its package)
// each end cleanly.

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "effects/engine/FrameData.h"
#include "effects/engine/GraphicsEngine.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/render/Context.h"
#include "effects/render/TexturePool.h"
#include "effects/script/bindings/tests/ScriptGLFixture.h"
#include "effects/render2d/TextureSheet.h"
#include "effects/render2d/UISpriteRenderer.h"
#include "effects/rendertree/LineRenderer.h"
#include "effects/model/MeshData.h"
#include "effects/particles/ParticleSystemData.h"
#include "effects/foundation/PngIO.h"
#include "effects/foundation/StringUtils.h"
#include "effects/script/bindings/RenderBindings.h"
#include "effects/script/bindings/tests/ModelFixtures.h"
#include "effects/script/core/LuaBinding.h"
#include "effects/script/core/LuaSandbox.h"
#include "effects/script/core/LuaWrapper.h"
#include "effects/script/bindings/tests/BoundClasses.h"
#include "effects/script/core/tests/ConformanceWalk.h"
#include "effects/script/core/tests/ScriptTestSupport.h"
#include "effects/script/math/MathBindings.h"
#include "effects/script/scripted/EngineRecords.h"
#include "testing/TempDir.h"

namespace SaffraFilter::LuaCpp {
namespace {

using testing::Case;
using testing::eval;
using testing::runError;

// Helpers every script of these tests uses: textures of 4x4 texels filled
// with a colour through the context's own frame-buffer binding.
constexpr char kPrelude[] = R"(
function filled(r, g, b, a)
  local t = ctx:createTexture(4, 4)
  local rec = t:toSFTexture()
  ctx:bindFBO(rec)
  ctx:setClearColor(r, g, b, a)
  ctx:clearColorBuffer()
  return t, rec
end
)";

class RenderBindings : public testing::ScriptGLTest {
protected:
    void SetUp() override {
        LoggingGLTest::SetUp();
        startScript(kPrelude);
    }
    // A fresh state whose memory bound is `bytes` (later states get the
    // default again).
    void restartWithMemoryBound(size_t bytes) {
        restartWith([bytes](ScriptBudget& budget) { budget.memoryBytes = bytes; });
    }
    // Runs `code` as an entry from the engine (the state's budget applies).
    std::string call(const std::string& code) {
        ScriptEntry entry(L);
        return eval(L, code);
    }
    // A fresh state whose memory bound is `bytes` and whose calls may run
    // as long as a loop up to that bound needs.
    void restartWithMemoryBoundAndLongCalls(size_t bytes) {
        restartWith([bytes](ScriptBudget& budget) {
            budget.memoryBytes = bytes;
            budget.instructionsPerCall = 100000000;
            budget.millisecondsPerCall = 60000;
        });
    }
    // A fresh state with the budget `change` makes of the default (later
    // states get the default again).
    template <typename Change>
    void restartWith(Change change) {
        const ScriptBudget defaults = GetScriptBudget();
        ScriptBudget budget = defaults;
        change(budget);
        SetScriptBudget(budget);
        wrapper_.reset();
        startScript(kPrelude);
        SetScriptBudget(defaults);
    }
    // The RGBA bytes of texel (x, y) of a GL texture.
    std::vector<int> texel(GLuint texture, int x = 0, int y = 0) {
        const std::vector<unsigned char> px = texels(texture, 1, 1, x, y);
        return {px[0], px[1], px[2], px[3]};
    }
    // The width of level 0 of a 2D texture.
    GLint textureWidth(GLuint texture) {
        GLint w = 0;
        glBindTexture(GL_TEXTURE_2D, texture);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glBindTexture(GL_TEXTURE_2D, 0);
        return w;
    }
    GLuint globalTexture(const char* name) {
        return static_cast<GLuint>(std::stoul(eval(L, std::string("return ") + name + ":textureID()")));
    }
    // The engine object behind a script global's handle (null when the
    // global is no live handle).
    template <class T>
    T* globalObject(const char* name) {
        lua_getglobal(L, name);
        ObjectRecord* r = TestRecord(L, -1);
        void* object = r != nullptr ? CastObject(r->typeHash, TypeHash<T>(), r->object) : nullptr;
        lua_pop(L, 1);
        return static_cast<T*>(object);
    }
};

TEST_F(RenderBindings, TextureOperationsDrawIntoTheOutput) {
    ASSERT_EQ(runError(L, R"(
    red, redRec = filled(1, 0, 0, 1)
    out, outRec = filled(0, 0, 0, 0)
    swapped, swappedRec = filled(0, 0, 0, 0)
    mirrored, mirroredRec = filled(0, 0, 0, 0)
    assert(ctx:copyTexture(redRec, outRec))
    assert(ctx:swapRGB(redRec, swappedRec))
    assert(ctx:mirrorTexture(redRec, mirroredRec, 1, 0))
  )"),
              "");
    EXPECT_EQ(texel(globalTexture("out")), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(texel(globalTexture("swapped")), (std::vector<int>{0, 0, 255, 255}));
    EXPECT_EQ(texel(globalTexture("mirrored")), (std::vector<int>{255, 0, 0, 255}));

    expectRows({
        {"return ctx:copyTexture(nil, outRec)", "false"},
        {"return ctx:copyTexture(redRec, nil)", "false"},
        {"return ctx:copyTexture(redRec, redRec)", "true"},
        {"return ctx:swapRGB(nil, outRec)", "false"},
        {"return ctx:blendTexture(redRec, redRec, outRec, 20, 1)", "false"},
        {"return ctx:blendTexture(redRec, redRec, outRec, -1, 1)", "false"},
        {"return ctx:blendTexture(redRec, redRec, outRec, 19, 1)", "true"},
        {"return ctx:copyTexture(outRec, 'x')", "false"},
        {"return ctx.copyTexture(nil, redRec, outRec)", "ERROR: bad argument #1 (Context expected, got nil)"},
        {"return rawget(Context, 'new')", "nil"},
    });
    // A texture operation leaves the shared frame buffer bound.
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), ctx_.sharedFrameBufferID());
}

// Each texture operation leaves its drawing state for the script: blending
// off, the shared frame buffer bound with the output as its colour
// attachment, the viewport over the output and the pass's program in use;
// a copy of a texture onto itself touches none of it.
TEST_F(RenderBindings, TextureOperationsLeaveTheirDrawingStateBehind) {
    ASSERT_EQ(runError(L, R"(
    a, aRec = filled(1, 0, 0, 1)
    b, bRec = filled(0, 1, 0, 1)
    out = ctx:createTexture(6, 3)
    outRec = out:toSFTexture()
  )"),
              "");
    const char* ops[] = {
        "ctx:copyTexture(aRec, outRec)",
        "ctx:swapRGB(aRec, outRec)",
        "ctx:mirrorTexture(aRec, outRec, 1, 1)",
        "ctx:blendTexture(aRec, bRec, outRec, 0, 0.5)",
        "ctx:compositeTexture(aRec, bRec, outRec, 0.5, 0)",
        "ctx:nv12ToRGB(aRec, bRec, outRec)",
    };
    const GLuint output = static_cast<GLuint>(std::stoul(eval(L, "return out:textureID()")));
    auto scramble = [] {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glEnable(GL_BLEND);
        glViewport(0, 0, 1, 1);
        glUseProgram(0);
    };
    for (const char* op : ops) {
        SCOPED_TRACE(op);
        scramble();
        ASSERT_EQ(eval(L, std::string("return ") + op), "true");
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
        GLint fbo = 0, attached = 0, program = 0, viewport[4] = {};
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fbo);
        EXPECT_EQ(static_cast<GLuint>(fbo), ctx_.sharedFrameBufferID());
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &attached);
        EXPECT_EQ(static_cast<GLuint>(attached), output);
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{0, 0, 6, 3}));
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        EXPECT_NE(program, 0);
    }
    scramble();
    ASSERT_EQ(eval(L, "return ctx:copyTexture(outRec, outRec)"), "true");
    GLint fbo = -1, program = -1, viewport[4] = {};
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fbo);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(fbo, 0);
    EXPECT_EQ(program, 0);
    EXPECT_EQ(viewport[2], 1);
    glDisable(GL_BLEND);
}

// A blend with a mode outside the table turns blending off, as every
// texture operation does first, and is refused before it draws: the colour
// mask stays as the script set it and the output keeps its texels.
TEST_F(RenderBindings, ARefusedBlendTurnsBlendingOffAndDrawsNothing) {
    ASSERT_EQ(runError(L, R"(
    red, redRec = filled(1, 0, 0, 1)
    out, outRec = filled(0, 0, 1, 1)
    ctx:setBlend(true)
  )"),
              "");
    glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE);
    for (const char* mode : {"20", "-1"}) {
        EXPECT_EQ(eval(L, std::string("return ctx:blendTexture(redRec, redRec, outRec, ") + mode + ", 1)"), "false")
            << mode;
        EXPECT_EQ(eval(L, "return ctx:getBlend()"), "false") << mode;
        ASSERT_EQ(runError(L, "ctx:setBlend(true)"), "");
        GLboolean mask[4] = {};
        glGetBooleanv(GL_COLOR_WRITEMASK, mask);
        EXPECT_EQ(mask[1], GL_FALSE) << mode;
    }
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_BLEND);
    EXPECT_EQ(texel(globalTexture("out")), (std::vector<int>{0, 0, 255, 255}));
}

// Where a context member takes an object, a value that is no userdata (a
// number, a text, a table, a boolean) is no object, as nil is: the member
// does what it does without one instead of raising an error.
TEST_F(RenderBindings, ContextMembersTakeAValueThatIsNoUserdataAsNoObject) {
    expectRows({
        {"ctx:releaseTexture(false) ctx:destroyTexture(5) ctx:destroyCustomShaderPass('x') return 1", "1"},
        {"ctx:frameDataToTexture(5, {}) return 1", "1"},
        {"return tostring(ctx:createTextureRef(true)) .. ' ' .. tostring(ctx:saveTexture(1, 'x.png'))", "nil false"},
        {"ctx:updateTextureRef(1, 2) return 1", "1"},
        {"return tostring(ctx:createVertexBuffer(3, STATIC_DRAW)) .. ' ' .. tostring(ctx:createIndexBuffer({}, 0))",
         "nil nil"},
        {"ctx:destroyBuffer(7) ctx:destroyRenderBuffer('x') ctx:destroyFrameBuffer({}) return 1", "1"},
        // A userdata must still be an object of the class.
        {"ctx:destroyTexture(ctx:createFrameBuffer())", "ERROR: bad argument #2 (Texture expected, got another class)"},
    });
    EXPECT_EQ(logged("Context::frameDataToTexture, invalid frame or texture."), 1u);
    EXPECT_EQ(logged("Context::destroyBuffer, buf == NULL"), 1u);
}

TEST_F(RenderBindings, RenderStateReachesGl) {
    expectRows({
        {"ctx:setBlend(false) return ctx:getBlend()", "false"},
        {"ctx:setBlend(0) return ctx:getBlend()", "true"},
        {"ctx:setBlend(nil) return ctx:getBlend()", "false"},
        {"return ctx:getBlendMode(1)", "nil"},
        {"return ctx:getPlatform() == SF_Platform_Mac", "true"},
        {"return ctx:getGLVersion()", "1"},
        {"return ctx:isSupportTextureHalfFloat()", "true"},
        {"return #ctx:getRenderer() > 0", "true"},
        {"return ctx:getGLError()", "0"},
    });
    EXPECT_EQ(logged("No implement now"), 1u);

    ASSERT_EQ(runError(L, R"(
    ctx:setBlendMode(RS_BlendFunc_SRC_ALPHA, RS_BlendFunc_INV_SRC_ALPHA)
    ctx:setCullFace(RS_CullMode_Front)
    ctx:setCullFace(7)
    ctx:setDepthFunc(RS_DepthFunc_GREATER)
    ctx:setDepthFunc(6)
    ctx:setViewport(1, 2, 30, 40)
    ctx:setBlendMode(99, -5)
    ctx:setBlendMode(RS_BlendFunc_ONE, 5)
    ctx:setBlendModeSeparate(RS_BlendFunc_ONE, RS_BlendFunc_ZERO, 7, RS_BlendFunc_ONE)
  )"),
              "");
    GLint value = 0;
    glGetIntegerv(GL_CULL_FACE_MODE, &value);
    EXPECT_EQ(value, GL_FRONT);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    glGetIntegerv(GL_DEPTH_FUNC, &value);
    EXPECT_EQ(value, GL_GREATER);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 30);
    EXPECT_EQ(viewport[3], 40);
    // A call with any factor outside the table leaves the blend function as
    // it was, for colour and alpha alike.
    for (const auto& [name, expected] :
         std::vector<std::pair<GLenum, GLint>>{{GL_BLEND_SRC_RGB, GL_SRC_ALPHA},
                                               {GL_BLEND_DST_RGB, GL_ONE_MINUS_SRC_ALPHA},
                                               {GL_BLEND_SRC_ALPHA, GL_SRC_ALPHA},
                                               {GL_BLEND_DST_ALPHA, GL_ONE_MINUS_SRC_ALPHA}}) {
        glGetIntegerv(name, &value);
        EXPECT_EQ(value, expected) << std::hex << name;
    }

    glBindTexture(GL_TEXTURE_2D, 0);
    glEnable(0x1234);  // one GL error
    EXPECT_EQ(eval(L, "return ctx:getGLError()"), std::to_string(GL_INVALID_ENUM));
    EXPECT_EQ(eval(L, "return ctx:getGLError()"), "0");
    glDisable(GL_CULL_FACE);
}

TEST_F(RenderBindings, PooledTexturesAndPassesStayTheContexts) {
    expectRows({
        {"a = ctx:getTexture(8, 8) b = ctx:getTexture(8, 8) return a:textureID() ~= b:textureID()", "true"},
        {"id = a:textureID() ctx:releaseTexture(a) return ctx:getTexture(8, 8):textureID() == id", "true"},
        // The handle of a released texture is dead: the pool may give the
        // texture to someone else or free it.
        {"return a:width()", "ERROR: bad argument #1 (object has been destroyed)"},
        // One the pool frees, once more than its bound of free textures
        // wait there, is dead for the script as well.
        {"c = ctx:getTexture(8, 9) ctx:releaseTexture(c) "
         "for i = 1, 70 do ctx:releaseTexture(ctx:getTexture(1, i)) end return c:width()",
         "ERROR: bad argument #1 (object has been destroyed)"},
        {"return ctx:shaderPass('no_such_pass')", "nil"},
        // Passes belong to the context: a script cannot destroy one.
        {"ctx:destroyCustomShaderPass(ctx:sharedCopyPass()) local _, rec = filled(0, 1, 0, 1) "
         "local _, o = filled(0, 0, 0, 0) return ctx:copyTexture(rec, o)",
         "true"},
        {"ctx:destroyTexture(b) return b:width()", "8"},
        {"ctx:destroyCustomShaderPass(nil) return 1", "1"},
    });
    EXPECT_EQ(logged("Invalid shader program key! [no_such_pass]"), 1u);
    EXPECT_EQ(logged("the program was not made by this script"), 1u);
    EXPECT_EQ(logged("the texture was not made by this script"), 1u);
}

constexpr char kVertex[] = R"(#version 120
attribute vec4 position;
void main() { gl_Position = position; })";
constexpr char kFragment[] = R"(#version 120
uniform vec4 colour;
void main() { gl_FragColor = colour; })";

// A 4x4 target `target` (record `rec`) bound with its viewport, the
// program `p` in use drawing the uniform `colour` (the array `colour`, set
// to `rgba`) at the attribute `position`, and `vb` with the four corners of
// the target as a strip.
constexpr char kProgramOverTarget[] = R"(
  local rgba = ...
  target, rec = filled(0, 0, 0, 0)
  p = ctx:createCustomShaderPass(vs, fs)
  assert(p)
  local vertices = FloatArray.new(8)
  vertices:copyFromTable({-1, -1, 1, -1, -1, 1, 1, 1})
  vb = ctx:createVertexBuffer(vertices, STATIC_DRAW)
  colour = FloatArray.new(4)
  colour:copyFromTable(rgba)
  ctx:bindFBO(rec)
  ctx:setViewport(0, 0, 4, 4)
  p:use()
  p:setUniform4fv('colour', 1, colour)
)";

void makeProgramOverTarget(lua_State* L, const char* rgba) {
    lua_pushstring(L, kVertex);
    lua_setglobal(L, "vs");
    lua_pushstring(L, kFragment);
    lua_setglobal(L, "fs");
    lua_pushstring(L, kProgramOverTarget);
    lua_setglobal(L, "program_over_target");
    ASSERT_EQ(runError(L, std::string("load(program_over_target)({") + rgba + "})"), "");
}

TEST_F(RenderBindings, CustomProgramDrawsAndChecksItsArrays) {
    makeProgramOverTarget(L, "0, 1, 0, 1");
    ASSERT_EQ(runError(L, R"(
    p:setUniform4fv('colour', 2, colour)      -- 8 floats from an array of 4: refused
    vb:bind()
    p:setVertexAttrib('position', 2, FLOAT, 0, 8, 0)
    p:drawArrays(TRIANGLE_STRIP, 0, 4)
    p:drawElements(TRIANGLES, 6, UNSIGNED_SHORT, 0)  -- no index buffer bound: refused
    vb:unbind()
    p:setVertexAttrib('position', 2, FLOAT, 0, 8, 4096)  -- no buffer: the offset is no address
    ctx:sharedQuadRender():draw(p, false)  -- still draws from the buffer it last had
  )"),
              "");
    EXPECT_EQ(texel(globalTexture("target")), (std::vector<int>{0, 255, 0, 255}));
    EXPECT_EQ(logged("do not fit an array of 4"), 1u);
    EXPECT_EQ(logged("do not fit the bound index buffer"), 1u);
    EXPECT_EQ(logged("no vertex buffer bound"), 1u);
    expectRows({
        // A table's "data" userdata is a record, not floats, and has no
        // count to bound the read: no array, like any other non-array.
        {"p:setUniform4fv('colour', 1, {data = colour}) return 1", "1"},
        {"p:setUniformMatrix4fv('colour', 1, 0, {data = colour}) return 1", "1"},
        {"ctx:destroyCustomShaderPass(p) return 1", "1"},
        {"ctx:destroyCustomShaderPass(p)", "ERROR: bad argument #2 (object has been destroyed)"},
        {"return p:use()", "ERROR: bad argument #1 (object has been destroyed)"},
    });
}

// A table whose "data" is a userdata gives no floats: the block of a bound
// object is its record (an address, a few bytes), not an array of the count
// the call reads, so the uniform keeps the colour an array gave it.
TEST_F(RenderBindings, ATablesDataRecordIsNoFloatArray) {
    makeProgramOverTarget(L, "0, 1, 0, 1");
    ASSERT_EQ(runError(L, R"(
    p:setUniform4fv('colour', 1, {data = colour})
    vb:bind()
    p:setVertexAttrib('position', 2, FLOAT, 0, 8, 0)
    p:drawArrays(TRIANGLE_STRIP, 0, 4)
    vb:unbind()
  )"),
              "");
    EXPECT_EQ(texel(globalTexture("target")), (std::vector<int>{0, 255, 0, 255}));
}

constexpr char kGreenFragment[] = R"(#version 120
void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); })";

// A program the script made is built anew by each init: the new shaders
// draw, and a failed build leaves it without a GL program. The context's
// passes, which every effect of the context draws with, keep theirs: their
// init is refused, and says so with false, whatever the sources.
TEST_F(RenderBindings, AScriptsOwnProgramIsBuiltAnewTheContextsPassesAreNot) {
    lua_pushstring(L, kGreenFragment);
    lua_setglobal(L, "green");
    makeProgramOverTarget(L, "0, 0, 1, 1");
    expectRows({
        {"return p:init(vs, green, false)", "true"},
        {"p:use() vb:bind() p:setVertexAttrib('position', 2, FLOAT, 0, 8, 0) p:drawArrays(TRIANGLE_STRIP, 0, 4) "
         "vb:unbind() return 1",
         "1"},
    });
    EXPECT_EQ(texel(globalTexture("target")), (std::vector<int>{0, 255, 0, 255}));
    expectRows({
        {"return p:init('bad', 'bad', false)", "false"},
        {"return ctx:sharedCopyPass():init('bad', 'bad', false)", "false"},
        {"return ctx:sharedCopyPass():init(vs, green, false)", "false"},
        {"source, a = filled(1, 0, 0, 1) copied, b = filled(0, 0, 0, 0) return ctx:copyTexture(a, b)", "true"},
    });
    // The copy every effect of the context relies on still copies.
    EXPECT_EQ(texel(globalTexture("copied")), (std::vector<int>{255, 0, 0, 255}));
    ASSERT_EQ(runError(L, "p:use()"), "");
    GLint current = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);
}

// Shader files hold Base64 text; a program reads them only from the
// script's package, and a missing or empty file leaves it as it was.
TEST_F(RenderBindings, ProgramsLoadTheirShadersFromPackageFiles) {
    auto base64 = [](const std::string& text) {
        std::string out(text.size() * 2 + 4, '\0');
        unsigned long n = out.size();
        Base64Encode(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                     reinterpret_cast<unsigned char*>(out.data()), &n);
        out.resize(n);
        return out;
    };
    dir_.write("colour.vs", base64(kVertex));
    dir_.write("colour.fs", base64(kGreenFragment));
    dir_.write("empty.fs", "");
    // A shader file that would build, beside the package, not in it.
    const orvane::testing::TempDir outside("orvane-shader-outside");
    const std::string stray = outside.write("stray.vs", base64(kVertex));
    lua_pushstring(L, stray.c_str());
    lua_setglobal(L, "stray");
    makeProgramOverTarget(L, "0, 0, 1, 1");
    expectRows({
        {"return p:initFromFile(package_dir .. '/colour.vs', package_dir .. '/colour.fs')", "true"},
        {"p:use() p:setUniform4fv('colour', 1, colour) vb:bind() p:setVertexAttrib('position', 2, FLOAT, 0, 8, 0) "
         "p:drawArrays(TRIANGLE_STRIP, 0, 4) vb:unbind() return 1",
         "1"},
        {"return p:initFromFile(package_dir .. '/none.vs', package_dir .. '/colour.fs')", "false"},
        {"return p:initFromFile(package_dir .. '/colour.vs', package_dir .. '/empty.fs')", "false"},
        {"return p:initFromFile('/etc/passwd', package_dir .. '/colour.fs')", "false"},
        {"return p:initFromFile(stray, package_dir .. '/colour.fs')", "false"},
        // The context's passes keep their shaders.
        {"return ctx:sharedCopyPass():initFromFile(package_dir .. '/colour.vs', package_dir .. '/colour.fs')", "false"},
        {"return p:initFromFile(package_dir .. '/colour.vs')", "ERROR: wrong number of arguments: 2 expected, 1 given"},
    });
    EXPECT_EQ(texel(globalTexture("target")), (std::vector<int>{0, 255, 0, 255}));
    EXPECT_EQ(logged("Program::initFromFile, path outside the effect package: [/etc/passwd]"), 1u);
    EXPECT_EQ(logged("Program::initFromFile, path outside the effect package: [" + stray + "]"), 1u);
}

// Asked with a warning, a missing name is warned of each time; asked
// quietly, it is remembered as missing and not warned of again.
TEST_F(RenderBindings, AMissingNameIsWarnedOfEachTimeAWarningIsAskedFor) {
    makeProgramOverTarget(L, "0, 0, 1, 1");
    expectRows({
        {"return p:getHandle('missing', true) .. ' ' .. p:getHandle('missing', true)", "-1 -1"},
        {"return p:getHandle('quiet', false) .. ' ' .. p:getHandle('quiet', true)", "-1 -1"},
        {"return tostring(p:getHandle('position', true) >= 0)", "true"},
    });
    EXPECT_EQ(logged("Could not get attrib location for missing"), 2u);
    EXPECT_EQ(logged("Could not get attrib location for quiet"), 0u);
}

// A draw reads no vertex past the buffers the program's arrays lie in: not
// by its count, not through an index, not by its instances.
TEST_F(RenderBindings, DrawsStayWithinTheArraysTheProgramReads) {
    makeProgramOverTarget(L, "1, 0, 0, 1");
    ASSERT_EQ(runError(L, R"(
    local indices = Uint16Array.new(6)
    indices:copyFromTable({0, 1, 2, 1, 3, 9})
    ib = ctx:createIndexBuffer(indices, STATIC_DRAW)
    vb:bind()
    ib:bind()
    p:setVertexAttrib('position', 2, FLOAT, 0, 8, 0)
  )"),
              "");
    struct Row {
        const char* draw;
        bool refused;
        bool lit;  // texel (0, 0) drawn red
    };
    const Row rows[] = {
        {"p:drawArrays(TRIANGLE_STRIP, 0, 5)", true, false},
        {"p:drawArrays(TRIANGLE_STRIP, 1, 4)", true, false},
        {"p:drawArraysInstanced(TRIANGLE_STRIP, 0, 5, 2)", true, false},
        {"p:drawElements(TRIANGLES, 6, UNSIGNED_SHORT, 0)", true, false},  // index 9 of 4 vertices
        {"p:drawElements(TRIANGLES, 3, UNSIGNED_SHORT, 6)", true, false},  // 1, 3, 9
        {"p:drawElements(TRIANGLES, 3, UNSIGNED_SHORT, 0)", false, true},
        {"p:drawArraysInstanced(TRIANGLE_STRIP, 0, 4, 3)", false, true},
        // Per instance, the four vertices feed four instances (each a point
        // repeated, so nothing is lit).
        {"p:setVertexAttribDivisor('position', 1) p:drawArraysInstanced(TRIANGLE_STRIP, 0, 4, 5)", true, false},
        {"p:drawArraysInstanced(TRIANGLE_STRIP, 0, 4, 4) p:setVertexAttribDivisor('position', 0)", false, false},
        {"p:drawArrays(TRIANGLE_STRIP, 0, 4)", false, true},
    };
    const GLuint target = globalTexture("target");
    size_t refused = 0;
    for (const Row& row : rows) {
        ASSERT_EQ(runError(L, std::string("ctx:bindFBO(rec) ctx:clearColorBuffer() ") + row.draw), "") << row.draw;
        refused += row.refused ? 1 : 0;
        EXPECT_EQ(logged("the draw reaches past the arrays"), refused) << row.draw;
        EXPECT_EQ(texel(target), (row.lit ? std::vector<int>{255, 0, 0, 255} : std::vector<int>{0, 0, 0, 0}))
            << row.draw;
    }
    // Without a current program nothing says what a draw reads.
    glUseProgram(0);
    ASSERT_EQ(runError(L, "p:drawArrays(TRIANGLE_STRIP, 0, 4)"), "");
    EXPECT_EQ(logged("the draw reaches past the arrays"), refused + 1);
}

TEST_F(RenderBindings, GpuObjectsAreMadeAndDestroyedOnce) {
    expectRows({
        {"vb = ctx:createVertexBuffer(FloatArray.new(6), STATIC_DRAW) return vb:size() .. ' ' .. vb:type()",
         "24 34962"},
        {"ib = ctx:createIndexBuffer(Uint16Array.new(6), DYNAMIC_DRAW) return ib:size() .. ' ' .. ib:type()",
         "12 34963"},
        {"return ctx:createVertexBuffer(nil, STATIC_DRAW)", "nil"},
        {"return ctx:createVertexBuffer(Uint16Array.new(2), STATIC_DRAW)",
         "ERROR: bad argument #2 (FloatArray expected, got another class)"},
        {"return ib:updateIntArray(0, Uint16Array.new(6))", "true"},
        {"return ib:updateIntArray(4, Uint16Array.new(6))", "false"},
        {"return ib:updateUint16ArrayOffset(0, Uint16Array.new(6), 4, 4)", "false"},
        {"d = ctx:createDepthRenderBuffer(64, 64) return d:internalFormat() .. ' ' .. d:width() .. ' ' .. d:height()",
         "33190 64 64"},
        {"return ctx:createColorRenderBuffer(1000000, 4):width()", "0"},
        // Texture sizes past the driver's limit get no storage (and do not
        // take the driver down).
        {"return ctx:createTexture(2147483647, 2147483647) ~= nil", "true"},
        {"return ctx:getTexture(4, 2^31 - 1) ~= nil", "true"},
        {"return ctx:createTextureWithParams(1000000, 4, 6408, 9729, 33071, false) ~= nil", "true"},
        // A texture of no size has nothing for a GL texture to hold.
        {"return ctx:createTexture(0, 0):textureID()", "0"},
        {"return ctx:sharedFrameBuffer():glID() == ctx:sharedFrameBufferID()", "true"},
        {"return FrameBuffer.maxColorAttachments() >= 1", "true"},
        {"f = ctx:createFrameBuffer() return f:bind()", "true"},
        {"return f:attachedType(COLOR_ATTACHMENT0)", "0"},
        {"FrameBuffer.disable() return 1", "1"},
        // Ids: a freed buffer slot is handed out again.
        {"local id = ib:glID() ctx:destroyBuffer(ib) local again = ctx:createIndexBuffer(Uint16Array.new(1), "
         "STATIC_DRAW) return again:size()",
         "2"},
        {"ctx:destroyBuffer(ib)", "ERROR: bad argument #2 (object has been destroyed)"},
        {"return ib:size()", "ERROR: bad argument #1 (object has been destroyed)"},
        {"ctx:destroyFrameBuffer(f) ctx:destroyFrameBuffer(nil) ctx:destroyRenderBuffer(nil) return 1", "1"},
        {"ctx:destroyFrameBuffer(f)", "ERROR: bad argument #2 (object has been destroyed)"},
        // The shared frame buffer is the context's: refused, and still works.
        {"ctx:destroyFrameBuffer(ctx:sharedFrameBuffer()) local _, a = filled(1, 1, 1, 1) local _, b = filled(0, 0, 0, 0) "
         "return ctx:copyTexture(a, b) and ctx:sharedFrameBuffer():bind()",
         "true"},
        {"ctx:destroyBuffer(nil) return 1", "1"},
        {"ctx:destroyRenderBuffer(ctx:sharedFrameBuffer())",
         "ERROR: bad argument #2 (RenderBuffer expected, got another class)"},
    });
    EXPECT_EQ(logged("Context::destroyBuffer, buf == NULL"), 1u);
    EXPECT_EQ(logged("the object was not made by this script"), 1u);
}

// The GPU objects as a script meets them: no constructors, class-table
// functions only on the class table, a handle per push, sizes and
// attachments read through the engine, and integers kept to their low
// 32 bits (a width of -1 is 4294967295, past any driver's limit).
TEST_F(RenderBindings, GpuObjectsAnswerAsTheirEngineObjectsDo) {
    expectRows({
        {"return tostring(rawget(BaseObject, 'new')) .. tostring(rawget(Buffer, 'new')) .. "
         "tostring(rawget(RenderBuffer, 'new')) .. tostring(rawget(FrameBuffer, 'new'))",
         "nilnilnilnil"},
        {"local f = ctx:sharedFrameBuffer() return select(2, pcall(function() return f:maxColorAttachments() end))"
         ":match('attempt to call a nil value') ~= nil",
         "true"},
        {"local a, b = ctx:sharedFrameBuffer(), ctx:sharedFrameBuffer() "
         "return tostring(a == b) .. ' ' .. tostring(rawequal(a, b)) .. ' ' .. tostring(a:glID() == b:glID())",
         "false false true"},
        {"return FrameBuffer.maxColorAttachments(1, 'x') == FrameBuffer.maxColorAttachments()", "true"},
        // A 16-byte buffer: four floats fill it, five do not fit, three fit
        // from byte 4.
        {"vb = ctx:createVertexBuffer(FloatArray.new(4), DYNAMIC_DRAW) "
         "return tostring(vb:updateFloatArray(0, FloatArray.new(4))) .. ' ' .. "
         "tostring(vb:updateFloatArray(0, FloatArray.new(5))) .. ' ' .. "
         "tostring(vb:updateFloatArray(4, FloatArray.new(3))) .. ' ' .. vb:size()",
         "true false true 16"},
        {"rb = ctx:createColorRenderBuffer(4, 4) return tostring(rb:set(8, 2.9, 6408)) .. ' ' .. rb:width() .. 'x' .. "
         "rb:height()",
         "true 8x2"},
        {"f = ctx:createFrameBuffer() f:attachRenderBuffer(rb:glID(), 36064) return f:attachedType(36064) .. ' ' .. "
         "tostring(f:attachedID(36064) == rb:glID())",
         "36161 true"},
        {"f:unattach(36064.7) return f:attachedType(36064) .. ' ' .. f:attachedID(36064)", "0 0"},
    });
    {
        // As the engine calls a script (its storage bound in force): the
        // driver refuses the size, and the render buffer keeps its storage.
        ScriptEntry entry(L);
        EXPECT_EQ(eval(L, "return tostring(rb:set(-1, 16, 6408)) .. ' ' .. rb:width() .. 'x' .. rb:height()"),
                  "false 8x2");
    }
    EXPECT_EQ(logged("width or height must be lessthan"), 1u);
    expectRows({{"return tostring(rb:set(4, 4, 6408)) .. ' ' .. rb:width()", "true 4"}});
}

TEST_F(RenderBindings, RequiredFrameDataOfHandlers) {
    // Filters live in a context of the engine's function interface.
    unsigned contextId = 0, beauty = 0;
    ASSERT_EQ(SF_CreateContext(&contextId), SF_Result_Success);
    Context* context = GetGraphicsEngine()->getContext(contextId);
    ASSERT_NE(context->createFilter("BeautyFilter2", &beauty), nullptr);
    lua_pushinteger(L, beauty);
    lua_setglobal(L, "beauty");
    objPush(L, context);
    lua_setglobal(L, "ctx");
    expectRows({
        {"return #ctx:getRequiredFrameData({})", "0"},
        {"return #ctx:getRequiredFrameData(beauty)", "0"},
        {"return #ctx:getRequiredFrameData({0, beauty})", "0"},
        {"return #ctx:getRequiredFrameData(3.5)", "0"},
        {"return #ctx:getRequiredFrameData({beauty, 77, beauty})", "0"},
        // Past 16 ids the list is read into a block of its own, to its end.
        {"local t = {} for i = 1, 16 do t[i] = beauty end t[17] = 0 t[18] = 78 "
         "return #ctx:getRequiredFrameData(t)",
         "0"},
        // An element is checked as any integer argument is, and fails with
        // that check's own error.
        {"return ctx:getRequiredFrameData({beauty, 'x'})",
         "ERROR: bad argument #-2 to 'getRequiredFrameData' (number expected, got string)"},
        {"return ctx:getRequiredFrameData({beauty, 3.5})",
         "ERROR: bad argument #-2 to 'getRequiredFrameData' (number has no integer representation)"},
        {"return ctx.getRequiredFrameData(beauty)", "ERROR: bad argument #1 (Context expected, got number)"},
        // A plain function of the class, not a closure made at each reading.
        {"return rawequal(ctx.getRequiredFrameData, ctx.getRequiredFrameData)", "true"},
    });
    EXPECT_EQ(logged("handlerID = [77]"), 1u);
    EXPECT_EQ(logged("handlerID = [78]"), 1u);
    EXPECT_EQ(logged("handlerID = [3]"), 0u);
    EXPECT_EQ(SF_DestroyContext(contextId), SF_Result_Success);
}

TEST_F(RenderBindings, FramePixelsUploadOnlyWhatTheImageHolds) {
    ASSERT_EQ(runError(L, R"(
    target, rec = filled(0, 0, 0, 0)
    frame = SF_FrameData.new()
    frame.width, frame.height, frame.format = 2, 2, 3
    local pixels = ByteArray.new(16)
    pixels:copyFromTable({10, 20, 30, 255, 10, 20, 30, 255, 10, 20, 30, 255, 10, 20, 30, 255})
    frame.imageData = pixels
    weak = setmetatable({pixels}, {__mode = 'v'})
    pixels = nil
    collectgarbage()  -- the frame keeps its image alive
    ctx:frameDataToTexture(frame, rec)
  )"),
              "");
    EXPECT_EQ(texel(globalTexture("target")), (std::vector<int>{10, 20, 30, 255}));
    expectRows({
        {"return type(frame.imageData) .. ' ' .. weak[1]:size()", "userdata 16"},
        // A larger size than the array holds: nothing is read.
        {"frame.width = 1000 ctx:frameDataToTexture(frame, rec) return 1", "1"},
    });
    // The texture keeps the size and pixels it had: no upload of 1000 x 2
    // pixels was made from 16 bytes.
    EXPECT_EQ(textureWidth(globalTexture("target")), 2);
    EXPECT_EQ(texel(globalTexture("target"), 1, 1), (std::vector<int>{10, 20, 30, 255}));
    expectRows({
        {"local copy = SF_FrameData.CloneFrameData(frame) copy.width = 2 ctx:frameDataToTexture(copy, rec) return 1",
         "1"},
        // The array moved its storage: the frame's pointer is no longer known.
        {"frame.width = 2 weak[1]:realloc(64) ctx:frameDataToTexture(frame, rec) return 1", "1"},
        {"frame.imageData = Vec3f.new() return frame.imageData", "nil"},
    });
    EXPECT_EQ(logged("Context::frameDataToTexture, the image holds 16 bytes, 1000x2 needs 8000."), 1u);
    EXPECT_EQ(logged("the image holds 0 bytes"), 2u);

    // The engine's own frame: its image covers the size it came with; a
    // larger size the script gives it reads nothing.
    std::vector<uint8_t> image(4 * 4 * 4, 200);
    _SF_FrameData engineFrame{};
    engineFrame.imageData = image.data();
    engineFrame.width = 4;
    engineFrame.height = 4;
    engineFrame.format = 3;
    PushEngineFrame(L, &engineFrame);
    lua_setglobal(L, "engine_frame");
    EXPECT_EQ(runError(L, "engine_frame.width = 4000 ctx:frameDataToTexture(engine_frame, rec)"), "");
    EXPECT_EQ(engineFrame.width, 4000);
    EXPECT_EQ(textureWidth(globalTexture("target")), 2);
    EXPECT_EQ(logged("the image holds 64 bytes, 4000x4 needs 64000."), 1u);
    EXPECT_EQ(runError(L, "engine_frame.width = 4 ctx:frameDataToTexture(engine_frame, rec)"), "");
    EXPECT_EQ(texel(globalTexture("target")), (std::vector<int>{200, 200, 200, 200}));
    ForgetFrameRecords(L, nullptr, 0, nullptr, 0, nullptr, &engineFrame);
}

// A texture's pixels go to and come from the script's byte arrays, and
// every copy stays within the array it was given.
TEST_F(RenderBindings, TexturePixelsMoveOnlyWithinTheArraysGiven) {
    const unsigned char kept[8] = {10, 20, 30, 40, 50, 60, 70, 80};
    ASSERT_TRUE(SavePngToFile((dir_.path() / "kept.png").c_str(), kept, 2, 1, SF_PIXEL_FORMAT_RGBA));
    expectRows({
        {"local t = ctx:createTexture(256, 128) local r = t:toSFTexture() r.width = 1 local s = t:toSFTexture() "
         "return tostring(s.textureID == t:textureID()) .. ' ' .. s.textureID_a .. ' ' .. s.target .. ' ' .. s.format "
         ".. ' ' .. s.pixelComponentFormat .. ' ' .. s.width .. ' ' .. s.height",
         "true 0 3553 6408 5121 256 128"},
        {"red = ByteArray.new(16) red:copyFromTable({255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255}) "
         "t = ctx:createTexture(2, 2) t:update(0, 0, 2, 2, RGBA, UNSIGNED_BYTE, red) t:genMipmap() "
         "f = ctx:createFrameBuffer() local before = ctx:sharedFrameBufferID() ctx:sharedFrameBuffer():bind() "
         "return tostring(t:bindFBO(f:glID()) == before) .. ' ' .. tostring(f:attachedID(COLOR_ATTACHMENT0) == "
         "t:textureID())",
         "true true"},
        {"out = ByteArray.new(16) return tostring(t:copyToMemory(out, f:glID(), 3)) .. ' ' .. out:get(0) .. out:get(1) "
         ".. ' ' .. out:get(15)",
         "true 2550 255"},
        {"local rgb = ByteArray.new(12) t:copyToMemory(rgb, f:glID(), 2) return rgb:get(3) .. ' ' .. rgb:get(4)",
         "255 0"},
        // Arrays too short for what the call reads or writes.
        {"return tostring(t:copyToMemory(ByteArray.new(15), f:glID(), 3))", "false"},
        {"t:update(0, 0, 2, 2, RGBA, UNSIGNED_BYTE, ByteArray.new(15)) t:update(0, 0, 2, 2, RGBA, FLOAT, red) "
         "t:update(0, 0, 2, 2, RGBA, UNSIGNED_BYTE, 5) t:copyToMemory(out, f:glID(), 3) return out:get(0)",
         "255"},
        {"k = ctx:loadTextureFromFile(package_dir .. '/kept.png', TEXTURE_2D, LINEAR, CLAMP_TO_EDGE, false, true) "
         "local b = ByteArray.new(6) k:getDataCopy(b, 2, 4, 4) return b:get(1) .. ' ' .. b:get(2) .. ' ' .. b:get(5)",
         "0 50 80"},
        {"local b = ByteArray.new(6) k:getDataCopy(b, 3, 0, 4) k:getDataCopy(b, -1, 0, 2) return b:get(3)", "0"},
    });
    GLint alignment = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(alignment, 4);
    EXPECT_EQ(logged("Texture:copyToMemory, the texture's 16 bytes do not fit the ByteArray given"), 1u);
    EXPECT_EQ(logged("Texture:update, the pixels given do not hold a 2x2 rectangle"), 3u);
    EXPECT_EQ(logged("Texture:getDataCopy, the bytes do not fit the ByteArray given"), 2u);
}

// An instance of an engine class (the context, a texture) is no pixel
// source for an upload: the texture keeps its pixels, instead of taking
// bytes of the engine object's memory, whose size no one knows.
TEST_F(RenderBindings, AnEngineObjectIsNoPixelSource) {
    expectRows({
        {"t = ctx:createTexture(1, 1) red = ByteArray.new(4) red:copyFromTable({255, 0, 0, 255}) "
         "t:update(0, 0, 1, 1, RGBA, UNSIGNED_BYTE, red) "
         "t:update(0, 0, 1, 1, RGBA, UNSIGNED_BYTE, ctx) t:update(0, 0, 1, 1, RGBA, UNSIGNED_BYTE, t) "
         "f = ctx:createFrameBuffer() out = ByteArray.new(4) t:copyToMemory(out, f:glID(), 3) "
         "return out:get(0) .. ' ' .. out:get(1) .. ' ' .. out:get(3)",
         "255 0 255"},
        // Nor is a light userdata (the configuration's 1024-byte folder
        // text): a 32 x 32 rectangle would read 4096 bytes from it.
        {"big = ctx:createTexture(32, 32) local px = ByteArray.new(4096) "
         "for i = 0, 4095, 4 do px:set(i, 255) px:set(i + 3, 255) end "
         "big:update(0, 0, 32, 32, RGBA, UNSIGNED_BYTE, px) "
         "big:update(0, 0, 32, 32, RGBA, UNSIGNED_BYTE, ctx:config().globalResDir) "
         "local back = ByteArray.new(4096) big:copyToMemory(back, f:glID(), 3) "
         "return type(ctx:config().globalResDir) .. ' ' .. back:get(0) .. ' ' .. back:get(4095)",
         "userdata 255 255"},
    });
    EXPECT_EQ(logged("Texture:update, the pixels given do not hold a 1x1 rectangle"), 2u);
    EXPECT_EQ(logged("Texture:update, the pixels given do not hold a 32x32 rectangle"), 1u);
}

TEST_F(RenderBindings, TexturesSaveOnlyInsideThePackage) {
    const std::string outside = dir_.path().string() + "/../outside.png";
    lua_pushstring(L, outside.c_str());
    lua_setglobal(L, "outside");
    expectRows({
        {"t, rec = filled(0, 0, 1, 1) return ctx:saveTexture(rec, package_dir .. '/shot.png')", "true"},
        {"return ctx:saveTexture(rec, package_dir .. '/shot.JPG')", "true"},
        {"return ctx:saveTexture(rec, outside)", "false"},
        {"return ctx:saveTexture(rec, '/tmp/orvane-shot.png')", "false"},
        {"return ctx:saveTexture(nil, package_dir .. '/x.png')", "false"},
    });
    EXPECT_EQ(logged("Context::saveTexture, path outside the effect package"), 2u);
    int w = 0, h = 0, n = 0;
    unsigned char* png = stbi_load((dir_.path().string() + "/shot.png").c_str(), &w, &h, &n, 4);
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(png[2], 255);
    stbi_image_free(png);
    EXPECT_NE(stbi_info((dir_.path().string() + "/shot.JPG").c_str(), &w, &h, &n), 0);
    EXPECT_EQ(access(outside.c_str(), F_OK), -1);
    EXPECT_EQ(access("/tmp/orvane-shot.png", F_OK), -1);

    // Loads are confined the same way and counted: one destroy per load.
    ASSERT_EQ(runError(L, R"(
    a = ctx:loadTexture(package_dir .. '/shot.png')
    b = ctx:loadTextureFromFile(package_dir .. '/shot.png', TEXTURE_2D, LINEAR, CLAMP_TO_EDGE, false, false)
    assert(a:width() == 4 and b:width() == 4)
    assert(ctx:loadTexture(outside) == nil)
    ctx:destroyTexture(a)
    assert(b:width() == 4)
    ctx:destroyTexture(b)
  )"),
              "");
    EXPECT_EQ(eval(L, "return a:width()"), "ERROR: bad argument #1 (object has been destroyed)");
    EXPECT_EQ(logged("Context::loadTexture, path outside the effect package"), 1u);
}

// An empty path is no file to load: the loaders with parameters answer nil
// at once, loadTexture goes on to the load, which fails and says so.
TEST_F(RenderBindings, AnEmptyPathLoadsNothing) {
    expectRows({
        {"return ctx:loadTextureFromFile('', TEXTURE_2D, LINEAR, CLAMP_TO_EDGE, false, false)", "nil"},
        {"return ctx:loadTextureFromFilesRGB('', TEXTURE_2D, LINEAR, CLAMP_TO_EDGE, false, false, false)", "nil"},
    });
    EXPECT_EQ(logged("Context::loadTextureFromFile, load image failed!"), 0u);
    EXPECT_EQ(logged("use srgb texture"), 0u);
    expectRows({{"return ctx:loadTexture('')", "nil"}});
    EXPECT_EQ(logged("Context::loadTextureFromFile, load image failed!"), 1u);
}

// A script's files in its package are bounded in number and in size, so a
// downloaded effect cannot fill the disk; writing a file again counts only
// its new size.
TEST_F(RenderBindings, WhatScriptsSaveInThePackageIsBounded) {
    ASSERT_EQ(runError(L, R"(
    t, rec = filled(0, 1, 0, 1)
    function saves(names, times)
      local n = 0
      for i = 1, times do
        if ctx:saveTexture(rec, package_dir .. '/' .. names(i) .. '.png') then n = n + 1 end
      end
      return n
    end
  )"),
              "");
    const size_t files = kScriptWrittenFiles;
    const std::string distinct = "return saves(function(i) return 'f' .. i end, " + std::to_string(files + 10) + ")";
    const std::string allowed = std::to_string(files - 1);
    expectRows({
        {"return saves(function() return 'again' end, 400)", "400"},
        {distinct.c_str(), allowed.c_str()},
        {"return saves(function() return 'again' end, 3) + saves(function() return 'f1' end, 3)", "6"},
        {"return saves(function() return 'one_more' end, 1)", "0"},
        {"return ctx:saveEffectToFile(ctx:createEmptyEffect(''), package_dir .. '/effect.json')", "false"},
        // A record that claims more pixels than the bound is refused before anything is read.
        {"rec.width = 5000 rec.height = 5000 return saves(function() return 'again' end, 1)", "0"},
    });
    EXPECT_EQ(logged("Context::saveTexture, the effect's files would pass"), 13u);
    EXPECT_EQ(logged("Context::saveEffectToFile, the effect's files would pass"), 1u);
    size_t onDisk = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
        onDisk += entry.path().extension() == ".png" || entry.path().extension() == ".json";
    EXPECT_EQ(onDisk, files);
    EXPECT_EQ(access((dir_.path().string() + "/one_more.png").c_str(), F_OK), -1);
}

TEST_F(RenderBindings, ConfigWritesReachTheContext) {
    expectRows({
        {"ctx:config().isMirror = 0 return ctx:config().isMirror", "0"},
        {"ctx:config().isMirror = 1 return ctx:config().isMirror", "1"},
        {"local c = ctx:config() c.screenWidth = 2.9 return c.screenWidth", "2"},
        {"local c = ctx:config() c.screenWidth = -1 return c.screenWidth", "-1"},
        {"local c = ctx:config() c.deviceLevel = -1 return c.deviceLevel", "4294967295"},
        {"local c = ctx:config() c.screenHeight = '720' return c.screenHeight", "720"},
        {"local c = ctx:config() c.isProfilerOn = true return c.isProfilerOn", "0"},
        {"local c = ctx:config() c.animation2DPlaySpeed = 1.5 return c.animation2DPlaySpeed", "1.5"},
        {"local c = ctx:config() c.animation2DPlaySpeed = 1 return math.type(c.animation2DPlaySpeed)", "integer"},
        {"local c = ctx:config() c.globalResDir = '/etc' return type(c.globalResDir)", "userdata"},
        {"return ctx:config().globalResDir == ctx:config().globalResDir", "true"},
        {"return rawget(Config, 'new') == nil and rawget(BoundingBox, 'new') == nil", "true"},
    });
    EXPECT_EQ(ctx_.config()->deviceLevel, -1);
    EXPECT_FLOAT_EQ(ctx_.config()->animation2DPlaySpeed, 1.0f);

    // A script that zeroes the screen size: the sprite layout that divides by
    // it keeps the screen as it is.
    ASSERT_EQ(runError(L, "local c = ctx:config() c.screenWidth = 0 c.screenHeight = 0"), "");
    UISpriteRenderer sprites(&ctx_, dir_.path().string().c_str(), false);
    sprites.setScreenSize(500, 400);
    int w = 0, h = 0;
    sprites.getGameSize(w, h);
    EXPECT_EQ(w, 500);
    EXPECT_EQ(h, 400);
}

TEST_F(RenderBindings, BoundingBoxCornersAreViewsIntoTheBox) {
    BoundingBox box;
    box.min = Vec3f{1, 2, 3};
    box.max = Vec3f{4, 5, 6};
    objPush(L, &box);
    lua_setglobal(L, "box");
    expectRows({
        {"return box.min.x .. ' ' .. box.max.z", "1 6"},
        {"box.min.x = 5 return box.min.x", "5"},
        {"box.min = {} box.max = Vec3f.new(0, 0, 0) return box.max.x", "4"},
    });
    EXPECT_FLOAT_EQ(box.min.x, 5.0f);
    ForgetObjectRange(L, &box, sizeof box);
    EXPECT_EQ(eval(L, "return box.min"), "ERROR: bad argument #1 (object has been destroyed)");
}

TEST_F(RenderBindings, RestorerPutsBackItsElevenStates) {
    glUseProgram(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    ASSERT_EQ(runError(L, R"(
    ctx:setBlend(false)
    ctx:unbindFBO()
    ctx:setViewport(0, 0, 8, 8)
    r = RenderStatesRestorer.new()
    r:save()
    ctx:setBlend(true)
    ctx:sharedCopyPass():use()
    local vb = ctx:createVertexBuffer(FloatArray.new(4), STATIC_DRAW)
    vb:bind()
    ctx:sharedFrameBuffer():bind()
    ctx:setViewport(0, 0, 3, 3)
    r:restore()
  )"),
              "");
    GLint value = 0;
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    glGetIntegerv(GL_CURRENT_PROGRAM, &value);
    EXPECT_EQ(value, 0);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &value);
    EXPECT_EQ(value, 0);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &value);
    EXPECT_EQ(value, 0);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 3);  // a script's snapshot leaves the viewport as it was changed
    EXPECT_EQ(eval(L, "return RenderStatesRestorer:new()"),
              "ERROR: RenderStatesRestorer: unsupport 1 arguments constructor, constructor_size = [1]\n");
}

// The restorer puts the saved texture back on the saved unit, whichever unit
// the drawing left active; a unit it did not save keeps what it holds.
TEST_F(RenderBindings, RestorerPutsItsTextureBackOnTheSavedUnit) {
    GLuint textures[3] = {};
    glGenTextures(3, textures);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, textures[1]);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, textures[0]);
    ASSERT_EQ(runError(L, "r = RenderStatesRestorer.new() r:save()"), "");
    glBindTexture(GL_TEXTURE_2D, textures[2]);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, textures[2]);
    ASSERT_EQ(runError(L, "r:restore()"), "");
    GLint active = 0, unit0 = 0, unit1 = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &unit0);
    glActiveTexture(GL_TEXTURE1);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &unit1);
    glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(active, GL_TEXTURE0);
    EXPECT_EQ(GLuint(unit0), textures[0]);
    EXPECT_EQ(GLuint(unit1), textures[2]);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glDeleteTextures(3, textures);
}

TEST_F(RenderBindings, EngineCameraMapsBetweenWorldAndScreen) {
    expectRows({
        {"cam = ctx:engine3d():camera() local v = cam:getViewMat().x return v[1] .. ' ' .. v[6] .. ' ' .. v[13]",
         "1.0 1.0 0.0"},
        {"local p = cam:getProjMat().x return string.format('%.5f %.5f %.5f %g %.5f', p[1], p[6], p[11], p[12], p[15])",
         "3.07920 -1.73205 -1.01005 -1 -2.01005"},
        {"return rawequal(ctx:engine3d():camera(), cam)", "false"},
        {"local w = cam:worldToProj(Vec3f.new(0.5, -0.25, -10)) local back = cam:projToWorld(Vec2f.new(w.x, -w.y), -10) "
         "return string.format('%.3f %.3f %.3f', back.x, back.y, back.z)",
         "0.500 -0.250 -10.000"},
        // A matrix needs 16 floats: a shorter array changes nothing.
        {"cam:setProjectionMatrix(FloatArray.new(4)) return string.format('%.5f', cam:getProjMat().x[1])", "3.07920"},
        {"local m = FloatArray.new(16) m:copyFromTable({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}) "
         "cam:setProjectionMatrix(m) cam:setLookAt(0, 0, 5, 0, 0, 0, 0, 1, 0) return cam:getProjMat().x[1]",
         "2.0"},
        {"cam:setProjectionMatrix(Vec3f.new()) return cam:getProjMat().x[1]", "2.0"},
    });
    EXPECT_EQ(logged("Camera, a matrix needs 16 floats, the array holds 4."), 1u);
}

constexpr char kPositionVertex[] = R"(#version 120
attribute vec2 aPosition;
void main() { gl_Position = vec4(aPosition, 0.0, 1.0); gl_PointSize = 4.0; })";

TEST_F(RenderBindings, RenderersDrawWhatTheirArraysHold) {
    lua_pushstring(L, kPositionVertex);
    lua_setglobal(L, "vs");
    lua_pushstring(L, kFragment);
    lua_setglobal(L, "fs");
    ASSERT_EQ(runError(L, R"(
    function floats(t) local a = FloatArray.new(#t) a:copyFromTable(t) return a end
    function ints(t) local a = IntArray.new(#t) a:copyFromTable(t) return a end
    target, rec = filled(0, 0, 0, 0)
    p = ctx:createCustomShaderPass(vs, fs)
    local corners = floats({-1, -1, 1, -1, -1, 1, 1, 1})
    mesh = Mesh2dRender.new(corners, corners, 4, ints({0, 1, 2, 1, 3, 2}), 6)
    ctx:bindFBO(rec)
    ctx:setViewport(0, 0, 4, 4)
    p:use()
    p:setUniform4fv('colour', 1, floats({1, 0, 1, 1}))
    mesh:draw(p, false)
  )"),
              "");
    EXPECT_EQ(texel(globalTexture("target")), (std::vector<int>{255, 0, 255, 255}));
    expectRows({
        {"return mesh:getVerNum() .. ' ' .. mesh:getTriNum()", "4 2"},
        // Arrays shorter than the counts, and indices past the vertices.
        {"return Mesh2dRender.new(floats({0, 0}), floats({0, 0, 0, 0}), 2, ints({0}), 1)", "nil"},
        {"return Mesh2dRender.new(floats({0, 0}), floats({0, 0}), 1, ints({0, 1, 7}), 3)", "nil"},
        {"return Mesh2dRender.new(floats({0, 0}), floats({0, 0}), 1, ints({0}), 2)", "nil"},
        {"mesh:updateSubPositions(floats({0, 0}), 4) mesh:updateTriIndices(ints({0, 1, 9}), 3) return mesh:getTriNum()",
         "2"},
        {"mesh:updateTriIndices(ints({0, 1, 2}), 3) return mesh:getTriNum()", "1"},
        {"s = PointSprite2DRender.new(floats({0, 0, 0.5, 0.5}), 2) return s:getVerNum()", "2"},
        {"return PointSprite2DRender.new(floats({0, 0, 0}), 1, 5)", "nil"},
        // Any floats a point are taken; the arrays hold that many a point,
        // and at least the two a sprite reads when the GL takes no such size.
        {"return PointSprite2DRender.new(floats({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 2, 5):getVerNum()", "2"},
        {"return PointSprite2DRender.new(floats({0, 0, 0, 0}), 2, 0):getVerNum()", "2"},
        {"return PointSprite2DRender.new(floats({0, 0, 0}), 2, -1)", "nil"},
        {"return PointSprite2DRender.new(floats({0, 0, 0, 0}), 1, 4):getVerNum()", "1"},
        {"return PointSprite2DRender.new(floats({0, 0, 0}), 2)", "nil"},
        {"ctx:bindFBO(rec) s:updatePoints(floats({0, 0}), 2) s:updateColors(floats({1, 1, 1}), 1) s:drawCount(p, 1) "
         "return 1",
         "1"},
        {"return PointSprite2DRender.new(floats({0}))",
         "ERROR: PointSprite2DRender: unsupport 1 arguments constructor, constructor_size = [2]\n"},
        {"l = Line2DRender.new(floats({-1, 0, 1, 0}), 2) l:updatePoints(floats({0}), 1) l:draw(p, false) "
         "return l:getVertexCount()",
         "2"},
        {"local q = QuadRender.new() q:draw(p, true) q:draw(nil, true) return 1", "1"},
        {"ctx:sharedQuadRender():draw(p, false) return rawget(Render, 'new')", "nil"},
    });
    EXPECT_EQ(logged("do not fit the arrays given"), 3u);
    EXPECT_EQ(logged("do not fit an array of"), 7u);
    EXPECT_EQ(logged("Mesh2dRender::updateTriIndices, indices past the 4 vertices"), 1u);
    // The first colour update sizes a point sprite's colour buffer at the
    // count the script gives, more colours than points included.
    ASSERT_EQ(runError(L,
                       "c = PointSprite2DRender.new(floats({0, 0, 0.5, 0.5}), 2) "
                       "c:updateColors(FloatArray.new(4096), 1024)"),
              "");
    GLuint next = 0;
    glGenBuffers(1, &next);
    GLint colours = 0;
    glBindBuffer(GL_ARRAY_BUFFER, next - 1);  // Mesa names buffers in turn
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &colours);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDeleteBuffers(1, &next);
    EXPECT_EQ(colours, 1024 * 16);
    ASSERT_EQ(runError(L, "mesh = nil s = nil l = nil c = nil collectgarbage()"),
              "");  // buffers go with the context current
}

constexpr char kColourVertex[] = R"(#version 120
attribute vec2 aPosition;
attribute vec4 aColor;
varying vec4 vColor;
void main() { gl_Position = vec4(aPosition, 0.0, 1.0); vColor = aColor; })";
constexpr char kColourFragment[] = R"(#version 120
varying vec4 vColor;
void main() { gl_FragColor = vColor; })";

// A line list leaves the buffer it wrote bound to the array target, and its
// first colours size its colour buffer, more colours than points included.
TEST_F(RenderBindings, LinesLeaveTheBufferTheyWroteBoundAndTakeTheirFirstColoursWhole) {
    lua_pushstring(L, kColourVertex);
    lua_setglobal(L, "vs");
    lua_pushstring(L, kColourFragment);
    lua_setglobal(L, "fs");
    ASSERT_EQ(runError(L, R"(
    function floats(t) local a = FloatArray.new(#t) a:copyFromTable(t) return a end
    target, rec = filled(0, 0, 0, 0)
    p = ctx:createCustomShaderPass(vs, fs)
    line = floats({-1, -0.25, 1, -0.25})
    l = Line2DRender.new(line, 2)
  )"),
              "");
    const auto bound = [] {
        GLint name = 0;
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &name);
        return name;
    };
    const GLint positions = bound();
    EXPECT_NE(positions, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    ASSERT_EQ(runError(L, "l:updatePoints(line, 2)"), "");
    EXPECT_EQ(bound(), positions);
    ASSERT_EQ(runError(L, "l:updateColors(floats({1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 1, 1}), 3)"), "");
    const GLint colours = bound();
    EXPECT_NE(colours, 0);
    EXPECT_NE(colours, positions);
    GLint size = 0;
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    EXPECT_EQ(size, 3 * 16);
    ASSERT_EQ(runError(L, "ctx:bindFBO(rec) ctx:setViewport(0, 0, 4, 4) p:use() l:draw(p, false)"), "");
    EXPECT_EQ(bound(), 0);
    EXPECT_EQ(texel(globalTexture("target"), 1, 1), (std::vector<int>{255, 0, 0, 255}));
    ASSERT_EQ(runError(L, "l = nil collectgarbage()"), "");
}

TEST_F(RenderBindings, LightningPathsHaveTheirDepthsPointsAndDrawThroughTheCamera) {
    std::srand(11);
    ASSERT_EQ(runError(L, R"(
    lr = ctx:createLightningRenderer()
    lr:update()
  )"),
              "");
    LightningRenderer* lightning = globalObject<LightningRenderer>("lr");
    ASSERT_NE(lightning, nullptr);
    EXPECT_EQ(lightning->points(), (std::vector<Vec3f>{Vec3f(0, 0, 0), Vec3f(0, 0, 0)}));

    struct Row {
        const char* setup;
        size_t points;
    };
    const Row rows[] = {
        {"lr:setDepth(0)", 2},
        {"lr:setDepth(3)", 9},
        {"lr:setDepth(-1)", 2},
        {"lr:setDepth(2.9)", 5},
        {"lr:setDepth(-1.5)", 2},
        // The path's growth stops at 16 levels.
        {"lr:setDepth(40)", 65537},
    };
    ASSERT_EQ(runError(L,
                       "lr:setBegin(Vec3f.new(-1, 0, 0)) lr:setEnd(Vec3f.new(1, 0, 0)) "
                       "lr:setOffset(Vec3f.new(0, 0.5, 0))"),
              "");
    for (const Row& row : rows) {
        ASSERT_EQ(runError(L, std::string(row.setup) + " lr:update()"), "") << row.setup;
        ASSERT_EQ(lightning->points().size(), row.points) << row.setup;
        EXPECT_EQ(lightning->points().front(), Vec3f(-1, 0, 0)) << row.setup;
        EXPECT_EQ(lightning->points().back(), Vec3f(1, 0, 0)) << row.setup;
    }
    // Without an offset the middle point is the midpoint.
    ASSERT_EQ(runError(L, "lr:setOffset(Vec3f.new(0, 0, 0)) lr:setDepth(1) lr:update()"), "");
    ASSERT_EQ(lightning->points().size(), 3u);
    EXPECT_EQ(lightning->points()[1], Vec3f(0, 0, 0));

    // Drawn additively along the x axis through an identity camera.
    ASSERT_EQ(runError(L, R"(
    local identity = FloatArray.new(16)
    identity:copyFromTable({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})
    local cam = ctx:engine3d():camera()
    cam:setViewMatrix(identity)
    cam:setProjectionMatrix(identity)
    target = ctx:createTexture(16, 16)
    local rec = target:toSFTexture()
    ctx:bindFBO(rec)
    ctx:setClearColor(0, 0, 0, 1)
    ctx:clearColorBuffer()
    ctx:setViewport(0, 0, 16, 16)
    lr:setDepth(2)
    lr:update()
    lr:render()
    line = lr:getLineRenderer()
  )"),
              "");
    const GLuint texture = globalTexture("target");
    EXPECT_GT(texel(texture, 8, 8)[0], 100);
    EXPECT_EQ(texel(texture, 8, 1)[0], 0);
    EXPECT_EQ(globalObject<LineRenderer>("line"), lightning->getLineRenderer());

    // Destroying it kills the script's handles of it and of its line renderer.
    expectRows({
        {"ctx:destroyLightningRenderer(nil) return 1", "1"},
        {"ctx:destroyLightningRenderer(target)",
         "ERROR: bad argument #2 (LightningRenderer expected, got another class)"},
        {"ctx:destroyLightningRenderer(lr) return 1", "1"},
        {"lr:update()", "ERROR: bad argument #1 (object has been destroyed)"},
        {"ctx:destroyLightningRenderer(lr)", "ERROR: bad argument #2 (object has been destroyed)"},
        {"return rawget(LightningRenderer, 'new')", "nil"},
    });
    EXPECT_EQ(globalObject<LineRenderer>("line"), nullptr);
    EXPECT_EQ(eval(L, "collectgarbage() return 1"), "1");
}

TEST_F(RenderBindings, CurvesAndGradientsEvaluateTheirKeys) {
    expectRows({
        {"return AnimationCurve.new():evaluate(0.5)", "0"},
        {"c = AnimationCurve.new() c:addKey(0, 0, 0, 0) c:addKey(1, 1, 0, 0) return c:evaluate(0.5)", "0.5"},
        {"return math.type(c:evaluate(1))", "integer"},
        {"return c:evaluate(-5) .. ' ' .. c:evaluate(99)", "0 1"},
        {"local k = AnimationCurve.new() k:addKey(0, 0, 1, 1) k:addKey(1, 1, 1, 1) return k:evaluate(0.5)", "0.5"},
        {"local k = AnimationCurve.new() k:addKey(0, 0, 3, 3) k:addKey(1, 1, 0, 0) return k:evaluate(0.5)", "0.875"},
        {"local k = AnimationCurve.new() k:addKey(2, 7, 0, 0) return k:evaluate(0) .. ' ' .. k:evaluate(5)", "7 7"},
        {"local k = AnimationCurve.new() k:addKey(0, 1, 0, 0) k:addKey(0, 2, 0, 0) return k:evaluate(0)", "2"},
        {"return AnimationCurve.new(1)",
         "ERROR: AnimationCurve: unsupport 1 arguments constructor, constructor_size = [1]\n"},
        // A number argument that is no number reads 0.
        {"local k = AnimationCurve.new() k:addKey(0, 'x', {}, nil) k:addKey(1, 1, 0, 0) return k:evaluate(0)", "0"},
        // Keys have no count of their own: 5000 of each are all there (the
        // memory bound holds them), the last ones evaluated at the end.
        {"local k = AnimationCurve.new() for i = 1, 5000 do k:addKey(i, i, 0, 0) end return k:evaluate(5000)", "5000"},
        {"local k = Gradient.new() for i = 1, 5000 do k:addKeyColor(i / 5000, Color.new(i == 5000 and 1 or 0, 0, 0, 1)) "
         "k:addKeyAlpha(i / 5000, i == 5000 and 0 or 1) end local c = k:evaluate(1) return c.r .. ' ' .. c.a",
         "1 0"},
        // An empty gradient, and one between its end keys, is opaque white.
        {"local c = Gradient.new():evaluate(0.5) return c.r .. c.g .. c.b .. c.a", "1111"},
        {"g = Gradient.new() g:addKeyColor(0, Color.new(1, 0, 0, 0)) g:addKeyColor(1, Color.new(0, 0, 1, 1)) "
         "g:addKeyAlpha(0, 1) g:addKeyAlpha(1, 2.5) local c = g:evaluate(0.5) return c.r .. c.g .. c.b .. c.a",
         "1111"},
        // Each evaluation is a colour of the script's own.
        {"local a = g:evaluate(0.5) a.r = 0 return g:evaluate(0.5).r", "1"},
        {"g:addKeyColor(0, Vec3f.new())", "ERROR: bad argument #3 (Color expected, got another class)"},
        {"return Gradient.new(1)", "ERROR: Gradient: unsupport 1 arguments constructor, constructor_size = [1]\n"},
    });
    EXPECT_EQ(logged("keys are the most"), 0u);
}

// The keys of a script's curve or gradient (each list of them) count
// against the state's memory bound: a script adding keys without end is
// stopped there with the bound's error, the keys it added before kept, and
// what a curve or gradient held goes back with it.
TEST_F(RenderBindings, CurveAndGradientKeysCountAgainstTheMemoryBound) {
    // One key a call: the loop may run as long as the bound lets it.
    restartWithMemoryBoundAndLongCalls(size_t(8) << 20);
    struct Case {
        const char* make;
        const char* add;
        const char* count;
    };
    // 2,000,000 keys would be 16 MiB of alpha keys, 32 MiB of the others.
    for (const Case& c : {
             Case{"AnimationCurve.new()", "k:addKey(i, i, 0, 0)", "k:evaluate(1e9)"},
             Case{"Gradient.new()", "k:addKeyColor(i, Color.new(i % 2, 0, 0, 1))", "k:evaluate(1e9).r"},
             Case{"Gradient.new()", "k:addKeyAlpha(i, i)", "k:evaluate(1e9).a"},
         }) {
        SCOPED_TRACE(c.add);
        const std::string fill = std::string("k = ") + c.make +
                                 " added = 0 local ok, err = pcall(function() for i = 1, 2000000 do " + c.add +
                                 " added = i end end) return added .. ' ' .. tostring(err)";
        const uint64_t before = ScriptStorageBytes(L);
        const std::string first = call(fill);
        const int added = std::atoi(first.c_str());
        EXPECT_GT(added, 100000) << first;
        EXPECT_LT(added, 2000000) << first;
        EXPECT_NE(first.find("not enough memory"), std::string::npos) << first;
        // The keys added before the refusal are there, the last one too.
        const std::string last = call(std::string("return ") + c.count);
        if (std::string(c.add).find("Color") != std::string::npos)
            EXPECT_EQ(last, std::to_string(added % 2));
        else
            EXPECT_EQ(last, std::to_string(added));
        // What it held goes back with it: a new one gets as far.
        ASSERT_EQ(call("k = nil collectgarbage() collectgarbage() return 1"), "1");
        EXPECT_EQ(ScriptStorageBytes(L), before);
        EXPECT_EQ(call(fill), first);
        ASSERT_EQ(call("k = nil collectgarbage() collectgarbage() return 1"), "1");
    }
}

TEST_F(RenderBindings, EngineObjectsAreDestroyedOnlyByTheScriptThatMadeThem) {
    const std::string spec = dir_.path().string() + "/anim.spec";
    std::ofstream(spec) << R"({"movie": {"frames": 1}})";
    std::ofstream(dir_.path().string() + "/anim.json") << R"({"movie": {"frames": 1}})";
    std::ofstream(dir_.path().string() + "/bad.spec") << "{ not json";
    std::filesystem::create_directory(dir_.path() / "images");
    unsigned id = 0;
    TextureSheet* foreign = ctx_.createTextureSheet(&id);
    NewObj(L, foreign, "TextureSheet", TypeHash<TextureSheet>());
    lua_setglobal(L, "foreign_sheet");
    expectRows({
        {"node = ctx:createRendererTreeNode() return type(node)", "userdata"},
        {"ctx:destroyRendererTreeNode(node) return 1", "1"},
        {"ctx:destroyRendererTreeNode(node)", "ERROR: bad argument #2 (object has been destroyed)"},
        {"ctx:destroyRendererTreeNode(nil) return 1", "1"},
        {"sheet = ctx:createTextureSheet() return ctx:destroyTextureSheet(sheet)", "true"},
        {"return ctx:destroyTextureSheet(sheet)", "ERROR: bad argument #2 (object has been destroyed)"},
        {"return ctx:destroyTextureSheet(nil)", "false"},
        {"return ctx:destroyTextureSheet(foreign_sheet)", "false"},
        {"return (pcall(ctx.destroyTextureSheet, ctx, ctx:createTexture(1, 1)))", "false"},
        {"a = ctx:createSVGAFromFile(package_dir .. '/anim.spec', package_dir .. '/images', false) "
         "b = ctx:createSVGAFromFile(package_dir .. '/anim.spec', nil, false) return ctx:destroySVGA(a)",
         "true"},
        // One reference is left: the second handle still names it.
        {"return ctx:destroySVGA(b)", "true"},
        {"return ctx:destroySVGA(b)", "ERROR: bad argument #2 (object has been destroyed)"},
        {"return ctx:createSVGAFromFile(package_dir .. '/anim.json', nil, false)", "nil"},
        {"return ctx:createSVGAFromFile(package_dir .. '/bad.spec', nil, false)", "nil"},
        {"return ctx:createSVGAFromFile('/etc/x.spec', nil, false)", "nil"},
        {"return ctx:createSVGAFromFile(package_dir .. '/anim.spec', '/etc', false)", "nil"},
        {"return ctx:createSVGAFromFile(nil, nil, false)", "nil"},
    });
    EXPECT_EQ(logged("Context::createSVGAFromFile, path outside the effect package"), 2u);
    EXPECT_EQ(logged("createSVGAFromFile failed, illegal svga file path"), 1u);
    EXPECT_EQ(logged("Context::destroyTextureSheet, the object was not made by this script!"), 1u);
    // The sheet the script did not make is still the context's.
    EXPECT_EQ(ctx_.getTextureSheet(id), foreign);
    EXPECT_TRUE(ctx_.destroyTextureSheet(foreign));
}

// Engine storage a script makes or takes from the pool (textures, render,
// vertex and pixel buffers) shares the state's memory bound with its heap: a script that
// makes them without end is stopped at the bound, and what it destroys (or
// lets go of) it may make again.
TEST_F(RenderBindings, EngineStorageAScriptMakesIsBoundedWithItsHeap) {
    restartWithMemoryBound(size_t(64) << 20);
    // Each making holds 4 MiB (a pixel buffer 8, a sprite renderer its
    // atlas, a drawn text a little less in its texture and glyph page, a
    // 2D renderer in its buffers): at most 16 fit in 64 MiB.
    struct Row {
        const char* make;
        const char* destroy;
        int most;
    };
    const Row rows[] = {
        {"ctx:createTexture(1024, 1024)", "ctx:destroyTexture(o)", 16},
        {"ctx:createTextureWithParams(1024, 1024, 6408, 9729, 33071, false)", "ctx:destroyTexture(o)", 16},
        {"ctx:createColorRenderBuffer(1024, 1024)", "ctx:destroyRenderBuffer(o)", 16},
        // A render buffer set to a new size holds that one.
        {"grownRenderBuffer()", "ctx:destroyRenderBuffer(o)", 16},
        {"ctx:getTexture(1024, 1024)", "ctx:releaseTexture(o)", 16},
        {"ctx:getTextureFormat(1024, 1024, 6408)", "ctx:releaseTexture(o)", 16},
        {"ctx:createVertexBuffer(vertices, STATIC_DRAW)", "ctx:destroyBuffer(o)", 16},
        {"PixelBuffer.new(ctx, 1024, 1024)", "", 8},
        // Typed arrays hold their elements outside the heap; a reallocated
        // one holds its new size.
        {"FloatArray.new(1 << 20)", "", 16},
        {"ByteArray.new(1 << 22)", "", 16},
        {"IntArray.new(1 << 20)", "", 16},
        {"Uint16Array.new(1 << 21)", "", 16},
        {"SFHandleArray.new(1 << 20)", "", 16},
        {"grownArray()", "", 16},
        {"UISpriteRenderer.new(ctx, package_dir, true, 1024)", "", 16},
        {"drawnText()", "", 16},
        {"Mesh2dRender.new(vertices, vertices, 131072, IntArray.new(1), 0)", "", 16},
        {"PointSprite2DRender.new(vertices, 131072, 4)", "", 16},
        {"Line2DRender.new(vertices, 174762)", "", 16},
        // A sprite and a line of one point whose first colours are 262144.
        {"colouredSprite()", "", 16},
        {"colouredLine()", "", 16},
        // A model of 65536 vertices of 12 bytes holds 2.25 MiB.
        {"loadedModel()", "ctx:destroyRendererTreeNode(o)", 28},
        // A copy keeps its source's model once the source is destroyed.
        {"copiedModel()", "ctx:destroyRendererTreeNode(o)", 28},
        // A copy of a model has particle systems of its own: 20000 particles
        // at most, each a record and a quad.
        {"copiedSparks()", "ctx:destroyRendererTreeNode(o)",
         int((uint64_t(64) << 20) / (20000 * (sizeof(Particle) + 4 * 36 + 12)))},
        // A model whose material draws with a picture of 1024 a side (each
        // model its own), and such pictures loaded by the script.
        {"numberedModel()", "ctx:destroyRendererTreeNode(o)", 16},
        {"ctx:loadTexture(numberedPicture())", "ctx:destroyTexture(o)", 16},
        // A sheet loading its images at once holds a texture of its own of
        // each (here two of one picture).
        {"loadingSheet()", "ctx:destroyTextureSheet(o)", 8},
        // An animation player draws into a canvas of 1024 a side, or of the
        // side the script sets (1448: 8 MiB).
        {"numberedSvga()", "ctx:destroySVGA(o)", 16},
        {"numberedSvga(1448)", "ctx:destroySVGA(o)", 8},
        // The rows below make what they share at their first making.
        // A lightning of depth 15 (32769 points) holds 6 MiB in its list and
        // its line's; a line set 32769 points a little less.
        {"lightning(15)", "ctx:destroyLightningRenderer(o)", 9},
        {"lightningLine()", "ctx:destroyLightningRenderer(o)", 10},
        // A text holds its string twice (as given and as code points).
        {"longText()", "", 12},
        // A small model given a mesh of 65536 vertices and 2^19 indices
        // holds 2.25 + 2 MiB.
        {"grownModel()", "ctx:destroyRendererTreeNode(o)", 15},
    };
    ASSERT_EQ(runError(L, "vertices = FloatArray.new(1 << 20)"), "");
    std::ifstream font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    ASSERT_TRUE(font) << "the DejaVu font of the test machine";
    dir_.write("fonts/DejaVuSans.ttf", std::string(std::istreambuf_iterator<char>(font), {}));
    for (int i = 1; i <= 128; ++i) dir_.write("anim" + std::to_string(i) + ".spec", R"({"movie": {"frames": 1}})");
    dir_.write("large.sfmodel", testing::largeShapeBundle(65536));
    dir_.write("shape.sfmodel", testing::shapeBundle());
    dir_.write("sparks.sfmodel", testing::sparksBundle(20000));
    const std::vector<unsigned char> black(size_t(1024) * 1024 * 4);
    for (int i = 1; i <= 80; ++i) {
        const std::string n = std::to_string(i);
        ASSERT_TRUE(SavePngToFile((dir_.path() / ("picture" + n + ".png")).c_str(), black.data(), 1024, 1024,
                                  SF_PIXEL_FORMAT_RGBA));
        dir_.write("textured" + n + ".sfmodel", testing::texturedShapeBundle("picture" + n + ".png"));
    }
    ASSERT_EQ(runError(L, R"(
      function colouredSprite()
        local s = PointSprite2DRender.new(vertices, 1)
        s:updateColors(vertices, 262144)
        return s
      end
      function colouredLine()
        local l = Line2DRender.new(vertices, 1)
        l:updateColors(vertices, 262144)
        return l
      end
      function grownArray()
        local a = FloatArray.new(1)
        a:realloc(1 << 20)
        return a
      end
      models, pictures = 0, 0
      function numberedModel()
        models = models + 1
        local t = ctx:createRendererTreeNode()
        t:loadModel(package_dir .. '/textured' .. models .. '.sfmodel')
        return t
      end
      function numberedPicture()
        pictures = pictures + 1
        return package_dir .. '/picture' .. pictures .. '.png'
      end
      function grownRenderBuffer()
        local r = ctx:createColorRenderBuffer(1, 1)
        local ok, err = pcall(r.set, r, 1024, 1024, 0x8058)
        if not ok then ctx:destroyRenderBuffer(r) error(err, 0) end
        return r
      end
      function grownModel()
        grownIndices = grownIndices or Uint16Array.new(1 << 19)
        local t = ctx:createRendererTreeNode()
        t:loadModel(package_dir .. '/shape.sfmodel')
        t:getMesh():updateMesh(0, vertices, 65536, grownIndices, 1 << 19)
        return t
      end
      function loadingSheet()
        local s = ctx:createTextureSheet()
        assert(s:load({'picture1.png', 'picture1.png'}, package_dir, 33, true))
        return s
      end
      function copiedSparks()
        local t, c = ctx:createRendererTreeNode(), ctx:createRendererTreeNode()
        local ok, err = pcall(function()
          t:loadModel(package_dir .. '/sparks.sfmodel')
          c:copy(t)
        end)
        ctx:destroyRendererTreeNode(t)
        if not ok then ctx:destroyRendererTreeNode(c) error(err, 0) end
        return c
      end
      function copiedModel()
        local t, c = loadedModel(), ctx:createRendererTreeNode()
        c:copy(t)
        ctx:destroyRendererTreeNode(t)
        return c
      end
      function lightning(depth)
        local l = ctx:createLightningRenderer()
        l:setDepth(depth)
        l:update()
        return l
      end
      function lightningLine()
        if not linePoints then
          linePoints = {}
          for i = 1, 32769 do linePoints[i] = Vec3f.new(i, 0, 0) end
        end
        local l = ctx:createLightningRenderer()
        local line = l:getLineRenderer()
        line:setPoints(linePoints)
        line:update()
        return l
      end
      svgas = 0
      function numberedSvga(side)
        svgas = svgas + 1
        local s = ctx:createSVGAFromFile(package_dir .. '/anim' .. svgas .. '.spec', nil, false)
        if side then s:setFixedTextureMaxSize(side) end
        return s
      end
      function loadedModel()
        local t = ctx:createRendererTreeNode()
        t:loadModel(package_dir .. '/large.sfmodel')
        return t
      end
      function longText()
        longString = longString or string.rep('w', 1 << 20)
        local t = Text.new(ctx)
        t:setString(longString)
        return t
      end
      function drawnText()
        local t = Text.new(ctx)
        t:setFont('DejaVuSans.ttf', 200, package_dir .. '/fonts')
        t:setString(string.rep('W', 16))
        t:getTexture()
        return t
      end)"),
              "");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.make);
        const std::string make = std::string("function make() return ") + row.make + " end";
        ASSERT_EQ(runError(L, make.c_str()), "");
        // As the engine runs a script: inside an entry, where the bounds hold.
        const std::string got = call(R"(
          made = {}
          local ok, err = pcall(function() for i = 1, 40 do made[#made + 1] = make() end end)
          return #made .. ' ' .. tostring(err))");
        const int count = std::atoi(got.c_str());
        EXPECT_GE(count, row.most - 4) << got;
        EXPECT_LE(count, row.most) << got;
        EXPECT_NE(got.find("not enough memory"), std::string::npos) << got;
        // Given back, the storage may be made again.
        const std::string destroy = std::string("for _, o in ipairs(made) do ") + row.destroy +
                                    " end made = nil collectgarbage() made = {} for i = 1, " +
                                    std::to_string(row.most - 5) + " do made[i] = make() end return #made";
        EXPECT_EQ(call(destroy), std::to_string(row.most - 5));
        ASSERT_EQ(
            runError(L, std::string("for _, o in ipairs(made) do ") + row.destroy + " end made = nil collectgarbage()"),
            "");
    }
}

// Objects of a fixed size whose storage lies mostly in the GL (a trail's
// material and buffers, a quad's, a linked program) are charged what they
// take there, so making them without end stops at the bound as well.
TEST_F(RenderBindings, FixedSizeObjectsCountWhatTheGlHoldsOfThem) {
    restartWithMemoryBound(size_t(16) << 20);
    lua_pushstring(L, kVertex);
    lua_setglobal(L, "vs");
    lua_pushstring(L, kFragment);
    lua_setglobal(L, "fs");
    struct Row {
        const char* make;
        const char* destroy;
        uint64_t bytes;
    };
    const Row rows[] = {
        {"TrailRenderer.new(ctx)", "", 8192},
        {"QuadRender.new()", "", 4096},
        {"ctx:createCustomShaderPass(vs, fs)", "ctx:destroyCustomShaderPass(o)", 128 << 10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.make);
        ASSERT_EQ(runError(L, std::string("kept = {} function make() kept[#kept + 1] = ") + row.make + " end"), "");
        const int most = int((uint64_t(16) << 20) / row.bytes);
        std::string error;
        int made = 0;
        while (made <= most && error.empty()) {
            ScriptEntry entry(L);
            error = runError(L, "make()");
            if (error.empty()) ++made;
        }
        EXPECT_LE(made, most);
        EXPECT_GE(made, most * 3 / 4);
        EXPECT_NE(error.find("not enough memory"), std::string::npos) << error;
        ASSERT_EQ(
            runError(L, std::string("for _, o in ipairs(kept) do ") + row.destroy + " end kept = nil collectgarbage()"),
            "");
    }
}

// The points a lightning's line copies from a script's list count against
// the state's memory bound as long as the line holds them: one list handed
// to ever new lines, each holding its own copy and its vertices, stops at
// the bound though the script's heap keeps only the one list.
TEST_F(RenderBindings, LinePointsCountAgainstTheMemoryBound) {
    restartWithMemoryBound(size_t(64) << 20);
    ScriptEntry entry(L);
    const std::string got = eval(L, R"(
      local many = {}
      for i = 1, 20000 do many[i] = Vec3f.new(i / 20000, 0, 0) end
      kept, made = {}, 0
      local ok, err = pcall(function()
        for i = 1, 40 do
          local lr = ctx:createLightningRenderer()
          kept[i] = lr
          lr:getLineRenderer():setPoints(many)
          made = made + 1
        end
      end)
      return made .. ' ' .. tostring(err))");
    EXPECT_LT(std::atoi(got.c_str()), 40) << got;
    EXPECT_NE(got.find("not enough memory"), std::string::npos) << got;
}

// The values a script sets on a material under new names (each one more
// value in every pass, with its name) count against the state's memory
// bound, whether a trail or a model keeps the material: a loop of new names
// is stopped there with the bound's error, names set before stay settable,
// and what the values held goes back when the trail or model goes.
TEST_F(RenderBindings, MaterialValuesUnderNewNamesCountAgainstTheMemoryBound) {
    dir_.write("shape.sfmodel", testing::shapeBundle());
    restartWithMemoryBoundAndLongCalls(size_t(2) << 20);
    struct Case {
        const char* make;
        const char* drop;
    };
    for (const Case& c : {
             Case{"owner = TrailRenderer.new(ctx)", "owner = nil"},
             Case{"owner = ctx:createRendererTreeNode() owner:loadModel(package_dir .. '/shape.sfmodel')",
                  "ctx:destroyRendererTreeNode(owner) owner = nil"},
         }) {
        SCOPED_TRACE(c.make);
        const uint64_t before = ScriptStorageBytes(L);
        ASSERT_EQ(call(std::string(c.make) + " m = owner:getMaterial() return 1"), "1");
        const std::string first = call(
            "added = 0 local ok, err = pcall(function() for i = 1, 200000 do "
            "m:setFloat('a value of the script ' .. i, i) added = i end end) return added .. ' ' .. tostring(err)");
        const int added = std::atoi(first.c_str());
        EXPECT_GT(added, 1000) << first;
        EXPECT_LT(added, 200000) << first;
        EXPECT_NE(first.find("not enough memory"), std::string::npos) << first;
        // A name the material has takes new values at the bound too.
        EXPECT_EQ(call("m:setFloat('a value of the script 1', 2) m:setFloat('a value of the script ' .. added, 2) "
                       "return 1"),
                  "1");
        ASSERT_EQ(call(std::string(c.drop) + " m = nil collectgarbage() collectgarbage() return 1"), "1");
        EXPECT_EQ(ScriptStorageBytes(L), before);
    }
}

// A trail keeps a copy of each curve and gradient it is given, whose keys
// count against the state's memory bound as the original's do: trails each
// given one large curve or gradient are stopped there, and what they held
// goes back with them.
TEST_F(RenderBindings, TrailCopiesOfCurvesAndGradientsCountAgainstTheMemoryBound) {
    restartWith([](ScriptBudget& budget) {
        budget.memoryBytes = size_t(8) << 20;
        budget.instructionsPerCall = 100000000;
    });
    struct Case {
        const char* fill;  // 100000 keys, 1.6 MB in each copy
        const char* give;
    };
    for (const Case& c : {
             Case{"k = AnimationCurve.new() for i = 1, 100000 do k:addKey(i, i, 0, 0) end", "t:setWidthCurve(k)"},
             Case{"k = Gradient.new() for i = 1, 100000 do k:addKeyColor(i, Color.new(1, 0, 0, 1)) end",
                  "t:setColorGradient(k)"},
             Case{"k = Gradient.new() for i = 1, 200000 do k:addKeyAlpha(i, 1) end", "t:setColorGradient(k)"},
         }) {
        SCOPED_TRACE(c.give);
        const uint64_t before = ScriptStorageBytes(L);
        ASSERT_EQ(call(std::string(c.fill) + " return 1"), "1");
        const uint64_t filled = ScriptStorageBytes(L);
        const std::string give = std::string(
                                     "trails = {} local ok, err = pcall(function() for i = 1, 50 do "
                                     "t = TrailRenderer.new(ctx) ") +
                                 c.give + " trails[i] = t t = nil end end) return #trails .. ' ' .. tostring(err)";
        const std::string first = call(give);
        EXPECT_LT(std::atoi(first.c_str()), 5) << first;
        EXPECT_GT(std::atoi(first.c_str()), 0) << first;
        EXPECT_NE(first.find("not enough memory"), std::string::npos) << first;
        // A trail given the same keys again holds no more.
        const uint64_t held = ScriptStorageBytes(L);
        ASSERT_EQ(call(std::string("t = trails[1] ") + c.give + " t = nil return 1"), "1");
        EXPECT_EQ(ScriptStorageBytes(L), held);
        ASSERT_EQ(call("trails = nil collectgarbage() collectgarbage() return 1"), "1");
        EXPECT_EQ(ScriptStorageBytes(L), filled);
        ASSERT_EQ(call("k = nil collectgarbage() collectgarbage() return 1"), "1");
        EXPECT_EQ(ScriptStorageBytes(L), before);
    }
}

// The points a path keeps (an endless lifetime keeps them all) count
// against the state's memory bound: a script adding points without end is
// stopped there, and what it held goes back with the path.
TEST_F(RenderBindings, PathPointsCountAgainstTheMemoryBound) {
    restartWithMemoryBound(size_t(16) << 20);
    // Each addPoint after the first fills in 10000 points; the path keeps
    // them all (no life time), so entries adding a few each grow it without
    // end: 60 entries would hold 3,000,001 points, 36 MiB of records alone.
    const auto fill = [&] {
        EXPECT_EQ(call("path = PathRenderer.new(ctx) path:setInsertPointsMinDistance(0.0001) "
                       "path:setContinueNewPointMaxTime(1e9) n = 0 return 1"),
                  "1");
        std::string last;
        int entries = 0;
        for (; entries < 60; ++entries) {
            last = call(
                "for j = 1, 5 do n = n + 1 path:addPoint(Vec3f.new(n * 10, 0, 0), n) end collectgarbage() return 1");
            if (last != "1") break;
        }
        EXPECT_NE(last.find("not enough memory"), std::string::npos) << last;
        return entries;
    };
    const uint64_t before = ScriptStorageBytes(L);
    const int entries = fill();
    EXPECT_LT(entries, 60);
    EXPECT_GT(entries, 2);
    // What the path held goes back with it: a new one gets as far.
    ASSERT_EQ(call("path = nil collectgarbage() collectgarbage() return 1"), "1");
    EXPECT_EQ(ScriptStorageBytes(L), before);
    EXPECT_EQ(fill(), entries);
}

// The points a trail keeps (a time of 0 keeps them all), and what its
// rebuilds make of them, count against the state's memory bound: a script
// adding points without end is stopped there, past any fixed count when
// its points are cheap and sooner the more points its smoothing inserts;
// what the trail held goes back with it.
TEST_F(RenderBindings, TrailPointsCountAgainstTheMemoryBound) {
    restartWithMemoryBound(size_t(16) << 20);
    struct Case {
        const char* smoothing;
        int fewest, most;  // points the trail gets to
    };
    int previous = 1 << 30;
    for (const Case& c : {
             Case{"t:setCurvelize(false)", 5000, 40000},
             Case{"", 1000, 5000},  // 10 points inserted a segment
             Case{"t:setCurveInsertPointCount(64)", 100, 1000},
         }) {
        SCOPED_TRACE(c.smoothing);
        const std::string fill = std::string("t = TrailRenderer.new(ctx) t:setTime(0) ") + c.smoothing + R"(
          local ok, err = pcall(function()
            for i = 1, 100000 do t:addPoint(Vec3f.new(i, 0, 0), i, false) end
          end)
          return t:getPositionCount() .. ' ' .. tostring(err))";
        const uint64_t before = ScriptStorageBytes(L);
        const std::string first = call(fill);
        const int points = std::atoi(first.c_str());
        EXPECT_GE(points, c.fewest) << first;
        EXPECT_LE(points, c.most) << first;
        EXPECT_LT(points, previous) << first;
        previous = points;
        EXPECT_NE(first.find("not enough memory"), std::string::npos) << first;
        // Its rebuild fits: the charge came with the points.
        EXPECT_EQ(call("t:updateBuffer(1) return t:getPositionCount()"), std::to_string(points));
        ASSERT_EQ(call("t = nil collectgarbage() collectgarbage() return 1"), "1");
        EXPECT_EQ(ScriptStorageBytes(L), before);
        // A new one gets as far (the heap the script holds besides moves a
        // little between the runs).
        EXPECT_NEAR(std::atoi(call(fill).c_str()), points, points / 50 + 2);
        ASSERT_EQ(call("t = nil collectgarbage() collectgarbage() return 1"), "1");
    }
    // More smoothing for the points held is charged before the rebuild that
    // would draw it: past the bound the rebuild is refused.
    const std::string refused = call(R"(
      t = TrailRenderer.new(ctx) t:setTime(0) t:setCurveInsertPointCount(0)
      for i = 1, 2000 do t:addPoint(Vec3f.new(i, 0, 0), i, false) end
      t:updateBuffer(1)
      t:setCurveInsertPointCount(64)
      local ok, err = pcall(function() t:updateBuffer(1) end)
      return t:getPositionCount() .. ' ' .. tostring(err))");
    EXPECT_EQ(refused.rfind("2000 ", 0), 0u) << refused;
    EXPECT_NE(refused.find("not enough memory"), std::string::npos) << refused;
}

// Textures the state holds for the engine objects drawing with them (a
// trail's, a material's) count against its memory bound while it holds
// them, which is until it closes: a script handing ever new pooled
// textures to a trail and releasing them is stopped at the bound. A held
// texture the script destroys stays for the trail, and the script's
// handles of it die.
TEST_F(RenderBindings, TexturesAStateHoldsAreBoundedAndOutliveTheScriptsDestroy) {
    restartWithMemoryBound(size_t(64) << 20);
    EXPECT_EQ(call(R"(
      trail = TrailRenderer.new(ctx)
      own = ctx:createTexture(4, 4)
      ownId = own:textureID()
      trail:setTexture(own, Vec4f.new(1, 1, 0, 0))
      ctx:destroyTexture(own)
      local ok, err = pcall(function() ctx:destroyTexture(own) end)
      return tostring(err))"),
              "test:7: bad argument #2 (object has been destroyed)");
    EXPECT_TRUE(glIsTexture(static_cast<GLuint>(std::stoul(eval(L, "return ownId")))));
    const std::string got = call(R"(
      held = 0
      local ok, err = pcall(function()
        for i = 1, 40 do
          local t = ctx:getTexture(1024, 1000 + i)
          trail:setTexture(t, Vec4f.new(1, 1, 0, 0))
          ctx:releaseTexture(t)
          held = held + 1
        end
      end)
      return held .. ' ' .. tostring(err))");
    const int count = std::atoi(got.c_str());
    EXPECT_GE(count, 12) << got;
    EXPECT_LE(count, 16) << got;
    EXPECT_NE(got.find("not enough memory"), std::string::npos) << got;
}

// What trees keep of a model is charged once, while any of them keeps it:
// a second load of the model takes the cached picture and is charged only
// its own meshes, a copy nothing, and the picture and meshes stay charged
// until the last tree keeping them is destroyed.
TEST_F(RenderBindings, AModelsPartsAreChargedOnceWhileAnyTreeKeepsThem) {
    const std::vector<unsigned char> black(size_t(1024) * 1024 * 4);
    ASSERT_TRUE(SavePngToFile((dir_.path() / "picture.png").c_str(), black.data(), 1024, 1024, SF_PIXEL_FORMAT_RGBA));
    dir_.write("textured.sfmodel", testing::texturedShapeBundle("picture.png"));
    const uint64_t picture = uint64_t(1024) * 1024 * 4;
    const uint64_t start = ScriptStorageBytes(L);
    auto after = [&](const char* code) {
        EXPECT_EQ(runError(L, code), "");
        return ScriptStorageBytes(L) - start;
    };
    const uint64_t one = after("a = ctx:createRendererTreeNode() a:loadModel(package_dir .. '/textured.sfmodel')");
    EXPECT_GE(one, picture);
    EXPECT_LT(one, picture + 4096);
    const uint64_t two = after("b = ctx:createRendererTreeNode() b:loadModel(package_dir .. '/textured.sfmodel')");
    EXPECT_EQ(two - one, one - picture);  // the second tree's own meshes
    EXPECT_EQ(after("c = ctx:createRendererTreeNode() c:copy(a)"), two);
    EXPECT_EQ(after("ctx:destroyRendererTreeNode(a) ctx:destroyRendererTreeNode(b)"), one);
    EXPECT_EQ(after("ctx:destroyRendererTreeNode(c)"), 0u);
}

// What a script gives back to the context's pool stays bounded there: a
// script taking and releasing textures of ever new sizes (its charge goes
// with each release) leaves at most the pool's bound of free textures,
// while the texture it released last is still the one it gets again.
TEST_F(RenderBindings, WhatAScriptReleasesToThePoolIsBounded) {
    struct Row {
        const char* loop;   // takes and releases textures; returns the last one's id
        const char* again;  // takes the last size again; returns its id
    };
    const Row rows[] = {
        // 80 targets of 4 MiB: 320 MiB.
        {"local id for i = 1, 80 do local t = ctx:getTexture(1024, 1024 + i) id = t:textureID() "
         "ctx:releaseTexture(t) end return id",
         "local t = ctx:getTexture(1024, 1104) local id = t:textureID() ctx:releaseTexture(t) return id"},
        // 200 tiny ones, of formats too.
        {"local id for i = 1, 200 do local t = ctx:getTextureFormat(1, i, i % 2 == 0 and 6408 or 6407) "
         "id = t:textureID() ctx:releaseTexture(t) end return id",
         "local t = ctx:getTextureFormat(1, 200, 6408) local id = t:textureID() ctx:releaseTexture(t) return id"},
    };
    // Eighty targets of 4 MiB take a software GL driver some hundred
    // milliseconds, several times that on a loaded machine: the clock's
    // budget of a call is not what this test is about.
    restartWith([](ScriptBudget& budget) { budget.millisecondsPerCall = 60000; });
    TexturePool* pool = ctx_.texturePool();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.loop);
        std::string last;
        {
            ScriptEntry entry(L);
            last = eval(L, row.loop);
        }
        EXPECT_LE(pool->freeCount(), TexturePool::kMaxFreeTextures);
        EXPECT_LE(pool->freeBytes(), TexturePool::kMaxFreeBytes);
        EXPECT_GT(pool->freeCount(), 0u);
        EXPECT_EQ(eval(L, row.again), last);
    }
    EXPECT_EQ(pool->occupiedCount(), 0u);
}

// What a script made and kept goes back to the context when its state
// closes: once per making, and never what the script destroyed itself.
TEST_F(RenderBindings, AClosingStateGivesBackWhatItsScriptKept) {
    ASSERT_EQ(runError(L, R"(
    kept, keptRec = filled(0, 1, 0, 1)
    assert(ctx:saveTexture(keptRec, package_dir .. '/green.png'))
    gone = ctx:createTexture(2, 2)
    ctx:destroyTexture(gone)
    loaded = ctx:loadTexture(package_dir .. '/green.png')
    again = ctx:loadTexture(package_dir .. '/green.png')
    vb = ctx:createVertexBuffer(FloatArray.new(4), STATIC_DRAW)
    fb = ctx:createFrameBuffer()
    fb:bind()
    ctx:unbindFBO()
    lr = ctx:createLightningRenderer()
    lr:update()
    sheet = ctx:createTextureSheet()
  )"),
              "");
    const GLuint kept = globalTexture("kept");
    const GLuint loaded = globalTexture("loaded");
    const GLuint buffer = static_cast<GLuint>(std::stoul(eval(L, "return vb:glID()")));
    const GLuint frameBuffer = static_cast<GLuint>(std::stoul(eval(L, "return fb:glID()")));
    ASSERT_TRUE(glIsTexture(kept));
    ASSERT_TRUE(glIsTexture(loaded));
    ASSERT_TRUE(glIsBuffer(buffer));
    ASSERT_TRUE(glIsFramebuffer(frameBuffer));
    wrapper_.reset();
    EXPECT_FALSE(glIsTexture(kept));
    EXPECT_FALSE(glIsTexture(loaded));  // both loads given back
    EXPECT_FALSE(glIsBuffer(buffer));
    EXPECT_FALSE(glIsFramebuffer(frameBuffer));
}

// Every rendering class a context hands out or a script makes, walked with
// bad receivers and arguments.
TEST_F(RenderBindings, ConformanceWalkCoversTheRenderingClasses) {
    dir_.write("sparks.sfmodel", testing::sparksBundle());
    dir_.write("shape.sfmodel", testing::shapeBundle());
    dir_.write("sparks.sfmodel", testing::sparksBundle(20000));
    const unsigned char blue[4] = {0, 0, 255, 255};
    dir_.write("svga/.keep", "");
    ASSERT_TRUE(SavePngToFile((dir_.path() / "svga/a.png").c_str(), blue, 1, 1, SF_PIXEL_FORMAT_RGBA));
    dir_.write("svga/anim.spec", R"({
    "movie": {"fps": 20, "frames": 2, "viewBox": {"width": 100, "height": 80}},
    "images": {"left": "a"},
    "sprites": [{"imageKey": "left", "frames": [
      {"alpha": 0.5, "layout": {"width": 50, "height": 80}, "transform": {"a": 1, "b": 0, "c": 0, "d": 1, "tx": 7, "ty": 0}},
      {"alpha": 1, "layout": {"width": 50, "height": 80}}]}]})");
    ASSERT_EQ(runError(L, R"(
    function other_of(cls) return cls == 'SF_Texture' and SF_FrameData.new() or SF_Texture.new() end
    -- Handles of objects the context destroyed (every other class gets the
    -- walk's own dead handle).
    function make_dead(cls)
      if cls == 'Texture' then local t = ctx:createTexture(2, 2) ctx:destroyTexture(t) return t end
      if cls == 'LightningRenderer' then
        local l = ctx:createLightningRenderer() ctx:destroyLightningRenderer(l) return l
      end
      if cls == 'RendererTreeNode' then
        local r = ctx:createRendererTreeNode() ctx:destroyRendererTreeNode(r) return r
      end
    end
    local made = {
      Context = ctx, Texture = ctx:createTexture(2, 2), Program = ctx:sharedCopyPass(),
      Render = ctx:sharedQuadRender(), Buffer = ctx:createVertexBuffer(FloatArray.new(4), STATIC_DRAW),
      RenderBuffer = ctx:createColorRenderBuffer(2, 2), FrameBuffer = ctx:createFrameBuffer(),
      Engine = ctx:engine3d(), Camera = ctx:engine3d():camera(), QuadRender = QuadRender.new(),
      LightningRenderer = ctx:createLightningRenderer(),
      TrailRenderer = TrailRenderer.new(ctx), PathRenderer = PathRenderer.new(ctx),
      TextureSheet = ctx:createTextureSheet(), PlaneRender = PlaneRender.new(1, 1, 0, 0, false),
      PixelBuffer = PixelBuffer.new(ctx, 2, 2), WebmAnimation = WebmAnimation.new(ctx), Text = Text.new(ctx),
      RendererTreeNode = ctx:createRendererTreeNode(),
    }
    lightning = made.LightningRenderer
    made.LineRenderer = lightning:getLineRenderer()
    made.MaterialLegacy = made.TrailRenderer:getMaterial()
    made.UISpriteRenderer = UISpriteRenderer.new(ctx, package_dir, true, 64)
    made.UISpriteRenderer:addSprite('svga/a.png', 0, 0, 4, 4, 0, 0, 0, Vec2f.new(0.5, 0.5), Color.new(1, 1, 1, 1))
    made.SVGA = ctx:createSVGAFromFile(package_dir .. '/svga/anim.spec', package_dir .. '/svga', false)
    sparks = ctx:createRendererTreeNode() sparks:loadModel(package_dir .. '/sparks.sfmodel')
    made.ParticleSystemRendererNodeLegacy = sparks:getParticleSystems()[1]
    shape = ctx:createRendererTreeNode() shape:loadModel(package_dir .. '/shape.sfmodel')
    made.MeshLegacy = shape:getMesh()
    made.NodeTransform = shape:getRootNode():getTransform()
    made.RendererNode = shape:getRootNode()
    made.LocusKeyFrame = LocusAnimationData.new():getValue(0)
    made.LocusCameraKeyFrame = LocusCameraAnimationData.new():getValue(0)
    function make_instance(cls) return made[cls] end
  )"),
              "");
    lua_Integer calls = 0;
    std::string walked;
    EXPECT_EQ((testing::Join<testing::CoreClasses, testing::MathClasses, testing::RecordClasses,
                             testing::RenderClasses>::Walk(L, &calls, &walked)),
              "");
    EXPECT_GT(calls, 1000);
    for (const char* cls : {"UISpriteRenderer", "SVGA", "ParticleSystemRendererNodeLegacy", "MeshLegacy",
                            "MaterialLegacy", "NodeTransform", "RendererNode", "LocusKeyFrame", "LocusAnimationData",
                            "LocusCameraKeyFrame", "LocusCameraAnimationData", "TrailRenderer", "RendererTreeNode"})
        EXPECT_NE(walked.find(std::string(" ") + cls + " "), std::string::npos) << cls << " was not walked";
    ASSERT_EQ(runError(L, "ctx:destroyLightningRenderer(lightning)"), "");
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    while (glGetError() != GL_NO_ERROR) {}
}

// A making or loading that gives no object answers one nil, as every bound
// member with an object result does, also when the path is refused: a
// script passing the result on (tostring, a table constructor) sees one
// value.
// The context's members take the last values of a call as their
// arguments, as every bound member does: values between the context and
// those are left unused.
TEST_F(RenderBindings, ContextMembersTakeTheLastValuesOfACall) {
    lua_pushstring(L, kVertex);
    lua_setglobal(L, "vs");
    lua_pushstring(L, kFragment);
    lua_setglobal(L, "fs");
    expectRows({
        {"local t = ctx:createTexture(7, 3, 5) return t:width() .. 'x' .. t:height()", "3x5"},
        {"local t = ctx:getTexture(7, 2.9, 4) return t:width() .. 'x' .. t:height()", "2x4"},
        {"local t = ctx:getTextureFormat(7, 6, 2, 6408) return t:width() .. 'x' .. t:height()", "6x2"},
        {"local t = ctx:createTextureWithParams(1, 4, 3, 6408, 9729, 33071, false) return t:width() .. 'x' .. "
         "t:height()",
         "4x3"},
        {"local p = ctx:createCustomShaderPass('not a shader', vs, fs) return tostring(p ~= nil)", "true"},
        {"local s = ctx:createTextureSheet() return tostring(ctx:destroyTextureSheet(7, s))", "true"},
        {"local l = ctx:createLightningRenderer() ctx:destroyLightningRenderer(7, l) return 'destroyed'", "destroyed"},
    });
    eval(L, "ctx:setViewport(1, 2, 3, 4, 5)");
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{2, 3, 4, 5}));
}

constexpr char kLevelFragment[] = R"(#version 120
uniform int level;
void main() { gl_FragColor = vec4(float(level), 0.0, 0.0, 1.0); })";

// Integer arguments are numbers truncated toward zero to 64 bits of which
// the low 32 are passed: no number is refused for its size, NaN and numbers
// beyond 64 bits pass 0, and what is no number passes 0.
TEST_F(RenderBindings, IntegerArgumentsKeepTheirLowThirtyTwoBits) {
    lua_pushstring(L, kVertex);
    lua_setglobal(L, "vs");
    lua_pushstring(L, kLevelFragment);
    lua_setglobal(L, "fs");
    ASSERT_EQ(runError(L, "p = ctx:createCustomShaderPass(vs, fs) assert(p) p:use()"), "");
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    ASSERT_NE(program, 0);
    const GLint level = glGetUniformLocation(GLuint(program), "level");
    ASSERT_GE(level, 0);
    const struct {
        const char* value;
        GLint passed;
    } uniforms[] = {
        {"2^32 + 5", 5},     {"4294967301", 5}, {"2.9", 2}, {"-2.9", -2}, {"-2^31 - 1", 2147483647},
        {"2^31", INT32_MIN}, {"1e300", 0},      {"0/0", 0}, {"2^63", 0},  {"-1/0", 0},
        {"'12'", 12},        {"'2^32'", 0},     {"nil", 0}, {"true", 0},  {"{}", 0},
    };
    for (const auto& u : uniforms) {
        glUniform1i(level, 99);
        ASSERT_EQ(runError(L, std::string("p:setUniform1i('level', ") + u.value + ")"), "") << u.value;
        GLint read = 99;
        glGetUniformiv(GLuint(program), level, &read);
        EXPECT_EQ(read, u.passed) << u.value;
    }
    // A frame buffer name, a texture size and a pixel buffer's size alike.
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    lua_pushinteger(L, lua_Integer(framebuffer));
    lua_setglobal(L, "fbo");
    ASSERT_EQ(runError(L, "t = ctx:createTexture(4, 4) t:bindFBO(fbo + 2^32)"), "");
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(GLuint(bound), framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    expectRows({
        {"local t = ctx:getTexture(2^32 + 8, 2^33 + 2) return t:width() .. 'x' .. t:height()", "8x2"},
        {"local t = ctx:createTexture(-2^32 + 3, 4.9) return t:width() .. 'x' .. t:height()", "3x4"},
        {"return tostring(PixelBuffer.new(ctx, 2^32 + 4, 4) ~= nil)", "true"},
    });
    // 9000 x 4: its two RGBA buffers are what the state is charged.
    const uint64_t before = ScriptStorageBytes(L);
    ASSERT_EQ(runError(L, "wide = PixelBuffer.new(ctx, 2^32 + 9000, 4)"), "");
    EXPECT_EQ(ScriptStorageBytes(L) - before, 2u * 9000u * 4u * 4u);
}

TEST_F(RenderBindings, MakersThatGiveNothingAnswerNil) {
    const char* calls[] = {
        "ctx:loadTexture('')",
        "ctx:loadTexture('/etc/passwd.png')",
        "ctx:loadTextureFromFile('', 3553, 9729, 33071, false, false)",
        "ctx:loadTextureFromFilesRGB('/etc/x.png', 3553, 9729, 33071, false, false, false)",
        "ctx:createSVGAFromFile(package_dir .. '/a.json', '', false)",
        "ctx:createSVGAFromFile('/etc/a.spec', '', false)",
        "ctx:createSVGAFromFile(package_dir .. '/none.spec', '', false)",
        "ctx:createTextureRef(nil)",
        "ctx:createVertexBuffer(nil, 0)",
        "ctx:createIndexBuffer(nil, 0)",
    };
    for (const char* call : calls)
        EXPECT_EQ(eval(L, std::string("return select('#', ") + call + ") .. ' ' .. tostring(" + call + ")"), "1 nil")
            << call;
}

}  // namespace
}  // namespace SaffraFilter::LuaCpp
