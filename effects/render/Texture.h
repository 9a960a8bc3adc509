#pragma once
// A GL texture of an effects context (2D or cube map), reference counted.
// No GL texture exists until a create.

#include <cstdint>
#include <vector>

#include "effects/foundation/SFTypes.h"
#include "effects/render/ResObj.h"
#include "platform/opengl/GL.h"

namespace SaffraFilter {

class Context;
class ImageLoadData;

class Texture : public ResObj {
public:
  Texture(Context* context, unsigned target);
  ~Texture() override;

  void create(int width, int height, int format, int filter, int wrap, bool mipmaps);
  void create(int width, int height, int format, const void* pixels, int filter, int wrap, bool mipmaps);
  void create(int width, int height, int internalFormat, int format, int type, int filter, int wrap, bool mipmaps);
  void create(ImageLoadData* image, bool alphaTexture, int filter, int wrap, bool mipmaps);

  void update(int x, int y, int width, int height, int format, const void* pixels);
  void update(int x, int y, int width, int height, int format, int type, const void* pixels);
  void updateCompressed(int width, int height, int size, const void* data);
  void updateCubeFace(unsigned faceTarget, int level, int width, int height, const void* pixels);
  void updateCubeFaceCompressed(unsigned faceTarget, int level, int width, int height, int size, const void* data);
  void genMipmap();
  // Points this texture at a GL texture the caller owns; the name is never
  // deleted by this object.
  void updateRef(int width, int height, int format, unsigned target, GLuint textureID);
  bool isReference() const { return reference_; }
  // A CPU copy of the pixels, kept for readers such as sprite atlases.
  void keepData(const uint8_t* bytes, size_t size) { data_.assign(bytes, bytes + size); }
  const std::vector<uint8_t>& getDataCopy() const { return data_; }
  // The record the flat interface exchanges for this texture.
  _SF_Texture toData() const;

  GLuint textureID() const { return id_; }
  unsigned target() const { return target_; }
  int format() const { return format_; }
  int width() const { return width_; }
  int height() const { return height_; }
  Context* context() const { return context_; }

  // Attaches the texture to the framebuffer (colour attachment 0) and
  // returns the framebuffer binding that was current before.
  GLuint bindFBO(GLuint framebuffer);
  // Reads the whole texture as bytes: RGBA for format 3, RGB for 2 and 4.
  bool copyTexToMemry(uint8_t* out, GLuint framebuffer, _SF_PixelFormat format);
  // The whole texture as a PNG (RGBA) or JPEG (RGB) file; rows are read
  // tightly packed.
  bool saveToPng(const char* path, GLuint framebuffer);
  bool saveToJpeg(const char* path, GLuint framebuffer, int quality);

private:
  void allocate(int width, int height, int format, int filter, int wrap, bool mipmaps);
  void applySampling();
  void defineLevel0(int format, int type, const void* pixels);

  Context* context_;
  unsigned target_;
  GLuint id_ = 0;
  int width_ = 0, height_ = 0;
  int format_ = GL_RGBA;
  int type_ = GL_UNSIGNED_BYTE;
  int filter_ = GL_NEAREST;
  int wrap_ = GL_CLAMP_TO_EDGE;
  bool mipmaps_ = false;
  bool reference_ = false;
  std::vector<uint8_t> data_;
};

// A texture that also carries its atlas slot.
class AtlasTexture : public Texture {
public:
  AtlasTexture(Context* context, uint32_t target) : Texture(context, target) {}
  void setSlot(uint32_t slot) { slot_ = slot; }
  uint32_t slot() const { return slot_; }

private:
  uint32_t slot_ = 0;
};

}  // namespace SaffraFilter
