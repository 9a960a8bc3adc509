#include "effects/script/scripted/CustomLuaFilter.h"

#include <typeinfo>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "effects/engine/Effect.h"
#include "effects/engine/FrameData.h"
#include "effects/engine/GraphicsEngine.h"
#include "effects/engine/JsonText.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/foundation/Data.h"
#include "effects/foundation/FileUtils.h"
#include "effects/foundation/Log.h"
#include "effects/foundation/MathTypes.h"
#include "effects/foundation/ResourcePath.h"
#include "effects/render/Context.h"
#include "effects/render/Texture.h"
#include "effects/script/bindings/ScriptMade.h"
#include "effects/script/core/LuaBinding.h"
#include "effects/script/core/LuaCall.h"
#include "effects/script/core/LuaSandbox.h"
#include "effects/script/core/LuaWrapper.h"
#include "effects/script/ecs/SceneClassBindings.h"
#include "effects/script/math/MathBindings.h"
#include "effects/script/scripted/EngineRecords.h"

namespace SaffraFilter {

namespace {
constexpr unsigned kNameSize = 256;
constexpr size_t kReplySize = 102400;

// The one script state of an effect's filters that share theirs, kept in the
// effect's shared-data slot; gone with the last filter that uses it.
struct SharedLuaState {
    std::shared_ptr<LuaCpp::luaWrapper> state;
    int32_t count = 0;
};
}  // namespace

// The filter as its script sees it (the bound class "CustomLuaFilterPrivate").
class CustomLuaFilterPrivate {
public:
    CustomLuaFilterPrivate() = default;
    explicit CustomLuaFilterPrivate(CustomLuaFilter* owner) : owner(owner) {}

    // Parameters: each insert returns the index within its kind.
    int insertFloatParam(const std::string& name, float min, float max, float value) {
        return live() ? owner->insertParamf(name.c_str(), min, max, value, value) : -1;
    }
    float floatParam(const std::string& name) {
        _SF_Paramf* p = live() ? owner->paramf(name.c_str()) : nullptr;
        return p != nullptr ? p->val : 0.0f;
    }
    int insertIntParam(const std::string& name, int min, int max, int value) {
        return live() ? owner->insertParami(name.c_str(), min, max, value, value) : -1;
    }
    int intParam(const std::string& name) {
        auto* p = static_cast<_SF_Parami*>(data(name, SF_ParamType_Int));
        return p != nullptr ? p->val : 0;
    }
    int insertBoolParam(const std::string& name, bool value) {
        return live() ? owner->insertParamBool(name.c_str(), value ? 1 : 0) : -1;
    }
    bool boolParam(const std::string& name) {
        auto* p = static_cast<_SF_ParamBool*>(data(name, SF_ParamType_Bool));
        return p != nullptr && p->val == 1;
    }
    int insertEnumParam(const std::string& name, int value, const std::vector<std::string>& options) {
        if (!live()) return -1;
        std::vector<std::array<char, 256>> items(options.size() < 40 ? options.size() : 40);
        for (size_t i = 0; i < items.size(); ++i) {
            items[i].fill(0);
            strncpy(items[i].data(), options[i].c_str(), 255);
        }
        return owner->insertParamEnum(name.c_str(), value,
                                      reinterpret_cast<const char(*)[256]>(items.empty() ? nullptr : items[0].data()),
                                      static_cast<uint32_t>(items.size()));
    }
    int enumParam(const std::string& name) {
        auto* p = static_cast<_SF_ParamEnum*>(data(name, SF_ParamType_Enum));
        return p != nullptr ? p->val : 0;
    }
    int insertResParam(const std::string& name, unsigned type, const std::string& resName) {
        return live() ? owner->insertParamRes(name.c_str(), type, resName.c_str()) : -1;
    }
    std::string resParam(const std::string& name) {
        auto* p = static_cast<_SF_ParamRes*>(data(name, SF_ParamType_Res));
        return p != nullptr ? std::string(p->resName, strnlen(p->resName, sizeof p->resName)) : std::string();
    }
    int insertColorParam(const std::string& name, const Vec4f& c) {
        const float v[4] = {c.x, c.y, c.z, c.w};
        return live() ? owner->insertParamColor(name.c_str(), v) : -1;
    }
    Vec4f colorParam(const std::string& name) {
        auto* p = static_cast<_SF_ParamColor*>(data(name, SF_ParamType_Color));
        return p != nullptr ? Vec4f(p->val[0], p->val[1], p->val[2], p->val[3]) : Vec4f();
    }
    std::string stringParam(const std::string& name) {
        auto* p = static_cast<_SF_ParamString*>(data(name, SF_ParamType_String));
        return p != nullptr ? std::string(p->val, strnlen(p->val, sizeof p->val)) : std::string();
    }
    int insertStringParam(const std::string& name, const std::string& value) {
        return live() ? owner->insertParamString(name.c_str(), value.c_str()) : -1;
    }
    std::vector<std::string> resArrParam(const std::string& name) {
        std::vector<std::string> out;
        auto* p = static_cast<_SF_ParamResArr*>(data(name, SF_ParamType_ResArr));
        for (uint32_t i = 0; p != nullptr && i < p->resCount && i < 100; ++i)
            out.emplace_back(p->resNames[i], strnlen(p->resNames[i], 256));
        return out;
    }
    int insertResArrParam(const std::string& name, unsigned type) {
        return live() ? owner->insertParamResArr(name.c_str(), type) : -1;
    }

    std::string resDir() { return live() && owner->getEffectResDir() ? owner->getEffectResDir() : ""; }
    std::string filterDir() { return _filterDir; }
    std::string resFullPath(const std::string& path) {
        std::string candidate;
        PathJoin(candidate, _filterDir, path);
        if (FileIsExist(candidate.c_str())) return candidate;
        if (live()) candidate = owner->getResFullPath(path.c_str());
        if (!FileIsExist(candidate.c_str()))
            _LogError("SaffraFilter", "resFullPath: %s is not exist.", candidate.c_str());
        return candidate;
    }
    // The owning effect's track; filters outside effects have none.
    Effect* effect() const { return live() ? owner->ownerEffect() : nullptr; }
    bool isTrackable() { return effect() != nullptr && effect()->isTrackable(); }
    // (x, y, 1, 1) within the recorded track, (x, y, 1, -1) for the last
    // recorded position, all -1 without track data.
    Vec4f getTrackPosition(int time) {
        float x = 0, y = 0;
        bool found = false;
        const uint64_t at = static_cast<uint64_t>(static_cast<int64_t>(time));
        if (effect() == nullptr || !effect()->getTrackPosition(at, &x, &y, &found)) return Vec4f(-1, -1, -1, -1);
        return Vec4f(x, y, 1, found ? 1 : -1);
    }
    std::string sendMessageBack(const std::string& message) {
        if (_messageReply.empty()) _messageReply.assign(kReplySize, '\0');
        _messageReply[0] = '\0';
        if (_messageCallback) _messageCallback(_messageHandlerID, message.c_str(), _messageReply.data(), kReplySize);
        _messageReply[kReplySize - 1] = '\0';
        return std::string(_messageReply.data());
    }
    float timestamp() { return live() ? static_cast<float>(owner->timestamp()) / 1000.0f : 0.0f; }
    float filterTimestamp() { return live() ? static_cast<float>(owner->filterTimestamp()) / 1000.0f : 0.0f; }
    float duration() { return live() ? static_cast<float>(owner->duration()) / 1000.0f : 0.0f; }
    unsigned messageHandlerID() { return _messageHandlerID; }
    unsigned filterId() { return live() ? owner->id() : 0; }
    unsigned effectId() { return effect() != nullptr ? effect()->id() : 0; }

    // --- engine side ---
    bool live() const { return owner != nullptr; }
    void* data(const std::string& name, int32_t type) {
        if (!live()) return nullptr;
        _SF_Param* p = owner->param(name.c_str());
        return p != nullptr && p->type == type ? p->data : nullptr;
    }
    lua_State* L() const { return _luaState ? _luaState->getRaw() : nullptr; }
    std::string tableName() const { return "filter:" + std::to_string(owner->id()); }
    // With a filter table, the global of that name becomes the table's field.
    // The lookups reach script code (metamethods of the globals or the
    // table), so they run protected and within the budget.
    void prepareFunc(const char* function) {
        if (!_useFilterTable || L() == nullptr) return;
        struct Names {
            std::string table;
            const char* function;
        } names{tableName(), function};
        LuaCpp::RunProtected(
            L(), 0, 0,
            [](lua_State* S, void* data) -> int {
                const auto* n = static_cast<const Names*>(data);
                lua_getglobal(S, n->table.c_str());
                if (lua_istable(S, -1)) {
                    lua_getfield(S, -1, n->function);
                    if (!lua_isfunction(S, -1)) {
                        lua_pop(S, 1);
                        lua_pushnil(S);
                    }
                    lua_setglobal(S, n->function);
                }
                return 0;
            },
            &names);
    }
    // Sets the global `name` to the value on top of the stack (popped).
    void setGlobal(const std::string& name) {
        LuaCpp::RunProtected(
            L(), 1, 0,
            [](lua_State* S, void* data) -> int {
                lua_setglobal(S, static_cast<const std::string*>(data)->c_str());
                return 0;
            },
            const_cast<std::string*>(&name));
    }
    bool has(const char* function) {
        prepareFunc(function);
        return L() != nullptr && _luaState->hasFunction(function);
    }
    template <class R, class Push>
    R call(const char* function, R fallback, int extra, Push&& push, const char* logName = nullptr) {
        prepareFunc(function);
        const BaseObject* effect = owner->ownerEffect();
        LuaCpp::RunningHandler running(static_cast<const BaseObject*>(owner), effect);
        return LuaCpp::CallScript<R>(L(), function, owner->context(), this, fallback, extra, push, lastCallFailed,
                                     logName);
    }
    template <class R>
    R call(const char* function, R fallback) {
        return call<R>(function, fallback, 0, [] {});
    }
    void timeStep(_SF_FrameData*, bool curves);
    void initLuaScript();

    CustomLuaFilter* owner = nullptr;
    // Drops this filter's hold on its script state: a shared state lives on
    // for the other filters, which then no longer reach this filter's table or
    // (through kept handles) this filter.
    void releaseState();

    std::shared_ptr<LuaCpp::luaWrapper> _luaState;
    // The effect whose shared state this filter holds a count of.
    Effect* _sharedEffect = nullptr;
    char _extData[kCustomLuaFilterExtDataSize] = {};
    std::string _filterDir;
    float _lastTimestamp = 0;
    unsigned _messageHandlerID = 0;
    std::function<void(unsigned, const char*, char*, unsigned)> _messageCallback;
    std::vector<char> _messageReply;
    std::string _subType;
    bool _shareLuaState = false;
    bool _useFilterTable = false;
    bool lastCallFailed = false;
};

// Scripts borrow the filter's own object; one a script made with "new"
// belongs to no filter, answers with defaults and is freed with its handle.
namespace LuaCpp {
template <>
struct ReleasePolicy<CustomLuaFilterPrivate> {
    static void release(CustomLuaFilterPrivate* p) {
        if (p->owner == nullptr) delete p;
    }
};
}  // namespace LuaCpp

namespace {

void registerFilterClass(lua_State* L) {
    using P = CustomLuaFilterPrivate;
    LuaCpp::reg_cclass<P>::reg(L, "CustomLuaFilterPrivate", "", "", "3.6")
        .constructor<>("", "3.6", 0)
        .documentPlain("3.6")
        .method("insertFloatParam", &P::insertFloatParam)
        .method("floatParam", &P::floatParam)
        .method("insertIntParam", &P::insertIntParam)
        .method("intParam", &P::intParam)
        .method("insertBoolParam", &P::insertBoolParam)
        .method("boolParam", &P::boolParam)
        .method("insertEnumParam", &P::insertEnumParam)
        .method("enumParam", &P::enumParam)
        .method("insertResParam", &P::insertResParam)
        .method("resParam", &P::resParam)
        .method("insertColorParam", &P::insertColorParam)
        .method("colorParam", &P::colorParam)
        .method("resDir", &P::resDir)
        .method("filterDir", &P::filterDir)
        .method("resFullPath", &P::resFullPath)
        .method("isTrackable", &P::isTrackable)
        .method("getTrackPosition", &P::getTrackPosition)
        .method("stringParam", &P::stringParam)
        .method("insertStringParam", &P::insertStringParam)
        .method("resArrParam", &P::resArrParam)
        .method("insertResArrParam", &P::insertResArrParam)
        .method("sendMessageBack", &P::sendMessageBack)
        .method("timestamp", &P::timestamp)
        .method("filterTimestamp", &P::filterTimestamp)
        .method("duration", &P::duration)
        .method("messageHandlerID", &P::messageHandlerID)
        .method("filterId", &P::filterId)
        .method("effectId", &P::effectId);
}

// A name is at most 255 characters: a field with no terminator is cut there.
std::string field(const char* block, unsigned offset) {
    return std::string(block + offset, strnlen(block + offset, kNameSize - 1));
}
void setField(char* block, unsigned offset, const std::string& value) {
    memset(block + offset, 0, kNameSize);
    memcpy(block + offset, value.data(), value.size() < kNameSize - 1 ? value.size() : kNameSize - 1);
}

// The resource directory joined with the block's filterDir; an empty
// filterDir adds nothing, not even the separator.
std::string JoinFilterDir(const std::string& root, const std::string& dir) {
    std::string out = root;
    if (dir.empty()) return out;
    PathJoin(out, root, dir);
    return out;
}

}  // namespace

void CustomLuaFilterPrivate::timeStep(_SF_FrameData* frameData, bool curves) {
    if (curves) {
        const uint64_t duration = owner->duration();
        owner->updateCurveParam(duration == 0 ? 0.0f
                                              : static_cast<float>(static_cast<double>(owner->filterTimestamp()) /
                                                                   static_cast<double>(duration)));
    }
    // The script reads the filter's clock, in seconds, from the frame data.
    float t = static_cast<float>(owner->timestamp()) / 1000.0f;
    if (frameData != nullptr) frameData->timestamp = t;
    if (_lastTimestamp > t) {
        owner->restartAnimation();
        // Restarting may have moved the clock the frame carries.
        if (frameData != nullptr) t = frameData->timestamp;
    }
    _lastTimestamp = t;
}

void CustomLuaFilterPrivate::releaseState() {
    if (_luaState == nullptr) return;
    if (_sharedEffect != nullptr) {
        lua_State* state = L();
        if (_useFilterTable) {
            lua_pushnil(state);
            setGlobal(tableName());
        }
        LuaCpp::ForgetObject(state, this);
        auto* shared = static_cast<SharedLuaState*>(_sharedEffect->getFilterSharedData());
        if (shared != nullptr && shared->state == _luaState && --shared->count <= 0) {
            _sharedEffect->setFilterSharedData(nullptr);
            delete shared;
        }
        _sharedEffect = nullptr;
    }
    _luaState.reset();
}

void CustomLuaFilterPrivate::initLuaScript() {
    owner->clearParams();
    // A shared state outlives any one load of the scripts in it: the script
    // runs again in the state it already has, and its table stays until the
    // chunk returns a new one.
    const bool keepState = _shareLuaState && _luaState != nullptr;
    if (!keepState) {
        releaseState();
        _useFilterTable = false;
    }
    const std::string name = field(_extData, 0);
    const std::string dir = field(_extData, kNameSize);
    const std::string base = GetPathWithoutFileExtension(name);
    // Without a resource directory, paths are relative to the working folder.
    const std::string root = resDir();
    const std::string filterDir = JoinFilterDir(root, dir);
    // The script file itself is judged: "../fx.lua" from the folder fx
    // names fx.lua beside it, although the path without its extension is fx.
    std::string path;
    PathJoin(path, filterDir, base + ".lua");
    if (!IsResourcePathWithin(root, filterDir) || !IsResourcePathWithin(root, path)) {
        _LogError("SaffraFilter", "initLuaScript failed, the script leaves the effect folder! [%s]", name.c_str());
        return;
    }
    _filterDir = filterDir;
    PathJoin(path, _filterDir, base + ".sflua");
    if (!FileIsExist(path.c_str())) {
        PathJoin(path, _filterDir, base + ".lua");
        if (!FileIsExist(path.c_str())) {
            _LogError("SaffraFilter", "initLuaScript failed, luaScriptPath is not exists! [%s]", path.c_str());
            return;
        }
    }
    // A filter outside an effect has nobody to share with: it gets its own.
    Effect* sharing = _shareLuaState ? effect() : nullptr;
    auto* shared = sharing != nullptr ? static_cast<SharedLuaState*>(sharing->getFilterSharedData()) : nullptr;
    std::vector<std::string> folders{_filterDir};
    if (keepState) {
        folders.clear();
    } else if (shared != nullptr) {
        _luaState = shared->state;
        ++shared->count;
        _sharedEffect = sharing;
    } else {
        LuaCpp::InstallMathClasses();
        LuaCpp::InstallSceneClasses();
        LuaCpp::InstallEngineRecords();
        _luaState = std::make_shared<LuaCpp::luaWrapper>();
        if (L() == nullptr) {
            _luaState.reset();
            return;
        }
        registerFilterClass(L());
        if (sharing != nullptr) {
            sharing->setFilterSharedData(new SharedLuaState{_luaState, 1});
            _sharedEffect = sharing;
        }
        folders.insert(folders.begin(), root);
    }
    lua_State* state = L();
    std::string entry;
    for (const std::string& d : folders) {
        PathJoin(entry, d, "?.sflua");
        _luaState->addLuaPath(entry.c_str());
        PathJoin(entry, d, "?.lua");
        _luaState->addLuaPath(entry.c_str());
    }
    const int top = lua_gettop(state);
    if (!_luaState->dofile(path.c_str())) {
        _LogError("SaffraFilter", "initLuaScript failed, _luaState->dofile failed! [%s]", path.c_str());
        // The other filters of the effect go on with a shared state; this one
        // keeps its hold on it too.
        if (_sharedEffect == nullptr) releaseState();
        return;
    }
    const int results = lua_gettop(state) - top;
    if (results == 1 && lua_istable(state, -1)) {
        setGlobal(tableName());
        _useFilterTable = true;
    } else if (results == 1) {
        _LogError("SaffraFilter", "lua script should return a table");
    } else if (results > 1) {
        _LogError("SaffraFilter", "lua script return invalid");
    }
    lua_settop(state, top);
    call<unsigned int>("initParams", 0u);
}

CustomLuaFilter::CustomLuaFilter() : d(std::make_unique<CustomLuaFilterPrivate>(this)) { setType("CustomLuaFilter"); }
CustomLuaFilter::~CustomLuaFilter() { d->releaseState(); }

BaseFilter* CustomLuaFilter::createCustomLuaFilter() { return new CustomLuaFilter; }

void CustomLuaFilter::destroyCustomLuaFilter(BaseFilter* filter) {
    if (filter == nullptr || typeid(*filter) != typeid(CustomLuaFilter)) return;
    filter->tearDown();
    delete filter;
}

bool CustomLuaFilter::isAllowSameInputOutput() const {
    return d->has("isAllowSameInputOutput") ? d->call<bool>("isAllowSameInputOutput", false) : false;
}
unsigned CustomLuaFilter::requiredFrameData() const {
    if (d->L() == nullptr) return 0;
    unsigned bits = 0;
    for (const LuaCpp::any& f : d->call<std::vector<LuaCpp::any>>("requiredFrameData", {}))
        if (f.is<long long>()) bits |= static_cast<unsigned>(f.get<long long>());
    return bits;
}
unsigned CustomLuaFilter::requiredInputCount() const {
    return d->has("requiredInputCount") ? d->call<unsigned int>("requiredInputCount", 1u) : 1u;
}
unsigned CustomLuaFilter::requiredOutputCount() const {
    return d->has("requiredOutputCount") ? d->call<unsigned int>("requiredOutputCount", 1u) : 1u;
}

const char* CustomLuaFilter::subType() const {
    if (!d->has("subType")) return type();
    d->_subType = d->call<std::string>("subType", std::string(type()));
    // Callers copy the text into a buffer of 256 characters.
    if (d->_subType.size() > 255) d->_subType.resize(255);
    return d->_subType.c_str();
}

namespace {
_SF_Result copyThrough(Context* context, _SF_Texture* in, _SF_Texture* out) {
    return context != nullptr && in != nullptr && out != nullptr && context->copyTexture(in, out) ? SF_Result_Success
                                                                                                  : SF_Result_Failed;
}
}  // namespace

_SF_Result CustomLuaFilter::applyFrame(_SF_Texture* in, unsigned inCount, _SF_Texture* out, unsigned outCount,
                                       _SF_FrameData* frameData) {
    if (isFreeze()) return copyThrough(context(), in, out);
    prepare();
    if (d->L() == nullptr) return BaseFilter::applyFrame(in, inCount, out, outCount, frameData);
    if (!d->has("applyFrame")) return applyRGBA(in, out, outCount > 1 && out != nullptr ? &out[1] : nullptr, frameData);
    d->timeStep(frameData, true);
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
    if (!d->lastCallFailed) return static_cast<_SF_Result>(r);
    return BaseFilter::applyFrame(in, inCount, out, outCount, frameData);
}

_SF_Result CustomLuaFilter::applyRGBA(_SF_Texture* in, _SF_Texture* out, _SF_Texture* debug, _SF_FrameData* frameData) {
    if (isFreeze()) return copyThrough(context(), in, out);
    prepare();
    if (d->L() == nullptr) {
        _LogError("SaffraFilter", "CustomLuaFilter applyRGBA error: lua state is NULL");
        return copyThrough(context(), in, out);
    }
    d->timeStep(frameData, true);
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
    if (d->lastCallFailed) return copyThrough(context(), in, out);
    return static_cast<_SF_Result>(r);
}

void CustomLuaFilter::applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) {
    if (isFreeze()) {
        if (context() != nullptr) context()->copyTexture(in, out);
        return;
    }
    prepare();
    if (d->L() == nullptr) {
        _LogError("SaffraFilter", "CustomLuaFilter applyRGBA error: lua state is NULL");
        if (context() != nullptr) context()->copyTexture(in, out);
        return;
    }
    _SF_Texture records[3] = {};
    _SF_Texture* input = in != nullptr ? &(records[0] = in->toSFTexture()) : nullptr;
    _SF_Texture* output = out != nullptr ? &(records[1] = out->toSFTexture()) : nullptr;
    _SF_Texture* debugRecord = debug != nullptr ? &(records[2] = debug->toSFTexture()) : nullptr;
    d->timeStep(frameData, false);
    // The textures are the caller's objects: what the script answers is not
    // used, and a failure is only logged.
    const LuaCpp::EngineFrameFields keep(frameData);
    d->call<unsigned int>("applyRGBA", 1u, 4, [&] {
        LuaCpp::PushEngineFrame(d->L(), frameData);
        LuaCpp::objPush(d->L(), input);
        LuaCpp::objPush(d->L(), output);
        LuaCpp::objPush(d->L(), debugRecord);
    });
    LuaCpp::ForgetFrameRecords(d->L(), input, 1, output, 1, debugRecord, frameData);
}

int CustomLuaFilter::onReceiveMessage(const char* message, char* reply, unsigned replySize) {
    if (!d->has("onReceiveMessage")) return 0;
    const std::string text = message != nullptr ? message : "";
    const std::string answer = d->call<std::string>(
        "onReceiveMessage", std::string(), 1, [&] { lua_pushlstring(d->L(), text.data(), text.size()); },
        "sendMessage");
    if (d->lastCallFailed) return 1;
    if (reply == nullptr) return 0;
    if (answer.size() >= replySize) return 1;
    memcpy(reply, answer.c_str(), answer.size() + 1);
    return 0;
}

int CustomLuaFilter::setMessageCallback(unsigned handlerId, MessageCallback callback) {
    d->_messageHandlerID = handlerId;
    d->_messageCallback = callback;
    return 0;
}

void CustomLuaFilter::restartAnimation() {
    if (d->has("restartAnimation")) d->call<unsigned int>("restartAnimation", 0u);
}

void CustomLuaFilter::seekAnimation(uint64_t ms) {
    if (!d->has("seekAnimation")) return;
    const float seconds = static_cast<float>(ms) / 1000.0f;
    d->call<unsigned int>("seekAnimation", 0u, 1, [&] { LuaCpp::PushNumber(d->L(), seconds); });
}

void CustomLuaFilter::setExtData(const void* data) {
    if (data == nullptr) return;
    // Kept as the client gave it: extData hands back these same bytes, and
    // the names are read no further than their fields allow.
    memcpy(d->_extData, data, kCustomLuaFilterExtDataSize);
    tearDown();
    d->initLuaScript();
    makeDirty();
}

void CustomLuaFilter::extData(void* buffer, unsigned) {
    if (buffer != nullptr) memcpy(buffer, d->_extData, kCustomLuaFilterExtDataSize);
}

void CustomLuaFilter::initRenderer() {
    if (d->L() == nullptr) return;
    if (GraphicsEngine* engine = GetGraphicsEngine()) {
        for (const auto& [name, open] : engine->registerLuaLibFuncMap())
            if (open) open(d->L());
    }
    d->call<unsigned int>("initRenderer", 0u);
}

void CustomLuaFilter::tearDown() {
    BaseFilter::tearDown();
    d->call<unsigned int>("teardownRenderer", 0u);
}

void CustomLuaFilter::onApplyParams() { d->call<unsigned int>("onApplyParams", 0u); }

std::string CustomLuaFilter::writeObject(bool pretty) const {
    rapidjson::Document doc;
    doc.Parse(BaseFilter::writeObject(false).c_str());
    if (!doc.IsObject()) doc.SetObject();
    auto& a = doc.GetAllocator();
    rapidjson::Value ext(rapidjson::kObjectType);
    const std::string name = field(d->_extData, 0), dir = field(d->_extData, kNameSize);
    ext.AddMember("luaScriptName", rapidjson::Value(name.c_str(), a), a);
    ext.AddMember("filterDir", rapidjson::Value(dir.c_str(), a), a);
    ext.AddMember("shareLuaState", d->_shareLuaState, a);
    doc.AddMember("ext_data", ext, a);
    // The script sees the archive only as an opaque value it can pass on.
    d->call<unsigned int>("writeObject", 0u, 1, [&] { lua_pushlightuserdata(d->L(), &doc); });
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    doc.Accept(writer);
    (void)pretty;
    return buffer.GetString();
}

int CustomLuaFilter::readObject(const std::string& json) {
    // The document comes from a package: parsed without recursion, and one
    // nested too deeply is not read at all, before the filter or its script
    // walks it; reading still answers success, as for a document without a
    // script, and the filter stays as it was.
    rapidjson::Document doc;
    if (!ParseJsonObject(doc, json.data(), json.size()) && doc.IsObject()) {
        _LogError("SaffraFilter", "CustomLuaFilter read object error: the document nests deeper than %d levels.",
                  kMaxJsonDepth);
        return 0;
    }
    if (doc.IsObject()) {
        auto ext = doc.FindMember("ext_data");
        if (ext != doc.MemberEnd() && ext->value.IsObject()) {
            const auto& e = ext->value;
            auto text = [&e](const char* key) -> const char* {
                auto it = e.FindMember(key);
                return it != e.MemberEnd() && it->value.IsString() ? it->value.GetString() : nullptr;
            };
            std::string name = text("luaScriptName") ? text("luaScriptName") : "";
            auto share = e.FindMember("shareLuaState");
            d->_shareLuaState = share != e.MemberEnd() && share->value.IsBool() && share->value.GetBool();
            std::string dir;
            if (const char* given = text("filterDir")) {
                dir = given;
            } else {
                const size_t slash = name.find('/');
                if (slash != std::string::npos && slash > 0) {
                    dir = name.substr(0, slash);
                    name = name.substr(slash + 1);
                }
            }
            setField(d->_extData, 0, name);
            setField(d->_extData, kNameSize, dir);
        }
    }
    if (field(d->_extData, 0).empty()) {
        _LogError("SaffraFilter", "luaScriptName is empty!");
        return 0;
    }
    d->initLuaScript();
    BaseFilter::readObject(json);
    if (d->L() != nullptr) d->call<unsigned int>("readObject", 0u, 1, [&] { lua_pushlightuserdata(d->L(), &doc); });
    return 0;
}

void RegisterCustomLuaFilter() {
    AddCatalogueProvider([](GraphicsEngine& engine) {
        engine.replaceFilter("CustomLuaFilter", &CustomLuaFilter::createCustomLuaFilter,
                             &CustomLuaFilter::destroyCustomLuaFilter);
    });
}

}  // namespace SaffraFilter
