// The context's effect, frame-application and game members as scripts call
// them. Ids are plain integers; 64-bit times are int64 values. Files a
// script names (effects, packages, games, saved effects, resource
// directories) must lie inside its own package. A script never destroys
// the effect or game whose script is running or that is being applied: that
// destruction waits until the outermost application has returned, and such
// an effect is not updated at all.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "effects/engine/ContextEffects.h"
#include "effects/engine/Effect.h"
#include "effects/engine/FrameData.h"
#include "effects/engine/Game.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/foundation/Log.h"
#include "effects/render/Context.h"
#include "effects/script/bindings/RenderBindings.h"
#include "effects/script/bindings/ScriptMade.h"
#include "effects/script/core/LuaBinding.h"
#include "effects/script/core/LuaCall.h"
#include "effects/script/core/LuaSandbox.h"
#include "effects/script/core/LuaValues.h"
#include "effects/script/core/TypedArrays.h"

namespace SaffraFilter {
namespace LuaCpp {

bool PackagePathArg(lua_State* L, int index, std::string& out, bool emptyAllowed, const char* member) {
    out = lua_isnoneornil(L, index) ? std::string() : Arg<std::string>::get(L, index);
    if (out.empty()) return emptyAllowed;
    if (IsScriptPathAllowed(L, out)) return true;
    _LogError("SaffraFilter", "Context::%s, path outside the effect package: [%s]", member, out.c_str());
    return false;
}

Context* ContextOrNone(lua_State* L, int index) {
    ObjectRecord* r = TestRecord(L, index);
    if (r == nullptr) return nullptr;
    void* live = LiveObject(L, index, r);
    return static_cast<Context*>(CastObject(r->typeHash, TypeHash<Context>(), live));
}

namespace {

// The resource folder of what a script makes: its own package's folder or
// one under it; none given (nil or "") is the package's folder, never the
// process's working folder. Anything else is logged and refused.
bool ResourceFolderArg(lua_State* L, int index, std::string& out, const char* member) {
    out = lua_isnoneornil(L, index) ? std::string() : Arg<std::string>::get(L, index);
    if (out.empty()) out = ScriptRoot(L);
    if (!out.empty() && IsScriptFolderAllowed(L, out)) return true;
    _LogError("SaffraFilter", "Context::%s, path outside the effect package: [%s]", member, out.c_str());
    return false;
}

template <class A>
typename Arg<A>::Storage argAt(lua_State* L, int index) {
    return Arg<A>::get(L, index);
}

// Engine calls a script makes (effects made, updated or applied, games made
// and run, messages sent) run other scripts, which may call the engine
// again, each level in a state of its own: on one thread, across all
// states, they nest no deeper than this. What they run is charged to the
// outermost script call's budget (see ScriptEntry).
constexpr int kMaxNestedEngineCalls = 8;
thread_local int t_engineCallDepth = 0;

class NestedEngineCall {
public:
    explicit NestedEngineCall(const char* member) : ok_(t_engineCallDepth < kMaxNestedEngineCalls) {
        if (ok_)
            ++t_engineCallDepth;
        else
            _LogError("SaffraFilter", "Context::%s refused: scripts call the engine %d levels deep.", member,
                      t_engineCallDepth);
    }
    ~NestedEngineCall() {
        if (ok_) --t_engineCallDepth;
    }
    NestedEngineCall(const NestedEngineCall&) = delete;
    NestedEngineCall& operator=(const NestedEngineCall&) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_;
};

// The context at slot 1, once the script gave `count` arguments after it
// (and at most `most`, the rest optional): the last values of the call,
// which then sit at slots 2 on.
Context* receiver(lua_State* L, int count, int most = -1) {
    Context* c = checkObject<Context>(L, 1);
    TakeLastArgs(L, count, most);
    return c;
}

// ---------------------------------------------------------------------------
// Effects.

int createEffectFromFile(lua_State* L) {
    Context* c = receiver(L, 2);
    const NestedEngineCall nested("createEffectFromFile");
    if (!nested.ok()) {
        lua_pushinteger(L, 0);
        return 1;
    }
    std::string path, resDir;
    unsigned id = 0;
    if (PackagePathArg(L, 2, path, false, "createEffectFromFile") &&
        ResourceFolderArg(L, 3, resDir, "createEffectFromFile"))
        id = CreateEffectFromFile(c, path.c_str(), resDir.c_str());
    lua_pushinteger(L, id);
    return 1;
}

int createEffectFromData(lua_State* L) {
    Context* c = receiver(L, 2);
    const NestedEngineCall nested("createEffectFromData");
    if (!nested.ok()) {
        lua_pushinteger(L, 0);
        return 1;
    }
    const std::string json = argAt<std::string>(L, 2);
    std::string resDir;
    unsigned id = 0;
    if (ResourceFolderArg(L, 3, resDir, "createEffectFromData"))
        id = CreateEffectFromData(c, json.c_str(), resDir.c_str());
    lua_pushinteger(L, id);
    return 1;
}

int createEffectFromPackage(lua_State* L) {
    Context* c = receiver(L, 3);
    const NestedEngineCall nested("createEffectFromPackage");
    if (!nested.ok()) {
        lua_pushinteger(L, 0);
        return 1;
    }
    std::string path;
    const std::string entry = lua_isnil(L, 3) ? std::string() : argAt<std::string>(L, 3);
    unsigned id = 0;
    if (PackagePathArg(L, 2, path, false, "createEffectFromPackage"))
        id = CreateEffectFromPackage(c, path.c_str(), entry.empty() ? "effect0.sfeffect" : entry.c_str(), "");
    lua_pushinteger(L, id);
    return 1;
}

int createEmptyEffect(lua_State* L) {
    Context* c = receiver(L, 1);
    std::string resDir;
    unsigned id = 0;
    if (ResourceFolderArg(L, 2, resDir, "createEmptyEffect")) id = CreateEmptyEffect(c, resDir.c_str());
    lua_pushinteger(L, id);
    return 1;
}

bool running(Context* c, unsigned id);

// An effect being applied or running its script keeps its document: the
// update would close the state that runs and free the filters the
// application walks. Refused (logged), false.
template <bool FromFile>
int updateEffect(lua_State* L) {
    Context* c = receiver(L, 3);
    const NestedEngineCall nested(FromFile ? "updateEffectFromFile" : "updateEffectFromData");
    if (!nested.ok()) {
        lua_pushboolean(L, 0);
        return 1;
    }
    const auto id = argAt<uint32_t>(L, 2);
    std::string source, resDir;
    bool ok = false;
    const char* member = FromFile ? "updateEffectFromFile" : "updateEffectFromData";
    if (running(c, id)) {
        _LogError("SaffraFilter", "Context::%s, id = [%u] is running: not updated.", member, id);
        lua_pushboolean(L, 0);
        return 1;
    }
    if (FromFile ? PackagePathArg(L, 3, source, false, member) : (source = argAt<std::string>(L, 3), true)) {
        if (ResourceFolderArg(L, 4, resDir, member))
            ok = FromFile ? UpdateEffectFromFile(c, id, source.c_str(), resDir.c_str())
                          : UpdateEffectFromData(c, id, source.c_str(), resDir.c_str());
    }
    lua_pushboolean(L, ok);
    return 1;
}

int saveEffectToFile(lua_State* L) {
    Context* c = receiver(L, 2);
    const auto id = argAt<uint32_t>(L, 2);
    std::string path;
    // The text's size is known only once written: the files already written
    // must leave room, and what this one takes counts from then on.
    const bool ok = PackagePathArg(L, 3, path, false, "saveEffectToFile") &&
                    MayScriptWrite(L, path, 0, "saveEffectToFile") && SaveEffectToFile(c, id, path.c_str());
    if (!path.empty()) NoteScriptWrite(L, path);
    lua_pushboolean(L, ok);
    return 1;
}

// The live object an id names when it is an effect or a game of the context
// that an application of the context is inside, or whose script (or one of
// whose filters' scripts) is running now.
bool running(Context* c, unsigned id) {
    if (Effect* e = GetContextEffect(c, id, false)) {
        if (c->isApplying(e) || RunningHandler::isRunning(static_cast<const BaseObject*>(e))) return true;
        for (const auto& entry : e->filterList())
            if (RunningHandler::isRunning(static_cast<const BaseObject*>(entry.filter))) return true;
        return false;
    }
    Game* g = c->findGame(id);
    return g != nullptr && (c->isApplying(g) || RunningHandler::isRunning(static_cast<const BaseObject*>(g)));
}

// Destroys the effect or game now, or, while its script runs, once the
// context runs its queued functions after the handler has returned.
void destroyWhenIdle(Context* c, unsigned id, bool game) {
    if (running(c, id)) {
        _LogInfo("SaffraFilter", "Context::destroy%s, id = [%u] is running its script: destroyed once it returns.",
                 game ? "Game" : "Effect", id);
        c->callBackCaller()->performFunctionInCallerThread([c, id, game] { destroyWhenIdle(c, id, game); });
        return;
    }
    if (game)
        c->destroyGame(id);
    else
        DestroyEffect(c, id);
}

template <bool IsGame>
int destroyHandler(lua_State* L) {
    Context* c = receiver(L, 1);
    const auto id = argAt<uint32_t>(L, 2);
    const bool exists = IsGame ? c->findGame(id) != nullptr : GetContextEffect(c, id, false) != nullptr;
    if (exists && running(c, id)) {
        destroyWhenIdle(c, id, IsGame);
        lua_pushboolean(L, 1);
        return 1;
    }
    lua_pushboolean(L, IsGame ? c->destroyGame(id) : DestroyEffect(c, id));  // false (logged) without one
    return 1;
}

// The animation controls: 0, or 6 without such an effect.
template <class Op>
int effectOp(lua_State* L, Context* c, unsigned id, Op&& op) {
    Effect* e = GetContextEffect(c, id);
    if (e != nullptr) op(*e);
    lua_pushinteger(L, e != nullptr ? SF_Result_Success : SF_Result_InvalidEffect);
    return 1;
}

template <void (Effect::*Op)()>
int animation(lua_State* L) {
    Context* c = receiver(L, 1);
    return effectOp(L, c, argAt<uint32_t>(L, 2), [](Effect& e) { (e.*Op)(); });
}

// seekEffectAnimation(id, int64 time): the time is the leading 64-bit field
// of a full userdata (an int64 value's value); anything else, a plain number
// included, seeks to 0.
int seekEffectAnimation(lua_State* L) {
    Context* c = receiver(L, 2);
    const uint64_t time = popvalue<unsigned long long>(L);
    return effectOp(L, c, argAt<uint32_t>(L, 2), [time](Effect& e) { e.seekAnimation(time); });
}

// getEffectAnimationTimeStamp(id, int64 out): only an int64 value receives
// the time (3 for anything else).
int getEffectAnimationTimeStamp(lua_State* L) {
    Context* c = receiver(L, 2);
    Int64Value* out = TestInt64(L, 3);
    if (out == nullptr) {
        lua_pushinteger(L, SF_Result_InvalidInput);
        return 1;
    }
    return effectOp(L, c, argAt<uint32_t>(L, 2),
                    [out](Effect& e) { out->value = static_cast<int64_t>(e.timestamp()); });
}

int getEffectDuration(lua_State* L) {
    Context* c = receiver(L, 1);
    PushInt64(L, static_cast<int64_t>(GetEffectDuration(c, argAt<uint32_t>(L, 2))));
    return 1;
}

// setEffectTrackData(id, data, count): `count` 16-byte records (time in
// milliseconds, x, y) read from the data's own memory block, whatever full
// userdata it is; none (3) for nil, another value, a light userdata whose
// size nothing tells, or a block shorter than the records.
int setEffectTrackData(lua_State* L) {
    Context* c = receiver(L, 3);
    const auto count = argAt<uint32_t>(L, 4);
    void* block = lua_type(L, 3) == LUA_TUSERDATA ? lua_touserdata(L, 3) : nullptr;
    if (block != nullptr && uint64_t(count) * sizeof(_SF_EffectTrackData) > lua_rawlen(L, 3)) block = nullptr;
    const auto id = argAt<uint32_t>(L, 2);
    lua_pushinteger(L, c->setEffectTrackData(id, static_cast<_SF_EffectTrackData*>(block), count));
    return 1;
}

// ---------------------------------------------------------------------------
// Frame application.

// A table of SF_Texture objects as a list of records (copies); any other
// value is an empty list.
std::vector<_SF_Texture> textureList(lua_State* L, int index) {
    std::vector<_SF_Texture> out;
    if (!lua_istable(L, index)) return out;
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        ObjectRecord* r = TestRecord(L, -1);
        void* record = r != nullptr && r->object != nullptr
                           ? CastObject(r->typeHash, TypeHash<_SF_Texture>(), r->object)
                           : nullptr;
        if (record == nullptr) luaL_error(L, "bad argument #%d (a list of SF_Texture expected)", index);
        out.push_back(*static_cast<_SF_Texture*>(record));
        lua_pop(L, 1);
    }
    return out;
}

_SF_Texture* optionalTexture(lua_State* L, int index) {
    return lua_isnoneornil(L, index) ? nullptr : checkObject<_SF_Texture>(L, index);
}

// A frame the engine will read and write the pixels of (nil is none);
// false, logged, when its image is smaller than its rows say: the call
// then answers 3 without reaching the engine.
bool frameArg(lua_State* L, int index, const char* member, _SF_FrameData*& frame) {
    frame = lua_isnoneornil(L, index) ? nullptr : checkObject<_SF_FrameData>(L, index);
    return ScriptFrameFits(L, frame, member);
}

// A frame call refused for its depth fails alone: its output gets the
// input as it came, so the picture of the calls around it goes on without
// the refused effect instead of taking whatever the output held (a blank
// texture, which every level above then drew from).
void passThrough(Context* c, const _SF_Texture* in, const _SF_Texture* out) {
    if (in != nullptr && out != nullptr && in->textureID != out->textureID) c->copyTexture(in, out);
}
void passThroughYUV(Context* c, _SF_Texture* y, _SF_Texture* uv, _SF_Texture* out) {
    if (y != nullptr && uv != nullptr && out != nullptr) c->nv12ToRGB(y, uv, out);
}

int applyFrame(lua_State* L) {
    Context* c = receiver(L, 4);
    const NestedEngineCall nested("applyFrame");
    if (!nested.ok()) {
        const std::vector<_SF_Texture> in = textureList(L, 4), out = textureList(L, 5);
        for (size_t i = 0; i < std::min(in.size(), out.size()); ++i) passThrough(c, &in[i], &out[i]);
        lua_pushinteger(L, SF_Result_Failed);
        return 1;
    }
    const auto id = argAt<uint32_t>(L, 2);
    _SF_FrameData* frame = nullptr;
    const bool fits = frameArg(L, 3, "applyFrame", frame);
    std::vector<_SF_Texture> in = textureList(L, 4);
    std::vector<_SF_Texture> out = textureList(L, 5);
    if (!fits) {
        lua_pushinteger(L, SF_Result_InvalidInput);
        return 1;
    }
    lua_pushinteger(L, c->applyFrame(id, frame, in.data(), static_cast<unsigned>(in.size()), out.data(),
                                     static_cast<unsigned>(out.size())));
    return 1;
}

int applyYUV(lua_State* L) {
    Context* c = receiver(L, 6);
    const NestedEngineCall nested("applyYUV");
    if (!nested.ok()) {
        passThroughYUV(c, optionalTexture(L, 4), optionalTexture(L, 5), optionalTexture(L, 6));
        lua_pushinteger(L, SF_Result_Failed);
        return 1;
    }
    const auto id = argAt<uint32_t>(L, 2);
    _SF_FrameData* frame = nullptr;
    const bool fits = frameArg(L, 3, "applyYUV", frame);
    _SF_Texture* y = optionalTexture(L, 4);
    _SF_Texture* uv = optionalTexture(L, 5);
    _SF_Texture* out = optionalTexture(L, 6);
    _SF_Texture* debug = optionalTexture(L, 7);
    lua_pushinteger(L, fits ? c->applyYUV(id, frame, y, uv, out, debug) : SF_Result_InvalidInput);
    return 1;
}

int applyRGBA(lua_State* L) {
    Context* c = receiver(L, 5);
    const NestedEngineCall nested("applyRGBA");
    if (!nested.ok()) {
        passThrough(c, optionalTexture(L, 4), optionalTexture(L, 5));
        lua_pushinteger(L, SF_Result_Failed);
        return 1;
    }
    const auto id = argAt<uint32_t>(L, 2);
    _SF_FrameData* frame = nullptr;
    const bool fits = frameArg(L, 3, "applyRGBA", frame);
    _SF_Texture* in = optionalTexture(L, 4);
    _SF_Texture* out = optionalTexture(L, 5);
    _SF_Texture* debug = optionalTexture(L, 6);
    lua_pushinteger(L, fits ? c->applyRGBA(id, frame, in, out, debug) : SF_Result_InvalidInput);
    return 1;
}

// The batch forms read `count` ids of an SFHandleArray that holds them and
// need an output (its size gives the temporary's); 3 otherwise.
template <bool YUV>
int applyBatch(lua_State* L) {
    Context* c = receiver(L, YUV ? 7 : 6);
    const NestedEngineCall nested(YUV ? "applyBatchYUV" : "applyBatchRGBA");
    if (!nested.ok()) {
        if (YUV)
            passThroughYUV(c, optionalTexture(L, 5), optionalTexture(L, 6), optionalTexture(L, 7));
        else
            passThrough(c, optionalTexture(L, 5), optionalTexture(L, 6));
        lua_pushinteger(L, SF_Result_Failed);
        return 1;
    }
    const SFHandleArray* ids = TestTypedArray<SFHandleArray>(L, 2);
    const auto count = argAt<uint32_t>(L, 3);
    _SF_FrameData* frame = nullptr;
    const bool fits = frameArg(L, 4, YUV ? "applyBatchYUV" : "applyBatchRGBA", frame);
    _SF_Texture* first = optionalTexture(L, 5);
    _SF_Texture* second = YUV ? optionalTexture(L, 6) : nullptr;
    _SF_Texture* out = optionalTexture(L, YUV ? 7 : 6);
    _SF_Texture* debug = optionalTexture(L, YUV ? 8 : 7);
    if (!fits || ids == nullptr || count == 0 || count > static_cast<uint32_t>(ids->size()) || out == nullptr) {
        lua_pushinteger(L, SF_Result_InvalidInput);
        return 1;
    }
    lua_pushinteger(L, YUV ? c->applyBatchYUV(ids->data(), count, frame, first, second, out, debug)
                           : c->applyBatchRGBA(ids->data(), count, frame, first, out, debug));
    return 1;
}

// ---------------------------------------------------------------------------
// Games and messages.

int createGameFromFile(lua_State* L) {
    Context* c = receiver(L, 2);
    const NestedEngineCall nested("createGameFromFile");
    if (!nested.ok()) {
        lua_pushinteger(L, 0);
        return 1;
    }
    std::string path, resDir;
    unsigned id = 0;
    if (PackagePathArg(L, 2, path, false, "createGameFromFile") &&
        ResourceFolderArg(L, 3, resDir, "createGameFromFile") &&
        SF_CreateGameFromFile(c->id(), path.c_str(), &id, resDir.c_str()) != SF_Result_Success)
        id = 0;
    lua_pushinteger(L, id);
    return 1;
}

template <_SF_Result (Context::*Op)(unsigned)>
int gameOp(lua_State* L) {
    Context* c = receiver(L, 1);
    const NestedEngineCall nested("game");
    if (!nested.ok()) {
        lua_pushinteger(L, SF_Result_Failed);
        return 1;
    }
    lua_pushinteger(L, (c->*Op)(argAt<uint32_t>(L, 2)));
    return 1;
}

}  // namespace

void RegisterEffectBindings(lua_State* L) {
    using C = Context;
    class_def<C>(L)
        .raw_method("createEffectFromFile", createEffectFromFile, 2)
        .raw_method("createEffectFromData", createEffectFromData, 2)
        .raw_method("createEffectFromPackage", createEffectFromPackage, 3)
        .raw_method("createEmptyEffect", createEmptyEffect, 1)
        .raw_method("updateEffectFromFile", updateEffect<true>, 3)
        .raw_method("updateEffectFromData", updateEffect<false>, 3)
        .raw_method("saveEffectToFile", saveEffectToFile, 2)
        .raw_method("destroyEffect", destroyHandler<false>, 1)
        .raw_method("restartEffectAnimation", animation<&Effect::restartAnimation>, 1)
        .raw_method("pauseEffectAnimation", animation<&Effect::pauseAnimation>, 1)
        .raw_method("playEffectAnimation", animation<&Effect::playAnimation>, 1)
        .raw_method("seekEffectAnimation", seekEffectAnimation, 2)
        .raw_method("getEffectAnimationTimeStamp", getEffectAnimationTimeStamp, 2)
        .raw_method("getEffectDuration", getEffectDuration, 1)
        .raw_method("setEffectTrackData", setEffectTrackData, 3)
        .method(
            "setEffectFilterFloatParam", +[](C& c, unsigned e, int i, const std::string& name,
                                             float v) { SetEffectFilterFloatParam(&c, e, i, name.c_str(), v); })
        .method(
            "setEffectFilterIntParam", +[](C& c, unsigned e, int i, const std::string& name,
                                           int v) { SetEffectFilterIntParam(&c, e, i, name.c_str(), v); })
        .method(
            "setEffectFilterBoolParam", +[](C& c, unsigned e, int i, const std::string& name,
                                            int v) { SetEffectFilterBoolParam(&c, e, i, name.c_str(), v); })
        .method(
            "setEffectFilterEnumParam", +[](C& c, unsigned e, int i, const std::string& name,
                                            unsigned v) { SetEffectFilterEnumParam(&c, e, i, name.c_str(), v); })
        .method(
            "setEffectFilterColorParam",
            +[](C& c, unsigned e, int i, const std::string& name, float r, float g, float b, float a) {
                SetEffectFilterColorParam(&c, e, i, name.c_str(), r, g, b, a);
            })
        .method(
            "setEffectFilterResParam",
            +[](C& c, unsigned e, int i, const std::string& name, unsigned type, const std::string& res) {
                SetEffectFilterResParam(&c, e, i, name.c_str(), type, res.c_str());
            })
        .raw_method("applyFrame", applyFrame, 4)
        .raw_method("applyYUV", applyYUV, 6)
        .raw_method("applyRGBA", applyRGBA, 5)
        .raw_method("applyBatchYUV", applyBatch<true>, 7)
        .raw_method("applyBatchRGBA", applyBatch<false>, 6);
}

void RegisterGameBindings(lua_State* L) {
    using C = Context;
    class_def<C>(L)
        .raw_method("createGameFromFile", createGameFromFile, 2)
        .raw_method("destroyGame", destroyHandler<true>, 1)
        .raw_method("startGame", gameOp<&C::startGame>, 1)
        .raw_method("pauseGame", gameOp<&C::pauseGame>, 1)
        .raw_method("resumeGame", gameOp<&C::resumeGame>, 1)
        .raw_method("stopGame", gameOp<&C::stopGame>, 1)
        .method(
            "sendMessage", +[](C& c, unsigned id, const std::string& message) {
                const NestedEngineCall nested("sendMessage");
                return nested.ok() ? c.sendMessage(id, message.c_str()) : static_cast<int>(SF_Result_Failed);
            });
}

}  // namespace LuaCpp
}  // namespace SaffraFilter
