#include "effects/script/bindings/ScriptMade.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "effects/render/Texture.h"
#include "effects/script/bindings/RenderBindings.h"
#include "effects/script/core/LuaBinding.h"
#include "effects/script/core/LuaWrapper.h"
#include "effects/script/core/TypedArrays.h"

namespace SaffraFilter {
namespace LuaCpp {

namespace {

constexpr char kMadeTable[] = "saffrafilter.made";
constexpr char kPixelsTable[] = "saffrafilter.framepixels";
constexpr char kSpansTable[] = "saffrafilter.spans";
constexpr char kInUseTable[] = "saffrafilter.inuse";
constexpr char kStorageTable[] = "saffrafilter.madestorage";
constexpr char kPooledTable[] = "saffrafilter.pooled";
// Held parts: the number of holders of each part, what it was charged, and
// each holder's parts (a table of part -> true).
constexpr char kPartHoldersTable[] = "saffrafilter.partholders";
constexpr char kPartBytesTable[] = "saffrafilter.partbytes";
constexpr char kHolderPartsTable[] = "saffrafilter.holderparts";
// The holder of the textures the state itself holds for engine objects.
constexpr char kStateHolder = 0;

// Pushes the registry table of that name, made on first use.
void pushTable(lua_State* L, const char* name) {
    if (lua_getfield(L, LUA_REGISTRYINDEX, name) == LUA_TTABLE) return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, name);
}

// The integer stored under a pointer key of a registry table (0 for none).
lua_Integer countAt(lua_State* L, const char* table, const void* key) {
    pushTable(L, table);
    lua_pushlightuserdata(L, const_cast<void*>(key));
    lua_rawget(L, -2);
    const lua_Integer count = lua_tointeger(L, -1);
    lua_pop(L, 2);
    return count;
}

// Stores the value on top of the stack (popped) under a pointer key; nil
// removes the entry.
void storeAt(lua_State* L, const char* table, const void* key) {
    pushTable(L, table);
    lua_pushlightuserdata(L, const_cast<void*>(key));
    lua_rotate(L, -3, -1);  // table, key, value
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

void setCount(lua_State* L, const char* table, const void* key, lua_Integer count) {
    if (count > 0)
        lua_pushinteger(L, count);
    else
        lua_pushnil(L);
    storeAt(L, table, key);
}

// The parts a holder keeps.
std::vector<const void*> partsOf(lua_State* L, const void* holder) {
    std::vector<const void*> parts;
    pushTable(L, kHolderPartsTable);
    if (lua_rawgetp(L, -1, holder) == LUA_TTABLE) {
        lua_pushnil(L);
        while (lua_next(L, -2) != 0) {
            lua_pop(L, 1);
            parts.push_back(lua_touserdata(L, -1));
        }
    }
    lua_pop(L, 2);
    return parts;
}

// What taking `part` charges: its bytes when no holder keeps it yet,
// unless the state made it with its storage charged already.
uint64_t firstHoldBytes(lua_State* L, const void* part, uint64_t bytes) {
    if (countAt(L, kPartHoldersTable, part) > 0) return 0;
    const bool made = countAt(L, kMadeTable, part) > 0 && countAt(L, kStorageTable, part) > 0;
    return made ? 0 : bytes;
}

uint64_t chargeFirstHold(lua_State* L, const void* part, uint64_t bytes) {
    const uint64_t charge = firstHoldBytes(L, part, bytes);
    if (charge > 0) ChargeScriptStorage(L, charge);
    return charge;
}

bool holds(const std::vector<const void*>& parts, const void* part) {
    return std::find(parts.begin(), parts.end(), part) != parts.end();
}

constexpr char kReleaseTable[] = "saffrafilter.maderelease";
constexpr char kCloseWatched[] = "saffrafilter.madeclose";

struct Release {
    MadeRelease release;
    void* owner;
};

// Gives back every making left in a closing state, then forgets them.
void releaseLeftovers(lua_State* L) {
    std::vector<std::pair<void*, lua_Integer>> left;
    pushTable(L, kMadeTable);
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
        left.emplace_back(lua_touserdata(L, -2), lua_tointeger(L, -1));
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    pushTable(L, kReleaseTable);
    for (const auto& [object, count] : left) {
        lua_rawgetp(L, -1, object);
        const auto* r = static_cast<const Release*>(lua_touserdata(L, -1));
        const Release release = r != nullptr ? *r : Release{nullptr, nullptr};
        lua_pop(L, 1);
        for (lua_Integer i = 0; release.release != nullptr && i < count; ++i) release.release(release.owner, object);
    }
    lua_pop(L, 1);
    for (const void* texture : partsOf(L, &kStateHolder)) static_cast<Texture*>(const_cast<void*>(texture))->decRef();
    for (const char* table : {kPartHoldersTable, kPartBytesTable, kHolderPartsTable}) {
        lua_pushnil(L);
        lua_setfield(L, LUA_REGISTRYINDEX, table);
    }
    lua_pushnil(L);
    lua_setfield(L, LUA_REGISTRYINDEX, kMadeTable);
    lua_pushnil(L);
    lua_setfield(L, LUA_REGISTRYINDEX, kReleaseTable);
    lua_pushnil(L);
    lua_setfield(L, LUA_REGISTRYINDEX, kStorageTable);
}

// Has the state give back its leftovers when it closes (once a state).
void watchClose(lua_State* L) {
    lua_State* main = MainState(L);
    const bool watched = lua_getfield(main, LUA_REGISTRYINDEX, kCloseWatched) != LUA_TNIL;
    lua_pop(main, 1);
    if (watched) return;
    RegisterLuaStateCloseHandler(main, releaseLeftovers);
    lua_pushboolean(main, 1);
    lua_setfield(main, LUA_REGISTRYINDEX, kCloseWatched);
}

}  // namespace

void NoteMade(lua_State* L, const void* object, MadeRelease release, void* owner, uint64_t storage) {
    if (object == nullptr) return;
    setCount(L, kMadeTable, object, countAt(L, kMadeTable, object) + 1);
    if (storage > 0)
        setCount(L, kStorageTable, object, countAt(L, kStorageTable, object) + static_cast<lua_Integer>(storage));
    if (release != nullptr) watchClose(L);
    // The latest making says how (the address may have held another object).
    if (release != nullptr)
        *static_cast<Release*>(lua_newuserdata(L, sizeof(Release))) = Release{release, owner};
    else
        lua_pushnil(L);
    storeAt(L, kReleaseTable, object);
}

int DropMade(lua_State* L, const void* object) {
    if (object == nullptr) return -1;
    const lua_Integer count = countAt(L, kMadeTable, object);
    if (count <= 0) return -1;
    setCount(L, kMadeTable, object, count - 1);
    if (count == 1) {
        lua_pushnil(L);
        storeAt(L, kReleaseTable, object);
        const lua_Integer storage = countAt(L, kStorageTable, object);
        // Kept by a holder, it stays charged to the holders.
        if (countAt(L, kPartHoldersTable, object) > 0)
            setCount(L, kPartBytesTable, object, countAt(L, kPartBytesTable, object) + storage);
        else
            ReleaseScriptStorage(L, static_cast<uint64_t>(storage));
        setCount(L, kStorageTable, object, 0);
        SetHeldParts(L, object, {});
        ForgetObject(L, const_cast<void*>(object));
    }
    return static_cast<int>(count - 1);
}

bool IsMade(lua_State* L, const void* object) { return object != nullptr && countAt(L, kMadeTable, object) > 0; }

namespace {

// Sets the bytes charged under `key` in `table`: more is charged first
// (raising the budget's error with nothing changed), less given back.
void settleCharge(lua_State* L, const char* table, const void* key, uint64_t bytes) {
    const uint64_t held = static_cast<uint64_t>(countAt(L, table, key));
    if (bytes > held)
        ChargeScriptStorage(L, bytes - held);
    else
        ReleaseScriptStorage(L, held - bytes);
    setCount(L, table, key, static_cast<lua_Integer>(bytes));
}

}  // namespace

uint64_t MadeStorage(lua_State* L, const void* object) {
    return object != nullptr ? static_cast<uint64_t>(countAt(L, kStorageTable, object)) : 0;
}

void SetMadeStorage(lua_State* L, const void* object, uint64_t bytes) {
    if (IsMade(L, object)) settleCharge(L, kStorageTable, object, bytes);
}

void SetHeldParts(lua_State* L, const void* holder, const std::vector<HeldPart>& parts) {
    const std::vector<const void*> before = partsOf(L, holder);
    std::vector<HeldPart> taken;
    for (const HeldPart& p : parts) {
        if (p.part == nullptr || holds(before, p.part)) continue;
        bool listed = false;
        for (const HeldPart& t : taken) listed = listed || t.part == p.part;
        if (listed) continue;
        taken.push_back({p.part, firstHoldBytes(L, p.part, p.bytes)});
    }
    uint64_t charge = 0;
    for (const HeldPart& t : taken) charge = t.bytes > UINT64_MAX - charge ? UINT64_MAX : charge + t.bytes;
    // Nothing new is never refused: letting go must work past the bound too.
    if (charge > 0) ChargeScriptStorage(L, charge);
    for (const HeldPart& t : taken) {
        const lua_Integer holders = countAt(L, kPartHoldersTable, t.part);
        setCount(L, kPartHoldersTable, t.part, holders + 1);
        if (holders == 0) setCount(L, kPartBytesTable, t.part, static_cast<lua_Integer>(t.bytes));
    }
    for (const void* part : before) {
        bool kept = false;
        for (const HeldPart& p : parts) kept = kept || p.part == part;
        if (kept) continue;
        const lua_Integer holders = countAt(L, kPartHoldersTable, part);
        setCount(L, kPartHoldersTable, part, holders - 1);
        if (holders > 1) continue;
        ReleaseScriptStorage(L, static_cast<uint64_t>(countAt(L, kPartBytesTable, part)));
        setCount(L, kPartBytesTable, part, 0);
    }
    if (parts.empty()) {
        lua_pushnil(L);
    } else {
        lua_createtable(L, 0, static_cast<int>(parts.size()));
        for (const HeldPart& p : parts) {
            if (p.part == nullptr) continue;
            lua_pushboolean(L, 1);
            lua_rawsetp(L, -2, p.part);
        }
    }
    storeAt(L, kHolderPartsTable, holder);
}

void ResizeHeldPart(lua_State* L, const void* part, uint64_t bytes) {
    if (part != nullptr && countAt(L, kPartHoldersTable, part) > 0) settleCharge(L, kPartBytesTable, part, bytes);
}

bool IsHeldPart(lua_State* L, const void* part) { return part != nullptr && countAt(L, kPartHoldersTable, part) > 0; }

uint64_t HeldPartBytes(lua_State* L, const void* part) {
    return IsHeldPart(L, part) ? static_cast<uint64_t>(countAt(L, kPartBytesTable, part)) : 0;
}

uint64_t TextureBytes(const Texture* texture) {
    if (texture == nullptr || texture->isReference()) return 0;
    const uint64_t w = uint64_t(std::max(texture->width(), 0));
    const uint64_t h = uint64_t(std::max(texture->height(), 0));
    uint64_t bytes = TextureStorageBytes(w, h, texture->format(), texture->hasMipmaps());
    if (bytes == UINT64_MAX) return bytes;
    bytes *= texture->target() == GL_TEXTURE_CUBE_MAP ? 6 : uint64_t(std::max(texture->depth(), 1));
    if (texture->textureID_a() != 0) bytes += w * h * 4;
    return bytes + texture->getDataCopy().size();
}

bool IsHeldTexture(lua_State* L, const void* texture) {
    return texture != nullptr && holds(partsOf(L, &kStateHolder), texture);
}

void HoldTexture(lua_State* L, Texture* texture) {
    if (texture == nullptr) return;
    pushTable(L, kHolderPartsTable);
    if (lua_rawgetp(L, -1, &kStateHolder) != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_rawsetp(L, -3, &kStateHolder);
    }
    const bool held = lua_rawgetp(L, -1, texture) != LUA_TNIL;
    lua_pop(L, 1);
    if (!held) {
        // Charged as a part no other holder keeps, then held.
        const uint64_t bytes = chargeFirstHold(L, texture, TextureBytes(texture));
        setCount(L, kPartHoldersTable, texture, countAt(L, kPartHoldersTable, texture) + 1);
        if (bytes > 0) setCount(L, kPartBytesTable, texture, static_cast<lua_Integer>(bytes));
        lua_pushboolean(L, 1);
        lua_rawsetp(L, -2, texture);
        texture->incRef();
        watchClose(L);
    }
    lua_pop(L, 2);
}

uint64_t NotePooled(lua_State* L, const void* texture, uint64_t storage) {
    if (texture == nullptr) return storage;
    const uint64_t before = static_cast<uint64_t>(countAt(L, kPooledTable, texture));
    setCount(L, kPooledTable, texture, static_cast<lua_Integer>(std::max<uint64_t>(storage, 1)));
    return before;
}

uint64_t TakePooled(lua_State* L, const void* texture) {
    if (texture == nullptr) return 0;
    const uint64_t storage = static_cast<uint64_t>(countAt(L, kPooledTable, texture));
    setCount(L, kPooledTable, texture, 0);
    return storage;
}

uint64_t TextureStorageBytes(uint64_t width, uint64_t height, int32_t format, bool mipmap) {
    const uint64_t texel = TexelBytes(format);
    // No driver takes a side past 2^20: such a size is charged as the most
    // any state may hold, so it is refused whatever the bound.
    constexpr uint64_t kSide = uint64_t(1) << 20;
    if (width > kSide || height > kSide) return UINT64_MAX;
    const uint64_t base = width * height * texel;
    return mipmap ? base + base / 3 : base;
}

void NoteInUse(lua_State* L, const void* object) {
    if (object != nullptr) setCount(L, kInUseTable, object, 1);
}

bool IsInUse(lua_State* L, const void* object) { return object != nullptr && countAt(L, kInUseTable, object) > 0; }

void NoteFramePixels(lua_State* L, const void* frame, const void* pixels, size_t bytes, int keep) {
    if (frame == nullptr) return;
    if (keep != 0) keep = lua_absindex(L, keep);
    lua_createtable(L, 0, 3);
    lua_pushlightuserdata(L, const_cast<void*>(pixels));
    lua_setfield(L, -2, "pixels");
    lua_pushinteger(L, static_cast<lua_Integer>(bytes));
    lua_setfield(L, -2, "bytes");
    if (keep != 0) {
        lua_pushvalue(L, keep);
        lua_setfield(L, -2, "keep");
    }
    storeAt(L, kPixelsTable, frame);
}

void ForgetFramePixels(lua_State* L, const void* frame) {
    if (frame == nullptr) return;
    lua_pushnil(L);
    storeAt(L, kPixelsTable, frame);
}

size_t KnownFramePixels(lua_State* L, const void* frame, const void* pixels) {
    if (frame == nullptr || pixels == nullptr) return 0;
    pushTable(L, kPixelsTable);
    lua_pushlightuserdata(L, const_cast<void*>(frame));
    size_t bytes = 0;
    if (lua_rawget(L, -2) == LUA_TTABLE) {
        if (lua_getfield(L, -1, "keep") != LUA_TNIL) {
            // A script's byte array: its storage now (a realloc moves it).
            const ByteArray* a = TestTypedArray<ByteArray>(L, -1);
            if (a != nullptr && a->data() == pixels) bytes = static_cast<size_t>(a->size());
        } else {
            lua_getfield(L, -2, "pixels");
            const bool same = lua_touserdata(L, -1) == pixels;
            lua_getfield(L, -3, "bytes");
            if (same) bytes = static_cast<size_t>(lua_tointeger(L, -1));
            lua_pop(L, 2);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 2);
    return bytes;
}

void NoteSpan(lua_State* L, const void* data, uint64_t bytes) {
    if (data != nullptr) setCount(L, kSpansTable, data, static_cast<lua_Integer>(bytes));
}

void ForgetSpan(lua_State* L, const void* data) {
    if (data != nullptr) setCount(L, kSpansTable, data, 0);
}

uint64_t KnownSpan(lua_State* L, const void* data) {
    const lua_Integer bytes = data != nullptr ? countAt(L, kSpansTable, data) : 0;
    return bytes > 0 ? static_cast<uint64_t>(bytes) : 0;
}

namespace {
thread_local std::vector<const void*> g_running;
}  // namespace

RunningHandler::RunningHandler(const void* handler, const void* holder) {
    for (const void* p : {handler, holder}) {
        if (p == nullptr) continue;
        g_running.push_back(p);
        ++pushed_;
    }
}

RunningHandler::~RunningHandler() { g_running.resize(g_running.size() - pushed_); }

bool RunningHandler::isRunning(const void* handler) {
    return handler != nullptr && std::find(g_running.begin(), g_running.end(), handler) != g_running.end();
}

}  // namespace LuaCpp
}  // namespace SaffraFilter
