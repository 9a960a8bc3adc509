// Costs of drawing from a script on the headless GL context (llvmpipe), at
// 1280x720: texture operations of the context called by a script, and a
// lightning path regenerated and drawn each frame. glFinish ends every
// iteration, so the time is the GPU's too. The frame-data question a script
// asks every frame is counted in heap blocks as well (operator new is
// counted below; the script state's own memory is not).

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "effects/render/Context.h"
#include "effects/script/core/LuaBinding.h"
#include "effects/script/core/LuaWrapper.h"
#include "effects/script/math/MathBindings.h"
#include "effects/script/scripted/EngineRecords.h"
#include "platform/opengl/GLContext.h"

namespace {
std::atomic<uint64_t> g_allocs{0};
}  // namespace

void* operator new(std::size_t n) {
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
// These replace the global ones, so the memory freed here did come from
// malloc; the compiler's mismatch check cannot see that.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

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

// 1000 questions a step, each naming three ids (0 names no handler and is
// skipped), as a script that gathers its handlers' needs every frame asks.
void BM_ScriptRequiredFrameData(benchmark::State& state) {
    ScriptFrame frame(R"(
    ids = {0, 0, 0}
    function step() for i = 1, 1000 do ctx:getRequiredFrameData(ids) end end)");
    if (!frame.ready() || !frame.step()) {
        state.SkipWithError("no GL context or the script failed");
        return;
    }
    const uint64_t before = g_allocs.load();
    uint64_t steps = 0;
    for (auto _ : state) {
        frame.step();
        ++steps;
    }
    state.counters["allocs_per_call"] =
        benchmark::Counter(static_cast<double>(g_allocs.load() - before) / static_cast<double>(steps * 1000));
}
BENCHMARK(BM_ScriptRequiredFrameData)->Unit(benchmark::kMicrosecond);

}  // namespace
