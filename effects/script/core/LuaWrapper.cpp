#include "effects/script/core/LuaWrapper.h"

#include <time.h>

#include <algorithm>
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
struct PlacedRegistration {
    void (*registration)(lua_State*);
    RegistrationPlace place;
};
std::vector<PlacedRegistration>& registrations() {
    static auto* v = new std::vector<PlacedRegistration>;
    return *v;
}
void (*&stateCatalogue())(lua_State*) {
    static void (*catalogue)(lua_State*) = nullptr;
    return catalogue;
}
// The registry table of the places a state has run.
constexpr char kPlacesRun[] = "saffrafilter.registrationPlaces";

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
constexpr size_t kSmallAllocation = 1024;
// One VM instruction may compare a string as long as the longest the state
// holds (a comparison of two 60 MB strings takes milliseconds): once the
// state has made strings longer than this, the hook counts in steps that
// shrink with them, so that one step of the hook stays within a few tens of
// milliseconds and the clock is read in time.
constexpr size_t kQuickOperandBytes = size_t(64) << 10;
enum Refusal : uint8_t { kNoRefusal = 0, kInstructionRefusal = 1, kMemoryRefusal = 2, kTimeRefusal = 3 };

// Milliseconds of a coarse monotonic clock (cheap enough for every hook).
uint64_t nowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000u + static_cast<uint64_t>(t.tv_nsec) / 1000000u;
}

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
    // Engine storage held by objects the state's scripts made (textures,
    // buffers): it shares the memory bound with the heap.
    uint64_t storage = 0;
    uint64_t allowed = 0;
    uint64_t counted = 0;
    // When the outermost entry began, and its wall-time bound.
    uint64_t startedMs = 0;
    uint64_t allowedMs = 0;
    // What unasked entries used since the engine's last call began.
    uint64_t unaskedCounted = 0;
    int depth = 0;
    // The thread the outermost entry runs on.
    lua_State* entryThread = nullptr;
    // The longest string the allocator made (a bound on any operand).
    size_t largest = 0;
    // The entry of another state this state's outermost entry runs inside (a
    // script that made or applied an effect from its call): the nested entry
    // may spend no more than the outer one has left, and what it spent is
    // charged to the outer one.
    StateBudget* outer = nullptr;
    uint8_t refused = kNoRefusal;
    bool reported = false;
    // A collection the storage bound asked for is running.
    bool collecting = false;
};

namespace {

// The outermost entries of the states of this thread, innermost last.
thread_local std::vector<StateBudget*> t_openEntries;

void countHook(lua_State* L, lua_Debug*);

// How many instructions the hook lets run between its counts.
int hookInterval(const StateBudget* b) {
    const size_t longest = std::min(b->largest, b->used);
    if (longest <= kQuickOperandBytes) return kHookInterval;
    const uint64_t steps = uint64_t(kHookInterval) * kQuickOperandBytes / longest;
    return steps < 1 ? 1 : static_cast<int>(steps);
}

void* boundedAlloc(void* ud, void* ptr, size_t osize, size_t nsize) {
    auto* b = static_cast<StateBudget*>(ud);
    const size_t old = ptr != nullptr ? osize : 0;
    if (nsize == 0) {
        b->used -= old;
        std::free(ptr);
        return nullptr;
    }
    if (b->depth > 0 && nsize > old) {
        if (b->storage > b->limits.memoryBytes || b->used - old + nsize > b->limits.memoryBytes - b->storage) {
            b->refused = kMemoryRefusal;
            return nullptr;
        }
        // Bytes copied or cleared are work; with the budget spent nothing grows
        // but by the little the budget's own error needs.
        b->counted += (nsize - old) / ScriptBudget::kBytesPerInstruction;
        if (b->counted > b->allowed && nsize - old > kSmallAllocation) {
            if (b->refused == kNoRefusal) b->refused = kInstructionRefusal;
            return nullptr;
        }
    }
    void* p = std::realloc(ptr, nsize);
    if (p == nullptr) return p;
    b->used = b->used - old + nsize;
    // A new object's kind comes as osize: only strings are operands whose
    // length one instruction walks (comparisons).
    if (ptr == nullptr && osize == LUA_TSTRING && nsize > b->largest) {
        b->largest = nsize;
        // The instructions right after this one may already take its length.
        if (b->depth > 0 && b->entryThread != nullptr && nsize > kQuickOperandBytes && b->refused == kNoRefusal)
            lua_sethook(b->entryThread, countHook, LUA_MASKCOUNT, hookInterval(b));
    }
    return p;
}

StateBudget* budgetOf(lua_State* L) {
    void* ud = nullptr;
    return lua_getallocf(L, &ud) == &boundedAlloc ? static_cast<StateBudget*>(ud) : nullptr;
}

void stopEntry(StateBudget* b, lua_State* L);

void countHook(lua_State* L, lua_Debug*) {
    StateBudget* b = budgetOf(L);
    if (b == nullptr || b->depth == 0) return;
    b->counted += static_cast<uint64_t>(lua_gethookcount(L));
    if (b->counted <= b->allowed) {
        if (nowMs() - b->startedMs <= b->allowedMs) {
            const int interval = hookInterval(b);
            if (interval != lua_gethookcount(L)) lua_sethook(L, countHook, LUA_MASKCOUNT, interval);
            return;
        }
        if (b->refused == kNoRefusal) b->refused = kTimeRefusal;
        b->counted = b->allowed + 1;
        stopEntry(b, L);
        luaL_error(L, "the script ran over its time budget");
    }
    // The first refusal of an entry is the one reported.
    if (b->refused == kNoRefusal) b->refused = kInstructionRefusal;
    stopEntry(b, L);
    luaL_error(L, "the script ran over its instruction budget");
}

// From now on every instruction of this entry raises again, on the thread
// that ran over and on the entry's own, so a script that catches the error
// (in a pcall, a coroutine, a finaliser) cannot go on.
void stopEntry(StateBudget* b, lua_State* L) {
    lua_sethook(L, countHook, LUA_MASKCOUNT, 1);
    if (b->entryThread != nullptr && b->entryThread != L) lua_sethook(b->entryThread, countHook, LUA_MASKCOUNT, 1);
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

ScriptEntry::ScriptEntry(lua_State* L, EntryKind kind) : budget_(L != nullptr ? budgetOf(L) : nullptr) {
    if (budget_ == nullptr || budget_->depth++ > 0) return;
    budget_->allowed =
        kind == EntryKind::kLoad ? budget_->limits.instructionsPerLoad : budget_->limits.instructionsPerCall;
    budget_->allowedMs =
        kind == EntryKind::kLoad ? budget_->limits.millisecondsPerLoad : budget_->limits.millisecondsPerCall;
    budget_->startedMs = nowMs();
    if (kind == EntryKind::kUnasked) {
        unasked_ = true;
        savedRefusal_ = budget_->refused;
        budget_->counted = budget_->unaskedCounted;
    } else {
        budget_->counted = 0;
        budget_->unaskedCounted = 0;
    }
    budget_->refused = kNoRefusal;
    budget_->entryThread = L;
    // Inside another state's entry this one gets at most what that one has
    // left, of instructions and of time.
    budget_->outer = t_openEntries.empty() ? nullptr : t_openEntries.back();
    if (const StateBudget* o = budget_->outer) {
        const uint64_t left = o->counted < o->allowed ? o->allowed - o->counted : 0;
        const uint64_t end = o->startedMs + o->allowedMs;
        const uint64_t leftMs = end > budget_->startedMs ? end - budget_->startedMs : 0;
        if (left < budget_->allowed - std::min(budget_->allowed, budget_->counted))
            budget_->allowed = budget_->counted + left;
        budget_->allowedMs = std::min<uint64_t>(budget_->allowedMs, leftMs);
        if (left == 0 || leftMs == 0) budget_->counted = budget_->allowed + 1;
    }
    t_openEntries.push_back(budget_);
    // A spent budget stops the entry's first instruction.
    lua_sethook(L, countHook, LUA_MASKCOUNT, spent() ? 1 : hookInterval(budget_));
}

ScriptEntry::~ScriptEntry() {
    if (budget_ == nullptr || --budget_->depth > 0) return;
    budget_->entryThread = nullptr;
    if (!t_openEntries.empty() && t_openEntries.back() == budget_) t_openEntries.pop_back();
    if (StateBudget* o = budget_->outer) {
        // The outer entry paid for this one: its own hook stops it if that was
        // too much.
        const uint64_t spentHere = budget_->counted > budget_->allowed ? budget_->allowed : budget_->counted;
        o->counted += unasked_ ? spentHere - std::min(spentHere, budget_->unaskedCounted) : spentHere;
        budget_->outer = nullptr;
    }
    if (!unasked_) return;
    budget_->unaskedCounted = budget_->counted;
    // The engine's own report of its last call still reads that call's refusal.
    budget_->refused = savedRefusal_;
}

void ChargeScriptWork(lua_State* L, uint64_t units) {
    StateBudget* b = budgetOf(L);
    if (b == nullptr || b->depth == 0) return;
    b->counted += units;
    if (b->counted <= b->allowed) return;
    // The first refusal of an entry is the one reported.
    if (b->refused == kNoRefusal) b->refused = kInstructionRefusal;
    stopEntry(b, L);
    luaL_error(L, "the script ran over its instruction budget");
}

void CheckScriptClock(lua_State* L) {
    StateBudget* b = budgetOf(L);
    if (b == nullptr || b->depth == 0 || nowMs() - b->startedMs <= b->allowedMs) return;
    if (b->refused == kNoRefusal) b->refused = kTimeRefusal;
    b->counted = b->allowed + 1;
    stopEntry(b, L);
    luaL_error(L, "the script ran over its time budget");
}

void ChargeScriptStorage(lua_State* L, uint64_t bytes) {
    StateBudget* b = budgetOf(L);
    if (b == nullptr) return;
    // Making (and clearing) storage takes time that grows with its size and
    // the hook does not see: a loop making and dropping large arrays ran a
    // call for seconds between two of its counts. Past the entry's time no
    // more is made.
    CheckScriptClock(L);
    auto passes = [&] {
        const uint64_t held = b->used + b->storage;
        return bytes > b->limits.memoryBytes || held > b->limits.memoryBytes - bytes;
    };
    // Storage of objects the script let go of goes back only when they are
    // collected, which the heap's own pace does not hasten: a script making
    // short-lived arrays or copies would be refused while its garbage holds
    // the bound. A full collection comes first, as the heap's allocator does
    // before it refuses.
    if (b->depth > 0 && passes() && bytes <= b->limits.memoryBytes && !b->collecting) {
        b->collecting = true;
        lua_gc(L, LUA_GCCOLLECT, 0);
        b->collecting = false;
    }
    if (b->depth > 0 && passes()) {
        if (b->refused == kNoRefusal) b->refused = kMemoryRefusal;
        const std::string message = "not enough memory: " + std::to_string(bytes) +
                                    " bytes more of engine storage would pass the script's " +
                                    std::to_string(b->limits.memoryBytes);
        lua_pushlstring(L, message.data(), message.size());
        lua_error(L);
    }
    b->storage = bytes > UINT64_MAX - b->storage ? UINT64_MAX : b->storage + bytes;
}

void ReleaseScriptStorage(lua_State* L, uint64_t bytes) {
    StateBudget* b = L != nullptr ? budgetOf(L) : nullptr;
    if (b != nullptr) b->storage -= std::min(b->storage, bytes);
}

uint64_t ScriptStorageBytes(lua_State* L) {
    const StateBudget* b = budgetOf(L);
    return b != nullptr ? b->storage : 0;
}

uint64_t ScriptHeapBytes(lua_State* L) {
    const StateBudget* b = budgetOf(L);
    return b != nullptr ? b->used : 0;
}

bool ScriptEntry::spent() const { return budget_ != nullptr && budget_->counted > budget_->allowed; }

namespace {
struct Step {
    int (*step)(lua_State*, void*);
    void* data;
};
int runStep(lua_State* L) {
    const Step* s = static_cast<const Step*>(lua_touserdata(L, 1));
    lua_remove(L, 1);
    return s->step(L, s->data);
}
std::string errorText(lua_State* L, int index) {
    size_t n = 0;
    const char* s = lua_type(L, index) == LUA_TSTRING ? lua_tolstring(L, index, &n) : nullptr;
    return s != nullptr ? std::string(s, n) : std::string("(error object is not a string)");
}
}  // namespace

bool RunProtected(lua_State* L, int nargs, int results, int (*step)(lua_State*, void*), void* data,
                  std::string* error) {
    if (!lua_checkstack(L, 2 + results)) {
        lua_pop(L, nargs);
        if (error != nullptr) *error = "stack overflow";
        return false;
    }
    Step s{step, data};
    lua_pushcfunction(L, runStep);
    lua_pushlightuserdata(L, &s);
    lua_rotate(L, -(nargs + 2), 2);
    int status;
    {
        ScriptEntry entry(L);
        status = lua_pcall(L, nargs + 1, results, 0);
    }
    if (status == LUA_OK) return true;
    if (error != nullptr) *error = errorText(L, -1);
    lua_pop(L, 1);
    return false;
}

void RunUnaskedScript(lua_State* L, int args, const char* what) {
    lua_State* thread = lua_newthread(L);
    lua_insert(L, -(args + 2));
    lua_xmove(L, thread, args + 1);
    {
        ScriptEntry entry(thread, EntryKind::kUnasked);
        if (!entry.spent()) {
            const int status = lua_resume(thread, L, args);
            if (status != LUA_OK && status != LUA_YIELD && !ReportBudgetFailure(thread, what)) {
                const std::string text = errorText(thread, -1);
                _LogError("SaffraFilter", "Call lua [%s] error: %s", what, text.c_str());
            }
        }
        // Run from inside an entry, the unasked code spent that entry's budget.
        if (entry.spent()) stopEntry(budgetOf(L), L);
    }
    lua_pop(L, 1);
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
        else if (b->refused == kTimeRefusal)
            _LogError("SaffraFilter",
                      "Call lua [%s] error: the script ran over its budget of %llu ms a call; it is stopped and the "
                      "engine goes on without it.",
                      function != nullptr ? function : "?", static_cast<unsigned long long>(b->allowedMs));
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

void AddStateRegistration(void (*registration)(lua_State*), RegistrationPlace place) {
    std::lock_guard<std::mutex> lock(registrationMutex());
    registrations().push_back({registration, place});
}

void SetStateCatalogue(void (*catalogue)(lua_State*)) {
    std::lock_guard<std::mutex> lock(registrationMutex());
    stateCatalogue() = catalogue;
}

void RunStateRegistrations(lua_State* L, RegistrationPlace place) {
    if (lua_getfield(L, LUA_REGISTRYINDEX, kPlacesRun) != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, kPlacesRun);
    }
    const bool done = lua_rawgeti(L, -1, static_cast<lua_Integer>(place) + 1) != LUA_TNIL;
    lua_pop(L, 1);
    if (!done) {
        lua_pushboolean(L, 1);
        lua_rawseti(L, -2, static_cast<lua_Integer>(place) + 1);
    }
    lua_pop(L, 1);
    if (done) return;
    std::vector<PlacedRegistration> regs;
    {
        std::lock_guard<std::mutex> lock(registrationMutex());
        regs = registrations();
    }
    if (place == RegistrationPlace::kAfterPlaneRender) RegisterTypedArrays(L);
    if (place == RegistrationPlace::kEnd) RegisterEnumConstants(L);
    for (const PlacedRegistration& r : regs)
        if (r.place == place) r.registration(L);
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
        .method("toString", &Integer64::toString, "", "3.6", "", "", 0)
        // An int64 value, so that scripts keep its arithmetic and comparisons
        // over the whole 64-bit range.
        .raw_method(
            "getValue",
            +[](lua_State* L) -> int {
                PushInt64(L, checkObject<Integer64>(L, 1)->getValue());
                return 1;
            },
            0);
    // The records, the context and the renderers, which give the other
    // groups their turns between their classes; then whatever groups had no
    // turn yet, in order. The state's own constants open the last place,
    // before the scene classes define theirs.
    void (*catalogue)(lua_State*) = nullptr;
    {
        std::lock_guard<std::mutex> lock(registrationMutex());
        catalogue = stateCatalogue();
    }
    if (catalogue != nullptr) catalogue(L);
    for (RegistrationPlace place : {RegistrationPlace::kAfterGpuObjects, RegistrationPlace::kAfterText,
                                    RegistrationPlace::kAfterPlaneRender, RegistrationPlace::kEnd})
        RunStateRegistrations(L, place);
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
        // The finalisers that run at close share one fresh call's budget.
        d->budget->unaskedCounted = 0;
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
        status =
            luaL_loadstringex(L, reinterpret_cast<const char*>(data.getBytes()), static_cast<uint32_t>(data.getSize()));
    } else {
        // The file-loader hook raises when it cannot supply the file.
        lua_pushcfunction(L, loadProtected);
        lua_pushlightuserdata(L, const_cast<char*>(path));
        status = lua_pcall(L, 1, 1, 0);
    }
    if (status == LUA_OK) {
        ScriptEntry entry(L, EntryKind::kLoad);
        status = lua_pcall(L, 0, LUA_MULTRET, 0);
    }
    if (status == LUA_OK) return true;
    ReportBudgetFailure(L, path);
    const char* message = lua_tostring(L, -1);
    _LogError("SaffraFilter", "%s\n", message != nullptr ? message : "(error object is not a string)");
    lua_settop(L, base);
    return false;
}

namespace {
int getGlobal(lua_State* L, void* name) {
    lua_getglobal(L, static_cast<const char*>(name));
    return 1;
}
int appendPath(lua_State* L, void* data) {
    lua_getglobal(L, "package");
    if (!lua_istable(L, -1)) return luaL_error(L, "package is not a table");
    lua_getfield(L, -1, "path");
    std::string value = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    value += ";";
    value += *static_cast<const std::string*>(data);
    lua_pushlstring(L, value.data(), value.size());
    lua_setfield(L, -2, "path");
    return 0;
}
}  // namespace

bool GetGlobalProtected(lua_State* L, const char* name, std::string* error) {
    return RunProtected(L, 0, 1, getGlobal, const_cast<char*>(name), error);
}

bool luaWrapper::hasFunction(const char* name) {
    lua_State* L = d->state;
    if (L == nullptr || name == nullptr) return false;
    if (!GetGlobalProtected(L, name)) {
        ReportBudgetFailure(L, name);
        return false;
    }
    const bool isFunction = lua_isfunction(L, -1);
    lua_pop(L, 1);
    return isFunction;
}

int luaWrapper::addLuaPath(const char* path) {
    lua_State* L = d->state;
    if (L == nullptr || path == nullptr) return 0;
    std::string entry = path;
    std::string error;
    if (!RunProtected(L, 0, 0, appendPath, &entry, &error))
        _LogError("SaffraFilter", "cannot extend the script's module path: %s", error.c_str());
    AddScriptRoot(L, parentOf(path));
    return 0;
}

}  // namespace LuaCpp
}  // namespace SaffraFilter
