#include "effects/render/Texture.h"

#include "effects/foundation/ImageLoadData.h"
#include "effects/render/Context.h"
#include "effects/foundation/ImageIO.h"
#include "effects/foundation/Log.h"
#include "effects/foundation/PngIO.h"

#include <vector>

namespace SaffraFilter {

namespace {
constexpr GLenum kEtc1 = 0x8D64;  // GL_ETC1_RGB8_OES

// Desktop GL has no ETC1 enum; ETC2 decodes every ETC1 block the same way.
GLenum uploadFormat(GLenum format) { return format == kEtc1 ? GL_COMPRESSED_RGB8_ETC2 : format; }

bool isCompressedFormat(GLenum f) {
  return (f >= 0x83F0 && f <= 0x83F3) || (f >= 0x8C00 && f <= 0x8C03) || f == kEtc1 || f == 0x9137 ||
         f == 0x9138 || (f >= 0x9270 && f <= 0x9279) || (f >= 0x93B0 && f <= 0x93DD) ||
         (f >= 0x8E8C && f <= 0x8E8F) || (f >= 0x8DBB && f <= 0x8DBE) || (f >= 0x8C4C && f <= 0x8C4F) ||
         (f >= 0x8C70 && f <= 0x8C73);
}
}  // namespace

void Texture::defineLevel0(int format, int type, const void* pixels) {
  if (isCompressedFormat(static_cast<GLenum>(format))) return;  // defined by the compressed upload
  if (target_ == GL_TEXTURE_CUBE_MAP) {
    for (GLenum face = 0; face < 6; ++face)
      glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, format, width_, height_, 0, format, type, pixels);
    return;
  }
  glTexImage2D(target_, 0, format, width_, height_, 0, format, type, pixels);
}

Texture::Texture(Context* context, unsigned target) : context_(context), target_(target) {}

Texture::~Texture() {
  if (id_ != 0 && !reference_) glDeleteTextures(1, &id_);
  if (context_ != nullptr && filePath()[0] != '\0') context_->RemoveTexFromResMgr(this);
}

void Texture::updateRef(int width, int height, int format, unsigned target, GLuint textureID) {
  if (id_ != 0 && !reference_) glDeleteTextures(1, &id_);
  reference_ = true;
  id_ = textureID;
  width_ = width;
  height_ = height;
  format_ = format;
  target_ = target;
}

_SF_Texture Texture::toData() const {
  _SF_Texture t{};
  t.textureID = id_;
  t.target = target_;
  t.format = static_cast<uint32_t>(format_);
  t.pixelComponentFormat = static_cast<uint32_t>(type_);
  t.width = width_;
  t.height = height_;
  return t;
}

void Texture::applySampling() {
  const bool mip = mipmaps_;
  glTexParameteri(target_, GL_TEXTURE_MIN_FILTER,
                  mip ? (filter_ == GL_LINEAR ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST) : filter_);
  glTexParameteri(target_, GL_TEXTURE_MAG_FILTER, filter_);
  glTexParameteri(target_, GL_TEXTURE_WRAP_S, wrap_);
  glTexParameteri(target_, GL_TEXTURE_WRAP_T, wrap_);
}

void Texture::allocate(int width, int height, int format, int filter, int wrap, bool mipmaps) {
  if (reference_) {
    reference_ = false;
    id_ = 0;
  }
  width_ = width;
  height_ = height;
  format_ = format;
  filter_ = filter;
  wrap_ = wrap;
  mipmaps_ = mipmaps;
  if (id_ == 0) glGenTextures(1, &id_);
  glBindTexture(target_, id_);
  applySampling();
}

void Texture::create(int width, int height, int format, int filter, int wrap, bool mipmaps) {
  if (id_ != 0 && width == width_ && height == height_ && format == format_) return;
  allocate(width, height, format, filter, wrap, mipmaps);
  type_ = GL_UNSIGNED_BYTE;
  defineLevel0(format, GL_UNSIGNED_BYTE, nullptr);
}

void Texture::create(int width, int height, int format, const void* pixels, int filter, int wrap, bool mipmaps) {
  if (id_ != 0 && width == width_ && height == height_ && format == format_) {
    update(0, 0, width, height, format, pixels);
    return;
  }
  allocate(width, height, format, filter, wrap, mipmaps);
  type_ = GL_UNSIGNED_BYTE;
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  defineLevel0(format, GL_UNSIGNED_BYTE, pixels);
  if (mipmaps && pixels) glGenerateMipmap(target_);
}

void Texture::create(int width, int height, int internalFormat, int format, int type, int filter, int wrap,
                     bool mipmaps) {
  if (id_ != 0 && width == width_ && height == height_ && format == format_) return;
  allocate(width, height, format, filter, wrap, mipmaps);
  type_ = type;
  glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, format, type, nullptr);
}

void Texture::create(ImageLoadData* image, bool, int filter, int wrap, bool mipmaps) {
  if (image == nullptr) return;
  const int internal = image->getInternalFormat();
  if (image->IsCompressed() && internal >= 0x8C00 && internal <= 0x8C03) {
    // PVRTC files are read, but desktop GL has no PVRTC decoder.
    _LogError("SaffraFilter", "Texture::create, PVRTC images cannot be uploaded on this GL");
    return;
  }
  const int format = image->getFormat() != 0 ? image->getFormat() : image->getInternalFormat();
  allocate(image->getWidth(), image->getHeight(), format, filter, wrap, mipmaps);
  type_ = image->getPixelComponentByte();
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  const uint32_t faces = image->getType() == TEX_TYPE_CUBE ? 6 : 1;
  for (uint32_t face = 0; face < faces; ++face) {
    const GLenum faceTarget = faces == 6 ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : target_;
    int w = image->getWidth(), h = image->getHeight();
    for (uint32_t level = 0; level < image->getMipmapCount(); ++level) {
      const void* bytes = image->getData(level, face);
      if (image->IsCompressed())
        glCompressedTexImage2D(faceTarget, static_cast<GLint>(level),
                               uploadFormat(static_cast<GLenum>(image->getInternalFormat())),
                               w, h, 0, static_cast<GLsizei>(image->getSize(level, face)), bytes);
      else
        glTexImage2D(faceTarget, static_cast<GLint>(level), format, w, h, 0, format,
                     static_cast<GLenum>(image->getPixelComponentByte()), bytes);
      w = w / 2 ? w / 2 : 1;
      h = h / 2 ? h / 2 : 1;
    }
  }
}

void Texture::update(int x, int y, int width, int height, int format, const void* pixels) {
  update(x, y, width, height, format, GL_UNSIGNED_BYTE, pixels);
}

void Texture::update(int x, int y, int width, int height, int format, int type, const void* pixels) {
  if (id_ == 0) return;
  glBindTexture(target_, id_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(target_, 0, x, y, width, height, format, type, pixels);
}

void Texture::updateCompressed(int width, int height, int size, const void* data) {
  if (id_ == 0) return;
  glBindTexture(target_, id_);
  glCompressedTexImage2D(target_, 0, uploadFormat(static_cast<GLenum>(format_)), width, height, 0, size, data);
}

void Texture::updateCubeFace(unsigned faceTarget, int level, int width, int height, const void* pixels) {
  if (id_ == 0) return;
  glBindTexture(target_, id_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(faceTarget, level, format_, width, height, 0, format_, GL_UNSIGNED_BYTE, pixels);
}

void Texture::updateCubeFaceCompressed(unsigned faceTarget, int level, int width, int height, int size,
                                       const void* data) {
  if (id_ == 0) return;
  glBindTexture(target_, id_);
  glCompressedTexImage2D(faceTarget, level, uploadFormat(static_cast<GLenum>(format_)), width, height, 0, size, data);
}

void Texture::genMipmap() {
  if (id_ == 0) return;
  glBindTexture(target_, id_);
  glGenerateMipmap(target_);
}

GLuint Texture::bindFBO(GLuint framebuffer) {
  GLint previous = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  const bool depth = format_ == GL_DEPTH_COMPONENT || format_ == GL_DEPTH_COMPONENT16 ||
                     format_ == GL_DEPTH_COMPONENT24 || format_ == GL_DEPTH_COMPONENT32F;
  glFramebufferTexture2D(GL_FRAMEBUFFER, depth ? GL_DEPTH_ATTACHMENT : GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, id_, 0);
  return static_cast<GLuint>(previous);
}

bool Texture::copyTexToMemry(uint8_t* out, GLuint framebuffer, _SF_PixelFormat format) {
  bindFBO(framebuffer);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  const GLenum readFormat = (format == SF_PIXEL_FORMAT_RGB || format == SF_PIXEL_FORMAT_BGR) ? GL_RGB : GL_RGBA;
  glReadPixels(0, 0, width_, height_, readFormat, GL_UNSIGNED_BYTE, out);
  const GLenum error = glGetError();
  if (error != GL_NO_ERROR) {
    _LogError("SaffraFilter", "copyTexToMemry, glGetError() = %u", error);
    return false;
  }
  return true;
}

bool Texture::saveToPng(const char* path, GLuint framebuffer) {
  std::vector<uint8_t> pixels(size_t(width_) * size_t(height_) * 4);
  bindFBO(framebuffer);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
    _LogError("SaffraFilter", "saveToPng, glGetError() = %u", error);
    return false;
  }
  return SavePngToFile(path, pixels.data(), width_, height_, SF_PIXEL_FORMAT_RGBA);
}

bool Texture::saveToJpeg(const char* path, GLuint framebuffer, int quality) {
  // Packed rows: the JPEG writer takes no row stride.
  std::vector<uint8_t> pixels(size_t(width_) * size_t(height_) * 3);
  bindFBO(framebuffer);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width_, height_, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
  if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
    _LogError("SaffraFilter", "saveToJpeg, glGetError() = %u", error);
    return false;
  }
  return SaveJpegToFile(path, pixels.data(), width_, height_, SF_PIXEL_FORMAT_RGB, quality);
}

}  // namespace SaffraFilter
