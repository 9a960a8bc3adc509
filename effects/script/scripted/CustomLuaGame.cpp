#include "effects/script/scripted/CustomLuaGame.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <vector>

#include "effects/engine/FrameData.h"
#include "effects/engine/GraphicsEngine.h"
#include "effects/engine/JsonText.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/foundation/Data.h"
#include "effects/foundation/FileUtils.h"
#include "effects/foundation/Log.h"
#include "effects/foundation/ResourcePath.h"
#include "effects/foundation/Utils.h"
#include "effects/render/Context.h"
#include "effects/script/bindings/ScriptMade.h"
#include "effects/script/core/LuaBinding.h"
#include "effects/script/core/LuaCall.h"
#include "effects/script/core/LuaSandbox.h"
#include "effects/script/core/LuaValues.h"
#include "effects/script/core/LuaWrapper.h"
#include "effects/script/ecs/SceneClassBindings.h"
#include "effects/script/math/MathBindings.h"
#include "effects/script/scripted/EngineRecords.h"

namespace SaffraFilter {

// The game as its script sees it (the bound class "Game").
class CustomLuaGamePrivate {
public:
    explicit CustomLuaGamePrivate(CustomLuaGame* owner) : owner(owner), _startTime(CurrentTime()) {}

    std::string resDir() const { return owner->resDir(); }
    std::string gameDir() const { return _gameDir; }
    void callGameEventCallback(const std::string& event) {
        if (_eventCallback) _eventCallback(static_cast<int32_t>(owner->id()), event.c_str());
    }
    LuaCpp::Integer64 currentTimeMS() const { return LuaCpp::Integer64(static_cast<int64_t>(CurrentTime())); }
    float timestamp() const { return _timestamp; }
    float deltaTime() const { return _deltaTime; }

    int initLuaScript();
    // The game clock; the frame's record carries the game's time to the
    // script and the handlers after it.
    void tick(_SF_FrameData* frame) {
        const float elapsed = static_cast<float>(CurrentTime() - _startTime) / 1000.0f;
        _deltaTime = elapsed - _timestamp;
        _timestamp = elapsed;
        if (frame != nullptr) frame->timestamp = elapsed;
    }
    lua_State* L() const { return _luaState ? _luaState->getRaw() : nullptr; }
    // Calls `function` with the leading arguments and `extra` pushed by
    // `push`; script failures are logged and give `fallback`.
    template <class R, class Push>
    R call(const char* function, R fallback, int extra, Push&& push) {
        LuaCpp::RunningHandler running(static_cast<const BaseObject*>(owner), nullptr);
        return LuaCpp::CallScript<R>(L(), function, owner->context(), this, fallback, extra, push, lastCallFailed);
    }
    template <class R>
    R call(const char* function, R fallback) {
        return call<R>(function, fallback, 0, [] {});
    }
    bool has(const char* function) const { return L() != nullptr && _luaState->hasFunction(function); }

    CustomLuaGame* owner;
    std::unique_ptr<LuaCpp::luaWrapper> _luaState;
    std::string _luaScriptName;
    std::string _gameDir;
    std::function<void(int32_t, const char*)> _eventCallback;
    uint64_t _startTime;
    float _timestamp = 0;
    float _deltaTime = 0;
    bool lastCallFailed = false;
};

// Scripts only borrow the game.
namespace LuaCpp {
template <>
struct ReleasePolicy<CustomLuaGamePrivate> {
    static void release(CustomLuaGamePrivate*) {}
};
}  // namespace LuaCpp

namespace {

void registerGameClass(lua_State* L) {
    LuaCpp::reg_cclass<CustomLuaGamePrivate>::reg(L, "Game", "", "", "3.6")
        .documentPlain("3.6")
        .method("resDir", &CustomLuaGamePrivate::resDir)
        .method("gameDir", &CustomLuaGamePrivate::gameDir)
        .method("callGameEventCallback", &CustomLuaGamePrivate::callGameEventCallback)
        .method("currentTimeMS", &CustomLuaGamePrivate::currentTimeMS)
        .method("timestamp", &CustomLuaGamePrivate::timestamp)
        .method("deltaTime", &CustomLuaGamePrivate::deltaTime);
}

}  // namespace

int CustomLuaGamePrivate::initLuaScript() {
    const std::string root = owner->resDir();
    const std::string base = GetPathWithoutFileExtension(_luaScriptName);
    // Joined paths are held in 1023 characters.
    auto join = [](std::string& out, const std::string& dir, const std::string& name) {
        PathJoin(out, dir, name);
        if (out.size() > 1023) out.resize(1023);
    };
    std::string path;
    join(path, root, base + ".lua");
    // The name comes from the game file: joined to the game's folder, its
    // ".." steps may move within the folder but not out of it. The script
    // file is judged, as "../game.lua" from the folder game names game.lua
    // beside the folder.
    if (!IsResourcePathWithin(root, path)) {
        _LogError("SaffraFilter", "initLuaScript failed, luaScriptName leaves the game folder! [%s]",
                  _luaScriptName.c_str());
        return 1;
    }
    join(path, root, base + ".sflua");
    if (!FileIsExist(path.c_str())) {
        join(path, root, base + ".lua");
        if (!FileIsExist(path.c_str())) {
            _LogError("SaffraFilter", "initLuaScript failed, luaScriptPath is not exists! [%s]", path.c_str());
            return 1;
        }
    }
    LuaCpp::InstallMathClasses();
    LuaCpp::InstallSceneClasses();
    LuaCpp::InstallEngineRecords();
    _luaState = std::make_unique<LuaCpp::luaWrapper>();
    lua_State* state = L();
    if (state == nullptr) return 1;
    registerGameClass(state);
    if (GraphicsEngine* engine = GetGraphicsEngine()) {
        for (const auto& [name, open] : engine->registerLuaLibFuncMap())
            if (open) open(state);
    }
    _gameDir.clear();
    GetParentPath(path, _gameDir);
    std::string entry;
    for (const std::string& dir : {std::string(owner->resDir()), _gameDir}) {
        join(entry, dir, "?.sflua");
        _luaState->addLuaPath(entry.c_str());
        join(entry, dir, "?.lua");
        _luaState->addLuaPath(entry.c_str());
    }
    const int top = lua_gettop(state);
    if (!_luaState->dofile(path.c_str())) {
        _LogError("SaffraFilter", "initLuaScript failed, _luaState->dofile failed! [%s]", path.c_str());
        return 1;
    }
    lua_settop(state, top);
    return static_cast<int>(call<unsigned int>("init", 1u));
}

CustomLuaGame::CustomLuaGame() : d(std::make_unique<CustomLuaGamePrivate>(this)) {}

CustomLuaGame::~CustomLuaGame() {
    if (d->has("destroy"))
        d->call<unsigned int>("destroy", 0u);
    else if (d->has("destory"))
        d->call<unsigned int>("destory", 0u);
    d->_luaState.reset();
}

unsigned CustomLuaGame::requiredFrameData() const {
    if (d->L() == nullptr) return 0;
    std::vector<LuaCpp::any> flags = d->call<std::vector<LuaCpp::any>>("requiredFrameData", {});
    unsigned bits = 0;
    for (const LuaCpp::any& f : flags)
        if (f.is<long long>()) bits |= static_cast<unsigned>(f.get<long long>());
    return bits;
}

unsigned CustomLuaGame::requiredInputCount() const {
    return d->has("requiredInputCount") ? d->call<unsigned int>("requiredInputCount", 1u) : 1u;
}
unsigned CustomLuaGame::requiredOutputCount() const {
    return d->has("requiredOutputCount") ? d->call<unsigned int>("requiredOutputCount", 1u) : 1u;
}
bool CustomLuaGame::isAllowSameInputOutput() const {
    return d->has("isAllowSameInputOutput") ? d->call<bool>("isAllowSameInputOutput", false) : false;
}

_SF_Result CustomLuaGame::applyFrame(_SF_Texture* in, unsigned inCount, _SF_Texture* out, unsigned outCount,
                                     _SF_FrameData* frameData) {
    if (d->has("applyFrame")) {
        d->tick(frameData);
        unsigned r;
        {
            const LuaCpp::EngineFrameFields keep(frameData);
            r = d->call<unsigned int>("applyFrame", 1u, 3, [&] {
                LuaCpp::PushEngineFrame(d->L(), frameData);
                LuaCpp::PushTextureList(d->L(), in, inCount);
                LuaCpp::PushTextureList(d->L(), out, outCount);
            });
            LuaCpp::ForgetFrameRecords(d->L(), in, inCount, out, outCount, nullptr, frameData);
        }
        // A failed call falls back to the default dispatch.
        if (!d->lastCallFailed) return static_cast<_SF_Result>(r);
    }
    return Game::applyFrame(in, inCount, out, outCount, frameData);
}

_SF_Result CustomLuaGame::applyRGBA(_SF_Texture* in, _SF_Texture* out, _SF_Texture* debug, _SF_FrameData* frameData) {
    if (d->L() == nullptr) return SF_Result_Failed;
    d->tick(frameData);
    unsigned r;
    {
        const LuaCpp::EngineFrameFields keep(frameData);
        r = d->call<unsigned int>("applyRGBA", 1u, 4, [&] {
            LuaCpp::PushEngineFrame(d->L(), frameData);
            LuaCpp::objPush(d->L(), in);
            LuaCpp::objPush(d->L(), out);
            LuaCpp::objPush(d->L(), debug);
        });
        LuaCpp::ForgetFrameRecords(d->L(), in, 1, out, 1, debug, frameData);
    }
    return static_cast<_SF_Result>(r);
}

void CustomLuaGame::start() { d->call<unsigned int>("start", 0u); }
void CustomLuaGame::pause() { d->call<unsigned int>("pause", 0u); }
void CustomLuaGame::resume() { d->call<unsigned int>("resume", 0u); }
void CustomLuaGame::stop() { d->call<unsigned int>("stop", 0u); }

void CustomLuaGame::sendEvent(const char* event) {
    const std::string text = event != nullptr ? event : "";
    d->call<unsigned int>("sendEvent", 0u, 1, [&] { lua_pushlstring(d->L(), text.data(), text.size()); });
}

void CustomLuaGame::setEventCallback(std::function<void(int32_t, const char*)> callback) {
    d->_eventCallback = std::move(callback);
}

std::string CustomLuaGame::writeObject() const { return Game::writeObject(); }

int CustomLuaGame::readObject(const std::string& json) {
    const int base = Game::readObject(json);
    if (base != SF_Result_Success) return base;
    rapidjson::Document doc;
    d->_luaScriptName.clear();
    if (ParseJsonObject(doc, json.data(), json.size())) {
        auto it = doc.FindMember("luaScriptName");
        // The name's field holds 255 characters.
        if (it != doc.MemberEnd() && it->value.IsString())
            d->_luaScriptName.assign(it->value.GetString(), std::min<size_t>(it->value.GetStringLength(), 255));
    }
    if (d->_luaScriptName.empty()) {
        _LogError("SaffraFilter", "luaScriptName is empty!");
        return 1;
    }
    return d->initLuaScript();
}

void RegisterCustomLuaGame() {
    AddCatalogueProvider([](GraphicsEngine& engine) {
        engine.replaceGame("CustomLuaGame", &CustomLuaGame::createCustomLuaGame, &CustomLuaGame::destroyCustomLuaGame);
    });
}

}  // namespace SaffraFilter
