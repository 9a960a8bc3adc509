#include "effects/engine/ContextEffects.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "effects/engine/Game.h"
#include "effects/engine/GraphicsEngine.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/foundation/Data.h"
#include "effects/foundation/FileUtils.h"
#include "effects/foundation/Log.h"
#include "effects/render/Context.h"

namespace SaffraFilter {

namespace {

const char kTag[] = "SaffraFilter";

// A new effect with its context and resource directory, not yet in the
// table, or null.
Effect* makeEffect(Context* context, const char* resDir) {
    if (context == nullptr) return nullptr;
    auto* effect = new Effect();
    effect->setContext(context);
    if (resDir) effect->setResDir(resDir);
    return effect;
}

// A new effect in the table with its id, or null.
Effect* insertEffect(Context* context, const char* resDir) {
    Effect* effect = makeEffect(context, resDir);
    if (effect) context->addEffect(effect);
    return effect;
}

void removeEffect(Context* context, Effect* effect) { context->discardEffect(effect->id()); }

// A description file as every description is read: through the package-aware
// reader, so that entries of registered packages load like files.
std::string readFile(const char* path, bool* ok) {
    const Data data = GetDataFromFile(path ? path : "");
    *ok = !data.isNull() && data.getSize() > 0;
    if (!*ok) {
        _LogError(kTag, "json file not exist or file empty: %s", path ? path : "");
        return std::string();
    }
    return std::string(reinterpret_cast<const char*>(data.getBytes()), data.getSize());
}

}  // namespace

unsigned Context::addEffect(Effect* effect) { return effect ? insertObject(effect) : 0; }

Effect* Context::getEffect(unsigned id) const {
    auto* effect = dynamic_cast<Effect*>(getBaseObject(id));
    if (effect == nullptr)
        _LogError(kTag, "getEffect, effect does not exist, contextID = [%d], effectID = [%d].", id_, id);
    return effect;
}

bool Effect::destroyThroughContext(Context& context) {
    context.doRealDestroyEffect(id());
    return true;
}

bool Context::destroyEffect(unsigned id) {
    // Completions still queued may refer to the effect: they run first.
    applyPerformFunctions();
    return doRealDestroyEffect(id);
}

bool Context::doRealDestroyEffect(unsigned id) {
    auto* effect = dynamic_cast<Effect*>(getBaseObject(id));
    if (effect == nullptr) {
        _LogError(kTag, "destroyEffect failed, contextID = [%d], effectID = [%d].", id_, id);
        return false;
    }
    retireObject(id);
    forgetDelayed(effect);
    delete effect;
    freeObjectId(id);
    _LogInfo(kTag, "destroyEffect success, contextID = [%d], effectID = [%d].", id_, id);
    return true;
}

void Context::discardEffect(unsigned id) {
    auto* effect = dynamic_cast<Effect*>(getBaseObject(id));
    if (effect == nullptr) return;
    removeObject(id);
    delete effect;
}

Effect* GetContextEffect(Context* context, unsigned id, bool logMissing) {
    if (context == nullptr) return nullptr;
    return logMissing ? context->getEffect(id) : dynamic_cast<Effect*>(context->getBaseObject(id));
}

// The file, text and package forms read the effect first and give it its
// id only once it has been read: the filters it makes while reading take
// the ids before it.
unsigned CreateEffectFromFile(Context* context, const char* path, const char* resDir) {
    Effect* effect = path ? makeEffect(context, resDir) : nullptr;
    if (effect == nullptr) return 0;
    bool ok = false;
    const std::string json = readFile(path, &ok);
    if (!ok || effect->readObject(json) != 0) {
        _LogError(kTag, "createEffectFromFile failed, json parse failed.");
        delete effect;
        return 0;
    }
    context->addEffect(effect);
    _LogInfo(kTag, "createEffect success, contextID = [%d], effectID = [%d]", context->id(), effect->id());
    return effect->id();
}

unsigned CreateEffectFromData(Context* context, const char* json, const char* resDir) {
    Effect* effect = json ? makeEffect(context, resDir) : nullptr;
    if (effect == nullptr) return 0;
    if (effect->readObject(json) != 0) {
        _LogError(kTag, "createEffectFromData failed, json parse failed.");
        delete effect;
        return 0;
    }
    context->addEffect(effect);
    _LogInfo(kTag, "createEffectFromData success, contextID = [%d], effectID = [%d].", context->id(), effect->id());
    return effect->id();
}

unsigned CreateEffectFromPackage(Context* context, const char* packagePath, const char* effectFile,
                                 const char* loaderArg) {
    Effect* effect = packagePath ? makeEffect(context, nullptr) : nullptr;
    if (effect == nullptr) return 0;
    if (effect->loadEffectFromPackage(packagePath, effectFile, loaderArg) != 0) {
        _LogError(kTag, "loadEffectFromPackage failed.");
        delete effect;
        return 0;
    }
    context->addEffect(effect);
    _LogInfo(kTag, "createEffectFromPackage success, contextID = [%d], effectID = [%d]", context->id(), effect->id());
    return effect->id();
}

unsigned CreateEffectFromPackageMemory(Context* context, const char* data, unsigned length, const char* effectFile,
                                       const char* loaderArg) {
    Effect* effect = data && length ? insertEffect(context, nullptr) : nullptr;
    if (effect == nullptr) return 0;
    if (effect->loadEffectFromPackageMemory(data, length, effectFile, loaderArg) != 0) {
        _LogError(kTag, "loadEffectFromPackageMemory failed.");
        removeEffect(context, effect);
        return 0;
    }
    _LogInfo(kTag, "createEffectFromPackageMemory success, contextID = [%d], effectID = [%d]", context->id(),
             effect->id());
    return effect->id();
}

unsigned CreateEmptyEffect(Context* context, const char* resDir) {
    Effect* effect = insertEffect(context, resDir);
    if (effect == nullptr) return 0;
    _LogInfo(kTag, "createEmptyEffect success, contextID = [%d], effectID = [%d].", context->id(), effect->id());
    return effect->id();
}

bool UpdateEffectFromFile(Context* context, unsigned id, const char* path, const char* resDir) {
    Effect* effect = GetContextEffect(context, id);
    if (effect == nullptr || path == nullptr) return false;
    effect->setResDir(resDir);
    bool ok = false;
    const std::string json = readFile(path, &ok);
    if (!ok || effect->readObject(json) != 0) {
        _LogError(kTag, "updateEffectFromFile failed, json parse failed.");
        return false;
    }
    _LogInfo(kTag, "updateEffectFromFile success, contextID = [%d], effectID = [%d].", context->id(), id);
    return true;
}

bool UpdateEffectFromData(Context* context, unsigned id, const char* json, const char* resDir) {
    Effect* effect = GetContextEffect(context, id);
    if (effect == nullptr || json == nullptr) return false;
    effect->setResDir(resDir);
    if (effect->readObject(json) != 0) {
        _LogError(kTag, "updateEffectFromData failed, json parse failed.");
        return false;
    }
    _LogInfo(kTag, "updateEffectFromData success, contextID = [%d], effectID = [%d].", context->id(), id);
    return true;
}

bool SaveEffectToFile(Context* context, unsigned id, const char* path) {
    Effect* effect = GetContextEffect(context, id);
    if (effect == nullptr || path == nullptr) return false;
    const std::string text = effect->writeObject(context->config()->isSaveJsonToPretty != 0);
    if (text.empty()) {  // not writable whole: the file keeps what it had
        _LogError(kTag, "saveEffectToFile failed, json save failed.");
        return false;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) {
        _LogError(kTag, "saveEffectToFile failed, json save failed.");
        return false;
    }
    _LogInfo(kTag, "saveEffectToFile success, contextID = [%d], effectID = [%d].", context->id(), id);
    return true;
}

bool SaveEffectToData(Context* context, unsigned id, char* buffer, int size) {
    Effect* effect = GetContextEffect(context, id);
    if (effect == nullptr || buffer == nullptr) return false;
    const std::string text = effect->writeObject(context->config()->isSaveJsonToPretty != 0);
    if (text.empty() || size <= 0 || text.size() + 1 > static_cast<size_t>(size)) {
        _LogError(kTag, "saveEffectToData failed, json save failed.");
        return false;
    }
    memcpy(buffer, text.c_str(), text.size() + 1);
    _LogInfo(kTag, "saveEffectToData success, contextID = [%d], effectID = [%d].", context->id(), id);
    return true;
}

bool DestroyEffect(Context* context, unsigned id) { return context && context->destroyEffect(id); }

}  // namespace SaffraFilter

namespace SaffraFilter {

uint64_t GetEffectDuration(Context* context, unsigned id) {
    Effect* effect = GetContextEffect(context, id);
    return effect ? effect->duration() : 0;
}

namespace {

// Runs the operation on a game of the context; 6, with the lookup's
// message, when the id names none.
_SF_Result withGame(Context* context, unsigned id, void (Game::*operation)()) {
    Game* game = context->getGame(id);
    if (game == nullptr) return SF_Result_InvalidEffect;
    (game->*operation)();
    return SF_Result_Success;
}

}  // namespace

_SF_Result Context::startGame(unsigned id) { return withGame(this, id, &Game::start); }
_SF_Result Context::pauseGame(unsigned id) { return withGame(this, id, &Game::pause); }
_SF_Result Context::resumeGame(unsigned id) { return withGame(this, id, &Game::resume); }
_SF_Result Context::stopGame(unsigned id) { return withGame(this, id, &Game::stop); }

uint64_t Context::getEffectDuration(unsigned id) { return GetEffectDuration(this, id); }

_SF_Result Context::getEffectAnimationTimeStamp(unsigned id, uint64_t* timestamp) {
    if (timestamp == nullptr) return SF_Result_InvalidInput;
    Effect* effect = GetContextEffect(this, id);
    if (effect == nullptr) return SF_Result_InvalidEffect;
    *timestamp = effect->timestamp();
    return SF_Result_Success;
}

unsigned Context::createEffectFromFile(const char* path, const char* resDir) {
    return CreateEffectFromFile(this, path, resDir);
}
unsigned Context::createEffectFromData(const char* json, const char* resDir) {
    return CreateEffectFromData(this, json, resDir);
}
unsigned Context::createEffectFromPackage(const char* packagePath, const char* effectFile, const char* extra) {
    return CreateEffectFromPackage(this, packagePath, effectFile, extra);
}
unsigned Context::createEffectFromPackageMemory(const char* data, unsigned length, const char* effectFile,
                                                const char* extra) {
    return CreateEffectFromPackageMemory(this, data, length, effectFile, extra);
}
unsigned Context::createEmptyEffect(const char* resDir) { return CreateEmptyEffect(this, resDir); }
bool Context::updateEffectFromFile(unsigned id, const char* path, const char* resDir) {
    return UpdateEffectFromFile(this, id, path, resDir);
}
bool Context::updateEffectFromData(unsigned id, const char* json, const char* resDir) {
    return UpdateEffectFromData(this, id, json, resDir);
}
bool Context::saveEffectToFile(unsigned id, const char* path) { return SaveEffectToFile(this, id, path); }
bool Context::saveEffectToData(unsigned id, char* buffer, int size) { return SaveEffectToData(this, id, buffer, size); }

namespace {
template <typename Body>
_SF_Result onEffect(Context* context, unsigned id, Body&& body) {
    Effect* effect = GetContextEffect(context, id);
    if (effect == nullptr) return SF_Result_InvalidEffect;
    body(*effect);
    return SF_Result_Success;
}
}  // namespace

_SF_Result Context::restartEffectAnimation(unsigned id) {
    return onEffect(this, id, [](Effect& e) { e.restartAnimation(); });
}
_SF_Result Context::pauseEffectAnimation(unsigned id) {
    return onEffect(this, id, [](Effect& e) { e.pauseAnimation(); });
}
_SF_Result Context::playEffectAnimation(unsigned id) {
    return onEffect(this, id, [](Effect& e) { e.playAnimation(); });
}
_SF_Result Context::seekEffectAnimation(unsigned id, uint64_t timestamp) {
    return onEffect(this, id, [&](Effect& e) { e.seekAnimation(timestamp); });
}
_SF_Result Context::setEffectTrackData(unsigned id, _SF_EffectTrackData* records, unsigned count) {
    if (records == nullptr) return SF_Result_InvalidInput;
    return onEffect(this, id, [&](Effect& e) { e.setTrackData(records, count); });
}

void Context::setEffectFilterFloatParam(unsigned effectId, int filterIndex, const char* name, float value) {
    SetEffectFilterFloatParam(this, effectId, filterIndex, name, value);
}
void Context::setEffectFilterIntParam(unsigned effectId, int filterIndex, const char* name, int value) {
    SetEffectFilterIntParam(this, effectId, filterIndex, name, value);
}
void Context::setEffectFilterBoolParam(unsigned effectId, int filterIndex, const char* name, int value) {
    SetEffectFilterBoolParam(this, effectId, filterIndex, name, value);
}
void Context::setEffectFilterEnumParam(unsigned effectId, int filterIndex, const char* name, unsigned value) {
    SetEffectFilterEnumParam(this, effectId, filterIndex, name, value);
}
void Context::setEffectFilterColorParam(unsigned effectId, int filterIndex, const char* name, float r, float g, float b,
                                        float a) {
    SetEffectFilterColorParam(this, effectId, filterIndex, name, r, g, b, a);
}
void Context::setEffectFilterResParam(unsigned effectId, int filterIndex, const char* name, unsigned resType,
                                      const char* resName) {
    SetEffectFilterResParam(this, effectId, filterIndex, name, resType, resName);
}

unsigned GetEffectID(Context* context, const Effect* effect) {
    if (context && effect && GetContextEffect(context, effect->id(), false) == effect) return effect->id();
    _LogError(kTag, "getEffectID failed.");
    return 0;
}

namespace {

// The filter at the effect's position, with the operation's messages.
BaseFilter* effectFilter(Context* context, unsigned effectId, int filterIndex, const char* operation) {
    const unsigned ctxId = context ? context->id() : 0;
    Effect* effect = GetContextEffect(context, effectId, false);
    if (effect == nullptr) {
        _LogError(kTag, "%s, effect does not exist, contextID = [%d], effectID = [%d].", operation, ctxId, effectId);
        return nullptr;
    }
    const unsigned filterId = filterIndex >= 0 ? effect->filter(static_cast<uint32_t>(filterIndex)) : 0;
    if (filterId == 0) {
        _LogError(kTag, "%s, filter does not exist, contextID = [%d], effectID = [%d], filterIndex = [%d].", operation,
                  ctxId, effectId, filterIndex);
        return nullptr;
    }
    BaseFilter* filter = context->getFilter(filterId);
    if (filter == nullptr) {
        _LogError(kTag, "%s, filter does not exist, contextID = [%d], filterID = [%d].", operation, ctxId, filterId);
    }
    return filter;
}

const char* typeName(int32_t type) {
    static const char* const kNames[] = {"SF_ParamType_Float", "SF_ParamType_Int",   "SF_ParamType_Bool",
                                         "SF_ParamType_Enum",  "SF_ParamType_Color", "SF_ParamType_Res"};
    return type >= 0 && type < 6 ? kNames[type] : "";
}

// Finds the typed record of the named parameter, writes it and hands the
// entry back to the filter so that it applies the change.
template <typename Record, typename Write>
void setTyped(Context* context, unsigned effectId, int filterIndex, const char* name, int32_t type,
              const char* operation, Write&& write) {
    BaseFilter* filter = effectFilter(context, effectId, filterIndex, operation);
    _SF_Param* entry = filter && name ? filter->param(name) : nullptr;
    if (entry == nullptr) return;
    if (entry->type != type) {
        _LogError(kTag, "%s, param->type != %s, contextID = [%d], filterID = [%d], paramName = [%s].", operation,
                  typeName(type), context->id(), filter->id(), name);
        return;
    }
    write(*static_cast<Record*>(entry->data));
    filter->setParam(name, entry);
}

}  // namespace

void SetEffectFilterParam(Context* context, unsigned effectId, int filterIndex, const char* name,
                          const _SF_Param* param) {
    BaseFilter* filter = effectFilter(context, effectId, filterIndex, "setEffectFilterParam");
    if (filter && name && param) filter->setParam(name, param);
}

void SetEffectFilterFloatParam(Context* c, unsigned e, int i, const char* name, float value) {
    setTyped<_SF_Paramf>(c, e, i, name, SF_ParamType_Float, "setEffectFilterFloatParam",
                         [&](_SF_Paramf& r) { r.val = value; });
}
void SetEffectFilterIntParam(Context* c, unsigned e, int i, const char* name, int value) {
    setTyped<_SF_Parami>(c, e, i, name, SF_ParamType_Int, "setEffectFilterIntParam",
                         [&](_SF_Parami& r) { r.val = value; });
}
void SetEffectFilterBoolParam(Context* c, unsigned e, int i, const char* name, int value) {
    setTyped<_SF_ParamBool>(c, e, i, name, SF_ParamType_Bool, "setEffectFilterBoolParam",
                            [&](_SF_ParamBool& r) { r.val = value; });
}
void SetEffectFilterEnumParam(Context* c, unsigned e, int i, const char* name, uint32_t value) {
    setTyped<_SF_ParamEnum>(c, e, i, name, SF_ParamType_Enum, "setEffectFilterEnumParam",
                            [&](_SF_ParamEnum& r) { r.val = static_cast<int32_t>(value); });
}
void SetEffectFilterColorParam(Context* c, unsigned e, int i, const char* name, float r, float g, float b, float a) {
    setTyped<_SF_ParamColor>(c, e, i, name, SF_ParamType_Color, "setEffectFilterColorParam",
                             [&](_SF_ParamColor& p) { p.val[0] = r, p.val[1] = g, p.val[2] = b, p.val[3] = a; });
}
void SetEffectFilterResParam(Context* c, unsigned e, int i, const char* name, uint32_t resType, const char* resName) {
    setTyped<_SF_ParamRes>(c, e, i, name, SF_ParamType_Res, "setEffectFilterResParam", [&](_SF_ParamRes& p) {
        p.resType = resType;
        snprintf(p.resName, sizeof p.resName, "%s", resName ? resName : "");
    });
}

}  // namespace SaffraFilter
