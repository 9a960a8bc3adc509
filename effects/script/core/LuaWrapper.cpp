#include "effects/script/core/LuaWrapper.h"

#include <cstdlib>
#include <string>

#include <map>
#include <mutex>
#include <vector>

#include "effects/foundation/Data.h"
#include "effects/foundation/FileUtils.h"
#include "effects/foundation/Log.h"
#include "effects/foundation/PackageManager.h"
#include "effects/script/core/LuaBinding.h"
#include "effects/script/core/LuaConstants.h"
#include "effects/script/core/LuaJson.h"
#include "effects/script/core/LuaLoader.h"
#include "effects/script/core/LuaSandbox.h"
#include "effects/script/core/LuaValues.h"
#include "effects/script/core/TypedArrays.h"

namespace SaffraFilter {
namespace LuaCpp {

namespace {

std::mutex& closeMutex() {
  static auto* m = new std::mutex;  // never destroyed: states may close at exit
  return *m;
}
std::map<lua_State*, std::vector<LuaStateCloseHandler>>& closeHandlers() {
  static auto* m = new std::map<lua_State*, std::vector<LuaStateCloseHandler>>;
  return *m;
}

std::mutex& registrationMutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::vector<void (*)(lua_State*)>& registrations() {
  static auto* v = new std::vector<void (*)(lua_State*)>;
  return *v;
}

std::string parentOf(const std::string& path) {
  std::string parent;
  if (GetParentPath(path, parent)) return parent;
  return ".";
}

}  // namespace

// ---------------------------------------------------------------------------
// Budgets.

namespace {
constexpr int kHookInterval = 1000;
enum Refusal : uint8_t { kNoRefusal = 0, kInstructionRefusal = 1, kMemoryRefusal = 2 };

std::mutex& budgetMutex() {
  static auto* m = new std::mutex;
  return *m;
}
ScriptBudget& currentBudget() {
  static auto* b = new ScriptBudget;
  return *b;
}
}  // namespace

struct StateBudget {
  ScriptBudget limits;
  size_t used = 0;
  uint64_t allowed = 0;
  uint64_t counted = 0;
  int depth = 0;
  uint8_t refused = kNoRefusal;
  bool reported = false;
};

namespace {

void* boundedAlloc(void* ud, void* ptr, size_t osize, size_t nsize) {
  auto* b = static_cast<StateBudget*>(ud);
  const size_t old = ptr != nullptr ? osize : 0;
  if (nsize == 0) {
    b->used -= old;
    std::free(ptr);
    return nullptr;
  }
  if (b->depth > 0 && nsize > old && b->used - old + nsize > b->limits.memoryBytes) {
    b->refused = kMemoryRefusal;
    return nullptr;
  }
  void* p = std::realloc(ptr, nsize);
  if (p != nullptr) b->used = b->used - old + nsize;
  return p;
}

StateBudget* budgetOf(lua_State* L) {
  void* ud = nullptr;
  return lua_getallocf(L, &ud) == &boundedAlloc ? static_cast<StateBudget*>(ud) : nullptr;
}

void countHook(lua_State* L, lua_Debug*) {
  StateBudget* b = budgetOf(L);
  if (b == nullptr || b->depth == 0) return;
  b->counted += static_cast<uint64_t>(lua_gethookcount(L));
  if (b->counted <= b->allowed) return;
  b->refused = kInstructionRefusal;
  // From now on every instruction of this entry raises again, so a script
  // that catches the error cannot go on.
  lua_sethook(L, countHook, LUA_MASKCOUNT, 1);
  luaL_error(L, "the script ran over its instruction budget");
}

}  // namespace

void SetScriptBudget(const ScriptBudget& budget) {
  std::lock_guard<std::mutex> lock(budgetMutex());
  currentBudget() = budget;
}

ScriptBudget GetScriptBudget() {
  std::lock_guard<std::mutex> lock(budgetMutex());
  return currentBudget();
}

ScriptEntry::ScriptEntry(lua_State* L, bool load) : budget_(L != nullptr ? budgetOf(L) : nullptr) {
  if (budget_ == nullptr || budget_->depth++ > 0) return;
  budget_->counted = 0;
  budget_->refused = kNoRefusal;
  budget_->allowed = load ? budget_->limits.instructionsPerLoad : budget_->limits.instructionsPerCall;
  lua_sethook(L, countHook, LUA_MASKCOUNT, kHookInterval);
}

ScriptEntry::~ScriptEntry() {
  if (budget_ != nullptr) --budget_->depth;
}

bool ReportBudgetFailure(lua_State* L, const char* function) {
  StateBudget* b = L != nullptr ? budgetOf(L) : nullptr;
  if (b == nullptr || b->refused == kNoRefusal) return false;
  if (!b->reported) {
    b->reported = true;
    if (b->refused == kInstructionRefusal)
      _LogError("SaffraFilter",
                "Call lua [%s] error: the script ran over its budget of %llu instructions a call; it is stopped "
                "and the engine goes on without it.",
                function != nullptr ? function : "?", static_cast<unsigned long long>(b->allowed));
    else
      _LogError("SaffraFilter",
                "Call lua [%s] error: the script ran over its budget of %zu bytes; it is stopped and the engine "
                "goes on without it.",
                function != nullptr ? function : "?", b->limits.memoryBytes);
  }
  return true;
}

void RegisterLuaStateCloseHandler(lua_State* L, LuaStateCloseHandler handler) {
  std::lock_guard<std::mutex> lock(closeMutex());
  closeHandlers()[L].push_back(handler);
}

void RunLuaStateCloseHandlers(lua_State* L) {
  std::lock_guard<std::mutex> lock(closeMutex());
  auto it = closeHandlers().find(L);
  if (it == closeHandlers().end()) return;
  for (LuaStateCloseHandler h : it->second) h(L);
  closeHandlers().erase(it);
}

void AddStateRegistration(void (*registration)(lua_State*)) {
  std::lock_guard<std::mutex> lock(registrationMutex());
  registrations().push_back(registration);
}

void InitScriptState(lua_State* L) {
  OpenSandboxedLibs(L);
  luaL_newmetatable(L, kLibTable);
  lua_pop(L, 1);
  Integer64::Register2Lua(L);
  luaL_requiref(L, "Json", luaopen_Json, 1);
  lua_pop(L, 1);
  lua_regConstArrayLib(L);
  lua_ext_set_path_checker(lua_path_checker);
  lua_ext_set_file_loader(lua_file_loader);
  RegisterGlobalFunctions(L);
  reg_cclass<Integer64>::reg(L, "Integer64", "", "", "3.6")
      .method("toString", +[](Integer64& v) { return std::to_string(v.getValue()); })
      .method("getValue", &Integer64::getValue);
  RegisterTypedArrays(L);
  std::vector<void (*)(lua_State*)> regs;
  {
    std::lock_guard<std::mutex> lock(registrationMutex());
    regs = registrations();
  }
  for (auto r : regs) r(L);
  RegisterEnumConstants(L);
}

luaWrapperPrivate::luaWrapperPrivate(luaWrapper* owner) : owner(owner) {}
luaWrapperPrivate::~luaWrapperPrivate() = default;

void luaWrapperPrivate::init() {
  budget = std::make_unique<StateBudget>();
  budget->limits = GetScriptBudget();
  state = lua_newstate(boundedAlloc, budget.get());
  if (state != nullptr) {
    // What luaL_newstate installs besides its allocator.
    lua_atpanic(state, [](lua_State* L) -> int {
      const char* message = lua_tostring(L, -1);
      _LogError("SaffraFilter", "unprotected error in a script state: %s", message != nullptr ? message : "?");
      return 0;
    });
    lua_sethook(state, countHook, LUA_MASKCOUNT, kHookInterval);
  }
  if (state == nullptr) {
    _LogError("SaffraFilter", "cannot create a script state");
    return;
  }
  InitScriptState(state);
}

luaWrapper::luaWrapper() : d(new luaWrapperPrivate(this)) { d->init(); }

luaWrapper::~luaWrapper() {
  if (d->state != nullptr) {
    RunLuaStateCloseHandlers(d->state);
    lua_close(d->state);
    d->state = nullptr;
  }
  delete d;
}

lua_State* luaWrapper::getRaw() const { return d->state; }

namespace {
int loadProtected(lua_State* L) {
  const char* path = static_cast<const char*>(lua_touserdata(L, 1));
  if (LuaCpp::luaL_loadfilex(L, path, nullptr) != LUA_OK) return lua_error(L);
  return 1;
}
}  // namespace

bool luaWrapper::dofile(const char* path) {
  lua_State* L = d->state;
  if (L == nullptr || path == nullptr) return false;
  const int base = lua_gettop(L);
  AddScriptRoot(L, parentOf(path));
  int status;
  if (PackageManager::getInstance()->isPackage(path)) {
    Data data = GetDataFromFile(path);
    if (data.isNull() || data.getSize() > UINT32_MAX) {
      _LogError("SaffraFilter", "Lua file data is null");
      return false;
    }
    status = luaL_loadstringex(L, reinterpret_cast<const char*>(data.getBytes()),
                               static_cast<uint32_t>(data.getSize()));
  } else {
    // The file-loader hook raises when it cannot supply the file.
    lua_pushcfunction(L, loadProtected);
    lua_pushlightuserdata(L, const_cast<char*>(path));
    status = lua_pcall(L, 1, 1, 0);
  }
  if (status == LUA_OK) {
    ScriptEntry entry(L, true);
    status = lua_pcall(L, 0, LUA_MULTRET, 0);
  }
  if (status == LUA_OK) return true;
  ReportBudgetFailure(L, path);
  const char* message = lua_tostring(L, -1);
  _LogError("SaffraFilter", "%s\n", message != nullptr ? message : "(error object is not a string)");
  lua_settop(L, base);
  return false;
}

bool luaWrapper::hasFunction(const char* name) {
  lua_State* L = d->state;
  if (L == nullptr || name == nullptr) return false;
  lua_getglobal(L, name);
  const bool isFunction = lua_isfunction(L, -1);
  lua_pop(L, 1);
  return isFunction;
}

int luaWrapper::addLuaPath(const char* path) {
  lua_State* L = d->state;
  if (L == nullptr || path == nullptr) return 0;
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "path");
  std::string value = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "";
  lua_pop(L, 1);
  value += ";";
  value += path;
  lua_pushlstring(L, value.data(), value.size());
  lua_setfield(L, -2, "path");
  lua_pop(L, 1);
  AddScriptRoot(L, parentOf(path));
  return 0;
}

}  // namespace LuaCpp
}  // namespace SaffraFilter
