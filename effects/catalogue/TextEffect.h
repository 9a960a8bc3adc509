#pragma once
// One textured quad of laid-out text: the text node lays the string out
// into a texture, the quad carries it into a box of the sticker space,
// aligned at one of nine places and optionally fitted into the box. The
// plain kind shows the text; the sequence kind uncovers it row by row, each
// row left to right; the fade kind fades each row in, one after another.
// The reveal repeats every period unless the play mode says once.

#include <cstdint>
#include <memory>
#include <string>

#include "effects/foundation/MathTypes.h"
#include "effects/render/Device.h"
#include "platform/opengl/GL.h"

namespace SaffraFilter {

class Context;
class Program;
class Text;
class Texture;

class TextEffect {
public:
    explicit TextEffect(Context* context);
    virtual ~TextEffect();
    TextEffect(const TextEffect&) = delete;
    TextEffect& operator=(const TextEffect&) = delete;

    void setTextColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    void setTextFont(uint8_t index);
    // A name containing ".ttf" is a TrueType file in directory; any other
    // name is a system font of that size.
    void setTextFont(const std::string& name, float size, const std::string& directory);
    // One of the nine places sets the node's anchor; every value is kept.
    void setTextAlign(Device::TextAlign align);
    // The fit scale and the offset of the text inside the box.
    void updateOffsetMat();
    // Draws the text into target (through frameBuffer).
    void render(Texture* target, unsigned frameBuffer);
    void renderBoundingRect();

    Text* text() const { return text_.get(); }
    const Matrix4f& offsetMatrix() const { return offsetMatrix_; }
    float scale() const { return scale_; }
    // The matrix each pass gets: placement x offset x fit scale.
    Matrix4f quadMatrix() const;

    bool geometryDirty = true;
    Matrix4f mvpMatrix;
    float boxWidth = 0, boxHeight = 0;
    uint64_t timeMs = 0, periodMs = 0;
    bool showBoundingRect = false;
    bool autoScale = false;
    uint8_t playMode = 0;

protected:
    // Draws the quad with the kind's pass.
    virtual void renderEffect();
    // Binds buffers, texture and matrix for pass, draws, unbinds.
    void drawQuad(Program* pass);
    // Draws the quad with the named pass; a reveal pass also gets the rows,
    // the time and period in seconds and the play mode.
    void drawWith(const char* passName, bool reveal);
    Context* context_;
    Texture* texture_ = nullptr;  // the node's, not owned

private:
    std::unique_ptr<Text> text_;
    GLuint vertexBuffer_ = 0, indexBuffer_ = 0;
    int indexCount_ = 0;
    Matrix4f offsetMatrix_;
    Device::TextAlign align_ = Device::kAlignCenter;
    float scale_ = 1;
};

class TextEffectSequence : public TextEffect {
public:
    using TextEffect::TextEffect;

protected:
    void renderEffect() override;
};

class TextEffectFade : public TextEffect {
public:
    using TextEffect::TextEffect;

protected:
    void renderEffect() override;
};

}  // namespace SaffraFilter
