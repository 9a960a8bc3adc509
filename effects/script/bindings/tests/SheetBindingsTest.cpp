// Texture sheets, plane renders, pixel buffers and the WebM placeholder
// driven by scripts on a real GL context: sheets from images written into
// the script's package, a plane drawn and read back through a pixel buffer
// (one read behind), and the refusals: images outside the package, frame
// indices past the sheet, byte arrays too small for the picture, oversized
// buffers, instanced draws without a program.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "effects/foundation/PngIO.h"
#include "effects/render/Context.h"
#include "effects/render/Text.h"
#include "effects/script/bindings/tests/ScriptGLFixture.h"
#include "effects/script/core/DocGen.h"
#include "effects/script/core/LuaBinding.h"
#include "effects/script/core/LuaSandbox.h"
#include "effects/script/core/LuaWrapper.h"
#include "effects/script/core/tests/ScriptTestSupport.h"
#include "effects/script/math/MathBindings.h"
#include "effects/svga/SVGA.h"
#include "effects/script/scripted/EngineRecords.h"
#include "effects/svga/SVGA.h"
#include "testing/TempDir.h"
#include "testing/WaitUntil.h"

namespace SaffraFilter::LuaCpp {
namespace {

using testing::Case;
using testing::eval;
using testing::runError;

constexpr char kPrelude[] = R"(
function err(f, ...)
  local ok, m = pcall(f, ...)
  if ok then return 'no error' end
  return (tostring(m):gsub('^test:%d+: ', ''))
end
vs = [[#version 120
attribute vec3 aPosition;
void main() { gl_Position = vec4(aPosition, 1.0); }]]
fs = [[#version 120
uniform vec4 colour;
void main() { gl_FragColor = colour; }]]
)";

class SheetBindings : public testing::ScriptGLTest {
protected:
    SheetBindings() : ScriptGLTest("orvane-script-sheet") {}
    void SetUp() override {
        LoggingGLTest::SetUp();
        const unsigned char red[16] = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
        ASSERT_TRUE(SavePngToFile((dir_ / "a.png").c_str(), red, 2, 2, SF_PIXEL_FORMAT_RGBA));
        ASSERT_TRUE(SavePngToFile((dir_ / "b.png").c_str(), red, 2, 2, SF_PIXEL_FORMAT_RGBA));
        startScript(kPrelude);
    }
};

// One class's documentation records in order: "name@since" for a member
// with empty texts, the description, the parameters and the return texts
// after it when it has any; "!" marks a class function, "." a property.
std::string documented(const DocGen& gen, const char* name) {
    std::string out;
    for (const auto& c : gen.classes()) {
        if (c.name != name) continue;
        for (const auto& m : c.methods) {
            out += (out.empty() ? "" : " ") + m.name + (m.isStatic ? "!" : "") + "@" + m.since;
            std::string texts = m.description;
            for (const auto& p : m.params) texts += "|" + p.type + " " + p.description;
            if (!m.returnType.empty() || !m.returnDescription.empty())
                texts += "->" + m.returnType + " " + m.returnDescription;
            if (!texts.empty()) out += "{" + texts + "}";
        }
        for (const auto& p : c.properties)
            out += " ." + p.name + "@" + p.since + "{" + p.description + ":" + p.type + "}";
    }
    return out;
}

// What an engine start hands a documentation collector.
void collectEngineDocs(DocGen& gen) {
    InstallMathClasses();
    _docGen = &gen;
    {
        luaWrapper w;
        RegisterEngineRecords(w.getRaw());
    }
    _docGen = nullptr;
}

// With a documentation collector installed, the rendering and animation
// classes record their constructors, methods and class functions: most
// since 3.6 with empty texts, the rest with the texts of their own.
TEST(RenderingDocumentation, TheCollectorReceivesTheRenderingClasses) {
    DocGen gen;
    collectEngineDocs(gen);
    const char* const ctx = "|[Context](#context) context";
    const std::pair<const char*, std::string> rows[] = {
        {"LocusCameraAnimationData",
         "new@4.3{constructor, no param} loadFromFile@3.6 clear@3.6 isEmpty@3.6 getCameraType@3.6 "
         "getValue@4.3{get value by time|float time->[CameraKeyFrame](#cameraKeyFrame) }"},
        {"WebmAnimation", std::string("new@3.9{constructor, 1 param") + ctx +
                              "} load@3.6 width@3.6 height@3.6 duration@3.6 getFrame@3.6 seek@3.6"},
        {"Text", std::string("new@4.0{constructor, 1 param") + ctx +
                     "} setFont@3.6 setFontWithOutline@3.6 setString@3.6 getTexture@3.6 setColor@3.6 "
                     "setAlpha@3.6 setFontSize@3.6 setBold@3.6 setShadow@3.6 setSpacing@3.6 "
                     "setDirection@3.6 setAlignment@3.6 setOutlineColor@3.6 setOutlineAlpha@3.6 "
                     "setLeading@3.6 getRasterPositions@3.6"},
        {"SVGA",
         "load@3.6 isLoaded@3.6 viewWidth@3.6 viewHeight@3.6 frames@3.6 fps@3.2{get fps->int fps} "
         "setFixedTextureMaxSize@3.6 applyRGBA@3.6 render@3.6 setRect@3.6 getSpriteTransform@3.6 "
         "setSpriteVisible@3.6 getSpriteAlpha@3.6 setImageForSprite@3.6 enableRenderToOuputDirect@3.6"},
        {"PlaneRender",
         "new@3.2{constructor, 5 param|float width|float height|float offsetX|float "
         "offsetY|bool bDynamic} draw@3.6 drawInstanced@3.6"},
        {"PixelBuffer",
         std::string("new@4.4{constructor, 3 param") + ctx + "|int width|int height} new@4.5{constructor, 4 param" +
             ctx +
             "|int width|int height|int format} copyToMemory@4.4{copy tex to memory|[SF_Texture](#sf_texture) texture to "
             "save|[ByteArray](#bytearray) data->void }"},
        {"TrailRenderer",
         std::string("new@3.3{constructor, 1 param") + ctx +
             "} update@3.6 addPoint@3.6 updateBuffer@3.6 render@3.6 setShader@3.6 setTexture@3.6 "
             "setTextureMode@3.6 setTextureTilingRate@3.6 getMaterial@3.6 setMinVertexDistance@3.6 "
             "setWidthCurve@3.6 setWidthMultiplier@3.6 setColorGradient@3.6 setTime@3.6 setCurvelize@3.6 "
             "setCurveInsertPointCount@3.6 clear@3.6 getPositionCount@3.6 getPosition@3.6"},
        {"LightningRenderer",
         "update@3.6 render@3.6 setBegin@3.6 setEnd@3.6 setOffset@3.6 setDepth@3.6 getLineRenderer@3.6"},
        {"LineRenderer",
         "update@3.6 render@3.6 setShader@3.6 setPoints@3.6 setLineWidth@3.6 setColor@3.6 setTexture@3.6"},
        {"PathRenderer", std::string("new@3.2{constructor, 1 param") + ctx +
                             "} setPointLifeTime@3.6 setInsertPointsMinDistance@3.6 setNewPointMinDistance@3.6 "
                             "setContinueNewPointMaxTime@3.6 addPoint@3.6 clearPoints@3.6 update@3.6 getPoints@3.6"},
        {"AnimationCurve", "new@3.3{constructor, no param} addKey@3.6 evaluate@3.6"},
        {"Gradient", "new@3.3{constructor, no param} addKeyColor@3.6 addKeyAlpha@3.6 evaluate@3.6"},
        {"Texture",
         "width@3.6 height@3.6 toSFTexture@3.6 textureID@3.6 getDataCopy@3.6 genMipmap@3.6 bindFBO@3.6 "
         "copyToMemory@4.4{copy text to memory|[ByteArray](#bytearray) data|int fbo|int format->bool } "
         "update@3.6{update texture pixels|int x offset|int y offset|int width|int height|int format|int "
         "type|[ByteArray](#bytearray) data->void }"},
        {"TextureSheet",
         "clear@3.6 load@4.0{load image animation sequence|string[] image file list|string res dir|int frame "
         "interval|bool async or not->bool succeed to load or not} isLoaded@3.6 frame@4.0{get frame texture|int "
         "frame index->[Texture](#texture) frame texture} FPS@3.6 frames@3.6 setFrameInterval@3.6"},
        {"NodeTransform",
         "find@3.6 updateTransform@3.6 .renderer@3.6{renderer:[RendererNode](#renderernode)} "
         ".localPosition@3.6{localPosition:[Vec3f](#vec3f)} .localRotation@3.6{localRotation:[Quaternion](#quaternion)} "
         ".localScale@3.6{localScale:[Vec3f](#vec3f)}"},
        {"RendererNode", "getTransform@3.6"},
        {"ParticleSystemRendererNodeLegacy",
         "play@3.6 pause@3.6 stop@3.6 restart@3.6 enableInstanceRenderMode@3.6 copyModules@3.6"},
    };
    for (const auto& [name, expected] : rows) EXPECT_EQ(documented(gen, name), expected) << name;

    // Classes of many plain members: how many of each kind, all since 3.6.
    const struct {
        const char* name;
        int methods, statics;
    } counts[] = {{"RendererTreeNode", 32, 3}, {"MaterialLegacy", 17, 0}, {"MeshLegacy", 11, 0}};
    for (const auto& row : counts) {
        int methods = 0, statics = 0;
        for (const auto& c : gen.classes())
            if (c.name == row.name)
                for (const auto& m : c.methods) {
                    EXPECT_EQ(m.since + m.description, "3.6") << row.name << ' ' << m.name;
                    ++(m.isStatic ? statics : methods);
                }
        EXPECT_EQ(methods, row.methods) << row.name;
        EXPECT_EQ(statics, row.statics) << row.name;
    }
    const std::string matrix =
        "|[Matrix4f](#matrix4f) sprite matrix|[Color](#color) sprite color|[Vec4f](#vec4f) "
        "sprite uv scale offset->void }";
    EXPECT_EQ(documented(gen, "UISpriteRenderer"),
              "new@3.2{constructor, 3 param" + std::string(ctx) +
                  "|string res dir|bool enable auto batch or not} new@4.5{constructor, 4 param" + ctx +
                  "|string res dir|bool enable auto batch or not|int atlas size} getScreenSize@3.6 setScreenSize@3.6 "
                  "setTargetSize@3.6 getGameSize@3.6 getSpriteScale@3.6 enableSpriteScale@3.6 setBlendMode@3.6 "
                  "getAtlasTexture@3.6 drawSprite@3.2{draw sprite|string sprite image file name" +
                  matrix + " drawSpriteWithTexture@3.2{draw sprite with texture|[Texture](#texture) sprite texture" +
                  matrix +
                  " drawSpriteWithTextureAndProgram@4.5{draw sprite with texture and program|[Texture](#texture) "
                  "sprite texture|[Program](#program) program" +
                  matrix +
                  " addInstance@3.6 updateInstance@3.6 clearInstances@3.6 drawSpriteInstanced@3.6 addSprite@3.6 "
                  "setSpriteColor@3.6 setSpriteVisible@3.6 isSpriteVisible@3.6 getSpritePos@3.6 setSpritePos@3.6 "
                  "getSpriteSize@3.6 setSpriteSize@3.6 setSpriteName@3.6 setSpriteUVScaleOffset@3.6 removeSprite@3.6 "
                  "clearSprite@3.6 updateSprites@3.6 drawSprites@3.6 drawSpritesMirror@3.6 BuildSpriteMatrix!@3.6");
}

TEST_F(SheetBindings, ASheetLoadsImagesOfItsPackageAndHandsOutFramesThatStay) {
    ASSERT_EQ(runError(L, "sheet = ctx:createTextureSheet()"), "");
    expectRows({
        {"return sheet:FPS() .. ' ' .. sheet:frames() .. ' ' .. tostring(sheet:isLoaded())", "1000 0 false"},
        {"return sheet:load({'a.png', '../outside.png'}, package_dir, 40, false)", "false"},
        {"return sheet:load({'a.png'}, '/etc', 40, false)", "false"},
        {"return sheet:load({'a.png', 'b.png'}, package_dir, 40, false)", "true"},
        {"return sheet:frames() .. ' ' .. sheet:FPS()", "2 25"},
        {"return sheet:frame(1):width()", "2"},
        {"return tostring(sheet:frame(2)) .. ' ' .. tostring(sheet:frame(-1))", "nil nil"},
        // An interval keeps its low 32 bits: -1 is the longest, 0 frames a
        // second; 0 counts as 1 ms.
        {"sheet:setFrameInterval(-1) return sheet:FPS()", "0"},
        {"sheet:setFrameInterval(30) return sheet:FPS()", "33"},
        {"sheet:setFrameInterval(0) return sheet:FPS()", "1000"},
        {"sheet:setFrameInterval(4294967336) return sheet:FPS()", "25"},
        {"return tostring(sheet:load({'a.png', 'b.png'}, package_dir, -1, false)) .. ' ' .. sheet:FPS()", "true 0"},
        {"return tostring(sheet:load({'a.png', 'b.png'}, package_dir, 40, false)) .. ' ' .. sheet:FPS()", "true 25"},
        // A sheet takes any number of images.
        {"local many = {} for i = 1, 4097 do many[i] = 'a.png' end return sheet:load(many, package_dir, 40, false)",
         "true"},
        {"return sheet:frames() .. ' ' .. sheet:frame(4096):width()", "4097 2"},
        // A value that is no table loads an empty sequence.
        {"return tostring(sheet:load(nil, package_dir, 40, false)) .. ' ' .. sheet:frames() .. ' ' .. "
         "tostring(sheet:isLoaded())",
         "true 0 true"},
        {"return tostring(sheet:load('a.png', package_dir, 40, false)) .. ' ' .. sheet:frames()", "true 0"},
        {"return tostring(sheet:load({'a.png', 'b.png'}, package_dir, 40, false)) .. ' ' .. sheet:frames()", "true 2"},
    });
    EXPECT_EQ(logged("image outside the effect package"), 2u);
    // A frame taken by the script stays a texture after its sheet is gone.
    ASSERT_EQ(runError(L, "kept = sheet:frame(0) id = kept:textureID() ctx:destroyTextureSheet(sheet)"), "");
    EXPECT_TRUE(glIsTexture(static_cast<GLuint>(std::stoul(eval(L, "return id")))));
    EXPECT_EQ(eval(L, "return kept:width()"), "2");
    EXPECT_EQ(eval(L, "return err(function() return sheet:frames() end)"),
              "bad argument #1 (object has been destroyed)");
}

// A sheet's frames as a script sees them: nil before a load, past the names
// and after a clear, each told in the engine's log; two reads of one frame
// are two handles of one texture.
TEST_F(SheetBindings, FramesOutsideTheSheetAreNilAndLogged) {
    ASSERT_EQ(runError(L, "s = ctx:createTextureSheet()"), "");
    expectRows({
        {"return tostring(rawget(Texture, 'new')) .. tostring(rawget(TextureSheet, 'new'))", "nilnil"},
        {"return tostring(s:frame(0))", "nil"},
        {"return tostring(s:load({'a.png', 'b.png', 'a.png'}, package_dir, 40, false))", "true"},
        {"return tostring(s:isLoaded()) .. ' ' .. s:frames()", "true 3"},
        {"return tostring(s:frame(3)) .. tostring(s:frame(-1))", "nilnil"},
        {"return tostring(s:frame(2.9) ~= nil)", "true"},
        {"local a, b = s:frame(0), s:frame(0) return tostring(a == b) .. ' ' .. tostring(a:textureID() == b:textureID())",
         "false true"},
        {"s:clear() return tostring(s:isLoaded()) .. ' ' .. tostring(s:frame(0)) .. ' ' .. s:frames()", "false nil 3"},
        {"return tostring(s:load({}, package_dir, 40, true)) .. ' ' .. tostring(s:isLoaded()) .. ' ' .. s:frames()",
         "true true 0"},
    });
    EXPECT_EQ(logged("TextureSheet is not loaded"), 2u);
    EXPECT_EQ(logged("TextureSheet current frame is invalid: 3"), 1u);
    EXPECT_EQ(logged("TextureSheet current frame is invalid: -1"), 1u);
}

// A sheet loading its pictures at once is charged for them (2 x 2 texels
// each here); a frame the script takes moves its share to the state's
// hold, which outlasts the sheet: nothing is charged twice or lost.
TEST_F(SheetBindings, ASheetsChargeMovesToTheFramesTheScriptHolds) {
    const uint64_t start = ScriptStorageBytes(L);
    ASSERT_EQ(
        runError(L, "sheet = ctx:createTextureSheet() assert(sheet:load({'a.png', 'b.png'}, package_dir, 40, true))"),
        "");
    EXPECT_EQ(ScriptStorageBytes(L) - start, 32u);
    ASSERT_TRUE(orvane::testing::waitUntil([&] {
        ctx_.applyPerformFunctions();
        return eval(L, "return tostring(sheet:isLoaded())") == "true";
    }));
    ASSERT_EQ(runError(L, "first = sheet:frame(0) again = sheet:frame(0)"), "");
    EXPECT_EQ(ScriptStorageBytes(L) - start, 32u);
    ASSERT_EQ(runError(L, "ctx:destroyTextureSheet(sheet)"), "");
    EXPECT_EQ(ScriptStorageBytes(L) - start, 16u);
    EXPECT_EQ(eval(L, "return first:width()"), "2");
}

TEST_F(SheetBindings, APlaneDrawsAndAPixelBufferReadsItBackOneCallBehind) {
    ASSERT_EQ(runError(L, R"(
    target = ctx:createTexture(8, 8)
    rec = target:toSFTexture()
    ctx:bindFBO(rec)
    ctx:setClearColor(0, 0, 0, 1)
    ctx:clearColorBuffer()
    ctx:setViewport(0, 0, 8, 8)
    p = ctx:createCustomShaderPass(vs, fs)
    p:use()
    local c = FloatArray.new(4) c:copyFromTable({0, 1, 0, 1})
    p:setUniform4fv('colour', 1, c)
    plane = PlaneRender.new(2, 2, -1, -1, false)
    plane:draw(p, false)
    pb = PixelBuffer.new(ctx, 8, 8)
    bytes = ByteArray.new(8 * 8 * 4)
    function green() return bytes:get(1) .. ' ' .. bytes:get(8 * 8 * 4 - 3) end
  )"),
              "");
    // The first read delivers what no read filled yet: zeros. The second
    // delivers the first's picture.
    expectRows({
        {"pb:copyToMemory(rec, bytes) return green()", "0 0"},
        {"pb:copyToMemory(rec, bytes) return green()", "255 255"},
    });
    expectRows({
        // One byte short of the picture: nothing is read.
        {"local b = ByteArray.new(8 * 8 * 4 - 1) b:set(1, 7) pb:copyToMemory(rec, b) return b:get(1)", "7"},
        // Another array class holds no bytes: nothing is written.
        {"local f = FloatArray.new(256) f:set(1, 7) pb:copyToMemory(rec, f) return f:get(1)", "7"},
        // A value that is no texture record is none: nothing is read, and no
        // script error.
        {"local b = ByteArray.new(8 * 8 * 4) b:set(1, 7) pb:copyToMemory(nil, b) pb:copyToMemory({}, b) "
         "pb:copyToMemory(5, b) return b:get(1)",
         "7"},
        // 2^30 instances would hold the GL for minutes: a draw takes at most 2^20.
        {"ctx:bindFBO(rec) plane:drawInstanced(p, 1 << 30) return 1", "1"},
        // No program, or a count below 0: the engine draws nothing, and the
        // binder has nothing to say of it.
        {"ctx:bindFBO(rec) plane:drawInstanced(nil, 3) plane:drawInstanced(p, -1) return 1", "1"},
        // A record of no picture reads nothing, and that is not reported;
        // the next read delivers the picture as before.
        {"local b = ByteArray.new(4) b:set(0, 7) local none = target:toSFTexture() none.width = -3 "
         "pb:copyToMemory(SF_Texture.new(), b) pb:copyToMemory(none, b) "
         "pb:copyToMemory(rec, bytes) return b:get(0) .. ' ' .. green()",
         "7 255 255"},
        // A side below 0 is an empty buffer, as the engine makes it.
        {"local e = PixelBuffer.new(ctx, -4, 8) local b = ByteArray.new(4) b:set(0, 7) "
         "e:copyToMemory(rec, b) return tostring(e ~= nil) .. b:get(0)",
         "true7"},
        {"return tostring(rawget(PlaneRender, 'draw') == nil and plane.draw ~= nil)", "true"},
        // A buffer reads through its context: without one there is none.
        {"return err(PixelBuffer.new, nil, 8, 8)", "bad argument #1 (Context expected, got nil)"},
        {"return err(PixelBuffer.new, {}, 8, 8, 6407)", "bad argument #1 (Context expected, got table)"},
    });
    EXPECT_EQ(logged("does not fit the 255 bytes given"), 1u);
    EXPECT_EQ(logged("a 0 x 0 picture"), 0u);
    EXPECT_EQ(logged("a -3 x 8 picture"), 0u);
    EXPECT_EQ(logged("PlaneRender:drawInstanced"), 1u);
    EXPECT_EQ(logged("PlaneRender:drawInstanced, 1073741824 instances of a program."), 1u);
    // A buffer is as large as the state's memory bound lets its two
    // buffers be: a side past 8192 reads back its row, and 100000 x 100000
    // (80 GB) is refused before anything is made.
    ScriptEntry entry(L);
    expectRows({
        {"local wide = ctx:createTexture(9000, 1) local r = wide:toSFTexture() ctx:bindFBO(r) "
         "ctx:setViewport(0, 0, 9000, 1) ctx:setClearColor(0, 1, 0, 1) ctx:clearColorBuffer() "
         "local w = PixelBuffer.new(ctx, 9000, 1) local b = ByteArray.new(9000 * 4) "
         "w:copyToMemory(r, b) w:copyToMemory(r, b) return b:get(1) .. ' ' .. b:get(9000 * 4 - 3)",
         "255 255"},
        {"return err(PixelBuffer.new, ctx, 100000, 100000)",
         "not enough memory: 80000000000 bytes more of engine storage would pass the script's 268435456"},
    });
}

TEST_F(SheetBindings, TheWebmPlaceholderAnswersFailureAndZero) {
    expectRows({
        {"w = WebmAnimation.new(ctx) return tostring(w:load('a.webm'))", "false"},
        {"return w:width() + w:height()", "0"},
        {"return math.type(w:duration()) .. ' ' .. w:duration()", "integer 0"},
        {"local t = SF_Texture.new() t.width = 5 return tostring(w:getFrame(i64.new(0), t)) .. ' ' .. t.width",
         "false 5"},
        {"w:seek(i64.new(10)) return 1", "1"},
        // A plain number is no int64 position: it reads as position 0.
        {"return err(w.seek, w, 10)", "no error"},
        {"local t = SF_Texture.new() t.width = 5 return tostring(w:getFrame(5, t)) .. ' ' .. t.width", "false 5"},
        // Arguments of any kind answer failure, never a script error.
        {"w:seek(10) w:seek(nil) return 1", "1"},
        {"return tostring(w:getFrame(10, nil)) .. ' ' .. tostring(w:getFrame('x', {}))", "false false"},
        // It uses no context, so what stands in its place does not matter.
        {"return tostring(WebmAnimation.new(nil):load('a')) .. tostring(WebmAnimation.new({}):width())", "false0"},
        {"return SF_Result_Success .. SF_Result_Failed", "01"},
    });
}

TEST_F(SheetBindings, LocusTracksSampleTheirJsonKeysWithAnEaseCurve) {
    dir_.write("locus.json", R"({"smoothMode": 1, "keyCount": 2,
    "keys": [{"time": 0, "translateX": 0, "alpha": 1}, {"time": 1, "translateX": 10, "alpha": 0}]})");
    dir_.write("camera.json", R"({"cameraType": 2, "keyCount": 2,
    "keys": [{"time": 0, "fov": 30}, {"time": 2, "fov": 60}]})");
    // More keys announced than the file holds: the keys there are read.
    dir_.write("short.json", R"({"keyCount": 100000, "keys": [{"time": 1, "alpha": 0.25}]})");
    // A track file of the same form beside the package, not in it.
    const orvane::testing::TempDir outside("orvane-locus-outside");
    const std::string stray =
        outside.write("stray.json", R"({"keyCount": 1, "keys": [{"time": 0.5, "alpha": 0.125}]})");
    lua_pushstring(L, stray.c_str());
    lua_setglobal(L, "stray");
    ASSERT_EQ(runError(L, "d = LocusAnimationData.new() ok = d:loadFromFile(package_dir .. '/locus.json')"), "");
    expectRows({
        {"return tostring(ok)", "true"},
        // Flat tangents between keys: 3s^2 - 2s^3 of the way.
        {"return d:getValue(0.25).translateX", "1.5625"},
        {"return d:getValue(0.5).translateX .. ' ' .. d:getValue(0.5).alpha", "5 0.5"},
        // Channels without keys give their defaults.
        {"return d:getValue(0.5).scaleX .. ' ' .. d:getValue(0.5).blurWidthOffset", "1 1"},
        {"local f = d:getValue(0.5) f.translateX = 99 return d:getValue(0.5).translateX", "5"},
        {"d:clear() return d:getValue(0.5).translateX", "0"},
        {"return tostring(d:loadFromFile('/etc/hostname'))", "false"},
        // A file outside the package is not read, whatever it holds.
        {"return tostring(d:loadFromFile(stray)) .. ' ' .. d:getValue(0.5).alpha", "false 1"},
        {"return tostring(d:loadFromFile(package_dir .. '/missing.json'))", "false"},
        // A path that is no text is no path: refused as such, not read as a failed load.
        {"return err(d.loadFromFile, d, nil)", "bad argument #2 to '?' (string expected, got nil)"},
        {"return err(LocusCameraAnimationData.new().loadFromFile, LocusCameraAnimationData.new(), {})",
         "bad argument #2 to '?' (string expected, got table)"},
        {"local s = LocusAnimationData.new() s:loadFromFile(package_dir .. '/short.json') return s:getValue(1).alpha",
         "0.25"},
        {"c = LocusCameraAnimationData.new() return tostring(c:isEmpty())", "true"},
        {"c:loadFromFile(package_dir .. '/camera.json') return c:getCameraType() .. ' ' .. c:getValue(1).fov", "2 45"},
        {"return string.format('%.2f', c:getValue(1).positionZ)", "4452.70"},
        {"return LocusAnimationData.new():getValue(0).scaleY .. ' ' .. LocusCameraAnimationData.new():getValue(0).targetX",
         "1 0"},
        // Key frames come only from a track.
        {"return tostring(rawget(LocusKeyFrame, 'new')) .. ' ' .. tostring(rawget(LocusCameraKeyFrame, 'new'))",
         "nil nil"},
    });
    EXPECT_EQ(logged("path outside the effect package: [/etc/hostname]"), 1u);
    EXPECT_EQ(logged("path outside the effect package: [" + stray + "]"), 1u);
}

// Every bound class answers a call with fewer values than its receiver and
// parameters need by a script error, before its member runs (the receiver
// is never read as a parameter); with exactly enough the member runs, and
// with more its parameters take the last values.
TEST_F(SheetBindings, ACallWithTooFewValuesNeverReachesTheMember) {
    dir_.write("locus.json", R"({"keyCount": 2,
    "keys": [{"time": 0, "translateX": 0}, {"time": 1, "translateX": 10}]})");
    ASSERT_EQ(runError(L,
                       "d = LocusAnimationData.new() d:loadFromFile(package_dir .. '/locus.json') "
                       "v = Vec3f.new(1, 2, 3) text = Text.new(ctx)"),
              "");
    expectRows({
        // A track method: the track read as the time would be time 0.
        {"return err(d.getValue, d)", "wrong number of arguments: 1 expected, 0 given"},
        {"return d:getValue(1).translateX", "10"},
        {"return d:getValue(0, 1).translateX", "10"},
        // A value class's method and its class function.
        {"return err(v.dot, v)", "wrong number of arguments: 1 expected, 0 given"},
        {"return v:dot(Vec3f.new(1, 1, 1))", "6"},
        {"return v:dot(v, Vec3f.new(1, 1, 1))", "6"},
        {"return err(Quaternion.EulerDegree, 0, 90)", "wrong number of arguments: 3 expected, 2 given"},
        {"return string.format('%.3f', Quaternion.EulerDegree(0, 90, 0).y)", "0.707"},
        {"return string.format('%.3f', Quaternion.EulerDegree(90, 0, 90, 0).y)", "0.707"},
        // A text: the call changes nothing.
        {"return err(text.setFontSize, text)", "wrong number of arguments: 1 expected, 0 given"},
        {"return err(text.setFontSize, text, 12)", "no error"},
        // The context's own members, which read their arguments themselves.
        {"return err(ctx.getTexture, ctx, 2)", "wrong number of arguments: 2 expected, 1 given"},
        {"return err(ctx.setViewport, ctx, 0, 0, 2)", "wrong number of arguments: 4 expected, 3 given"},
        {"return err(ctx.setViewport, ctx, 9, 0, 0, 2, 2)", "no error"},
        {"return d:getValue(1).translateX .. ' ' .. v.x", "10 1"},
    });
}

// With a documentation collector installed, the locus classes hand it their
// texts: every channel of both key frames with its words and since-version,
// and the layer track's constructor and three members.
TEST(LocusDocumentation, TheCollectorReceivesTheLocusClassesTexts) {
    DocGen gen;
    collectEngineDocs(gen);
    auto find = [&](const char* name) -> const DocGen::Class* {
        for (const DocGen::Class& c : gen.classes())
            if (c.name == name) return &c;
        return nullptr;
    };
    struct Row {
        const char* name;
        size_t count;
        const char* first;
        const char* last;
    } rows[] = {
        {"LocusKeyFrame", 24, "translateX|translate x|4.0|float", "blurHeightOffset|blur height offset|4.0|float"},
        {"LocusCameraKeyFrame", 13, "positionX|position x|4.3|float", "fov|fov|4.3|float"},
    };
    auto text = [](const DocGen::Property& p) { return p.name + "|" + p.description + "|" + p.since + "|" + p.type; };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const DocGen::Class* c = find(r.name);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(c->properties.size(), r.count);
        EXPECT_EQ(text(c->properties.front()), r.first);
        EXPECT_EQ(text(c->properties.back()), r.last);
        EXPECT_TRUE(c->methods.empty());
    }
    const DocGen::Class* key = find("LocusKeyFrame");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(text(key->properties[9]), "orientationX|orientation x|4.3|float");
    EXPECT_EQ(text(key->properties[20]), "maskAlpha|mask alpha|4.0|float");
    const DocGen::Class* track = find("LocusAnimationData");
    ASSERT_NE(track, nullptr);
    std::string methods;
    for (const DocGen::Method& m : track->methods) {
        methods += (m.isConstructor ? "ctor:" : "") + m.name + "|" + m.description + "|" + m.since + "|" + m.returnType;
        for (const DocGen::Param& p : m.params) methods += "|" + p.type + ":" + p.description;
        methods += "\n";
    }
    EXPECT_EQ(methods,
              "ctor:new|constructor, no param|4.0|\nloadFromFile||3.6|\nclear||3.6|\n"
              "getValue|get value by time|4.0|[LocusKeyFrame](#locuskeyframe)|float:time\n");
}

TEST_F(SheetBindings, AnSvgaAnimationAnswersForItsSpritesAndStaysInItsPackage) {
    const unsigned char blue[4] = {0, 0, 255, 255};
    dir_.write("svga/.keep", "");
    ASSERT_TRUE(SavePngToFile((dir_ / "svga/a.png").c_str(), blue, 1, 1, SF_PIXEL_FORMAT_RGBA));
    ASSERT_TRUE(SavePngToFile((dir_ / "svga/b.png").c_str(), blue, 1, 1, SF_PIXEL_FORMAT_RGBA));
    dir_.write("svga/anim.spec", R"({
    "movie": {"fps": 20, "frames": 2, "viewBox": {"width": 100, "height": 80}},
    "images": {"left": "a"},
    "sprites": [{"imageKey": "left", "frames": [
      {"alpha": 0.5, "layout": {"width": 50, "height": 80}, "transform": {"a": 1, "b": 0, "c": 0, "d": 1, "tx": 7, "ty": 0}},
      {"alpha": 1, "layout": {"width": 50, "height": 80}}]}]})");
    ASSERT_EQ(
        runError(L, "svga = ctx:createSVGAFromFile(package_dir .. '/svga/anim.spec', package_dir .. '/svga', false)"),
        "");
    // An animation and an image of the same forms beside the package, not in it.
    const orvane::testing::TempDir outside("orvane-svga-outside");
    const std::string straySpec = outside.write("stray.spec", R"({"movie": {"fps": 10, "frames": 3}})");
    const std::string strayImage = (outside.path() / "stray.png").string();
    ASSERT_TRUE(SavePngToFile(strayImage.c_str(), blue, 1, 1, SF_PIXEL_FORMAT_RGBA));
    lua_pushstring(L, straySpec.c_str());
    lua_setglobal(L, "stray_spec");
    lua_pushstring(L, strayImage.c_str());
    lua_setglobal(L, "stray_image");
    // A handle that owns the animation gives back one reference when it is
    // collected, and never deletes it.
    lua_getglobal(L, "svga");
    SVGA* engineSvga = checkObject<SVGA>(L, -1);
    lua_pop(L, 1);
    const int references = engineSvga->refCount();
    engineSvga->incRef();
    pushOwnedRecord<SVGA>(L)->object = engineSvga;
    lua_pop(L, 1);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(engineSvga->refCount(), references);
    expectRows({
        {"return tostring(svga:isLoaded()) .. ' ' .. svga:frames() .. ' ' .. svga:fps()", "true 2 20"},
        {"return svga:viewWidth() .. 'x' .. svga:viewHeight()", "100x80"},
        {"return svga:getSpriteAlpha('left', 0)", "0.5"},
        {"local m = FloatArray.new(16) local r = svga:getSpriteTransform('left', 0, m) return r .. ' ' .. m:get(12)",
         "0 7"},
        // Too short for a transform: nothing is written.
        {"local m = FloatArray.new(15) m:set(0, 3) return svga:getSpriteTransform('left', 0, m) .. ' ' .. m:get(0)",
         "1 3"},
        {"local m = FloatArray.new(16) m:set(0, 3) return svga:getSpriteTransform('nobody', 0, m) .. ' ' .. m:get(0)",
         "1 3"},
        {"return tostring(svga:setImageForSprite('left', '../../etc/passwd'))", "false"},
        {"return tostring(svga:setImageForSprite('left', '/etc/passwd'))", "false"},
        // Files outside the package are not read, whatever they hold.
        {"return tostring(svga:setImageForSprite('left', stray_image))", "false"},
        {"return tostring(svga:load(stray_spec, false)) .. ' ' .. svga:frames()", "false 2"},
        {"return tostring(svga:setImageForSprite('left', 'b.png'))", "true"},
        {"return tostring(svga:load('/etc/x.spec', false))", "false"},
        {"return err(svga.load, svga, nil, false)", "bad argument #2 to '?' (string expected, got nil)"},
        {"local t = ctx:createTexture(8, 8) return svga:applyRGBA(t:toSFTexture(), 5)", "1"},
        {"svga:setRect(1, 1, 0, 0, 0) svga:enableRenderToOuputDirect(false) return 1", "1"},
    });
    // The flag is the last value given; called with none, that value is
    // the handle itself, which reads as true.
    const auto direct = [&] {
        lua_getglobal(L, "svga");
        const bool on = checkObject<SVGA>(L, -1)->isRenderToOutputDirect();
        lua_pop(L, 1);
        return on;
    };
    EXPECT_FALSE(direct());
    EXPECT_EQ(runError(L, "svga:enableRenderToOuputDirect()"), "");
    EXPECT_TRUE(direct());
    EXPECT_EQ(runError(L, "svga:enableRenderToOuputDirect(nil, false)"), "");
    EXPECT_FALSE(direct());
    expectRows({
        {"ctx:destroySVGA(svga) return err(function() return svga:frames() end)",
         "bad argument #1 (object has been destroyed)"},
    });
    EXPECT_EQ(logged("a transform needs 16 floats"), 1u);
    EXPECT_EQ(logged("image outside the effect package"), 3u);
    EXPECT_EQ(logged("path outside the effect package: [/etc/x.spec]"), 1u);
    EXPECT_EQ(logged("path outside the effect package: [" + straySpec + "]"), 1u);
}

TEST_F(SheetBindings, AModelTreeLoadsFromThePackageAndItsPartsDieWithTheModel) {
    dir_.write("tri.obj", "o Tri\nv 0 0 0\nv 2 0 0\nv 0 1 0\nf 1 2 3\n");
    dir_.write("quad.obj", "o Quad\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 1 3 4\n");
    ASSERT_EQ(runError(L, R"(
    tree = ctx:createRendererTreeNode()
    tree:loadModel(package_dir .. '/tri.obj')
    root = tree:getRootNode()
    t = root and root:getTransform()
  )"),
              "");
    expectRows({
        {"return tostring(root ~= nil and t ~= nil)", "true"},
        {"return type(tree:getSubmeshIndices()) .. type(tree:getAnimationClipNames())", "tabletable"},
        {"local b = tree:getSubmeshBoundingBox(0) return b.max.x .. ' ' .. b.max.y", "2 1"},
        {"local b = tree:getSubmeshBoundingBox(7) return b.max.x <= b.min.x", "true"},
        // A box's corners are views of its own floats: two reads share them,
        // a whole vector assigned changes nothing, and a copied box is the
        // script's own.
        {"local b = tree:getSubmeshBoundingBox(0) local m1, m2 = b.max, b.max m1.x = 5 b.max = Vec3f.new(9, 9, 9) "
         "return tostring(rawequal(m1, m2)) .. ' ' .. m2.x .. ' ' .. b.max.y .. ' ' .. tree:getSubmeshBoundingBox(0).max.x",
         "false 5 1 2"},
        // A corner read from a box the script let go of keeps that box alive:
        // it never reads freed memory.
        {"local v = tree:getSubmeshBoundingBox(0).max collectgarbage() collectgarbage() "
         "local junk = {} for i = 1, 1000 do junk[i] = tree:getSubmeshBoundingBox(7) end return v.x",
         "2"},
        {"tree:setScale(2) tree:setPosition(Vec3f.new(1, 2, 3)) return tree:getScale() .. ' ' .. tree:getPosition().y",
         "2 2"},
        {"local p = tree:getPosition() p.y = 9 return tree:getPosition().y", "2"},
        {"return tostring(t:find('no/such'))", "nil"},
        {"return tostring(t.renderer ~= nil)", "true"},
        // The rest values are references into the transform: a component
        // written shows at the next read, an assignment changes nothing.
        {"local p = t.localPosition p.x = 2 return t.localPosition.x", "2"},
        {"t.localPosition = Vec3f.new(7, 7, 7) return t.localPosition.x", "2"},
        {"local s = t.localScale s.y = 3 return t.localScale.y", "3"},
        {"kept = t.localPosition return kept.x", "2"},
        {"return tree:getBlendShapeCount() .. ' [' .. tree:getBlendShapeName(3) .. '] ' .. tree:getBlendShapeWeight(-1)",
         "0 [] 0"},
        {"mesh = tree:getMesh() return mesh:getMeshCount() .. ' ' .. mesh:getSubmeshCount(0) .. ' ' .. mesh:getIndexCount(0, 0)",
         "1 1 3"},
        {"local ix = Uint16Array.new(3) mesh:getIndices(0, 0, ix) return ix:get(0) + ix:get(1) + ix:get(2)", "3"},
        // Too small for the three indices: nothing is written.
        {"local ix = Uint16Array.new(2) ix:set(0, 9) mesh:getIndices(0, 0, ix) return ix:get(0)", "9"},
        {"local v = FloatArray.new(8) mesh:updateVertices(0, v, 3) return 1", "1"},
        {"local v = FloatArray.new(9) v:copyFromTable({0, 0, 0, 4, 0, 0, 0, 4, 0}) mesh:updateVertices(0, v, 3) "
         "return mesh:getDynamicVertex(0, 1).x",
         "4"},
        {"return mesh:getDynamicVertex(0, 99).x", "0"},
        {"return #tree:getParticleSystems()", "0"},
        // No material or no context is none: nothing is drawn, nothing raises.
        {"RendererTreeNode.beginParticleSystemBatchRender(ctx, nil, 0) RendererTreeNode.endParticleSystemBatchRender(ctx) "
         "RendererTreeNode.beginParticleSystemBatchRender(nil, tree:getMaterial(), 0) "
         "RendererTreeNode.endParticleSystemBatchRender(nil) return 1",
         "1"},
        {"return err(RendererTreeNode.beginParticleSystemBatchRender, ctx, tree, 0)",
         "bad argument #2 (MaterialLegacy expected, got another class)"},
        {"RendererTreeNode.endParticleSystemBatchRender(ctx) RendererTreeNode.resetParticleSystemBatchRender(ctx) return 1",
         "1"},
        // A copy of no tree keeps the model and the handles of its parts.
        {"tree:copy(nil) return tostring(root:getTransform() ~= nil) .. ' ' .. mesh:getMeshCount()", "true 1"},
        // The model loaded already stays, its parts' handles with it.
        {"tree:loadModel(package_dir .. '/tri.obj') return tostring(root:getTransform() ~= nil and mesh:getMeshCount())",
         "1"},
        {"tree:loadModel('/etc/passwd') return tostring(root:getTransform() ~= nil)", "true"},
        // Another model replaces the parts: their handles die.
        {"tree:loadModel(package_dir .. '/quad.obj') return err(function() return root:getTransform() end)",
         "bad argument #1 (object has been destroyed)"},
        {"return err(function() return t.localPosition end)", "bad argument #1 (object has been destroyed)"},
        {"return err(function() return kept.x end)", "bad argument #1 (object has been destroyed)"},
        {"local r = tree:getRootNode() ctx:destroyRendererTreeNode(tree) return err(function() return r:getTransform() end)",
         "bad argument #1 (object has been destroyed)"},
    });
    EXPECT_EQ(logged("path outside the effect package: [/etc/passwd]"), 1u);
}

// The tree's batch functions live in its class table only, each a closure
// of the binder of its signature carrying the function; the two of one
// signature share that binder.
TEST_F(SheetBindings, TheTreeBatchFunctionsAreBinderClosuresOfTheClassTable) {
    const auto binder = [&](const char* name) {
        lua_getglobal(L, "RendererTreeNode");
        lua_getfield(L, -1, name);
        EXPECT_TRUE(lua_iscfunction(L, -1)) << name;
        const lua_CFunction f = lua_tocfunction(L, -1);
        if (lua_getupvalue(L, -1, 1) != nullptr) {
            EXPECT_EQ(lua_type(L, -1), LUA_TLIGHTUSERDATA) << name;
            EXPECT_NE(lua_touserdata(L, -1), nullptr) << name;
            lua_pop(L, 1);
        } else {
            ADD_FAILURE() << name << " carries no function";
        }
        const char* second = lua_getupvalue(L, -1, 2);
        EXPECT_EQ(second, nullptr) << name;
        lua_pop(L, second != nullptr ? 3 : 2);
        return f;
    };
    const lua_CFunction begin = binder("beginParticleSystemBatchRender");
    const lua_CFunction end = binder("endParticleSystemBatchRender");
    EXPECT_EQ(binder("resetParticleSystemBatchRender"), end);
    EXPECT_NE(begin, end);
    expectRows({
        {"local t = ctx:createRendererTreeNode() local found = t.beginParticleSystemBatchRender "
         "ctx:destroyRendererTreeNode(t) return tostring(found)",
         "nil"},
    });
}

TEST_F(SheetBindings, TextDrawsWithAPackageFontAndItsTextureHandlesFollowTheText) {
    std::ifstream font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    ASSERT_TRUE(font) << "the DejaVu font of the test machine";
    dir_.write("fonts/DejaVuSans.ttf", std::string(std::istreambuf_iterator<char>(font), {}));
    ASSERT_EQ(runError(L, R"(
    text = Text.new(ctx)
    text:setFont('DejaVuSans.ttf', 32, package_dir .. '/fonts')
    text:setString('Ab')
    first = text:getTexture()
  )"),
              "");
    expectRows({
        {"return tostring(first ~= nil and first:width() > 0 and first:height() > 0)", "true"},
        {"local out = IntArray.new(256) return tostring(text:getRasterPositions(64, 64, 4, 4, out, 256) > 0)", "true"},
        {"return text:getRasterPositions(64, 64, 4, 4, IntArray.new(8), 9)", "0"},
        {"return text:getRasterPositions(64, 64, 0, 4, IntArray.new(8), 8)", "0"},
        // An area of 2^30 cells a row would take the call hours: the cells
        // stop at those of a 4096-pixel square of one-pixel cells. A wide
        // area in large cells is few cells.
        {"return text:getRasterPositions(1 << 30, 64, 1, 1, IntArray.new(8), 8)", "0"},
        {"return tostring(text:getRasterPositions(8192, 64, 64, 64, IntArray.new(256), 256) > 0)", "true"},
        {"return text:getRasterPositions(2^31 - 1, 64, 2^30, 64, IntArray.new(8), 8)", "0"},
        // A capacity of 0 or less copies nothing but still counts the
        // positions found; an area of 2^31 - 1 a side is refused.
        {"local out = IntArray.new(2) out:set(0, 7) local n = text:getRasterPositions(64, 64, 4, 4, out, -1) "
         "return tostring(n > 0) .. out:get(0)",
         "true7"},
        {"return text:getRasterPositions(2^31 - 1, 1, 1, 1, IntArray.new(8), 8)", "0"},
    });
    // An alignment is stored as given, its low 32 bits (one that is none of
    // the three draws as the left one).
    lua_getglobal(L, "text");
    const Text* engineText = checkObject<Text>(L, -1);
    lua_pop(L, 1);
    const std::pair<const char*, int> alignments[] = {{"text:setAlignment(SF_TextAlignment_Center)", 2},
                                                      {"text:setAlignment(9)", 9},
                                                      {"text:setAlignment(2^32 + 1)", 1}};
    for (const auto& [code, stored] : alignments) {
        ASSERT_EQ(runError(L, code), "");
        EXPECT_EQ(engineText->d()->alignment, stored) << code;
    }
    ASSERT_EQ(runError(L, "text:setAlignment(SF_TextAligment_Left)"), "");
    // A font outside the package is refused.
    EXPECT_EQ(runError(L, "text:setFont('passwd', 32, '/etc')"), "");
    EXPECT_EQ(logged("font outside the effect package: [/etc/passwd]"), 1u);
    // New text draws into a new texture: the old handle dies. The texture
    // is the text's: collected, the text takes it along, and a handle the
    // script still holds dies too (collecting a handle leaves the texture).
    ASSERT_EQ(runError(L, "text:setString('Other words') second = text:getTexture()"), "");
    EXPECT_EQ(eval(L, "return err(function() return first:width() end)"),
              "bad argument #1 (object has been destroyed)");
    EXPECT_EQ(eval(L, "text:getTexture() collectgarbage() collectgarbage() return tostring(second:width() > 0)"),
              "true");
    EXPECT_EQ(eval(L, "text = nil collectgarbage() collectgarbage() return err(function() return second:width() end)"),
              "bad argument #1 (object has been destroyed)");
}

// A text made with anything but a context takes its settings and draws
// nothing: it has no texture and covers no cells.
TEST_F(SheetBindings, ATextMadeWithoutAContextDrawsNothing) {
    expectRows({
        {"local t = Text.new(nil) t:setString('Ab') return tostring(t:getTexture())", "nil"},
        {"local t = Text.new(7) t:setFontSize(20) t:setString('Ab') "
         "return t:getRasterPositions(64, 64, 4, 4, IntArray.new(8), 8)",
         "0"},
        {"local t = Text.new(ctx:createTexture(2, 2)) t:setString('Ab') return tostring(t:getTexture())", "nil"},
        {"return err(Text.new)", "Text: unsupport 0 arguments constructor, constructor_size = [1]\n"},
    });
}

}  // namespace
}  // namespace SaffraFilter::LuaCpp
