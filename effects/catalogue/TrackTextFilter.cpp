#include "effects/catalogue/TrackTextFilter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "effects/catalogue/TextEffect.h"
#include "effects/catalogue/TrackedPlacement.h"
#include "effects/engine/FrameData.h"
#include "effects/foundation/StringUtils.h"
#include "effects/model/Camera.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/Text.h"
#include "effects/render/Texture.h"
#include "effects/rendertree/Engine.h"
#include "effects/rendertree/Primitives.h"

namespace SaffraFilter {

SF_DEFINE_FILTER_FACTORY(TrackTextFilter)

std::string clipByMaxLetterCount(const std::string& utf8, uint16_t n) {
    std::u32string letters;
    if (!UTF8ToUTF32(utf8, letters) || n >= letters.size()) return utf8;
    letters.resize(n);
    std::string out;
    UTF32ToUTF8(letters, out);
    return out;
}

namespace {
// Puts fill (count times) after every letter but the last.
std::string Interleave(const std::string& utf8, char32_t fill, int count) {
    std::u32string letters, out;
    if (count <= 0 || !UTF8ToUTF32(utf8, letters)) return utf8;
    for (size_t i = 0; i < letters.size(); ++i) {
        out += letters[i];
        if (i + 1 < letters.size()) out.append(static_cast<size_t>(count), fill);
    }
    std::string back;
    UTF32ToUTF8(out, back);
    return back;
}
}  // namespace

std::string addSpacing(const std::string& utf8, int n) { return Interleave(utf8, U' ', n); }
std::string addLineFeed(const std::string& utf8) { return Interleave(utf8, U'\n', 1); }

class TrackTextFilterPrivate {
public:
    explicit TrackTextFilterPrivate(TrackTextFilter* o) : owner(o) {
        extData.period = 2000;
        extData.anchor = 0x33;
        extData.size = 40;
        extData.color[0] = 255, extData.color[3] = 255;
        extData.max_letter_count = 100;
        extData.sticker_width_ratio = 0.5f;
        extData.sticker_multiple = 1.0f;
        extData.location_mode = 4;
    }

    // A kind outside the three is drawn plainly.
    std::unique_ptr<TextEffect> createTextEffect(uint8_t kind) const {
        Context* c = owner->context();
        if (kind == 1) return std::make_unique<TextEffectSequence>(c);
        if (kind == 2) return std::make_unique<TextEffectFade>(c);
        return std::make_unique<TextEffect>(c);
    }
    void dynamicInitRender() {
        if (const char* name = BlendPassName(extData.blend_mode)) blendProgram = owner->context()->shaderPass(name);
    }
    // Translations are in a 720-pixel-wide design when the sticker sizes
    // are set.
    void updateTransform(float& tx, float& ty, int W) const {
        if (extData.sticker_width == 0 || extData.sticker_height == 0) return;
        tx = tx * static_cast<float>(W) / 720.0f;
        ty = ty * static_cast<float>(W) / 720.0f;
    }
    // The location's base point joined to the translation (given in the
    // design frame when one is set).
    void updateTransformByLocation(float& x, float& y, int W, int H) const {
        StickerPlaceAtLocation(extData.location_mode, extData.designWidth, extData.designHeight, W, H, x, y);
    }
    // The parameters' translation and turn about the location's base point.
    Matrix4f placement(int W, int H) const {
        float x = owner->paramf(translateXParam)->val, y = owner->paramf(translateYParam)->val;
        updateTransform(x, y, W);
        updateTransformByLocation(x, y, W, H);
        return Matrix4f::TransMat(x, y, 0) * StickerTurn(owner->paramf(rotateParam)->val);
    }
    // The box as fractions of the output; its height measured in a
    // 720 x 1280 design when the sticker sizes are set.
    void updateRatio(float& bw, float& bh, int W, int H) const {
        bw = owner->paramf(widthParam)->val;
        bh = owner->paramf(heightParam)->val;
        if (extData.sticker_width != 0 && extData.sticker_height != 0)
            bh = bh * 1280.0f * static_cast<float>(W) / (720.0f * static_cast<float>(std::max(H, 1)));
    }
    void updateBoundingRect(const Matrix4f& m, float W, float H, float bw, float bh) {
        if (outlineLines.size() != 4) return;
        const float x0 = -W * bw / 2, x1 = W * bw / 2, y0 = -H * bh / 2, y1 = H * bh / 2;
        const Vec3f corners[4] = {m * Vec3f(x0, y0, 0), m * Vec3f(x1, y0, 0), m * Vec3f(x1, y1, 0),
                                  m * Vec3f(x0, y1, 0)};
        for (int i = 0; i < 4; ++i) outlineLines[i]->setPoint(corners[i], corners[(i + 1) % 4]);
    }

    TrackTextFilter* owner;
    _SF_TrackTextFilterExtData extData{};
    Program* blendProgram = nullptr;
    Matrix4f paramMatrix;
    int widthParam = 0, heightParam = 0, translateXParam = 0, translateYParam = 0, rotateParam = 0;
    int textParam = 0, colorRParam = 0, colorGParam = 0, colorBParam = 0, colorAParam = 0;
    Matrix4f trackMatrix;
    uint32_t outputWidth = 0, outputHeight = 0;
    std::unique_ptr<TextEffect> textEffect;
    uint8_t effectKind = 0;
    std::vector<std::unique_ptr<Line>> outlineLines;
    std::string defaultText = " ";
};

TrackTextFilter::TrackTextFilter() : d_(new TrackTextFilterPrivate(this)) {
    d_->widthParam = insertParamf("width", 0.01f, 1, 0.5f, 0.5f);
    d_->heightParam = insertParamf("height", 0.01f, 1, 0.5f, 0.5f);
    d_->translateXParam = insertParamf("translate_x", -1000, 1000, 0, 0);
    d_->translateYParam = insertParamf("translate_y", -1000, 1000, 0, 0);
    d_->rotateParam = insertParamf("rotate", -3.1415927f, 3.1415927f, 0, 0);
    d_->textParam = insertParamString("Text", "");
    d_->colorRParam = insertParamf("ColorR", 0, 1, 0, 0);
    d_->colorGParam = insertParamf("ColorG", 0, 1, 0, 0);
    d_->colorBParam = insertParamf("ColorB", 0, 1, 0, 0);
    d_->colorAParam = insertParamf("ColorA", 0, 1, 0, 0);
}
TrackTextFilter::~TrackTextFilter() = default;

TextEffect* TrackTextFilter::textEffect() const { return d_->textEffect.get(); }

void TrackTextFilter::initRenderer() {
    if (d_->textEffect && d_->effectKind == d_->extData.effect_idx) return;
    d_->textEffect = d_->createTextEffect(d_->extData.effect_idx);
    d_->effectKind = d_->extData.effect_idx;
    // A new effect starts bare (also after tearDown): the settings go in on
    // this frame.
    makeDirty();
}

void TrackTextFilter::onApplyParams() {
    _SF_TrackTextFilterExtData& e = d_->extData;
    d_->paramMatrix = Matrix4f::TransMat(paramf(d_->translateXParam)->val, paramf(d_->translateYParam)->val, 0) *
                      StickerTurn(paramf(d_->rotateParam)->val);
    if (e.effect_idx != d_->effectKind || !d_->textEffect) {
        d_->effectKind = e.effect_idx;
        d_->textEffect = d_->createTextEffect(e.effect_idx);
    }
    const _SF_Param* textRecord = param("Text");
    if (textRecord != nullptr && textRecord->data != nullptr) {
        const auto* s = static_cast<const _SF_ParamString*>(textRecord->data);
        static_assert(sizeof s->val == sizeof e.text, "a text parameter fills the text field");
        // All of the parameter's bytes: a text of the whole length keeps its last letter.
        if (s->val[0] != '\0') memcpy(e.text, s->val, sizeof e.text);
    }
    if (paramf(d_->colorAParam)->val != 0) {
        const int channels[4] = {d_->colorRParam, d_->colorGParam, d_->colorBParam, d_->colorAParam};
        for (int i = 0; i < 4; ++i) {
            const float v = std::clamp(paramf(channels[i])->val, 0.0f, 1.0f);
            e.color[i] = static_cast<uint8_t>(static_cast<int>(v * 255));
        }
    }
    std::string s = e.text[0] == '\0' ? d_->defaultText : clipByMaxLetterCount(FieldText(e.text), e.max_letter_count);
    if (e.spacing != 0) s = addSpacing(s, e.spacing / 10);
    TextEffect& fx = *d_->textEffect;
    Text* text = fx.text();
    text->setText(e.direction == 0 ? s : addLineFeed(s));
    fx.playMode = static_cast<uint8_t>(e.animator_play_mode & 0xFF);
    fx.autoScale = e.auto_scale == 1;
    text->setBold(e.bold_enable == 1);
    text->setShadow(e.shadow_enable == 1);
    text->setFontName("");
    const std::string dir = e.font_dir[0] != '\0' ? FieldText(e.font_dir) : std::string(getEffectResDir());
    fx.setTextFont(FieldText(e.font_name), e.size, dir);
    text->setFontSize(e.size);
    fx.setTextColor(e.color[0], e.color[1], e.color[2], e.color[3]);
    fx.setTextAlign(static_cast<Device::TextAlign>(e.anchor));
    fx.periodMs = e.period;
    fx.geometryDirty = true;
}

void TrackTextFilter::applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) {
    prepare();
    d_->dynamicInitRender();
    Context* c = context();
    const unsigned fbo = c->sharedFrameBufferID();
    TextEffect& fx = *d_->textEffect;
    fx.timeMs = filterTimestamp();
    const int W = out->width(), H = out->height();
    d_->outputWidth = static_cast<uint32_t>(W), d_->outputHeight = static_cast<uint32_t>(H);
    // The text's space spans the output exactly: an odd height keeps its
    // half pixel, so translations stay in whole output pixels.
    const Matrix4f P = StickerProjection(W, H, true);
    d_->paramMatrix = d_->placement(W, H);
    const bool tracked = frameData != nullptr && frameData->trackOn == 1;
    if (tracked) d_->trackMatrix = StickerTrackedPose(frameData->cameraMat, W, H, true);
    float bw = 0, bh = 0;
    d_->updateRatio(bw, bh, W, H);
    fx.boxWidth = static_cast<float>(W) * bw;
    fx.boxHeight = static_cast<float>(H) * bh;
    fx.mvpMatrix = P * d_->trackMatrix * d_->paramMatrix;
    auto draw = [&](Texture* target) {
        glViewport(0, 0, W, H);
        fx.render(target, fbo);
    };
    if (!tracked) {
        c->copyTexture(in, out);
    } else {
        // Blend modes outside the table draw plainly.
        const bool plain = BlendPassName(d_->extData.blend_mode) == nullptr || d_->extData.blend_mode == 0;
        DrawStickerLayer(c, in, out, plain, d_->blendProgram, 1.0f, d_->extData.use_alpha != 0, true, draw);
    }
    if (isDebug() && debug != nullptr) {
        c->copyTexture(in, debug);
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
        fx.showBoundingRect = true;
        draw(debug);
        fx.showBoundingRect = false;
        if (d_->outlineLines.empty())
            for (int i = 0; i < 4; ++i) d_->outlineLines.push_back(std::make_unique<Line>(Vec3f(), Vec3f(), c));
        d_->updateBoundingRect(d_->trackMatrix * d_->paramMatrix, static_cast<float>(W), static_cast<float>(H), bw, bh);
        c->engine3d()->camera()->setProjectionMatrix(P.m);
        debug->bindFBO(fbo);
        for (auto& line : d_->outlineLines) c->engine3d()->render(c, line.get(), 0);
        glDisable(GL_BLEND);
    }
}

void TrackTextFilter::tearDown() {
    d_->textEffect.reset();
    d_->outlineLines.clear();
    BaseFilter::tearDown();
}

void TrackTextFilter::setExtData(const void* data) {
    if (data == nullptr) return;
    // Kept as it came: the strings are read no further than their fields.
    memcpy(&d_->extData, data, sizeof d_->extData);
    makeDirty();
}

void TrackTextFilter::extData(void* buffer, unsigned) { CopyOutWhole(buffer, d_->extData); }

std::string TrackTextFilter::writeObject(bool pretty) const {
    return WriteWithExtData(*this, pretty, [this](Archive& a) {
        const _SF_TrackTextFilterExtData& e = d_->extData;
        a.writeUInt32("period", e.period);
        a.writeUInt8("font_idx", e.font_idx);
        a.writeString("font_name", FieldText(e.font_name));
        a.writeString("font_dir", FieldText(e.font_dir));
        a.writeUInt8("anchor", e.anchor);
        a.writeUInt8("size", e.size);
        a.writeUInt8("spacing", e.spacing);
        a.writeUInt8Array("color", e.color, 4);
        a.writeUInt8("effect_idx", e.effect_idx);
        a.writeUInt8("direction", e.direction);
        a.writeBool("auto_scale", e.auto_scale != 0);
        a.writeBool("bold_enable", e.bold_enable != 0);
        a.writeBool("shadow_enable", e.shadow_enable != 0);
        a.writeUInt16("max_letter_count", e.max_letter_count);
        a.writeInt32("animator_play_mode", e.animator_play_mode);
        a.writeString("text", FieldText(e.text));
        a.writeUInt32("location_mode", e.location_mode);
        a.writeInt32("blend_mode", e.blend_mode);
        a.writeBool("use_alpha", e.use_alpha != 0);
        a.writeFloat("sticker_width_ratio", Finite(e.sticker_width_ratio));
        a.writeFloat("sticker_multiple", Finite(e.sticker_multiple));
        a.writeUInt16("sticker_width", e.sticker_width);
        a.writeUInt16("sticker_height", e.sticker_height);
        a.writeInt32("designWidth", e.designWidth);
        a.writeInt32("designHeight", e.designHeight);
    });
}

int TrackTextFilter::readObject(const std::string& json) {
    return ReadWithExtData(*this, json, [this](Archive& a) {
        _SF_TrackTextFilterExtData& e = d_->extData;
        e.period = a.readUInt32("period", 2000);
        e.font_idx = a.readUInt8("font_idx", 0);
        CopyText(e.font_name, a.readString("font_name", "Default"));
        CopyText(e.font_dir, a.readString("font_dir", ""));
        e.anchor = a.readUInt8("anchor", 51);
        e.size = a.readUInt8("size", 40);
        e.spacing = a.readUInt8("spacing", 0);
        a.readUInt8Array("color", e.color, 4);
        e.effect_idx = a.readUInt8("effect_idx", 0);
        e.direction = a.readUInt8("direction", 0);
        e.auto_scale = a.readBool("auto_scale", false) ? 1 : 0;
        e.bold_enable = a.readBool("bold_enable", false) ? 1 : 0;
        e.shadow_enable = a.readBool("shadow_enable", false) ? 1 : 0;
        e.max_letter_count = a.readUInt16("max_letter_count", 100);
        e.animator_play_mode = a.readInt32("animator_play_mode", 3);
        const std::string text = a.readString("text", "");
        CopyText(e.text, text);
        d_->defaultText = FieldText(e.text);
        e.location_mode = a.readUInt32("location_mode", 4);
        e.blend_mode = a.readInt32("blend_mode", 0);
        e.use_alpha = a.readBool("use_alpha", false) ? 1 : 0;
        e.sticker_width_ratio = a.readFloat("sticker_width_ratio", 0.5f);
        e.sticker_multiple = a.readFloat("sticker_multiple", 1.0f);
        e.sticker_width = a.readUInt16("sticker_width", 0);
        e.sticker_height = a.readUInt16("sticker_height", 0);
        e.designWidth = a.readInt32("designWidth", 0);
        e.designHeight = a.readInt32("designHeight", 0);
        makeDirty();
    });
}

}  // namespace SaffraFilter
