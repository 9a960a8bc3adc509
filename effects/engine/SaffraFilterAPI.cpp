// The flat interface. Every operation follows one frame: interface lock,
// engine check (2), the operation's argument checks (3), context lookup (1),
// object lookup, the operation, result code. Nothing thrown inside the
// engine leaves an SF_ function: it is logged and reported as 1.
#include <cstring>
#include <mutex>

#include "effects/engine/BaseFilter.h"
#include "effects/engine/GraphicsEngine.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/foundation/Log.h"
#include "effects/render/Context.h"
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
  return g_graphicsEngine != nullptr && g_graphicsEngine->unRegisterFilter(name);
}
void EffectApiLock() { g_apiMutex.lock(); }
void EffectApiUnlock() { g_apiMutex.unlock(); }

namespace {

const char kTag[] = "SaffraFilter";

template <typename Body>
_SF_Result guarded(Body&& body) {
  std::lock_guard<std::recursive_mutex> lock(g_apiMutex);
  if (g_graphicsEngine == nullptr) {
    _LogError(kTag, "SaffraFilter has not been initialized, please call \"SF_CreateContext\" first!");
    return SF_Result_NotInitialized;
  }
  try {
    return body(*g_graphicsEngine);
  } catch (const std::exception& e) {
    _LogError(kTag, "operation failed: %s", e.what());
  } catch (...) {
    _LogError(kTag, "operation failed");
  }
  return SF_Result_Failed;
}

// Context, then filter lookup; the filter lookup's failure is 5.
template <typename Body>
_SF_Result withFilter(GraphicsEngine& e, unsigned contextID, unsigned filterID, Body&& body) {
  Context* ctx = e.getContext(contextID);
  if (ctx == nullptr) return SF_Result_Failed;
  BaseFilter* filter = ctx->getFilter(filterID);
  if (filter == nullptr) {
    _LogError(kTag, "getFilter failed!, contextID = [%d], filterID = [%d]", contextID, filterID);
    return SF_Result_InvalidFilter;
  }
  return body(*ctx, *filter);
}

// One application: the host's GL state is saved before and restored after,
// then the pool may release render targets that fell out of use.
template <typename Body>
_SF_Result application(Context& ctx, Body&& body) {
  _SF_Result r;
  {
    AutoRenderStatesRestorer restorer(&ctx);
    r = body();
  }
  ctx.texturePool()->applyAutoClearUnoccupiedTextures();
  return r;
}

_SF_Result boolResult(bool ok) { return ok ? SF_Result_Success : SF_Result_Failed; }

}  // namespace

int GetFilterParamCount(unsigned contextID, unsigned filterID) {
  Context* ctx = g_graphicsEngine ? g_graphicsEngine->getContext(contextID) : nullptr;
  BaseFilter* f = ctx ? ctx->getFilter(filterID) : nullptr;
  return f ? f->paramCount() : 0;
}

_SF_Param* GetFilterParam(unsigned contextID, unsigned filterID, int index) {
  Context* ctx = g_graphicsEngine ? g_graphicsEngine->getContext(contextID) : nullptr;
  BaseFilter* f = ctx ? ctx->getFilter(filterID) : nullptr;
  return f ? f->param(index) : nullptr;
}

void SetFilterParam(unsigned contextID, unsigned filterID, int index, const _SF_Param* param) {
  Context* ctx = g_graphicsEngine ? g_graphicsEngine->getContext(contextID) : nullptr;
  BaseFilter* f = ctx ? ctx->getFilter(filterID) : nullptr;
  if (f && index >= 0 && index < f->paramCount()) f->setParam(index, param);
}

void SetFilterDuration(unsigned contextID, unsigned filterID, unsigned long long duration) {
  Context* ctx = g_graphicsEngine ? g_graphicsEngine->getContext(contextID) : nullptr;
  if (BaseFilter* f = ctx ? ctx->getFilter(filterID) : nullptr) f->setDuration(duration);
}

unsigned long long GetFilterDuration(unsigned contextID, unsigned filterID) {
  Context* ctx = g_graphicsEngine ? g_graphicsEngine->getContext(contextID) : nullptr;
  BaseFilter* f = ctx ? ctx->getFilter(filterID) : nullptr;
  return f ? f->duration() : 0;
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

_SF_Result SF_ApplyRGBA(unsigned contextID, unsigned handlerID, _SF_Texture* in, _SF_Texture* out,
                        _SF_Texture* debug, _SF_FrameData* frameData) {
  return apply(contextID, true, [&](Context& c) { return c.applyRGBA(handlerID, frameData, in, out, debug); });
}

_SF_Result SF_ApplyFilterYUV(unsigned contextID, unsigned filterID, _SF_Texture* y, _SF_Texture* uv,
                             _SF_Texture* out, _SF_Texture* debug, _SF_FrameData* frameData) {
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

namespace {
template <typename Read>
_SF_Result query(unsigned contextID, unsigned handlerID, bool outGiven, Read&& read) {
  return guarded([&](GraphicsEngine& e) {
    Context* ctx = e.getContext(contextID);
    if (ctx == nullptr) return SF_Result_Failed;
    BaseFrameHandler* h = ctx->getFrameHandler(handlerID);
    if (!outGiven || h == nullptr) return SF_Result_InvalidInput;
    read(*h);
    return SF_Result_Success;
  });
}
}  // namespace

_SF_Result SF_IsAllowSameInputOutput(unsigned contextID, unsigned handlerID, int* allowed) {
  return query(contextID, handlerID, allowed != nullptr,
               [&](BaseFrameHandler& h) { *allowed = h.isAllowSameInputOutput() ? 1 : 0; });
}

_SF_Result SF_GetRequiredInputCount(unsigned contextID, unsigned handlerID, unsigned* count) {
  return query(contextID, handlerID, count != nullptr, [&](BaseFrameHandler& h) { *count = h.requiredInputCount(); });
}

_SF_Result SF_GetRequiredOutputCount(unsigned contextID, unsigned handlerID, unsigned* count) {
  return query(contextID, handlerID, count != nullptr,
               [&](BaseFrameHandler& h) { *count = h.requiredOutputCount(); });
}

_SF_Result SF_GetRequiredFrameData(unsigned contextID, const unsigned* handlerIDs, unsigned count, unsigned* flags) {
  return guarded([&](GraphicsEngine& e) {
    if (flags == nullptr) return SF_Result_InvalidInput;
    Context* ctx = e.getContext(contextID);
    if (ctx == nullptr) return SF_Result_Failed;
    return ctx->getRequiredFrameData(handlerIDs, count, flags);
  });
}

_SF_Result SF_CopyTexture(unsigned contextID, _SF_Texture* in, _SF_Texture* out) {
  return apply(contextID, in && out, [&](Context& c) { return boolResult(c.copyTexture(in, out)); });
}

_SF_Result SF_MirrorTexture(unsigned contextID, _SF_Texture* in, _SF_Texture* out, int horizontally,
                            int vertically) {
  return apply(contextID, in && out,
               [&](Context& c) { return boolResult(c.mirrorTexture(in, out, horizontally, vertically)); });
}

_SF_Result SF_SwapRGB(unsigned contextID, _SF_Texture* in, _SF_Texture* out) {
  return apply(contextID, in && out, [&](Context& c) { return boolResult(c.swapRGB(in, out)); });
}

_SF_Result SF_ConvertYUVToRGB(unsigned contextID, _SF_Texture* y, _SF_Texture* uv, _SF_Texture* out) {
  return apply(contextID, y && uv && out, [&](Context& c) { return boolResult(c.nv12ToRGB(y, uv, out)); });
}

_SF_Result SF_BlendTexture(unsigned contextID, _SF_Texture* base, _SF_Texture* blend, _SF_Texture* out,
                           _SF_BlendMode mode, float opacity) {
  return apply(contextID, base && blend && out,
               [&](Context& c) { return boolResult(c.blendTexture(base, blend, out, mode, opacity)); });
}
