#include "effects/script/bindings/RenderBindings.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "effects/engine/FrameData.h"
#include "effects/foundation/Log.h"
#include "effects/render/BaseObject.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/QuadRender.h"
#include "effects/render/RenderBuffer.h"
#include "effects/render/Texture.h"
#include "effects/script/bindings/ScriptMade.h"
#include "effects/script/core/DocGen.h"
#include "effects/script/core/LuaBinding.h"
#include "effects/script/core/LuaSandbox.h"
#include "effects/script/core/LuaValues.h"
#include "effects/script/core/LuaWrapper.h"
#include "effects/script/core/TypedArrays.h"

namespace SaffraFilter {
namespace LuaCpp {

// The context keeps these; a script only borrows them.
template <>
struct ReleasePolicy<Texture> {
    static void release(Texture*) {}
};
template <>
struct ReleasePolicy<Program> {
    static void release(Program*) {}
};

namespace {

template <class A>
typename Arg<A>::Storage argAt(lua_State* L, int index) {
    return Arg<A>::get(L, index);
}

// How the context takes back what a script made, when the script's state
// closes without having destroyed it.
void giveBack(Context* c, Texture* t) { c->destroyTexture(t); }
void giveBack(Context* c, Program* p) { c->destroyCustomShaderPass(p); }
void giveBack(Context* c, Buffer* b) { c->destroyBuffer(b); }
void giveBack(Context* c, RenderBuffer* r) { c->destroyRenderBuffer(r); }
void giveBack(Context* c, FrameBuffer* f) { c->destroyFrameBuffer(f); }

template <class T>
void giveBackMade(void* context, void* object) {
    giveBack(static_cast<Context*>(context), static_cast<T*>(object));
}

// Pushes an object the script made through `c` and may destroy later.
template <class T>
int pushMade(lua_State* L, Context* c, T* object) {
    NoteMade(L, object, &giveBackMade<T>, c);
    objPush(L, object);
    return 1;
}

// Pushes an object holding `storage` bytes of engine storage, made by
// `make` once the storage is charged to the script's memory bound (over the
// bound nothing is made and the script gets the budget's error).
template <class T, class Make>
int pushMadeCharged(lua_State* L, Context* c, uint64_t storage, Make make) {
    ChargeScriptStorage(L, storage);
    T* object = make();
    if (object == nullptr) ReleaseScriptStorage(L, storage);
    NoteMade(L, object, &giveBackMade<T>, c, object != nullptr ? storage : 0);
    objPush(L, object);
    return 1;
}

// Bytes a pixel of a frame record's image: 4 for format 3, else 3.
size_t frameBytesPerPixel(const _SF_FrameData& frame) { return frame.format == 3 ? 4 : 3; }

// The bytes a frame's image needs at its current size; 0 for a size that is
// no image.
size_t frameImageBytes(const _SF_FrameData& frame) {
    if (frame.width <= 0 || frame.height <= 0) return 0;
    return static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height) * frameBytesPerPixel(frame);
}

// ---------------------------------------------------------------------------
// Context: texture operations, pooled textures, passes.

// context:releaseTexture(texture): back to the pool; the script's handles
// of it die, since the pool may hand it to another user or free it.
int releaseTexture(lua_State* L) {
    Context* c = checkObject<Context>(L, 1);
    TakeLastArgs(L, 1);
    Texture* t = objectOrNull<Texture>(L, 2);
    c->releaseTexture(t);
    ReleaseScriptStorage(L, TakePooled(L, t));
    if (t != nullptr && !IsMade(L, t)) ForgetObject(L, t);
    return 0;
}

// context:getTexture(w, h) and getTextureFormat(w, h, format): a texture of
// the pool, the script's until it releases it. A fresh one is made whenever
// none is free, so its storage counts against the script's memory bound
// while the script holds it.
template <bool WithFormat>
int getPooledTexture(lua_State* L) {
    Context* c = checkObject<Context>(L, 1);
    TakeLastArgs(L, WithFormat ? 3 : 2);
    const auto w = argAt<uint32_t>(L, 2);
    const auto h = argAt<uint32_t>(L, 3);
    const int32_t format = WithFormat ? argAt<int32_t>(L, 4) : 0x1908;  // GL_RGBA
    const uint64_t storage = TextureStorageBytes(w, h, format, false);
    ChargeScriptStorage(L, storage);
    Texture* t = WithFormat ? c->getTextureFormat(w, h, format) : c->getTexture(w, h);
    if (t == nullptr)
        ReleaseScriptStorage(L, storage);
    else
        ReleaseScriptStorage(L, NotePooled(L, t, storage));
    objPush(L, t);
    return 1;
}

// context:frameDataToTexture(frame, texture): uploads the frame's image only
// when its bytes are known to cover width x height pixels.
int frameDataToTexture(lua_State* L) {
    Context* c = checkObject<Context>(L, 1);
    TakeLastArgs(L, 2);
    _SF_FrameData* frame = objectOrNull<_SF_FrameData>(L, 2);
    _SF_Texture* texture = objectOrNull<_SF_Texture>(L, 3);
    if (frame != nullptr && frame->imageData != nullptr) {
        const size_t need = frameImageBytes(*frame);
        const size_t have = KnownFramePixels(L, frame, frame->imageData);
        if (need == 0 || need > have) {
            _LogError("SaffraFilter", "Context::frameDataToTexture, the image holds %zu bytes, %dx%d needs %zu.", have,
                      frame->width, frame->height, need);
            return 0;
        }
    }
    c->frameDataToTexture(frame, texture);
    return 0;
}

// What a linked program takes in the GL, its shaders compiled for the
// driver: about 110 KiB with llvmpipe, for the smallest ones. A script
// making programs in a loop is bounded by it.
constexpr uint64_t kProgramBytes = uint64_t(128) << 10;

// context:createCustomShaderPass(vertex, fragment): a program the script
// owns until destroyCustomShaderPass, charged to its memory bound.
int createCustomShaderPass(lua_State* L) {
    Context* c = checkObject<Context>(L, 1);
    TakeLastArgs(L, 2);
    auto vs = argAt<std::string>(L, 2);
    auto fs = argAt<std::string>(L, 3);
    return pushMadeCharged<Program>(L, c, kProgramBytes,
                                    [&] { return c->createCustomShaderPass(vs.c_str(), fs.c_str()); });
}

// context:destroyCustomShaderPass(program): only a program the script made
// (the context's passes are shared by every effect of the context).
int destroyCustomShaderPass(lua_State* L) {
    Context* c = checkObject<Context>(L, 1);
    TakeLastArgs(L, 1);
    if (!lua_isuserdata(L, 2)) return 0;
    Program* p = checkObject<Program>(L, 2);
    // A material still draws with it: it goes when the state closes.
    if (IsMade(L, p) && IsInUse(L, p)) {
        _LogError("SaffraFilter",
                  "Context::destroyCustomShaderPass, a material still draws with the program; it goes "
                  "when the script ends.");
        return 0;
    }
    if (DropMade(L, p) != 0) {
        _LogError("SaffraFilter", "Context::destroyCustomShaderPass, the program was not made by this script!");
        return 0;
    }
    c->destroyCustomShaderPass(p);
    return 0;
}

// The context's passes and a material's programs, which others draw with
// too, keep the program they were built with: an init a script asks of one
// is refused (logged), and answers false, since nothing was built.
bool sharedProgramKept(lua_State* L, Program* p, const char* member) {
    if (IsMade(L, p) || !p->isBuilt()) return false;
    _LogError("SaffraFilter", "Program::%s refused: a shared program keeps the shaders it was built with.", member);
    return true;
}

// program:initFromFile(vertexPath, fragmentPath): the two shader files
// (Base64 text) must lie in the script's package, as everything a script
// reads does; they build the program as init does.
int programInitFromFile(lua_State* L) {
    Program* p = checkObject<Program>(L, 1);
    TakeLastArgs(L, 2);
    const auto vs = argAt<std::string>(L, 2);
    const auto fs = argAt<std::string>(L, 3);
    bool allowed = true;
    for (const std::string* path : {&vs, &fs}) {
        if (path->empty() || IsScriptPathAllowed(L, *path)) continue;
        _LogError("SaffraFilter", "Program::initFromFile, path outside the effect package: [%s]", path->c_str());
        allowed = false;
    }
    if (!allowed || sharedProgramKept(L, p, "initFromFile")) {
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_pushboolean(L, IsMade(L, p) ? p->rebuildFromFile(vs, fs) : p->initFromFile(vs, fs));
    return 1;
}

// program:init(vertex, fragment, base64): a program the script made is
// built anew; a shared one keeps its program (false).
int programInit(lua_State* L) {
    Program* p = checkObject<Program>(L, 1);
    TakeLastArgs(L, 3);
    const auto vs = argAt<std::string>(L, 2);
    const auto fs = argAt<std::string>(L, 3);
    const bool base64 = argAt<bool>(L, 4);
    if (sharedProgramKept(L, p, "init")) {
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_pushboolean(L, IsMade(L, p) ? p->rebuild(vs, fs, base64) : p->init(vs, fs, base64));
    return 1;
}

// ---------------------------------------------------------------------------
// Texture: what a script reads and writes of a texture's pixels. Every
// buffer is checked against its own size: the engine calls take bare
// pointers.

// texture:getDataCopy(bytes, destinationOffset, sourceOffset, length): from
// the pixels the texture keeps in memory into a ByteArray.
int textureGetDataCopy(lua_State* L) {
    Texture* t = checkObject<Texture>(L, 1);
    TakeLastArgs(L, 4);
    ByteArray* bytes = TestTypedArray<ByteArray>(L, 2);
    const auto destination = argAt<int>(L, 3);
    const auto source = argAt<int>(L, 4);
    const auto length = argAt<int>(L, 5);
    if (bytes == nullptr || destination < 0 || length <= 0 || int64_t(destination) + length > bytes->size()) {
        _LogError("SaffraFilter", "Texture:getDataCopy, the bytes do not fit the ByteArray given");
        return 0;
    }
    t->getDataCopy(bytes->data(), destination, source, length);
    return 0;
}

// texture:copyToMemory(bytes, framebuffer, pixelFormat): the whole texture
// read back through the framebuffer, 3 bytes a pixel for RGB and BGR, 4
// otherwise.
int textureCopyToMemory(lua_State* L) {
    Texture* t = checkObject<Texture>(L, 1);
    TakeLastArgs(L, 3);
    ByteArray* bytes = TestTypedArray<ByteArray>(L, 2);
    const auto framebuffer = argAt<uint32_t>(L, 3);
    const auto format = static_cast<_SF_PixelFormat>(argAt<int>(L, 4));
    const int64_t pixel = (format == SF_PIXEL_FORMAT_RGB || format == SF_PIXEL_FORMAT_BGR) ? 3 : 4;
    const int64_t needed = int64_t(std::max(t->width(), 0)) * std::max(t->height(), 0) * pixel;
    if (bytes == nullptr || needed > bytes->size()) {
        _LogError("SaffraFilter", "Texture:copyToMemory, the texture's %lld bytes do not fit the ByteArray given",
                  static_cast<long long>(needed));
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_pushboolean(L, t->copyTexToMemry(bytes->data(), framebuffer, format));
    return 1;
}

// Bytes a pixel of `format` and `type` takes, rows packed tightly; 0 for a
// pair the upload does not know.
int64_t pixelBytes(int format, int type) {
    int64_t components = 0;
    switch (format) {
        case GL_RGBA:
        case GL_BGRA:
        case GL_RGBA_INTEGER:
            components = 4;
            break;
        case GL_RGB:
        case GL_BGR:
        case GL_RGB_INTEGER:
            components = 3;
            break;
        case GL_RG:
        case GL_LUMINANCE_ALPHA:
        case GL_RG_INTEGER:
            components = 2;
            break;
        case GL_RED:
        case GL_ALPHA:
        case GL_LUMINANCE:
        case GL_DEPTH_COMPONENT:
        case GL_RED_INTEGER:
            components = 1;
            break;
        default:
            return 0;
    }
    switch (type) {
        case GL_UNSIGNED_BYTE:
        case GL_BYTE:
            return components;
        case GL_UNSIGNED_SHORT:
        case GL_SHORT:
        case GL_HALF_FLOAT:
            return components * 2;
        case GL_UNSIGNED_INT:
        case GL_INT:
        case GL_FLOAT:
            return components * 4;
        case GL_UNSIGNED_SHORT_5_6_5:
        case GL_UNSIGNED_SHORT_4_4_4_4:
        case GL_UNSIGNED_SHORT_5_5_5_1:
            return 2;
        default:
            return 0;
    }
}

// The bytes a script hands over as pixels, with their count: a ByteArray
// or another typed array (its elements), a read-only array, or a plain
// userdata block. Objects of other classes and light userdata carry no
// size and give nothing.
const void* pixelSource(lua_State* L, int index, int64_t* size) {
    if (ConstArray* c = lua_testConstVoidArray(L, index)) {
        *size = int64_t(c->count) * (c->kind == kConstByte ? 1 : 4);
        return c->data;
    }
    if (ByteArray* a = TestTypedArray<ByteArray>(L, index)) return *size = a->size(), a->data();
    if (IntArray* a = TestTypedArray<IntArray>(L, index)) return *size = int64_t(a->size()) * 4, a->data();
    if (FloatArray* a = TestTypedArray<FloatArray>(L, index)) return *size = int64_t(a->size()) * 4, a->data();
    if (SFHandleArray* a = TestTypedArray<SFHandleArray>(L, index)) return *size = int64_t(a->size()) * 4, a->data();
    if (Uint16Array* a = TestTypedArray<Uint16Array>(L, index)) return *size = int64_t(a->size()) * 2, a->data();
    if (lua_type(L, index) == LUA_TUSERDATA && TestRecord(L, index) == nullptr) {
        *size = int64_t(lua_rawlen(L, index));
        return lua_touserdata(L, index);
    }
    *size = 0;
    return nullptr;
}

// texture:update(x, y, width, height, format, type, pixels): a rectangle of
// level 0 from the script's bytes, which must hold the whole rectangle.
int textureUpdate(lua_State* L) {
    Texture* t = checkObject<Texture>(L, 1);
    TakeLastArgs(L, 7);
    const auto x = argAt<int>(L, 2);
    const auto y = argAt<int>(L, 3);
    const auto w = argAt<int>(L, 4);
    const auto h = argAt<int>(L, 5);
    const auto format = argAt<int>(L, 6);
    const auto type = argAt<int>(L, 7);
    int64_t size = 0;
    const void* pixels = pixelSource(L, 8, &size);
    const int64_t needed = w < 0 || h < 0 ? -1 : int64_t(w) * h * pixelBytes(format, type);
    if (pixels == nullptr || needed < 0 || pixelBytes(format, type) == 0 || needed > size) {
        _LogError("SaffraFilter",
                  "Texture:update, the pixels given do not hold a %dx%d rectangle of format %d, type %d", w, h, format,
                  type);
        return 0;
    }
    t->update(x, y, w, h, format, type, pixels);
    return 0;
}

// context:getBlendMode(any): does nothing but log.
int getBlendMode(lua_State* L) {
    checkObject<Context>(L, 1)->getBlendMode(nullptr);
    return 0;
}

// ---------------------------------------------------------------------------
// Context: textures the script makes.

template <Texture* (Context::*Make)(uint32_t, uint32_t, int32_t, int32_t, int32_t, bool)>
int createTextureWithParams(lua_State* L) {
    Context* c = checkObject<Context>(L, 1);
    TakeLastArgs(L, 6);
    const auto w = argAt<uint32_t>(L, 2);
    const auto h = argAt<uint32_t>(L, 3);
    const auto format = argAt<int32_t>(L, 4);
    const auto filter = argAt<int32_t>(L, 5);
    const auto wrap = argAt<int32_t>(L, 6);
    const bool mipmap = argAt<bool>(L, 7);
    return pushMadeCharged<Texture>(L, c, TextureStorageBytes(w, h, format, mipmap),
                                    [&] { return (c->*Make)(w, h, format, filter, wrap, mipmap); });
}

int createTexture(lua_State* L) {
    Context* c = checkObject<Context>(L, 1);
    TakeLastArgs(L, 2);
    const auto w = argAt<uint32_t>(L, 2);
    const auto h = argAt<uint32_t>(L, 3);
    return pushMadeCharged<Texture>(L, c, TextureStorageBytes(w, h, 0, false), [&] { return c->createTexture(w, h); });
}

// The one nil a member with an object result answers when it makes nothing.
int pushNothing(lua_State* L) {
    lua_pushnil(L);
    return 1;
}

int createTextureRef(lua_State* L) {
    Context* c = checkObject<Context>(L, 1);
    TakeLastArgs(L, 1);
    const _SF_Texture* record = objectOrNull<_SF_Texture>(L, 2);
    if (record == nullptr) return pushNothing(L);
    return pushMade(L, c, c->createTextureRef(record));
}

int updateTextureRef(lua_State* L) {
    Context* c = checkObject<Context>(L, 1);
    TakeLastArgs(L, 2);
    Texture* t = objectOrNull<Texture>(L, 2);
    const _SF_Texture* record = objectOrNull<_SF_Texture>(L, 3);
    if (t != nullptr && record != nullptr) c->updateTextureRef(t, record);
    return 0;
}

// Loads go through the context's cache: each successful load is one more
// making, undone by one destroyTexture. The path must lie in the script's
// package. The picture's size is known once it has loaded: its storage is
// charged then, and a load past the bound is undone before the script gets
// the budget's error.
bool loadablePath(lua_State* L, const std::string& path) {
    if (path.empty()) return false;
    if (IsScriptPathAllowed(L, path)) return true;
    _LogError("SaffraFilter", "Context::loadTexture, path outside the effect package: [%s]", path.c_str());
    return false;
}

int pushLoaded(lua_State* L, Context* c, Texture* t) {
    NoteMade(L, t, &giveBackMade<Texture>, c);
    try {
        SetMadeStorage(L, t, TextureBytes(t));
    } catch (...) {
        DropMade(L, t);
        c->destroyTexture(t);
        throw;
    }
    objPush(L, t);
    return 1;
}

int loadTexture(lua_State* L) {
    Context* c = checkObject<Context>(L, 1);
    TakeLastArgs(L, 1);
    const std::string path = lua_isnil(L, 2) ? std::string() : argAt<std::string>(L, 2);
    // The context answers no path with nothing and says nothing; a script
    // that names no file for this loader (unlike the loaders with
    // parameters) hears of the failed load as if one had been tried.
    if (path.empty()) {
        _LogError("SaffraFilter", "Context::loadTextureFromFile, load image failed!");
        return pushNothing(L);
    }
    if (!loadablePath(L, path)) return pushNothing(L);
    return pushLoaded(L, c, c->loadTexture(path.c_str()));
}

template <bool SRGB>
int loadTextureFromFile(lua_State* L) {
    Context* c = checkObject<Context>(L, 1);
    const int count = SRGB ? 7 : 6;
    TakeLastArgs(L, count);
    const int base = lua_gettop(L) - count + 1;
    const std::string path = lua_isnil(L, base) ? std::string() : argAt<std::string>(L, base);
    const auto target = argAt<int32_t>(L, base + 1);
    const auto filter = argAt<int32_t>(L, base + 2);
    const auto wrap = argAt<int32_t>(L, base + 3);
    const bool mipmap = argAt<bool>(L, base + 4);
    const bool keep = argAt<bool>(L, base + 5);
    if (!loadablePath(L, path)) return pushNothing(L);
    Texture* t = SRGB ? c->loadTextureFromFilesRGB(path.c_str(), target, filter, wrap, mipmap, keep, false)
                      : c->loadTextureFromFile(path.c_str(), target, filter, wrap, mipmap, keep);
    return pushLoaded(L, c, t);
}

// context:destroyTexture(texture): undoes one making or load by this
// script. Pooled textures and textures of other owners are refused.
int destroyTexture(lua_State* L) {
    Context* c = checkObject<Context>(L, 1);
    TakeLastArgs(L, 1);
    if (!lua_isuserdata(L, 2)) return 0;
    Texture* t = checkObject<Texture>(L, 2);
    if (DropMade(L, t) < 0) {
        _LogError("SaffraFilter", "Context::destroyTexture, the texture was not made by this script!");
        return 0;
    }
    c->releaseObject(t);
    return 0;
}

// context:saveTexture(record, path): a PNG, or a JPEG of quality 75 for
// ".jpg"/".jpeg", written only inside the script's own package.
int saveTexture(lua_State* L) {
    Context* c = checkObject<Context>(L, 1);
    TakeLastArgs(L, 2);
    _SF_Texture* record = objectOrNull<_SF_Texture>(L, 2);
    const std::string path = lua_isnil(L, 3) ? std::string() : argAt<std::string>(L, 3);
    if (record == nullptr || path.empty() || record->textureID == 0 || record->width <= 0 || record->height <= 0) {
        lua_pushboolean(L, 0);
        return 1;
    }
    if (!IsScriptPathAllowed(L, path)) {
        _LogError("SaffraFilter", "Context::saveTexture, path outside the effect package: [%s]", path.c_str());
        lua_pushboolean(L, 0);
        return 1;
    }
    // At most the pixels themselves and the file's framing: a PNG's filter
    // bytes and stored blocks, or a JPEG, never more.
    const uint64_t most = uint64_t(record->width) * uint64_t(record->height) * 4 + uint64_t(record->height) * 8 + 4096;
    if (!MayScriptWrite(L, path, most, "saveTexture")) {
        lua_pushboolean(L, 0);
        return 1;
    }
    std::string ext;
    if (const size_t dot = path.rfind('.'); dot != std::string::npos) ext = path.substr(dot);
    for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    auto* wrapper = new Texture(c, record->target);
    wrapper->createFromRef(record->width, record->height, static_cast<int>(record->format), record->target,
                           record->textureID);
    const bool ok = (ext == ".jpg" || ext == ".jpeg") ? wrapper->saveToJpeg(path.c_str(), c->sharedFrameBufferID(), 75)
                                                      : wrapper->saveToPng(path.c_str(), c->sharedFrameBufferID());
    wrapper->decRef();
    NoteScriptWrite(L, path);
    lua_pushboolean(L, ok);
    return 1;
}

// ---------------------------------------------------------------------------
// Context: GPU objects.

template <bool Index>
int createBuffer(lua_State* L) {
    Context* c = checkObject<Context>(L, 1);
    TakeLastArgs(L, 2);
    const auto usage = argAt<uint32_t>(L, 3);
    if (!lua_isuserdata(L, 2)) return pushNothing(L);
    if constexpr (Index) {
        Uint16Array* a = checkObject<Uint16Array>(L, 2);
        const uint32_t bytes = static_cast<uint32_t>(a->size()) * 2u;
        return pushMadeCharged<Buffer>(L, c, bytes, [&] { return c->createIndexBuffer(bytes, a->data(), usage); });
    } else {
        FloatArray* a = checkObject<FloatArray>(L, 2);
        const uint32_t bytes = static_cast<uint32_t>(a->size()) * 4u;
        return pushMadeCharged<Buffer>(L, c, bytes, [&] { return c->createVertexBuffer(bytes, a->data(), usage); });
    }
}

template <RenderBuffer* (Context::*Make)(uint32_t, uint32_t)>
int createRenderBuffer(lua_State* L) {
    Context* c = checkObject<Context>(L, 1);
    TakeLastArgs(L, 2);
    const auto w = argAt<uint32_t>(L, 2);
    const auto h = argAt<uint32_t>(L, 3);
    return pushMadeCharged<RenderBuffer>(L, c, TextureStorageBytes(w, h, 0, false), [&] { return (c->*Make)(w, h); });
}

int createFrameBuffer(lua_State* L) {
    Context* c = checkObject<Context>(L, 1);
    return pushMade(L, c, c->createFrameBuffer());
}

// The destroy members of the GPU objects: nil, or any other value that is
// no userdata, goes to the context as no object;
// anything the script did not make (the shared frame buffer above all,
// which the context keeps and which has no slot of its own) is refused.
template <class T, void (Context::*Destroy)(T*)>
int destroyGpuObject(lua_State* L) {
    Context* c = checkObject<Context>(L, 1);
    TakeLastArgs(L, 1);
    if (!lua_isuserdata(L, 2)) {
        (c->*Destroy)(nullptr);
        return 0;
    }
    T* object = checkObject<T>(L, 2);
    if (DropMade(L, object) != 0) {
        _LogError("SaffraFilter", "Context::destroy %s, the object was not made by this script!",
                  luaRegisterClass<T>::className().c_str());
        return 0;
    }
    (c->*Destroy)(object);
    return 0;
}

// ---------------------------------------------------------------------------
// Programs: buffers read with the count the script gives are checked
// against the array's length.

template <void (Program::*Set)(const char*, int, const float*), int Per>
void setFloatVector(Program& p, const std::string& name, int count, ArrayRef<const float> values) {
    if (count < 0 || static_cast<size_t>(count) * Per > values.count) {
        _LogError("SaffraFilter", "Program, %d values of %d floats do not fit an array of %zu.", count, Per,
                  values.count);
        return;
    }
    if (count > 0) (p.*Set)(name.c_str(), count, values.data);
}

template <void (Program::*Set)(const char*, int, bool, const float*), int Per>
void setMatrices(Program& p, const std::string& name, int count, unsigned char transpose,
                 ArrayRef<const float> values) {
    if (count < 0 || static_cast<size_t>(count) * Per > values.count) {
        _LogError("SaffraFilter", "Program, %d matrices do not fit an array of %zu floats.", count, values.count);
        return;
    }
    if (count > 0) (p.*Set)(name.c_str(), count, transpose != 0, values.data);
}

void setUniform1iv(Program& p, const std::string& name, int count, ArrayRef<int32_t> values) {
    if (count < 0 || static_cast<size_t>(count) > values.count) {
        _LogError("SaffraFilter", "Program, %d values do not fit an array of %zu.", count, values.count);
        return;
    }
    if (count > 0) p.setUniform1iv(name.c_str(), count, values.data);
}

// An attribute read from a buffer needs a vertex buffer bound: without one
// the offset would be taken as an address in the process.
void setVertexAttrib(Program& p, const std::string& name, int size, unsigned type, unsigned char normalised, int stride,
                     int offset) {
    GLint bound = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    if (bound == 0 || offset < 0 || stride < 0) {
        _LogError("SaffraFilter", "Program::setVertexAttrib, no vertex buffer bound or a negative offset [%s]",
                  name.c_str());
        return;
    }
    p.setVertexAttrib(name.c_str(), size, type, normalised != 0, stride, offset);
}

// Indices come from the bound index buffer, within its size.
size_t indexSize(unsigned type) {
    switch (type) {
        case GL_UNSIGNED_BYTE:
            return 1;
        case GL_UNSIGNED_SHORT:
            return 2;
        case GL_UNSIGNED_INT:
            return 4;
    }
    return 0;
}

bool indicesFit(int count, unsigned type, int offset) {
    GLint bound = 0, size = 0;
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &bound);
    if (bound != 0) glGetBufferParameteriv(GL_ELEMENT_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    const size_t each = indexSize(type);
    const bool ok = bound != 0 && each != 0 && count >= 0 && offset >= 0 &&
                    static_cast<uint64_t>(offset) + static_cast<uint64_t>(count) * each <= static_cast<uint64_t>(size);
    if (!ok) _LogError("SaffraFilter", "Program::drawElements, %d indices do not fit the bound index buffer.", count);
    return ok;
}

// How far the arrays the current program reads reach: vertices for the
// per-vertex arrays, instances for those with a divisor. A draw past them
// would have the GL read beyond a buffer. Unknown (nothing is drawn) when
// no program is current or an array lies in client memory, whose size no
// one knows.
struct ArrayReach {
    bool known = true;
    uint64_t vertices = UINT64_MAX;
    uint64_t instances = UINT64_MAX;
};

uint64_t componentBytes(GLint type) {
    switch (type) {
        case GL_BYTE:
        case GL_UNSIGNED_BYTE:
            return 1;
        case GL_SHORT:
        case GL_UNSIGNED_SHORT:
        case GL_HALF_FLOAT:
            return 2;
        case GL_DOUBLE:
            return 8;
    }
    return 4;
}

GLint64 bufferSize(GLint buffer) {
    GLint previous = 0;
    glGetIntegerv(GL_COPY_READ_BUFFER_BINDING, &previous);
    glBindBuffer(GL_COPY_READ_BUFFER, static_cast<GLuint>(buffer));
    GLint64 size = 0;
    glGetBufferParameteri64v(GL_COPY_READ_BUFFER, GL_BUFFER_SIZE, &size);
    glBindBuffer(GL_COPY_READ_BUFFER, static_cast<GLuint>(previous));
    return size;
}

ArrayReach arrayReach() {
    ArrayReach reach;
    GLint program = 0, active = 0, longest = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    if (program == 0) return ArrayReach{false};
    glGetProgramiv(static_cast<GLuint>(program), GL_ACTIVE_ATTRIBUTES, &active);
    glGetProgramiv(static_cast<GLuint>(program), GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, &longest);
    std::vector<char> name(static_cast<size_t>(longest) + 1);
    for (GLint i = 0; i < active; ++i) {
        GLint count = 0;
        GLenum kind = 0;
        glGetActiveAttrib(static_cast<GLuint>(program), static_cast<GLuint>(i), static_cast<GLsizei>(name.size()),
                          nullptr, &count, &kind, name.data());
        const GLint at = glGetAttribLocation(static_cast<GLuint>(program), name.data());
        if (at < 0) {
            // A built-in input: fed from the fixed arrays, which only client
            // memory can back here.
            for (GLenum array : {GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_COLOR_ARRAY, GL_TEXTURE_COORD_ARRAY})
                if (glIsEnabled(array)) return ArrayReach{false};
            continue;
        }
        GLint enabled = 0, buffer = 0, size = 0, type = 0, stride = 0, divisor = 0;
        glGetVertexAttribiv(static_cast<GLuint>(at), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        if (!enabled) continue;  // a constant value
        glGetVertexAttribiv(static_cast<GLuint>(at), GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &buffer);
        if (buffer == 0) return ArrayReach{false};
        glGetVertexAttribiv(static_cast<GLuint>(at), GL_VERTEX_ATTRIB_ARRAY_SIZE, &size);
        glGetVertexAttribiv(static_cast<GLuint>(at), GL_VERTEX_ATTRIB_ARRAY_TYPE, &type);
        glGetVertexAttribiv(static_cast<GLuint>(at), GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride);
        glGetVertexAttribiv(static_cast<GLuint>(at), GL_VERTEX_ATTRIB_ARRAY_DIVISOR, &divisor);
        void* pointer = nullptr;
        glGetVertexAttribPointerv(static_cast<GLuint>(at), GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
        const uint64_t offset = reinterpret_cast<uintptr_t>(pointer);
        const uint64_t element = static_cast<uint64_t>(size == GL_BGRA ? 4 : size) * componentBytes(type);
        const uint64_t step = stride > 0 ? static_cast<uint64_t>(stride) : element;
        const auto bytes = static_cast<uint64_t>(std::max<GLint64>(bufferSize(buffer), 0));
        const uint64_t fed = bytes >= offset + element && step > 0 ? (bytes - offset - element) / step + 1 : 0;
        if (divisor == 0)
            reach.vertices = std::min(reach.vertices, fed);
        else
            reach.instances = std::min(reach.instances, fed * static_cast<uint64_t>(divisor));
    }
    return reach;
}

// Whether vertices [first, first + count) and `instances` instances stay
// within the arrays.
bool arraysFeed(uint64_t first, uint64_t count, uint64_t instances, const char* member) {
    if (count == 0 || instances == 0) return true;
    const ArrayReach reach = arrayReach();
    const bool ok = reach.known && first + count <= reach.vertices && instances <= reach.instances;
    if (!ok)
        _LogError("SaffraFilter", "Program::%s, the draw reaches past the arrays the program reads (or none is bound).",
                  member);
    return ok;
}

// The largest index among `count` indices of the bound index buffer from
// `offset` (a range indicesFit has checked).
uint64_t largestIndex(int count, unsigned type, int offset) {
    std::vector<uint8_t> bytes(static_cast<size_t>(count) * indexSize(type));
    if (!bytes.empty())
        glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, offset, static_cast<GLsizeiptr>(bytes.size()), bytes.data());
    uint64_t largest = 0;
    for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
        uint64_t v = 0;
        if (type == GL_UNSIGNED_BYTE)
            v = bytes[i];
        else if (type == GL_UNSIGNED_SHORT)
            v = uint16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        else
            v = uint32_t(bytes[4 * i]) | (uint32_t(bytes[4 * i + 1]) << 8) | (uint32_t(bytes[4 * i + 2]) << 16) |
                (uint32_t(bytes[4 * i + 3]) << 24);
        largest = std::max(largest, v);
    }
    return largest;
}

bool elementsFeed(int count, unsigned type, int offset, int instances, const char* member) {
    if (!indicesFit(count, type, offset)) return false;
    if (count == 0) return true;
    return arraysFeed(0, largestIndex(count, type, offset) + 1, static_cast<uint64_t>(instances), member);
}

void drawElements(Program& p, unsigned mode, int count, unsigned type, int offset) {
    if (elementsFeed(count, type, offset, 1, "drawElements")) p.drawElements(mode, count, type, offset);
}

void drawElementsInstanced(Program& p, unsigned mode, int count, unsigned type, int offset, int instances) {
    if (instances >= 0 && elementsFeed(count, type, offset, instances, "drawElementsInstanced"))
        p.drawElementsInstanced(mode, count, type, offset, instances);
}

void drawArrays(Program& p, unsigned mode, int first, int count) {
    if (first >= 0 && count >= 0 && arraysFeed(uint64_t(first), uint64_t(count), 1, "drawArrays"))
        p.drawArrays(mode, first, count);
}

void drawArraysInstanced(Program& p, unsigned mode, int first, int count, int instances) {
    if (first >= 0 && count >= 0 && instances >= 0 &&
        arraysFeed(uint64_t(first), uint64_t(count), uint64_t(instances), "drawArraysInstanced"))
        p.drawArraysInstanced(mode, first, count, instances);
}

// renderBuffer:set(width, height, format): new storage of any size the GL
// takes, charged in place of the old before it is made (a render buffer the
// script made holds what it was last set to); a size the GL does not take is
// the render buffer's own refusal.
int setRenderBuffer(lua_State* L) {
    TakeLastArgs(L, 3);
    RenderBuffer* r = checkObject<RenderBuffer>(L, 1);
    const int base = lua_gettop(L) - 2;
    const auto w = argAt<uint32_t>(L, base);
    const auto h = argAt<uint32_t>(L, base + 1);
    const auto format = argAt<uint32_t>(L, base + 2);
    // A size past the driver's limit gets no storage: the render buffer
    // refuses it (and says so) with nothing to charge.
    GLint most = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &most);
    if (w > static_cast<uint32_t>(most) || h > static_cast<uint32_t>(most)) {
        lua_pushboolean(L, r->set(w, h, format));
        return 1;
    }
    const uint64_t before = TextureStorageBytes(r->width(), r->height(), int32_t(r->internalFormat()), false);
    SetMadeStorage(L, r, TextureStorageBytes(w, h, int32_t(format), false));
    const bool ok = r->set(w, h, format);
    if (!ok) SetMadeStorage(L, r, before);
    lua_pushboolean(L, ok);
    return 1;
}

void registerContextMembers(lua_State* L) {
    using C = Context;
    class_def<C>(L)
        // Texture operations, pooled textures and passes.
        .method("copyTexture", static_cast<bool (C::*)(const _SF_Texture*, const _SF_Texture*)>(&C::copyTexture))
        .method("nv12ToRGB",
                static_cast<bool (C::*)(const _SF_Texture*, const _SF_Texture*, const _SF_Texture*)>(&C::nv12ToRGB))
        .method("mirrorTexture",
                static_cast<bool (C::*)(const _SF_Texture*, const _SF_Texture*, int, int)>(&C::mirrorTexture))
        .method("swapRGB", static_cast<bool (C::*)(const _SF_Texture*, const _SF_Texture*)>(&C::swapRGB))
        .method(
            "blendTexture",
            static_cast<bool (C::*)(const _SF_Texture*, const _SF_Texture*, const _SF_Texture*, _SF_BlendMode, float)>(
                &C::blendTexture))
        .method("compositeTexture",
                static_cast<bool (C::*)(const _SF_Texture*, const _SF_Texture*, const _SF_Texture*, float, int)>(
                    &C::compositeTexture))
        .raw_method("getTexture", getPooledTexture<false>, 2)
        .raw_method("getTextureFormat", getPooledTexture<true>, 3)
        .raw_method("releaseTexture", releaseTexture, 1)
        .raw_method("frameDataToTexture", frameDataToTexture, 2)
        .method("shaderPass", &C::shaderPass)
        .method("sharedCopyPass", &C::sharedCopyPass)
        .method("nv12ToRGBPass", &C::nv12ToRGBPass)
        .method("swapRGBPass", &C::swapRGBPass)
        .method("bindFBO", &C::bindFBO)
        .method("unbindFBO", &C::unbindFBO)
        .method("bindFBOWithSharedDepthTexture", &C::bindFBOWithSharedDepthTexture)
        .method("bindFBOWithSharedDepthRenderBuffer", &C::bindFBOWithSharedDepthRenderBuffer)
        .method("unbindFBOWithDepthBuffer", &C::unbindFBOWithDepthBuffer)
        .method("setClearColor", &C::setClearColor)
        .method("clearColorBuffer", &C::clearColorBuffer)
        .method("clearDepthBuffer", &C::clearDepthBuffer)
        .method("clearColorDepthBuffer", &C::clearColorDepthBuffer)
        .raw_method("createCustomShaderPass", createCustomShaderPass, 2)
        .raw_method("destroyCustomShaderPass", destroyCustomShaderPass, 1)
        .method(
            "sharedQuadRender", +[](C& c) -> Render* { return c.sharedQuadRender(); })
        // Render state and GL capabilities.
        .method("setBlend", &C::setBlend)
        .method("getBlend", &C::getBlend)
        .method("setBlendMode", &C::setBlendMode)
        .raw_method("getBlendMode", getBlendMode, 0)
        .method("setBlendModeSeparate", &C::setBlendModeSeparate)
        .method("setCullFace", &C::setCullFace)
        .method("setDepthMask", &C::setDepthMask)
        .method("setDepthTest", &C::setDepthTest)
        .method("setDepthFunc", &C::setDepthFunc)
        .method("setViewport", &C::setViewport)
        .method(
            "setLineWidth", +[](C&, float width) { C::setLineWidth(width); })
        .method("setPointSprite", &C::setPointSprite)
        .method(
            "getGLError", +[](C&) { return static_cast<uint32_t>(C::getGLError()); })
        .method("getGLVersion", &C::getGLVersion)
        .method(
            "getRenderer", +[](C& c) { return std::string(c.getRenderer() ? c.getRenderer() : ""); })
        .method("getGLSLVersion", &C::getGLSLVersion)
        .method("isSupportTextureHalfFloat", &C::isSupportTextureHalfFloat)
        .method("isSupportColorBufferHalfFloat", &C::isSupportColorBufferHalfFloat)
        .method("isSupportTextureHalfFloatLinear", &C::isSupportTextureHalfFloatLinear);
}

void registerContextMadeObjects(lua_State* L) {
    using C = Context;
    class_def<C>(L)
        // Textures the script makes.
        .raw_method("createTexture", createTexture, 2)
        .raw_method("createTextureWithParams", createTextureWithParams<&C::createTextureWithParams>, 6)
        .raw_method("createDepthTextureWithParams", createTextureWithParams<&C::createDepthTextureWithParams>, 6)
        .raw_method("createTextureRef", createTextureRef, 1)
        .raw_method("updateTextureRef", updateTextureRef, 2)
        .raw_method("saveTexture", saveTexture, 2)
        .raw_method("loadTextureFromFile", loadTextureFromFile<false>, 6)
        .raw_method("loadTextureFromFilesRGB", loadTextureFromFile<true>, 7)
        .raw_method("loadTexture", loadTexture, 1)
        .raw_method("destroyTexture", destroyTexture, 1)
        // GPU buffers, render buffers and frame buffers.
        .raw_method("createVertexBuffer", createBuffer<false>, 2)
        .raw_method("createIndexBuffer", createBuffer<true>, 2)
        .raw_method("destroyBuffer", destroyGpuObject<Buffer, &C::destroyBuffer>, 1)
        .raw_method("createColorRenderBuffer", createRenderBuffer<&C::createColorRenderBuffer>, 2)
        .raw_method("createDepthRenderBuffer", createRenderBuffer<&C::createDepthRenderBuffer>, 2)
        .raw_method("destroyRenderBuffer", destroyGpuObject<RenderBuffer, &C::destroyRenderBuffer>, 1)
        .raw_method("createFrameBuffer", createFrameBuffer, 0)
        .raw_method("destroyFrameBuffer", destroyGpuObject<FrameBuffer, &C::destroyFrameBuffer>, 1)
        .method("sharedFrameBuffer", &C::sharedFrameBuffer)
        .method(
            "sharedFrameBufferID", +[](C& c) { return static_cast<uint32_t>(c.sharedFrameBufferID()); });
    // A plain function of the class: reading it gives the function itself,
    // which takes the context from its first argument.
    memberfield required;
    required.kind = kMemberFunction;
    required.function = lua_getRequiredFrameData;
    class_def<C>(L).insert("getRequiredFrameData", required);
}

// Registered just before "TextureSheet", after the sprite renderer: a
// documentation collector lists the classes in that order.
void registerTextureClass(lua_State* L) {
    reg_cclass<Texture>::reg(L, "Texture", "", "", "3.6")
        .documentPlain()
        .method("width", &Texture::width)
        .method("height", &Texture::height)
        .method(
            "toSFTexture", +[](Texture& t) { return t.toSFTexture(); })
        .method(
            "textureID", +[](Texture& t) { return static_cast<uint32_t>(t.textureID()); })
        .raw_method("getDataCopy", textureGetDataCopy, 4)
        .method("genMipmap", &Texture::genMipmap)
        .method(
            "bindFBO", +[](Texture& t, uint32_t framebuffer) { return static_cast<uint32_t>(t.bindFBO(framebuffer)); })
        .raw_method("copyToMemory", textureCopyToMemory, 3, "copy text to memory", "4.4", "bool", "", 3,
                    "[ByteArray](#bytearray)", "data", "int", "fbo", "int", "format")
        .raw_method("update", textureUpdate, 7, "update texture pixels", "3.6", "void", "", 7, "int", "x offset", "int",
                    "y offset", "int", "width", "int", "height", "int", "format", "int", "type",
                    "[ByteArray](#bytearray)", "data");
}

void registerProgramClass(lua_State* L) {
    reg_cclass<Program>::reg(L, "Program", "", "", "3.6")
        .raw_method("init", programInit, 3, "", "3.6", "", "", 0)
        .raw_method("initFromFile", programInitFromFile, 2, "", "3.6", "", "", 0)
        .method("use", &Program::use, "", "3.6", "", "", 0)
        .method("getHandle", &Program::getHandle, "", "3.6", "", "", 0)
        .method("setUniform1i", &Program::setUniform1i, "", "3.6", "", "", 0)
        .method("setUniform2i", &Program::setUniform2i, "", "3.6", "", "", 0)
        .method("setUniform1iv", &setUniform1iv)
        .method("setUniform1f", &Program::setUniform1f, "", "3.6", "", "", 0)
        .method("setUniform2f", &Program::setUniform2f, "", "3.6", "", "", 0)
        .method("setUniform3f", &Program::setUniform3f, "", "3.6", "", "", 0)
        .method("setUniform4f", &Program::setUniform4f, "", "3.6", "", "", 0)
        .method("setUniform1fv", &setFloatVector<&Program::setUniform1fv, 1>)
        .method("setUniform2fv", &setFloatVector<&Program::setUniform2fv, 2>)
        .method("setUniform4fv", &setFloatVector<&Program::setUniform4fv, 4>, "", "3.6", "", "", 0)
        .method("setUniformMatrix3fv", &setMatrices<&Program::setUniformMatrix3fv, 9>, "", "3.6", "", "", 0)
        .method("setUniformMatrix4fv", &setMatrices<&Program::setUniformMatrix4fv, 16>, "", "3.6", "", "", 0)
        .method(
            "setUniformTexture",
            +[](Program& p, const std::string& name, int unit, unsigned texture, unsigned target) {
                p.setUniformTexture(name.c_str(), unit, texture, target);
            },
            "", "3.6", "", "", 0)
        .method(
            "setTexture",
            +[](Program& p, const std::string& name, int unit, const _SF_Texture* texture) {
                if (texture != nullptr) p.setTexture(name.c_str(), unit, texture);
            },
            "", "3.6", "", "", 0)
        .method("setVertexAttrib", &setVertexAttrib, "", "3.6", "", "", 0)
        .method(
            "disableVertexAttrib", +[](Program& p, const std::string& name) { p.disableVertexAttrib(name.c_str()); },
            "", "3.6", "", "", 0)
        .method(
            "setVertexAttribDivisor",
            +[](Program& p, const std::string& name, unsigned divisor) {
                p.setVertexAttribDivisor(name.c_str(), divisor);
            },
            "", "3.6", "", "", 0)
        .method("drawElements", &drawElements, "", "3.6", "", "", 0)
        .method("drawElementsInstanced", &drawElementsInstanced, "", "3.6", "", "", 0)
        .method("drawArrays", &drawArrays, "", "3.6", "", "", 0)
        .method("drawArraysInstanced", &drawArraysInstanced, "", "3.6", "", "", 0);
}

void registerGpuObjectClasses(lua_State* L) {
    reg_cclass<BaseObject>::reg(L, "BaseObject", "", "", "3.6");
    reg_cclass<Buffer, BaseObject>::reg(L, "Buffer", "", "", "3.6")
        .method(
            "updateFloatArray",
            +[](Buffer& b, uint32_t offset, FloatArray* a) { return a != nullptr && b.updateFloatArray(offset, a); })
        .method(
            "updateIntArray",
            +[](Buffer& b, uint32_t offset, Uint16Array* a) { return a != nullptr && b.updateUint16Array(offset, a); })
        .method(
            "updateFloatArrayOffset",
            +[](Buffer& b, uint32_t offset, FloatArray* a, uint32_t first, uint32_t count) {
                return a != nullptr && b.updateFloatArrayOffset(offset, a, first, count);
            },
            "", "3.6", "", "", 0)
        .method(
            "updateUint16ArrayOffset",
            +[](Buffer& b, uint32_t offset, Uint16Array* a, uint32_t first, uint32_t count) {
                return a != nullptr && b.updateUint16ArrayOffset(offset, a, first, count);
            },
            "", "3.6", "", "", 0)
        .method("type", &Buffer::type, "", "3.6", "", "", 0)
        .method("size", &Buffer::size, "", "3.6", "", "", 0)
        .method("glID", &Buffer::glID, "", "3.6", "", "", 0)
        .method("bind", &Buffer::bind, "", "3.6", "", "", 0)
        .method("unbind", &Buffer::unbind, "", "3.6", "", "", 0);
    reg_cclass<RenderBuffer, BaseObject>::reg(L, "RenderBuffer", "", "", "3.6")
        .raw_method("set", &setRenderBuffer, 3, "", "3.6", "", "", 0)
        .method("internalFormat", &RenderBuffer::internalFormat, "", "3.6", "", "", 0)
        .method("width", &RenderBuffer::width, "", "3.6", "", "", 0)
        .method("height", &RenderBuffer::height, "", "3.6", "", "", 0)
        .method(
            "glID", +[](RenderBuffer& r) { return static_cast<uint32_t>(r.glID()); }, "", "3.6", "", "", 0);
    reg_cclass<FrameBuffer, BaseObject>::reg(L, "FrameBuffer", "", "", "3.6")
        .method("glID", &FrameBuffer::glID, "", "3.6", "", "", 0)
        .method("bind", &FrameBuffer::bind, "", "3.6", "", "", 0)
        .method("attachTexture", &FrameBuffer::attachTexture, "", "3.6", "", "", 0)
        .method("attachRenderBuffer", &FrameBuffer::attachRenderBuffer, "", "3.6", "", "", 0)
        .method("unattach", &FrameBuffer::unattach, "", "3.6", "", "", 0)
        .method("unattachAll", &FrameBuffer::unattachAll, "", "3.6", "", "", 0)
        .method("attachedType", &FrameBuffer::attachedType, "", "3.6", "", "", 0)
        .method("attachedID", &FrameBuffer::attachedID, "", "3.6", "", "", 0)
        .method("attachedMipLevel", &FrameBuffer::attachedMipLevel, "", "3.6", "", "", 0)
        .method("attachedCubeFace", &FrameBuffer::attachedCubeFace, "", "3.6", "", "", 0)
        .static_method("maxColorAttachments", &FrameBuffer::maxColorAttachments, "", "3.6", "", "", 0)
        .static_method("disable", &FrameBuffer::disable, "", "3.6", "", "", 0);
}

}  // namespace

int lua_getRequiredFrameData(lua_State* L) {
    Context* c = checkObject<Context>(L, 1);
    // Asked once a frame: up to 16 ids stay on the stack, only a longer list
    // takes a block of its own.
    constexpr lua_Integer kLocalIds = 16;
    unsigned local[kLocalIds];
    std::unique_ptr<unsigned[]> block;
    unsigned* ids = local;
    unsigned count = 0;
    if (lua_type(L, 2) == LUA_TNUMBER && lua_isinteger(L, 2)) {
        local[0] = static_cast<unsigned>(lua_tointeger(L, 2));
        count = 1;
    } else if (lua_type(L, 2) == LUA_TTABLE) {
        const lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, 2));
        if (n > kLocalIds) {
            block = std::make_unique<unsigned[]>(static_cast<size_t>(n));
            ids = block.get();
        }
        for (lua_Integer i = 1; i <= n; ++i) {
            lua_rawgeti(L, 2, i);
            ids[count++] = static_cast<unsigned>(luaL_checkinteger(L, -1));
            lua_pop(L, 1);
        }
    }
    unsigned flags = 0;
    if (count > 0) c->getRequiredFrameData(ids, count, &flags);
    lua_newtable(L);
    lua_Integer at = 1;
    for (unsigned bit = 1; bit <= 4096; bit <<= 1) {
        if ((flags & bit) == 0) continue;
        lua_pushinteger(L, bit);
        lua_rawseti(L, -2, at++);
    }
    return 1;
}

void TakeLastArgs(lua_State* L, int count, int most) {
    CheckArgCount(L, 2, count);
    const int surplus = lua_gettop(L) - 1 - (most < count ? count : most);
    if (surplus <= 0) return;
    lua_rotate(L, 2, -surplus);
    lua_pop(L, surplus);
}

void RegisterRenderBindings(lua_State* L) {
    // Every member of "Context" comes before the classes that follow it:
    // textures, passes and render state; effects; the engine objects and the
    // textures, buffers and frame buffers a script makes; games, messages.
    registerContextMembers(L);
    RegisterEffectBindings(L);
    RegisterContextEngine(L);
    RegisterObjectBindings(L);
    registerContextMadeObjects(L);
    RegisterGameBindings(L);
    // The scene classes, the program, the renderers and then the GPU
    // objects, in the order a documentation collector lists them.
    RegisterSceneBindings(L);
    registerProgramClass(L);
    RegisterRendererBindings(L);
    registerGpuObjectClasses(L);
    // The vectors and matrices come after the frame buffer.
    RunStateRegistrations(L, RegistrationPlace::kAfterGpuObjects);
    // The lightning renderer, then the curve and the gradient the trail
    // renderer takes, in the order a documentation collector lists them.
    RegisterLightningClass(L);
    RegisterCurveBindings(L);
    // From the trail renderer on, in the order a documentation collector
    // lists them: the 2D renderers, the textures, the render tree with its
    // material and mesh, the locus data, the webm animation, the text, the
    // SVGA player, the plane render and the pixel buffer.
    RegisterTrailBindings(L);
    RegisterSpriteBindings(L);
    registerTextureClass(L);
    RegisterSheetBindings(L);
    RegisterTreeBindings(L);
    RegisterMaterialBindings(L);
    RegisterLocusBindings(L);
    RegisterWebmBindings(L);
    RegisterTextBindings(L);
    // The face morph comes between the text and the vector animation player.
    RunStateRegistrations(L, RegistrationPlace::kAfterText);
    RegisterSvgaBindings(L);
    RegisterPlaneBindings(L);
}

void NoteEngineFrame(lua_State* L, const _SF_FrameData* frame) {
    if (L == nullptr || frame == nullptr || frame->imageData == nullptr) return;
    // The engine's own rows may be padded: its stride says how far they go.
    const uint64_t rows =
        frame->height > 0 && frame->widthStep > 0 ? uint64_t(frame->height) * uint64_t(frame->widthStep) : 0;
    NoteFramePixels(L, frame, frame->imageData, std::max<uint64_t>(rows, frameImageBytes(*frame)));
}

bool ScriptFrameFits(lua_State* L, const _SF_FrameData* frame, const char* member) {
    if (frame == nullptr || frame->imageData == nullptr) return true;
    const uint64_t row = frame->width > 0 ? uint64_t(frame->width) * frameBytesPerPixel(*frame) : 0;
    const uint64_t need =
        frame->height > 0 && frame->widthStep > 0 ? uint64_t(frame->height) * uint64_t(frame->widthStep) : 0;
    const uint64_t have = KnownFramePixels(L, frame, frame->imageData);
    if (row != 0 && need != 0 && uint64_t(frame->widthStep) >= row && need <= have) return true;
    _LogError("SaffraFilter",
              "Context::%s, the frame's image holds %llu bytes, %d rows of %d bytes (%d pixels) need more.", member,
              static_cast<unsigned long long>(have), static_cast<int>(frame->height),
              static_cast<int>(frame->widthStep), static_cast<int>(frame->width));
    return false;
}

}  // namespace LuaCpp
}  // namespace SaffraFilter
