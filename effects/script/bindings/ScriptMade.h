#pragma once
// What a script made through its context, per script state: the textures,
// programs, buffers, render buffers and frame buffers a script may later
// hand back to a destroy method. Objects the context keeps for itself
// (pooled textures, catalogue passes, the shared frame buffer) are never
// listed, so a script cannot destroy them; a destroyed object's handles die
// with it, so a second destroy or a later use fails cleanly.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "effects/script/core/Lua.h"
#include "effects/script/core/LuaBinding.h"
#include "effects/script/core/LuaWrapper.h"

namespace SaffraFilter {
class Texture;
namespace LuaCpp {

// How an object a script made and never destroyed is given back when its
// state closes: called once for each making left, with the owner named at
// the making (the context, which outlives the states of its handlers).
using MadeRelease = void (*)(void* owner, void* object);

// Counts one more making (or cached load) of `object` by this state; with a
// release, whatever is left of it goes when the state closes. Objects the
// context lists and frees itself are noted without one.
// `storage` is the engine storage the object holds, charged by the caller
// (ChargeScriptStorage) before it made the object: it is given back to the
// state's memory bound with the object's last making.
void NoteMade(lua_State* L, const void* object, MadeRelease release = nullptr, void* owner = nullptr,
              uint64_t storage = 0);
// Drops one making: -1 when the state never made the object, else the
// number of makings left (0: the caller frees it; its handles are already
// dead when this returns 0).
int DropMade(lua_State* L, const void* object);
bool IsMade(lua_State* L, const void* object);
// Sets the engine storage a made object holds to `bytes` (known only once
// it has loaded what it holds): the difference is charged (raising the
// budget's error, with nothing changed, when it would pass the bound) or
// given back; all of it goes back with the object's last making.
void SetMadeStorage(lua_State* L, const void* object, uint64_t bytes);
// The engine storage charged for a made object (0 for none).
uint64_t MadeStorage(lua_State* L, const void* object);

// Storage that objects of this state keep alive without having made it
// alone (a model's meshes and textures, which copies of the model share and
// the context's cache may hand to another load; the textures the state holds
// for engine objects): each part is charged once, while any holder of this
// state keeps it, and given back with its last holder. A part this state
// made (with its own storage charged) is charged nothing more; when its
// last making goes while a holder keeps it, its storage stays charged to
// the holders.
struct HeldPart {
    const void* part;
    uint64_t bytes;
};
// Sets what `holder` keeps: parts no holder of the state kept before are
// charged first (raising the budget's error, with nothing changed, when they
// would pass the bound); parts it let go of that no other holder keeps are
// given back. An object's last making lets go of all it held.
void SetHeldParts(lua_State* L, const void* holder, const std::vector<HeldPart>& parts);
// A part held in this state now holds `bytes` (a mesh given new vertices):
// more is charged first (raising the budget's error, with nothing changed,
// past the bound), less given back. Nothing for a part no holder keeps.
void ResizeHeldPart(lua_State* L, const void* part, uint64_t bytes);
// Whether a holder of the state keeps `part`, and the bytes charged for it
// (0 when none keeps it).
bool IsHeldPart(lua_State* L, const void* part);
uint64_t HeldPartBytes(lua_State* L, const void* part);
// Whether the state holds `texture` for an engine object (HoldTexture).
bool IsHeldTexture(lua_State* L, const void* texture);
// The storage a texture holds (none for a reference to another's texture):
// its levels, faces and layers, a separate alpha texture and a pixel copy.
uint64_t TextureBytes(const Texture* texture);

// Pooled textures a script took from its context and holds, with the
// storage charged for each: NotePooled gives what was charged before for the
// same texture (to be released: the pool handed it out again), TakePooled
// what was charged for it (0 when the script holds none such).
uint64_t NotePooled(lua_State* L, const void* texture, uint64_t storage);
uint64_t TakePooled(lua_State* L, const void* texture);

// An engine object of a script whose storage (`storage` bytes, charged by
// PushCharged before it is made) counts against the state's memory bound
// while the script's handle of it lives.
template <class T>
class ScriptCharged final : public T {
public:
    template <class... A>
    ScriptCharged(lua_State* owner, uint64_t storage, A&&... args)
        : T(std::forward<A>(args)...), owner_(owner), storage_(storage) {}
    ~ScriptCharged() override { ReleaseScriptStorage(owner_, storage_); }

private:
    lua_State* owner_;
    uint64_t storage_;
};

// Pushes a handle the script owns of a T made with `args`, its `storage`
// charged first (over the bound nothing is made and the script gets the
// budget's error).
template <class T, class... A>
int PushCharged(lua_State* L, uint64_t storage, A&&... args) {
    ObjectRecord* r = pushOwnedRecord<T>(L);
    ChargeScriptStorage(L, storage);
    r->object = new ScriptCharged<T>(MainState(L), storage, std::forward<A>(args)...);
    return 1;
}

// The engine storage a texture of that size and format takes (4 bytes a
// texel but for the float and half-float formats, a third more with
// mipmaps); sizes past what any driver takes come out over any memory bound.
uint64_t TextureStorageBytes(uint64_t width, uint64_t height, int32_t format, bool mipmap);

// Objects without reference counts that an engine object goes on using
// (a program a material draws with): once noted, a destroy the script asks
// for waits until the state closes.
void NoteInUse(lua_State* L, const void* object);
bool IsInUse(lua_State* L, const void* object);

// The bytes behind a frame record's pixel pointer, known because the
// engine handed the frame over (the caller's image of width x height) or
// because a script set a byte array as the frame's pixels. 0 when unknown.
// `keep` (a stack index, or 0) names a value kept alive as long as the
// note: the byte array that holds the pixels.
void NoteFramePixels(lua_State* L, const void* frame, const void* pixels, size_t bytes, int keep = 0);
void ForgetFramePixels(lua_State* L, const void* frame);
size_t KnownFramePixels(lua_State* L, const void* frame, const void* pixels);

// Memory the engine lent a script for one call, by address: how many bytes
// may be read from it (0 when unknown). Nothing is noted for a null
// address or 0 bytes.
void NoteSpan(lua_State* L, const void* data, uint64_t bytes);
void ForgetSpan(lua_State* L, const void* data);
uint64_t KnownSpan(lua_State* L, const void* data);

// The frame handlers whose scripts are running on this thread (a filter
// and the effect holding it, or a game), for as long as the guard lives:
// destroying one of them would close a script state while it runs, so such
// destructions wait until the handler has returned.
class RunningHandler {
public:
    RunningHandler(const void* handler, const void* holder);
    ~RunningHandler();
    RunningHandler(const RunningHandler&) = delete;
    RunningHandler& operator=(const RunningHandler&) = delete;
    static bool isRunning(const void* handler);

private:
    size_t pushed_ = 0;
};

}  // namespace LuaCpp
}  // namespace SaffraFilter
