// Texture sheets, plane renders, pixel buffers and the WebM placeholder as
// scripts see them.
//
// A sheet loads its images only from inside the script's package. A frame
// a script takes from a sheet is held by the script's state, so it stays
// usable after the sheet goes. A pixel buffer reads back only into a byte
// array that holds the whole picture, and is never made larger than a
// texture can be.

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "effects/foundation/Log.h"
#include "effects/foundation/MathTypes.h"
#include "effects/foundation/ResourcePath.h"
#include "effects/render/Context.h"
#include "effects/render/PlaneRender.h"
#include "effects/render/Program.h"
#include "effects/render/RenderBuffer.h"
#include "effects/render/Texture.h"
#include "effects/render2d/TextureSheet.h"
#include "effects/script/bindings/RenderBindings.h"
#include "effects/script/bindings/ScriptMade.h"
#include "effects/script/bindings/WebmAnimation.h"
#include "effects/script/core/DocGen.h"
#include "effects/script/core/LuaBinding.h"
#include "effects/script/core/LuaConstants.h"
#include "effects/script/core/LuaSandbox.h"
#include "effects/script/core/LuaValues.h"
#include "effects/script/core/LuaWrapper.h"
#include "effects/script/core/TypedArrays.h"

namespace SaffraFilter {
namespace LuaCpp {

// The context lists its sheets and frees them itself.
template <>
struct ReleasePolicy<TextureSheet> {
    static void release(TextureSheet*) {}
};

namespace {

constexpr char kTag[] = "SaffraFilter";
// Instances one instanced draw may ask for.
constexpr int kMaxInstances = 1 << 20;

// Frames one sheet may load.

// The storage a picture file will take as a texture, from its header: its
// size at 4 bytes a pixel for PNG and JPEG files, else (a compressed
// container, or no picture) 8 bytes for each byte of the file, what a
// container's blocks take decoded.
uint64_t pictureBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> head(size_t(1) << 18);
    in.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
    head.resize(size_t(in.gcount()));
    auto be = [&](size_t at, int bytes) {
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) v = v << 8 | head[at + size_t(i)];
        return v;
    };
    if (head.size() >= 24 && std::memcmp(head.data(), "\x89PNG", 4) == 0)
        return TextureStorageBytes(be(16, 4), be(20, 4), 0, false);
    if (head.size() >= 4 && head[0] == 0xFF && head[1] == 0xD8) {
        // The frame header (a start-of-frame marker but for the Huffman,
        // arithmetic-coding and JPEG-extension ones) gives the size.
        for (size_t at = 2; at + 9 <= head.size() && head[at] == 0xFF;) {
            const unsigned marker = head[at + 1];
            if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
                return TextureStorageBytes(be(at + 7, 2), be(at + 5, 2), 0, false);
            at += 2 + size_t(be(at + 2, 2));
        }
    }
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : 8 * uint64_t(size);
}

// sheet:load(names, resource folder, interval, async): every image lies in
// the script's package. Loaded at once, each image is
// a texture of the sheet's own: what they will take is charged to the
// sheet first (refused with the budget's report past the bound). Loaded
// frame by frame, each frame the script takes is held, and charged, then.
int sheetLoad(lua_State* L) {
    CheckArgCount(L, 2, 4);
    TextureSheet* sheet = checkObject<TextureSheet>(L, 1);
    const int base = lua_gettop(L) - 3;
    // A value that is no table loads an empty sequence.
    const std::vector<std::string> names =
        lua_istable(L, base) ? Arg<std::vector<std::string>>::get(L, base) : std::vector<std::string>{};
    const std::string dir = Arg<std::string>::get(L, base + 1);
    const int64_t interval = Arg<int64_t>::get(L, base + 2);
    const bool async = lua_toboolean(L, base + 3) != 0;
    uint64_t storage = 0;
    std::map<std::string, uint64_t> pictures;
    for (const std::string& name : names) {
        if (name.empty() || !IsScriptPathAllowed(L, dir + "/" + name)) {
            _LogError(kTag, "TextureSheet:load, image outside the effect package: [%s/%s]", dir.c_str(), name.c_str());
            lua_pushboolean(L, 0);
            return 1;
        }
        if (!async) continue;
        // A picture named again takes as much again, read once.
        auto [known, fresh] = pictures.try_emplace(name, 0);
        if (fresh) known->second = pictureBytes(dir.empty() ? name : ResolveResourcePath(dir, name));
        storage += known->second;
    }
    SetMadeStorage(L, sheet, storage);
    lua_pushboolean(L, sheet->load(names, dir.c_str(), static_cast<unsigned>(static_cast<uint64_t>(interval)), async));
    return 1;
}

int sheetFrame(lua_State* L) {
    CheckArgCount(L, 2, 1);
    TextureSheet* sheet = checkObject<TextureSheet>(L, 1);
    const int index = Arg<int>::get(L, lua_gettop(L));
    // The sheet itself refuses (and logs) an index outside it.
    Texture* frame = sheet->frame(index);
    // A frame of a sheet charged for its pictures moves its share from the
    // sheet to the hold, which outlasts the sheet.
    const uint64_t sheetBytes = MadeStorage(L, sheet);
    if (frame != nullptr && sheetBytes > 0 && !IsHeldTexture(L, frame)) {
        const uint64_t bytes = TextureBytes(frame);
        SetMadeStorage(L, sheet, sheetBytes > bytes ? sheetBytes - bytes : 0);
        try {
            HoldTexture(L, frame);
        } catch (...) {
            SetMadeStorage(L, sheet, sheetBytes);
            throw;
        }
    }
    HoldTexture(L, frame);
    objPush(L, frame);
    return 1;
}

// An interval keeps the low 32 bits of the number (-1 is the longest, 0
// frames a second), as every unsigned argument does.
void setFrameInterval(TextureSheet& sheet, int64_t ms) {
    sheet.setFrameInterval(static_cast<unsigned>(static_cast<uint64_t>(ms)));
}

// PlaneRender.new(width, height, offsetX, offsetY, dynamic).
int newPlane(lua_State* L) {
    const int base = lua_gettop(L) - 4;
    const float w = Arg<float>::get(L, base), h = Arg<float>::get(L, base + 1);
    const float x = Arg<float>::get(L, base + 2), y = Arg<float>::get(L, base + 3);
    const bool dynamic = lua_toboolean(L, base + 4) != 0;
    ObjectRecord* r = pushOwnedRecord<PlaneRender>(L);
    r->object = new PlaneRender(w, h, x, y, dynamic);
    return 1;
}

// A count past the bound would hold the GL thread for minutes, where the
// script's time budget cannot reach it. A missing program and a count below
// 0 are the engine's to take (it draws nothing).
void drawInstanced(PlaneRender& plane, Program* program, int instances) {
    if (instances > kMaxInstances) {
        _LogError(kTag, "PlaneRender:drawInstanced, %d instances of %s.", instances,
                  program ? "a program" : "no program");
        return;
    }
    plane.drawInstanced(program, instances);
}

// Bytes a pixel of a GL format takes.
int bytesPerPixel(int format) {
    if (format == 6407) return 3;  // GL_RGB
    if (format >= 6403 && format <= 6406) return 1;
    return 4;
}

}  // namespace

// A pixel buffer keeps its format for the size checks of its reads, and
// gives the storage of its two buffers back to the state that made it (it
// goes with its handle, at the latest while the state closes). Its class is
// named outside this file (the bound class "PixelBuffer").
class ScriptPixelBuffer : public PixelBuffer {
public:
    ScriptPixelBuffer(Context* context, int width, int height, int format, lua_State* owner, uint64_t storage)
        : PixelBuffer(context, width, height, format), format_(format), owner_(owner), storage_(storage) {}
    ~ScriptPixelBuffer() { ReleaseScriptStorage(owner_, storage_); }
    int format() const { return format_; }

private:
    int format_;
    lua_State* owner_;
    uint64_t storage_;
};

namespace {

template <bool WithFormat>
int newPixelBuffer(lua_State* L) {
    const int base = lua_gettop(L) - (WithFormat ? 3 : 2);
    Context* c = checkObject<Context>(L, base);
    const int w = Arg<int>::get(L, base + 1), h = Arg<int>::get(L, base + 2);
    const int format = WithFormat ? Arg<int>::get(L, base + 3) : 6408;
    // The engine makes a side below 0 an empty one. The two buffers count
    // against the state's memory bound: past it nothing is made (the
    // engine would zero-fill them, in memory and in the GL).
    const uint64_t storage = 2 * uint64_t(w > 0 ? w : 0) * uint64_t(h > 0 ? h : 0) * uint64_t(bytesPerPixel(format));
    // Charged once the handle is made, so a refused handle leaves no charge.
    ObjectRecord* r = pushOwnedRecord<ScriptPixelBuffer>(L);
    ChargeScriptStorage(L, storage);
    r->object = new ScriptPixelBuffer(c, w, h, format, MainState(L), storage);
    return 1;
}

// buffer:copyToMemory(record, bytes): the byte array must hold the record's
// whole picture. A value that is no record is none, and reads nothing. A
// record of no picture (a side of 0 or below) reads nothing either, and is
// not reported: the GL would refuse the read (mapping no bytes is an error
// it keeps, which the next read of a texture would take for its own).
void copyToMemory(ScriptPixelBuffer& buffer, const _SF_Texture* record, ArrayRef<uint8_t> out) {
    if (record == nullptr || record->width <= 0 || record->height <= 0) return;
    const _SF_Texture& texture = *record;
    const uint64_t need = uint64_t(texture.width) * uint64_t(texture.height) * uint64_t(bytesPerPixel(buffer.format()));
    if (need > out.count) {
        _LogError(kTag, "PixelBuffer:copyToMemory, a %d x %d picture does not fit the %zu bytes given.", texture.width,
                  texture.height, out.count);
        return;
    }
    buffer.copyToMemory(&texture, out.data);
}

// WebmAnimation.new(context).
// The placeholder never uses its context: any one argument makes one.
int newWebm(lua_State* L) {
    ObjectRecord* r = pushOwnedRecord<WebmAnimation>(L);
    r->object = new WebmAnimation(nullptr);
    return 1;
}

// The placeholder raises no script error: a time stamp that is no int64
// reads 0, a texture record that is no live record is none.
int64_t int64Arg(lua_State* L, int index) {
    const Int64Value* v = TestInt64(L, index);
    return v != nullptr ? v->value : 0;
}

_SF_Texture* textureRecordArg(lua_State* L, int index) {
    ObjectRecord* r = TestRecord(L, index);
    void* live = r != nullptr ? LiveObject(L, index, r) : nullptr;
    return live != nullptr ? static_cast<_SF_Texture*>(CastObject(r->typeHash, TypeHash<_SF_Texture>(), live))
                           : nullptr;
}

int webmGetFrame(lua_State* L) {
    CheckArgCount(L, 2, 2);
    WebmAnimation* w = checkObject<WebmAnimation>(L, 1);
    const int base = lua_gettop(L) - 1;
    const int64_t at = int64Arg(L, base);
    _SF_Texture* target = textureRecordArg(L, base + 1);
    lua_pushboolean(L, w->getFrame(at, target));
    return 1;
}

int webmSeek(lua_State* L) {
    CheckArgCount(L, 2, 1);
    checkObject<WebmAnimation>(L, 1)->seek(int64Arg(L, lua_gettop(L)));
    return 0;
}

// A constructor slot and, with a documentation collector installed, the
// constructor's texts (description, since-version, parameter pairs).
template <class T, class... Doc>
void registerConstructor(lua_State* L, int count, lua_CFunction function, Doc&&... doc) {
    memberfield f;
    f.kind = kMemberConstructor;
    f.function = function;
    class_def<T>(L)._constructor(count, f);
    if (_docGen != nullptr && sizeof...(Doc) > 0) DocConstructor(CollectDocArgs(std::forward<Doc>(doc)...));
}

}  // namespace

void RegisterSheetBindings(lua_State* L) {
    reg_cclass<TextureSheet>::reg(L, "TextureSheet", "", "", "3.6")
        .documentPlain()
        .method("clear", &TextureSheet::clear)
        .raw_method("load", &sheetLoad, 4, "load image animation sequence", "4.0", "bool", "succeed to load or not", 4,
                    "string[]", "image file list", "string", "res dir", "int", "frame interval", "bool", "async or not")
        .method("isLoaded", &TextureSheet::isLoaded)
        .raw_method("frame", &sheetFrame, 1, "get frame texture", "4.0", "[Texture](#texture)", "frame texture", 1,
                    "int", "frame index")
        .method("FPS", &TextureSheet::FPS)
        .method("frames", &TextureSheet::frames)
        .method("setFrameInterval", &setFrameInterval);
}

void RegisterWebmBindings(lua_State* L) {
    // Each class's constructor is documented before its members.
    auto webm = reg_cclass<WebmAnimation>::reg(L, "WebmAnimation", "", "", "3.6");
    registerConstructor<WebmAnimation>(L, 1, &newWebm, "constructor, 1 param", "3.9", 1, "[Context](#context)",
                                       "context");
    webm.documentPlain()
        .method("load", &WebmAnimation::load)
        .method("width", &WebmAnimation::width)
        .method("height", &WebmAnimation::height)
        .method(
            "duration", +[](WebmAnimation& w) { return static_cast<uint32_t>(w.duration()); })
        .raw_method("getFrame", &webmGetFrame, 2)
        .raw_method("seek", &webmSeek, 1);
}

void RegisterPlaneBindings(lua_State* L) {
    auto plane = reg_cclass<PlaneRender, Render>::reg(L, "PlaneRender", "", "", "3.6");
    registerConstructor<PlaneRender>(L, 5, &newPlane, "constructor, 5 param", "3.2", 5, "float", "width", "float",
                                     "height", "float", "offsetX", "float", "offsetY", "bool", "bDynamic");
    // "draw" is Render's, inherited; its own entry only documents it.
    plane.documentPlain().method("draw", &PlaneRender::draw).method("drawInstanced", &drawInstanced);
    // The typed arrays come between the plane render and the pixel buffer.
    RunStateRegistrations(L, RegistrationPlace::kAfterPlaneRender);

    auto buffer = reg_cclass<ScriptPixelBuffer>::reg(L, "PixelBuffer", "", "", "3.6");
    registerConstructor<ScriptPixelBuffer>(L, 3, &newPixelBuffer<false>, "constructor, 3 param", "4.4", 3,
                                           "[Context](#context)", "context", "int", "width", "int", "height");
    registerConstructor<ScriptPixelBuffer>(L, 4, &newPixelBuffer<true>, "constructor, 4 param", "4.5", 4,
                                           "[Context](#context)", "context", "int", "width", "int", "height", "int",
                                           "format");
    buffer.method("copyToMemory", &copyToMemory, "copy tex to memory", "4.4", "void", "", 2,
                  "[SF_Texture](#sf_texture)", "texture to save", "[ByteArray](#bytearray)", "data");
}

}  // namespace LuaCpp
}  // namespace SaffraFilter
