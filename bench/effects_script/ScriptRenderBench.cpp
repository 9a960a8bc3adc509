// Costs of drawing from a script on the headless GL context (llvmpipe), at
// 1280x720: texture operations of the context called by a script, and a
// lightning path regenerated and drawn each frame. glFinish ends every
// iteration, so the time is the GPU's too.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "effects/render/Context.h"
#include "effects/script/core/LuaBinding.h"
#include "effects/script/core/LuaWrapper.h"
#include "effects/script/math/MathBindings.h"
#include "effects/script/scripted/EngineRecords.h"
#include "platform/opengl/GLContext.h"

namespace {

using namespace SaffraFilter;
using namespace SaffraFilter::LuaCpp;

// A script state over a context, with two 720p textures `a` and `b` (and
// their records) made by the script before `step` is timed.
class ScriptFrame {
public:
    explicit ScriptFrame(const char* step) {
        gl_ = platform::GLContext::create(platform::GLProfile::Compatibility);
        if (!gl_) return;
        current_ = std::make_unique<platform::GLContextCurrent>(*gl_);
        context_ = std::make_unique<Context>();
        InstallMathClasses();
        wrapper_ = std::make_unique<luaWrapper>();
        L_ = wrapper_->getRaw();
        RegisterEngineRecords(L_);
        objPush(L_, context_.get());
        lua_setglobal(L_, "ctx");
        const std::string setup = std::string(R"(
      a = ctx:createTexture(1280, 720) ra = a:toSFTexture()
      b = ctx:createTexture(1280, 720) rb = b:toSFTexture()
      ctx:bindFBO(ra) ctx:setClearColor(0.2, 0.4, 0.6, 1) ctx:clearColorBuffer()
    )") + step;
        ready_ = luaL_dostring(L_, setup.c_str()) == LUA_OK;
    }
    ~ScriptFrame() {
        if (L_ != nullptr) luaL_dostring(L_, "if lr then ctx:destroyLightningRenderer(lr) end");
        wrapper_.reset();
        if (context_) context_->destroyAllObjects();
        context_.reset();
    }
    bool ready() const { return ready_; }
    bool step() {
        lua_getglobal(L_, "step");
        const bool ok = lua_pcall(L_, 0, 0, 0) == LUA_OK;
        if (!ok) lua_pop(L_, 1);
        glFinish();
        return ok;
    }

private:
    std::shared_ptr<platform::GLContext> gl_;
    std::unique_ptr<platform::GLContextCurrent> current_;
    std::unique_ptr<Context> context_;
    std::unique_ptr<luaWrapper> wrapper_;
    lua_State* L_ = nullptr;
    bool ready_ = false;
};

void timeSteps(benchmark::State& state, const char* step) {
    ScriptFrame frame(step);
    if (!frame.ready()) {
        state.SkipWithError("no GL context or the script failed");
        return;
    }
    // The first step builds programs and buffers.
    if (!frame.step()) {
        state.SkipWithError("the step failed");
        return;
    }
    for (auto _ : state) frame.step();
}

void BM_ScriptCopyTexture720p(benchmark::State& state) {
    timeSteps(state, "function step() ctx:copyTexture(ra, rb) end");
}
BENCHMARK(BM_ScriptCopyTexture720p)->Unit(benchmark::kMillisecond);

void BM_ScriptBlendTexture720p(benchmark::State& state) {
    timeSteps(state, "function step() ctx:blendTexture(ra, ra, rb, 5, 0.5) end");
}
BENCHMARK(BM_ScriptBlendTexture720p)->Unit(benchmark::kMillisecond);

void BM_ScriptLightningDepth8(benchmark::State& state) {
    std::srand(1);
    timeSteps(state, R"(
    lr = ctx:createLightningRenderer()
    lr:setBegin(Vec3f.new(-0.8, 0, -5)) lr:setEnd(Vec3f.new(0.8, 0.2, -5))
    lr:setOffset(Vec3f.new(0, 0.6, 0)) lr:setDepth(8)
    function step()
      ctx:bindFBO(rb)
      lr:update()
      lr:render()
    end)");
}
BENCHMARK(BM_ScriptLightningDepth8)->Unit(benchmark::kMillisecond);

}  // namespace
