#include "effects/render/Font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_STROKER_H
#include FT_BITMAP_H
#include FT_MODULE_H

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "effects/foundation/FileUtils.h"
#include "effects/foundation/Log.h"
#include "effects/foundation/StringUtils.h"
#include "effects/render/Device.h"
#include "effects/render/Texture.h"
#include "platform/opengl/GL.h"

namespace SaffraFilter {

// ---- FreeType fonts ------------------------------------------------------------

namespace {

// The four low bytes of `v` (in memory order on this little-endian machine)
// as eight, each followed by a zero byte.
inline uint64_t spreadBytes(uint64_t v) {
    v &= 0xFFFFFFFFull;
    v = (v | (v << 16)) & 0x0000FFFF0000FFFFull;
    return (v | (v << 8)) & 0x00FF00FF00FF00FFull;
}

// FreeType allocates through this memory of ours, which refuses any single
// block above a bound. No table or glyph of a font we draw needs a block near
// it (a font's tables are read in place from the bytes we hold, and a glyph
// of 32 MiB is thousands of pixels a side), but a damaged font in an effect
// package can describe a picture glyph of tens of thousands of pixels a side,
// whose whole bitmap FreeType would allocate and decode. Refused, the
// allocation fails the glyph's load, and a glyph that fails to load is
// skipped. The stroked outlines we rasterise ourselves keep to the same bound.
constexpr long kLargestFreeTypeBlock = 32L << 20;

bool withinBound(long size) {
    if (size <= kLargestFreeTypeBlock) return true;
    _LogWarn("SaffraFilter", "Font asks for a block of %ld bytes; refused.", size);
    return false;
}

void* boundedAlloc(FT_Memory, long size) { return withinBound(size) ? malloc(static_cast<size_t>(size)) : nullptr; }

// A refused growth leaves the block as it was, FreeType's to free.
void* boundedRealloc(FT_Memory, long, long newSize, void* block) {
    return withinBound(newSize) ? realloc(block, static_cast<size_t>(newSize)) : nullptr;
}

void boundedFree(FT_Memory, void* block) { free(block); }

FT_MemoryRec_ g_boundedMemory{nullptr, boundedAlloc, boundedFree, boundedRealloc};

}  // namespace

class FontFreeTypePrivate {
public:
    explicit FontFreeTypePrivate(FontFreeType* o) : owner(o) {}
    ~FontFreeTypePrivate() {
        if (s_initialised) {
            if (stroker) FT_Stroker_Done(stroker);
            if (face) FT_Done_Face(face);
        }
        fontData.clear();
    }

    // The library FT_Init_FreeType would make, over our bounded memory: the
    // standard modules, and the properties FREETYPE_PROPERTIES sets.
    static bool initFreeType() {
        if (!s_initialised && FT_New_Library(&g_boundedMemory, &s_library) == 0) {
            FT_Add_Default_Modules(s_library);
            FT_Set_Default_Properties(s_library);
            s_initialised = true;
        }
        return s_initialised;
    }
    static void exitFreeType() {
        if (s_initialised) FT_Done_Library(s_library);
        s_initialised = false;
        s_library = nullptr;
    }
    static FT_Library getFTLibrary() {
        initFreeType();
        return s_library;
    }

    bool createFontObject(const std::string& fontFile, float size);
    uint8_t* getGlyphBitmapWithOutline(uint64_t code, FT_BBox& box);

    FontFreeType* owner;
    int glyphCollection = 0;
    std::string customCharacters;
    FT_Face face = nullptr;
    FT_Stroker stroker = nullptr;
    float outlineSize = 0;
    int maxHeight = 0;
    Data fontData;

    static FT_Library s_library;
    static bool s_initialised;
};

FT_Library FontFreeTypePrivate::s_library = nullptr;
bool FontFreeTypePrivate::s_initialised = false;

bool FontFreeTypePrivate::createFontObject(const std::string& fontFile, float size) {
    fontData.clear();
    fontData = GetDataFromFile(fontFile);
    if (fontData.isNull()) {
        _LogError("SaffraFilter", "Open font '%s' failed.", fontFile.c_str());
        return false;
    }
    if (!initFreeType()) return false;
    FT_Face opened = nullptr;
    if (FT_New_Memory_Face(s_library, fontData.getBytes(), static_cast<FT_Long>(fontData.getSize()), 0, &opened) != 0)
        return false;
    if (FT_Select_Charmap(opened, FT_ENCODING_UNICODE) != 0 ||
        FT_Set_Char_Size(opened, static_cast<FT_F26Dot6>(size * 64), static_cast<FT_F26Dot6>(size * 64), 72, 72) != 0) {
        FT_Done_Face(opened);
        return false;
    }
    face = opened;
    maxHeight = static_cast<int>((FT_MulFix(face->ascender - face->descender, face->size->metrics.y_scale) + 63) >> 6);
    return true;
}

uint8_t* FontFreeTypePrivate::getGlyphBitmapWithOutline(uint64_t code, FT_BBox& box) {
    if (face == nullptr || stroker == nullptr) return nullptr;
    if (FT_Load_Char(face, static_cast<FT_ULong>(code), FT_LOAD_NO_BITMAP) != 0) return nullptr;
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return nullptr;
    FT_Glyph glyph = nullptr;
    if (FT_Get_Glyph(face->glyph, &glyph) != 0) return nullptr;
    FT_Glyph_StrokeBorder(&glyph, stroker, 0, 1);
    if (glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
        FT_Done_Glyph(glyph);
        return nullptr;
    }
    FT_Outline* outline = &reinterpret_cast<FT_OutlineGlyph>(glyph)->outline;
    FT_Glyph_Get_CBox(glyph, FT_GLYPH_BBOX_GRIDFIT, &box);
    const long width = (box.xMax - box.xMin) >> 6;
    const long rows = (box.yMax - box.yMin) >> 6;
    if (width <= 0 || rows <= 0 || width > kLargestFreeTypeBlock / rows || !withinBound(width * rows)) {
        FT_Done_Glyph(glyph);
        return nullptr;
    }
    auto* bytes = static_cast<uint8_t*>(calloc(static_cast<size_t>(width * rows), 1));
    if (bytes == nullptr) {
        FT_Done_Glyph(glyph);
        return nullptr;
    }
    FT_Bitmap target;
    FT_Bitmap_Init(&target);
    target.buffer = bytes;
    target.width = static_cast<unsigned>(width);
    target.rows = static_cast<unsigned>(rows);
    target.pitch = static_cast<int>(width);
    target.pixel_mode = FT_PIXEL_MODE_GRAY;
    target.num_grays = 256;
    FT_Outline_Translate(outline, -box.xMin, -box.yMin);
    FT_Outline_Get_Bitmap(s_library, outline, &target);
    FT_Done_Glyph(glyph);
    return bytes;
}

FontFreeType::FontFreeType(std::string fontFile, float size, int outlineSize) : d_(new FontFreeTypePrivate(this)) {
    d_->createFontObject(fontFile, size);
    if (outlineSize > 0) {
        d_->outlineSize = static_cast<float>(outlineSize);
        if (FontFreeTypePrivate::initFreeType() &&
            FT_Stroker_New(FontFreeTypePrivate::getFTLibrary(), &d_->stroker) == 0)
            FT_Stroker_Set(d_->stroker, static_cast<FT_Fixed>(outlineSize * 64), FT_STROKER_LINECAP_ROUND,
                           FT_STROKER_LINEJOIN_ROUND, 0);
    }
}

FontFreeType::~FontFreeType() { delete d_; }

bool FontFreeType::hasFace() const { return d_->face != nullptr; }
int FontFreeType::getFontMaxHeight() const { return d_->maxHeight; }
int FontFreeType::getFontAscender() const {
    return d_->face ? static_cast<int>(d_->face->size->metrics.ascender >> 6) : 0;
}
int FontFreeType::getOutlineSize() const { return static_cast<int>(d_->outlineSize); }
const char* FontFreeType::getFontFamily() const { return d_->face ? d_->face->family_name : nullptr; }
void FontFreeType::setGlyphCollection(GlyphCollection collection, const char* characters) {
    d_->glyphCollection = collection;
    if (collection == CUSTOM && characters) d_->customCharacters = characters;
}
const char* FontFreeType::getGlyphCollection() const {
    return d_->glyphCollection == CUSTOM ? d_->customCharacters.c_str() : nullptr;
}

bool FontFreeType::getGlyph(uint64_t code, const FontConfig& config, _SF_Rect& rect, _GlyphDef& def) {
    rect = _SF_Rect{};
    def = _GlyphDef{};
    FT_Face face = d_->face;
    if (face == nullptr) return false;
    const FT_UInt index = face->charmap ? FT_Get_Char_Index(face, static_cast<FT_ULong>(code)) : FT_UInt(code);
    bool fallback = index == 0;
    if (!fallback) {
        if (FT_Load_Glyph(face, index, FT_LOAD_NO_AUTOHINT) != 0) return false;
        if (face->glyph->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0)
            return false;
        fallback = face->glyph->bitmap.buffer == nullptr;
    }
    if (fallback) {
        // The platform rasteriser draws the character on its own.
        std::u32string one(1, static_cast<char32_t>(code));
        std::string utf8;
        UTF32ToUTF8(one, utf8);
        FontDefinition definition;
        definition.fontSize = static_cast<int>(config.size);
        definition.hAlignment = 1;
        definition.color = config.color;
        definition.alpha = 255;
        definition.bold = config.bold;
        int width = 0, height = 0;
        bool premultiplied = false;
        uint8_t* pixels =
            Device::getTextureDataForText(utf8.c_str(), definition, Device::kAlignCenter, width, height, premultiplied);
        rect = _SF_Rect{0, 0, double(width), double(height), 0};
        def.left = 0;
        def.right = width;
        def.bottom = 0;
        def.top = height;
        def.advance = width;
        def.bitmap = pixels;
        def.owned = pixels != nullptr;
        def.bitmapWidth = width;
        def.rows = height;
        def.rgba = 1;
        return true;
    }

    // Pages take 8-bit coverage, top row first, one row to every bitmapWidth
    // bytes. A rendered outline comes so, but a glyph of an embedded strike
    // may have one, two or four bits to a pixel or be in colour, and any
    // bitmap may pad its rows or keep them bottom row first: such a bitmap is
    // converted and packed into a buffer of its own.
    FT_Library library = FontFreeTypePrivate::getFTLibrary();
    const FT_Bitmap& loaded = face->glyph->bitmap;
    FT_Bitmap converted;
    FT_Bitmap_Init(&converted);
    const FT_Bitmap* bitmap = &loaded;
    if (loaded.pixel_mode != FT_PIXEL_MODE_GRAY) {
        if (FT_Bitmap_Convert(library, &loaded, &converted, 1) != 0) {
            FT_Bitmap_Done(library, &converted);
            return false;
        }
        // Fewer levels than a byte holds are spread over its whole range.
        if (converted.num_grays > 1 && converted.num_grays < 256) {
            const unsigned top = converted.num_grays - 1u;
            const size_t bytes = size_t(converted.rows) * size_t(std::abs(converted.pitch));
            for (size_t i = 0; i < bytes; ++i)
                converted.buffer[i] = uint8_t(std::min(255u, converted.buffer[i] * 255u / top));
        }
        bitmap = &converted;
    }
    const FT_Glyph_Metrics& m = face->glyph->metrics;
    rect = _SF_Rect{double(m.horiBearingX >> 6), double(-(m.horiBearingY >> 6)), double(m.width >> 6),
                    double(m.height >> 6), 0};
    def.left = static_cast<int>(m.horiBearingX >> 6);
    def.right = static_cast<int>((m.horiBearingX + m.width + 63) >> 6);
    def.top = static_cast<int>(m.horiBearingY >> 6);
    def.bottom = def.top - static_cast<int>((m.height + 63) >> 6);
    def.advance = static_cast<int>(face->glyph->advance.x >> 6);
    def.bitmap = bitmap->buffer;
    def.rows = static_cast<int>(bitmap->rows);
    def.bitmapWidth = static_cast<int>(bitmap->width);
    if (def.rows > 0 && def.bitmapWidth > 0 && (bitmap != &loaded || bitmap->pitch != def.bitmapWidth)) {
        const size_t w = static_cast<size_t>(def.bitmapWidth);
        const size_t stride = static_cast<size_t>(std::abs(bitmap->pitch));
        auto* packed = static_cast<uint8_t*>(malloc(size_t(def.rows) * w));
        for (int r = 0; r < def.rows; ++r) {
            const size_t from = bitmap->pitch >= 0 ? size_t(r) : size_t(def.rows - 1 - r);
            memcpy(packed + size_t(r) * w, bitmap->buffer + from * stride, w);
        }
        def.bitmap = packed;
        def.owned = true;
    }
    if (bitmap == &converted && !def.owned) def.bitmap = nullptr;  // an empty bitmap, freed with its conversion
    FT_Bitmap_Done(library, &converted);

    if (config.bold && def.rows > 0 && def.bitmapWidth > 0) {
        // Smear each row two pixels to the right.
        const int w = def.bitmapWidth, stride = w + 2;
        auto* bold = static_cast<uint8_t*>(calloc(size_t(def.rows) * stride, 1));
        for (int r = 0; r < def.rows; ++r) memcpy(bold + r * stride, def.bitmap + size_t(r) * w, size_t(w));
        for (int r = def.rows - 1; r >= 0; --r) {
            uint8_t* row = bold + r * stride;
            // A sum of two levels saturates at 255: a sum of 256 or more has its
            // ninth bit set, which the mask spreads over the byte.
            for (int pass = 0; pass < 2; ++pass)
                for (int x = w + 1; x >= 1; --x) {
                    const unsigned sum = unsigned(row[x]) + row[x - 1];
                    row[x] = static_cast<uint8_t>(sum | (0u - (sum >> 8)));
                }
        }
        if (def.owned) free(def.bitmap);
        def.bitmap = bold;
        def.owned = true;
        def.bitmapWidth += 2;
        def.right += 2;
        def.advance += 2;
        rect.width += 2.0;
    }

    if (d_->outlineSize > 0 && def.rows > 0 && def.bitmapWidth > 0) {
        const int gw = def.bitmapWidth, gh = def.rows;
        std::vector<uint8_t> glyphCopy(def.bitmap, def.bitmap + size_t(gw) * gh);
        if (def.owned) free(def.bitmap);
        def.bitmap = nullptr;
        def.owned = false;
        FT_BBox box;
        uint8_t* stroke = d_->getGlyphBitmapWithOutline(code, box);
        if (stroke == nullptr) return false;
        const long glyphLeft = static_cast<long>(rect.x), glyphRight = glyphLeft + gw;
        const long glyphTop = static_cast<long>(-rect.y), glyphBottom = glyphTop - gh;
        const long strokeLeft = box.xMin >> 6, strokeRight = box.xMax >> 6;
        const long strokeTop = box.yMax >> 6, strokeBottom = box.yMin >> 6;
        const long blendLeft = std::min(glyphLeft, strokeLeft), blendRight = std::max(glyphRight, strokeRight);
        const long blendTop = std::max(glyphTop, strokeTop), blendBottom = std::min(glyphBottom, strokeBottom);
        rect.y = static_cast<double>(static_cast<float>(d_->outlineSize - blendTop));
        const long bw = blendRight - blendLeft, bh = blendTop - blendBottom;
        if (bw <= 0 || bh <= 0) {
            free(stroke);
            def.bitmap = static_cast<uint8_t*>(malloc(glyphCopy.size()));
            memcpy(def.bitmap, glyphCopy.data(), glyphCopy.size());
            def.owned = true;
            return true;
        }
        auto* blend = static_cast<uint8_t*>(calloc(size_t(bw) * bh * 2, 1));
        const long sw = strokeRight - strokeLeft, sh = strokeTop - strokeBottom;
        // Only the part of a picture that lands inside the blend is copied; the
        // bounds are worked out once, not tested pixel by pixel. Each channel is
        // written once into the zeroed blend, so eight pixels at a time are
        // spread over sixteen bytes and added in with an or.
        auto place = [&](const uint8_t* src, long w, long h, long dx, long dy, int channel) {
            const long x0 = std::max(0L, -dx), x1 = std::min(w, bw - dx);
            const long y0 = std::max(0L, -dy), y1 = std::min(h, bh - dy);
            for (long y = y0; y < y1; ++y) {
                const uint8_t* from = src + y * w;
                uint8_t* to = blend + ((dy + y) * bw + dx) * 2;
                long x = x0;
                for (; x + 8 <= x1; x += 8) {
                    uint64_t eight, pair[2];
                    memcpy(&eight, from + x, 8);
                    memcpy(pair, to + x * 2, 16);
                    pair[0] |= spreadBytes(eight) << (8 * channel);
                    pair[1] |= spreadBytes(eight >> 32) << (8 * channel);
                    memcpy(to + x * 2, pair, 16);
                }
                for (; x < x1; ++x) to[x * 2 + channel] = from[x];
            }
        };
        place(stroke, sw, sh, strokeLeft - blendLeft, blendTop - strokeTop, 0);
        place(glyphCopy.data(), gw, gh, glyphLeft - blendLeft, blendTop - glyphTop, 1);
        free(stroke);
        rect.width = double(bw);
        rect.height = double(bh);
        def.right += static_cast<int>(bw - gw);
        def.bitmap = blend;
        def.owned = true;
        def.bitmapWidth = static_cast<int>(bw);
        def.rows = static_cast<int>(bh);
    }
    return true;
}

void FontFreeType::renderCharAt(uint8_t* page, int x, int y, const _PixmapRef& pixmap) {
    if (page == nullptr || pixmap.bitmap == nullptr || pixmap.rows <= 0 || pixmap.width <= 0) return;
    const int bpp = pixmap.rgba == 1 ? 4 : (d_->outlineSize > 0 ? 2 : 1);
    const int rowBytes = kPageSize * bpp;
    // Clip to the page: a bitmap can be larger than the rectangle it was
    // placed by.
    for (int r = 0; r < pixmap.rows; ++r) {
        const int py = y + r;
        if (py < 0 || py >= kPageSize) continue;
        const int x0 = std::max(x, 0), x1 = std::min(x + pixmap.width, kPageSize);
        if (x1 <= x0) continue;
        memcpy(page + size_t(py) * rowBytes + size_t(x0) * bpp,
               pixmap.bitmap + (size_t(r) * pixmap.width + size_t(x0 - x)) * bpp, size_t(x1 - x0) * bpp);
    }
}

void FontFreeType::renderCharAt(uint8_t* page, int x, int y, uint8_t* bitmap, long width, long rows) {
    renderCharAt(page, x, y, _PixmapRef{bitmap, static_cast<int>(rows), static_cast<int>(width), 0});
}

FontAtlas* FontFreeType::createFontAtlas(Context* context, const std::string& name) {
    auto* atlas = new FontAtlas(this, context);
    atlas->setName(name);
    return atlas;
}

// ---- character maps -------------------------------------------------------------

FontCharMap::FontCharMap(const std::string&, int cellWidth, int cellHeight, int firstChar)
    : cellWidth_(cellWidth), cellHeight_(cellHeight), firstChar_(firstChar) {}

FontAtlas* FontCharMap::createFontAtlas(Context* context, const std::string& name) {
    auto* atlas = new FontAtlas(this, context);
    atlas->setFirstChar(firstChar_);
    _GlyphDef def;
    def.page = page_;
    def.cellWidth = cellWidth_;
    def.cellHeight = cellHeight_;
    def.firstChar = firstChar_;
    atlas->addGlyphDef(static_cast<uint32_t>(firstChar_), def);
    atlas->setName(name);
    return atlas;
}

// ---- atlas --------------------------------------------------------------------------

class FontAtlasPrivate {
public:
    // One packing cursor: TrueType glyphs and platform glyphs each have one.
    struct Packer {
        int pageId;
        float cursorX = 0, cursorY = 0;
        int rowHeight = 0;
        int startRow = 0;
        bool placed = false;
        uint8_t* buffer = nullptr;
        int bufferSize;
        int format;
        int bpp;
        const char* fullMessage;
    };

    FontAtlasPrivate(FontAtlas* o, Context* c) : owner(o), context(c) {}
    ~FontAtlasPrivate() {
        free(trueType.buffer);
        free(platform.buffer);
        for (auto& [id, page] : pages)
            if (page) page->decRef();
    }

    void uploadBand(Packer& p);
    void place(Packer& p, _GlyphDef& def, const _SF_Rect& rect, bool rgbaGlyph);

    FontAtlas* owner;
    Context* context;
    std::map<int, Texture*> pages;
    Packer trueType{
        0, 0, 0, 0, 0, false, nullptr, 512 * 512, GL_ALPHA, 1, "TTF string texture is larger than cache texture size."};
    Packer platform{FontAtlas::kPlatformPageBase,
                    0,
                    0,
                    0,
                    0,
                    false,
                    nullptr,
                    512 * 512 * 4,
                    GL_RGBA,
                    4,
                    "System string texture is larger than cache texture size."};
};

void FontAtlasPrivate::uploadBand(Packer& p) {
    auto it = pages.find(p.pageId);
    if (it == pages.end() || it->second == nullptr || p.buffer == nullptr) return;
    const int top = std::max(0, p.startRow);
    const int bottom = std::min(FontAtlas::CacheTextureHeight, static_cast<int>(p.cursorY) + p.rowHeight);
    if (bottom <= top) return;
    it->second->update(0, top, FontAtlas::CacheTextureWidth, bottom - top, p.format,
                       p.buffer + size_t(top) * FontAtlas::CacheTextureWidth * p.bpp);
}

void FontAtlasPrivate::place(Packer& p, _GlyphDef& def, const _SF_Rect& rect, bool rgbaGlyph) {
    const float W = static_cast<float>(rect.width), H = static_cast<float>(rect.height);
    def.width = W;
    def.height = H;
    int& lineHeight = owner->lineHeight_;
    if (!rgbaGlyph) {
        def.xOffset = static_cast<float>(rect.x);
        def.yOffset = static_cast<float>(owner->ascender_ + rect.y);
        if (H + def.yOffset > lineHeight) lineHeight = static_cast<int>(H + def.yOffset);
    } else {
        def.xOffset = 0;
        def.yOffset = (lineHeight - H) * 0.5f;
        if (H > lineHeight) lineHeight = static_cast<int>(H);
    }
    const float advance = rgbaGlyph ? static_cast<float>(def.bitmapWidth) : W;
    if (p.cursorX + advance > FontAtlas::CacheTextureWidth) {
        if (p.cursorY + p.rowHeight + lineHeight > FontAtlas::CacheTextureHeight) {
            _LogInfo("SaffraFilter", "%s", p.fullMessage);
            uploadBand(p);
            ++p.pageId;
            p.cursorX = p.cursorY = 0;
            p.rowHeight = 0;
            p.startRow = 0;
        } else {
            p.cursorX = 0;
            p.cursorY += p.rowHeight;
            p.rowHeight = 0;
        }
    }
    p.rowHeight = std::max(p.rowHeight, def.rows);
    if (p.buffer == nullptr) p.buffer = static_cast<uint8_t*>(calloc(size_t(p.bufferSize), 1));
    owner->freeType_->renderCharAt(p.buffer, static_cast<int>(p.cursorX), static_cast<int>(p.cursorY),
                                   _PixmapRef{def.bitmap, def.rows, def.bitmapWidth, def.rgba});
    def.u = p.cursorX;
    def.v = p.cursorY;
    p.cursorX += advance;
    p.placed = true;
    Texture*& page = pages[p.pageId];
    if (page == nullptr) {
        page = new Texture(context, GL_TEXTURE_2D);
        page->create(FontAtlas::CacheTextureWidth, FontAtlas::CacheTextureHeight, p.format, p.buffer, GL_LINEAR,
                     GL_CLAMP_TO_EDGE, false);
    }
    def.page = page;
}

FontAtlas::FontAtlas(Font* font, Context* context) : d_(new FontAtlasPrivate(this, context)), font_(font) {
    freeType_ = dynamic_cast<FontFreeType*>(font);
    if (freeType_ != nullptr) {
        lineHeight_ = freeType_->getFontMaxHeight();
        ascender_ = freeType_->getFontAscender();
        const int outline = freeType_->getOutlineSize();
        if (outline > 0) {
            d_->trueType.format = GL_LUMINANCE_ALPHA;
            d_->trueType.bpp = 2;
            d_->trueType.bufferSize = 512 * 512 * 2;
            lineHeight_ += 2 * outline;
        }
    }
}

FontAtlas::~FontAtlas() {
    delete font_;
    delete d_;
    definitions_.clear();
}

const std::map<int, Texture*>& FontAtlas::pages() const { return d_->pages; }
int FontAtlas::pageFormat() const { return d_->trueType.format; }

void FontAtlas::findNewCharacters(const std::u32string& text, std::vector<uint32_t>& out) const {
    for (char32_t c : text) {
        const uint32_t code = static_cast<uint32_t>(c);
        if (definitions_.count(code) != 0) continue;
        if (std::find(out.begin(), out.end(), code) != out.end()) continue;
        out.push_back(code);
    }
}

void FontAtlas::addGlyphDef(uint32_t code, const _GlyphDef& def) { definitions_[code] = def; }

bool FontAtlas::getGlyphDef(uint32_t code, _GlyphDef& out) const {
    auto it = definitions_.find(code);
    if (it == definitions_.end()) return false;
    out = it->second;
    return true;
}

bool FontAtlas::prepareLetterDefinitions(const std::u32string& text, const FontConfig& config, bool reset) {
    if (freeType_ == nullptr) return false;
    if (reset) {
        definitions_.clear();
        for (auto* p : {&d_->trueType, &d_->platform}) {
            p->cursorX = p->cursorY = 0;
        }
    }
    for (auto* p : {&d_->trueType, &d_->platform}) {
        p->startRow = static_cast<int>(p->cursorY);
        p->placed = false;
    }
    std::vector<uint32_t> fresh;
    findNewCharacters(text, fresh);
    for (uint32_t code : fresh) {
        _SF_Rect rect;
        _GlyphDef def;
        if (!freeType_->getGlyph(code, config, rect, def)) continue;
        if (def.bitmap != nullptr && def.rows > 0 && def.bitmapWidth > 0)
            d_->place(def.rgba == 1 ? d_->platform : d_->trueType, def, rect, def.rgba == 1);
        if (def.owned) free(def.bitmap);
        def.bitmap = nullptr;
        def.owned = false;
        definitions_[code] = def;
    }
    for (auto* p : {&d_->trueType, &d_->platform})
        if (p->placed) d_->uploadBand(*p);
    return true;
}

std::string FontAtlas::name(std::string imagePath, int cellWidth, int cellHeight, int firstChar) {
    char numbers[48];
    snprintf(numbers, sizeof numbers, "_%d_%d_%d", cellWidth, cellHeight, firstChar);
    return "name:" + imagePath + numbers;
}

std::string FontAtlas::name(std::string fontFile, float size, int outlineSize) {
    size_t sep = fontFile.rfind('\\');
    if (sep == std::string::npos) sep = fontFile.rfind('/');
    const std::string file = sep == std::string::npos ? fontFile : fontFile.substr(sep + 1);
    // Any float fits: the largest is 39 digits before the point.
    char numbers[64];
    snprintf(numbers, sizeof numbers, "_%.2f_%d", static_cast<double>(size), outlineSize);
    return "name:" + file + numbers;
}

}  // namespace SaffraFilter
