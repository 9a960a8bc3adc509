#include "effects/render/Text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "effects/foundation/Data.h"
#include "effects/foundation/Log.h"
#include "effects/foundation/StringUtils.h"
#include "effects/foundation/Utils.h"
#include "effects/render/Context.h"
#include "effects/render/Device.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"

namespace SaffraFilter {

namespace {
constexpr const char* kTag = "SaffraFilter";
constexpr int kFontTrueType = 2, kFontPlatform = 3, kFontCharMap = 0;

// Laying text out draws into the text's own texture on the shared frame
// buffer; a text rendered while a caller's target is attached there gives
// the caller its frame buffer and target back afterwards.
class FrameBufferKeeper {
public:
    FrameBufferKeeper() {
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer_);
        if (framebuffer_ == 0) return;
        GLint type = GL_NONE;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
        if (type == GL_TEXTURE)
            glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                                  GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &texture_);
    }
    ~FrameBufferKeeper() {
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer_));
        if (framebuffer_ != 0 && texture_ != 0)
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, static_cast<GLuint>(texture_),
                                   0);
    }
    FrameBufferKeeper(const FrameBufferKeeper&) = delete;
    FrameBufferKeeper& operator=(const FrameBufferKeeper&) = delete;

private:
    GLint framebuffer_ = 0, texture_ = 0;
};
}  // namespace

// ---- grid ------------------------------------------------------------------------

TextPrivate::Grid::Grid(int width, int height, int cellWidth, int cellHeight) {
    // Only a size that has to be stepped through needs a positive step: a
    // zero step would never leave the rectangle.
    if ((height > 0 && cellHeight < 1) || (width > 0 && cellWidth < 1)) return;
    for (int y = 0; y < height; y += cellHeight) {
        std::vector<Rectf> row;
        for (int x = 0; x < width; x += cellWidth)
            row.emplace_back(float(x), float(y), float(std::min(cellWidth, width - x)),
                             float(std::min(cellHeight, height - y)));
        rows_.push_back(std::move(row));
    }
}

// ---- state -------------------------------------------------------------------------

TextPrivate::TextPrivate(Text* o, Context* c) : owner(o), context(c) {
    fontDefinition.fontName = "Helvetica";
    fontDefinition.fontSize = 12;
    fontDefinition.color = Vec3us(0, 0, 255);
}

TextPrivate::~TextPrivate() {
    clearBatch();
    if (output) output->decRef();
    delete atlas;
}

Text::Text(Context* context) : Node(context), d_(new TextPrivate(this, context)) {}
Text::~Text() { delete d_; }

bool Text::createWithTTF(const TTFConfig& config) {
    d_->fontKind = kFontTrueType;
    d_->ttfConfig = config;
    return d_->useFreeTypeAtlas(config);
}

bool TextPrivate::useFreeTypeAtlas(const Text::TTFConfig& config) {
    const std::string name = FontAtlas::name(config.fontFilePath, config.fontSize, config.outlineSize);
    if (atlas != nullptr && atlas->getName() == name) return false;
    delete atlas;
    atlas = nullptr;
    auto* font = new FontFreeType(config.fontFilePath, config.fontSize, config.outlineSize);
    atlas = font->createFontAtlas(context, name);
    return true;
}

void Text::setFontWithOutline(std::string name, float size, int outlineSize, std::string directory) {
    d_->fontDefinition.fontName = name;
    d_->dirty = true;
    std::string lower = name;
    ToLower(lower);
    if (lower.find(".ttf") != std::string::npos || lower.find(".otf") != std::string::npos) {
        TTFConfig config;
        PathJoin(config.fontFilePath, directory, name);
        config.fontSize = size;
        config.outlineSize = outlineSize;
        config.bold = false;
        createWithTTF(config);
        return;
    }
    d_->fontKind = kFontPlatform;
    d_->fontDefinition.fontName.clear();
    if (static_cast<float>(d_->fontDefinition.fontSize) != size) d_->fontDefinition.fontSize = static_cast<int>(size);
}

void Text::setFont(std::string name, float size, std::string directory) {
    setFontWithOutline(std::move(name), size, 0, std::move(directory));
}

bool Text::createWithSystemFont(const std::string& name, float size, const Size&, TextHAlignment, TextVAlignment) {
    d_->fontKind = kFontPlatform;
    if (name != d_->fontDefinition.fontName) d_->fontDefinition.fontName = name;
    if (static_cast<float>(d_->fontDefinition.fontSize) != size) d_->fontDefinition.fontSize = static_cast<int>(size);
    return false;
}

bool Text::createWithCharMap(std::string image, int cellWidth, int cellHeight, int firstChar) {
    d_->fontKind = kFontCharMap;
    const std::string name = FontAtlas::name(image, cellWidth, cellHeight, firstChar);
    if (d_->atlas != nullptr && d_->atlas->getName() == name) return false;
    delete d_->atlas;
    auto* font = new FontCharMap(image, cellWidth, cellHeight, firstChar);
    d_->atlas = font->createFontAtlas(d_->context, name);
    return true;
}

void Text::setString(std::string utf8) { setText(std::move(utf8)); }

void Text::setText(std::string utf8) {
    if (utf8 == d_->text) return;
    d_->dirty = true;
    d_->text = std::move(utf8);
    std::u32string converted;
    if (UTF8ToUTF32(d_->text, converted)) d_->text32 = std::move(converted);
}

void Text::setColor(Vec3us color) {
    d_->fontDefinition.color = color;
    d_->fontDefinition.secondColor = color;
    d_->atlasReset = true;
    d_->dirty = true;
}

void Text::setAlpha(uint8_t alpha) {
    d_->fontDefinition.alpha = alpha;
    d_->dirty = true;
}

void Text::setFontSize(int size) {
    d_->fontDefinition.fontSize = size;
    d_->dirty = true;
}

void Text::setFontName(std::string name) {
    d_->fontDefinition.fontName = std::move(name);
    d_->dirty = true;
}

void Text::setBold(bool bold) {
    d_->fontDefinition.bold = bold;
    d_->ttfConfig.bold = bold;
    d_->atlasReset = true;
    d_->dirty = true;
}

void Text::setShadow(bool on) {
    d_->fontDefinition.shadowOn = on;
    d_->fontDefinition.shadowOffset[0] = d_->fontDefinition.shadowOffset[1] = 0;
    d_->fontDefinition.shadowBlur = 2.0f;
    d_->fontDefinition.shadowOpacity = 1.0f;
    d_->dirty = true;
}

void Text::setOutlineColor(Vec3us color) {
    d_->outlineColor[0] = color.x / 255.0f;
    d_->outlineColor[1] = color.y / 255.0f;
    d_->outlineColor[2] = color.z / 255.0f;
    d_->dirty = true;
}

void Text::setOutlineAlpha(uint8_t alpha) {
    d_->outlineAlpha = alpha / 255.0f;
    d_->dirty = true;
}

void Text::setSpacing(int spacing) {
    if (spacing == d_->spacing) return;
    d_->spacing = spacing;
    d_->dirty = true;
}

void Text::setLeading(int leading) {
    if (leading == d_->leading) return;
    d_->leading = leading;
    d_->dirty = true;
}

void Text::setAnchor(TextAnchor anchor) {
    d_->alignment = anchor;
    d_->dirty = true;
}

void Text::setAlignment(TextAlignment alignment) {
    d_->alignment = alignment;
    d_->dirty = true;
}

void Text::setDirection(int direction) {
    d_->direction = direction;
    std::u32string converted;
    if (UTF8ToUTF32(d_->text, converted)) {
        if (d_->fontKind != kFontTrueType && direction != 0 && converted.size() > 1) {
            // The platform rasteriser stacks the characters one per line.
            std::u32string stacked;
            for (size_t i = 0; i < converted.size(); ++i) {
                stacked += converted[i];
                if (i + 1 < converted.size()) stacked += U'\n';
            }
            converted = std::move(stacked);
        }
        d_->text32 = std::move(converted);
    }
    d_->dirty = true;
}

void Text::setFrameSize(unsigned width, unsigned height) {
    d_->frameWidth = width;
    d_->frameHeight = height;
}

void Text::setDesignSize(unsigned width, unsigned height) {
    d_->designWidth = width;
    d_->designHeight = height;
}

void Text::setDirty(bool dirty) { d_->dirty = dirty; }

int Text::lineCount() const { return static_cast<int>(std::count(d_->text.begin(), d_->text.end(), '\n')) + 1; }

// ---- layout -------------------------------------------------------------------------

TextPrivate::LineInfo TextPrivate::getLineInfo(int align, int dir) const {
    LineInfo info;
    info.direction = dir;
    info.tallest = atlas ? static_cast<float>(atlas->getLineHeight()) : 0.0f;
    const float lineHeight = info.tallest;
    int pen = 0, leftmost = 0, rightmost = 0, missing = 0, overhang = 0;
    float v = 0;
    auto closeLine = [&] {
        float width = v - spacing;
        if (missing > 0) width += missing * (dir != 0 ? info.tallest : static_cast<float>(0.8 * info.widest));
        info.overhangs.push_back(overhang);
        info.widths.push_back(width);
        info.longest = std::max(info.longest, width);
        pen = leftmost = rightmost = missing = 0;
        v = 0;
    };
    for (char32_t c : text32) {
        if (c == U'\n') {
            closeLine();
            continue;
        }
        _GlyphDef def;
        if (atlas == nullptr || !atlas->getGlyphDef(static_cast<uint32_t>(c), def)) {
            ++missing;
            continue;
        }
        info.widest = std::max(info.widest, def.width);
        info.tallest = std::max(info.tallest, def.height + def.yOffset);
        if (dir != 0) {
            v = v + lineHeight + spacing;
        } else {
            leftmost = std::min(leftmost, pen + def.left);
            overhang = std::max(0, -leftmost);
            rightmost = std::max(rightmost, pen + def.right);
            pen += def.advance;
            rightmost = std::max(rightmost, pen);
            pen += spacing;
            v = static_cast<float>(spacing + rightmost - leftmost);
        }
    }
    closeLine();
    info.lineCount = static_cast<int>(info.widths.size());
    for (float w : info.widths) {
        if (align == 2)
            info.offsets.push_back((info.longest - w) * 0.5f);
        else if (align == 1)
            info.offsets.push_back(info.longest - w);
        else
            info.offsets.push_back(0);
    }
    _LogInfo(kTag, "Info: maxLength %f, maxCharHeight %f", info.longest, info.tallest);
    return info;
}

void TextPrivate::appendQuad(Texture* page, const _GlyphDef& def, float x0, float x1, float yBottom, float yTop) {
    const float pw = static_cast<float>(page->width()), ph = static_cast<float>(page->height());
    const float uL = def.u / pw, uR = uL + def.width / pw;
    const float vT = def.v / ph, vB = vT + def.height / ph;
    const float quad[20] = {x0, yBottom, 0, uL, vB, x1, yBottom, 0, uR, vB, x0, yTop, 0, uL, vT, x1, yTop, 0, uR, vT};
    auto& vertices = batches[page].vertices;
    vertices.insert(vertices.end(), quad, quad + 20);
}

void TextPrivate::placeGlyphs(const LineInfo& info) {
    if (atlas == nullptr) return;
    const int n = info.lineCount;
    if (direction == 0) {
        const float H = static_cast<float>(static_cast<int>(info.tallest));
        const int lineStep = leading >= 0 ? leading : static_cast<int>(info.tallest);
        int line = 0;
        float penX = info.overhangs.empty() ? 0.0f : static_cast<float>(info.overhangs[0]);
        for (char32_t c : text32) {
            if (c == U'\n') {
                ++line;
                penX = line < n ? static_cast<float>(info.overhangs[size_t(line)]) : 0.0f;
                continue;
            }
            _GlyphDef def;
            if (!atlas->getGlyphDef(static_cast<uint32_t>(c), def)) {
                penX += static_cast<float>(0.8 * info.widest);
                continue;
            }
            if (def.page == nullptr) {
                _LogInfo(kTag, "no texture data for this letter");
                penX += static_cast<float>(spacing + def.advance);
                continue;
            }
            const float base = static_cast<float>(lineStep * (n - 1 - line));
            const float offset = line < n ? info.offsets[size_t(line)] : 0.0f;
            const float x0 = def.xOffset + penX + offset;
            const float x1 = def.xOffset + penX + def.width + offset;
            const float yBottom = H - def.yOffset - def.height + base;
            const float yTop = H - def.yOffset + base;
            appendQuad(def.page, def, x0, x1, yBottom, yTop);
            penX += static_cast<float>(spacing + def.advance);
        }
        return;
    }
    const int columnStep = leading >= 0 ? leading : static_cast<int>(info.widest);
    const float cellWidth = static_cast<float>(static_cast<int>(info.widest));
    float penY = 0;
    int column = 0;
    for (char32_t c : text32) {
        if (c == U'\n') {
            ++column;
            penY = 0;
            continue;
        }
        _GlyphDef def;
        if (!atlas->getGlyphDef(static_cast<uint32_t>(c), def) || def.rows == 0) {
            penY -= info.tallest;
            continue;
        }
        if (def.page == nullptr) {
            _LogInfo(kTag, "no texture data for this letter");
            penY -= spacing + info.tallest;
            continue;
        }
        const float offset = column < n ? info.offsets[size_t(column)] : 0.0f;
        const float x0 = static_cast<float>(columnStep * column) + (cellWidth - def.width) * 0.5f;
        const float x1 = x0 + def.width;
        const float yBottom = penY + (info.longest - offset - info.tallest);
        const float yTop = yBottom + def.height;
        appendQuad(def.page, def, x0, x1, yBottom, yTop);
        penY -= spacing + info.tallest;
    }
}

// ---- rendering ------------------------------------------------------------------------

void TextPrivate::Batch::generate() {
    if (vertices.empty()) return;
    const size_t quads = vertices.size() / 20;
    std::vector<uint16_t> indices;
    indices.reserve(quads * 6);
    for (size_t q = 0; q < quads; ++q) {
        const uint16_t i = static_cast<uint16_t>(4 * q);
        const uint16_t tri[6] = {
            i, uint16_t(i + 1), uint16_t(i + 2), uint16_t(i + 1), uint16_t(i + 3), uint16_t(i + 2)};
        indices.insert(indices.end(), tri, tri + 6);
    }
    if (vertexBuffer == 0) glGenBuffers(1, &vertexBuffer);
    if (indexBuffer == 0) glGenBuffers(1, &indexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)), vertices.data(),
                 GL_STREAM_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(uint16_t)), indices.data(),
                 GL_STREAM_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    indexCount = static_cast<int>(indices.size());
    vertices.clear();
}

void TextPrivate::clearBatch() {
    for (auto& [page, batch] : batches) {
        batch.vertices.clear();
        if (batch.vertexBuffer) glDeleteBuffers(1, &batch.vertexBuffer);
        if (batch.indexBuffer) glDeleteBuffers(1, &batch.indexBuffer);
    }
    batches.clear();
}

void TextPrivate::initWithString(const Text::TTFConfig& config) {
    if (atlas == nullptr) return;
    clearBatch();
    FontConfig fc;
    fc.size = config.fontSize;
    fc.outlineSize = config.outlineSize;
    fc.bold = config.bold;
    fc.color = fontDefinition.color;
    atlas->prepareLetterDefinitions(text32, fc, atlasReset);
    LineInfo info = getLineInfo(alignment, direction);
    placeGlyphs(info);
    // One page can hold at most 16384 quads of one text: 16-bit indices.
    for (auto& [page, batch] : batches) {
        if (batch.vertices.size() > size_t(16384) * 20) batch.vertices.resize(size_t(16384) * 20);
        batch.generate();
    }
    dirty = false;
    atlasReset = false;
    if (output) output->decRef();
    output = nullptr;

    bool drawable = false;
    for (char32_t c : text32) {
        _GlyphDef def;
        if (atlas->getGlyphDef(static_cast<uint32_t>(c), def) && def.page != nullptr) {
            drawable = true;
            break;
        }
    }
    if (!drawable) return;

    info = getLineInfo(alignment, direction);
    const int n = info.lineCount;
    const int L = atlas->getLineHeight();
    int width, height;
    if (direction == 0) {
        width = static_cast<int>(info.longest);
        height = leading < 0 ? L * n : L + (n - 1) * leading;
    } else {
        height = static_cast<int>(info.longest);
        width = leading < 0 ? static_cast<int>(info.widest * n) : static_cast<int>(info.widest + (n - 1) * leading);
    }
    if (width <= 0 || height <= 0) return;

    const FrameBufferKeeper keeper;
    output = new Texture(context, GL_TEXTURE_2D);
    output->create(width, height, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    output->bindFBO(context->sharedFrameBufferID());

    const float K[4] = {fontDefinition.color.x / 255.0f, fontDefinition.color.y / 255.0f,
                        fontDefinition.color.z / 255.0f, fontDefinition.alpha / 255.0f};
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    const GLboolean blendWasOn = glIsEnabled(GL_BLEND);
    glViewport(0, 0, width, height);
    glClearColor(K[0], K[1], K[2], 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBlendEquation(GL_FUNC_ADD);

    Program* program = context->shaderPass("text_ttf_pass");
    if (program != nullptr) {
        program->use();
        Matrix4f mvp = Matrix4f::ScaleMat(2, -2, 1) * Matrix4f::ScaleMat(1.0f / width, 1.0f / height, 1) *
                       Matrix4f::TransMat(-width / 2.0f, -height / 2.0f, 0);
        program->setUniformMatrix4fv("uMVP", 1, false, mvp.m);
        program->setUniform1i("uIsMirror", 0);
        program->setUniform4f("uColor", K[0], K[1], K[2], K[3]);
        program->setUniform4f("uEffectColor", outlineColor[0], outlineColor[1], outlineColor[2], outlineAlpha);
        for (auto& [page, batch] : batches) {
            program->setUniformTexture("uTexture", 0, page->textureID(), GL_TEXTURE_2D);
            glBindBuffer(GL_ARRAY_BUFFER, batch.vertexBuffer);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, batch.indexBuffer);
            program->setVertexAttribPointer("aPosition", 3, GL_FLOAT, false, 20, nullptr);
            program->setVertexAttribPointer("aTextureCoord", 2, GL_FLOAT, false, 20, reinterpret_cast<const void*>(12));
            const GLsizei batchIndices = batch.indexCount;
            auto draw = [batchIndices] { glDrawElements(GL_TRIANGLES, batchIndices, GL_UNSIGNED_SHORT, nullptr); };
            if (config.outlineSize > 0 && page->format() != GL_RGBA) {
                program->setUniform1i("uEffectType", 1);
                draw();
                program->setUniform1i("uEffectType", 0);
                draw();
            } else {
                program->setUniform1i("uEffectType", page->format() == GL_RGBA ? 2 : 0);
                draw();
            }
            program->disableVertexAttrib("aPosition");
            program->disableVertexAttrib("aTextureCoord");
            glBindBuffer(GL_ARRAY_BUFFER, 0);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        }
    }
    if (!blendWasOn) glDisable(GL_BLEND);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

bool TextPrivate::initWithString(const FontDefinition& definition) {
    const int code = (alignment >= 0 && alignment <= 2) ? 0x31 + alignment : 0x32;
    std::string utf8;
    UTF32ToUTF8(text32, utf8);
    int width = 0, height = 0;
    bool premultiplied = false;
    uint8_t* pixels = Device::getTextureDataForText(utf8.c_str(), definition, static_cast<Device::TextAlign>(code),
                                                    width, height, premultiplied);
    if (pixels != nullptr && premultiplied && height > 0) {
        for (int i = 0; i < width * height; ++i) {
            uint8_t* p = pixels + size_t(i) * 4;
            if (p[3] == 0) {
                p[0] = p[1] = p[2] = 0;
                continue;
            }
            const float a = p[3] / 255.0f;
            for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(static_cast<int>(p[k] / a) & 0xFF);
        }
    }
    if (output) output->decRef();
    const bool drawn = pixels != nullptr && width > 0 && height > 0;
    // Callers always get a texture to ask for its size, also an empty one.
    output = new Texture(context, GL_TEXTURE_2D);
    output->create(std::max(width, 0), std::max(height, 0), GL_RGBA, pixels, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    free(pixels);
    dirty = false;
    return drawn;
}

Texture* Text::getTexture() {
    if (!d_->text.empty() && d_->dirty) {
        if (d_->fontKind == kFontTrueType) {
            d_->initWithString(d_->getTTFConfig());
        } else {
            d_->initWithString(d_->getFontDefinition());
        }
    }
    return d_->output;
}

void Text::render(Context* context) {
    if (!visible_ || context == nullptr) return;
    Texture* texture = getTexture();
    if (texture == nullptr || texture->width() <= 0 || texture->height() <= 0) return;
    Program* program = context->shaderPass("text_ttf_pass");
    if (program == nullptr) return;
    const float W = static_cast<float>(std::max(1u, d_->frameWidth));
    const float H = static_cast<float>(std::max(1u, d_->frameHeight));
    const float perDesignPixel = W / static_cast<float>(std::max(1u, d_->designWidth));
    const float tw = static_cast<float>(texture->width()), th = static_cast<float>(texture->height());
    const float ox = d_->alignment == ANCHOR_LEFT ? 0.0f : (d_->alignment == ANCHOR_RIGHT ? -tw : -tw / 2);
    const Matrix4f toClip = Matrix4f::TransMat(-1, -1, 0) * Matrix4f::ScaleMat(2 / W, 2 / H, 1);
    const Matrix4f place = Matrix4f::TRS(Vec3f(position_.x * W, position_.y * H, 0), rotation_,
                                         Vec3f(scale_ * perDesignPixel, scale_ * perDesignPixel, 1));
    const Matrix4f mvp = toClip * place * Matrix4f::TransMat(ox, -th / 2, 0);
    const float quad[20] = {0, 0, 0, 0, 0, tw, 0, 0, 1, 0, 0, th, 0, 0, 1, tw, th, 0, 1, 1};

    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    const GLboolean blendWasOn = glIsEnabled(GL_BLEND);
    glViewport(0, 0, static_cast<GLsizei>(W), static_cast<GLsizei>(H));
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
    glBlendEquation(GL_FUNC_ADD);
    program->use();
    program->setUniformMatrix4fv("uMVP", 1, false, mvp.m);
    program->setUniform1i("uIsMirror", 0);
    program->setUniform4f("uColor", 1, 1, 1, 1);
    program->setUniform1i("uEffectType", 2);
    program->setUniformTexture("uTexture", 0, texture->textureID(), GL_TEXTURE_2D);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    program->setVertexAttribPointer("aPosition", 3, GL_FLOAT, false, 20, quad);
    program->setVertexAttribPointer("aTextureCoord", 2, GL_FLOAT, false, 20, quad + 3);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    program->disableVertexAttrib("aPosition");
    program->disableVertexAttrib("aTextureCoord");
    if (!blendWasOn) glDisable(GL_BLEND);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

int TextPrivate::getRasterPositions(const uint8_t* rgba, int texWidth, int texHeight, int areaWidth, int areaHeight,
                                    int cellWidth, int cellHeight, std::vector<int>& positions) const {
    const Grid grid(areaWidth, areaHeight, cellWidth, cellHeight);
    auto alphaAt = [&](int x, int y) { return rgba[(size_t(y) * texWidth + x) * 4 + 3]; };
    for (const auto& row : grid.rows()) {
        float shift = 0;
        for (const Rectf& cell : row) {
            const float cx = cell.x + cell.width * 0.5f + shift;
            const int px = static_cast<int>(cx / areaWidth * texWidth);
            const int py = static_cast<int>((cell.y + cell.height * 0.5f) / areaHeight * texHeight);
            if (px < 0 || py < 0 || px >= texWidth || py >= texHeight) continue;
            if (alphaAt(px, py) > 200) {
                positions.push_back(static_cast<int>(cell.x + shift));
                positions.push_back(static_cast<int>(cell.y));
                continue;
            }
            const int rx = static_cast<int>((cx + cell.width * 0.5f) / areaWidth * texWidth);
            if (rx >= 0 && rx < texWidth && alphaAt(rx, py) > 200) {
                positions.push_back(static_cast<int>(cx));
                positions.push_back(static_cast<int>(cell.y));
                shift += cell.width * 0.5f;
            }
        }
    }
    return static_cast<int>(positions.size() / 2);
}

int Text::getRasterPositions(int areaWidth, int areaHeight, int cellWidth, int cellHeight, int* out, int capacity) {
    const uint64_t start = CurrentTime();
    int found = 0;
    Texture* texture = getTexture();
    if (texture != nullptr && texture->width() > 0 && texture->height() > 0) {
        auto* pixels = static_cast<uint8_t*>(malloc(size_t(texture->width()) * texture->height() * 4));
        if (pixels != nullptr) {
            if (texture->copyTexToMemry(pixels, d_->context->sharedFrameBufferID(), SF_PIXEL_FORMAT_RGBA)) {
                std::vector<int> positions;
                found = d_->getRasterPositions(pixels, texture->width(), texture->height(), areaWidth, areaHeight,
                                               cellWidth, cellHeight, positions);
                const size_t n = std::min(positions.size(), static_cast<size_t>(std::max(capacity, 0)));
                if (out != nullptr && n > 0) memcpy(out, positions.data(), n * sizeof(int));
            }
            free(pixels);
        }
    }
    _LogInfo(kTag, "getRasterPositions time : %d", static_cast<int>(CurrentTime() - start));
    return found;
}

}  // namespace SaffraFilter
