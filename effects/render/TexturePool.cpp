#include "effects/render/TexturePool.h"

#include "effects/foundation/Log.h"
#include "effects/render/Texture.h"

namespace SaffraFilter {

TexturePool::~TexturePool() { clear(); }

Texture* TexturePool::getUnoccupiedTexture(int width, int height, int format, int filter, int wrap, bool mipmap) {
    for (auto it = free_.begin(); it != free_.end(); ++it) {
        if (it->width == width && it->height == height && it->format == format) {
            ++it->useCount;
            freeBytes_ -= it->bytes;
            occupied_.splice(occupied_.begin(), free_, it);
            return occupied_.front().texture;
        }
    }
    auto* texture = new Texture(context_, GL_TEXTURE_2D);
    texture->create(width, height, format, filter, wrap, mipmap);
    const uint64_t bytes = uint64_t(width > 0 ? width : 0) * uint64_t(height > 0 ? height : 0) * TexelBytes(format);
    occupied_.push_front(Entry{width, height, format, texture, 1, mipmap ? bytes + bytes / 3 : bytes});
    _LogDebug(
        "SaffraFilter",
        "TexturePool::getUnoccupiedTexture, create new texture, Texture Count = [%d], width = [%d], height = [%d], !",
        static_cast<int>(occupied_.size() + free_.size()), width, height);
    return texture;
}

void TexturePool::releaseTextureOccupied(Texture* texture) {
    for (auto it = occupied_.begin(); it != occupied_.end(); ++it) {
        if (it->texture == texture) {
            freeBytes_ += it->bytes;
            free_.splice(free_.begin(), occupied_, it);
            trimFree();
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
    freeBytes_ = 0;
}

void TexturePool::trimFree() {
    while (free_.size() > 1 && (free_.size() > kMaxFreeTextures || freeBytes_ > kMaxFreeBytes)) {
        freeBytes_ -= free_.back().bytes;
        free_.back().texture->decRef();
        free_.pop_back();
    }
}

void TexturePool::applyAutoClearUnoccupiedTextures() {
    if (++applications_ < 60) return;
    applications_ = 0;
    for (auto it = free_.begin(); it != free_.end();) {
        if (it->useCount > 5) {
            it->useCount = 0;
            ++it;
        } else {
            freeBytes_ -= it->bytes;
            it->texture->decRef();
            it = free_.erase(it);
        }
    }
}

}  // namespace SaffraFilter
