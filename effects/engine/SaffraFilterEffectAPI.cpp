// The flat interface's effect, scene and animator operations, and the
// helpers that edit an effect's lists.
#include <cstring>
#include <string>
#include <vector>

#include "effects/engine/ApiFrame.h"
#include "effects/engine/BaseFilter.h"
#include "effects/engine/ContextEffects.h"
#include "effects/engine/Effect.h"
#include "effects/engine/Game.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/foundation/Data.h"
#include "effects/foundation/FileUtils.h"

namespace SaffraFilter {

namespace {

const char kTag[] = "SaffraFilter";

Effect* lookupEffect(unsigned contextID, unsigned effectID) {
    Context* ctx = g_graphicsEngine ? g_graphicsEngine->getContext(contextID) : nullptr;
    return ctx ? GetContextEffect(ctx, effectID, false) : nullptr;
}

// Effects of old formats treat mirrored input the old way.
void applyMirrorRule(Effect* effect, bool reload) {
    if (effect == nullptr) return;
    _SF_EffectInfo info;
    effect->info(&info);
    if (info.version <= 3)
        effect->setMirrorMode(MirrorMode_Mirror);
    else if (reload)
        effect->setMirrorMode(MirrorMode_Default);
}

// Context (1), then effect (6).
template <typename Body>
_SF_Result withEffect(GraphicsEngine& e, unsigned contextID, unsigned effectID, Body&& body) {
    Context* ctx = e.getContext(contextID);
    if (ctx == nullptr) return SF_Result_Failed;
    Effect* effect = GetContextEffect(ctx, effectID);
    if (effect == nullptr) return SF_Result_InvalidEffect;
    return body(*ctx, *effect);
}

_SF_Result created(Context* ctx, unsigned id, unsigned* out) {
    if (id == 0) return SF_Result_InvalidEffect;
    *out = id;
    applyMirrorRule(GetContextEffect(ctx, id), false);
    return SF_Result_Success;
}

// Context, effect, then the scene (6 for each missing one).
template <typename Body>
_SF_Result withScene(unsigned contextID, unsigned effectID, unsigned sceneID, Body&& body) {
    return guarded([&](GraphicsEngine& e) {
        return withEffect(e, contextID, effectID, [&](Context&, Effect& effect) {
            BaseScene* scene = effect.getSceneFromID(sceneID);
            return scene ? body(effect, *scene) : SF_Result_InvalidEffect;
        });
    });
}

template <typename Body>
_SF_Result withAnimator(unsigned contextID, unsigned effectID, unsigned animatorID, Body&& body) {
    return guarded([&](GraphicsEngine& e) {
        return withEffect(e, contextID, effectID, [&](Context&, Effect& effect) {
            BaseAnimator* animator = effect.getAnimator(animatorID);
            return animator ? body(effect, *animator) : SF_Result_InvalidEffect;
        });
    });
}

// The types whose extra data begins with their resource paths: 80 paths
// of 1024 bytes and the count in use.
struct ResourceListRecord {
    char paths[80][1024];
    uint32_t count;
};
// Each of them hands its whole record out, and every record is longer than
// the list it begins with (the animated mask's, the longest, is 87164
// bytes): the list is read from room that holds any of them.
struct ResourceRecordRoom {
    ResourceListRecord list;
    unsigned char rest[128 * 1024 - sizeof(ResourceListRecord)];
};
struct CheckedType {
    const char* name;
    bool compressedStandIn;
};
const CheckedType kCheckedTypes[] = {
    {"TrackPlaneAnimationFilter", true},  {"FrameStampFilter", true},           {"FixedStickersAnimationFilter", true},
    {"Face3dPlaneAnimationFilter", true}, {"FacialMaskAnimationFilter", false}, {"BlendAnimationFilter", false},
};

bool resourceExists(const std::string& path, bool compressedStandIn) {
    if (FileIsExist(path.c_str())) return true;
    if (!compressedStandIn) return false;
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    const std::string stem =
        dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(0, dot) : path;
    return FileIsExist((stem + ".ktx").c_str()) || FileIsExist((stem + ".pvr").c_str());
}

_SF_Result verify(const char* source, const char* resDir, bool fromFile) {
    return guarded([&](GraphicsEngine& e) -> _SF_Result {
        Context* ctx = e.getContext(e.getAvailableContextID());
        if (ctx == nullptr) {
            if (!fromFile) _LogError(kTag, "context is null in SF_VerifyEffectData");
            return SF_Result_Failed;
        }
        const unsigned id =
            fromFile ? CreateEffectFromFile(ctx, source, resDir) : CreateEffectFromData(ctx, source, resDir);
        if (id == 0) return SF_Result_Failed;
        Effect* effect = GetContextEffect(ctx, id);
        if (effect == nullptr) return SF_Result_InvalidEffect;
        _SF_EffectInfo info;
        effect->info(&info);
        _SF_Result result = SF_Result_Success;
        auto room = std::make_unique<ResourceRecordRoom>();
        ResourceListRecord* record = &room->list;
        for (uint32_t i = 0; i < info.filterCount && result == SF_Result_Success; ++i) {
            BaseFilter* filter = ctx->findFilter(info.filterIds[i]);
            if (filter == nullptr) {
                result = SF_Result_InvalidFilter;
                break;
            }
            const CheckedType* checked = nullptr;
            for (const CheckedType& t : kCheckedTypes)
                if (strcmp(filter->type(), t.name) == 0) checked = &t;
            if (checked == nullptr) continue;
            memset(room.get(), 0, sizeof *room);
            filter->extData(room.get(), sizeof *room);
            // The count comes from a document: never past the 80 paths.
            const uint32_t count = std::min<uint32_t>(record->count, 80);
            for (uint32_t p = 0; p < count; ++p) {
                record->paths[p][sizeof record->paths[p] - 1] = '\0';
                std::string full;
                PathJoin(full, resDir ? resDir : "", record->paths[p]);
                if (resourceExists(full, checked->compressedStandIn)) continue;
                if (fromFile)
                    _LogError(kTag, "VerifyEffectFile failed! effect file = [%s], res file [%s] is not exist!", source,
                              record->paths[p]);
                else
                    _LogError(kTag, "VerifyEffectFile failed! res file [%s] is not exist!", record->paths[p]);
                result = SF_Result_Failed;
                break;
            }
        }
        DestroyEffect(ctx, id);
        return result;
    });
}

}  // namespace

// ---- editing helpers -------------------------------------------------------

unsigned AddEffectFilter(unsigned contextID, unsigned effectID, const char* type) {
    Effect* effect = lookupEffect(contextID, effectID);
    if (effect == nullptr) return 0;
    const unsigned id = effect->addFilter(type);
    if (id) effect->updateFilterUUID(id);
    return id;
}
void RemoveEffectFilter(unsigned contextID, unsigned effectID, unsigned filterID) {
    if (Effect* effect = lookupEffect(contextID, effectID)) effect->removeFilter(filterID);
}
unsigned GetEffectFilter(unsigned contextID, unsigned effectID, unsigned index) {
    Effect* effect = lookupEffect(contextID, effectID);
    return effect ? effect->filter(index) : 0;
}
unsigned GetEffectFilterFromUUID(unsigned contextID, unsigned effectID, const char* uuid) {
    Effect* effect = lookupEffect(contextID, effectID);
    return effect ? effect->getFilterFromUUID(uuid) : 0;
}
const char* GetEffectFilterUUID(unsigned contextID, unsigned effectID, unsigned filterID) {
    Effect* effect = lookupEffect(contextID, effectID);
    return effect ? effect->filterUUID(filterID) : nullptr;
}
void MoveUpEffectFilter(unsigned contextID, unsigned effectID, unsigned* ids, unsigned count) {
    if (Effect* effect = lookupEffect(contextID, effectID)) effect->moveUpFilter(ids, count);
}
void MoveDownEffectFilter(unsigned contextID, unsigned effectID, unsigned* ids, unsigned count) {
    if (Effect* effect = lookupEffect(contextID, effectID)) effect->moveDownFilter(ids, count);
}
void SetEffectFilterFreeze(unsigned contextID, unsigned effectID, unsigned filterID, bool on) {
    if (Effect* effect = lookupEffect(contextID, effectID)) effect->setFilterFreeze(filterID, on);
}
bool IsEffectFilterFreeze(unsigned contextID, unsigned effectID, unsigned filterID) {
    Effect* effect = lookupEffect(contextID, effectID);
    return effect && effect->isFilterFreeze(filterID);
}
bool JudgeFilterInEffectScenes(unsigned contextID, unsigned effectID, unsigned filterID, bool clear) {
    Effect* effect = lookupEffect(contextID, effectID);
    return effect && effect->judgeFilterInScenes(filterID, clear);
}
bool JudgeFilterInEffectAnimators(unsigned contextID, unsigned effectID, unsigned filterID, bool clear) {
    Effect* effect = lookupEffect(contextID, effectID);
    return effect && effect->judgeFilterInAnimators(filterID, clear);
}
void SetEffectAnimatorFreeze(unsigned contextID, unsigned effectID, unsigned animatorID, bool on) {
    if (Effect* effect = lookupEffect(contextID, effectID)) effect->setAnimatorFreeze(animatorID, on);
}
bool IsEffectAnimatorFreeze(unsigned contextID, unsigned effectID, unsigned animatorID) {
    Effect* effect = lookupEffect(contextID, effectID);
    return effect && effect->isAnimatorFreeze(animatorID);
}
unsigned GetEffectSceneFromUUID(unsigned contextID, unsigned effectID, const char* uuid) {
    Effect* effect = lookupEffect(contextID, effectID);
    return effect ? effect->getSceneIDFromUUID(uuid) : 0;
}
const char* GetEffectSceneUUID(unsigned contextID, unsigned effectID, unsigned sceneID) {
    Effect* effect = lookupEffect(contextID, effectID);
    return effect ? effect->sceneUUID(sceneID) : nullptr;
}
void MoveUpEffectScene(unsigned contextID, unsigned effectID, unsigned* ids, unsigned count) {
    if (Effect* effect = lookupEffect(contextID, effectID)) effect->moveUpScene(ids, count);
}
void MoveDownEffectScene(unsigned contextID, unsigned effectID, unsigned* ids, unsigned count) {
    if (Effect* effect = lookupEffect(contextID, effectID)) effect->moveDownScene(ids, count);
}
void SetEffectSceneFreeze(unsigned contextID, unsigned effectID, unsigned sceneID, bool on) {
    if (Effect* effect = lookupEffect(contextID, effectID)) effect->setSceneFreeze(sceneID, on);
}
bool IsEffectSceneFreeze(unsigned contextID, unsigned effectID, unsigned sceneID) {
    Effect* effect = lookupEffect(contextID, effectID);
    return effect && effect->isSceneFreeze(sceneID);
}
void SetEffectSceneDuration(unsigned contextID, unsigned effectID, unsigned sceneID, unsigned long long duration) {
    if (Effect* effect = lookupEffect(contextID, effectID)) effect->setSceneDuration(sceneID, duration);
}
unsigned long long GetEffectSceneDuration(unsigned contextID, unsigned effectID, unsigned sceneID) {
    Effect* effect = lookupEffect(contextID, effectID);
    return effect ? effect->sceneDuration(sceneID) : 0;
}
void SetEffectSceneTriggerOnce(unsigned contextID, unsigned effectID, unsigned sceneID, bool on) {
    if (Effect* effect = lookupEffect(contextID, effectID)) effect->setSceneTriggerOnce(sceneID, on);
}
bool IsEffectSceneTriggerOnce(unsigned contextID, unsigned effectID, unsigned sceneID) {
    Effect* effect = lookupEffect(contextID, effectID);
    return effect && effect->isSceneTriggerOnce(sceneID);
}
void SetEffectSceneResetFilterTime(unsigned contextID, unsigned effectID, unsigned sceneID, bool on) {
    if (Effect* effect = lookupEffect(contextID, effectID)) effect->setSceneResetFilterTime(sceneID, on);
}
bool IsEffectSceneResetFilterTime(unsigned contextID, unsigned effectID, unsigned sceneID) {
    Effect* effect = lookupEffect(contextID, effectID);
    return effect && effect->isSceneResetFilterTime(sceneID);
}
void SetEffectInputList(unsigned contextID, unsigned effectID, unsigned count, const _SF_InputMediaData* list) {
    if (Effect* effect = lookupEffect(contextID, effectID)) effect->setInputList(count, list);
}
void GetEffectInputList(unsigned contextID, unsigned effectID, unsigned& count, _SF_InputMediaData* list) {
    if (Effect* effect = lookupEffect(contextID, effectID)) effect->getInputList(&count, list);
}
void SetLocusUserImage(unsigned contextID, unsigned effectID, const _SF_Locus_UserImage* image) {
    if (Effect* effect = lookupEffect(contextID, effectID)) effect->setLocusUserImage(image);
}
void GetLocusUserImage(unsigned contextID, unsigned effectID, _SF_Locus_UserImage* image) {
    if (Effect* effect = lookupEffect(contextID, effectID)) effect->getLocusUserImage(image);
}
void SetEffectTrackTime(unsigned contextID, unsigned effectID, unsigned long long time) {
    if (Effect* effect = lookupEffect(contextID, effectID)) effect->setTrackTime(time);
}
void SetEffectLoop(unsigned contextID, unsigned effectID, bool loop) {
    if (Effect* effect = lookupEffect(contextID, effectID)) effect->setPlayMode(loop ? 0 : 1);
}
void SetEffectDuration(unsigned contextID, unsigned effectID, unsigned long long duration) {
    if (Effect* effect = lookupEffect(contextID, effectID)) effect->setDuration(duration);
}
void SetEffectAudioName(unsigned contextID, unsigned effectID, const char* name) {
    if (Effect* effect = lookupEffect(contextID, effectID)) effect->setAudioName(name);
}
void SetEffectFadeout(unsigned contextID, unsigned effectID, bool on, float start) {
    if (Effect* effect = lookupEffect(contextID, effectID)) effect->setIsFadeout(on), effect->setFadeoutStart(start);
}
void SetEffectMirrorMode(unsigned contextID, unsigned effectID, MirrorMode mode) {
    if (Effect* effect = lookupEffect(contextID, effectID)) effect->setMirrorMode(mode);
}
const char* GetEffectResDir(unsigned contextID, unsigned effectID) {
    Effect* effect = lookupEffect(contextID, effectID);
    return effect ? effect->resDir() : nullptr;
}
unsigned GetEffectParamfCount(unsigned contextID, unsigned effectID) {
    Effect* effect = lookupEffect(contextID, effectID);
    return effect ? effect->effectParamfCount() : 0;
}
int AddEffectParamf(unsigned contextID, unsigned effectID, int filterIndex, int paramfIndex) {
    Effect* effect = lookupEffect(contextID, effectID);
    return effect ? effect->addEffectParamf(filterIndex, paramfIndex) : 0;
}
void SetEffectParamf(unsigned contextID, unsigned effectID, unsigned index, int filterIndex, int paramfIndex) {
    if (Effect* effect = lookupEffect(contextID, effectID)) effect->setEffectParamf(index, filterIndex, paramfIndex);
}
const _SF_EffectParamf* GetEffectParamf(unsigned contextID, unsigned effectID, unsigned index) {
    Effect* effect = lookupEffect(contextID, effectID);
    return effect ? effect->effectParamf(index) : nullptr;
}
void RemoveEffectParamf(unsigned contextID, unsigned effectID, unsigned index) {
    if (Effect* effect = lookupEffect(contextID, effectID)) effect->removeEffectParamf(index);
}
void SetFilterTimeRange(unsigned contextID, unsigned effectID, unsigned index, unsigned long long begin,
                        unsigned long long end) {
    if (Effect* effect = lookupEffect(contextID, effectID)) effect->setFilterTimeRange(index, begin, end);
}

}  // namespace SaffraFilter

using namespace SaffraFilter;

// ---- effects ---------------------------------------------------------------

_SF_Result SF_CreateEffectFromFile(unsigned contextID, const char* path, unsigned* effectID, const char* resDir) {
    return guarded([&](GraphicsEngine& e) -> _SF_Result {
        if (path == nullptr || effectID == nullptr) return SF_Result_InvalidInput;
        Context* ctx = e.getContext(contextID);
        if (ctx == nullptr) return SF_Result_Failed;
        return created(ctx, CreateEffectFromFile(ctx, path, resDir), effectID);
    });
}

_SF_Result SF_CreateEffectFromData(unsigned contextID, const char* json, unsigned* effectID, const char* resDir) {
    return guarded([&](GraphicsEngine& e) -> _SF_Result {
        if (json == nullptr || effectID == nullptr) return SF_Result_InvalidInput;
        Context* ctx = e.getContext(contextID);
        if (ctx == nullptr) return SF_Result_Failed;
        return created(ctx, CreateEffectFromData(ctx, json, resDir), effectID);
    });
}

_SF_Result SF_CreateEffectFromPackage(unsigned contextID, const char* packagePath, const char* effectFile,
                                      const char* loaderArg, unsigned* effectID) {
    return guarded([&](GraphicsEngine& e) -> _SF_Result {
        if (packagePath == nullptr || effectID == nullptr) return SF_Result_InvalidInput;
        Context* ctx = e.getContext(contextID);
        if (ctx == nullptr) return SF_Result_Failed;
        return created(ctx, CreateEffectFromPackage(ctx, packagePath, effectFile, loaderArg), effectID);
    });
}

_SF_Result SF_CreateEffectFromPackageMemory(unsigned contextID, const char* data, int length, const char* effectFile,
                                            const char* loaderArg, unsigned* effectID) {
    return guarded([&](GraphicsEngine& e) -> _SF_Result {
        if (data == nullptr || length <= 0 || effectID == nullptr) return SF_Result_InvalidInput;
        Context* ctx = e.getContext(contextID);
        if (ctx == nullptr) return SF_Result_Failed;
        return created(ctx,
                       CreateEffectFromPackageMemory(ctx, data, static_cast<unsigned>(length), effectFile, loaderArg),
                       effectID);
    });
}

_SF_Result SF_CreateEmptyEffect(unsigned contextID, unsigned* effectID, const char* resDir) {
    return guarded([&](GraphicsEngine& e) -> _SF_Result {
        if (effectID == nullptr) return SF_Result_InvalidInput;
        Context* ctx = e.getContext(contextID);
        if (ctx == nullptr) return SF_Result_Failed;
        const unsigned id = CreateEmptyEffect(ctx, resDir);
        if (id == 0) return SF_Result_InvalidEffect;
        *effectID = id;
        return SF_Result_Success;
    });
}

_SF_Result SF_UpdateEffectFromFile(unsigned contextID, unsigned effectID, const char* path, const char* resDir) {
    return guarded([&](GraphicsEngine& e) -> _SF_Result {
        if (path == nullptr) return SF_Result_InvalidInput;
        Context* ctx = e.getContext(contextID);
        if (ctx == nullptr) return SF_Result_Failed;
        if (!UpdateEffectFromFile(ctx, effectID, path, resDir)) return SF_Result_Failed;
        applyMirrorRule(GetContextEffect(ctx, effectID), true);
        return SF_Result_Success;
    });
}

_SF_Result SF_UpdateEffectFromData(unsigned contextID, unsigned effectID, const char* json, const char* resDir) {
    return guarded([&](GraphicsEngine& e) -> _SF_Result {
        if (json == nullptr) return SF_Result_InvalidInput;
        Context* ctx = e.getContext(contextID);
        if (ctx == nullptr) return SF_Result_Failed;
        if (!UpdateEffectFromData(ctx, effectID, json, resDir)) return SF_Result_Failed;
        applyMirrorRule(GetContextEffect(ctx, effectID), true);
        return SF_Result_Success;
    });
}

_SF_Result SF_DestroyEffect(unsigned contextID, unsigned effectID) {
    return guarded([&](GraphicsEngine& e) -> _SF_Result {
        if (effectID == 0) {
            _LogError(kTag, "effectID is Invalid!");
            return SF_Result_InvalidEffect;
        }
        Context* ctx = e.getContext(contextID);
        if (ctx == nullptr) return SF_Result_Failed;
        DestroyEffect(ctx, effectID);
        return SF_Result_Success;
    });
}

_SF_Result SF_SaveEffectToFile(unsigned contextID, unsigned effectID, const char* path) {
    return guarded([&](GraphicsEngine& e) -> _SF_Result {
        if (path == nullptr) return SF_Result_InvalidInput;
        if (effectID == 0) return SF_Result_InvalidEffect;
        Context* ctx = e.getContext(contextID);
        if (ctx == nullptr) return SF_Result_Failed;
        return SaveEffectToFile(ctx, effectID, path) ? SF_Result_Success : SF_Result_Failed;
    });
}

_SF_Result SF_SaveEffectToData(unsigned contextID, unsigned effectID, char* buffer, int size) {
    return guarded([&](GraphicsEngine& e) -> _SF_Result {
        if (buffer == nullptr) return SF_Result_InvalidInput;
        if (effectID == 0) return SF_Result_InvalidEffect;
        Context* ctx = e.getContext(contextID);
        if (ctx == nullptr) return SF_Result_Failed;
        return SaveEffectToData(ctx, effectID, buffer, size) ? SF_Result_Success : SF_Result_Failed;
    });
}

_SF_Result SF_GetEffectInfo(unsigned contextID, unsigned effectID, _SF_EffectInfo* info) {
    return guarded([&](GraphicsEngine& e) -> _SF_Result {
        if (effectID == 0 || info == nullptr) return SF_Result_InvalidInput;
        return withEffect(e, contextID, effectID, [&](Context&, Effect& effect) {
            effect.info(info);
            return SF_Result_Success;
        });
    });
}

_SF_Result SF_VerifyEffectFile(const char* path, const char* resDir) { return verify(path, resDir, true); }
_SF_Result SF_VerifyEffectData(const char* json, const char* resDir) { return verify(json, resDir, false); }

_SF_Result SF_SendMessage(unsigned contextID, unsigned handlerID, const char* message, char* reply,
                          unsigned replySize) {
    return guarded([&](GraphicsEngine& e) -> _SF_Result {
        if (handlerID == 0 || message == nullptr) return SF_Result_InvalidInput;
        Context* ctx = e.getContext(contextID);
        if (ctx == nullptr) return SF_Result_Failed;
        BaseFrameHandler* handler = ctx->getFrameHandler(handlerID);
        if (handler == nullptr) return SF_Result_InvalidFrameHandler;
        if (reply && replySize) reply[0] = '\0';
        return static_cast<_SF_Result>(handler->onReceiveMessage(message, reply, replySize));
    });
}

_SF_Result SF_SetMessageCallback(unsigned contextID, unsigned handlerID, MessageCallback callback) {
    return guarded([&](GraphicsEngine& e) -> _SF_Result {
        if (handlerID == 0) return SF_Result_InvalidInput;
        Context* ctx = e.getContext(contextID);
        if (ctx == nullptr) return SF_Result_Failed;
        BaseFrameHandler* handler = ctx->getFrameHandler(handlerID);
        if (handler == nullptr) return SF_Result_InvalidFrameHandler;
        return static_cast<_SF_Result>(handler->setMessageCallback(handlerID, callback));
    });
}

_SF_Result SF_GetProfilerInfo(unsigned contextID, unsigned id, void* info) {
    return guarded([&](GraphicsEngine& e) -> _SF_Result {
        if (id == 0 || info == nullptr) return SF_Result_InvalidInput;
        Context* ctx = e.getContext(contextID);
        if (ctx == nullptr) return SF_Result_Failed;
        // Effects and games are profiled; the record stays the caller's.
        return ctx->findGame(id) || GetContextEffect(ctx, id, false) ? SF_Result_Success : SF_Result_InvalidEffect;
    });
}

_SF_Result SF_FindFileNamesInEffect(const char*, std::vector<std::string>*) { return SF_Result_Success; }
_SF_Result SF_FindFileNamesInEffectData(const char*, std::vector<std::string>*) { return SF_Result_Success; }

namespace {
template <typename Body>
_SF_Result effectOp(unsigned contextID, unsigned effectID, Body&& body) {
    return guarded([&](GraphicsEngine& e) {
        return withEffect(e, contextID, effectID, [&](Context&, Effect& effect) {
            body(effect);
            return SF_Result_Success;
        });
    });
}
}  // namespace

_SF_Result SF_RestartEffectAnimation(unsigned contextID, unsigned effectID) {
    return effectOp(contextID, effectID, [](Effect& e) { e.restartAnimation(); });
}
_SF_Result SF_PauseEffectAnimation(unsigned contextID, unsigned effectID) {
    return effectOp(contextID, effectID, [](Effect& e) { e.pauseAnimation(); });
}
_SF_Result SF_PlayEffectAnimation(unsigned contextID, unsigned effectID) {
    return effectOp(contextID, effectID, [](Effect& e) { e.playAnimation(); });
}
_SF_Result SF_SeekEffectAnimation(unsigned contextID, unsigned effectID, unsigned long long timestamp) {
    return effectOp(contextID, effectID, [&](Effect& e) { e.seekAnimation(timestamp); });
}
_SF_Result SF_GetEffectAnimationTimeStamp(unsigned contextID, unsigned effectID, unsigned long long* timestamp) {
    if (timestamp == nullptr) return guarded([](GraphicsEngine&) { return SF_Result_InvalidInput; });
    return effectOp(contextID, effectID, [&](Effect& e) { *timestamp = e.timestamp(); });
}
_SF_Result SF_SetEffectVersion(unsigned contextID, unsigned effectID, const char* version) {
    if (version == nullptr) return guarded([](GraphicsEngine&) { return SF_Result_InvalidInput; });
    return effectOp(contextID, effectID, [&](Effect& e) { e.setEffectVersion(version); });
}
_SF_Result SF_SetEffectTrackData(unsigned contextID, unsigned effectID, _SF_EffectTrackData* data, unsigned count) {
    if (data == nullptr) return guarded([](GraphicsEngine&) { return SF_Result_InvalidInput; });
    return effectOp(contextID, effectID, [&](Effect& e) { e.setTrackData(data, count); });
}

// ---- animators and scenes --------------------------------------------------

_SF_Result SF_CreateEffectAnimator(unsigned contextID, unsigned effectID, const char* type, const void* extData,
                                   unsigned* animatorID) {
    return guarded([&](GraphicsEngine& e) -> _SF_Result {
        if (extData == nullptr || type == nullptr || effectID == 0 || animatorID == nullptr)
            return SF_Result_InvalidInput;
        return withEffect(e, contextID, effectID, [&](Context&, Effect& effect) {
            *animatorID = effect.addAnimator(type, extData);
            return *animatorID ? SF_Result_Success : SF_Result_Failed;
        });
    });
}
_SF_Result SF_DestoryEffectAnimator(unsigned contextID, unsigned effectID, unsigned animatorID) {
    return guarded([&](GraphicsEngine& e) -> _SF_Result {
        if (effectID == 0 || animatorID == 0) return SF_Result_InvalidInput;
        return withEffect(e, contextID, effectID, [&](Context&, Effect& effect) {
            return effect.destroyAnimator(animatorID) ? SF_Result_Success : SF_Result_Failed;
        });
    });
}
_SF_Result SF_SetEffectAnimatorExtData(unsigned contextID, unsigned effectID, unsigned animatorID, const void* data) {
    if (effectID == 0 || animatorID == 0) return guarded([](GraphicsEngine&) { return SF_Result_InvalidInput; });
    return withAnimator(contextID, effectID, animatorID, [&](Effect&, BaseAnimator& a) {
        a.setExtData(data);
        return SF_Result_Success;
    });
}
_SF_Result SF_GetEffectAnimatorExtData(unsigned contextID, unsigned effectID, unsigned animatorID, void* buffer,
                                       unsigned size) {
    if (effectID == 0 || animatorID == 0) return guarded([](GraphicsEngine&) { return SF_Result_InvalidInput; });
    return withAnimator(contextID, effectID, animatorID, [&](Effect&, BaseAnimator& a) {
        a.extData(buffer, size);
        return SF_Result_Success;
    });
}
_SF_Result SF_GetEffectAnimatorType(unsigned contextID, unsigned effectID, unsigned animatorID, char* type) {
    if (type == nullptr) return guarded([](GraphicsEngine&) { return SF_Result_InvalidInput; });
    return withAnimator(contextID, effectID, animatorID, [&](Effect&, BaseAnimator& a) {
        strcpy(type, a.type());
        return SF_Result_Success;
    });
}
_SF_Result SF_CreateEffectScene(unsigned contextID, unsigned effectID, const char* type, const void* extData,
                                unsigned* sceneID) {
    return guarded([&](GraphicsEngine& e) -> _SF_Result {
        if (extData == nullptr || type == nullptr || effectID == 0 || sceneID == nullptr) return SF_Result_InvalidInput;
        return withEffect(e, contextID, effectID, [&](Context&, Effect& effect) {
            *sceneID = effect.addScene(type, extData);
            return *sceneID ? SF_Result_Success : SF_Result_Failed;
        });
    });
}
_SF_Result SF_DestoryEffectScene(unsigned contextID, unsigned effectID, unsigned sceneID) {
    return guarded([&](GraphicsEngine& e) -> _SF_Result {
        if (effectID == 0 || sceneID == 0) return SF_Result_InvalidInput;
        return withEffect(e, contextID, effectID, [&](Context&, Effect& effect) {
            return effect.destroyScene(sceneID) ? SF_Result_Success : SF_Result_Failed;
        });
    });
}
_SF_Result SF_SetEffectSceneDuration(unsigned contextID, unsigned effectID, unsigned sceneID,
                                     unsigned long long duration) {
    if (effectID == 0 || sceneID == 0) return guarded([](GraphicsEngine&) { return SF_Result_InvalidInput; });
    return withScene(contextID, effectID, sceneID, [&](Effect& effect, BaseScene&) {
        effect.setSceneDuration(sceneID, duration);
        return SF_Result_Success;
    });
}
_SF_Result SF_GetEffectSceneDuration(unsigned contextID, unsigned effectID, unsigned sceneID,
                                     unsigned long long* duration) {
    if (effectID == 0 || sceneID == 0 || duration == nullptr)
        return guarded([](GraphicsEngine&) { return SF_Result_InvalidInput; });
    return withScene(contextID, effectID, sceneID, [&](Effect&, BaseScene& s) {
        *duration = s.duration();
        return SF_Result_Success;
    });
}
_SF_Result SF_SetEffectSceneTriggers(unsigned contextID, unsigned effectID, unsigned sceneID, unsigned triggers) {
    if (effectID == 0 || sceneID == 0) return guarded([](GraphicsEngine&) { return SF_Result_InvalidInput; });
    return withScene(contextID, effectID, sceneID, [&](Effect&, BaseScene& s) {
        s.setTriggers(triggers);
        return SF_Result_Success;
    });
}
_SF_Result SF_GetEffectSceneTriggers(unsigned contextID, unsigned effectID, unsigned sceneID, unsigned* triggers) {
    if (effectID == 0 || sceneID == 0 || triggers == nullptr)
        return guarded([](GraphicsEngine&) { return SF_Result_InvalidInput; });
    return withScene(contextID, effectID, sceneID, [&](Effect&, BaseScene& s) {
        *triggers = s.triggers();
        return SF_Result_Success;
    });
}
_SF_Result SF_SetEffectSceneSpecturemRange(unsigned contextID, unsigned effectID, unsigned sceneID,
                                           unsigned short start, unsigned short end) {
    if (effectID == 0 || sceneID == 0) return guarded([](GraphicsEngine&) { return SF_Result_InvalidInput; });
    return withScene(contextID, effectID, sceneID, [&](Effect&, BaseScene& s) {
        s.setSpectrumRange(start, end);
        return SF_Result_Success;
    });
}
_SF_Result SF_GetEffectSceneSpecturemRange(unsigned contextID, unsigned effectID, unsigned sceneID,
                                           unsigned short* start, unsigned short* end) {
    if (effectID == 0 || sceneID == 0 || start == nullptr || end == nullptr)
        return guarded([](GraphicsEngine&) { return SF_Result_InvalidInput; });
    return withScene(contextID, effectID, sceneID, [&](Effect&, BaseScene& s) {
        s.specturemRange(start, end);
        return SF_Result_Success;
    });
}
_SF_Result SF_SetEffectSceneExtData(unsigned contextID, unsigned effectID, unsigned sceneID, const void* data) {
    if (effectID == 0 || sceneID == 0) return guarded([](GraphicsEngine&) { return SF_Result_InvalidInput; });
    return withScene(contextID, effectID, sceneID, [&](Effect&, BaseScene& s) {
        s.setExtData(data);
        return SF_Result_Success;
    });
}
_SF_Result SF_GetEffectSceneExtData(unsigned contextID, unsigned effectID, unsigned sceneID, void* buffer,
                                    unsigned size) {
    if (effectID == 0 || sceneID == 0) return guarded([](GraphicsEngine&) { return SF_Result_InvalidInput; });
    return withScene(contextID, effectID, sceneID, [&](Effect&, BaseScene& s) {
        s.extData(buffer, size);
        return SF_Result_Success;
    });
}
_SF_Result SF_GetEffectSceneType(unsigned contextID, unsigned effectID, unsigned sceneID, char* type) {
    if (type == nullptr) return guarded([](GraphicsEngine&) { return SF_Result_InvalidInput; });
    return withScene(contextID, effectID, sceneID, [&](Effect&, BaseScene& s) {
        strcpy(type, s.type());
        return SF_Result_Success;
    });
}
