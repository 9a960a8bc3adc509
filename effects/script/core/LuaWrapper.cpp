#include "effects/script/core/LuaWrapper.h"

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

void luaWrapperPrivate::init() {
  state = luaL_newstate();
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
  if (status == LUA_OK) status = lua_pcall(L, 0, LUA_MULTRET, 0);
  if (status == LUA_OK) return true;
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
