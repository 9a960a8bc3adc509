// Text as scripts see it ("Text", made with new(context) and owned by the
// script). Fonts come from the script's package (or are named system
// fonts). The text's texture is the text's: a handle of it dies when the
// text draws itself anew into another texture, or when the text is collected.
// Raster positions are written only into an IntArray that holds them.

#include <algorithm>
#include <cstdint>
#include <string>

#include "effects/foundation/Log.h"
#include "effects/foundation/MathTypes.h"
#include "effects/render/Context.h"
#include "effects/render/Font.h"
#include "effects/render/Text.h"
#include "effects/render/Texture.h"
#include "effects/script/bindings/RenderBindings.h"
#include "effects/script/bindings/ScriptMade.h"
#include "effects/script/core/DocGen.h"
#include "effects/script/core/LuaBinding.h"
#include "effects/script/core/LuaSandbox.h"
#include "effects/script/core/LuaWrapper.h"
#include "effects/script/core/TypedArrays.h"

namespace SaffraFilter {
namespace LuaCpp {

namespace {

void forgetTexture(lua_State* L, const Text* text);

// A text a script made: the storage it holds (its string, and its
// drawing: its texture, as large as the text, its glyph pages and glyph
// buffers) counts against the state's memory bound until the handle goes.
// Its texture goes with it, so a handle of that texture dies first.
class ScriptText : public Text {
public:
    ScriptText(Context* context, lua_State* owner) : Text(context), owner_(owner) {}
    ~ScriptText() override {
        forgetTexture(owner_, this);
        ReleaseScriptStorage(owner_, charged_);
    }
    uint64_t charged_ = 0;

private:
    lua_State* owner_;
};

constexpr char kTag[] = "SaffraFilter";
constexpr char kTexturesKey[] = "saffrafilter.texttextures";
// The most grid cells raster positions are looked for in (a 4096-pixel
// square of one-pixel cells): each cell is a rectangle the engine makes.
constexpr int64_t kMaxRasterCells = int64_t(4096) * 4096;

// The cells the engine lays over the area, or more than the bound when its
// steps would run past the largest int. A cell of no size lays none.
int64_t rasterCells(int areaWidth, int areaHeight, int cellWidth, int cellHeight) {
    if (areaWidth <= 0 || areaHeight <= 0 || cellWidth < 1 || cellHeight < 1) return 0;
    if (int64_t(areaWidth) + cellWidth > INT32_MAX || int64_t(areaHeight) + cellHeight > INT32_MAX)
        return kMaxRasterCells + 1;
    const int64_t across = (int64_t(areaWidth) + cellWidth - 1) / cellWidth;
    const int64_t down = (int64_t(areaHeight) + cellHeight - 1) / cellHeight;
    return across > kMaxRasterCells / down ? kMaxRasterCells + 1 : across * down;
}

// The texture last handed out for `text`; its handles die once the text no
// longer draws into it, or is about to draw itself anew (the new texture
// may take the old one's address).
void syncTexture(lua_State* L, Text* text, bool redrawing = false) {
    luaL_getsubtable(L, LUA_REGISTRYINDEX, kTexturesKey);
    lua_rawgetp(L, -1, text);
    void* last = lua_touserdata(L, -1);
    lua_pop(L, 1);
    if (last != nullptr && (redrawing || last != text->d()->output)) {
        ForgetObject(L, last);
        lua_pushnil(L);
        lua_rawsetp(L, -2, text);
    }
    lua_pop(L, 1);
}

// As the text goes (collected, or its state closing): the handle of its
// texture dies with it. Nothing is made here, so nothing can fail.
void forgetTexture(lua_State* L, const Text* text) {
    lua_getfield(L, LUA_REGISTRYINDEX, kTexturesKey);
    if (lua_istable(L, -1)) {
        lua_rawgetp(L, -1, text);
        if (void* last = lua_touserdata(L, -1)) ForgetObject(L, last);
        lua_pop(L, 1);
        lua_pushnil(L);
        lua_rawsetp(L, -2, text);
    }
    lua_pop(L, 1);
}

// The storage a text holds now: its string (as given and as code points),
// its texture, glyph pages, and the quads of its glyphs (20 floats and six
// 16-bit indices each, in GL buffers, with the floats of a batch not yet
// uploaded).
uint64_t textStorage(const Text* text) {
    const TextPrivate* d = text->d();
    uint64_t bytes = uint64_t(d->text.capacity()) + 4 * uint64_t(d->text32.capacity());
    for (const auto& [page, batch] : d->batches)
        bytes += 4 * uint64_t(batch.vertices.capacity()) + uint64_t(std::max(batch.indexCount, 0)) / 6 * (80 + 12);
    if (d->output != nullptr)
        bytes += TextureStorageBytes(uint32_t(d->output->width()), uint32_t(d->output->height()), 0, false);
    if (d->atlas != nullptr)
        bytes += uint64_t(d->atlas->pages().size()) * FontAtlas::CacheTextureWidth * FontAtlas::CacheTextureHeight * 4;
    return bytes;
}

// After a new string or a drawing: what it holds more is charged, what it
// gave up given back. The size is known only once the text is laid out, so
// a text past the bound is undone before the script gets the error: string,
// texture and glyph pages go (a TrueType text draws nothing more until its
// font is set again).
void settleStorage(lua_State* L, Text* text) {
    auto* s = dynamic_cast<ScriptText*>(text);
    if (s == nullptr) return;
    const uint64_t now = textStorage(text);
    if (now <= s->charged_) {
        ReleaseScriptStorage(L, s->charged_ - now);
        s->charged_ = now;
        return;
    }
    try {
        ChargeScriptStorage(L, now - s->charged_);
    } catch (...) {
        TextPrivate* d = text->d();
        if (d->output != nullptr) d->output->decRef();
        d->output = nullptr;
        d->clearBatch();
        delete d->atlas;
        d->atlas = nullptr;
        std::string().swap(d->text);
        std::u32string().swap(d->text32);
        d->dirty = true;
        ReleaseScriptStorage(L, s->charged_);
        s->charged_ = 0;
        throw;
    }
    s->charged_ = now;
}

// Whether the next look at the texture draws the text anew.
bool redraws(Text* text) { return text->d()->dirty && !text->d()->text.empty(); }

// A text made without a context has nothing to draw with: it draws nothing
// and has no texture.
bool canDraw(const Text* text) { return text->d()->context != nullptr; }

int getTexture(lua_State* L) {
    CheckArgCount(L, 2, 0);
    Text* text = checkObject<Text>(L, 1);
    if (!canDraw(text)) {
        lua_pushnil(L);
        return 1;
    }
    syncTexture(L, text, redraws(text));
    Texture* texture = text->getTexture();
    settleStorage(L, text);
    syncTexture(L, text);
    objPush(L, texture);
    if (texture != nullptr && lua_type(L, -1) == LUA_TUSERDATA) {
        luaL_getsubtable(L, LUA_REGISTRYINDEX, kTexturesKey);
        lua_pushlightuserdata(L, texture);
        lua_rawsetp(L, -2, text);
        lua_pop(L, 1);
    }
    return 1;
}

int setDirection(lua_State* L) {
    CheckArgCount(L, 2, 1);
    Text* text = checkObject<Text>(L, 1);
    const int direction = Arg<int>::get(L, lua_gettop(L));
    syncTexture(L, text, true);
    text->setDirection(direction);
    syncTexture(L, text);
    return 0;
}

// text:getRasterPositions(areaWidth, areaHeight, cellWidth, cellHeight, out, capacity).
int getRasterPositions(lua_State* L) {
    CheckArgCount(L, 2, 6);
    Text* text = checkObject<Text>(L, 1);
    const int base = lua_gettop(L) - 5;
    const int aw = Arg<int>::get(L, base), ah = Arg<int>::get(L, base + 1);
    const int cw = Arg<int>::get(L, base + 2), ch = Arg<int>::get(L, base + 3);
    ArrayRef<int32_t> out = Arg<ArrayRef<int32_t>>::get(L, base + 4);
    const int capacity = Arg<int>::get(L, base + 5);
    // The engine lays a grid of cells over the area: an area of 2^31 a side
    // in small cells would ask for billions of them. An empty area or cell
    // gives no cells (and no positions); a capacity of 0 or less copies nothing.
    if (rasterCells(aw, ah, cw, ch) > kMaxRasterCells || (capacity > 0 && size_t(capacity) > out.count)) {
        _LogError(kTag, "Text:getRasterPositions, area %d x %d, cells %d x %d, capacity %d of an array of %zu.", aw, ah,
                  cw, ch, capacity, out.count);
        lua_pushinteger(L, 0);
        return 1;
    }
    if (!canDraw(text)) {
        lua_pushinteger(L, 0);
        return 1;
    }
    syncTexture(L, text, redraws(text));
    const int found = text->getRasterPositions(aw, ah, cw, ch, out.data, capacity);
    settleStorage(L, text);
    syncTexture(L, text);
    lua_pushinteger(L, found);
    return 1;
}

// A font file lies in the script's package; a bare name is a system font.
bool fontAllowed(lua_State* L, const std::string& name, const std::string& dir) {
    const std::string path = dir.empty() ? name : dir + "/" + name;
    if (dir.empty() && name.find('/') == std::string::npos) return true;
    if (IsScriptPathAllowed(L, path)) return true;
    _LogError(kTag, "Text, font outside the effect package: [%s]", path.c_str());
    return false;
}

void setFont(lua_State* L, Text& t, const std::string& name, float size, const std::string& dir) {
    if (fontAllowed(L, name, dir)) t.setFont(name, size, dir);
    settleStorage(L, &t);
}

int setFontRaw(lua_State* L) {
    CheckArgCount(L, 2, 3);
    Text* t = checkObject<Text>(L, 1);
    const int base = lua_gettop(L) - 2;
    setFont(L, *t, Arg<std::string>::get(L, base), Arg<float>::get(L, base + 1), Arg<std::string>::get(L, base + 2));
    return 0;
}

int setFontWithOutline(lua_State* L) {
    CheckArgCount(L, 2, 4);
    Text* t = checkObject<Text>(L, 1);
    const int base = lua_gettop(L) - 3;
    const std::string name = Arg<std::string>::get(L, base);
    const float size = Arg<float>::get(L, base + 1);
    const int outline = Arg<int>::get(L, base + 2);
    const std::string dir = Arg<std::string>::get(L, base + 3);
    if (fontAllowed(L, name, dir)) t->setFontWithOutline(name, size, outline, dir);
    settleStorage(L, t);
    return 0;
}

// 0 to 255, taken modulo 256 as a byte.
uint8_t byteOf(lua_Integer v) { return static_cast<uint8_t>(static_cast<uint64_t>(v) & 0xFF); }

int setString(lua_State* L) {
    CheckArgCount(L, 2, 1);
    Text* text = checkObject<Text>(L, 1);
    text->setString(Arg<std::string>::get(L, lua_gettop(L)));
    settleStorage(L, text);
    return 0;
}

int newText(lua_State* L) {
    Context* c = ContextOrNone(L, lua_gettop(L));
    ObjectRecord* r = pushOwnedRecord<Text>(L);
    r->object = new ScriptText(c, MainState(L));
    return 1;
}

}  // namespace

void RegisterTextBindings(lua_State* L) {
    // The constructor is documented before the members.
    auto text = reg_cclass<Text>::reg(L, "Text", "", "", "3.6");
    memberfield f;
    f.kind = kMemberConstructor;
    f.function = &newText;
    text._constructor(1, f);
    if (_docGen != nullptr)
        DocConstructor(CollectDocArgs("constructor, 1 param", "4.0", 1, "[Context](#context)", "context"));
    text.documentPlain()
        .raw_method("setFont", &setFontRaw, 3)
        .raw_method("setFontWithOutline", &setFontWithOutline, 4)
        .raw_method("setString", &setString, 1)
        .raw_method("getTexture", &getTexture, 0)
        .method("setColor", &Text::setColor)
        .method(
            "setAlpha", +[](Text& t, int64_t a) { t.setAlpha(byteOf(a)); })
        .method("setFontSize", &Text::setFontSize)
        .method("setBold", &Text::setBold)
        .method("setShadow", &Text::setShadow)
        .method("setSpacing", &Text::setSpacing)
        .raw_method("setDirection", &setDirection, 1)
        .method("setAlignment", &Text::setAlignment)
        .method("setOutlineColor", &Text::setOutlineColor)
        .method(
            "setOutlineAlpha", +[](Text& t, int64_t a) { t.setOutlineAlpha(byteOf(a)); })
        .method("setLeading", &Text::setLeading)
        .raw_method("getRasterPositions", &getRasterPositions, 6);
}

}  // namespace LuaCpp
}  // namespace SaffraFilter
