#pragma once
// The engine records every scripted effect hands its script: the texture
// record "SF_Texture", the frame data "SF_FrameData" with its detection
// records (faces with head poses, gestures, audio levels) and the context
// "Context" (a borrowed handle; its methods are published with the
// context's own bindings).

#include <cstdint>
#include <string>

#include "effects/foundation/Log.h"
#include "effects/foundation/SFTypes.h"
#include "effects/script/core/Lua.h"
#include "effects/script/core/LuaCall.h"
#include "effects/script/core/LuaWrapper.h"

namespace SaffraFilter {
namespace LuaCpp {

// The frame records, the configuration, the context and then the renderers
// and the rest of the engine's script interface; a state that has them
// already is left as it is.
void RegisterEngineRecords(lua_State* L);
// Makes every state created from now on register them while it is set up,
// between the integer class and the scene classes.
void InstallEngineRecords();

// A new table of borrowed "SF_Texture" records, keys 1..count.
void PushTextureList(lua_State* L, _SF_Texture* records, unsigned count);

// Pushes the frame the engine hands a script for one call (a borrowed
// record whose image the script may upload).
void PushEngineFrame(lua_State* L, _SF_FrameData* frame);

// The size and pixel fields of the frame the engine hands a script, as the
// engine handed them: whatever the script set in the record during the call
// (a field, a copy into it), they are put back when the guard ends, before
// the engine or the next handler reads the frame by them.
class EngineFrameFields {
public:
    explicit EngineFrameFields(_SF_FrameData* frame);
    ~EngineFrameFields();
    EngineFrameFields(const EngineFrameFields&) = delete;
    EngineFrameFields& operator=(const EngineFrameFields&) = delete;

private:
    _SF_FrameData* frame_;
    unsigned char* imageData_ = nullptr;
    int32_t width_ = 0, height_ = 0, widthStep_ = 0, format_ = 0;
};

// The caller's texture records and frame data live for one call only: after
// it, handles a script kept of them fail cleanly instead of reaching memory
// the caller has reused.
void ForgetFrameRecords(lua_State* L, _SF_Texture* in, unsigned inCount, _SF_Texture* out, unsigned outCount,
                        _SF_Texture* debug, _SF_FrameData* frameData);

// Calls the global script function `function` with the context, the
// scripted object and the values `push` adds (`extra` of them). A missing
// function or a script error is logged as "Call lua [name] error: ..." and
// gives `fallback` with `failed` set; the stack is left as it was.
template <class R, class Context, class Self, class Push>
R CallScript(lua_State* L, const char* function, Context* context, Self* self, R fallback, int extra, Push&& push,
             bool& failed, const char* logName = nullptr) {
    failed = false;
    if (L == nullptr) return fallback;
    const int top = lua_gettop(L);
    try {
        check_call(L, function);
        objPush(L, context);
        objPush(L, self);
        push();
        return doLuaCall<R>::_call(L, 2 + extra, 0);
    } catch (const std::string& error) {
        // A script over its budget is reported once; other errors each time.
        if (!ReportBudgetFailure(L, logName ? logName : function))
            _LogError("SaffraFilter", "Call lua [%s] error: %s\n", logName ? logName : function, error.c_str());
    }
    failed = true;
    lua_settop(L, top);
    return fallback;
}

}  // namespace LuaCpp
}  // namespace SaffraFilter
