// The render-state snapshot a script takes and puts back, the context's
// legacy node engine and its camera.

#include "effects/foundation/Log.h"
#include "effects/foundation/MathTypes.h"
#include "effects/model/Camera.h"
#include "effects/render/Context.h"
#include "effects/render/RenderStatesRestorer.h"
#include "effects/rendertree/Engine.h"
#include "effects/script/bindings/RenderBindings.h"
#include "effects/script/core/LuaBinding.h"
#include "effects/script/core/TypedArrays.h"

namespace SaffraFilter {
namespace LuaCpp {

// The context owns its engine and the engine its camera.
template <>
struct ReleasePolicy<Engine> {
    static void release(Engine*) {}
};
template <>
struct ReleasePolicy<Camera> {
    static void release(Camera*) {}
};

namespace {

// A matrix of 16 floats from the script's array; a shorter one is refused.
template <void (Camera::*Set)(const float*)>
void setMatrix(Camera& camera, ArrayRef<const float> values) {
    if (values.count < 16) {
        _LogError("SaffraFilter", "Camera, a matrix needs 16 floats, the array holds %zu.", values.count);
        return;
    }
    (camera.*Set)(values.data);
}

}  // namespace

void RegisterContextEngine(lua_State* L) { class_def<Context>(L).method("engine3d", &Context::engine3d); }

void RegisterSceneBindings(lua_State* L) {
    reg_cclass<RenderStatesRestorer>::reg(L, "RenderStatesRestorer", "", "", "3.6")
        .constructor<>("constructor, no param", "3.2", 0)
        .method("save", &RenderStatesRestorer::save, "", "3.6", "", "", 0)
        .method("restore", &RenderStatesRestorer::restore, "", "3.6", "", "", 0);
    reg_cclass<Engine>::reg(L, "Engine", "", "", "3.6").method("camera", &Engine::camera, "", "3.6", "", "", 0);
    reg_cclass<Camera>::reg(L, "Camera", "", "", "3.6")
        .method("setLookAt", &Camera::setLookAt, "", "3.6", "", "", 0)
        .method("setViewMatrix", &setMatrix<&Camera::setViewMatrix>, "", "3.6", "", "", 0)
        .method("setProjectionMatrix", &setMatrix<&Camera::setProjectionMatrix>, "", "3.6", "", "", 0)
        .method("projToWorld", &Camera::projToWorld, "", "3.6", "", "", 0)
        .method("worldToProj", &Camera::worldToProj, "", "3.6", "", "", 0)
        .method("getViewMat", &Camera::getViewMat, "", "3.6", "", "", 0)
        .method("getProjMat", &Camera::getProjMat, "", "3.6", "", "", 0);
}

}  // namespace LuaCpp
}  // namespace SaffraFilter
