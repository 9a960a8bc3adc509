#include "effects/catalogue/Text2dFilter.h"

#include <cmath>
#include <cstring>

#include "effects/render/Context.h"
#include "effects/render/Font.h"
#include "effects/render/Text.h"
#include "effects/render/Texture.h"
#include "effects/rendertree/Engine.h"

namespace SaffraFilter {

SF_DEFINE_FILTER_FACTORY(Text2dFilter)

class Text2dFilterPrivate {
public:
    explicit Text2dFilterPrivate(Text2dFilter* o) : owner(o) { memset(&extData, 0, sizeof extData); }
    Text2dFilter* owner;
    std::unique_ptr<Text> charMapText, ttfText, systemText;
    int translateXParam = 0, translateYParam = 0, rotateParam = 0, scaleParam = 0;
    _SF_Text2dFilterExtData extData;

    Text* current() const {
        if (extData.text_type == 1) return ttfText.get();
        if (extData.text_type == 2) return systemText.get();
        return charMapText.get();
    }
    void destroyCurrent() {
        if (extData.text_type == 1)
            ttfText.reset();
        else if (extData.text_type == 2)
            systemText.reset();
        else
            charMapText.reset();
    }
    // The map's cache name: its path without the extension's four bytes
    // (empty for a name that has no more than those).
    std::string cacheName() const {
        const std::string map = FieldText(extData.charmap);
        return map.size() > 4 ? map.substr(0, map.size() - 4) : std::string();
    }
    void ensureMapTexture() {
        Context* c = owner->context();
        const std::string name = cacheName();
        Resource* cache = c->engine3d()->resource();
        if (cache->getTexture(name) != nullptr) return;
        const std::string full = owner->getResFullPath(FieldText(extData.charmap).c_str());
        if (Texture* t = c->loadTexture(full.c_str())) cache->addTexture(name, t);
    }
    void createFromMap(Text& node, bool ensureTexture = true) {
        if (ensureTexture) ensureMapTexture();
        node.createWithCharMap(cacheName(), static_cast<int>(extData.char_width), static_cast<int>(extData.char_height),
                               extData.start_char);
        node.setText(FieldText(extData.text));
    }
    Text::TTFConfig ttf() const {
        Text::TTFConfig config;
        config.fontFilePath = owner->getResFullPath(FieldText(extData.font_file).c_str());
        config.fontSize = 100;
        return config;
    }
};

Text2dFilter::Text2dFilter() : d_(new Text2dFilterPrivate(this)) {
    d_->translateXParam = insertParamf("translate_x", -1, 2, 0.5f, 0.5f);
    d_->translateYParam = insertParamf("translate_y", -1, 2, 0.5f, 0.5f);
    d_->rotateParam = insertParamf("rotate", -180, 180, 0, 0);
    d_->scaleParam = insertParamf("scale", 0, 10, 1, 1);
}
Text2dFilter::~Text2dFilter() = default;

Text* Text2dFilter::currentText() const { return d_->current(); }

void Text2dFilter::initRenderer() {
    Context* c = context();
    const _SF_Text2dFilterExtData& e = d_->extData;
    if (e.text_type == 2) {
        d_->systemText = std::make_unique<Text>(c);
        d_->systemText->createWithSystemFont("Arial", 50, Size{}, TextHAlignment::LEFT, TextVAlignment::TOP);
    } else if (e.text_type == 1) {
        d_->ttfText = std::make_unique<Text>(c);
        if (e.font_file[0] != '\0') d_->ttfText->createWithTTF(d_->ttf());
    } else {
        d_->charMapText = std::make_unique<Text>(c);
        // A map name of no more than its extension loads nothing here; the
        // node is made from the map all the same.
        const size_t mapLength = strnlen(e.charmap, sizeof e.charmap);
        if (mapLength > 0) d_->createFromMap(*d_->charMapText, mapLength > 4);
    }
}

void Text2dFilter::onApplyParams() {
    Text* node = d_->current();
    if (node == nullptr) return;
    const _SF_Text2dFilterExtData& e = d_->extData;
    if (e.text_type == 1 && e.font_file[0] != '\0') {
        node->createWithTTF(d_->ttf());
    } else if (e.text_type != 1 && e.text_type != 2) {
        const std::string key = FontAtlas::name(d_->cacheName(), static_cast<int>(e.char_width),
                                                static_cast<int>(e.char_height), e.start_char);
        if (context()->engine3d()->resource()->getFont(key) == nullptr) d_->createFromMap(*node);
        node->setDesignSize(e.design_width, e.design_height);
        node->setAnchor(static_cast<Text::TextAnchor>(e.anchor));
        node->setDirty(true);
    }
    node->setPosition(Vec3f(paramf(d_->translateXParam)->val, paramf(d_->translateYParam)->val, 0));
    const float a = paramf(d_->rotateParam)->val * 0.017453292f;
    node->setRotation(Quaternion(0, 0, std::sin(a / 2), std::cos(a / 2)));
    node->setScale(paramf(d_->scaleParam)->val);
    node->setText(FieldText(e.text));
}

void Text2dFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture* debug) {
    prepare();
    Context* c = context();
    Text* node = d_->current();
    if (node == nullptr) {
        c->copyTexture(in, out);
    } else {
        node->setFrameSize(static_cast<unsigned>(in->width()), static_cast<unsigned>(in->height()));
        node->setDesignSize(d_->extData.design_width, d_->extData.design_height);
        if (in->textureID() != out->textureID()) c->copyTexture(in, out);
        out->bindFBO(c->sharedFrameBufferID());
        c->engine3d()->render(c, node, 0);
    }
    if (isDebug() && debug != nullptr) c->copyTexture(out, debug);
}

// A new glyph source swaps the node at once.
void Text2dFilter::setExtData(const void* data) {
    if (data == nullptr) return;
    _SF_Text2dFilterExtData next;
    memcpy(&next, data, sizeof next);
    const bool typeChanged = next.text_type != d_->extData.text_type;
    if (typeChanged) d_->destroyCurrent();
    d_->extData = next;
    makeDirty();
    if (typeChanged && context() != nullptr) initRenderer();
}

// The caller's buffer holds a whole record, whatever size it gives.
void Text2dFilter::extData(void* buffer, unsigned) {
    if (buffer != nullptr) memcpy(buffer, &d_->extData, sizeof d_->extData);
}

std::string Text2dFilter::writeObject(bool pretty) const {
    return WriteWithExtData(*this, pretty, [this](Archive& a) {
        const _SF_Text2dFilterExtData& e = d_->extData;
        a.writeUInt8("text_type", static_cast<uint8_t>(e.text_type));
        a.writeString("font_file", FieldText(e.font_file));
        a.writeString("charmap", FieldText(e.charmap));
        a.writeUInt32("char_width", e.char_width);
        a.writeUInt32("char_height", e.char_height);
        a.writeUInt8("start_char", e.start_char);
        a.writeUInt8("anchor", e.anchor);
        a.writeString("text", FieldText(e.text));
        a.writeUInt32("design_width", e.design_width);
        a.writeUInt32("design_height", e.design_height);
    });
}

int Text2dFilter::readObject(const std::string& json) {
    return ReadWithExtData(*this, json, [this](Archive& a) {
        _SF_Text2dFilterExtData& e = d_->extData;
        e.text_type = a.readUInt8("text_type", 0);
        CopyText(e.font_file, a.readString("font_file", ""));
        CopyText(e.charmap, a.readString("charmap", ""));
        e.char_width = a.readUInt32("char_width", 10);
        e.char_height = a.readUInt32("char_height", 10);
        e.start_char = a.readUInt8("start_char", 48);
        e.anchor = a.readUInt8("anchor", 0);
        CopyText(e.text, a.readString("text", ""));
        e.design_width = a.readUInt32("design_width", 750);
        e.design_height = a.readUInt32("design_height", 1334);
    });
}

}  // namespace SaffraFilter
