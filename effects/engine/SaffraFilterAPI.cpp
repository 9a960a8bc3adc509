// The flat interface. Every operation follows one frame: interface lock,
// engine check (2), the operation's argument checks (3), context lookup (1),
// object lookup, the operation, result code. Nothing thrown inside the
// engine leaves an SF_ function: it is logged and reported as 1.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "effects/engine/ApiFrame.h"
#include "effects/engine/BaseFaceFilter.h"
#include "effects/engine/BaseFilter.h"
#include "effects/engine/ContextEffects.h"
#include "effects/engine/GraphicsEngine.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/foundation/Data.h"
#include "effects/foundation/FileUtils.h"
#include "effects/foundation/Log.h"
#include "effects/foundation/ImageIO.h"
#include "effects/foundation/PngIO.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/RenderBuffer.h"
#include "effects/render/Texture.h"
#include "effects/render/RenderStatesRestorer.h"
#include "effects/render/TexturePool.h"

namespace SaffraFilter {

GraphicsEngine* g_graphicsEngine = nullptr;
std::recursive_mutex g_apiMutex;

GraphicsEngine* GetGraphicsEngine() { return g_graphicsEngine; }

bool RegisterFilter(const char* name, FilterCreateFunc create, FilterDestroyFunc destroy) {
    return g_graphicsEngine != nullptr && g_graphicsEngine->registerFilter(name, create, destroy);
}
bool UnRegisterFilter(const char* name) {
    return g_graphicsEngine != nullptr && g_graphicsEngine->unregisterFilter(name);
}
bool RegisterAnimator(const char* name, BaseAnimator* (*create)(), void (*destroy)(BaseAnimator*)) {
    return g_graphicsEngine != nullptr && g_graphicsEngine->registerAnimator(name, create, destroy);
}
bool UnRegisterAnimator(const char* name) {
    return g_graphicsEngine != nullptr && g_graphicsEngine->unregisterAnimator(name);
}
bool RegisterScene(const char* name, BaseScene* (*create)(), void (*destroy)(BaseScene*)) {
    return g_graphicsEngine != nullptr && g_graphicsEngine->registerScene(name, create, destroy);
}
bool UnRegisterScene(const char* name) {
    return g_graphicsEngine != nullptr && g_graphicsEngine->unregisterScene(name);
}
bool RegisterGame(const char* name, Game* (*create)(), void (*destroy)(Game*)) {
    return g_graphicsEngine != nullptr && g_graphicsEngine->registerGame(name, create, destroy);
}
bool UnRegisterGame(const char* name) { return g_graphicsEngine != nullptr && g_graphicsEngine->unregisterGame(name); }
void EffectApiLock() { g_apiMutex.lock(); }
void EffectApiUnlock() { g_apiMutex.unlock(); }

namespace {

const char kTag[] = "SaffraFilter";

// Context, then filter lookup; the filter lookup's failure is 5.
template <typename Body>
_SF_Result withFilter(GraphicsEngine& e, unsigned contextID, unsigned filterID, Body&& body) {
    Context* ctx = e.getContext(contextID);
    if (ctx == nullptr) return SF_Result_Failed;
    BaseFilter* filter = ctx->getFilter(filterID);
    if (filter == nullptr) return SF_Result_InvalidFilter;
    return body(*ctx, *filter);
}

_SF_Result boolResult(bool ok) { return ok ? SF_Result_Success : SF_Result_Failed; }

}  // namespace

int GetFilterParamCount(unsigned contextID, unsigned filterID) {
    Context* ctx = g_graphicsEngine ? g_graphicsEngine->getContext(contextID) : nullptr;
    BaseFilter* f = ctx ? ctx->findFilter(filterID) : nullptr;
    return f ? f->paramCount() : 0;
}

_SF_Param* GetFilterParam(unsigned contextID, unsigned filterID, int index) {
    Context* ctx = g_graphicsEngine ? g_graphicsEngine->getContext(contextID) : nullptr;
    BaseFilter* f = ctx ? ctx->findFilter(filterID) : nullptr;
    return f ? f->param(index) : nullptr;
}

void SetFilterParam(unsigned contextID, unsigned filterID, int index, const _SF_Param* param) {
    Context* ctx = g_graphicsEngine ? g_graphicsEngine->getContext(contextID) : nullptr;
    BaseFilter* f = ctx ? ctx->findFilter(filterID) : nullptr;
    if (f && index >= 0 && index < f->paramCount()) f->setParam(index, param);
}

void SetFilterParamIsCurve(unsigned contextID, unsigned filterID, int index, bool on) {
    Context* ctx = g_graphicsEngine ? g_graphicsEngine->getContext(contextID) : nullptr;
    BaseFilter* f = ctx ? ctx->findFilter(filterID) : nullptr;
    _SF_Param* p = f ? f->param(index) : nullptr;
    if (p == nullptr || (p->type != SF_ParamType_Float && p->type != SF_ParamType_Color)) return;
    const int32_t curve = p->type == SF_ParamType_Float ? static_cast<_SF_Paramf*>(p->data)->curve
                                                        : static_cast<_SF_ParamColor*>(p->data)->curve;
    if ((curve >= 0) == on) return;
    if (on)
        f->attachCurveParam(p);
    else
        f->detachCurveParam(p);
}

TCurve<float>* GetFilterFloatParamCurve(unsigned contextID, unsigned filterID, int index) {
    Context* ctx = g_graphicsEngine ? g_graphicsEngine->getContext(contextID) : nullptr;
    BaseFilter* f = ctx ? ctx->findFilter(filterID) : nullptr;
    _SF_Param* p = f ? f->param(index) : nullptr;
    return p && p->type == SF_ParamType_Float ? f->getFloatCurveParam(static_cast<_SF_Paramf*>(p->data)) : nullptr;
}

TCurve<Vec4f>* GetFilterColorParamCurve(unsigned contextID, unsigned filterID, int index) {
    Context* ctx = g_graphicsEngine ? g_graphicsEngine->getContext(contextID) : nullptr;
    BaseFilter* f = ctx ? ctx->findFilter(filterID) : nullptr;
    _SF_Param* p = f ? f->param(index) : nullptr;
    return p && p->type == SF_ParamType_Color ? f->getColorCurveParam(static_cast<_SF_ParamColor*>(p->data)) : nullptr;
}

namespace {
BaseFaceFilter* faceFilter(unsigned contextID, unsigned filterID) {
    Context* ctx = g_graphicsEngine ? g_graphicsEngine->getContext(contextID) : nullptr;
    return ctx ? AsFaceFilter(ctx->findFilter(filterID)) : nullptr;
}
}  // namespace

void SetFilterFaceExclusive(unsigned contextID, unsigned filterID, bool on) {
    if (BaseFaceFilter* f = faceFilter(contextID, filterID)) f->setExclusive(on);
}
bool IsFilterFaceExclusive(unsigned contextID, unsigned filterID) {
    BaseFaceFilter* f = faceFilter(contextID, filterID);
    return f && f->exclusive();
}
void SetFilterTransformFlag(unsigned contextID, unsigned filterID, unsigned flag) {
    if (BaseFaceFilter* f = faceFilter(contextID, filterID)) f->setTransformFlag(flag);
}
unsigned GetFilterTransformFlag(unsigned contextID, unsigned filterID) {
    BaseFaceFilter* f = faceFilter(contextID, filterID);
    return f ? f->transformFlag() : 0;
}

void SetFilterDuration(unsigned contextID, unsigned filterID, unsigned long long duration) {
    Context* ctx = g_graphicsEngine ? g_graphicsEngine->getContext(contextID) : nullptr;
    if (BaseFilter* f = ctx ? ctx->findFilter(filterID) : nullptr) f->setDuration(duration);
}

unsigned long long GetFilterDuration(unsigned contextID, unsigned filterID) {
    Context* ctx = g_graphicsEngine ? g_graphicsEngine->getContext(contextID) : nullptr;
    BaseFilter* f = ctx ? ctx->findFilter(filterID) : nullptr;
    return f ? f->duration() : 0;
}

namespace {
Context* contextOf(unsigned contextID) { return g_graphicsEngine ? g_graphicsEngine->getContext(contextID) : nullptr; }
}  // namespace

Texture* CreateTexture(unsigned contextID, int width, int height, int format, int target, unsigned char* pixels) {
    Context* ctx = contextOf(contextID);
    if (ctx == nullptr) return nullptr;
    auto* t = new Texture(ctx, static_cast<unsigned>(target));
    t->create(width, height, format, pixels, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    return t;
}

Texture* CreateReferenceTexture(unsigned contextID, int width, int height, int format, int target, unsigned textureID) {
    Context* ctx = contextOf(contextID);
    if (ctx == nullptr) return nullptr;
    auto* t = new Texture(ctx, static_cast<unsigned>(target));
    t->createFromRef(width, height, format, static_cast<unsigned>(target), textureID);
    return t;
}

void DestroyTexture(unsigned contextID, Texture* texture) {
    if (texture != nullptr && contextOf(contextID) != nullptr) texture->decRef();
}

PixelBuffer* CreatePixelBuffer(unsigned contextID, int width, int height, int format) {
    Context* ctx = contextOf(contextID);
    return ctx ? new PixelBuffer(ctx, width, height, format) : nullptr;
}

void DestroyPixelBuffer(unsigned contextID, PixelBuffer* buffer) {
    if (buffer != nullptr && contextOf(contextID) != nullptr) delete buffer;
}

Program* CreateCustomShaderPass(unsigned contextID, const char* vertexSource, const char* fragmentSource) {
    Context* ctx = contextOf(contextID);
    return ctx ? ctx->createCustomShaderPass(vertexSource, fragmentSource) : nullptr;
}

void DestroyCustomShaderPass(unsigned contextID, Program* program) {
    if (Context* ctx = contextOf(contextID)) ctx->destroyCustomShaderPass(program);
}

bool SavePng(const char* path, const void* pixels, int width, int height, _SF_PixelFormat format) {
    return SavePngToFile(path, pixels, width, height, format);
}

unsigned char* LoadPng(const std::string& path, int& width, int& height) {
    return LoadPngFromFile(path, width, height);
}

bool SaveJpeg(const char* path, const void* pixels, int width, int height, _SF_PixelFormat format, int quality) {
    return SaveJpegToFile(path, pixels, width, height, format, quality);
}

unsigned char* LoadJpeg(const std::string& path, int& width, int& height) {
    return LoadJpegFromFile(path, width, height);
}

}  // namespace SaffraFilter

using namespace SaffraFilter;

_SF_Result SF_CreateContext(unsigned* contextID) {
    std::lock_guard<std::recursive_mutex> lock(g_apiMutex);
    if (contextID == nullptr) return SF_Result_InvalidInput;
    try {
        if (g_graphicsEngine == nullptr) {
            g_graphicsEngine = new GraphicsEngine();
            g_graphicsEngine->registerCatalogue();
            _LogInfo(kTag, "Init Saffrafilter success. SF_VERSION = [%s], SF_EFFECT_VERSION = [%s]", SF_VERSION,
                     SF_EFFECT_VERSION);
        }
        *contextID = g_graphicsEngine->createContext();
        return SF_Result_Success;
    } catch (...) {
        _LogError(kTag, "SF_CreateContext failed");
        return SF_Result_Failed;
    }
}

_SF_Result SF_DestroyContext(unsigned contextID) {
    return guarded([&](GraphicsEngine& e) {
        e.destroyContext(contextID);
        if (e.contextCount() == 0) {
            delete g_graphicsEngine;
            g_graphicsEngine = nullptr;
        }
        return SF_Result_Success;
    });
}

_SF_Result SF_SetConfig(unsigned contextID, _SF_ConfigKey key, void* value) {
    return guarded([&](GraphicsEngine& e) {
        if (value == nullptr) return SF_Result_InvalidInput;
        Context* ctx = e.getContext(contextID);
        if (ctx == nullptr) return SF_Result_Failed;
        return boolResult(ctx->setConfig(key, value));
    });
}

_SF_Result SF_GetConfig(unsigned contextID, _SF_ConfigKey key, void* value) {
    return guarded([&](GraphicsEngine& e) {
        if (value == nullptr) return SF_Result_InvalidInput;
        Context* ctx = e.getContext(contextID);
        if (ctx == nullptr) return SF_Result_Failed;
        return boolResult(ctx->config(key, value));
    });
}

_SF_Result SF_CreateFilter(unsigned contextID, const char* type, unsigned* filterID) {
    return guarded([&](GraphicsEngine& e) {
        if (type == nullptr || filterID == nullptr) return SF_Result_InvalidInput;
        Context* ctx = e.getContext(contextID);
        if (ctx == nullptr) return SF_Result_Failed;
        return ctx->createFilter(type, filterID) ? SF_Result_Success : SF_Result_InvalidFilter;
    });
}

_SF_Result SF_DestroyFilter(unsigned contextID, unsigned filterID) {
    return guarded([&](GraphicsEngine& e) {
        if (filterID == 0) return SF_Result_InvalidFilter;
        Context* ctx = e.getContext(contextID);
        if (ctx == nullptr) return SF_Result_Failed;
        ctx->destroyFilter(filterID);
        return SF_Result_Success;
    });
}

_SF_Result SF_GetFilterParamCount(unsigned contextID, unsigned filterID, int* count) {
    return guarded([&](GraphicsEngine& e) {
        if (count == nullptr) return SF_Result_InvalidInput;
        return withFilter(e, contextID, filterID, [&](Context&, BaseFilter& f) {
            *count = f.paramCount();
            return SF_Result_Success;
        });
    });
}

_SF_Result SF_GetFilterParamName(unsigned contextID, unsigned filterID, unsigned index, char* name) {
    return guarded([&](GraphicsEngine& e) {
        if (name == nullptr) return SF_Result_InvalidInput;
        return withFilter(e, contextID, filterID, [&](Context&, BaseFilter& f) {
            _SF_Param* p = index < static_cast<unsigned>(f.paramCount()) ? f.param(static_cast<int>(index)) : nullptr;
            if (p == nullptr) return SF_Result_InvalidInput;
            memcpy(name, p->name, strnlen(p->name, sizeof p->name - 1) + 1);
            return SF_Result_Success;
        });
    });
}

_SF_Result SF_GetFilterParamData(unsigned contextID, unsigned filterID, const char* name, _SF_Param** param) {
    return guarded([&](GraphicsEngine& e) {
        if (param == nullptr) return SF_Result_InvalidInput;
        return withFilter(e, contextID, filterID, [&](Context&, BaseFilter& f) {
            *param = f.param(name);
            return *param ? SF_Result_Success : SF_Result_Failed;
        });
    });
}

_SF_Result SF_SetFilterParamData(unsigned contextID, unsigned filterID, const char* name, const _SF_Param* param) {
    return guarded([&](GraphicsEngine& e) {
        if (param == nullptr) return SF_Result_InvalidInput;
        return withFilter(e, contextID, filterID, [&](Context&, BaseFilter& f) {
            f.setParam(name, param);
            return SF_Result_Success;
        });
    });
}

_SF_Result SF_GetFilterParamfCount(unsigned contextID, unsigned filterID, int* count) {
    return guarded([&](GraphicsEngine& e) {
        if (count == nullptr) return SF_Result_InvalidInput;
        return withFilter(e, contextID, filterID, [&](Context&, BaseFilter& f) {
            *count = f.paramfCount();
            return SF_Result_Success;
        });
    });
}

namespace {
template <typename Read>
_SF_Result readParamf(unsigned contextID, unsigned filterID, int index, bool outsGiven, Read&& read) {
    return guarded([&](GraphicsEngine& e) {
        if (!outsGiven) return SF_Result_InvalidInput;
        return withFilter(e, contextID, filterID, [&](Context&, BaseFilter& f) {
            _SF_Paramf* p = f.paramf(index);
            if (p == nullptr) return SF_Result_InvalidInput;
            read(*p);
            return SF_Result_Success;
        });
    });
}
}  // namespace

_SF_Result SF_GetFilterParamfData(unsigned contextID, unsigned filterID, int index, _SF_Paramf* out) {
    return readParamf(contextID, filterID, index, out != nullptr, [&](const _SF_Paramf& p) { *out = p; });
}

_SF_Result SF_GetFilterParamf(unsigned contextID, unsigned filterID, int index, float* value) {
    return readParamf(contextID, filterID, index, value != nullptr, [&](const _SF_Paramf& p) { *value = p.val; });
}

_SF_Result SF_GetFilterDefaultParamf(unsigned contextID, unsigned filterID, int index, float* value) {
    return readParamf(contextID, filterID, index, value != nullptr, [&](const _SF_Paramf& p) { *value = p.def; });
}

_SF_Result SF_GetFilterParamfRange(unsigned contextID, unsigned filterID, int index, float* min, float* max) {
    return readParamf(contextID, filterID, index, min != nullptr && max != nullptr, [&](const _SF_Paramf& p) {
        *min = p.min;
        *max = p.max;
    });
}

_SF_Result SF_SetFilterParamf(unsigned contextID, unsigned filterID, int index, float value) {
    return guarded([&](GraphicsEngine& e) {
        return withFilter(e, contextID, filterID, [&](Context&, BaseFilter& f) {
            if (f.paramf(index) == nullptr) return SF_Result_InvalidInput;
            f.setParamfValue(index, value);
            return SF_Result_Success;
        });
    });
}

_SF_Result SF_SetFilterExtData(unsigned contextID, unsigned filterID, const void* data) {
    return guarded([&](GraphicsEngine& e) {
        if (data == nullptr) return SF_Result_InvalidInput;
        return withFilter(e, contextID, filterID, [&](Context&, BaseFilter& f) {
            f.setExtData(data);
            return SF_Result_Success;
        });
    });
}

_SF_Result SF_GetFilterExtData(unsigned contextID, unsigned filterID, void* buffer, unsigned size) {
    return guarded([&](GraphicsEngine& e) {
        if (buffer == nullptr) return SF_Result_InvalidInput;
        return withFilter(e, contextID, filterID, [&](Context&, BaseFilter& f) {
            f.extData(buffer, size);
            return SF_Result_Success;
        });
    });
}

_SF_Result SF_Remove3dArNode(unsigned contextID, unsigned filterID, unsigned a, unsigned b) {
    return guarded([&](GraphicsEngine& e) {
        if (a == 0 || b == 0) return SF_Result_InvalidInput;
        return withFilter(e, contextID, filterID, [&](Context&, BaseFilter& f) {
            f.rmvNode(a, b);
            return SF_Result_Success;
        });
    });
}

_SF_Result SF_SetRadom3dArNode(unsigned contextID, unsigned filterID, unsigned node) {
    return guarded([&](GraphicsEngine& e) {
        if (filterID == 0) return SF_Result_InvalidInput;
        return withFilter(e, contextID, filterID, [&](Context&, BaseFilter& f) {
            f.setRdmNode(node);
            return SF_Result_Success;
        });
    });
}

_SF_Result SF_GetFilterType(unsigned contextID, unsigned filterID, char* type) {
    return guarded([&](GraphicsEngine& e) {
        if (type == nullptr) return SF_Result_InvalidInput;
        return withFilter(e, contextID, filterID, [&](Context&, BaseFilter& f) {
            strcpy(type, f.type());
            return SF_Result_Success;
        });
    });
}

_SF_Result SF_GetFilterSubType(unsigned contextID, unsigned filterID, char* subType) {
    return guarded([&](GraphicsEngine& e) {
        if (subType == nullptr) return SF_Result_InvalidInput;
        return withFilter(e, contextID, filterID, [&](Context&, BaseFilter& f) {
            strcpy(subType, f.subType());
            return SF_Result_Success;
        });
    });
}

_SF_Result SF_SaveFilterToFile(unsigned contextID, unsigned filterID, const char* path) {
    return guarded([&](GraphicsEngine& e) {
        if (path == nullptr) return SF_Result_InvalidInput;
        return withFilter(e, contextID, filterID, [&](Context& c, BaseFilter& f) {
            const std::string text = f.writeObject(c.config()->isSaveJsonToPretty != 0);
            if (text.empty()) return SF_Result_Failed;  // not writable whole: the file is left alone
            FILE* file = fopen(path, "wb");
            if (file == nullptr) return SF_Result_FileNotFound;
            const bool ok = fwrite(text.data(), 1, text.size(), file) == text.size();
            return (fclose(file) == 0 && ok) ? SF_Result_Success : SF_Result_Failed;
        });
    });
}

_SF_Result SF_SaveFilterToData(unsigned contextID, unsigned filterID, char* buffer, int size) {
    return guarded([&](GraphicsEngine& e) {
        if (buffer == nullptr) return SF_Result_InvalidInput;
        return withFilter(e, contextID, filterID, [&](Context& c, BaseFilter& f) {
            const std::string text = f.writeObject(c.config()->isSaveJsonToPretty != 0);
            if (text.empty() || size <= 0 || text.size() + 1 > static_cast<size_t>(size)) return SF_Result_Failed;
            memcpy(buffer, text.c_str(), text.size() + 1);
            return SF_Result_Success;
        });
    });
}

_SF_Result SF_UpdateFilterFromFile(unsigned contextID, unsigned filterID, const char* path) {
    return guarded([&](GraphicsEngine& e) {
        if (path == nullptr) return SF_Result_InvalidInput;
        return withFilter(e, contextID, filterID, [&](Context&, BaseFilter& f) {
            // Read as every description is, so that entries of registered
            // packages load like files.
            const Data data = GetDataFromFile(path);
            if (data.isNull() || data.getSize() == 0) {
                _LogError(kTag, "json file not exist or file empty: %s", path);
                return SF_Result_FileNotFound;
            }
            return static_cast<_SF_Result>(
                f.readObject(std::string(reinterpret_cast<const char*>(data.getBytes()), data.getSize())));
        });
    });
}

_SF_Result SF_UpdateFilterFromData(unsigned contextID, unsigned filterID, const char* json) {
    return guarded([&](GraphicsEngine& e) {
        if (json == nullptr) return SF_Result_InvalidInput;
        return withFilter(e, contextID, filterID,
                          [&](Context&, BaseFilter& f) { return static_cast<_SF_Result>(f.readObject(json)); });
    });
}

namespace {
template <typename Body>
_SF_Result apply(unsigned contextID, bool argsOk, Body&& body) {
    return guarded([&](GraphicsEngine& e) {
        if (!argsOk) return SF_Result_InvalidInput;
        Context* ctx = e.getContext(contextID);
        if (ctx == nullptr) return SF_Result_Failed;
        return application(*ctx, [&] { return body(*ctx); });
    });
}

// A texture utility keeps the host's GL state as an application does, but
// is no application: the pool's count towards its release stays where it is.
template <typename Body>
_SF_Result utility(unsigned contextID, bool argsOk, Body&& body) {
    return guarded([&](GraphicsEngine& e) {
        if (!argsOk) return SF_Result_InvalidInput;
        Context* ctx = e.getContext(contextID);
        if (ctx == nullptr) return SF_Result_Failed;
        AutoRenderStatesRestorer restorer(ctx);
        glDisable(GL_SCISSOR_TEST);
        return body(*ctx);
    });
}
}  // namespace

_SF_Result SF_ApplyFrame(unsigned contextID, unsigned handlerID, _SF_Texture* inputs, unsigned inputCount,
                         _SF_Texture* outputs, unsigned outputCount, _SF_FrameData* frameData) {
    return apply(contextID, true, [&](Context& c) {
        return c.applyFrame(handlerID, frameData, inputs, inputCount, outputs, outputCount);
    });
}

_SF_Result SF_ApplyYUV(unsigned contextID, unsigned handlerID, _SF_Texture* y, _SF_Texture* uv, _SF_Texture* out,
                       _SF_Texture* debug, _SF_FrameData* frameData) {
    return apply(contextID, true, [&](Context& c) { return c.applyYUV(handlerID, frameData, y, uv, out, debug); });
}

_SF_Result SF_ApplyRGBA(unsigned contextID, unsigned handlerID, _SF_Texture* in, _SF_Texture* out, _SF_Texture* debug,
                        _SF_FrameData* frameData) {
    return apply(contextID, true, [&](Context& c) { return c.applyRGBA(handlerID, frameData, in, out, debug); });
}

_SF_Result SF_ApplyFilterYUV(unsigned contextID, unsigned filterID, _SF_Texture* y, _SF_Texture* uv, _SF_Texture* out,
                             _SF_Texture* debug, _SF_FrameData* frameData) {
    return apply(contextID, y && uv && out,
                 [&](Context& c) { return c.applyYUV(filterID, frameData, y, uv, out, debug); });
}

_SF_Result SF_ApplyFilterRGBA(unsigned contextID, unsigned filterID, _SF_Texture* in, _SF_Texture* out,
                              _SF_Texture* debug, _SF_FrameData* frameData) {
    return apply(contextID, in && out, [&](Context& c) { return c.applyRGBA(filterID, frameData, in, out, debug); });
}

_SF_Result SF_ApplyBatchRGBA(unsigned contextID, const unsigned* handlerIDs, unsigned count, _SF_Texture* in,
                             _SF_Texture* out, _SF_Texture* debug, _SF_FrameData* frameData) {
    return apply(contextID, true,
                 [&](Context& c) { return c.applyBatchRGBA(handlerIDs, count, frameData, in, out, debug); });
}

_SF_Result SF_ApplyBatchYUV(unsigned contextID, const unsigned* handlerIDs, unsigned count, _SF_Texture* y,
                            _SF_Texture* uv, _SF_Texture* out, _SF_Texture* debug, _SF_FrameData* frameData) {
    return apply(contextID, true,
                 [&](Context& c) { return c.applyBatchYUV(handlerIDs, count, frameData, y, uv, out, debug); });
}

_SF_Result SF_ApplyFrameBatch(unsigned contextID, const unsigned* handlerIDs, unsigned count, _SF_Texture* inputs,
                              unsigned inputCount, _SF_Texture* outputs, unsigned outputCount, _SF_FrameData* frameData,
                              _SF_Result* results, unsigned resultCount) {
    return apply(contextID, true, [&](Context& c) {
        return c.applyFrameBatch(handlerIDs, count, frameData, inputs, inputCount, outputs, outputCount, results,
                                 resultCount);
    });
}

_SF_Result SF_ApplyEffectYUV(unsigned contextID, unsigned effectID, _SF_Texture* y, _SF_Texture* uv, _SF_Texture* out,
                             _SF_Texture* debug, _SF_FrameData* frameData) {
    return SF_ApplyYUV(contextID, effectID, y, uv, out, debug, frameData);
}

_SF_Result SF_ApplyEffectRGBA(unsigned contextID, unsigned effectID, _SF_Texture* in, _SF_Texture* out,
                              _SF_Texture* debug, _SF_FrameData* frameData) {
    return SF_ApplyRGBA(contextID, effectID, in, out, debug, frameData);
}

_SF_Result SF_ApplyGameYUV(unsigned contextID, unsigned gameID, _SF_Texture* y, _SF_Texture* uv, _SF_Texture* out,
                           _SF_Texture* debug, _SF_FrameData* frameData) {
    return SF_ApplyYUV(contextID, gameID, y, uv, out, debug, frameData);
}

_SF_Result SF_ApplyGameRGBA(unsigned contextID, unsigned gameID, _SF_Texture* in, _SF_Texture* out, _SF_Texture* debug,
                            _SF_FrameData* frameData) {
    return SF_ApplyRGBA(contextID, gameID, in, out, debug, frameData);
}

namespace {
// The transition effect's step: the effect's "Percent" parameters follow the
// progress, then it draws from the two sides (as two inputs) into the
// outputs. Its own code is not reported.
_SF_Result transitStep(Context& c, unsigned transitEffect, _SF_Texture* sides, _SF_Texture* outputs,
                       unsigned outputCount, float progress, _SF_FrameData* frameData) {
    Effect* effect = GetContextEffect(&c, transitEffect, false);
    if (effect == nullptr) {
        _LogError(kTag, "transition effect [%d] is not an effect", transitEffect);
        return SF_Result_InvalidInput;
    }
    for (const Effect::FilterEntry& entry : effect->filterList()) {
        BaseFilter* filter = c.findFilter(entry.id);
        if (filter == nullptr) continue;
        if (_SF_Paramf* percent = filter->paramf("Percent")) {
            percent->val = progress;
            filter->makeDirty();
        }
    }
    c.applyFrame(transitEffect, frameData, sides, 2, outputs, outputCount);
    return SF_Result_Success;
}

template <typename ApplyA, typename ApplyB>
_SF_Result transit(Context& c, float progress, bool ready, _SF_Texture* first, unsigned transitEffect,
                   _SF_Texture* outputs, unsigned outputCount, _SF_FrameData* frameData, ApplyA&& applyA,
                   ApplyB&& applyB) {
    if (progress <= 0.0f) return applyA(nullptr);
    if (progress >= 1.0f) return applyB(nullptr);
    if (!ready || first == nullptr) return SF_Result_InvalidInput;
    TexturePool* pool = c.texturePool();
    Texture* ta = pool->getUnoccupiedTexture(first->width, first->height, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    Texture* tb = pool->getUnoccupiedTexture(first->width, first->height, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    _SF_Texture sides[2] = {ta->toData(), tb->toData()};
    applyA(&sides[0]);
    applyB(&sides[1]);
    const _SF_Result r = transitStep(c, transitEffect, sides, outputs, outputCount, progress, frameData);
    pool->releaseTextureOccupied(ta);
    pool->releaseTextureOccupied(tb);
    return r;
}
}  // namespace

_SF_Result SF_ApplyFrameTransit(unsigned contextID, unsigned handlerA, unsigned handlerB, unsigned transitEffect,
                                _SF_Texture* inputs, unsigned inputCount, float progress, _SF_Texture* outputs,
                                unsigned outputCount, _SF_FrameData* frameData) {
    return apply(contextID, true, [&](Context& c) {
        auto one = [&](unsigned id) {
            return [&, id](_SF_Texture* target) {
                return target ? c.applyFrame(id, frameData, inputs, inputCount, target, 1)
                              : c.applyFrame(id, frameData, inputs, inputCount, outputs, outputCount);
            };
        };
        return transit(c, progress, transitEffect != 0 && inputCount != 0 && outputCount != 0,
                       inputCount ? &inputs[0] : nullptr, transitEffect, outputs, outputCount, frameData, one(handlerA),
                       one(handlerB));
    });
}

_SF_Result SF_ApplyFrameBatchTransit(unsigned contextID, const unsigned* handlersA, unsigned countA,
                                     const unsigned* handlersB, unsigned countB, unsigned transitEffect, float progress,
                                     _SF_Texture* inputs, unsigned inputCount, _SF_Texture* outputs,
                                     unsigned outputCount, _SF_FrameData* frameData, _SF_Result* results,
                                     unsigned resultCount) {
    return apply(contextID, true, [&](Context& c) {
        auto batch = [&](const unsigned* ids, unsigned count) {
            return [&, ids, count](_SF_Texture* target) {
                return target ? c.applyFrameBatch(ids, count, frameData, inputs, inputCount, target, 1, results,
                                                  resultCount)
                              : c.applyFrameBatch(ids, count, frameData, inputs, inputCount, outputs, outputCount,
                                                  results, resultCount);
            };
        };
        const bool ready = inputCount != 0 && outputCount != 0 && countA == countB && transitEffect != 0;
        return transit(c, progress, ready, inputCount ? &inputs[0] : nullptr, transitEffect, outputs, outputCount,
                       frameData, batch(handlersA, countA), batch(handlersB, countB));
    });
}

namespace {
// Both sides drawn under a scissor that overlaps by one row or column at
// the seam, then composited at the ratio.
template <typename ApplyOne>
_SF_Result doubleEffect(unsigned contextID, unsigned a, unsigned b, int vertical, float ratio, _SF_Texture* out,
                        ApplyOne&& applyOne) {
    return apply(contextID, true, [&](Context& c) -> _SF_Result {
        if (ratio < 0.01f) return applyOne(c, b, out);
        if (ratio > 0.99f) return applyOne(c, a, out);
        if (out == nullptr) return SF_Result_InvalidInput;
        TexturePool* pool = c.texturePool();
        Texture* ta = pool->getUnoccupiedTexture(out->width, out->height, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
        Texture* tb = pool->getUnoccupiedTexture(out->width, out->height, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
        _SF_Texture ra = ta->toData(), rb = tb->toData();
        glEnable(GL_SCISSOR_TEST);
        if (vertical) {
            const int s = static_cast<int>(out->height * ratio);
            glScissor(0, 0, out->width, s + 1);
            applyOne(c, a, &ra);
            glScissor(0, s - 1, out->width, out->height - s + 1);
            applyOne(c, b, &rb);
        } else {
            const int s = static_cast<int>(out->width * ratio);
            glScissor(0, 0, s + 1, out->height);
            applyOne(c, a, &ra);
            glScissor(s - 1, 0, out->width - s + 1, out->height);
            applyOne(c, b, &rb);
        }
        glDisable(GL_SCISSOR_TEST);
        const bool ok = c.compositeTexture(&ra, &rb, out, ratio, vertical);
        pool->releaseTextureOccupied(ta);
        pool->releaseTextureOccupied(tb);
        return boolResult(ok);
    });
}
}  // namespace

_SF_Result SF_ApplyDoubleEffectRGBA(unsigned contextID, unsigned effectA, unsigned effectB, int vertical,
                                    _SF_Texture* in, float ratio, _SF_Texture* out, _SF_Texture* debug,
                                    _SF_FrameData* frameData) {
    return doubleEffect(
        contextID, effectA, effectB, vertical, ratio, out,
        [&](Context& c, unsigned id, _SF_Texture* target) { return c.applyRGBA(id, frameData, in, target, debug); });
}

_SF_Result SF_ApplyDoubleEffectYUV(unsigned contextID, unsigned effectA, unsigned effectB, int vertical, _SF_Texture* y,
                                   _SF_Texture* uv, float ratio, _SF_Texture* out, _SF_Texture* debug,
                                   _SF_FrameData* frameData) {
    return doubleEffect(
        contextID, effectA, effectB, vertical, ratio, out,
        [&](Context& c, unsigned id, _SF_Texture* target) { return c.applyYUV(id, frameData, y, uv, target, debug); });
}

_SF_Result SF_IsAllowSameInputOutput(unsigned contextID, unsigned handlerID, int* allowed) {
    return guarded([&](GraphicsEngine& e) {
        Context* ctx = e.getContext(contextID);
        if (ctx == nullptr) return SF_Result_Failed;
        // The context stores into the pointer without looking at it.
        return allowed != nullptr ? ctx->isAllowSameInputOutput(handlerID, allowed) : SF_Result_InvalidInput;
    });
}

_SF_Result SF_GetRequiredInputCount(unsigned contextID, unsigned handlerID, unsigned* count) {
    return guarded([&](GraphicsEngine& e) {
        Context* ctx = e.getContext(contextID);
        if (ctx == nullptr) return SF_Result_Failed;
        // The context stores into the pointer without looking at it.
        return count != nullptr ? ctx->getRequiredInputCount(handlerID, count) : SF_Result_InvalidInput;
    });
}

_SF_Result SF_GetRequiredOutputCount(unsigned contextID, unsigned handlerID, unsigned* count) {
    return guarded([&](GraphicsEngine& e) {
        Context* ctx = e.getContext(contextID);
        if (ctx == nullptr) return SF_Result_Failed;
        // The context stores into the pointer without looking at it.
        return count != nullptr ? ctx->getRequiredOutputCount(handlerID, count) : SF_Result_InvalidInput;
    });
}

_SF_Result SF_GetRequiredFrameData(unsigned contextID, const unsigned* handlerIDs, unsigned count, unsigned* flags) {
    return guarded([&](GraphicsEngine& e) {
        Context* ctx = e.getContext(contextID);
        if (ctx == nullptr) return SF_Result_Failed;
        return ctx->getRequiredFrameData(handlerIDs, count, flags);
    });
}

_SF_Result SF_SaveTexture(unsigned contextID, _SF_Texture* texture, const char* path) {
    return utility(contextID, texture && path, [&](Context& c) {
        Texture* wrapper = new Texture(&c, texture->target);
        wrapper->createFromRef(texture->width, texture->height, static_cast<int>(texture->format), texture->target,
                               texture->textureID);
        std::string ext;
        if (const char* dot = strrchr(path, '.')) ext = dot;
        for (char& ch : ext) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
        const bool ok = (ext == ".jpg" || ext == ".jpeg") ? wrapper->saveToJpeg(path, c.sharedFrameBufferID(), 75)
                                                          : wrapper->saveToPng(path, c.sharedFrameBufferID());
        wrapper->decRef();
        return boolResult(ok);
    });
}

_SF_Result SF_CopyTexture(unsigned contextID, _SF_Texture* in, _SF_Texture* out) {
    return utility(contextID, in && out, [&](Context& c) { return boolResult(c.copyTexture(in, out)); });
}

_SF_Result SF_MirrorTexture(unsigned contextID, _SF_Texture* in, _SF_Texture* out, int horizontally, int vertically) {
    return utility(contextID, in && out,
                   [&](Context& c) { return boolResult(c.mirrorTexture(in, out, horizontally, vertically)); });
}

_SF_Result SF_SwapRGB(unsigned contextID, _SF_Texture* in, _SF_Texture* out) {
    return utility(contextID, in && out, [&](Context& c) { return boolResult(c.swapRGB(in, out)); });
}

_SF_Result SF_ConvertYUVToRGB(unsigned contextID, _SF_Texture* y, _SF_Texture* uv, _SF_Texture* out) {
    return utility(contextID, y && uv && out, [&](Context& c) { return boolResult(c.nv12ToRGB(y, uv, out)); });
}

_SF_Result SF_BlendTexture(unsigned contextID, _SF_Texture* base, _SF_Texture* blend, _SF_Texture* out,
                           _SF_BlendMode mode, float opacity) {
    return utility(contextID, base && blend && out,
                   [&](Context& c) { return boolResult(c.blendTexture(base, blend, out, mode, opacity)); });
}
