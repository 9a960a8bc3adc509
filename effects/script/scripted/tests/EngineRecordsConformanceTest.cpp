// The conformance walk over the engine records scripted effects hand their
// scripts (textures, frame data and its detection records) together with
// every class of a full state: bad receivers, arguments and dead handles end
// in script errors, never in a crash.

#include <gtest/gtest.h>

#include <string>

#include "effects/engine/FrameData.h"
#include "effects/script/core/LuaBinding.h"
#include "effects/script/core/LuaWrapper.h"
#include "effects/script/bindings/tests/BoundClasses.h"
#include "effects/script/core/tests/ConformanceWalk.h"
#include "effects/script/core/tests/ScriptTestSupport.h"
#include "effects/script/math/MathBindings.h"
#include "effects/script/scripted/EngineRecords.h"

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

TEST(EngineRecordsConformanceTest, EveryBoundMemberRefusesBadArguments) {
    InstallMathClasses();
    luaWrapper w;
    lua_State* L = w.getRaw();
    RegisterEngineRecords(L);
    lua_pushcfunction(L, makeDead);
    lua_setglobal(L, "make_dead");
    ASSERT_EQ(testing::runError(L,
                                "function other_of(cls) return cls == 'SF_Texture' and SF_FrameData.new() or "
                                "SF_Texture.new() end"),
              "");
    EXPECT_EQ(testing::eval(L, "return make_dead('SF_FaceFrameData').isMouthOpen"),
              "ERROR: bad argument #1 (object has been destroyed)");

    using Classes =
        testing::Join<testing::CoreClasses, testing::MathClasses, testing::RecordClasses, testing::RenderClasses>;
    lua_Integer calls = 0;
    EXPECT_EQ(Classes::Walk(L, &calls), "");
    EXPECT_GT(calls, 100);
}

}  // namespace
}  // namespace SaffraFilter::LuaCpp
