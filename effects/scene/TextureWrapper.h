#pragma once
// Holds one counted reference to an engine texture and drops it when
// destroyed; materials and the glTF loader share textures through it.

#include "effects/render/Texture.h"

namespace SaffraFilter {

class TextureWrapper {
public:
    // Takes over one reference the caller holds.
    explicit TextureWrapper(Texture* texture) : texture_(texture) {}
    ~TextureWrapper() {
        if (texture_) texture_->decRef();
    }
    TextureWrapper(const TextureWrapper&) = delete;
    TextureWrapper& operator=(const TextureWrapper&) = delete;

    Texture* texture() const { return texture_; }

private:
    Texture* texture_;
};

}  // namespace SaffraFilter
