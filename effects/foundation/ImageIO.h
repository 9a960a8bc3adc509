#pragma once
// Decodes PNG (to RGBA) and JPEG (to RGB) pictures of effects, from files
// (also inside effect packages) or from memory. The type comes from the
// leading bytes, else from the file extension.

#include <cstdint>
#include <string>

#include "effects/foundation/SFTypes.h"

namespace SaffraFilter {

class ImageIOPrivate;

class ImageIO {
public:
    enum ImageType : int32_t { PNG = 0, JPEG = 2, UNKNOWN = 3 };

    ImageIO();
    ~ImageIO();
    ImageIO(const ImageIO&) = delete;
    ImageIO& operator=(const ImageIO&) = delete;

    bool load(const std::string& path);
    bool load(const uint8_t* bytes, int64_t length, ImageType type);
    bool isLoaded() const;
    int width() const;
    int height() const;
    void* getBuffer() const;
    ImageType getImageType() const { return type_; }
    void clear();

private:
    bool decode(const uint8_t* bytes, int64_t length);

    ImageIOPrivate* d_;
    ImageType type_ = PNG;
};

uint8_t* LoadJpegFromFile(const std::string& path, int& width, int& height);
uint8_t* LoadJpegFromMemory(const void* bytes, int64_t length, int& width, int& height);
void FreeJpegMemory(void* pixels);
bool SaveJpegToFile(const char* path, const void* pixels, int width, int height, _SF_PixelFormat format, int quality);

}  // namespace SaffraFilter
