#pragma once
// Texture loading behind the context's path cache: compressed containers
// (KTX, PVR) through the image-format readers, with the picture's alpha from
// a neighbouring file named with "_a" before the extension when there is
// one; PNG and JPEG through the image decoder (JPEG as RGB, the rest as RGBA;
// sRGB formats when asked).

#include <string>

#include "effects/render/ResObjMgr.h"
#include "effects/render/Texture.h"

namespace SaffraFilter {

class Context;

struct SExTexCreateParam {
    Context* context = nullptr;
    uint32_t target = GL_TEXTURE_2D;
    int32_t filter = GL_LINEAR;
    int32_t wrap = GL_CLAMP_TO_EDGE;
    bool mipmap = false;
    bool keepData = false;
    // GL_SRGB8_ALPHA8 asks for sRGB textures (GL_SRGB8 for JPEG pictures).
    int32_t colorFormat = GL_RGBA;
};

class TextureResObjMgr : public ResObjMgr<Texture, SExTexCreateParam> {
public:
    Texture* load(const std::string& path, const SExTexCreateParam& param) override;
};

}  // namespace SaffraFilter
