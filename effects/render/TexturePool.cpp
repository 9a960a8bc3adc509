#include "effects/render/TexturePool.h"

#include "effects/foundation/Log.h"
#include "effects/render/Texture.h"

namespace SaffraFilter {

TexturePool::~TexturePool() { clear(); }

Texture* TexturePool::getUnoccupiedTexture(int width, int height, int format, int filter, int wrap, bool mipmap) {
    for (auto it = free_.begin(); it != free_.end(); ++it) {
        if (it->width == width && it->height == height && it->format == format) {
            ++it->useCount;
            occupied_.splice(occupied_.begin(), free_, it);
            return occupied_.front().texture;
        }
    }
    auto* texture = new Texture(context_, GL_TEXTURE_2D);
    texture->create(width, height, format, filter, wrap, mipmap);
    occupied_.push_front(Entry{width, height, format, texture, 1});
    _LogDebug(
        "SaffraFilter",
        "TexturePool::getUnoccupiedTexture, create new texture, Texture Count = [%d], width = [%d], height = [%d], !",
        static_cast<int>(occupied_.size() + free_.size()), width, height);
    return texture;
}

void TexturePool::releaseTextureOccupied(Texture* texture) {
    for (auto it = occupied_.begin(); it != occupied_.end(); ++it) {
        if (it->texture == texture) {
            free_.splice(free_.begin(), occupied_, it);
            return;
        }
    }
    _LogError("SaffraFilter", "TexturePool::releaseTextureOccupied, texture is not occupied!");
}

void TexturePool::clear() {
    for (auto& e : occupied_) e.texture->decRef();
    for (auto& e : free_) e.texture->decRef();
    occupied_.clear();
    free_.clear();
}

void TexturePool::applyAutoClearUnoccupiedTextures() {
    if (++applications_ < 60) return;
    applications_ = 0;
    for (auto it = free_.begin(); it != free_.end();) {
        if (it->useCount > 5) {
            it->useCount = 0;
            ++it;
        } else {
            it->texture->decRef();
            it = free_.erase(it);
        }
    }
}

}  // namespace SaffraFilter
