// Scripts read and write the frame record and the tracking records inside
// it: numbers convert as their members' types say, arrays are read-only
// views, nested records are handles into the frame, and the face mesh's
// arrays are seen only within the sizes the engine handed over.

#include <gtest/gtest.h>
#include <malloc.h>

#include <malloc.h>

#include <string>
#include <type_traits>
#include <vector>

#include "effects/engine/FrameData.h"
#include "effects/foundation/MathTypes.h"
#include "effects/script/core/DocGen.h"
#include "effects/script/core/LuaBinding.h"
#include "effects/script/core/LuaWrapper.h"
#include "effects/script/core/tests/ScriptTestSupport.h"
#include "effects/script/math/MathBindings.h"
#include "effects/script/scripted/EngineRecords.h"

namespace SaffraFilter::LuaCpp {
namespace {

using testing::Case;
using testing::eval;

class FrameRecords : public ::testing::Test {
protected:
    void SetUp() override {
        L = wrapper_.getRaw();
        ASSERT_NE(L, nullptr);
        RegisterEngineRecords(L);
    }
    void expectRows(const std::vector<Case>& rows) {
        for (const Case& c : rows) EXPECT_EQ(eval(L, c.code), c.expected) << c.code;
    }
    // The first face's mesh lent to the scripts as the engine lends it (its
    // arrays and their sizes), in `frame`, the global "frame".
    void lendFaceMesh(_SF_FrameData& frame, std::vector<float>& vertices, uint32_t verticesCount,
                      std::vector<unsigned char>& texture, int32_t textureWidth, int32_t textureHeight) {
        _SF_FaceMesh& mesh = frame.faceFrameDataArr.faceItemArr[0].faceMesh;
        mesh.vertices = vertices.data();
        mesh.verticesCount = verticesCount;
        mesh.textureData = texture.data();
        mesh.textureWidth = textureWidth;
        mesh.textureHeight = textureHeight;
        PushEngineFrame(L, &frame);
        lua_setglobal(L, "frame");
    }
    // The math classes join every state made after this, the fixture's own
    // included (a test run alone makes no state before it).
    bool mathInstalled_ = (InstallMathClasses(), true);
    luaWrapper wrapper_;
    lua_State* L = nullptr;
};

// Registers the records in a fresh state with `gen` installed as the
// documentation collector.
void collectRecordTexts(DocGen& gen) {
    _docGen = &gen;
    {
        luaWrapper w;
        RegisterEngineRecords(w.getRaw());
    }
    _docGen = nullptr;
}

// With a documentation collector installed, the frame record's class hands
// it its constructor, its four class functions and its documented
// properties; the undocumented members reach it in no way.
TEST(FrameRecordDocumentation, TheCollectorReceivesTheFrameRecordsTexts) {
    DocGen gen;
    collectRecordTexts(gen);
    const DocGen::Class* frame = nullptr;
    for (const DocGen::Class& c : gen.classes())
        if (c.name == "SF_FrameData") frame = &c;
    ASSERT_NE(frame, nullptr);
    std::string methods;
    for (const DocGen::Method& m : frame->methods)
        methods += (m.isConstructor ? "ctor:" : m.isStatic ? "static:" : "") + m.name + " ";
    EXPECT_EQ(methods,
              "ctor:new static:UpdateProjectMatrix static:CloneFrameData static:CopyFrameData "
              "static:DestroyFrameData ");
    ASSERT_EQ(frame->methods.size(), 5u);
    EXPECT_EQ(frame->methods[2].description + "|" + frame->methods[2].returnDescription + "|" +
                  frame->methods[2].params.at(0).description + "|" + frame->methods[2].since,
              "clone source data,return a new one|new clone data|source data|3.2");
    std::string properties;
    for (const DocGen::Property& p : frame->properties) properties += p.name + " ";
    EXPECT_EQ(properties,
              "cameraMat timestamp trackOn pickPoint pickOn faceFrameDataArr gestureDataArr "
              "bodyFrameDataArr body3DFrameDataArr segmentFrameData audioFrameData arCameraData ");
    ASSERT_FALSE(frame->properties.empty());
    EXPECT_EQ(frame->properties[0].type + " " + frame->properties[0].since + " " + frame->properties[0].description,
              "float[] 3.2 camera matrix");
    ASSERT_GE(frame->properties.size(), 4u);
    EXPECT_EQ(frame->properties[3].name + "|" + frame->properties[3].description, "pickPoint|pick point");
}

// The texture record and the 64-bit integer class hand their texts too: the
// texture's constructor and its seven members in their order, the integer's
// toString with empty texts (its getValue is a plain member and hands none).
TEST(FrameRecordDocumentation, TheCollectorReceivesTheTextureAndIntegerTexts) {
    DocGen gen;
    collectRecordTexts(gen);
    auto find = [&](const char* name) -> const DocGen::Class* {
        for (const DocGen::Class& c : gen.classes())
            if (c.name == name) return &c;
        return nullptr;
    };
    const DocGen::Class* texture = find("SF_Texture");
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(texture->methods.size(), 1u);
    EXPECT_TRUE(texture->methods[0].isConstructor);
    EXPECT_EQ(texture->methods[0].description + " " + texture->methods[0].since, "constructor, no param 3.2");
    std::string properties;
    for (const DocGen::Property& p : texture->properties)
        properties += p.name + "|" + p.description + "|" + p.since + "|" + p.type + "\n";
    EXPECT_EQ(properties,
              "width|width|3.2|int\nheight|height|3.2|int\nformat|gl texture format|3.2|int\n"
              "textureID|gl texture id|3.2|int\ntextureID_a|gl texture id|3.7|int\n"
              "target|gl texture target|3.2|int\n"
              "pixelComponentFormat|gl texture pixel component format|3.8|int\n");
    const DocGen::Class* integer = find("Integer64");
    ASSERT_NE(integer, nullptr);
    ASSERT_EQ(integer->methods.size(), 1u);
    EXPECT_EQ(integer->methods[0].name + "|" + integer->methods[0].description + "|" + integer->methods[0].since,
              "toString||3.6");
    const DocGen::Class* frame = find("SF_FrameData");
    ASSERT_NE(frame, nullptr);
    ASSERT_FALSE(frame->methods.empty());
    EXPECT_EQ(frame->methods[0].description, "constructor, no param");
}

// The box and the configuration hand their members' texts too, in the order
// scripts read them: the box's two corners, the configuration's twelve
// settings with their types.
TEST(FrameRecordDocumentation, TheCollectorReceivesTheBoxAndConfigurationTexts) {
    DocGen gen;
    collectRecordTexts(gen);
    auto properties = [&](const char* name) {
        std::string out = "no class";
        for (const DocGen::Class& c : gen.classes()) {
            if (c.name != name) continue;
            out.clear();
            for (const DocGen::Property& p : c.properties)
                out += p.name + "|" + p.description + "|" + p.since + "|" + p.type + "\n";
        }
        return out;
    };
    EXPECT_EQ(properties("BoundingBox"), "min|min point|3.2|Vec3f\nmax|max point|3.2|Vec3f\n");
    EXPECT_EQ(properties("Config"),
              "renderType|render type|3.2|[SF_RendererType](#sf_renderertype)\n"
              "globalResDir|global res dir|3.2|string\n"
              "isSaveJsonToPretty|is save json to pretty|3.2|int\n"
              "isMirror|is mirror|3.2|int\n"
              "screenWidth|screen width|3.2|int\n"
              "screenHeight|screen height|3.2|int\n"
              "screenOrientation|screen orientation|3.2|[SF_ScreenOrientation](#sf_screenorientation)\n"
              "isSaveEffectLatestVersion|is save effect latest version|3.2|int\n"
              "animation2DPlaySpeed|animation 2d play speed|3.2|float\n"
              "deviceLevel|device level|3.2|[SF_DeviceLevel](#sf_devicelevel)\n"
              "isAsyncLoadIO|is async load io|3.2|int\n"
              "isProfilerOn|is profiler on|3.2|int\n");
}

// The context's members, registered from several places, are filed under
// the context with their texts, in the order they are published; those
// registered plainly are not.
TEST(FrameRecordDocumentation, TheCollectorReceivesTheContextMembersTexts) {
    DocGen gen;
    collectRecordTexts(gen);
    const DocGen::Class* context = nullptr;
    for (const DocGen::Class& c : gen.classes())
        if (c.name == "Context") context = &c;
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(context->methods.size(), 105u);
    auto describe = [](const DocGen::Method& m) {
        std::string t = m.name + "|" + m.description + "|" + m.since + "|" + m.returnType + "|" + m.returnDescription;
        for (const DocGen::Param& p : m.params) t += "|" + p.type + ":" + p.description;
        return t;
    };
    std::string names;
    for (const DocGen::Method& m : context->methods) names += m.name + " ";
    for (const char* plain : {"getBlendMode ", "seekEffectAnimation ", "getEffectAnimationTimeStamp ",
                              "getEffectDuration ", "setEffectTrackData ", "loadTexture ", "getRequiredFrameData "})
        EXPECT_EQ(names.find(plain), std::string::npos) << plain;
    const std::pair<size_t, const char*> rows[] = {
        {0, "config|get context config|3.2|[Config](#config)|context config"},
        {1,
         "copyTexture|copy texture|3.2|bool|success or not|[SF_Texture](#sf_texture):input "
         "texture|[SF_Texture](#sf_texture):output texture"},
        {7, "getTexture||3.6||"},
        {26, "sharedQuadRender||3.6||"},
        {27, "setBlend||3.6||"},
        {46, "createEffectFromFile||3.6||"},
        {68, "engine3d||3.6||"},
        {70, "destroyTextureSheet|destroy texture sheet|4.0|void||[TextureSheet](#texturesheet):texture sheet"},
        {104, "currentTime||3.6||"},
    };
    for (const auto& [at, text] : rows) EXPECT_EQ(describe(context->methods[at]), text) << at;
}

// The twelve tracking and analysis records hand every member's texts, in
// their order, and the two records a script may make their constructors.
TEST(FrameRecordDocumentation, TheCollectorReceivesTheTrackingRecordsTexts) {
    DocGen gen;
    collectRecordTexts(gen);
    auto describe = [&](const char* name) {
        std::string text;
        for (const DocGen::Class& c : gen.classes()) {
            if (c.name != name) continue;
            for (const DocGen::Method& m : c.methods) text += "ctor:" + m.description + "|" + m.since + ";";
            for (const DocGen::Property& p : c.properties)
                text += p.name + "|" + p.description + "|" + p.since + "|" + p.type + ";";
        }
        return text;
    };
    const std::pair<const char*, std::string> rows[] = {
        {"SF_FaceFrameDataArr",
         "ctor:constructor, no param|3.2;faceItemArr|face item array|3.2|[SF_FaceFrameData](#sf_faceframedata)[];"
         "faceCount|face count|3.2|int;faceUse|which face should be used|3.2|int;"},
        {"SF_FaceFrameData",
         "ctor:constructor, no param|3.2;box|face box|4.1|float[];score|face score|4.1.2|float;"
         "facePoints|face points|3.2|float[];facePointsCount|face point count|3.2|int;"
         "openMouthIntensity|open mouth intensity|3.2|float;isMouthOpen|is mouth open|3.2|int;"
         "isEyeBlink|is eye blink|3.2|int;isHeadYaw|is head yaw|3.2|int;isHeadPitch|is head pitch|3.2|int;"
         "isBrowJump|is brow jump|3.2|int;headPose|head pos matrices|3.2|[SF_HeadPose](#sf_headpose);"
         "faceMesh|face mesh vertices|3.9|[SF_FaceMesh](#sf_facemesh);"
         "blendshapeWeightMap|blendshape weight map|3.9|float[];"
         "leftEyeRotation|left eye local rotation in radians|4.5|float[];"
         "rightEyeRotation|right eye local rotation in radians|4.5|float[];"},
        {"SF_HeadPose",
         "modelViewMat|head model view matrix|3.2|float[];projectionMat|head model projection matrix|3.2|float[];"},
        {"SF_FaceMesh",
         "vertices|face mesh vertices|3.9|float[];verticesCount|vertices count|4.5|int;"
         "textureData|face mesh texture|4.0|unsigned char[];textureDataExt|face mesh ext texture|4.0|unsigned char[];"
         "modelViewMat|head model view matrix|3.7|float[];projectionMat|head model projection matrix|3.7|float[];"},
        {"SF_GestureFrameDataArr",
         "gestureCount|gesture count|3.2|int;"
         "gestureArr|gesture array|3.2|[SF_GestureFrameData](#sf_gestureframedata)[];"},
        {"SF_GestureFrameData",
         "type|gesture type|3.2|[SF_GestureType](#sf_gesturetype);x|center x of gesture rect|3.2|float;"
         "y|center y of gesture rect|3.2|float;width|width of gesture rect|3.2|float;"
         "height|height of gesture rect|3.2|float;"},
        {"SF_BodyFrameData",
         "bodyPoints|body points|3.2|float[];bodyPointsScore|body point scores|3.2|float[];"
         "bodyPointsCount|body point count|3.2|int;contourPoints|body contour points|4.4|float[];"
         "contourPointsScore|body contour point scores|4.4|float[];"
         "contourPointsCount|body contour point count|4.4|int;"},
        {"SF_BodyFrameDataArr",
         "bodyItemArr|body item array|3.2|[SF_BodyFrameData](#sf_bodyframedata)[];bodyCount|body count|3.2|int;"},
        {"SF_Body3DFrameData",
         "body3DPoints|body 3d points|4.3|float[];body3DPointsOrientation|body 3d points orientation|4.3|float[];"
         "body3DPointsScore|body 3d point scores|4.3|float[];body3DPointsCount|body 3d point count|4.3|int;"},
        {"SF_Body3DFrameDataArr",
         "body3DItemArr|body 3d item array|4.3|[SF_Body3DFrameData](#sf_body3dframedata)[];"
         "bodyCount|body 3d count|4.3|int;"},
        {"SF_SegmentFrameData",
         "segmentTexture|segment texture|3.2|[SF_Texture](#sf_texture);"
         "hairTexture|segment texture|4.4|[SF_Texture](#sf_texture);"},
        {"SF_AudioFrameData",
         "beat|audio beat|3.2|float;loudness|audio loudness|3.2|float;microphoneVolume|microphone volume|4.4|float;"
         "waveformData|waveform data|4.4|byte[];frequencyData|frequency data|3.6|byte[];"
         "frequencyDataCount|frequency data count|3.6|int;"},
    };
    for (const auto& [name, expected] : rows) EXPECT_EQ(describe(name), expected) << name;
}

// A nested record read from a record the script made keeps that record
// alive (however often the collector runs) and dies when it is destroyed.
// A frame's AR camera handle is made by the private part's getter: a
// borrowed handle of the frame's block that no class stands behind.
TEST_F(FrameRecords, TheArCameraHandleIsABorrowedViewOfTheFramesBlock) {
    _SF_FrameData frame{};
    ASSERT_EQ(luaWrapperPrivate::SF_FrameData_arCameraData(L, &frame, "arCameraData"), 1);
    const auto* record = static_cast<const BoundUserData*>(lua_touserdata(L, -1));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->object, static_cast<void*>(&frame.arCameraData));
    EXPECT_EQ(record->owns, 0);
    EXPECT_EQ(lua_getmetatable(L, -1), 0);
    lua_pop(L, 1);
}

TEST_F(FrameRecords, NestedRecordsKeepTheirOwnerAlive) {
    const std::string collect = " collectgarbage() collectgarbage() ";
    const std::pair<std::string, std::string> rows[] = {
        {"local o = SF_FrameData.new() local weak = setmetatable({o}, {__mode = 'v'}) local f = o.faceFrameDataArr "
         "o = nil" +
             collect + "f.faceCount = 7 return tostring(weak[1] ~= nil) .. ' ' .. f.faceCount",
         "true 7"},
        {"local f = SF_FrameData.new().faceFrameDataArr" + collect + "f.faceCount = 7 return f.faceCount", "7"},
        {"local a = SF_FrameData.new().faceFrameDataArr.faceItemArr[1]" + collect + "a.score = 0.5 return a.score",
         "0.5"},
        {"local h = SF_FaceFrameDataArr.new().faceItemArr[2].headPose" + collect + "return #h.modelViewMat", "16"},
        {"local t = SF_FrameData.new().segmentFrameData.hairTexture" + collect + "t.width = 9 return t.width", "9"},
        {"local o = SF_FrameData.new() local h = o.faceFrameDataArr.faceItemArr[1].headPose "
         "SF_FrameData.DestroyFrameData(o)" +
             collect + "return h.modelViewMat",
         "ERROR: bad argument #1 (object has been destroyed)"},
    };
    for (const auto& [code, expected] : rows) EXPECT_EQ(eval(L, code), expected) << code;
}

// An array of records reads as a plain new table of its records, all of
// them whatever the count says: a name that is no index is the table's own,
// so it reaches no record.
TEST_F(FrameRecords, ArraysOfRecordsAreTablesOfAllTheirRecords) {
    expectRows({
        {"f = SF_FrameData.new() a = f.faceFrameDataArr.faceItemArr a.score = 0.5 "
         "return tostring(a[1].score) .. ' ' .. a.score .. ' ' .. tostring(getmetatable(a))",
         "0 0.5 nil"},
        {"return tostring(f.faceFrameDataArr.faceItemArr.score) .. ' ' .. #f.faceFrameDataArr.faceItemArr .. ' ' .. "
         "tostring(f.faceFrameDataArr.faceItemArr[6])",
         "nil 5 nil"},
        {"f.faceFrameDataArr.faceItemArr[2].score = 0.25 return f.faceFrameDataArr.faceItemArr[2].score", "0.25"},
        {"local g = f.gestureDataArr.gestureArr g.x = 3 return f.gestureDataArr.gestureArr[1].x .. ' ' .. "
         "#f.gestureDataArr.gestureArr .. ' ' .. tostring(rawequal(g, f.gestureDataArr.gestureArr))",
         "0 10 false"},
    });
}

// The class functions given a value that is no script object where a
// record is expected have no record to work on: copying and destroying do
// nothing, cloning gives a zero-filled record.
TEST_F(FrameRecords, ClassFunctionsWithoutARecord) {
    expectRows({
        {"f = SF_FrameData.new() f.width = 7 SF_FrameData.CopyFrameData(f, 3) return f.width", "7"},
        {"SF_FrameData.CopyFrameData({}, f) SF_FrameData.CopyFrameData(nil, f) return f.width", "7"},
        {"SF_FrameData.DestroyFrameData(5) SF_FrameData.DestroyFrameData({}) return f.width", "7"},
        {"local c = SF_FrameData.CloneFrameData(12) return c.width .. ' ' .. c.faceFrameDataArr.faceCount", "0 0"},
        {"local c = SF_FrameData.CloneFrameData('x') SF_FrameData.DestroyFrameData(c) return 1", "1"},
        // An object of another class is still refused.
        {"SF_FrameData.CopyFrameData(f, SF_Texture.new())",
         "ERROR: bad argument #2 (SF_FrameData expected, got another class)"},
    });
}

// A clone the script drops without destroying it is freed by the collector
// (a script cloning every frame would otherwise hold one more record a
// frame for as long as the effect runs); one it destroys is freed once.
TEST_F(FrameRecords, ClonesAScriptDropsAreFreedByTheCollector) {
    ASSERT_EQ(eval(L, "collectgarbage() return 1"), "1");
    const size_t before = mallinfo2().uordblks;
    ASSERT_EQ(eval(L,
                   "local f = SF_FrameData.new() for i = 1, 5000 do local c = SF_FrameData.CloneFrameData(f) "
                   "if i % 2 == 0 then SF_FrameData.DestroyFrameData(c) end end collectgarbage() return 1"),
              "1");
    const size_t after = mallinfo2().uordblks;
    EXPECT_LT(after, before + 2500 * sizeof(_SF_FrameData) / 10) << after - before;
}

// The class functions read their arguments from the top of the stack, last
// parameter first, and leave whatever lies below: a colon call on the class
// table, or a surplus value in front, does what the plain call does.
TEST_F(FrameRecords, ClassFunctionsTakeTheLastArgumentsGiven) {
    _SF_FrameData frame{};
    frame.faceFrameDataArr.faceCount = 1;
    for (int i = 0; i < 16; ++i) frame.faceFrameDataArr.faceItemArr[0].headPose.projectionMat[i] = float(i + 1);
    objPush(L, &frame);
    lua_setglobal(L, "frame");
    expectRows({
        {"f = SF_FrameData.new() f.width = 5 return SF_FrameData:CloneFrameData(f).width", "5"},
        {"return SF_FrameData.CloneFrameData(SF_FrameData.new(), f).width", "5"},
        {"local d = SF_FrameData.new() SF_FrameData:CopyFrameData(d, f) return d.width", "5"},
        {"local d = SF_FrameData.new() SF_FrameData.CopyFrameData(f, d, f) return d.width", "5"},
        {"local c = SF_FrameData.CloneFrameData(f) SF_FrameData:DestroyFrameData(c) return c.width",
         "ERROR: bad argument #1 (object has been destroyed)"},
        {"SF_FrameData:UpdateProjectMatrix(frame, Matrix4f.ScaleMat(2, 2, 2)) "
         "local p = frame.faceFrameDataArr.faceItemArr[1].headPose.projectionMat return p[1] .. ' ' .. p[4]",
         "2.0 4.0"},
    });
    ForgetFrameRecords(L, nullptr, 0, nullptr, 0, nullptr, &frame);
}

TEST_F(FrameRecords, MembersConvertByType) {
    expectRows({
        {"t = SF_Texture.new() t.width = 720 t.height = '1280' return t.width .. ' ' .. t.height", "720 1280"},
        {"t.format = -1 return t.format", "4294967295"},
        {"t.width = 'abc' return t.width", "0"},
        {"f = SF_FrameData.new() f.timestamp = 12 return math.type(f.timestamp)", "integer"},
        {"f.timestamp = 12.5 return f.timestamp", "12.5"},
        {"return #f.cameraMat .. ' ' .. #f.pickPoint", "16 2"},
        {"return f.cameraMat[17]", "ERROR: Index out of range"},
        {"f.curNode, f.pickOn, f.pickResult = 3, 1, 2 return f.curNode + f.pickOn + f.pickResult", "6"},
        {"f.segmentFrameData.hairTexture.width = 9 return f.segmentFrameData.hairTexture.width", "9"},
        {"return #f.bodyFrameDataArr.bodyItemArr .. ' ' .. #f.body3DFrameDataArr.body3DItemArr", "5 5"},
        {"local b = f.bodyFrameDataArr.bodyItemArr[5] b.contourPointsCount = -1 return b.contourPointsCount",
         "4294967295"},
        {"return #f.bodyFrameDataArr.bodyItemArr[1].contourPoints", "130"},
        {"return #f.body3DFrameDataArr.body3DItemArr[1].body3DPointsOrientation", "128"},
        {"return #f.faceFrameDataArr.faceItemArr[1].blendshapeWeightMap", "51"},
        {"return f.imageData", "nil"},
        {"local a = f.arCameraData return type(a) .. ' ' .. tostring(rawequal(a, f.arCameraData))", "userdata false"},
        {"return f.arCameraData.x", "ERROR: attempt to index a userdata value (field 'arCameraData')"},
        {"return rawget(SF_FaceMesh, 'new') == nil and rawget(SF_SegmentFrameData, 'new') == nil", "true"},
        {"return rawget(Integer64, 'new')", "nil"},
        // A gesture's kind is a 32-bit word: any number goes in modulo 2^32
        // and reads back unsigned.
        {"g = f.gestureDataArr.gestureArr[3] g.type = -1 return g.type", "4294967295"},
        {"g.type = 2^32 + 5 return g.type", "5"},
        {"g.type = 2.9 return g.type", "2"},
        {"g.type = '12' return g.type", "12"},
        {"g.type = nil return g.type", "0"},
        // Through Lua's number conversion: an integer past 2^53 becomes the
        // nearest double first (2^53 here, whose low 32 bits are 0).
        {"g.type = 9007199254740993 return g.type", "0"},
        {"d = f.gestureDataArr d.gestureCount = '9007199254740993' return d.gestureCount", "0"},
        {"local a = f.gestureDataArr.gestureArr return #a .. ' ' .. tostring(a[11])", "10 nil"},
        {"a = f.audioFrameData a.frequencyDataCount = -1 return a.frequencyDataCount", "4294967295"},
        {"a.frequencyDataCount = '16' return a.frequencyDataCount .. ' ' .. #a.frequencyData", "16 512"},
        {"a.frequencyDataCount = {} return a.frequencyDataCount", "0"},
    });
}

// The audio floats read as integers when integral, assignments go through
// Lua's number conversion and single precision, the byte views cover all
// 512 bytes read-only, and the texture members are views, not values.
TEST_F(FrameRecords, AudioAndSegmentMembersConvertAndViewInPlace) {
    expectRows({
        {"f = SF_FrameData.new() a = f.audioFrameData a.beat = 2 return math.type(a.beat)", "integer"},
        {"a.beat = 2.5 return math.type(a.beat) .. ' ' .. a.beat", "float 2.5"},
        {"a.beat = -0.0 return math.type(a.beat)", "integer"},
        {"a.loudness = 0.1 return tostring(a.loudness == 0.1) .. ' ' .. tostring(a.loudness == string.unpack('f', string.pack('f', 0.1)))",
         "false true"},
        {"a.microphoneVolume = '2' return a.microphoneVolume", "2"},
        {"a.microphoneVolume = {} return a.microphoneVolume", "0"},
        {"a.beat = 1e39 return a.beat", "inf"},
        {"return #a.waveformData .. ' ' .. tostring(a.waveformData)", "512 ByteArray[512] readonly"},
        {"return a.waveformData[0]", "ERROR: Index out of range"},
        {"return a.frequencyData[513]", "ERROR: Index out of range"},
        {"a.waveformData = 5 return #a.waveformData", "512"},
        {"local s = f.segmentFrameData s.segmentTexture.width = 33 return s.segmentTexture.width .. ' ' .. "
         "s.hairTexture.width",
         "33 0"},
        {"local s = f.segmentFrameData s.segmentTexture = SF_Texture.new() return s.segmentTexture.width", "33"},
        {"local s = f.segmentFrameData return tostring(rawequal(s.segmentTexture, s.segmentTexture)) .. ' ' .. "
         "tostring(s.segmentTexture == s.segmentTexture)",
         "false false"},
    });
}

// Every member of the segmentation and audio records is a plain field in
// the class's member records, the count included: it reads back unsigned
// because the record holds it unsigned, not through an accessor of its own.
TEST_F(FrameRecords, SegmentAndAudioMembersArePlainFields) {
    auto expectFields = [&](auto* record, std::vector<const char*> members) {
        using T = std::remove_pointer_t<decltype(record)>;
        for (const char* member : members) {
            const memberfield* f = luaClassWrapper<T>::GetField(L, member);
            ASSERT_NE(f, nullptr) << member;
            EXPECT_EQ(f->kind, kMemberField) << member;
        }
    };
    expectFields(static_cast<_SF_SegmentFrameData*>(nullptr), {"segmentTexture", "hairTexture"});
    expectFields(static_cast<_SF_AudioFrameData*>(nullptr),
                 {"beat", "loudness", "microphoneVolume", "waveformData", "frequencyData", "frequencyDataCount"});
}

TEST_F(FrameRecords, UpdateProjectMatrixScalesEachLiveFace) {
    _SF_FrameData frame{};
    frame.faceFrameDataArr.faceCount = 7;  // more than the record holds: the five there
    for (auto& face : frame.faceFrameDataArr.faceItemArr)
        for (int i = 0; i < 16; ++i) face.headPose.projectionMat[i] = float(i + 1);
    objPush(L, &frame);
    lua_setglobal(L, "frame");
    expectRows({
        {"local m = Matrix4f.new() SF_FrameData.UpdateProjectMatrix(frame, m) "
         "return frame.faceFrameDataArr.faceItemArr[1].headPose.projectionMat[2]",
         "2.0"},
        {"local m, a = Matrix4f.new(), FloatArray.new(16) a:copyFromTable({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}) "
         "m:set(a) "
         "SF_FrameData.UpdateProjectMatrix(frame, m) local p = frame.faceFrameDataArr.faceItemArr[5].headPose.projectionMat "
         "return p[1] .. ' ' .. p[4] .. ' ' .. p[5] .. ' ' .. p[8]",
         "2.0 4.0 10.0 8.0"},
        {"SF_FrameData.UpdateProjectMatrix(frame, nil) SF_FrameData.UpdateProjectMatrix(1, 2) return 1", "1"},
    });
    frame.faceFrameDataArr.faceCount = 0;
    EXPECT_EQ(
        eval(L,
             "local m, a = Matrix4f.new(), FloatArray.new(16) a:copyFromTable({3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 3, 0, "
             "0, 0, 0, 1}) m:set(a) SF_FrameData.UpdateProjectMatrix(frame, m) "
             "return frame.faceFrameDataArr.faceItemArr[1].headPose.projectionMat[1]"),
        "2.0");
    ForgetFrameRecords(L, nullptr, 0, nullptr, 0, nullptr, &frame);
}

TEST_F(FrameRecords, FaceMeshArraysStayWithinWhatTheEngineLent) {
    std::vector<float> vertices(3 * 4, 0.5f);
    std::vector<unsigned char> texture(2 * 2 * 4, 7);
    _SF_FrameData frame{};
    lendFaceMesh(frame, vertices, 4, texture, 2, 2);
    expectRows({
        {"mesh = frame.faceFrameDataArr.faceItemArr[1].faceMesh return #mesh.vertices .. ' ' .. mesh.vertices[12]",
         "12 0.5"},
        {"return #mesh.textureData .. ' ' .. mesh.textureData[16]", "16 7"},
        {"return mesh.textureDataExt", "nil"},
        {"mesh.verticesCount = 1000000 return mesh.vertices", "nil"},
        {"mesh.verticesCount = 2 return #mesh.vertices", "6"},
        // A face made by the script has no lent arrays: it has no vertices.
        {"return SF_FaceFrameData.new().faceMesh.vertices", "FloatArray[0] readonly"},
    });
    ForgetFrameRecords(L, nullptr, 0, nullptr, 0, nullptr, &frame);
    EXPECT_EQ(eval(L, "return mesh.verticesCount"), "ERROR: bad argument #1 (object has been destroyed)");
    // A copy of the frame made while it was lent keeps the addresses but not
    // the permission to read them.
    PushEngineFrame(L, &frame);
    lua_setglobal(L, "frame");
    EXPECT_EQ(
        eval(
            L,
            "clone = SF_FrameData.CloneFrameData(frame) return #clone.faceFrameDataArr.faceItemArr[1].faceMesh.vertices"),
        "6");
    ForgetFrameRecords(L, nullptr, 0, nullptr, 0, nullptr, &frame);
    EXPECT_EQ(eval(L, "return clone.faceFrameDataArr.faceItemArr[1].faceMesh.vertices"), "nil");
}

// The face mesh's lent arrays read as views of the engine's own buffers:
// what the engine writes there later shows through a view read before, and
// the view dies with the mesh record instead of reading the buffer after.
TEST_F(FrameRecords, FaceMeshArraysAreViewsOfTheLentBuffers) {
    std::vector<float> vertices(3 * 2, 0.5f);
    std::vector<unsigned char> texture(1 * 1 * 4, 7);
    _SF_FrameData frame{};
    lendFaceMesh(frame, vertices, 2, texture, 1, 1);
    ASSERT_EQ(eval(L,
                   "mesh = frame.faceFrameDataArr.faceItemArr[1].faceMesh v, t = mesh.vertices, mesh.textureData "
                   "return #v .. ' ' .. #t"),
              "6 4");
    // A script's copy of the frame holds the same addresses but outlives
    // the call: what it reads of them is its own copy.
    ASSERT_EQ(eval(L,
                   "kept = SF_FrameData.CloneFrameData(frame).faceFrameDataArr.faceItemArr[1].faceMesh.vertices "
                   "return #kept"),
              "6");
    vertices[5] = 2.25f;
    texture[3] = 200;
    EXPECT_EQ(eval(L, "return v[6] .. ' ' .. t[4] .. ' ' .. kept[6]"), "2.25 200 0.5");
    ForgetFrameRecords(L, nullptr, 0, nullptr, 0, nullptr, &frame);
    vertices.assign(vertices.size(), -1.0f);
    EXPECT_EQ(eval(L, "return v[1]"), "ERROR: bad argument #1 (object has been destroyed)");
    EXPECT_EQ(eval(L, "return t[1]"), "ERROR: bad argument #1 (object has been destroyed)");
    EXPECT_EQ(eval(L, "return kept[1]"), "0.5");
}

// The arrays of a record read as views of it, whoever owns the record:
// what the engine writes into the record later shows through a view read
// before, and a view dies with its record instead of reading it after.
TEST_F(FrameRecords, ArrayViewsFollowTheirRecordAndDieWithIt) {
    _SF_FrameData frame{};
    frame.faceFrameDataArr.faceCount = 1;
    frame.faceFrameDataArr.faceItemArr[0].headPose.projectionMat[0] = 1;
    frame.bodyFrameDataArr.bodyItemArr[0].bodyPoints[0] = 1;
    PushEngineFrame(L, &frame);
    lua_setglobal(L, "frame");
    expectRows({
        {"p = frame.faceFrameDataArr.faceItemArr[1].headPose.projectionMat "
         "SF_FrameData.UpdateProjectMatrix(frame, Matrix4f.ScaleMat(2, 2, 2)) return p[1]",
         "2.0"},
        {"f = SF_FrameData.new() c = f.cameraMat SF_FrameData.CopyFrameData(f, frame) return c[1] .. ' ' .. #c",
         "0.0 16"},
        {"b = frame.bodyFrameDataArr.bodyItemArr[1].bodyPoints return b[1]", "1.0"},
    });
    frame.bodyFrameDataArr.bodyItemArr[0].bodyPoints[0] = 3;
    frame.cameraMat[0] = 5;
    EXPECT_EQ(eval(L, "return b[1]"), "3.0");
    EXPECT_EQ(eval(L, "SF_FrameData.CopyFrameData(f, frame) return c[1]"), "5.0");
    ForgetFrameRecords(L, nullptr, 0, nullptr, 0, nullptr, &frame);
    expectRows({
        {"return b[1]", "ERROR: bad argument #1 (object has been destroyed)"},
        {"return p[1]", "ERROR: bad argument #1 (object has been destroyed)"},
        {"SF_FrameData.DestroyFrameData(f) return c[1]", "ERROR: bad argument #1 (object has been destroyed)"},
        // Their lengths and texts stay.
        {"return #b .. ' ' .. tostring(c)", "64 FloatArray[16] readonly"},
    });
}

TEST_F(FrameRecords, Integer64Text) {
    for (const auto& [value, text] :
         std::vector<std::pair<int64_t, const char*>>{{-1, "-1"}, {0, "0"}, {INT64_MAX, "9223372036854775807"}}) {
        pushOwnedCopy(L, Integer64(value));
        lua_setglobal(L, "v");
        EXPECT_EQ(eval(L, "return v:toString()"), text);
    }
}

// The mesh's three computed properties are the binding's own getters: each
// pushes one array (of the lent size) and reports one result.
TEST_F(FrameRecords, TheFaceMeshGettersPushOneArrayEach) {
    std::vector<float> vertices(3 * 5, 0.25f);
    std::vector<unsigned char> texture(3 * 2 * 4, 9);
    _SF_FrameData frame{};
    frame.faceFrameDataArr.faceItemArr[0].faceMesh.textureDataExt = texture.data();
    lendFaceMesh(frame, vertices, 5, texture, 3, 2);
    _SF_FaceMesh* mesh = &frame.faceFrameDataArr.faceItemArr[0].faceMesh;
    using Getter = int (*)(lua_State*, _SF_FaceMesh*, const char*);
    const std::vector<std::pair<Getter, std::string>> getters = {
        {&luaWrapperPrivate::SF_FaceMesh_vertices, "FloatArray[15] readonly"},
        {&luaWrapperPrivate::SF_FaceMesh_textureData, "ByteArray[24] readonly"},
        {&luaWrapperPrivate::SF_FaceMesh_textureDataExt, "ByteArray[24] readonly"},
    };
    for (const auto& [getter, text] : getters) {
        const int top = lua_gettop(L);
        EXPECT_EQ(getter(L, mesh, "name"), 1);
        ASSERT_EQ(lua_gettop(L), top + 1);
        EXPECT_EQ(std::string(luaL_tolstring(L, -1, nullptr)), text);
        lua_settop(L, top);
    }
    ForgetFrameRecords(L, nullptr, 0, nullptr, 0, nullptr, &frame);
}

// A mesh of no vertices and a texture of no pixels are empty arrays, also on
// a face the script made: nothing is read, and a script may take their
// length as it takes any other.
TEST_F(FrameRecords, EmptyFaceMeshArraysAreEmptyViews) {
    std::vector<float> vertices(3, 0.5f);
    std::vector<unsigned char> texture(4, 7);
    _SF_FrameData frame{};
    lendFaceMesh(frame, vertices, 0, texture, 0, 1);
    expectRows({
        {"mesh = frame.faceFrameDataArr.faceItemArr[1].faceMesh return #mesh.vertices", "0"},
        {"return mesh.vertices[1]", "ERROR: Index out of range"},
        {"return #mesh.textureData .. ' ' .. #mesh.textureDataExt", "0 0"},
        {"local m = SF_FaceFrameData.new().faceMesh "
         "return #m.vertices .. ' ' .. #m.textureData .. ' ' .. #m.textureDataExt",
         "0 0 0"},
    });
    ForgetFrameRecords(L, nullptr, 0, nullptr, 0, nullptr, &frame);
}

// The engine's frame is lent for the call and is not the script's to free:
// destroying it is refused and it stays whole; a clone is the script's own,
// freed by its destroy or, if forgotten, by the collector, record and all.
TEST_F(FrameRecords, OnlyTheScriptsOwnRecordsAreDestroyed) {
    _SF_FrameData engineFrame{};
    engineFrame.width = 4;
    PushEngineFrame(L, &engineFrame);
    lua_setglobal(L, "engine_frame");
    expectRows({
        {"SF_FrameData.DestroyFrameData(engine_frame)",
         "ERROR: DestroyFrameData: the frame data was not made by the script"},
        {"return engine_frame.width", "4"},
        {"local c = SF_FrameData.CloneFrameData(engine_frame) local weak = setmetatable({c}, {__mode = 'v'}) c = nil "
         "collectgarbage() collectgarbage() return tostring(weak[1])",
         "nil"},
    });
    // And with the handle goes the record: a script cloning the frame at
    // every call and never destroying the clones holds no more memory.
    ASSERT_EQ(eval(L, "collectgarbage() return 1"), "1");
    constexpr size_t kClones = 2000;
    const size_t before = mallinfo2().uordblks;
    EXPECT_EQ(eval(L,
                   "for i = 1, 2000 do SF_FrameData.CloneFrameData(engine_frame) "
                   "if i % 100 == 0 then collectgarbage() end end collectgarbage() return 1"),
              "1");
    EXPECT_LT(mallinfo2().uordblks, before + kClones * sizeof(_SF_FrameData) / 10);
    EXPECT_EQ(engineFrame.width, 4);
    ForgetFrameRecords(L, nullptr, 0, nullptr, 0, nullptr, &engineFrame);
}

}  // namespace
}  // namespace SaffraFilter::LuaCpp
