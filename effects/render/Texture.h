#pragma once
// A GL texture of an effects context (2D or cube map), reference counted.
// No GL texture exists until a create.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "effects/foundation/MathTypes.h"
#include "effects/foundation/SFTypes.h"
#include "effects/render/ResObj.h"
#include "platform/opengl/GL.h"

namespace SaffraFilter {

// Read-backs into the engine's own buffers use tightly packed rows; the
// pack alignment the caller had is put back when this goes.
class PackedReadRows {
public:
    PackedReadRows() {
        glGetIntegerv(GL_PACK_ALIGNMENT, &previous_);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
    }
    ~PackedReadRows() { glPixelStorei(GL_PACK_ALIGNMENT, previous_); }
    PackedReadRows(const PackedReadRows&) = delete;
    PackedReadRows& operator=(const PackedReadRows&) = delete;

private:
    GLint previous_ = 4;
};

class Context;
class ImageLoadData;

// What every texture of the engine answers, whatever its kind: its GL name,
// target, format and size, attachment to a framebuffer, release of its GL
// objects and the record the flat interface exchanges; a reference texture
// can be re-pointed at another GL texture of the caller's.
class ITexture {
public:
    virtual void updateRef(int width, int height, int format, unsigned target, GLuint textureID) = 0;
    virtual GLuint textureID() const = 0;
    virtual unsigned target() const = 0;
    virtual int format() const = 0;
    virtual GLuint bindFBO(GLuint framebuffer) = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual void tearDown() = 0;
    virtual void toData(_SF_Texture* out) const = 0;
    virtual ~ITexture() = default;
};

class Texture : public ITexture, public ResObj {
public:
    // Without a context nothing can be uploaded; such a texture serves as a
    // reference to a caller's GL texture.
    explicit Texture(unsigned target) : Texture(nullptr, target) {}
    Texture(Context* context, unsigned target);
    // A reference to the caller's GL texture, never deleted here.
    Texture(Context* context, int width, int height, int format, unsigned target, GLuint textureID);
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
    // Defines one level of the bound texture from 8-bit pixels (or half
    // floats for GL_RGBA16F). The GL formats follow the texture's format and
    // what the context's GL offers: depth textures are 24-bit, sRGB formats
    // store sRGB where the GL has them. Needs a context; without one, or
    // without the GL support a format needs, it logs and defines nothing.
    void texImage2D(unsigned target, int level, int width, int height, const void* pixels);
    // Sets filtering and wrapping of the bound texture from the stored values
    // (mipmapped minification when asked for). Needs a context.
    void createSampler();
    void genMipmap();
    // GL wrap mode on both axes.
    void setWrapMode(int wrap);
    // Points this texture at a GL texture the caller owns (a storage of its
    // own is deleted first); the caller's name is never deleted by this
    // object.
    void createFromRef(int width, int height, int format, unsigned target, GLuint textureID);
    // Re-points a reference; a texture with storage of its own is left as it
    // is.
    void updateRef(int width, int height, int format, unsigned target, GLuint textureID) override;
    // A 3D texture (the texture's target must be GL_TEXTURE_3D) with the
    // given GL formats; pixels may be null. Nothing happens when the size and
    // format are those it already has storage for.
    void create3D(int width, int height, int depth, int internalFormat, int format, int type, const void* pixels,
                  int filter, int wrap, bool mipmaps);
    bool isReference() const { return reference_; }
    // A CPU copy of the pixels, kept for readers such as sprite atlases.
    void keepData(const uint8_t* bytes, size_t size) { data_.assign(bytes, bytes + size); }
    const std::vector<uint8_t>& getDataCopy() const { return data_; }
    // Replaces the copy (a size of 0 or less, or no bytes, leaves none).
    void setData(const void* bytes, int size);
    // The copy, or null when there is none.
    const void* getData() const { return data_.empty() ? nullptr : data_.data(); }
    // Copies `length` bytes of the copy from `sourceOffset` to
    // `destination + destinationOffset`; nothing when that range is not
    // inside the copy.
    void getDataCopy(unsigned char* destination, int destinationOffset, int sourceOffset, int length) const;
    // Deletes the GL textures (not a caller's), drops the pixel copy and
    // leaves the context's file cache; also done by the destructor.
    void tearDown() override;
    // The GL texture holding the picture's alpha when it came as a separate
    // image, 0 otherwise.
    GLuint textureID_a() const { return alphaId_; }
    // The record the flat interface exchanges for this texture.
    _SF_Texture toData() const;
    void toData(_SF_Texture* out) const override {
        if (out != nullptr) *out = toData();
    }
    _SF_Texture toSFTexture() const { return toData(); }
    bool isCompressed() const;
    int depth() const { return depth_; }
    bool hasMipmaps() const { return mipmaps_; }

    GLuint textureID() const override { return id_; }
    unsigned target() const override { return target_; }
    int format() const override { return format_; }
    int width() const override { return width_; }
    int height() const override { return height_; }
    Context* context() const { return context_; }

    // Attaches the texture to the framebuffer (colour attachment 0) and
    // returns the framebuffer binding that was current before.
    GLuint bindFBO(GLuint framebuffer) override;
    // Reads the whole texture as bytes: RGBA for format 3, RGB for 2 and 4.
    bool copyTexToMemry(uint8_t* out, GLuint framebuffer, _SF_PixelFormat format);
    // The whole texture as a PNG (RGBA) or JPEG (RGB) file; rows are read
    // tightly packed.
    bool saveToPng(const char* path, GLuint framebuffer);
    bool saveToJpeg(const char* path, GLuint framebuffer, int quality);

private:
    void allocate(int width, int height, int format, int filter, int wrap, bool mipmaps);
    void defineLevel0(const void* pixels);

    Context* context_;
    unsigned target_;
    GLuint id_ = 0;
    GLuint alphaId_ = 0;
    int width_ = 0, height_ = 0;
    int format_ = GL_RGBA;
    int type_ = GL_UNSIGNED_BYTE;
    int filter_ = GL_NEAREST;
    int wrap_ = GL_CLAMP_TO_EDGE;
    bool mipmaps_ = false;
    int depth_ = 0;
    bool reference_ = false;
    std::vector<uint8_t> data_;
};

// The bytes a texel of that internal format takes: 4 but for the float and
// half-float formats.
uint64_t TexelBytes(int format);

// A texture with named sub-rectangles (in texture coordinates, indexed in
// the order they were added) and the texture unit it is drawn from.
class AtlasTexture : public Texture {
public:
    AtlasTexture(Context* context, uint32_t target) : Texture(context, target) {}
    void setSlot(uint32_t slot) { slot_ = slot; }
    uint32_t slot() const { return slot_; }
    uint32_t getSlot() const { return slot_; }

    // Stores the rectangle (pixels) divided by the texture's size. A name
    // already held under an index above 0 changes nothing; the name of
    // rectangle 0 may be given again and then appends without renaming.
    void addRect(const std::string& name, const Rectf& pixels);
    int findRectIndex(const std::string& name) const;
    // By name: only names held under an index above 0 are found.
    bool getTextureCoord(const std::string& name, Rectf& out) const;
    virtual bool getTextureCoord(int index, Rectf& out) const;
    size_t rectCount() const { return rects_.size(); }

private:
    uint32_t slot_ = 0;
    std::map<std::string, int> names_;
    std::vector<Rectf> rects_;
};

}  // namespace SaffraFilter
