#include "effects/render/Texture.h"

#include "effects/foundation/ImageLoadData.h"
#include "effects/render/Context.h"
#include "effects/render/GlChecker.h"
#include "effects/foundation/ImageIO.h"
#include "effects/foundation/Log.h"
#include "effects/foundation/PngIO.h"

#include <cstring>
#include <vector>

namespace SaffraFilter {

namespace {
constexpr GLenum kEtc1 = 0x8D64;          // GL_ETC1_RGB8_OES
constexpr GLenum kHalfFloatOes = 0x8D61;  // GL_HALF_FLOAT_OES

// The pixel layout callers hand over for a texture of that format.
GLenum transferFormat(int format) {
    switch (format) {
        case GL_SRGB8_ALPHA8:
        case GL_RGBA16F:
            return GL_RGBA;
        case GL_SRGB8:
            return GL_RGB;
        default:
            return static_cast<GLenum>(format);
    }
}

// Desktop GL has no ETC1 enum; ETC2 decodes every ETC1 block the same way.
GLenum uploadFormat(GLenum format) { return format == kEtc1 ? GL_COMPRESSED_RGB8_ETC2 : format; }

bool isCompressedFormat(GLenum f) {
    return (f >= 0x83F0 && f <= 0x83F3) || (f >= 0x8C00 && f <= 0x8C03) || f == kEtc1 || f == 0x9137 || f == 0x9138 ||
           (f >= 0x9270 && f <= 0x9279) || (f >= 0x93B0 && f <= 0x93DD) || (f >= 0x8E8C && f <= 0x8E8F) ||
           (f >= 0x8DBB && f <= 0x8DBE) || (f >= 0x8C4C && f <= 0x8C4F) || (f >= 0x8C70 && f <= 0x8C73);
}
}  // namespace

// Uncompressed level 0 of the texture's target (every face of a cube map
// when there are pixels to put there).
void Texture::defineLevel0(const void* pixels) {
    if (isCompressedFormat(static_cast<GLenum>(format_))) return;  // defined by the compressed upload
    if (target_ == GL_TEXTURE_CUBE_MAP && pixels != nullptr) {
        for (GLenum face = 0; face < 6; ++face)
            texImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, width_, height_, pixels);
        return;
    }
    texImage2D(target_, 0, width_, height_, pixels);
}

void Texture::texImage2D(unsigned target, int level, int width, int height, const void* pixels) {
    if (context_ == nullptr) {
        _LogError("SaffraFilter", "Texture texImage2D error: sf context is null");
        return;
    }
    // Cube faces arrive one by one through updateCubeFace.
    if (target == GL_TEXTURE_CUBE_MAP && pixels == nullptr) return;
    // Sizes come from scripts too; a driver asked past its limit may write
    // out of its own buffers instead of failing.
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    if (width <= 0 || height <= 0 || width > largest || height > largest) {
        _LogError("SaffraFilter", "Texture texImage2D error: %dx%d is no texture size (at most %d)", width, height,
                  static_cast<int>(largest));
        return;
    }
    GlChecker* gl = context_->glChecker();
    const bool gles2 = context_->getGLVersion() == 0;
    GLint internal = format_;
    GLenum format = static_cast<GLenum>(format_);
    GLenum type = GL_UNSIGNED_BYTE;
    switch (format_) {
        case GL_DEPTH_COMPONENT:
            if (!gles2) {
                internal = GL_DEPTH_COMPONENT24;
                type = GL_UNSIGNED_INT;
                pixels = nullptr;
            } else if (gl->isSupportOESDepthTexture()) {
                type = GL_UNSIGNED_SHORT;
            } else {
                _LogError("SaffraFilter", "The hardware not support depth texture");
                return;
            }
            break;
        case GL_RGBA16F:
            if (!gles2) {
                format = GL_RGBA;
                type = GL_HALF_FLOAT;
            } else if (gl->isSupportHalfTexture()) {
                // OpenGL ES 2 names half floats through its extension and takes the
                // unsized format.
                internal = GL_RGBA;
                format = GL_RGBA;
                type = kHalfFloatOes;
            } else {
                _LogError("SaffraFilter", "The hardware not support float texture");
                return;
            }
            break;
        case GL_SRGB8_ALPHA8:
            internal = gles2 ? GL_RGBA : GL_SRGB8_ALPHA8;
            format = GL_RGBA;
            break;
        case GL_SRGB8:
            internal = gles2 ? GL_RGB : GL_SRGB8;
            format = GL_RGB;
            break;
        default:
            break;
    }
    type_ = static_cast<int>(type);
    glTexImage2D(target, level, internal, width, height, 0, format, type, pixels);
}

void Texture::createSampler() {
    if (context_ == nullptr) {
        _LogError("SaffraFilter", "Texture createSampler error: sf context is null");
        return;
    }
    glTexParameteri(target_, GL_TEXTURE_MIN_FILTER,
                    mipmaps_ ? (filter_ == GL_LINEAR ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST) : filter_);
    glTexParameteri(target_, GL_TEXTURE_MAG_FILTER, filter_);
    glTexParameteri(target_, GL_TEXTURE_WRAP_S, wrap_);
    glTexParameteri(target_, GL_TEXTURE_WRAP_T, wrap_);
    if (context_->getGLVersion() >= 1) glTexParameteri(target_, GL_TEXTURE_WRAP_R, wrap_);
}

Texture::Texture(Context* context, unsigned target) : context_(context), target_(target) {}

Texture::Texture(Context* context, int width, int height, int format, unsigned target, GLuint textureID)
    : Texture(context, target) {
    createFromRef(width, height, format, target, textureID);
}

Texture::~Texture() { tearDown(); }

void Texture::tearDown() {
    if (!reference_) {
        if (id_ != 0) glDeleteTextures(1, &id_);
        if (alphaId_ != 0) glDeleteTextures(1, &alphaId_);
    }
    id_ = 0;
    alphaId_ = 0;
    data_.clear();
    data_.shrink_to_fit();
    if (context_ != nullptr && filePath()[0] != '\0') context_->RemoveTexFromResMgr(this);
}

void Texture::setData(const void* bytes, int size) {
    data_.clear();
    if (bytes != nullptr && size > 0) {
        const auto* b = static_cast<const uint8_t*>(bytes);
        data_.assign(b, b + size);
    }
}

void Texture::getDataCopy(unsigned char* destination, int destinationOffset, int sourceOffset, int length) const {
    if (destination == nullptr || destinationOffset < 0 || sourceOffset < 0 || length <= 0) return;
    if (size_t(sourceOffset) + size_t(length) > data_.size()) return;
    memcpy(destination + destinationOffset, data_.data() + sourceOffset, size_t(length));
}

void Texture::updateRef(int width, int height, int format, unsigned target, GLuint textureID) {
    if (!reference_) return;
    id_ = textureID;
    width_ = width;
    height_ = height;
    format_ = format;
    target_ = target;
}

void Texture::createFromRef(int width, int height, int format, unsigned target, GLuint textureID) {
    if (!reference_) {
        if (id_ != 0) glDeleteTextures(1, &id_);
        if (alphaId_ != 0) glDeleteTextures(1, &alphaId_);
        alphaId_ = 0;
        reference_ = true;
    }
    updateRef(width, height, format, target, textureID);
}

_SF_Texture Texture::toData() const {
    _SF_Texture t{};
    t.textureID = id_;
    t.textureID_a = alphaId_;
    t.target = target_;
    t.format = static_cast<uint32_t>(format_);
    t.pixelComponentFormat = static_cast<uint32_t>(type_);
    t.width = width_;
    t.height = height_;
    return t;
}

bool Texture::isCompressed() const { return isCompressedFormat(static_cast<GLenum>(format_)); }

void Texture::create3D(int width, int height, int depth, int internalFormat, int format, int type, const void* pixels,
                       int filter, int wrap, bool mipmaps) {
    if (width <= 0 || height <= 0 || depth <= 0) return;
    if (id_ != 0 && width == width_ && height == height_ && depth == depth_ && format == format_) return;
    allocate(width, height, format, filter, wrap, mipmaps);
    depth_ = depth;
    type_ = type;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage3D(target_, 0, internalFormat, width, height, depth, 0, static_cast<GLenum>(format),
                 static_cast<GLenum>(type), pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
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
    // New storage comes in a GL texture of its own; the one held before (never
    // a caller's) is given back.
    if (id_ != 0) glDeleteTextures(1, &id_);
    glGenTextures(1, &id_);
    glBindTexture(target_, id_);
    createSampler();
}

void Texture::create(int width, int height, int format, int filter, int wrap, bool mipmaps) {
    // A new texture is 0 x 0 in RGBA: asked for just that, it stays without
    // a GL texture, as there is nothing for one to hold.
    if ((id_ != 0 || (width == 0 && height == 0)) && width == width_ && height == height_ && format == format_) return;
    allocate(width, height, format, filter, wrap, mipmaps);
    type_ = GL_UNSIGNED_BYTE;
    defineLevel0(nullptr);
}

void Texture::create(int width, int height, int format, const void* pixels, int filter, int wrap, bool mipmaps) {
    if (id_ != 0 && width == width_ && height == height_ && format == format_) {
        // The pixels are read as the first upload read them (half floats for
        // a half-float texture).
        if (pixels != nullptr) update(0, 0, width, height, format, type_, pixels);
        return;
    }
    allocate(width, height, format, filter, wrap, mipmaps);
    type_ = GL_UNSIGNED_BYTE;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    defineLevel0(pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (mipmaps && pixels) glGenerateMipmap(target_);
}

void Texture::create(int width, int height, int internalFormat, int format, int type, int filter, int wrap,
                     bool mipmaps) {
    if (id_ != 0 && width == width_ && height == height_ && format == format_) return;
    allocate(width, height, format, filter, wrap, mipmaps);
    type_ = type;
    // Other targets get their storage elsewhere (cube faces one by one); a
    // 2D upload here would land on whatever 2D texture is bound.
    if (target_ == GL_TEXTURE_2D)
        glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, format, type, nullptr);
}

void Texture::create(ImageLoadData* image, bool alphaTexture, int filter, int wrap, bool mipmaps) {
    if (image == nullptr) return;
    const int internal = image->getInternalFormat();
    if (image->IsCompressed() && internal >= 0x8C00 && internal <= 0x8C03) {
        // PVRTC files are read, but desktop GL has no PVRTC decoder.
        _LogError("SaffraFilter", "Texture::create, PVRTC images cannot be uploaded on this GL");
        return;
    }
    const int format = image->getFormat() != 0 ? image->getFormat() : image->getInternalFormat();
    if (alphaTexture) {
        // The picture's alpha as a texture of its own beside the colour one;
        // size and format stay those of the colour picture.
        if (alphaId_ != 0 && !reference_) glDeleteTextures(1, &alphaId_);
        glGenTextures(1, &alphaId_);
        glBindTexture(target_, alphaId_);
        filter_ = filter;
        wrap_ = wrap;
        mipmaps_ = mipmaps;
        createSampler();
    } else {
        allocate(image->getWidth(), image->getHeight(), format, filter, wrap, mipmaps);
        type_ = image->getPixelComponentByte();
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const uint32_t faces = image->getType() == TEX_TYPE_CUBE ? 6 : 1;
    for (uint32_t face = 0; face < faces; ++face) {
        const GLenum faceTarget = faces == 6 ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : target_;
        int w = image->getWidth(), h = image->getHeight();
        for (uint32_t level = 0; level < image->getMipmapCount(); ++level) {
            const void* bytes = image->getData(level, face);
            if (image->IsCompressed())
                glCompressedTexImage2D(faceTarget, static_cast<GLint>(level),
                                       uploadFormat(static_cast<GLenum>(image->getInternalFormat())), w, h, 0,
                                       static_cast<GLsizei>(image->getSize(level, face)), bytes);
            else
                glTexImage2D(faceTarget, static_cast<GLint>(level), format, w, h, 0, format,
                             static_cast<GLenum>(image->getPixelComponentByte()), bytes);
            w = w / 2 ? w / 2 : 1;
            h = h / 2 ? h / 2 : 1;
        }
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

void Texture::update(int x, int y, int width, int height, int format, const void* pixels) {
    update(x, y, width, height, format, GL_UNSIGNED_BYTE, pixels);
}

void Texture::update(int x, int y, int width, int height, int format, int type, const void* pixels) {
    if (id_ == 0) return;
    glBindTexture(target_, id_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(target_, 0, x, y, width, height, transferFormat(format), static_cast<GLenum>(type), pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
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
    texImage2D(faceTarget, level, width, height, pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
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

void Texture::setWrapMode(int wrap) {
    if (id_ == 0) return;
    glBindTexture(target_, id_);
    glTexParameteri(target_, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(target_, GL_TEXTURE_WRAP_T, wrap);
}

GLuint Texture::bindFBO(GLuint framebuffer) {
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glBindTexture(target_, id_);
    // Depth textures are made in the unsized depth format (their storage is
    // chosen by the upload); every other format is a colour target.
    glFramebufferTexture2D(GL_FRAMEBUFFER, format_ == GL_DEPTH_COMPONENT ? GL_DEPTH_ATTACHMENT : GL_COLOR_ATTACHMENT0,
                           GL_TEXTURE_2D, id_, 0);
    return static_cast<GLuint>(previous);
}

bool Texture::copyTexToMemry(uint8_t* out, GLuint framebuffer, _SF_PixelFormat format) {
    bindFBO(framebuffer);
    const PackedReadRows packed;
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
    const PackedReadRows packed;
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
    const PackedReadRows packed;
    glReadPixels(0, 0, width_, height_, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
        _LogError("SaffraFilter", "saveToJpeg, glGetError() = %u", error);
        return false;
    }
    return SaveJpegToFile(path, pixels.data(), width_, height_, SF_PIXEL_FORMAT_RGB, quality);
}

// ---- atlas ------------------------------------------------------------------------

void AtlasTexture::addRect(const std::string& name, const Rectf& pixels) {
    const auto it = names_.find(name);
    if (it != names_.end() && it->second > 0) return;
    const float w = float(width()), h = float(height());
    rects_.emplace_back(pixels.x / w, pixels.y / h, pixels.width / w, pixels.height / h);
    if (it == names_.end()) names_[name] = int(rects_.size() - 1);
}

int AtlasTexture::findRectIndex(const std::string& name) const {
    const auto it = names_.find(name);
    return it == names_.end() ? -1 : it->second;
}

bool AtlasTexture::getTextureCoord(const std::string& name, Rectf& out) const {
    const auto it = names_.find(name);
    if (it == names_.end() || it->second <= 0) return false;
    return getTextureCoord(it->second, out);
}

bool AtlasTexture::getTextureCoord(int index, Rectf& out) const {
    if (index < 0 || size_t(index) >= rects_.size()) return false;
    out = rects_[size_t(index)];
    return true;
}

uint64_t TexelBytes(int format) {
    switch (format) {
        case GL_RGBA32F:
            return 16;
        case GL_RGB32F:
            return 12;
        case GL_RGBA16F:
            return 8;
        case GL_RGB16F:
            return 6;
        default:
            return 4;
    }
}

}  // namespace SaffraFilter
