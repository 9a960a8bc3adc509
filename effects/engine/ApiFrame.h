#pragma once
// The frame every flat-interface operation runs in: interface lock, engine
// check (2), the body, and nothing thrown leaving it (logged, reported as 1).
// Applications also keep the host's GL state.

#include <exception>
#include <mutex>

#include "effects/engine/GraphicsEngine.h"
#include "effects/foundation/Log.h"
#include "effects/foundation/SFTypes.h"
#include "effects/render/Context.h"
#include "effects/render/RenderStatesRestorer.h"

namespace SaffraFilter {

extern GraphicsEngine* g_graphicsEngine;
extern std::recursive_mutex g_apiMutex;

template <typename Body>
_SF_Result guarded(Body&& body) {
    std::lock_guard<std::recursive_mutex> lock(g_apiMutex);
    if (g_graphicsEngine == nullptr) {
        _LogError("SaffraFilter", "SaffraFilter has not been initialized, please call \"SF_CreateContext\" first!");
        return SF_Result_NotInitialized;
    }
    try {
        return body(*g_graphicsEngine);
    } catch (const std::exception& e) {
        _LogError("SaffraFilter", "operation failed: %s", e.what());
    } catch (...) {
        _LogError("SaffraFilter", "operation failed");
    }
    return SF_Result_Failed;
}

// One application: the host's GL state is saved before and restored after,
// then the pool may release render targets that fell out of use. Both
// happen on every way out, a thrown one included, in that order.
template <typename Body>
_SF_Result application(Context& ctx, Body&& body) {
    struct Finish {
        Context& context;
        ~Finish() { context.onFinishOutsideApply(); }
    } finish{ctx};
    AutoRenderStatesRestorer restorer(&ctx);
    // Whatever scissor box the host left must not cut the engine's passes.
    glDisable(GL_SCISSOR_TEST);
    return body();
}

}  // namespace SaffraFilter
