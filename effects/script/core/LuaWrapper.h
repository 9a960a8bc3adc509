#pragma once
// One script state of a scripted effect: created and filled at construction,
// runs script files from disk or from effect packages, extends the module
// path, and on destruction runs the close handlers engine code registered for
// the state before closing it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "effects/script/core/Lua.h"

namespace SaffraFilter {
namespace LuaCpp {

class luaWrapper;

// Run-time bounds of every script state (settings: a state takes the values
// current when it is made). A script over a bound gets a script error; the
// engine then goes on without it (a filter passes its frame through).
struct ScriptBudget {
  // VM instructions one call from the engine into a script may run: about
  // 6 ms of plain arithmetic here, well under a frame interval (library
  // functions a script calls count as one instruction each).
  uint64_t instructionsPerCall = 1000000;
  // VM instructions loading and running a script file may take.
  uint64_t instructionsPerLoad = 100000000;
  // Bytes a state may hold while its script runs.
  size_t memoryBytes = size_t(256) << 20;
};
void SetScriptBudget(const ScriptBudget& budget);
ScriptBudget GetScriptBudget();

// The engine's entry into the script of a budgeted state (a call or a load),
// for its lifetime: the outermost entry opens a fresh instruction budget and
// the memory bound holds while it lasts. Outside entries the engine's own
// work on the state is never refused.
class ScriptEntry {
 public:
  ScriptEntry(lua_State* L, bool load = false);
  ~ScriptEntry();
  ScriptEntry(const ScriptEntry&) = delete;
  ScriptEntry& operator=(const ScriptEntry&) = delete;

 private:
  struct StateBudget* budget_;
};

// After a failed entry: true when the failure was the script running over
// a budget. The first such failure of a state is logged (against
// `function`), later ones are not.
bool ReportBudgetFailure(lua_State* L, const char* function);

class luaWrapperPrivate {
 public:
  explicit luaWrapperPrivate(luaWrapper* owner);
  ~luaWrapperPrivate();
  // Creates the sandboxed state and publishes the script API in it.
  void init();

  luaWrapper* owner;
  lua_State* state = nullptr;
  // Outlives the state: its allocator and hook read it until lua_close ends.
  std::unique_ptr<StateBudget> budget;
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
