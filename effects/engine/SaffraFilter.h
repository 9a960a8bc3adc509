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

#include "effects/engine/BaseFilter.h"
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

// Frame application.
_SF_Result SF_ApplyFrame(unsigned contextID, unsigned handlerID, _SF_Texture* inputs, unsigned inputCount,
                         _SF_Texture* outputs, unsigned outputCount, _SF_FrameData* frameData);
_SF_Result SF_ApplyYUV(unsigned contextID, unsigned handlerID, _SF_Texture* y, _SF_Texture* uv, _SF_Texture* out,
                       _SF_Texture* debug, _SF_FrameData* frameData);
_SF_Result SF_ApplyRGBA(unsigned contextID, unsigned handlerID, _SF_Texture* in, _SF_Texture* out,
                        _SF_Texture* debug, _SF_FrameData* frameData);
_SF_Result SF_ApplyFilterYUV(unsigned contextID, unsigned filterID, _SF_Texture* y, _SF_Texture* uv,
                             _SF_Texture* out, _SF_Texture* debug, _SF_FrameData* frameData);
_SF_Result SF_ApplyFilterRGBA(unsigned contextID, unsigned filterID, _SF_Texture* in, _SF_Texture* out,
                              _SF_Texture* debug, _SF_FrameData* frameData);
_SF_Result SF_ApplyBatchRGBA(unsigned contextID, const unsigned* handlerIDs, unsigned count, _SF_Texture* in,
                             _SF_Texture* out, _SF_Texture* debug, _SF_FrameData* frameData);
_SF_Result SF_ApplyBatchYUV(unsigned contextID, const unsigned* handlerIDs, unsigned count, _SF_Texture* y,
                            _SF_Texture* uv, _SF_Texture* out, _SF_Texture* debug, _SF_FrameData* frameData);
_SF_Result SF_ApplyFrameBatch(unsigned contextID, const unsigned* handlerIDs, unsigned count, _SF_Texture* inputs,
                              unsigned inputCount, _SF_Texture* outputs, unsigned outputCount,
                              _SF_FrameData* frameData, _SF_Result* results, unsigned resultCount);
// The kind in these names is not checked: any frame handler is applied.
_SF_Result SF_ApplyEffectYUV(unsigned contextID, unsigned effectID, _SF_Texture* y, _SF_Texture* uv,
                             _SF_Texture* out, _SF_Texture* debug, _SF_FrameData* frameData);
_SF_Result SF_ApplyEffectRGBA(unsigned contextID, unsigned effectID, _SF_Texture* in, _SF_Texture* out,
                              _SF_Texture* debug, _SF_FrameData* frameData);
_SF_Result SF_ApplyGameYUV(unsigned contextID, unsigned gameID, _SF_Texture* y, _SF_Texture* uv, _SF_Texture* out,
                           _SF_Texture* debug, _SF_FrameData* frameData);
_SF_Result SF_ApplyGameRGBA(unsigned contextID, unsigned gameID, _SF_Texture* in, _SF_Texture* out,
                            _SF_Texture* debug, _SF_FrameData* frameData);
// Transition between two handlers driven by an effect at a progress of 0
// (A alone) to 1 (B alone). Effects are not part of this build, so a
// progress strictly between fails with 3 after A and B were drawn.
_SF_Result SF_ApplyFrameTransit(unsigned contextID, unsigned handlerA, unsigned handlerB, unsigned transitEffect,
                                _SF_Texture* inputs, unsigned inputCount, float progress, _SF_Texture* outputs,
                                unsigned outputCount, _SF_FrameData* frameData);
_SF_Result SF_ApplyFrameBatchTransit(unsigned contextID, const unsigned* handlersA, unsigned countA,
                                     const unsigned* handlersB, unsigned countB, unsigned transitEffect,
                                     float progress, _SF_Texture* inputs, unsigned inputCount,
                                     _SF_Texture* outputs, unsigned outputCount, _SF_FrameData* frameData,
                                     _SF_Result* results, unsigned resultCount);
// Split screen: A left of (or below) the ratio, B beyond it.
_SF_Result SF_ApplyDoubleEffectRGBA(unsigned contextID, unsigned effectA, unsigned effectB, int vertical,
                                    _SF_Texture* in, float ratio, _SF_Texture* out, _SF_Texture* debug,
                                    _SF_FrameData* frameData);
_SF_Result SF_ApplyDoubleEffectYUV(unsigned contextID, unsigned effectA, unsigned effectB, int vertical,
                                   _SF_Texture* y, _SF_Texture* uv, float ratio, _SF_Texture* out,
                                   _SF_Texture* debug, _SF_FrameData* frameData);
_SF_Result SF_IsAllowSameInputOutput(unsigned contextID, unsigned handlerID, int* allowed);
_SF_Result SF_GetRequiredInputCount(unsigned contextID, unsigned handlerID, unsigned* count);
_SF_Result SF_GetRequiredOutputCount(unsigned contextID, unsigned handlerID, unsigned* count);
_SF_Result SF_GetRequiredFrameData(unsigned contextID, const unsigned* handlerIDs, unsigned count, unsigned* flags);

// Texture utilities.
// PNG, or JPEG (quality 75) for a ".jpg"/".jpeg" path in any case.
_SF_Result SF_SaveTexture(unsigned contextID, _SF_Texture* texture, const char* path);
_SF_Result SF_CopyTexture(unsigned contextID, _SF_Texture* in, _SF_Texture* out);
_SF_Result SF_MirrorTexture(unsigned contextID, _SF_Texture* in, _SF_Texture* out, int horizontally,
                            int vertically);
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
// Face filters are not part of this build: no filter is one, so these
// read back false and 0 and set nothing.
void SetFilterFaceExclusive(unsigned contextID, unsigned filterID, bool on);
bool IsFilterFaceExclusive(unsigned contextID, unsigned filterID);
void SetFilterTransformFlag(unsigned contextID, unsigned filterID, unsigned flag);
unsigned GetFilterTransformFlag(unsigned contextID, unsigned filterID);
void SetFilterDuration(unsigned contextID, unsigned filterID, unsigned long long duration);
unsigned long long GetFilterDuration(unsigned contextID, unsigned filterID);

// Textures, pixel readers and custom passes of a context; null (or nothing)
// when the context id names no context.
Texture* CreateTexture(unsigned contextID, int width, int height, int format, int target, unsigned char* pixels);
Texture* CreateReferenceTexture(unsigned contextID, int width, int height, int format, int target,
                                unsigned textureID);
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
