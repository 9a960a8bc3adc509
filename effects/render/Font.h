#pragma once
// Fonts and glyph atlases of the legacy text node. A FontAtlas holds, for one
// font at one size, the definition of every character prepared so far and
// the 512 × 512 page textures their bitmaps are packed into. Glyphs come from
// FreeType (FontFreeType), with optional bold and outline; characters the
// face lacks go to the platform rasteriser, whose RGBA bitmaps get pages of
// their own (ids from 1000).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "effects/foundation/Data.h"
#include "effects/foundation/MathTypes.h"
#include "effects/foundation/SFTypes.h"

namespace SaffraFilter {

class Context;
class Texture;
class FontAtlas;

struct _GlyphDef {
    float u = 0, v = 0, width = 0, height = 0, xOffset = 0, yOffset = 0;
    int left = 0, right = 0, bottom = 0, top = 0, advance = 0;
    uint8_t* bitmap = nullptr;
    int rows = 0, bitmapWidth = 0, rgba = 0;
    bool owned = false;
    Texture* page = nullptr;
    int cellWidth = 0, cellHeight = 0, firstChar = 0;
};

struct FontConfig {
    float size = 0;
    int outlineSize = 0;
    bool bold = false;
    Vec3us color;
};

struct _PixmapRef {
    uint8_t* bitmap = nullptr;
    int rows = 0;
    int width = 0;
    int rgba = 0;
};

// What the platform rasteriser is asked to draw.
struct FontDefinition {
    std::string fontName;
    int fontSize = 0;
    int hAlignment = 1;
    int vAlignment = 0;
    float dimensions[2] = {0, 0};
    Vec3us color;
    uint8_t alpha = 255;
    bool shadowOn = false;
    float shadowOffset[2] = {0, 0};
    float shadowBlur = 0, shadowOpacity = 0;
    bool strokeOn = false;
    Vec3us secondColor;
    uint8_t secondAlpha = 255;
    float strokeSize = 0;
    bool wrap = true;
    bool bold = false;
    int overflow = 0;
};

class Font {
public:
    virtual ~Font() = default;
    virtual FontAtlas* createFontAtlas(Context* context, const std::string& name) = 0;
};

class FontFreeTypePrivate;

class FontFreeType : public Font {
public:
    enum GlyphCollection { DYNAMIC = 0, CUSTOM = 1, ASCII = 2, NEHE = 3 };
    static constexpr int kPageSize = 512;

    FontFreeType(std::string fontFile, float size, int outlineSize);
    ~FontFreeType() override;

    bool getGlyph(uint64_t code, const FontConfig& config, _SF_Rect& rect, _GlyphDef& def);
    // Copies a bitmap into a page buffer at (x, y), clipped to the page.
    void renderCharAt(uint8_t* page, int x, int y, const _PixmapRef& pixmap);
    void renderCharAt(uint8_t* page, int x, int y, uint8_t* bitmap, long width, long rows);
    FontAtlas* createFontAtlas(Context* context, const std::string& name) override;

    int getFontMaxHeight() const;
    int getFontAscender() const;
    int getOutlineSize() const;
    const char* getFontFamily() const;
    void setGlyphCollection(GlyphCollection collection, const char* characters);
    const char* getGlyphCollection() const;
    bool hasFace() const;

private:
    FontFreeTypePrivate* d_;
};

// A character-map image font of fixed cells; the image is never loaded here.
class FontCharMap : public Font {
public:
    FontCharMap(const std::string& image, int cellWidth, int cellHeight, int firstChar);
    FontAtlas* createFontAtlas(Context* context, const std::string& name) override;

private:
    Texture* page_ = nullptr;
    int cellWidth_, cellHeight_, firstChar_;
};

class FontAtlasPrivate;

class FontAtlas {
public:
    static constexpr int CacheTextureWidth = 512;
    static constexpr int CacheTextureHeight = 512;
    static constexpr int kPlatformPageBase = 1000;

    FontAtlas(Font* font, Context* context);
    ~FontAtlas();
    FontAtlas(const FontAtlas&) = delete;
    FontAtlas& operator=(const FontAtlas&) = delete;

    bool prepareLetterDefinitions(const std::u32string& text, const FontConfig& config, bool reset);
    void findNewCharacters(const std::u32string& text, std::vector<uint32_t>& out) const;
    void addGlyphDef(uint32_t code, const _GlyphDef& def);
    bool getGlyphDef(uint32_t code, _GlyphDef& out) const;

    static std::string name(std::string imagePath, int cellWidth, int cellHeight, int firstChar);
    static std::string name(std::string fontFile, float size, int outlineSize);

    const std::string& getName() const { return name_; }
    void setName(const std::string& name) { name_ = name; }
    int getFirstChar() const { return firstChar_; }
    void setFirstChar(int c) { firstChar_ = c; }
    int getAscender() const { return ascender_; }
    int getLineHeight() const { return lineHeight_; }
    void setLineHeight(int h) { lineHeight_ = h; }
    FontFreeType* getFreeTypeFont() const { return freeType_; }
    // The page textures by id (TrueType from 0, platform from 1000).
    const std::map<int, Texture*>& pages() const;
    int pageFormat() const;

private:
    FontAtlasPrivate* d_;
    std::string name_;
    std::map<uint32_t, _GlyphDef> definitions_;
    int firstChar_ = 0;
    Font* font_;
    FontFreeType* freeType_ = nullptr;
    int ascender_ = 0;
    int lineHeight_ = 0;
    friend class FontAtlasPrivate;
};

}  // namespace SaffraFilter
