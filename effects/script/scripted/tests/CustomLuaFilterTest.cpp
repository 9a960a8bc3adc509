#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "effects/engine/ContextEffects.h"
#include "effects/engine/Effect.h"
#include "effects/engine/FrameData.h"
#include "effects/engine/GraphicsEngine.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/foundation/Log.h"
#include "effects/foundation/SFTypes.h"
#include "effects/render/Context.h"
#include "effects/script/core/DocGen.h"
#include "effects/script/scripted/tests/DocumentedClass.h"
#include "effects/script/core/LuaWrapper.h"
#include "effects/script/scripted/CustomLuaFilter.h"
#include "testing/TempDir.h"

namespace SaffraFilter {
namespace {

using LuaCpp::GetScriptBudget;
using LuaCpp::ScriptBudget;
using LuaCpp::SetScriptBudget;

std::vector<std::string> g_lines;
void capture(const char* line) { g_lines.emplace_back(line); }
bool logged(const std::string& text) {
    for (const auto& l : g_lines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

constexpr char kScript[] = R"(
events = {}
function initParams(context, filter)
  filter:insertFloatParam('Strength', 0, 1, 0.25)
  filter:insertIntParam('Count', 0, 10, 3)
  filter:insertBoolParam('On', true)
  filter:insertEnumParam('Mode', 1, {'a', 'b', 'c'})
  filter:insertColorParam('Tint', Vec4f.new(1, 0.5, 0, 1))
  filter:insertStringParam('Label', 'hello')
end
function initRenderer(context, filter) events[#events + 1] = 'init' end
function readObject(context, filter, archive) events[#events + 1] = 'read:' .. type(archive) end
function writeObject(context, filter, archive) events[#events + 1] = 'write' end
function onApplyParams(context, filter) events[#events + 1] = 'params' end
function requiredFrameData() return {1, 2, 8} end
function requiredOutputCount() return 2 end
function subType() return 'Scripted' end
function seekAnimation(context, filter, t) events[#events + 1] = 'seek:' .. t .. ':' .. math.type(t) end
function applyRGBA(context, filter, frameData, input, output, debug)
  kept = input
  output.textureID = input.textureID + filter:intParam('Count')
  events[#events + 1] = 'rgba:' .. tostring(debug == nil)
  return 0
end
function onReceiveMessage(context, filter, message)
  if message == 'events' then return table.concat(events, ',') end
  if message == 'back' then return filter:sendMessageBack('question') end
  if message == 'params' then
    local c = filter:colorParam('Tint')
    return filter:floatParam('Strength') .. ' ' .. tostring(filter:boolParam('On')) .. ' ' .. filter:enumParam('Mode') ..
           ' ' .. c.y .. ' ' .. filter:stringParam('Label') .. ' ' .. tostring(filter:boolParam('none')) .. ' ' ..
           filter:enumParam('none') .. ' ' .. filter:colorParam('none').w .. ' [' .. filter:stringParam('none') .. '] ' ..
           #filter:resArrParam('none') .. ' ' .. filter:filterDir()
  end
  if message == 'boom' then error('bad message') end
  if message == 'kept' then
    local ok, err = pcall(function() return kept.width end)
    return tostring(ok) .. ' ' .. tostring(err):gsub('^.-: ', '')
  end
  return string.rep('x', 10)
end
)";

class CustomLuaFilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_lines.clear();
        SetLogCallback(capture);
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        ASSERT_EQ(chdir(dir.path().c_str()), 0);  // the filter's resource directory is relative without a context
    }
    void TearDown() override {
        ASSERT_EQ(chdir(cwd), 0);
        SetLogCallback(nullptr);
    }
    std::string ask(CustomLuaFilter& f, const char* message) {
        char reply[256] = {};
        f.onReceiveMessage(message, reply, sizeof reply);
        return reply;
    }
    // Writes `script` as `name`.lua and gives it to the filter.
    void load(CustomLuaFilter& f, const std::string& name, const std::string& script) {
        dir.write(name + ".lua", script);
        ASSERT_EQ(f.readObject(R"({"ext_data":{"luaScriptName":")" + name + R"(.lua"}})"), 0);
    }
    // A script whose first `hogCalls` frames run `hog` before drawing the
    // input's texture plus the frame's number.
    static std::string hogScript(const std::string& setup, const std::string& hog, int hogCalls) {
        return setup + R"(
      calls = 0
      function applyRGBA(context, filter, frameData, input, output)
        calls = calls + 1
        if calls <= )" +
               std::to_string(hogCalls) + " then " + hog + R"( end
        output.textureID = input.textureID + calls
        return 0
      end)";
    }
    orvane::testing::TempDir dir;
    char cwd[4096] = {};
};

TEST_F(CustomLuaFilterTest, ScriptDeclaresParametersAndDraws) {
    dir.write("fx/main.lua", kScript);
    CustomLuaFilter f;
    EXPECT_EQ(f.readObject(R"({"type":"CustomLuaFilter","ext_data":{"luaScriptName":"fx/main.lua"}})"), 0);
    EXPECT_EQ(ask(f, "params"), "0.25 true 1 0.5 hello false 0 0 [] 0 fx");
    EXPECT_EQ(f.requiredFrameData(), 11u);
    EXPECT_EQ(f.requiredInputCount(), 1u);
    EXPECT_EQ(f.requiredOutputCount(), 2u);
    EXPECT_STREQ(f.subType(), "Scripted");

    _SF_Texture in, out[2];
    in.textureID = 10;
    EXPECT_EQ(f.applyFrame(&in, 1, out, 1, nullptr), SF_Result_Success);  // no applyFrame: the RGBA way
    EXPECT_EQ(out[0].textureID, 13u);
    EXPECT_EQ(f.applyFrame(&in, 1, out, 2, nullptr), SF_Result_Success);
    EXPECT_EQ(ask(f, "kept"), "false bad argument #1 (object has been destroyed)");
    f.seekAnimation(1500);
    f.seekAnimation(2000);
    EXPECT_EQ(ask(f, "events"), "read:userdata,init,params,rgba:true,rgba:false,seek:1.5:float,seek:2:integer");

    // Messages: replies that fit, replies that do not, the way back, failures.
    char small[10] = {};
    EXPECT_EQ(f.onReceiveMessage("long", small, sizeof small), 1);
    EXPECT_STREQ(small, "");
    char fits[11] = {};
    EXPECT_EQ(f.onReceiveMessage("long", fits, sizeof fits), 0);
    EXPECT_STREQ(fits, "xxxxxxxxxx");
    EXPECT_EQ(ask(f, "back"), "");  // no callback yet
    f.setMessageCallback(7, [](unsigned id, const char* message, char* reply, unsigned size) {
        snprintf(reply, size, "%u:%s", id, message);
    });
    EXPECT_EQ(ask(f, "back"), "7:question");
    EXPECT_EQ(f.onReceiveMessage("boom", nullptr, 0), 1);
    EXPECT_TRUE(logged("Call lua [sendMessage] error: "));

    const std::string saved = f.writeObject(false);
    EXPECT_NE(ask(f, "events").find(",write"), std::string::npos);
    EXPECT_NE(saved.find(R"("ext_data":{"luaScriptName":"main.lua","filterDir":"fx","shareLuaState":false})"),
              std::string::npos)
        << saved;
}

TEST_F(CustomLuaFilterTest, ExtensionBlockReloadsTheScript) {
    dir.write("fx/one.lua", "function onReceiveMessage() return 'one' end");
    dir.write("fx/two.sflua", "return 'not encrypted'");
    dir.write("fx/two.lua", "function onReceiveMessage() return 'two' end");
    CustomLuaFilter f;
    char block[kCustomLuaFilterExtDataSize] = {};
    strcpy(block, "one");
    strcpy(block + 256, "fx");
    memset(block + 600, 0xAB, 10);
    f.setExtData(block);
    EXPECT_EQ(ask(f, "x"), "one");
    strcpy(block, "two.lua");
    f.setExtData(block);
    // two.sflua exists but holds no encrypted chunk: the load fails.
    EXPECT_TRUE(logged("initLuaScript failed, _luaState->dofile failed!"));
    EXPECT_EQ(ask(f, "x"), "");
    char back[kCustomLuaFilterExtDataSize] = {};
    f.extData(back, sizeof back);
    EXPECT_EQ(memcmp(block, back, sizeof back), 0);
}

// A client's block is kept as it came, bytes after a name's terminator and
// a field's last byte included; the names stop at their terminator.
TEST_F(CustomLuaFilterTest, ABlockComesBackAsItCameWhateverItsFieldsHoldPastTheirNames) {
    dir.write("fx/one.lua", "function onReceiveMessage() return 'one' end");
    CustomLuaFilter f;
    char block[kCustomLuaFilterExtDataSize];
    memset(block, 0x5A, sizeof block);
    strcpy(block, "one");
    strcpy(block + 256, "fx");
    f.setExtData(block);
    EXPECT_EQ(ask(f, "x"), "one");
    char back[kCustomLuaFilterExtDataSize] = {};
    f.extData(back, sizeof back);
    EXPECT_EQ(memcmp(block, back, sizeof back), 0);
    EXPECT_EQ(back[255], 0x5A);
    EXPECT_EQ(back[511], 0x5A);
}

TEST_F(CustomLuaFilterTest, TablesOfFunctionsAndWhatChunksReturn) {
    dir.write("t.lua", "local M = {} function M.onReceiveMessage() return 'table' end return M");
    dir.write("n.lua", "function onReceiveMessage() return 'global' end return 5");
    dir.write("m.lua", "function onReceiveMessage() return 'many' end return 1, 2");
    struct Case {
        const char* name;
        const char* reply;
        const char* log;
    } cases[] = {{"t", "table", nullptr},
                 {"n", "global", "lua script should return a table"},
                 {"m", "many", "lua script return invalid"}};
    for (const Case& c : cases) {
        g_lines.clear();
        CustomLuaFilter f;
        f.readObject(std::string(R"({"ext_data":{"luaScriptName":")") + c.name + R"(","filterDir":""}})");
        EXPECT_EQ(ask(f, "x"), c.reply) << c.name;
        if (c.log) {
            EXPECT_TRUE(logged(c.log)) << c.name;
        }
    }
}

// Scripts outside the folder the filter reads from (the working folder here,
// the filter having no effect) are not run, however the description climbs
// to them.
TEST_F(CustomLuaFilterTest, WithoutAScriptTheFilterIsInert) {
    orvane::testing::TempDir outside;
    outside.write("escape.lua", "function onReceiveMessage() return 'escaped' end");
    const std::string out = outside.path().filename().string();
    dir.write("fx/keep.lua", "");
    struct Case {
        std::string json;
        const char* log;
    } cases[] = {
        {R"({"ext_data":{"luaScriptName":""}})", "luaScriptName is empty!"},
        {R"({"ext_data":{"luaScriptName":"missing"}})", "luaScriptPath is not exists!"},
        {R"({"ext_data":{"luaScriptName":"../)" + out + R"(/escape.lua","filterDir":""}})", "leaves the effect folder"},
        {R"({"ext_data":{"luaScriptName":"fx/../../)" + out + R"(/escape.lua"}})", "leaves the effect folder"},
        {R"({"ext_data":{"luaScriptName":"escape.lua","filterDir":"../)" + out + R"("}})", "leaves the effect folder"},
        {R"({"ext_data":{"luaScriptName":"escape.lua","filterDir":")" + outside.path().string() + R"("}})",
         "leaves the effect folder"},
    };
    for (const Case& c : cases) {
        g_lines.clear();
        CustomLuaFilter f;
        EXPECT_EQ(f.readObject(c.json), 0);
        EXPECT_TRUE(logged(c.log)) << c.json;
        EXPECT_EQ(f.requiredFrameData(), 0u);
        EXPECT_EQ(f.requiredInputCount(), 1u);
        EXPECT_FALSE(f.isAllowSameInputOutput());
        EXPECT_EQ(ask(f, "x"), "");
        _SF_Texture t;
        EXPECT_EQ(f.applyRGBA(&t, &t, nullptr, nullptr), SF_Result_Failed);  // no context to copy with
        EXPECT_TRUE(logged("CustomLuaFilter applyRGBA error: lua state is NULL"));
    }
}

TEST_F(CustomLuaFilterTest, DeepDocumentsAreRefusedBeforeTheScriptLoads) {
    dir.write("t.lua", "function onReceiveMessage() return 'loaded' end");
    const size_t deep = 3000000;
    const std::string nested = std::string(deep, '[') + std::string(deep, ']');
    CustomLuaFilter f;
    // Reading always answers success; the document is simply not taken.
    EXPECT_EQ(f.readObject(R"({"ext_data":{"luaScriptName":"t","filterDir":"","x":)" + nested + "}}"), 0);
    EXPECT_TRUE(logged("nests deeper than 256 levels"));
    EXPECT_EQ(ask(f, "x"), "");
    // The same document at a readable depth loads the script.
    EXPECT_EQ(f.readObject(R"({"ext_data":{"luaScriptName":"t","filterDir":"","x":[[[]]]}})"), 0);
    EXPECT_EQ(ask(f, "x"), "loaded");
}

TEST_F(CustomLuaFilterTest, ObjectsScriptsMakeBelongToNoFilter) {
    dir.write("s.lua", R"(
    function onReceiveMessage()
      local p = CustomLuaFilterPrivate.new()
      return p:insertFloatParam('x', 0, 1, 0.5) .. ' ' .. p:floatParam('x') .. ' ' .. p:filterId() .. ' ' ..
             tostring(pcall(p.floatParam, 5))
    end)");
    CustomLuaFilter f;
    f.readObject(R"({"ext_data":{"luaScriptName":"s"}})");
    EXPECT_EQ(ask(f, "x"), "-1 0 0 false");
}

// Two scripted filters of one effect sharing a script state: each script
// returns its own table, both see the one state's globals, and they reach
// the effect's id and track.
constexpr char kSharedScript[] = R"(
local name = ...
shared_count = (shared_count or 0) + 1
local me = {}
function me.applyRGBA(context, filter, frameData, input, output)
  output.textureID = input.textureID + NUMBER
  return 0
end
function me.onReceiveMessage(context, filter, message)
  if message == 'count' then return 'LABEL' .. shared_count end
  if message == 'ids' then return filter:effectId() .. ' ' .. filter:filterId() end
  if message == 'context' then
    local own = context:loadTextFromFile(filter:filterDir() .. '/a.lua')
    local ok, other = pcall(context.loadTextFromFile, context, '/etc/hostname')
    local last = context:loadTextFromFile('/etc/hostname', filter:filterDir() .. '/a.lua')
    return tostring(own:find('shared_count') ~= nil) .. ' ' .. tostring(ok) .. ' [' .. tostring(other) .. ']' ..
           ' ' .. tostring(last == own) ..
           ' ' .. math.type(context:getPlatform()) .. ' ' .. tostring(context:currentTime() > 0)
  end
  if message == 'config' then
    local c = context:config()
    local ok = pcall(function() c.screenWidth = 1 c.globalResDir = '/' end)  -- the directory stays
    return c.screenWidth .. ' ' .. c.isMirror .. ' ' .. c.animation2DPlaySpeed .. ' [' .. type(c.globalResDir) .. '] ' ..
           tostring(ok) .. ' ' .. context:config().screenWidth .. ' [' .. tostring(c.globalResDir == context:config().globalResDir) .. ']'
  end
  if message == 'track' then
    local p = filter:getTrackPosition(150)
    local q = filter:getTrackPosition(500)
    return tostring(filter:isTrackable()) .. ' ' .. p.x .. ' ' .. p.y .. ' ' .. p.z .. ' ' .. p.w .. ' ' .. q.x .. ' ' .. q.w
  end
  if message == 'back' then return filter:sendMessageBack('question') end
  if message == 'keep' then kept_filter = filter return '' end
  if message == 'kept' then
    local ok, err = pcall(function() return kept_filter:filterId() end)
    return tostring(ok) .. ' ' .. tostring(err):gsub('^.-: ', '')
  end
  return ''
end
return me
)";

std::string sharedScript(const char* label, int number) {
    std::string s = kSharedScript;
    s.replace(s.find("NUMBER"), 6, std::to_string(number));
    s.replace(s.find("LABEL"), 5, label);
    return s;
}

std::string effectDocument(bool share) {
    const std::string flag = share ? "true" : "false";
    return R"({"version":9,"duration":10000,"filter_count":2,"filter_list":[)"
           R"({"type":"CustomLuaFilter","ext_data":{"luaScriptName":"a.lua","filterDir":"fx","shareLuaState":)" +
           flag +
           R"(}},{"type":"CustomLuaFilter","ext_data":{"luaScriptName":"b.lua","filterDir":"fx","shareLuaState":)" +
           flag + "}}]}";
}

class CustomLuaFilterEffectTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_lines.clear();
        SetLogCallback(capture);
        RegisterCustomLuaFilter();
        dir.write("fx/a.lua", sharedScript("a", 1));
        dir.write("fx/b.lua", sharedScript("b", 2));
        ASSERT_EQ(SF_CreateContext(&ctx), SF_Result_Success);
        context = GetGraphicsEngine()->getContext(ctx);
    }
    void TearDown() override {
        EXPECT_EQ(SF_DestroyContext(ctx), SF_Result_Success);
        SetLogCallback(nullptr);
    }
    Effect* makeEffect(bool share) {
        unsigned id = 0;
        const std::string json = effectDocument(share);
        EXPECT_EQ(SF_CreateEffectFromData(ctx, json.c_str(), &id, dir.path().c_str()), SF_Result_Success);
        Effect* effect = GetContextEffect(context, id);
        EXPECT_NE(effect, nullptr);
        if (effect != nullptr) {
            EXPECT_EQ(effect->filterCount(), 2u);
        }
        return effect;
    }
    CustomLuaFilter* filter(Effect* effect, unsigned index) {
        return dynamic_cast<CustomLuaFilter*>(context->getFilter(effect->filter(index)));
    }
    std::string ask(CustomLuaFilter* f, const char* message) {
        char reply[256] = {};
        EXPECT_EQ(f->onReceiveMessage(message, reply, sizeof reply), 0);
        return reply;
    }
    orvane::testing::TempDir dir;
    unsigned ctx = 0;
    Context* context = nullptr;
};

TEST_F(CustomLuaFilterEffectTest, FiltersOfOneEffectShareOneStateEachWithItsTable) {
    Effect* effect = makeEffect(true);
    ASSERT_NE(effect, nullptr);
    CustomLuaFilter* a = filter(effect, 0);
    CustomLuaFilter* b = filter(effect, 1);
    ASSERT_TRUE(a != nullptr && b != nullptr);
    EXPECT_EQ(ask(a, "count"), "a2");
    EXPECT_EQ(ask(b, "count"), "b2");
    _SF_Texture in, out;
    in.textureID = 10;
    EXPECT_EQ(a->applyRGBA(&in, &out, nullptr, nullptr), SF_Result_Success);
    EXPECT_EQ(out.textureID, 11u);
    EXPECT_EQ(b->applyRGBA(&in, &out, nullptr, nullptr), SF_Result_Success);
    EXPECT_EQ(out.textureID, 12u);
    EXPECT_NE(effect->getFilterSharedData(), nullptr);

    // The state outlives the first filter; handles the others kept on it die.
    EXPECT_EQ(ask(b, "keep"), "");
    effect->removeFilter(effect->filter(1));
    EXPECT_EQ(ask(a, "kept"), "false bad argument #1 (object has been destroyed)");
    EXPECT_EQ(ask(a, "count"), "a2");
    EXPECT_NE(effect->getFilterSharedData(), nullptr);
    effect->removeFilter(effect->filter(0));
    EXPECT_EQ(effect->getFilterSharedData(), nullptr);
}

// The filter's folder is the effect's folder joined with filterDir, which
// an absolute filterDir or a name's ".." steps do not leave; an empty
// filterDir adds nothing.
TEST_F(CustomLuaFilterEffectTest, ScriptsWithinTheEffectFolderLoadFromTheJoinedFolder) {
    dir.write("fx/d.lua", "function onReceiveMessage(context, filter) return filter:filterDir() end");
    dir.write("d.lua", "function onReceiveMessage(context, filter) return 'top ' .. filter:filterDir() end");
    const std::string root = dir.path().string();
    const struct Case {
        const char* extData;
        std::string reply;
    } cases[] = {
        {R"("luaScriptName":"d.lua","filterDir":"fx")", root + "/fx"},
        {R"("luaScriptName":"fx/d.lua")", root + "/fx"},
        {R"("luaScriptName":"d.lua","filterDir":"/fx")", root + "//fx"},
        {R"("luaScriptName":"../fx/d.lua","filterDir":"fx")", root + "/fx"},
        {R"("luaScriptName":"../d.lua","filterDir":"fx")", "top " + root + "/fx"},
        {R"("luaScriptName":"fx/d.lua","filterDir":"")", root},
    };
    for (const Case& c : cases) {
        const std::string json =
            R"({"version":9,"duration":10000,"filter_count":1,"filter_list":[{"type":"CustomLuaFilter","ext_data":{)" +
            std::string(c.extData) + "}}]}";
        unsigned id = 0;
        ASSERT_EQ(SF_CreateEffectFromData(ctx, json.c_str(), &id, root.c_str()), SF_Result_Success) << c.extData;
        Effect* effect = GetContextEffect(context, id);
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(ask(filter(effect, 0), "x"), c.reply) << c.extData;
        EXPECT_EQ(SF_DestroyEffect(ctx, id), SF_Result_Success);
    }
}

// A name whose ".." climbs to the effect folder's own name leads to the
// script of that name beside the folder, which is not run.
TEST_F(CustomLuaFilterEffectTest, AScriptBesideTheEffectFolderIsNotRun) {
    dir.write("fx.lua", "function onReceiveMessage() return 'beside' end");
    const std::string json =
        R"({"version":9,"duration":10000,"filter_count":1,"filter_list":[{"type":"CustomLuaFilter","ext_data":{)"
        R"("luaScriptName":"../fx.lua","filterDir":""}}]})";
    unsigned id = 0;
    ASSERT_EQ(SF_CreateEffectFromData(ctx, json.c_str(), &id, (dir.path() / "fx").c_str()), SF_Result_Success);
    Effect* effect = GetContextEffect(context, id);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(ask(filter(effect, 0), "x"), "");
    EXPECT_TRUE(logged("leaves the effect folder"));
    EXPECT_EQ(SF_DestroyEffect(ctx, id), SF_Result_Success);
}

TEST_F(CustomLuaFilterEffectTest, WithoutSharingEachFilterHasItsOwnState) {
    Effect* effect = makeEffect(false);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(ask(filter(effect, 0), "count"), "a1");
    EXPECT_EQ(ask(filter(effect, 1), "count"), "b1");
    EXPECT_EQ(effect->getFilterSharedData(), nullptr);
}

// The filter's clock reaches the script in the frame data, in seconds; a
// clock that went back restarts the script's animation before the frame.
constexpr char kClockScript[] = R"(
restarts = 0
function restartAnimation() restarts = restarts + 1 end
function applyRGBA(context, filter, frameData, input, output, debug)
  seen = frameData.timestamp .. ' ' .. restarts .. ' ' .. input.width .. ' ' .. output.width .. ' ' .. tostring(debug)
  return 0
end
function onReceiveMessage() return tostring(seen) end
)";

// The first filter of an effect runs the clock script on two texture records
// of widths 4 and 8.
class CustomLuaFilterClockTest : public CustomLuaFilterEffectTest {
protected:
    void SetUp() override {
        CustomLuaFilterEffectTest::SetUp();
        dir.write("fx/a.lua", kClockScript);
        effect = makeEffect(false);
        ASSERT_NE(effect, nullptr);
        a = filter(effect, 0);
        ASSERT_NE(a, nullptr);
        in.width = 4;
        out.width = 8;
    }
    Effect* effect = nullptr;
    CustomLuaFilter* a = nullptr;
    std::unique_ptr<_SF_FrameData> frame = std::make_unique<_SF_FrameData>();
    _SF_Texture in{}, out{};
};

TEST_F(CustomLuaFilterClockTest, TheFrameDataCarriesTheFiltersClock) {
    effect->seekAnimation(2500);
    EXPECT_EQ(a->applyRGBA(&in, &out, nullptr, frame.get()), SF_Result_Success);
    EXPECT_EQ(frame->timestamp, 2.5f);
    EXPECT_EQ(ask(a, "seen"), "2.5 0 4 8 nil");
    effect->seekAnimation(1000);
    EXPECT_EQ(a->applyRGBA(&in, &out, nullptr, frame.get()), SF_Result_Success);
    EXPECT_EQ(frame->timestamp, 1.0f);
    EXPECT_EQ(ask(a, "seen"), "1 1 4 8 nil");
}

// A frame handed over as texture objects (the way a YUV frame arrives, after
// its conversion) is drawn by the script too, with records of those textures.
TEST_F(CustomLuaFilterClockTest, TextureObjectsReachTheScript) {
    effect->seekAnimation(1500);
    a->applyRGBA(frame.get(), context->refInTexRGBA(&in), context->refOutTex(&out), nullptr);
    EXPECT_EQ(ask(a, "seen"), "1.5 0 4 8 nil");
    EXPECT_EQ(frame->timestamp, 1.5f);
}

// The interface's sub-type of a scripted filter is the script's answer, cut
// to the 255 characters the caller's buffer is sure to hold.
TEST_F(CustomLuaFilterEffectTest, TheSubTypeTheInterfaceReportsIsTheScripts) {
    dir.write("fx/a.lua", "function subType() return 'Scripted' end");
    dir.write("fx/b.lua", "function subType() return string.rep('s', 300) end");
    Effect* effect = makeEffect(false);
    ASSERT_NE(effect, nullptr);
    char text[256] = {};
    ASSERT_EQ(SF_GetFilterSubType(ctx, effect->filter(0), text), SF_Result_Success);
    EXPECT_STREQ(text, "Scripted");
    ASSERT_EQ(SF_GetFilterSubType(ctx, effect->filter(1), text), SF_Result_Success);
    EXPECT_EQ(std::string(text), std::string(255, 's'));
}

TEST_F(CustomLuaFilterEffectTest, ScriptsReachTheirEffectsIdAndTrack) {
    Effect* effect = makeEffect(true);
    ASSERT_NE(effect, nullptr);
    CustomLuaFilter* a = filter(effect, 0);
    EXPECT_EQ(ask(a, "ids"), std::to_string(effect->id()) + " " + std::to_string(effect->filter(0)));
    EXPECT_EQ(ask(a, "config"), "1 1 1 [userdata] true 1 [true]");
    // A file outside the package is not read: the script gets the empty text of an unreadable file.
    // The path is the call's last value, as for every bound member.
    EXPECT_EQ(ask(a, "context"), "true true [] true integer true");
    EXPECT_EQ(ask(a, "track"), "false -1 -1 -1 -1 -1 -1");
    SetEffectTrackTime(ctx, effect->id(), 1000);
    _SF_EffectTrackData track[] = {{100, 0.0f, 0.5f}, {200, 1.0f, 0.25f}};
    ASSERT_EQ(SF_SetEffectTrackData(ctx, effect->id(), track, 2), SF_Result_Success);
    // 150 lies between the records; 500 is past them: the last position.
    EXPECT_EQ(ask(a, "track"), "true 0.5 0.375 1 1 1 -1");
}

// The scripts run while their effect is still being read: the filter's id
// and the effect's resource directory are already theirs then; the effect
// takes its id once it has been read (none, 0, until then).
TEST_F(CustomLuaFilterEffectTest, ScriptsSeeTheirIdsWhileTheirEffectLoads) {
    const char* script = R"(
seen = {}
function initParams(context, filter) seen[#seen + 1] = filter:effectId() .. ' ' .. filter:filterId() end
function readObject(context, filter) seen[#seen + 1] = filter:effectId() .. ' ' .. filter:filterId() end
function initRenderer(context, filter) seen[#seen + 1] = filter:effectId() .. ' ' .. filter:filterId() end
function onReceiveMessage(context, filter, message)
  return table.concat(seen, ',') .. ' ' .. filter:effectId() .. ' ' .. filter:resDir()
end
)";
    dir.write("fx/a.lua", script);
    dir.write("fx/b.lua", script);
    Effect* effect = makeEffect(false);
    ASSERT_NE(effect, nullptr);
    const std::string ids = "0 " + std::to_string(effect->filter(0));
    EXPECT_EQ(ask(filter(effect, 0), "seen"),
              ids + "," + ids + " " + std::to_string(effect->id()) + " " + dir.path().string());
}

// A filter that shares its effect's script state keeps that state when its
// script is loaded again, even as its only user: the script runs again in it,
// and a script that then fails to run leaves the state to the filter.
TEST_F(CustomLuaFilterEffectTest, ReloadingASharedScriptKeepsItsState) {
    const std::string json =
        R"({"version":9,"duration":10000,"filter_count":1,"filter_list":[)"
        R"({"type":"CustomLuaFilter","ext_data":{"luaScriptName":"a.lua","filterDir":"fx","shareLuaState":true}}]})";
    unsigned id = 0;
    ASSERT_EQ(SF_CreateEffectFromData(ctx, json.c_str(), &id, dir.path().c_str()), SF_Result_Success);
    Effect* effect = GetContextEffect(context, id);
    ASSERT_NE(effect, nullptr);
    CustomLuaFilter* a = filter(effect, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(ask(a, "count"), "a1");
    char block[kCustomLuaFilterExtDataSize] = {};
    a->extData(block, sizeof block);
    a->setExtData(block);
    EXPECT_EQ(ask(a, "count"), "a2");
    dir.write("fx/a.lua", "error('broken')");
    a->setExtData(block);
    EXPECT_TRUE(logged("initLuaScript failed, _luaState->dofile failed!"));
    EXPECT_EQ(ask(a, "count"), "a2");
}

void answerWithHandler(unsigned id, const char* message, char* reply, unsigned size) {
    snprintf(reply, size, "%u:%s", id, message);
}

TEST_F(CustomLuaFilterEffectTest, TheInterfacesMessageCallbackReachesTheScripts) {
    Effect* effect = makeEffect(false);
    ASSERT_NE(effect, nullptr);
    CustomLuaFilter* a = filter(effect, 0);
    CustomLuaFilter* b = filter(effect, 1);
    ASSERT_TRUE(a != nullptr && b != nullptr);
    EXPECT_EQ(ask(a, "back"), "");  // no callback yet
    // Given to the effect, every filter of it calls back under the effect's id.
    ASSERT_EQ(SF_SetMessageCallback(ctx, effect->id(), &answerWithHandler), SF_Result_Success);
    const std::string effectId = std::to_string(effect->id());
    EXPECT_EQ(ask(a, "back"), effectId + ":question");
    EXPECT_EQ(ask(b, "back"), effectId + ":question");
    // Given to one filter by its own id, only that filter's way back changes.
    ASSERT_EQ(SF_SetMessageCallback(ctx, effect->filter(1), &answerWithHandler), SF_Result_Success);
    EXPECT_EQ(ask(a, "back"), effectId + ":question");
    EXPECT_EQ(ask(b, "back"), std::to_string(effect->filter(1)) + ":question");
}

TEST_F(CustomLuaFilterTest, AFilterOutsideAnEffectHasNoEffectIdTrackOrSharedState) {
    dir.write("alone.lua", sharedScript("z", 0));
    CustomLuaFilter f;
    EXPECT_EQ(f.readObject(R"({"ext_data":{"luaScriptName":"alone.lua","shareLuaState":true}})"), 0);
    EXPECT_EQ(ask(f, "count"), "z1");
    EXPECT_EQ(ask(f, "ids"), "0 0");
    EXPECT_EQ(ask(f, "track"), "false -1 -1 -1 -1 -1 -1");
}

TEST_F(CustomLuaFilterTest, ScriptsReadTheFramesDetectionData) {
    dir.write("frame.lua", R"(
    -- Clones are the script's own; the engine's frame data is not.
    function cloneCheck(fd)
      local clone = SF_FrameData.CloneFrameData(fd)
      local face = clone.faceFrameDataArr.faceItemArr[2]
      local points, camera = face.facePoints, clone.cameraMat
      local read = points[3] .. ' ' .. camera[13]
      local fresh = SF_FrameData.CloneFrameData()
      SF_FrameData.CopyFrameData(fresh, clone)
      local refused = pcall(SF_FrameData.DestroyFrameData, fd)
      SF_FrameData.DestroyFrameData(clone)
      SF_FrameData.DestroyFrameData(nil)
      local dead = pcall(function() return face.isMouthOpen end)
      local deadFrame = pcall(function() return clone.width end)
      local deadView = pcall(function() return camera[13] end)
      return fresh.width .. ' ' .. read .. ' ' .. tostring(refused) .. ' ' .. tostring(dead) .. ' ' ..
             tostring(deadFrame) .. ' ' .. tostring(deadView)
    end
    function applyRGBA(context, filter, fd, input, output)
      cloned = cloneCheck(fd)
      local faces = fd.faceFrameDataArr
      local face = faces.faceItemArr[2]
      seen = fd.width .. ' ' .. faces.faceCount .. ' ' .. #faces.faceItemArr .. ' ' .. face.facePoints[3] .. ' ' ..
             face.isMouthOpen .. ' ' .. face.headPose.modelViewMat[16] .. ' ' .. fd.cameraMat[13] .. ' ' ..
             #fd.gestureDataArr.gestureArr .. ' ' .. fd.gestureDataArr.gestureArr[1].type .. ' ' ..
             fd.audioFrameData.waveformData[512] .. ' ' .. fd.audioFrameData.beat
      -- The frame's size takes a number truncated toward zero.
      fd.width = 3.7
      seen = seen .. ' ' .. fd.width
      kept_face, kept_points = face, face.facePoints
      return 0
    end
    function onReceiveMessage(context, filter, message)
      if message == 'seen' then return seen end
      if message == 'cloned' then return cloned end
      if message == 'kept' then
        local ok, err = pcall(function() return kept_face.isMouthOpen end)
        local viewOk, viewErr = pcall(function() return kept_points[3] end)
        return tostring(ok) .. ' ' .. tostring(err):gsub('^.-: ', '') .. ' ' .. tostring(viewOk) .. ' ' ..
               tostring(viewErr):gsub('^.-: ', '')
      end
      local made = SF_FrameData.new()
      made.width = -3.7
      local arr = SF_FaceFrameDataArr.new()
      local points = arr.faceItemArr[1].facePoints
      arr = nil
      collectgarbage()
      return made.width .. ' ' .. #points .. ' ' .. points[1] .. ' ' .. #made.audioFrameData.frequencyData
    end)");
    CustomLuaFilter f;
    ASSERT_EQ(f.readObject(R"({"ext_data":{"luaScriptName":"frame.lua"}})"), 0);
    auto frame = std::make_unique<_SF_FrameData>();
    frame->width = 640;
    frame->faceFrameDataArr.faceCount = 2;
    frame->faceFrameDataArr.faceItemArr[1].facePoints[2] = 0.25f;
    frame->faceFrameDataArr.faceItemArr[1].isMouthOpen = 1;
    frame->faceFrameDataArr.faceItemArr[1].headPose.modelViewMat[15] = 2.0f;
    frame->cameraMat[12] = 0.5f;
    frame->gestureDataArr.gestureArr[0].type = SF_GestureType_ThumbUp;
    frame->audioFrameData.waveformData[511] = 200;
    frame->audioFrameData.beat = 0.75f;
    _SF_Texture in, out;
    EXPECT_EQ(f.applyRGBA(&in, &out, nullptr, frame.get()), SF_Result_Success);
    EXPECT_EQ(ask(f, "seen"), "640 2 5 0.25 1 2.0 0.5 10 2 200 0.75 3");
    EXPECT_EQ(frame->width, 640);
    // After the call the nested records, and the views of their arrays, are
    // gone for the script: nothing reads the record the engine took back.
    frame->faceFrameDataArr.faceItemArr[1].facePoints[2] = 9.0f;
    EXPECT_EQ(ask(f, "kept"),
              "false bad argument #1 (object has been destroyed) false bad argument #1 (object has been destroyed)");
    // Records a script makes itself are its own, views of them keep them alive.
    EXPECT_EQ(ask(f, "made"), "-3 212 0.0 512");
    EXPECT_EQ(ask(f, "cloned"), "640 0.25 0.5 false false false false");
}

// A script over its instruction or memory budget is stopped with a script
// error: the frame takes the filter's fallback, the log says so once, and
// the next frame the script draws as usual.
TEST_F(CustomLuaFilterTest, AScriptOverItsBudgetIsStoppedAndTheNextFrameDraws) {
    const ScriptBudget defaults = GetScriptBudget();
    ScriptBudget budget;
    budget.instructionsPerCall = 2000000;
    budget.memoryBytes = size_t(48) << 20;
    SetScriptBudget(budget);
    const struct {
        const char* name;
        const char* hog;
        const char* logged;
    } cases[] = {
        {"loop", "while true do end", "instructions a call"},
        {"caught", "while true do pcall(function() while true do end end) end", "instructions a call"},
        {"strings", "local t = {} while true do t[#t + 1] = string.rep('x', 1 << 20) .. #t end", "bytes"},
        {"doubling", "local s = 'x' while true do s = s .. s end", "bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_lines.clear();
        CustomLuaFilter f;
        load(f, c.name, hogScript("", c.hog, 2));
        _SF_Texture in, out;
        in.textureID = 10;
        out.textureID = 1;
        EXPECT_NE(f.applyFrame(&in, 1, &out, 1, nullptr), SF_Result_Success);
        EXPECT_NE(f.applyFrame(&in, 1, &out, 1, nullptr), SF_Result_Success);
        EXPECT_EQ(out.textureID, 1u);
        EXPECT_EQ(f.applyFrame(&in, 1, &out, 1, nullptr), SF_Result_Success);
        EXPECT_EQ(out.textureID, 13u);
        int reports = 0;
        for (const std::string& line : g_lines)
            if (line.find("ran over its budget") != std::string::npos) {
                ++reports;
                EXPECT_NE(line.find(c.logged), std::string::npos) << line;
            }
        EXPECT_EQ(reports, 1);
    }
    SetScriptBudget(defaults);
}

// Work within the budgets is not touched by them.
TEST_F(CustomLuaFilterTest, AScriptWithinItsBudgetRunsUntouched) {
    dir.write("busy.lua", R"(
    function applyRGBA(context, filter, frameData, input, output)
      local t, sum = {}, 0
      for i = 1, 100000 do t[i] = i sum = sum + i end
      local text = string.rep('y', 8 << 20)
      output.textureID = (sum == 5000050000 and #text == 8 << 20) and 7 or 0
      return 0
    end)");
    CustomLuaFilter f;
    ASSERT_EQ(f.readObject(R"({"ext_data":{"luaScriptName":"busy.lua"}})"), 0);
    for (int frame = 0; frame < 3; ++frame) {
        _SF_Texture in, out;
        EXPECT_EQ(f.applyFrame(&in, 1, &out, 1, nullptr), SF_Result_Success);
        EXPECT_EQ(out.textureID, 7u);
    }
    EXPECT_FALSE(logged("ran over its budget"));
}

// A list a script hands back is as long as its "__len" says, and each
// element is an allocation of the engine's: a claimed length the script's
// budget cannot pay for is refused before the list is made (the call
// fails, its budget report says why), an honest one is read as claimed,
// and the filter goes on drawing either way.
TEST_F(CustomLuaFilterTest, AListLongerThanTheBudgetPaysForIsRefusedBeforeItIsMade) {
    const struct {
        const char* name;
        const char* list;
        unsigned flags;
        bool overBudget;
    } cases[] = {
        {"claims_40M", "setmetatable({1, 2}, {__len = function() return 40000000 end})", 0, true},
        {"claims_maxinteger", "setmetatable({1, 2}, {__len = function() return math.maxinteger end})", 0, true},
        {"nested_claim", "{1, setmetatable({2}, {__len = function() return 40000000 end})}", 0, true},
        {"claims_fewer", "setmetatable({1, 2, 4}, {__len = function() return 2 end})", 3, false},
        {"plain", "{1, 2, 4, 8}", 15, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_lines.clear();
        CustomLuaFilter f;
        load(f, c.name,
             std::string("function requiredFrameData() return ") + c.list +
                 " end\nfunction applyRGBA(context, filter, frameData, input, output) "
                 "output.textureID = input.textureID + 1 return 0 end");
        EXPECT_EQ(f.requiredFrameData(), c.flags);
        EXPECT_EQ(logged("[requiredFrameData] error: the script ran over its budget of 1000000 instructions"),
                  c.overBudget);
        _SF_Texture in, out;
        in.textureID = 10;
        EXPECT_EQ(f.applyFrame(&in, 1, &out, 1, nullptr), SF_Result_Success);
        EXPECT_EQ(out.textureID, 11u);
    }
}

// The records applyFrame hands its script live for that call only.
TEST_F(CustomLuaFilterTest, RecordsKeptFromApplyFrameDieWithTheCall) {
    dir.write("kept.lua", R"(
    function applyFrame(context, filter, frameData, inputs, outputs)
      kept = {frameData, frameData.faceFrameDataArr, inputs[1], outputs[1]}
      return 0
    end
    function onReceiveMessage(context, filter, message)
      local out = {}
      for i, h in ipairs(kept) do
        local ok, err = pcall(function() h.width = 7 end)
        if i == 2 then ok, err = pcall(function() h.faceCount = 7 end) end
        out[#out + 1] = tostring(ok) .. ':' .. tostring(err):gsub('^.-: ', '')
      end
      return table.concat(out, ' ')
    end)");
    CustomLuaFilter f;
    ASSERT_EQ(f.readObject(R"({"ext_data":{"luaScriptName":"kept.lua"}})"), 0);
    {
        auto frame = std::make_unique<_SF_FrameData>();
        auto in = std::make_unique<_SF_Texture>(), out = std::make_unique<_SF_Texture>();
        EXPECT_EQ(f.applyFrame(in.get(), 1, out.get(), 1, frame.get()), SF_Result_Success);
    }
    const std::string dead = "false:bad argument #1 (object has been destroyed)";
    char reply[512] = {};
    f.onReceiveMessage("kept", reply, sizeof reply);
    EXPECT_EQ(std::string(reply), dead + " " + dead + " " + dead + " " + dead);
}

// Ends the program when its scope is not left in time, so a test of code
// that used to hang fails instead of hanging (a bound for hangs, not a
// measure of speed: a case takes well under a second).
class Watchdog {
public:
    explicit Watchdog(std::string what) : what_(std::move(what)), thread_([this] { watch(); }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

private:
    void watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!wake_.wait_for(lock, std::chrono::minutes(2), [this] { return done_; })) {
            std::fprintf(stderr, "hung: %s\n", what_.c_str());
            std::abort();
        }
    }
    std::string what_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

// Script code the engine reaches outside its calls into the script — a
// metamethod of the globals or of a table the script handed back met by the
// engine's own lookups, a finaliser run by a collection or at close — runs
// protected and under the same budget: nothing hangs or ends the process,
// and where the trap leaves the script's functions in reach the frames draw.
TEST_F(CustomLuaFilterTest, ScriptCodeTheEngineReachesOutsideItsCallsIsBounded) {
    constexpr char kDraw[] =
        "function(context, filter, frameData, input, output) "
        "output.textureID = input.textureID + 1 return 0 end";
    // Whether frames draw; garbage the engine's own allocations may collect
    // in a frame or between frames, so there either may hold.
    enum Draws { kNo, kYes, kEither };
    const struct {
        const char* name;
        std::string script;
        Draws draws;
    } cases[] = {
        {"index_loops",
         "setmetatable(_G, {__index = function() while true do end end}) applyRGBA = " + std::string(kDraw), kYes},
        {"index_raises",
         "applyRGBA = " + std::string(kDraw) + " setmetatable(_G, {__index = function(t, k) error('no ' .. k) end})",
         kYes},
        {"newindex_loops",
         "setmetatable(_G, {__newindex = function() while true do end end}) "
         "return {applyRGBA = " +
             std::string(kDraw) + "}",
         kNo},
        {"table_index_loops",
         "return setmetatable({applyRGBA = " + std::string(kDraw) + "}, {__index = function() while true do end end})",
         kYes},
        {"len_loops",
         "applyRGBA = " + std::string(kDraw) +
             " function requiredFrameData() return setmetatable({}, {__len = function() "
             "while true do end end}) end",
         kYes},
        {"finaliser_loops_at_close",
         "applyRGBA = " + std::string(kDraw) + " keep = setmetatable({}, {__gc = function() while true do end end})",
         kYes},
        {"finaliser_loops_in_a_collection",
         "function applyRGBA(context, filter, frameData, input, output) "
         "setmetatable({}, {__gc = function() while true do end end}) collectgarbage() "
         "output.textureID = input.textureID + 1 return 0 end",
         kNo},
        {"finaliser_replaced_after_marking",
         "applyRGBA = " + std::string(kDraw) +
             " local mt = {__gc = function() end} keep = setmetatable({}, mt) "
             "mt.__gc = function() while true do end end",
         kYes},
        {"many_finalisers",
         "applyRGBA = " + std::string(kDraw) +
             " keep = {} for i = 1, 2000 do keep[i] = setmetatable({}, {__gc = function() "
             "local x = 0 for j = 1, 1e7 do x = x + j end end}) end",
         kYes},
        {"finaliser_of_garbage_met_by_the_engine",
         "applyRGBA = " + std::string(kDraw) +
             " for i = 1, 64 do setmetatable({}, {__gc = function() while true do end end}) end "
             "collectgarbage('setpause', 1) collectgarbage('setstepmul', 1000)",
         kEither},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Watchdog watchdog(c.name);
        _SF_Texture in, out;
        in.textureID = 10;
        {
            CustomLuaFilter f;
            load(f, c.name, c.script);
            for (int frame = 0; frame < 3; ++frame) {
                out.textureID = 1;
                f.applyFrame(&in, 1, &out, 1, nullptr);
                if (c.draws != kEither) {
                    EXPECT_EQ(out.textureID, c.draws == kYes ? 11u : 1u) << frame;
                }
            }
            EXPECT_EQ(f.requiredInputCount(), 1u);
            EXPECT_EQ(f.requiredFrameData(), 0u);
            EXPECT_FALSE(f.isAllowSameInputOutput());
            EXPECT_EQ(ask(f, "hello"), "");
        }
    }
}

// Library calls whose work grows with their operands — each a few
// instructions, each running for milliseconds to hours — count that work
// against the budget: the hostile call is stopped, the log says so once, and
// the next frame draws. An empty repetition costs nothing at all.
TEST_F(CustomLuaFilterTest, LibraryCallsThatWouldRunForHoursAreStoppedByTheBudget) {
    const struct {
        const char* name;
        const char* setup;
        const char* hog;
        bool stopped;
    } cases[] = {
        {"empty_rep", "", "local s = string.rep('', 1 << 50, '') assert(s == '')", false},
        {"copies", "big = string.rep('x', 1 << 26)", "for i = 1, 1e9 do local s = big .. 'y' end", true},
        {"upper", "big = string.rep('x', 1 << 26)", "for i = 1, 1e9 do local s = big:upper() end", true},
        {"compares", "a, b = string.rep('x', 1 << 23), string.rep('x', 1 << 23) .. ''",
         "for i = 1, 1e9 do local x = a < b end", true},
        {"move", "", "table.move({}, 1, 1 << 50, 2)", true},
        {"shifts", "t = {} for i = 1, 1 << 20 do t[i] = i end",
         "for i = 1, 1e9 do table.insert(t, 1, 0) table.remove(t, 1) end", true},
        {"sorts", "t = {} for i = 1, 1 << 20 do t[i] = -i end", "for i = 1, 1e9 do table.sort(t) end", true},
        {"joins", "t = {} for i = 1, 1 << 20 do t[i] = 'x' end", "for i = 1, 1e9 do local s = table.concat(t) end",
         true},
        {"unpacks", "t = {} for i = 1, 1 << 19 do t[i] = i end",
         "for i = 1, 1e9 do local x = select('#', table.unpack(t)) end", true},
        {"scans", "big = string.rep('x', 1 << 26)", "for i = 1, 1e9 do local n = utf8.len(big) end", true},
        {"backtracks", "", "string.find(string.rep('a', 5000), string.rep('a*', 20) .. 'b')", true},
        {"searches", "big = string.rep('a', 1 << 24) needle = string.rep('a', 1 << 12) .. 'b'",
         "for i = 1, 1e9 do string.find(big, needle, 1, true) end", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Watchdog watchdog(c.name);
        g_lines.clear();
        CustomLuaFilter f;
        load(f, c.name, hogScript(c.setup, c.hog, 1));
        _SF_Texture in, out;
        in.textureID = 10;
        out.textureID = 1;
        f.applyFrame(&in, 1, &out, 1, nullptr);
        EXPECT_EQ(out.textureID, c.stopped ? 1u : 11u);
        EXPECT_EQ(f.applyFrame(&in, 1, &out, 1, nullptr), SF_Result_Success);
        EXPECT_EQ(out.textureID, 12u);
        int reports = 0;
        for (const std::string& line : g_lines) reports += line.find("ran over its budget") != std::string::npos;
        EXPECT_EQ(reports, c.stopped ? 1 : 0);
    }
}

// A full collection walks the whole heap: over a heap of a quarter of a
// million tables each call takes milliseconds while counting as one
// instruction, so a loop of them ran for many seconds between two looks at
// the clock. Each collection counts as the heap it walks: the loop is
// stopped after a handful, and the next frame reports how many ran.
TEST_F(CustomLuaFilterTest, CollectionsCountAsTheHeapTheyWalk) {
    Watchdog watchdog("collections");
    CustomLuaFilter f;
    load(f, "collect", R"(
    collections = 0
    t = {} for i = 1, 1 << 18 do t[i] = {} end
    function applyRGBA(context, filter, frameData, input, output)
      if collections == 0 then
        for i = 1, 1e9 do collectgarbage() collections = i end
      end
      output.textureID = collections
      return 0
    end)");
    _SF_Texture in, out;
    in.textureID = 10;
    out.textureID = 1;
    f.applyFrame(&in, 1, &out, 1, nullptr);
    EXPECT_EQ(out.textureID, 1u);  // stopped: the frame passes through
    EXPECT_TRUE(logged("ran over its budget of 1000000 instructions"));
    EXPECT_EQ(f.applyFrame(&in, 1, &out, 1, nullptr), SF_Result_Success);
    EXPECT_GE(out.textureID, 1u);
    EXPECT_LE(out.textureID, 16u);
}

// A documentation collector sees a scripted filter's state register the
// whole script interface in one order: the 64-bit integer, the frame records
// and the context, the renderers and GPU objects, the vectors and matrices
// after the frame buffer, the lightning renderer up to the text, the face
// morph, the vector animation player and the plane render, the typed arrays
// before the pixel buffer, then the scene classes, the image functions and
// the vector paths; the filter's own class comes last.
TEST_F(CustomLuaFilterTest, ItsStateRegistersTheScriptInterfaceInOneOrder) {
    LuaCpp::DocGen gen;
    LuaCpp::_docGen = &gen;
    {
        CustomLuaFilter f;
        load(f, "main", "function applyRGBA() return 0 end");
    }
    LuaCpp::_docGen = nullptr;
    std::vector<std::string> names;
    for (const LuaCpp::DocGen::Class& c : gen.classes()) names.push_back(c.name);
    const std::vector<std::string> expected = {"Integer64",
                                               "SF_Texture",
                                               "SF_FrameData",
                                               "SF_FaceFrameDataArr",
                                               "SF_FaceFrameData",
                                               "SF_HeadPose",
                                               "SF_FaceMesh",
                                               "SF_GestureFrameDataArr",
                                               "SF_GestureFrameData",
                                               "SF_BodyFrameData",
                                               "SF_BodyFrameDataArr",
                                               "SF_Body3DFrameData",
                                               "SF_Body3DFrameDataArr",
                                               "SF_SegmentFrameData",
                                               "SF_AudioFrameData",
                                               "BoundingBox",
                                               "Config",
                                               "Context",
                                               "RenderStatesRestorer",
                                               "Engine",
                                               "Camera",
                                               "Program",
                                               "Render",
                                               "QuadRender",
                                               "Mesh2dRender",
                                               "PointSprite2DRender",
                                               "Line2DRender",
                                               "BaseObject",
                                               "Buffer",
                                               "RenderBuffer",
                                               "FrameBuffer",
                                               "Vec2f",
                                               "Vec3f",
                                               "Vec4f",
                                               "Vec2i",
                                               "Vec3us",
                                               "Matrix4f",
                                               "Quaternion",
                                               "Color",
                                               "LightningRenderer",
                                               "AnimationCurve",
                                               "Gradient",
                                               "TrailRenderer",
                                               "LineRenderer",
                                               "PathRenderer",
                                               "UISpriteRenderer",
                                               "Texture",
                                               "TextureSheet",
                                               "Node",
                                               "RendererTreeNode",
                                               "NodeTransform",
                                               "RendererNode",
                                               "MeshRendererNode",
                                               "ParticleSystemRendererNodeLegacy",
                                               "MaterialLegacy",
                                               "MeshLegacy",
                                               "Serializable",
                                               "LocusKeyFrame",
                                               "LocusAnimationData",
                                               "LocusCameraKeyFrame",
                                               "LocusCameraAnimationData",
                                               "WebmAnimation",
                                               "Text",
                                               "MorphFace",
                                               "BaseFrameHandler",
                                               "SVGA",
                                               "PlaneRender",
                                               "ByteArray",
                                               "IntArray",
                                               "FloatArray",
                                               "SFHandleArray",
                                               "Uint16Array",
                                               "PixelBuffer",
                                               "Object",
                                               "Entity",
                                               "Component",
                                               "Transform",
                                               "RenderCamera",
                                               "AnimationClip",
                                               "Animation",
                                               "Renderer",
                                               "MeshRenderer",
                                               "SkinnedMeshRenderer",
                                               "ParticleSystem",
                                               "Material",
                                               "Shader",
                                               "Mesh",
                                               "World",
                                               "Resources",
                                               "ImageProc",
                                               "SvgaPathData",
                                               "TriangleSoup",
                                               "CustomLuaFilterPrivate"};
    EXPECT_EQ(names, expected);
}

// With a documentation collector installed, the filter's own class records
// its constructor and every method, in registration order, each with the
// since-version 3.6 and empty texts.
TEST_F(CustomLuaFilterTest, ItsOwnClassIsDocumentedMemberByMember) {
    LuaCpp::DocGen gen;
    LuaCpp::_docGen = &gen;
    {
        CustomLuaFilter f;
        load(f, "main", "function applyRGBA() return 0 end");
    }
    LuaCpp::_docGen = nullptr;
    const std::vector<std::string> names = scripted_test::methodsDocumentedAt36(gen, "CustomLuaFilterPrivate", true);
    const std::vector<std::string> expected = {"new",
                                               "insertFloatParam",
                                               "floatParam",
                                               "insertIntParam",
                                               "intParam",
                                               "insertBoolParam",
                                               "boolParam",
                                               "insertEnumParam",
                                               "enumParam",
                                               "insertResParam",
                                               "resParam",
                                               "insertColorParam",
                                               "colorParam",
                                               "resDir",
                                               "filterDir",
                                               "resFullPath",
                                               "isTrackable",
                                               "getTrackPosition",
                                               "stringParam",
                                               "insertStringParam",
                                               "resArrParam",
                                               "insertResArrParam",
                                               "sendMessageBack",
                                               "timestamp",
                                               "filterTimestamp",
                                               "duration",
                                               "messageHandlerID",
                                               "filterId",
                                               "effectId"};
    EXPECT_EQ(names, expected);
}

// The catalogue's destroy function tears the script's renderer down before
// the filter goes.
TEST_F(CustomLuaFilterTest, TheCataloguesDestroyTearsTheScriptDown) {
    RegisterCustomLuaFilter();
    GraphicsEngine engine;
    engine.registerCatalogue();
    const auto* info = engine.getFilterRegInfo("CustomLuaFilter");
    ASSERT_NE(info, nullptr);
    auto* filter = dynamic_cast<CustomLuaFilter*>(info->createFunc());
    ASSERT_NE(filter, nullptr);
    load(*filter, "gone", "function teardownRenderer(context, filter) SF_LOGE('SaffraFilter', 'script torn down') end");
    ASSERT_FALSE(logged("script torn down"));
    info->destroyFunc(filter);
    EXPECT_TRUE(logged("script torn down"));
    info->destroyFunc(nullptr);
}

TEST(CustomLuaFilterCatalogueTest, TheCatalogueMakesScriptedFilters) {
    RegisterCustomLuaFilter();
    GraphicsEngine engine;
    engine.registerCatalogue();
    const auto* info = engine.getFilterRegInfo("CustomLuaFilter");
    ASSERT_NE(info, nullptr);
    BaseFilter* filter = info->createFunc();
    EXPECT_NE(dynamic_cast<CustomLuaFilter*>(filter), nullptr);
    EXPECT_STREQ(filter->type(), "CustomLuaFilter");
    info->destroyFunc(filter);
}

}  // namespace
}  // namespace SaffraFilter
