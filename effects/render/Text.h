#pragma once
// The legacy scene's text node: a text, a font choice and a style, turned
// into an RGBA texture exactly as large as the text. TrueType fonts are drawn
// from the glyph atlas as quads; platform fonts and character maps go
// through the platform rasteriser, and platform fonts it cannot draw fall
// back to the glyphs of the default face. Lines break only at line feeds.
//
// Runs on the engine's rendering thread with its GL context current.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "effects/foundation/MathTypes.h"
#include "effects/render/Font.h"
#include "effects/render/Node.h"
#include "platform/opengl/GL.h"

namespace SaffraFilter {

class Texture;
class TextPrivate;

struct Size {
    float width = 0, height = 0;
};
enum class TextHAlignment { LEFT, CENTER, RIGHT };
enum class TextVAlignment { TOP, CENTER, BOTTOM };

class Text : public Node {
public:
    enum TextAnchor { ANCHOR_LEFT = 0, ANCHOR_RIGHT = 1, ANCHOR_CENTER = 2 };
    // A 32-bit value: scripts may store any one (those that are none of the
    // three draw as the left one).
    enum TextAlignment : int32_t { ALIGN_LEFT = 0, ALIGN_RIGHT = 1, ALIGN_CENTER = 2 };

    struct TTFConfig {
        std::string fontFilePath;
        float fontSize = 0;
        int outlineSize = 0;
        bool bold = false;
    };

    explicit Text(Context* context);
    ~Text() override;

    // Draws the text's texture over the bound frame buffer, in a frame of
    // the frame size: the position is a fraction of the frame from its first
    // row and column, the anchor says which part of the text sits there
    // (left end, right end or middle; always the vertical middle), the
    // texture's pixels count as design pixels (frame width / design width
    // frame pixels each) times the scale, and the rotation turns the text
    // about the anchor. The frame's alpha is kept.
    void render(Context* context) override;

    bool createWithTTF(const TTFConfig& config);
    void setFontWithOutline(std::string name, float size, int outlineSize, std::string directory);
    void setFont(std::string name, float size, std::string directory);
    bool createWithSystemFont(const std::string& name, float size, const Size& dimensions, TextHAlignment h,
                              TextVAlignment v);
    bool createWithCharMap(std::string image, int cellWidth, int cellHeight, int firstChar);

    void setText(std::string utf8);
    // The scripts' form: hands a copy of the text to setText.
    void setString(std::string utf8);
    void setColor(Vec3us color);
    void setAlpha(uint8_t alpha);
    void setFontSize(int size);
    void setFontName(std::string name);
    void setBold(bool bold);
    void setShadow(bool on);
    void setOutlineColor(Vec3us color);
    void setOutlineAlpha(uint8_t alpha);
    void setSpacing(int spacing);
    void setLeading(int leading);
    void setAnchor(TextAnchor anchor);
    void setAlignment(TextAlignment alignment);
    void setDirection(int direction);
    void setFrameSize(unsigned width, unsigned height);
    void setDesignSize(unsigned width, unsigned height);
    void setDirty(bool dirty);

    int lineCount() const;
    // Renders when dirty; the text keeps the reference (take your own to keep
    // the texture across changes). Null without text or drawable glyphs.
    Texture* getTexture();
    // Samples the rendered text on a grid of cells over an area of
    // areaWidth × areaHeight and writes the positions (x, y pairs) the text
    // covers; returns how many were found.
    int getRasterPositions(int areaWidth, int areaHeight, int cellWidth, int cellHeight, int* out, int capacity);

    TextPrivate* d() const { return d_; }

private:
    TextPrivate* d_;
};

class TextPrivate {
public:
    struct Batch {
        std::vector<float> vertices;
        int indexCount = 0;
        GLuint vertexBuffer = 0;
        GLuint indexBuffer = 0;
        void generate();
    };

    // Rows of cells covering width × height; edge cells are cut to the area.
    class Grid {
    public:
        Grid(int width, int height, int cellWidth, int cellHeight);
        const std::vector<std::vector<Rectf>>& rows() const { return rows_; }

    private:
        std::vector<std::vector<Rectf>> rows_;
    };

    struct LineInfo {
        int lineCount = 0;
        int direction = 0;
        std::vector<float> offsets;
        std::vector<float> widths;
        std::vector<int> overhangs;
        float longest = 0;
        float widest = 0;
        float tallest = 0;
    };

    TextPrivate(Text* owner, Context* context);
    ~TextPrivate();

    Text::TTFConfig getTTFConfig() const { return ttfConfig; }
    FontDefinition getFontDefinition() const { return fontDefinition; }
    LineInfo getLineInfo(int alignment, int direction) const;
    void placeGlyphs(const LineInfo& info);
    void initWithString(const Text::TTFConfig& config);
    // Whether the platform rasteriser drew anything: the output texture is
    // made of the size it gave either way.
    bool initWithString(const FontDefinition& definition);
    // The glyph atlas of a TrueType configuration, made anew only when the
    // font, size or outline changed; true when it was.
    bool useFreeTypeAtlas(const Text::TTFConfig& config);
    void clearBatch();
    int getRasterPositions(const uint8_t* rgba, int texWidth, int texHeight, int areaWidth, int areaHeight,
                           int cellWidth, int cellHeight, std::vector<int>& positions) const;

    Text* owner;
    Context* context;
    std::string text;
    std::u32string text32;
    bool dirty = true;
    bool atlasReset = true;
    int direction = 0;
    int fontKind = 4;  // 0 character map, 2 TrueType, 3 platform font, 4 none yet
    FontAtlas* atlas = nullptr;
    unsigned frameWidth = 1, frameHeight = 1;
    unsigned designWidth = 750, designHeight = 1334;
    int alignment = 0;
    Text::TTFConfig ttfConfig;
    std::map<Texture*, Batch> batches;
    FontDefinition fontDefinition;
    float outlineColor[3] = {0, 0, 0};
    float outlineAlpha = 1.0f;
    Texture* output = nullptr;
    int spacing = 0;
    int leading = -1;

private:
    void appendQuad(Texture* page, const _GlyphDef& def, float x0, float x1, float yBottom, float yTop);
};

}  // namespace SaffraFilter
