#include "effects/render/ImageLoaderHelper.h"

#include "effects/foundation/Data.h"
#include "effects/foundation/FileUtils.h"
#include "effects/foundation/ImageIO.h"
#include "effects/foundation/PngIO.h"
#include "effects/render/Texture.h"
#include "platform/opengl/GL.h"

namespace SaffraFilter {

class ImageLoaderHelperPrivate {
public:
    explicit ImageLoaderHelperPrivate(ImageLoaderHelper* o) : owner(o) {}
    AtlasTexture* loadTextureImage(Context* context, const std::string& path, TextureFileFormat fileFormat,
                                   TexelFormat texelFormat, int slot);

    ImageLoaderHelper* owner;
    std::map<TextureFileFormat, ImageLoader*> loaders;
};

namespace {
struct TexelGl {
    GLenum format, type;
};
TexelGl texelGl(TexelFormat f) {
    switch (f) {
        case TEXEL_FORMAT_RGB565:
            return {GL_RGB, GL_UNSIGNED_SHORT_5_6_5};
        case TEXEL_FORMAT_RGBA4444:
            return {GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4};
        case TEXEL_FORMAT_RGBA5551:
            return {GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1};
        case TEXEL_FORMAT_RGBA8888:
            return {GL_RGBA, GL_UNSIGNED_BYTE};
        case TEXEL_FORMAT_A8:
            return {GL_ALPHA, GL_UNSIGNED_BYTE};
        case TEXEL_FORMAT_L8:
            return {GL_LUMINANCE, GL_UNSIGNED_BYTE};
        case TEXEL_FORMAT_LA88:
            return {GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE};
        case TEXEL_FORMAT_ETC1:
            return {0x8D64, GL_UNSIGNED_BYTE};
        case TEXEL_FORMAT_PVRTC4:
            return {0x8C02 /* PVRTC 4 bits, RGBA */, GL_UNSIGNED_BYTE};
        default:
            return {GL_RGB, GL_UNSIGNED_BYTE};
    }
}
}  // namespace

AtlasTexture* ImageLoaderHelperPrivate::loadTextureImage(Context* context, const std::string& path,
                                                         TextureFileFormat fileFormat, TexelFormat texelFormat,
                                                         int slot) {
    int w = 0, h = 0;
    if (fileFormat == TEXTURE_FILE_JPEG || fileFormat == TEXTURE_FILE_PNG) {
        const bool jpeg = fileFormat == TEXTURE_FILE_JPEG;
        // Read through the package registry: pictures may lie inside an effect
        // package rather than on disk.
        const Data file = GetDataFromFile(path);
        if (file.isNull()) return nullptr;
        const auto length = static_cast<int64_t>(file.getSize());
        uint8_t* pixels =
            jpeg ? LoadJpegFromMemory(file.getBytes(), length, w, h) : LoadPngFromMemory(file.getBytes(), length, w, h);
        if (pixels == nullptr) return nullptr;
        auto* texture = new AtlasTexture(context, GL_TEXTURE_2D);
        texture->setSlot(static_cast<uint32_t>(slot));
        texture->create(w, h, jpeg ? GL_RGB : GL_RGBA, pixels, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
        if (jpeg)
            FreeJpegMemory(pixels);
        else
            FreePngMemory(pixels);
        return texture;
    }
    auto it = loaders.find(fileFormat);
    if (it == loaders.end()) return nullptr;
    ImageData* image = it->second->load(path.c_str());
    void* bytes = nullptr;
    uint32_t size = 0;
    if (image == nullptr || !image->getMipmap(0, &bytes, &size)) {
        delete image;
        return nullptr;
    }
    const TexelGl gl = texelGl(texelFormat);
    auto* texture = new AtlasTexture(context, GL_TEXTURE_2D);
    texture->setSlot(static_cast<uint32_t>(slot));
    const int iw = static_cast<int>(image->getWidth()), ih = static_cast<int>(image->getHeight());
    texture->create(iw, ih, static_cast<int>(gl.format), static_cast<int>(gl.format), static_cast<int>(gl.type),
                    GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    if (texelFormat > TEXEL_FORMAT_LA88)
        texture->updateCompressed(iw, ih, static_cast<int>(size), bytes);
    else
        texture->update(0, 0, iw, ih, static_cast<int>(gl.format), static_cast<int>(gl.type), bytes);
    delete image;
    return texture;
}

ImageLoaderHelper* ImageLoaderHelper::getInstance() {
    static ImageLoaderHelper instance;
    return &instance;
}

ImageLoaderHelper::ImageLoaderHelper() : d_(new ImageLoaderHelperPrivate(this)) {
    d_->loaders[TEXTURE_FILE_KTX] = new KtxLoader;
    d_->loaders[TEXTURE_FILE_PVR] = new PvrLoader;
    d_->loaders[TEXTURE_FILE_PNG] = new PngLoader;
}

ImageLoaderHelper::~ImageLoaderHelper() {
    clearLoader();
    delete d_;
}

bool ImageLoaderHelper::registerLoader(TextureFileFormat format, ImageLoader* loader) {
    if (d_->loaders.count(format) != 0) return false;
    d_->loaders[format] = loader;
    return true;
}

void ImageLoaderHelper::unregisterLoader(TextureFileFormat format) { d_->loaders.erase(format); }

void ImageLoaderHelper::clearLoader() {
    for (auto& [format, loader] : d_->loaders) delete loader;
    d_->loaders.clear();
}

ImageData* ImageLoaderHelper::load(const char* path, TextureFileFormat format) {
    auto it = d_->loaders.find(format);
    return it == d_->loaders.end() ? nullptr : it->second->load(path);
}

ImageData* ImageLoaderHelper::load(uint8_t* bytes, uint32_t length, TextureFileFormat format) {
    auto it = d_->loaders.find(format);
    return it == d_->loaders.end() ? nullptr : it->second->load(bytes, length);
}

AtlasTexture* ImageLoaderHelper::loadOsTextureImage(Context* context, const std::string& basePath, int slot) {
    const std::string png = basePath + ".png";
    if (FileIsExist(png.c_str()))
        return d_->loadTextureImage(context, png, TEXTURE_FILE_PNG, TEXEL_FORMAT_RGBA8888, slot);
    for (const char* ext : {".jpg", ".jpeg"}) {
        const std::string jpeg = basePath + ext;
        if (FileIsExist(jpeg.c_str()))
            return d_->loadTextureImage(context, jpeg, TEXTURE_FILE_JPEG, TEXEL_FORMAT_RGB888, slot);
    }
    // None of the picture names exists: the last name tried is read as PNG,
    // which fails; a file named like the base itself is no picture of it.
    return d_->loadTextureImage(context, basePath + ".jpeg", TEXTURE_FILE_PNG, TEXEL_FORMAT_RGBA8888, slot);
}

AtlasTexture* ImageLoaderHelper::loadPngTextureImage(Context* context, const std::string& path, int slot) {
    return d_->loadTextureImage(context, path, TEXTURE_FILE_PNG, TEXEL_FORMAT_RGBA8888, slot);
}

}  // namespace SaffraFilter
