// Scripts calling the bound engine classes with whatever arguments they
// like: each input is read as a few calls (at most eight), each naming a member of a
// class registered in the state (from the classes' own member records), a
// receiver and up to five arguments taken from a pool of values (numbers
// around the edges, texts, tables, typed arrays of several lengths, objects
// of the rendering classes, and whatever earlier calls returned). Every call
// must end in a result or a script error, on a real GL context; each is made
// as the engine makes its calls into a script, under the state's budgets.
//
// One script state serves a run of inputs, as one effect's state serves its
// frames: what an input's calls leave behind (objects made, records changed
// or destroyed) is what the next input's calls meet. The set-up (classes,
// the pool, the call list) is made once a state; each input only runs its
// calls. The state is renewed every few hundred inputs, so that objects the
// calls destroyed come back.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "effects/foundation/Log.h"
#include "effects/render/Context.h"
#include "effects/script/core/LuaBinding.h"
#include "effects/script/core/LuaSandbox.h"
#include "effects/script/core/LuaWrapper.h"
#include "effects/script/bindings/tests/BoundClasses.h"
#include "effects/script/core/tests/ConformanceWalk.h"
#include "effects/script/math/MathBindings.h"
#include "effects/script/scripted/EngineRecords.h"
#include "platform/opengl/GLContext.h"
#include "fuzz/effects_script/StatefulTarget.h"

namespace {

using namespace SaffraFilter;
using namespace SaffraFilter::LuaCpp;

constexpr char kDriver[] = R"(
local members = ...
local calls = {}
for cls, list in pairs(members) do
  for name, info in pairs(list) do
    if (info.kind == 1 or info.kind == 2) and name:sub(1, 8) ~= 'operator' then
      calls[#calls + 1] = {cls, name, info.kind}
    end
  end
end
table.sort(calls, function(a, b) return a[1] .. ':' .. a[2] < b[1] .. ':' .. b[2] end)
local function filled(kind, n, step)
  local a, t = kind.new(n), {}
  for i = 1, n do t[i] = (i * step) % 5 end
  if n > 0 then a:copyFromTable(t) end
  return a
end
local function floats(n) return filled(FloatArray, n, 0.25) end
local function shorts(n) return filled(Uint16Array, n, 1) end
local function ints(n) return filled(IntArray, n, 1) end
local tex = ctx:createTexture(4, 4)
local rec = tex:toSFTexture()
local instances = {
  Context = ctx, Texture = tex, SF_Texture = rec, Program = ctx:sharedCopyPass(), Render = ctx:sharedQuadRender(),
  Engine = ctx:engine3d(), Camera = ctx:engine3d():camera(), Config = ctx:config(),
  Buffer = ctx:createVertexBuffer(floats(8), STATIC_DRAW), FrameBuffer = ctx:createFrameBuffer(),
  RenderBuffer = ctx:createColorRenderBuffer(4, 4), LightningRenderer = ctx:createLightningRenderer(),
  SF_FrameData = SF_FrameData.new(),
}
local pool = {
  -- Counts stay small enough that a draw a script asks for ends quickly;
  -- the large values wrap or turn negative on their way to 32 bits.
  0, 1, 2, 3, 4, 7, 16, 64, 300, -1, -70000, -2147483648, 2^31, 2^63, 0.5, -2.5,
  0/0, math.huge, -math.huge, '', 'x', package_dir .. '/none.png', '../x', true, false, {}, {1, 2, 3}, {rec},
  floats(0), floats(1), floats(9), floats(64), shorts(0), shorts(3), shorts(64), ints(0), ints(6), ByteArray.new(0),
  ByteArray.new(64), SFHandleArray.new(2), i64.new(5), Vec2f.new(1, 2), Vec3f.new(1, 2, 3), Vec4f.new(), Color.new(),
  Matrix4f.new(), Quaternion.new(), AnimationCurve.new(), Gradient.new(),
}
for _, name in ipairs({'Buffer', 'Camera', 'Config', 'Context', 'Engine', 'FrameBuffer', 'LightningRenderer', 'Program',
                       'Render', 'RenderBuffer', 'SF_FrameData', 'SF_Texture', 'Texture'}) do
  pool[#pool + 1] = instances[name]
end
local base = #pool
function run(bytes)
  local at = 1
  local function byte()
    local b = bytes:byte(at) or 0
    at = at + 1
    return b
  end
  local made = 0
  while at <= #bytes and #calls > 0 and made < 8 do
    made = made + 1
    local call = calls[(byte() * 256 + byte()) % #calls + 1]
    local cls, name = call[1], call[2]
    local pick = byte()
    local receiver = instances[cls]
    if receiver == nil or pick % 4 == 0 then receiver = pool[pick % #pool + 1] end
    if receiver == nil then receiver = _G[cls] end
    local args, n = {}, byte() % 6
    for i = 1, n do args[i] = pool[byte() % (#pool + 1) + 1] end
    local f = (type(receiver) == 'table' and rawget(receiver, name)) or
              (type(receiver) == 'userdata' and pcall(function() return receiver[name] end) and receiver[name]) or
              (type(_G[cls]) == 'table' and rawget(_G[cls], name))
    if type(f) == 'function' then
      local ok, result
      if call[3] == 2 then ok, result = entered(f, table.unpack(args, 1, n))
      else ok, result = entered(f, receiver, table.unpack(args, 1, n)) end
      if ok and result ~= nil and #pool < base + 16 then pool[#pool + 1] = result end
    end
  end
  -- What the calls returned goes with the input; what they did stays.
  for i = #pool, base + 1, -1 do pool[i] = nil end
end
)";

// Inputs a state serves before a fresh one takes over.
constexpr int kInputsPerState = 1024;

struct World {
    std::shared_ptr<platform::GLContext> gl;
    std::unique_ptr<platform::GLContextCurrent> current;
    std::unique_ptr<Context> context;
    std::string dir;
    std::unique_ptr<luaWrapper> state;
    int served = 0;
};

World* world() {
    static World* w = [] {
        auto* made = new World;
        SetLogCallback([](const char*) {});
        made->gl = platform::GLContext::create(platform::GLProfile::Compatibility);
        if (!made->gl) abort();
        made->current = std::make_unique<platform::GLContextCurrent>(*made->gl);
        made->context = std::make_unique<Context>();
        InstallMathClasses();
        const auto d = std::filesystem::temp_directory_path() / "orvane-fuzz-script-bindings";
        std::filesystem::create_directories(d);
        made->dir = d.string();
        return made;
    }();
    return w;
}

// A state with the classes, the pool and run(bytes) in place.
lua_State* freshState(World* w) {
    w->state.reset();  // what the last state made goes back first
    w->context->unbindFBO();
    while (glGetError() != GL_NO_ERROR) {}
    w->state = std::make_unique<luaWrapper>();
    w->served = 0;
    lua_State* L = w->state->getRaw();
    RegisterEngineRecords(L);
    AddScriptRoot(L, w->dir);
    objPush(L, w->context.get());
    lua_setglobal(L, "ctx");
    lua_pushstring(L, w->dir.c_str());
    lua_setglobal(L, "package_dir");
    // pcall(f, ...) as the engine calls into a script: each call an entry of
    // its own, under the state's budgets (outside entries nothing is refused).
    lua_pushcfunction(L, testing::EnteredPcall);
    lua_setglobal(L, "entered");
    if (luaL_loadstring(L, kDriver) != LUA_OK) abort();
    // Every bound member of every class the state registered, read from the
    // classes' own member records; a class not named there would go unfuzzed.
    const std::string unlisted = testing::Join<testing::CoreClasses, testing::MathClasses, testing::RecordClasses,
                                               testing::RenderClasses>::PushMembers(L);
    if (!unlisted.empty()) {
        fprintf(stderr, "driver set-up: %s", unlisted.c_str());
        abort();
    }
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
        fprintf(stderr, "driver set-up failed: %s\n", lua_tostring(L, -1));
        abort();
    }
    return L;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    TurnOffPerInputLeakCheck(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    World* w = world();
    lua_State* L = w->state != nullptr && w->served < kInputsPerState ? w->state->getRaw() : freshState(w);
    ++w->served;
    lua_getglobal(L, "run");
    lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
    // Script errors are the expected end of most calls; the driver itself
    // must not fail.
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
        fprintf(stderr, "driver failed: %s\n", lua_tostring(L, -1));
        abort();
    }
    lua_settop(L, 0);
    w->context->unbindFBO();
    while (glGetError() != GL_NO_ERROR) {}
    return 0;
}
