// The conformance walk over the engine records scripted effects hand their
// scripts (textures, frame data and its detection records) together with
// every class of a full state: bad receivers, arguments and dead handles end
// in script errors, never in a crash.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "effects/engine/FrameData.h"
#include "effects/script/core/DocGen.h"
#include "effects/script/core/LuaBinding.h"
#include "effects/script/core/LuaWrapper.h"
#include "effects/script/bindings/tests/BoundClasses.h"
#include "effects/script/ecs/SceneClassBindings.h"
#include "effects/script/ecs/tests/SceneClasses.h"
#include "effects/script/core/tests/ConformanceWalk.h"
#include "effects/script/core/tests/ScriptTestSupport.h"
#include "effects/script/math/MathBindings.h"
#include "effects/script/scripted/CustomLuaFilter.h"
#include "effects/script/scripted/CustomLuaGame.h"
#include "effects/script/scripted/EngineRecords.h"
#include "testing/TempDir.h"

namespace SaffraFilter::LuaCpp {
namespace {

int makeDead(lua_State* L) {
    static _SF_FrameData frame;
    static _SF_Texture texture;
    const std::string cls = luaL_checkstring(L, 1);
    if (cls == "SF_FrameData")
        objPush(L, &frame);
    else if (cls == "SF_FaceFrameDataArr")
        objPush(L, &frame.faceFrameDataArr);
    else if (cls == "SF_FaceFrameData")
        objPush(L, &frame.faceFrameDataArr.faceItemArr[0]);
    else if (cls == "SF_Texture")
        objPush(L, &texture);
    else
        return 0;
    ForgetObjectRange(L, &frame, sizeof frame);
    ForgetObject(L, &texture);
    return 1;
}

// A state filled as a scripted filter fills its own: the walk reaches what
// a filter's script reaches, whichever filters or games ran before it.
std::unique_ptr<luaWrapper> FiltersState() {
    InstallMathClasses();
    InstallSceneClasses();
    InstallEngineRecords();
    auto w = std::make_unique<luaWrapper>();
    RegisterEngineRecords(w->getRaw());
    return w;
}

// The classes a state registers while `make` runs, in their order.
template <class Make>
std::vector<std::string> ClassesRegistered(Make&& make) {
    DocGen gen;
    _docGen = &gen;
    make();
    _docGen = nullptr;
    std::vector<std::string> names;
    for (const DocGen::Class& c : gen.classes()) names.push_back(c.name);
    return names;
}

// The walked state holds the classes of a real filter's state (all but the
// filter's own), the scene classes among them, when it is the first state
// of the process and after a game has run alike.
TEST(EngineRecordsConformanceTest, TheWalkedStateHoldsAFiltersClassesWhateverRanBefore) {
    const std::vector<std::string> first = ClassesRegistered([] { FiltersState(); });
    orvane::testing::TempDir dir;
    dir.write("game/logic.lua", "function init() return SF_Result_Success end");
    {
        CustomLuaGame game;
        game.setResDir((dir.path() / "game").c_str());
        ASSERT_EQ(game.readObject(R"({"type":"CustomLuaGame","luaScriptName":"logic.lua"})"), 0);
    }
    const std::vector<std::string> afterGame = ClassesRegistered([] { FiltersState(); });
    dir.write("main.lua", "function applyRGBA() return 0 end");
    char cwd[4096] = {};
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);  // a filter's resources are relative without a context
    std::vector<std::string> filter = ClassesRegistered([] {
        CustomLuaFilter f;
        EXPECT_EQ(f.readObject(R"({"ext_data":{"luaScriptName":"main.lua"}})"), 0);
    });
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_FALSE(filter.empty());
    EXPECT_EQ(filter.back(), "CustomLuaFilterPrivate");
    filter.pop_back();
    EXPECT_EQ(first, filter);
    EXPECT_EQ(afterGame, filter);
    EXPECT_NE(std::find(first.begin(), first.end(), "Object"), first.end());
}

TEST(EngineRecordsConformanceTest, EveryBoundMemberRefusesBadArguments) {
    auto w = FiltersState();
    lua_State* L = w->getRaw();
    lua_pushcfunction(L, makeDead);
    lua_setglobal(L, "make_dead");
    ASSERT_EQ(testing::runError(L,
                                "function other_of(cls) return cls == 'SF_Texture' and SF_FrameData.new() or "
                                "SF_Texture.new() end"),
              "");
    EXPECT_EQ(testing::eval(L, "return make_dead('SF_FaceFrameData').isMouthOpen"),
              "ERROR: bad argument #1 (object has been destroyed)");

    using Classes = testing::Join<testing::CoreClasses, testing::MathClasses, testing::RecordClasses,
                                  testing::RenderClasses, testing::SceneClasses>;
    lua_Integer calls = 0;
    EXPECT_EQ(Classes::Walk(L, &calls), "");
    EXPECT_GT(calls, 100);
}

}  // namespace
}  // namespace SaffraFilter::LuaCpp
