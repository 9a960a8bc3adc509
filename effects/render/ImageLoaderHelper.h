#pragma once
// The process-wide registry of image loaders by texture file format (KTX,
// PVR, obsolete PNG), and the helpers that make a 2D atlas texture from a
// picture file. Register and unregister loaders before loading starts; make
// textures on the thread that owns the GL context.

#include <map>
#include <string>

#include "effects/foundation/ImageLoader.h"

namespace SaffraFilter {

class Context;
class AtlasTexture;
class ImageLoaderHelperPrivate;

class ImageLoaderHelper {
public:
    static ImageLoaderHelper* getInstance();

    ImageLoaderHelper();
    ~ImageLoaderHelper();
    ImageLoaderHelper(const ImageLoaderHelper&) = delete;
    ImageLoaderHelper& operator=(const ImageLoaderHelper&) = delete;

    bool registerLoader(TextureFileFormat format, ImageLoader* loader);
    void unregisterLoader(TextureFileFormat format);
    void clearLoader();
    ImageData* load(const char* path, TextureFileFormat format);
    ImageData* load(uint8_t* bytes, uint32_t length, TextureFileFormat format);
    // basePath + ".png", else ".jpg", else ".jpeg".
    AtlasTexture* loadOsTextureImage(Context* context, const std::string& basePath, int slot);
    AtlasTexture* loadPngTextureImage(Context* context, const std::string& path, int slot);

private:
    ImageLoaderHelperPrivate* d_;
};

}  // namespace SaffraFilter
