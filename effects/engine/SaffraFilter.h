#pragma once
// The effects engine's flat interface: plain functions over integer ids,
// plain records and integer result codes (_SF_Result). Every SF_ function
// takes the one recursive interface lock, never throws, and needs the
// caller's GL context current on the calling thread when it draws or
// creates or destroys GL objects (including SF_DestroyFilter and
// SF_DestroyContext).
//
// Typical use, on the thread that owns the GL context:
//   unsigned ctx, filter;
//   SF_CreateContext(&ctx);
//   SF_CreateFilter(ctx, "BeautyFilter2", &filter);
//   _SF_Param* p; SF_GetFilterParamData(ctx, filter, "Opacity", &p);
//   static_cast<_SF_Paramf*>(p->data)->val = 0.9f;
//   SF_SetFilterParamData(ctx, filter, "Opacity", p);
//   SF_ApplyFrame(ctx, filter, &in, 1, &out, 1, nullptr);   // every frame
//   SF_DestroyFilter(ctx, filter); SF_DestroyContext(ctx);

#include <string>
#include <vector>

#include "effects/engine/BaseFilter.h"
#include "effects/engine/Effect.h"
#include "effects/foundation/SFTypes.h"

#define SF_VERSION "4.5.0"
#define SF_EFFECT_VERSION "4.5"

enum _SF_RequiredFrameData : unsigned {
    SF_RequiredFrameData_None = 0,
    SF_RequiredFrameData_FaceLandmarker = 1,
    SF_RequiredFrameData_HeadPoseEstimate = 2,
    SF_RequiredFrameData_Gesture = 8,
    SF_RequiredFrameData_Body = 16,
    SF_RequiredFrameData_BackgroundSegment = 32,
    SF_RequiredFrameData_ArCamera = 64,
    SF_RequiredFrameData_AudioBeat = 128,
    SF_RequiredFrameData_Avatar = 256,
    SF_RequiredFrameData_Body3D = 512,
    SF_RequiredFrameData_MicVolume = 1024,
    SF_RequiredFrameData_BodyContour = 2048,
    SF_RequiredFrameData_HairSegment = 4096,
};

// Contexts and configuration.
_SF_Result SF_CreateContext(unsigned* contextID);
_SF_Result SF_DestroyContext(unsigned contextID);
_SF_Result SF_SetConfig(unsigned contextID, _SF_ConfigKey key, void* value);
_SF_Result SF_GetConfig(unsigned contextID, _SF_ConfigKey key, void* value);

// Filters.
_SF_Result SF_CreateFilter(unsigned contextID, const char* type, unsigned* filterID);
_SF_Result SF_DestroyFilter(unsigned contextID, unsigned filterID);
_SF_Result SF_GetFilterParamCount(unsigned contextID, unsigned filterID, int* count);
_SF_Result SF_GetFilterParamName(unsigned contextID, unsigned filterID, unsigned index, char* name);
_SF_Result SF_GetFilterParamData(unsigned contextID, unsigned filterID, const char* name, _SF_Param** param);
_SF_Result SF_SetFilterParamData(unsigned contextID, unsigned filterID, const char* name, const _SF_Param* param);
_SF_Result SF_GetFilterParamfCount(unsigned contextID, unsigned filterID, int* count);
_SF_Result SF_GetFilterParamfData(unsigned contextID, unsigned filterID, int index, _SF_Paramf* out);
_SF_Result SF_GetFilterParamf(unsigned contextID, unsigned filterID, int index, float* value);
_SF_Result SF_GetFilterDefaultParamf(unsigned contextID, unsigned filterID, int index, float* value);
_SF_Result SF_GetFilterParamfRange(unsigned contextID, unsigned filterID, int index, float* min, float* max);
_SF_Result SF_SetFilterParamf(unsigned contextID, unsigned filterID, int index, float value);
_SF_Result SF_SetFilterExtData(unsigned contextID, unsigned filterID, const void* data);
// Copies at most `size` bytes of the filter's extra data.
_SF_Result SF_GetFilterExtData(unsigned contextID, unsigned filterID, void* buffer, unsigned size);
_SF_Result SF_Remove3dArNode(unsigned contextID, unsigned filterID, unsigned a, unsigned b);
_SF_Result SF_SetRadom3dArNode(unsigned contextID, unsigned filterID, unsigned node);
_SF_Result SF_GetFilterType(unsigned contextID, unsigned filterID, char* type);
_SF_Result SF_GetFilterSubType(unsigned contextID, unsigned filterID, char* subType);
// The filter's description as JSON: written indented when the context's
// isSaveJsonToPretty is set; read back into a filter of the same type
// (8 missing or empty file, 12 not JSON, 10 another filter type).
_SF_Result SF_SaveFilterToFile(unsigned contextID, unsigned filterID, const char* path);
// Fails (1) when the text and its terminator do not fit in `size` bytes.
_SF_Result SF_SaveFilterToData(unsigned contextID, unsigned filterID, char* buffer, int size);
_SF_Result SF_UpdateFilterFromFile(unsigned contextID, unsigned filterID, const char* path);
_SF_Result SF_UpdateFilterFromData(unsigned contextID, unsigned filterID, const char* json);

// Effects: documents of filters over time with scenes and animators.
// Creation fails with 6 (nothing kept); reloads fail with 1.
_SF_Result SF_CreateEffectFromFile(unsigned contextID, const char* path, unsigned* effectID, const char* resDir);
_SF_Result SF_CreateEffectFromData(unsigned contextID, const char* json, unsigned* effectID, const char* resDir);
// A null or empty entry name reads "effect0.sfeffect".
_SF_Result SF_CreateEffectFromPackage(unsigned contextID, const char* packagePath, const char* effectFile,
                                      const char* loaderArg, unsigned* effectID);
_SF_Result SF_CreateEffectFromPackageMemory(unsigned contextID, const char* data, int length, const char* effectFile,
                                            const char* loaderArg, unsigned* effectID);
_SF_Result SF_CreateEmptyEffect(unsigned contextID, unsigned* effectID, const char* resDir);
_SF_Result SF_UpdateEffectFromFile(unsigned contextID, unsigned effectID, const char* path, const char* resDir);
_SF_Result SF_UpdateEffectFromData(unsigned contextID, unsigned effectID, const char* json, const char* resDir);
_SF_Result SF_DestroyEffect(unsigned contextID, unsigned effectID);
_SF_Result SF_SaveEffectToFile(unsigned contextID, unsigned effectID, const char* path);
_SF_Result SF_SaveEffectToData(unsigned contextID, unsigned effectID, char* buffer, int size);
_SF_Result SF_GetEffectInfo(unsigned contextID, unsigned effectID, SaffraFilter::_SF_EffectInfo* info);
// Every resource path listed by the checked filter types must exist (a
// compressed-texture stand-in counts for some): 0, else 1 (or 5, 6).
_SF_Result SF_VerifyEffectFile(const char* path, const char* resDir);
_SF_Result SF_VerifyEffectData(const char* json, const char* resDir);
_SF_Result SF_SendMessage(unsigned contextID, unsigned handlerID, const char* message, char* reply, unsigned replySize);
_SF_Result SF_SetMessageCallback(unsigned contextID, unsigned handlerID, SaffraFilter::MessageCallback callback);
// 0 for an effect or a game, 6 otherwise; nothing is written.
_SF_Result SF_GetProfilerInfo(unsigned contextID, unsigned id, void* info);
// Effects list no files of their own here: 0 and the list as it was.
_SF_Result SF_FindFileNamesInEffect(const char* path, std::vector<std::string>* names);
_SF_Result SF_FindFileNamesInEffectData(const char* json, std::vector<std::string>* names);
_SF_Result SF_RestartEffectAnimation(unsigned contextID, unsigned effectID);
_SF_Result SF_PauseEffectAnimation(unsigned contextID, unsigned effectID);
_SF_Result SF_PlayEffectAnimation(unsigned contextID, unsigned effectID);
_SF_Result SF_SeekEffectAnimation(unsigned contextID, unsigned effectID, unsigned long long timestamp);
_SF_Result SF_GetEffectAnimationTimeStamp(unsigned contextID, unsigned effectID, unsigned long long* timestamp);
_SF_Result SF_SetEffectVersion(unsigned contextID, unsigned effectID, const char* version);
_SF_Result SF_SetEffectTrackData(unsigned contextID, unsigned effectID, SaffraFilter::_SF_EffectTrackData* data,
                                 unsigned count);
_SF_Result SF_CreateEffectAnimator(unsigned contextID, unsigned effectID, const char* type, const void* extData,
                                   unsigned* animatorID);
_SF_Result SF_DestoryEffectAnimator(unsigned contextID, unsigned effectID, unsigned animatorID);
_SF_Result SF_SetEffectAnimatorExtData(unsigned contextID, unsigned effectID, unsigned animatorID, const void* data);
_SF_Result SF_GetEffectAnimatorExtData(unsigned contextID, unsigned effectID, unsigned animatorID, void* buffer,
                                       unsigned size);
_SF_Result SF_GetEffectAnimatorType(unsigned contextID, unsigned effectID, unsigned animatorID, char* type);
_SF_Result SF_CreateEffectScene(unsigned contextID, unsigned effectID, const char* type, const void* extData,
                                unsigned* sceneID);
_SF_Result SF_DestoryEffectScene(unsigned contextID, unsigned effectID, unsigned sceneID);
_SF_Result SF_SetEffectSceneDuration(unsigned contextID, unsigned effectID, unsigned sceneID,
                                     unsigned long long duration);
_SF_Result SF_GetEffectSceneDuration(unsigned contextID, unsigned effectID, unsigned sceneID,
                                     unsigned long long* duration);
_SF_Result SF_SetEffectSceneTriggers(unsigned contextID, unsigned effectID, unsigned sceneID, unsigned triggers);
_SF_Result SF_GetEffectSceneTriggers(unsigned contextID, unsigned effectID, unsigned sceneID, unsigned* triggers);
_SF_Result SF_SetEffectSceneSpecturemRange(unsigned contextID, unsigned effectID, unsigned sceneID,
                                           unsigned short start, unsigned short end);
_SF_Result SF_GetEffectSceneSpecturemRange(unsigned contextID, unsigned effectID, unsigned sceneID,
                                           unsigned short* start, unsigned short* end);
_SF_Result SF_SetEffectSceneExtData(unsigned contextID, unsigned effectID, unsigned sceneID, const void* data);
_SF_Result SF_GetEffectSceneExtData(unsigned contextID, unsigned effectID, unsigned sceneID, void* buffer,
                                    unsigned size);
_SF_Result SF_GetEffectSceneType(unsigned contextID, unsigned effectID, unsigned sceneID, char* type);

// Games: frame handlers made by registered type.
_SF_Result SF_CreateEmptyGame(unsigned contextID, unsigned* gameID, const char* resDir);
_SF_Result SF_CreateGameFromFile(unsigned contextID, const char* path, unsigned* gameID, const char* resDir);
// Replaces the game under the same id; the old game stays when the new one
// cannot be made.
_SF_Result SF_UpdateGameFromFile(unsigned contextID, unsigned gameID, const char* path, const char* resDir);
_SF_Result SF_DestroyGame(unsigned contextID, unsigned gameID);
// 1 when the type name and its terminator do not fit in `size` bytes.
_SF_Result SF_GetGameType(unsigned contextID, unsigned gameID, char* buffer, int size);
_SF_Result SF_SetGameData(unsigned contextID, unsigned gameID, void* data);
_SF_Result SF_StartGame(unsigned contextID, unsigned gameID);
_SF_Result SF_PauseGame(unsigned contextID, unsigned gameID);
_SF_Result SF_ResumeGame(unsigned contextID, unsigned gameID);
_SF_Result SF_StopGame(unsigned contextID, unsigned gameID);
_SF_Result SF_SendGameEvent(unsigned contextID, unsigned gameID, unsigned event, void* data);
_SF_Result SF_SendGameEventJson(unsigned contextID, unsigned gameID, const char* json);
_SF_Result SF_SetGameEventCallbackJson(unsigned contextID, unsigned gameID, void (*callback)(int, const char*));
// Copies at most `length` characters (never past the string's end) and a
// zero into the context's temporary buffer, valid until the next copy.
_SF_Result SF_CopyCStrToTempBuffer(unsigned contextID, const char* string, int length, char** out);
// Forgets pooled render targets, cached textures and the legacy engines;
// all of it is made again on demand.
_SF_Result SF_ClearCachedResource(unsigned contextID);

// Frame application.
_SF_Result SF_ApplyFrame(unsigned contextID, unsigned handlerID, _SF_Texture* inputs, unsigned inputCount,
                         _SF_Texture* outputs, unsigned outputCount, _SF_FrameData* frameData);
_SF_Result SF_ApplyYUV(unsigned contextID, unsigned handlerID, _SF_Texture* y, _SF_Texture* uv, _SF_Texture* out,
                       _SF_Texture* debug, _SF_FrameData* frameData);
_SF_Result SF_ApplyRGBA(unsigned contextID, unsigned handlerID, _SF_Texture* in, _SF_Texture* out, _SF_Texture* debug,
                        _SF_FrameData* frameData);
_SF_Result SF_ApplyFilterYUV(unsigned contextID, unsigned filterID, _SF_Texture* y, _SF_Texture* uv, _SF_Texture* out,
                             _SF_Texture* debug, _SF_FrameData* frameData);
_SF_Result SF_ApplyFilterRGBA(unsigned contextID, unsigned filterID, _SF_Texture* in, _SF_Texture* out,
                              _SF_Texture* debug, _SF_FrameData* frameData);
_SF_Result SF_ApplyBatchRGBA(unsigned contextID, const unsigned* handlerIDs, unsigned count, _SF_Texture* in,
                             _SF_Texture* out, _SF_Texture* debug, _SF_FrameData* frameData);
_SF_Result SF_ApplyBatchYUV(unsigned contextID, const unsigned* handlerIDs, unsigned count, _SF_Texture* y,
                            _SF_Texture* uv, _SF_Texture* out, _SF_Texture* debug, _SF_FrameData* frameData);
_SF_Result SF_ApplyFrameBatch(unsigned contextID, const unsigned* handlerIDs, unsigned count, _SF_Texture* inputs,
                              unsigned inputCount, _SF_Texture* outputs, unsigned outputCount, _SF_FrameData* frameData,
                              _SF_Result* results, unsigned resultCount);
// The kind in these names is not checked: any frame handler is applied.
_SF_Result SF_ApplyEffectYUV(unsigned contextID, unsigned effectID, _SF_Texture* y, _SF_Texture* uv, _SF_Texture* out,
                             _SF_Texture* debug, _SF_FrameData* frameData);
_SF_Result SF_ApplyEffectRGBA(unsigned contextID, unsigned effectID, _SF_Texture* in, _SF_Texture* out,
                              _SF_Texture* debug, _SF_FrameData* frameData);
_SF_Result SF_ApplyGameYUV(unsigned contextID, unsigned gameID, _SF_Texture* y, _SF_Texture* uv, _SF_Texture* out,
                           _SF_Texture* debug, _SF_FrameData* frameData);
_SF_Result SF_ApplyGameRGBA(unsigned contextID, unsigned gameID, _SF_Texture* in, _SF_Texture* out, _SF_Texture* debug,
                            _SF_FrameData* frameData);
// Transition between two handlers driven by an effect at a progress of 0
// (A alone) to 1 (B alone). Between them A and B are drawn into pooled
// textures, the effect's "Percent" parameters take the progress and the
// effect draws from both; 3 when the effect id names no effect.
_SF_Result SF_ApplyFrameTransit(unsigned contextID, unsigned handlerA, unsigned handlerB, unsigned transitEffect,
                                _SF_Texture* inputs, unsigned inputCount, float progress, _SF_Texture* outputs,
                                unsigned outputCount, _SF_FrameData* frameData);
_SF_Result SF_ApplyFrameBatchTransit(unsigned contextID, const unsigned* handlersA, unsigned countA,
                                     const unsigned* handlersB, unsigned countB, unsigned transitEffect, float progress,
                                     _SF_Texture* inputs, unsigned inputCount, _SF_Texture* outputs,
                                     unsigned outputCount, _SF_FrameData* frameData, _SF_Result* results,
                                     unsigned resultCount);
// Split screen: A left of (or below) the ratio, B beyond it.
_SF_Result SF_ApplyDoubleEffectRGBA(unsigned contextID, unsigned effectA, unsigned effectB, int vertical,
                                    _SF_Texture* in, float ratio, _SF_Texture* out, _SF_Texture* debug,
                                    _SF_FrameData* frameData);
_SF_Result SF_ApplyDoubleEffectYUV(unsigned contextID, unsigned effectA, unsigned effectB, int vertical, _SF_Texture* y,
                                   _SF_Texture* uv, float ratio, _SF_Texture* out, _SF_Texture* debug,
                                   _SF_FrameData* frameData);
_SF_Result SF_IsAllowSameInputOutput(unsigned contextID, unsigned handlerID, int* allowed);
_SF_Result SF_GetRequiredInputCount(unsigned contextID, unsigned handlerID, unsigned* count);
_SF_Result SF_GetRequiredOutputCount(unsigned contextID, unsigned handlerID, unsigned* count);
_SF_Result SF_GetRequiredFrameData(unsigned contextID, const unsigned* handlerIDs, unsigned count, unsigned* flags);

// Texture utilities.
// PNG, or JPEG (quality 75) for a ".jpg"/".jpeg" path in any case.
_SF_Result SF_SaveTexture(unsigned contextID, _SF_Texture* texture, const char* path);
_SF_Result SF_CopyTexture(unsigned contextID, _SF_Texture* in, _SF_Texture* out);
_SF_Result SF_MirrorTexture(unsigned contextID, _SF_Texture* in, _SF_Texture* out, int horizontally, int vertically);
_SF_Result SF_SwapRGB(unsigned contextID, _SF_Texture* in, _SF_Texture* out);
_SF_Result SF_ConvertYUVToRGB(unsigned contextID, _SF_Texture* y, _SF_Texture* uv, _SF_Texture* out);
_SF_Result SF_BlendTexture(unsigned contextID, _SF_Texture* base, _SF_Texture* blend, _SF_Texture* out,
                           _SF_BlendMode mode, float opacity);

namespace SaffraFilter {

class GraphicsEngine;
class BaseAnimator;
class BaseScene;
class Game;
class Texture;
class PixelBuffer;
class Program;

GraphicsEngine* GetGraphicsEngine();
bool RegisterFilter(const char* name, FilterCreateFunc create, FilterDestroyFunc destroy);
bool UnRegisterFilter(const char* name);
bool RegisterAnimator(const char* name, BaseAnimator* (*create)(), void (*destroy)(BaseAnimator*));
bool UnRegisterAnimator(const char* name);
bool RegisterScene(const char* name, BaseScene* (*create)(), void (*destroy)(BaseScene*));
bool UnRegisterScene(const char* name);
bool RegisterGame(const char* name, Game* (*create)(), void (*destroy)(Game*));
bool UnRegisterGame(const char* name);
void EffectApiLock();
void EffectApiUnlock();

// Helpers without the interface lock (bracket them with EffectApiLock when
// other threads use the interface).
int GetFilterParamCount(unsigned contextID, unsigned filterID);
_SF_Param* GetFilterParam(unsigned contextID, unsigned filterID, int index);
void SetFilterParam(unsigned contextID, unsigned filterID, int index, const _SF_Param* param);
void SetFilterParamIsCurve(unsigned contextID, unsigned filterID, int index, bool on);
TCurve<float>* GetFilterFloatParamCurve(unsigned contextID, unsigned filterID, int index);
TCurve<Vec4f>* GetFilterColorParamCurve(unsigned contextID, unsigned filterID, int index);
// Settings of face filters; other filters read back false and 0 and set
// nothing.
void SetFilterFaceExclusive(unsigned contextID, unsigned filterID, bool on);
bool IsFilterFaceExclusive(unsigned contextID, unsigned filterID);
void SetFilterTransformFlag(unsigned contextID, unsigned filterID, unsigned flag);
unsigned GetFilterTransformFlag(unsigned contextID, unsigned filterID);
void SetFilterDuration(unsigned contextID, unsigned filterID, unsigned long long duration);
unsigned long long GetFilterDuration(unsigned contextID, unsigned filterID);

// Custom script libraries: the scripted filter and game open every one, in
// name order, on their script state. A later registration replaces a name.
void RegisterCustomLuaLib(const char* name, void (*open)(void*));
void UnRegisterCustomLuaLib(const char* name);
struct Config;
// The context's configuration record, null when the id names no context.
const Config* GetGlobalConfig(unsigned contextID);

// Editing effects (no interface lock; nothing happens and 0, false or null
// comes back when the context or the effect does not exist).
unsigned AddEffectFilter(unsigned contextID, unsigned effectID, const char* type);
void RemoveEffectFilter(unsigned contextID, unsigned effectID, unsigned filterID);
unsigned GetEffectFilter(unsigned contextID, unsigned effectID, unsigned index);
unsigned GetEffectFilterFromUUID(unsigned contextID, unsigned effectID, const char* uuid);
const char* GetEffectFilterUUID(unsigned contextID, unsigned effectID, unsigned filterID);
void MoveUpEffectFilter(unsigned contextID, unsigned effectID, unsigned* filterIDs, unsigned count);
void MoveDownEffectFilter(unsigned contextID, unsigned effectID, unsigned* filterIDs, unsigned count);
void SetEffectFilterFreeze(unsigned contextID, unsigned effectID, unsigned filterID, bool on);
bool IsEffectFilterFreeze(unsigned contextID, unsigned effectID, unsigned filterID);
bool JudgeFilterInEffectScenes(unsigned contextID, unsigned effectID, unsigned filterID, bool clear);
bool JudgeFilterInEffectAnimators(unsigned contextID, unsigned effectID, unsigned filterID, bool clear);
void SetEffectAnimatorFreeze(unsigned contextID, unsigned effectID, unsigned animatorID, bool on);
bool IsEffectAnimatorFreeze(unsigned contextID, unsigned effectID, unsigned animatorID);
unsigned GetEffectSceneFromUUID(unsigned contextID, unsigned effectID, const char* uuid);
const char* GetEffectSceneUUID(unsigned contextID, unsigned effectID, unsigned sceneID);
void MoveUpEffectScene(unsigned contextID, unsigned effectID, unsigned* sceneIDs, unsigned count);
void MoveDownEffectScene(unsigned contextID, unsigned effectID, unsigned* sceneIDs, unsigned count);
void SetEffectSceneFreeze(unsigned contextID, unsigned effectID, unsigned sceneID, bool on);
bool IsEffectSceneFreeze(unsigned contextID, unsigned effectID, unsigned sceneID);
void SetEffectSceneDuration(unsigned contextID, unsigned effectID, unsigned sceneID, unsigned long long duration);
unsigned long long GetEffectSceneDuration(unsigned contextID, unsigned effectID, unsigned sceneID);
void SetEffectSceneTriggerOnce(unsigned contextID, unsigned effectID, unsigned sceneID, bool on);
bool IsEffectSceneTriggerOnce(unsigned contextID, unsigned effectID, unsigned sceneID);
void SetEffectSceneResetFilterTime(unsigned contextID, unsigned effectID, unsigned sceneID, bool on);
bool IsEffectSceneResetFilterTime(unsigned contextID, unsigned effectID, unsigned sceneID);
void SetEffectInputList(unsigned contextID, unsigned effectID, unsigned count, const _SF_InputMediaData* list);
void GetEffectInputList(unsigned contextID, unsigned effectID, unsigned& count, _SF_InputMediaData* list);
void SetLocusUserImage(unsigned contextID, unsigned effectID, const _SF_Locus_UserImage* image);
void GetLocusUserImage(unsigned contextID, unsigned effectID, _SF_Locus_UserImage* image);
void SetEffectTrackTime(unsigned contextID, unsigned effectID, unsigned long long time);
void SetEffectLoop(unsigned contextID, unsigned effectID, bool loop);
void SetEffectDuration(unsigned contextID, unsigned effectID, unsigned long long duration);
void SetEffectAudioName(unsigned contextID, unsigned effectID, const char* name);
void SetEffectFadeout(unsigned contextID, unsigned effectID, bool on, float start);
void SetEffectMirrorMode(unsigned contextID, unsigned effectID, MirrorMode mode);
const char* GetEffectResDir(unsigned contextID, unsigned effectID);
unsigned GetEffectParamfCount(unsigned contextID, unsigned effectID);
int AddEffectParamf(unsigned contextID, unsigned effectID, int filterIndex, int paramfIndex);
void SetEffectParamf(unsigned contextID, unsigned effectID, unsigned index, int filterIndex, int paramfIndex);
const _SF_EffectParamf* GetEffectParamf(unsigned contextID, unsigned effectID, unsigned index);
void RemoveEffectParamf(unsigned contextID, unsigned effectID, unsigned index);
void SetFilterTimeRange(unsigned contextID, unsigned effectID, unsigned index, unsigned long long begin,
                        unsigned long long end);

// Vector-animation players of a context (no interface lock). These need
// the vector-animation library (orvane_effects_svga) linked.
_SF_Result CreateSVGAFromFile(unsigned contextID, const char* path, unsigned* svgaID, const char* resDir);
_SF_Result ApplySVGA(unsigned contextID, unsigned svgaID, _SF_Texture* target, _SF_Rect rect, int frame);
_SF_Result DestroySVGA(unsigned contextID, unsigned svgaID);
int GetSVGAviewWidth(unsigned contextID, unsigned svgaID);
int GetSVGAviewHeight(unsigned contextID, unsigned svgaID);
int GetSVGAFPS(unsigned contextID, unsigned svgaID);
int GetSVGAframes(unsigned contextID, unsigned svgaID);
_SF_Result SetSVGAImageForSprite(unsigned contextID, unsigned svgaID, const char* imageKey, const char* path);
_SF_Result SetSVGAFromFile(unsigned contextID, unsigned filterID, const char* path, const char* resDir);

// Textures, pixel readers and custom passes of a context; null (or nothing)
// when the context id names no context.
Texture* CreateTexture(unsigned contextID, int width, int height, int format, int target, unsigned char* pixels);
Texture* CreateReferenceTexture(unsigned contextID, int width, int height, int format, int target, unsigned textureID);
void DestroyTexture(unsigned contextID, Texture* texture);
PixelBuffer* CreatePixelBuffer(unsigned contextID, int width, int height, int format);
void DestroyPixelBuffer(unsigned contextID, PixelBuffer* buffer);
Program* CreateCustomShaderPass(unsigned contextID, const char* vertexSource, const char* fragmentSource);
void DestroyCustomShaderPass(unsigned contextID, Program* program);
bool SavePng(const char* path, const void* pixels, int width, int height, _SF_PixelFormat format);
// RGBA, rows from the top, from malloc: the caller frees it.
unsigned char* LoadPng(const std::string& path, int& width, int& height);
bool SaveJpeg(const char* path, const void* pixels, int width, int height, _SF_PixelFormat format, int quality);
unsigned char* LoadJpeg(const std::string& path, int& width, int& height);

}  // namespace SaffraFilter
