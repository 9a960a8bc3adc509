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

struct _SF_FaceMesh;
struct _SF_FrameData;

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
    // Library work counts against the same budget: every kBytesPerInstruction
    // bytes a script allocates (copying strings, growing tables and buffers),
    // and every element a table function moves, compares or joins, counts as
    // one instruction.
    static constexpr size_t kBytesPerInstruction = 128;
    // Wall time an entry may take, whatever it spends it on: a backstop for
    // instructions whose cost grows with their operands (comparing long
    // strings), checked at every count of the hook (which counts in shorter
    // steps while the state holds long blocks) and after every library call
    // whose work grows with the heap or its operands. An entry made inside
    // another state's entry (a script applying an effect) shares what is left
    // of that entry's instructions and time.
    uint32_t millisecondsPerCall = 1000;
    uint32_t millisecondsPerLoad = 10000;
    // Bytes a state may hold while its script runs.
    size_t memoryBytes = size_t(256) << 20;
};
void SetScriptBudget(const ScriptBudget& budget);
ScriptBudget GetScriptBudget();

// What opens an entry: a call or a lookup of the engine's, a script load,
// or script code the engine did not ask for (a finaliser run while the
// engine works on the state, or at its close).
enum class EntryKind : uint8_t { kCall, kLoad, kUnasked };

// The engine's entry into the script of a budgeted state, for its lifetime:
// the outermost entry opens a fresh instruction budget and the memory bound
// holds while it lasts. Every entry runs under lua_pcall, so a refused
// allocation or the budget's error is caught. Unasked entries share one
// call's budget between two entries of the engine (and one at close), so
// however many finalisers run, together they are bounded. Outside entries
// the engine's own work on the state is never refused.
class ScriptEntry {
public:
    explicit ScriptEntry(lua_State* L, EntryKind kind = EntryKind::kCall);
    ~ScriptEntry();
    ScriptEntry(const ScriptEntry&) = delete;
    ScriptEntry& operator=(const ScriptEntry&) = delete;
    // True when the instructions this entry may run are spent already.
    bool spent() const;

private:
    struct StateBudget* budget_;
    bool unasked_ = false;
    uint8_t savedRefusal_ = 0;
};

// Runs `step` protected and as an entry: script code it reaches through a
// metamethod (of the globals, of a table a script made) is bounded like a
// call and its errors are caught. `step` gets the `nargs` values on top of
// the stack (popped) and returns how many results it leaves; `results` are
// kept. On failure nothing is left and `error` (when given) holds the text.
bool RunProtected(lua_State* L, int nargs, int results, int (*step)(lua_State*, void*), void* data,
                  std::string* error = nullptr);

// Pushes the global `name`, looked up as RunProtected runs a step (a
// metamethod of the globals is bounded); false and nothing pushed when the
// lookup failed.
bool GetGlobalProtected(lua_State* L, const char* name, std::string* error = nullptr);

// Runs the script function below the `args` values on top of the stack (all
// popped) as an unasked entry on a fresh thread of the state (the thread
// that reached it may run with hooks off, as Lua runs finalisers), so its
// instructions count; errors are logged against `what`, never raised.
void RunUnaskedScript(lua_State* L, int args, const char* what);

// Counts `units` instructions of library work against the running entry's
// budget; over it, raises the budget's error. Outside entries (and for
// states without a budget) it does nothing.
void ChargeScriptWork(lua_State* L, uint64_t units);

// Inside an entry, raises the budget's error when the entry has run past its
// wall time: library functions whose cost grows with the heap or their
// operands call it once they return.
void CheckScriptClock(lua_State* L);

// The bytes the state's allocator holds now (0 for a state without a budget).
uint64_t ScriptHeapBytes(lua_State* L);

// Engine storage (texture, buffer and pixel storage) that an object a script
// makes will hold, by its declared size. It counts against the state's
// memory bound together with the heap for as long as the object lives, so a
// script cannot make engine objects without end. Inside an entry, storage
// that would pass the bound raises the budget's error and nothing is
// counted; outside entries it is only counted. Release gives back what a
// destroyed object held.
void ChargeScriptStorage(lua_State* L, uint64_t bytes);
void ReleaseScriptStorage(lua_State* L, uint64_t bytes);
uint64_t ScriptStorageBytes(lua_State* L);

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

    // The face mesh's computed properties: the arrays the engine lent with
    // the frame, each pushed as one read-only array (1 result).
    static int SF_FaceMesh_vertices(lua_State* L, _SF_FaceMesh* mesh, const char* name);
    static int SF_FaceMesh_textureData(lua_State* L, _SF_FaceMesh* mesh, const char* name);
    static int SF_FaceMesh_textureDataExt(lua_State* L, _SF_FaceMesh* mesh, const char* name);

    // frame.arCameraData: a handle of the frame's AR camera block, with no
    // members (1 result).
    static int SF_FrameData_arCameraData(lua_State* L, _SF_FrameData* frame, const char* name);

    // Registrations of classes every state publishes, run on the state being
    // set up; each is defined with its classes' bindings.
    static void luaRegClass_Vec2f(lua_State* L);
    static void luaRegClass_Vec3f(lua_State* L);
    static void luaRegClass_Vec4f(lua_State* L);
    static void luaRegClass_Matrix4f(lua_State* L);
    // The sixteen scene classes and their constants, in dependency order.
    static void luaRegClass_ECS(lua_State* L);
    // ImageProc, SvgaPathData and TriangleSoup.
    static void luaRegClass_animation2d(lua_State* L);
    // The text forms of owned vectors and matrices (1 result).
    static int Vec2f_MetaClass_tostring(lua_State* L);
    static int Vec3f_MetaClass_tostring(lua_State* L);
    static int Vec4f_MetaClass_tostring(lua_State* L);
    static int Matrix4f_MetaClass_tostring(lua_State* L);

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

// Where, within the script interface a state is filled with, a group of
// classes registered by another part of the engine takes its turn.
enum class RegistrationPlace {
    kAfterGpuObjects,   // the vectors and matrices, after the frame buffer
    kAfterText,         // the face morph, after the text
    kAfterPlaneRender,  // the typed arrays, before the pixel buffer
    kEnd,               // the scene classes and what follows them
};

// Adds a function that registers bound classes into every new state at its
// place, run in the order added among those of the same place.
void AddStateRegistration(void (*registration)(lua_State*), RegistrationPlace place = RegistrationPlace::kEnd);
// Runs the registrations of one place in a state; a place runs once a state,
// so a second call (or the set-up's own pass) finds it done.
void RunStateRegistrations(lua_State* L, RegistrationPlace place);
// The engine's records, context and renderers: run by the set-up of every
// new state once installed; it runs the places between its own classes.
void SetStateCatalogue(void (*catalogue)(lua_State*));

}  // namespace LuaCpp
}  // namespace SaffraFilter
