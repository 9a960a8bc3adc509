#include "effects/catalogue/TextEffect.h"

#include "effects/foundation/Data.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/Text.h"
#include "effects/render/Texture.h"

namespace SaffraFilter {

namespace {
// The node anchor of an alignment's horizontal place (low nibble 1..3).
bool AnchorOf(Device::TextAlign align, Text::TextAnchor& anchor) {
    const int h = align & 0xF, v = (align >> 4) & 0xF;
    if (h < 1 || h > 3 || v < 1 || v > 3) return false;
    anchor = h == 1 ? Text::ANCHOR_LEFT : (h == 2 ? Text::ANCHOR_RIGHT : Text::ANCHOR_CENTER);
    return true;
}
}  // namespace

TextEffect::TextEffect(Context* context) : context_(context), text_(std::make_unique<Text>(context)) {
    text_->createWithSystemFont("Arial", 50, Size{}, TextHAlignment::LEFT, TextVAlignment::TOP);
}

TextEffect::~TextEffect() {
    if (vertexBuffer_ != 0) glDeleteBuffers(1, &vertexBuffer_);
    if (indexBuffer_ != 0) glDeleteBuffers(1, &indexBuffer_);
}

void TextEffect::setTextColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    text_->setColor(Vec3us(r, g, b));
    text_->setAlpha(a);
}

void TextEffect::setTextFont(uint8_t) { text_->setFontName(""); }

void TextEffect::setTextFont(const std::string& name, float size, const std::string& directory) {
    text_->setFontName(name);
    if (name.size() >= 4 && name.find(".ttf") != std::string::npos) {
        Text::TTFConfig config;
        PathJoin(config.fontFilePath, directory, name);
        config.fontSize = size;
        text_->createWithTTF(config);
    } else {
        text_->createWithSystemFont("", size, Size{}, TextHAlignment::LEFT, TextVAlignment::TOP);
    }
}

void TextEffect::setTextAlign(Device::TextAlign align) {
    Text::TextAnchor anchor;
    if (AnchorOf(align, anchor)) text_->setAnchor(anchor);
    align_ = align;
}

void TextEffect::updateOffsetMat() {
    if (texture_ == nullptr) return;
    float tw = static_cast<float>(texture_->width()), th = static_cast<float>(texture_->height());
    scale_ = 1;
    // A box of no width or height fits the text to nothing; only a texture
    // of no size, whose ratio is no number, is left unscaled.
    if (autoScale && tw > 0 && th > 0) {
        scale_ = tw / th > boxWidth / boxHeight ? boxWidth / tw : boxHeight / th;
        tw *= scale_, th *= scale_;
    }
    Text::TextAnchor unused;
    if (!AnchorOf(align_, unused)) return;
    const int h = align_ & 0xF, v = (align_ >> 4) & 0xF;
    const float ox = h == 1 ? -boxWidth / 2 : (h == 2 ? boxWidth / 2 - tw : -tw / 2);
    const float oy = v == 1 ? -boxHeight / 2 : (v == 2 ? boxHeight / 2 - th : -th / 2);
    offsetMatrix_ = Matrix4f::TransMat(ox, oy, 0);
}

Matrix4f TextEffect::quadMatrix() const {
    return mvpMatrix * offsetMatrix_ * Matrix4f::ScaleMat(scale_, scale_, scale_);
}

void TextEffect::render(Texture* target, unsigned frameBuffer) {
    if (geometryDirty) {
        texture_ = text_->getTexture();
        if (texture_ == nullptr) return;
        const float tw = static_cast<float>(texture_->width()), th = static_cast<float>(texture_->height());
        const float vertices[20] = {0, 0, 0, 0, 0, tw, 0, 0, 1, 0, tw, th, 0, 1, 1, 0, th, 0, 0, 1};
        const uint8_t indices[6] = {0, 1, 3, 1, 2, 3};
        if (vertexBuffer_ == 0) glGenBuffers(1, &vertexBuffer_);
        if (indexBuffer_ == 0) glGenBuffers(1, &indexBuffer_);
        glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
        glBufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STREAM_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STREAM_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        indexCount_ = 6;
        geometryDirty = false;
    }
    if (texture_ == nullptr) return;
    if (target != nullptr) target->bindFBO(frameBuffer);
    const bool blendWasOn = glIsEnabled(GL_BLEND) == GL_TRUE;
    if (!blendWasOn) {
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
    }
    updateOffsetMat();
    if (showBoundingRect) renderBoundingRect();
    renderEffect();
    if (!blendWasOn) glDisable(GL_BLEND);
}

void TextEffect::renderBoundingRect() {
    Program* pass = context_->shaderPass("lines_pass");
    if (pass == nullptr || vertexBuffer_ == 0) return;
    pass->use();
    pass->setUniformMatrix4fv("uMVP", 1, false, quadMatrix().m);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    pass->setVertexAttrib("aPosition", 3, GL_FLOAT, false, 20, 0);
    glDrawArrays(GL_LINE_LOOP, 0, 4);
    pass->disableVertexAttrib("aPosition");
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void TextEffect::drawQuad(Program* pass) {
    if (pass == nullptr || texture_ == nullptr) return;
    pass->setUniformMatrix4fv("uMVP", 1, false, quadMatrix().m);
    pass->setUniform1i("uIsMirror", 0);
    pass->setUniformTexture("uTexture", 0, texture_->textureID(), GL_TEXTURE_2D);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
    pass->setVertexAttrib("aPosition", 3, GL_FLOAT, false, 20, 0);
    pass->setVertexAttrib("aTextureCoord", 2, GL_FLOAT, false, 20, 12);
    glDrawElements(GL_TRIANGLES, indexCount_, GL_UNSIGNED_BYTE, nullptr);
    pass->disableVertexAttrib("aPosition");
    pass->disableVertexAttrib("aTextureCoord");
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void TextEffect::drawWith(const char* passName, bool reveal) {
    Program* pass = context_->shaderPass(passName);
    if (pass == nullptr) return;
    pass->use();
    if (reveal) {
        pass->setUniform1f("uRowCount", static_cast<float>(text_->lineCount()));
        pass->setUniform1f("uCurrentTime", static_cast<float>(timeMs) / 1000.0f);
        pass->setUniform1f("uTotalTime", static_cast<float>(periodMs) / 1000.0f);
        pass->setUniform1i("uPlayMode", playMode);
    }
    drawQuad(pass);
}

void TextEffect::renderEffect() { drawWith("text_pass", false); }

void TextEffectSequence::renderEffect() { drawWith("text_sequence_pass", true); }

void TextEffectFade::renderEffect() { drawWith("text_fade_pass", true); }

}  // namespace SaffraFilter
