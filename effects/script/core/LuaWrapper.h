#pragma once
// One script state of a scripted effect: created and filled at construction,
// runs script files from disk or from effect packages, extends the module
// path, and on destruction runs the close handlers engine code registered for
// the state before closing it.

#include <functional>
#include <string>

#include "effects/script/core/Lua.h"

namespace SaffraFilter {
namespace LuaCpp {

class luaWrapper;

class luaWrapperPrivate {
 public:
  explicit luaWrapperPrivate(luaWrapper* owner) : owner(owner) {}
  // Creates the sandboxed state and publishes the script API in it.
  void init();

  luaWrapper* owner;
  lua_State* state = nullptr;
};

class luaWrapper {
 public:
  luaWrapper();
  ~luaWrapper();
  luaWrapper(const luaWrapper&) = delete;
  luaWrapper& operator=(const luaWrapper&) = delete;

  // Runs a script file; true when it loaded and ran, its results then left on
  // the stack. The file's directory becomes one its scripts may load from.
  bool dofile(const char* path);
  bool hasFunction(const char* name);
  // Appends a template to package.path; its directory becomes loadable.
  int addLuaPath(const char* path);
  lua_State* getRaw() const;

 private:
  luaWrapperPrivate* d;
};

using LuaStateCloseHandler = void (*)(lua_State*);
void RegisterLuaStateCloseHandler(lua_State* L, LuaStateCloseHandler handler);
// Runs and forgets the handlers of a state (the wrapper's destructor).
void RunLuaStateCloseHandlers(lua_State* L);

// Fills a fresh state the way every scripted effect's state is filled (the
// wrapper calls it; tests of single pieces may too).
void InitScriptState(lua_State* L);

// Adds a function that registers bound classes into every new state, run in
// the order added after the core values are in place.
void AddStateRegistration(void (*registration)(lua_State*));

}  // namespace LuaCpp
}  // namespace SaffraFilter
