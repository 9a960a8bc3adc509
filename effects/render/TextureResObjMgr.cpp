#include "effects/render/TextureResObjMgr.h"

#include <memory>

#include "effects/foundation/FileUtils.h"
#include "effects/foundation/ImageFormatFactory.h"
#include "effects/foundation/ImageIO.h"
#include "effects/foundation/ImageLoadData.h"
#include "effects/foundation/Log.h"

namespace SaffraFilter {

Texture* TextureResObjMgr::load(const std::string& path, const SExTexCreateParam& param) {
    if (param.target != GL_TEXTURE_2D && param.target != GL_TEXTURE_3D) {
        _LogError("SaffraFilter", "Context::loadTextureFromFile, unsupport texture target! target = %d",
                  static_cast<int>(param.target));
        return nullptr;
    }
    // Containers by their own names, and in place of a picture file that is
    // not there (pic.png is then read from pic.ktx or pic.pvr).
    {
        std::unique_ptr<ImageLoadData> image(ImageFormatFactory::getInst()->LoadImage(path.c_str()));
        if (image) {
            auto* texture = new Texture(param.context, GL_TEXTURE_2D);
            texture->create(image.get(), false, param.filter, param.wrap, param.mipmap);
            if (texture->textureID() == 0) {
                texture->decRef();
                return nullptr;
            }
            // x/y/pic.ktx keeps its alpha in x/y/pic_a.ktx.
            const size_t dot = path.rfind('.');
            const size_t slash = path.find_last_of("/\\");
            if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
                const std::string alphaPath = path.substr(0, dot) + "_a" + path.substr(dot);
                std::unique_ptr<ImageLoadData> alpha(ImageFormatFactory::getInst()->LoadImage(alphaPath.c_str()));
                if (alpha) texture->create(alpha.get(), true, param.filter, param.wrap, param.mipmap);
            }
            return texture;
        }
    }
    ImageIO io;
    if (!io.load(path) || !io.isLoaded()) {
        _LogError("SaffraFilter", "Context::loadTextureFromFile, load image failed!");
        return nullptr;
    }
    const bool jpeg = io.getImageType() == ImageIO::JPEG;
    const bool srgb = param.colorFormat == GL_SRGB8_ALPHA8;
    const int format = srgb ? (jpeg ? GL_SRGB8 : GL_SRGB8_ALPHA8) : (jpeg ? GL_RGB : GL_RGBA);
    auto* texture = new Texture(param.context, GL_TEXTURE_2D);
    texture->create(io.width(), io.height(), format, io.getBuffer(), param.filter, param.wrap, param.mipmap);
    if (param.keepData) {
        const size_t bytes = size_t(io.width()) * size_t(io.height()) * (jpeg ? 3 : 4);
        texture->keepData(static_cast<const uint8_t*>(io.getBuffer()), bytes);
    }
    return texture;
}

}  // namespace SaffraFilter
