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
  const std::string lower = [&] {
    std::string s = path;
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
  }();
  const bool container = lower.size() > 4 && (lower.compare(lower.size() - 4, 4, ".ktx") == 0 ||
                                               lower.compare(lower.size() - 4, 4, ".pvr") == 0);
  if (container) {
    std::unique_ptr<ImageLoadData> image(ImageFormatFactory::getInst()->LoadImage(path.c_str()));
    if (image) {
      auto* texture = new Texture(param.context, GL_TEXTURE_2D);
      texture->create(image.get(), false, param.filter, param.wrap, param.mipmap);
      if (texture->textureID() == 0) {
        texture->decRef();
        return nullptr;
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
  const bool srgb = param.internalFormat == GL_SRGB8_ALPHA8;
  const int format = jpeg ? GL_RGB : GL_RGBA;
  const int internal = srgb ? (jpeg ? GL_SRGB8 : GL_SRGB8_ALPHA8) : format;
  auto* texture = new Texture(param.context, GL_TEXTURE_2D);
  if (internal == format) {
    texture->create(io.width(), io.height(), format, io.getBuffer(), param.filter, param.wrap, param.mipmap);
  } else {
    texture->create(io.width(), io.height(), internal, format, GL_UNSIGNED_BYTE, param.filter, param.wrap,
                    param.mipmap);
    texture->update(0, 0, io.width(), io.height(), format, io.getBuffer());
  }
  if (param.keepData) {
    const size_t bytes = size_t(io.width()) * size_t(io.height()) * (jpeg ? 3 : 4);
    texture->keepData(static_cast<const uint8_t*>(io.getBuffer()), bytes);
  }
  return texture;
}

}  // namespace SaffraFilter
