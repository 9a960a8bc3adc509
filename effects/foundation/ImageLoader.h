#pragma once
// Single-face images with their own mip chain and texel format, and the
// loaders that read them from files or bytes (KTX, legacy PVR; PNG goes
// through the PNG helpers instead).

#include <cstdint>
#include <vector>

namespace SaffraFilter {

enum TexelFormat : int32_t {
    TEXEL_FORMAT_RGB888 = 0,
    TEXEL_FORMAT_RGB565 = 1,
    TEXEL_FORMAT_RGBA4444 = 2,
    TEXEL_FORMAT_RGBA5551 = 3,
    TEXEL_FORMAT_RGBA8888 = 4,
    TEXEL_FORMAT_A8 = 5,
    TEXEL_FORMAT_L8 = 6,
    TEXEL_FORMAT_LA88 = 7,
    TEXEL_FORMAT_ETC1 = 8,
    TEXEL_FORMAT_PVRTC4 = 9,
};

enum TextureFileFormat : int32_t {
    TEXTURE_FILE_PNG = 0,
    TEXTURE_FILE_JPEG = 1,
    TEXTURE_FILE_KTX = 2,
    TEXTURE_FILE_PVR = 3,
};

struct MemHolder {
    void* bytes = nullptr;
    uint32_t size = 0;
};

class ImageData {
public:
    ImageData(uint32_t width, uint32_t height);
    virtual ~ImageData();
    ImageData(const ImageData&) = delete;
    ImageData& operator=(const ImageData&) = delete;

    // Adopts a malloc'ed buffer as level index; an index beyond the level
    // count is ignored (the caller keeps the bytes).
    void addMipmap(void* bytes, uint32_t size, uint32_t index);
    bool getMipmap(uint32_t index, void** bytes, uint32_t* size) const;
    uint32_t getWidth() const { return width_; }
    uint32_t getHeight() const { return height_; }
    uint32_t getMipmapCount() const { return levelCount_; }
    TexelFormat getTexelFormat() const { return texelFormat_; }
    void setTexelFormat(TexelFormat format) { texelFormat_ = format; }

private:
    uint32_t width_, height_, levelCount_;
    std::vector<MemHolder> levels_;
    TexelFormat texelFormat_ = TEXEL_FORMAT_RGB888;
};

class ImageLoader {
public:
    // Maps the file read-only and returns load(bytes, length) on it.
    virtual ImageData* load(const char* path);
    virtual ~ImageLoader() = default;
    virtual ImageData* load(uint8_t* bytes, uint32_t length) = 0;
};

class KtxLoader : public ImageLoader {
public:
    using ImageLoader::load;
    ImageData* load(uint8_t* bytes, uint32_t length) override;
};

// Legacy PVR (version 2, tag "PVR!") holding PVRTC data.
class PvrLoader : public ImageLoader {
public:
    using ImageLoader::load;
    ImageData* load(uint8_t* bytes, uint32_t length) override;
};

// Obsolete: PNG files are read by the PNG helpers.
class PngLoader : public ImageLoader {
public:
    ImageData* load(const char* path) override;
    ImageData* load(uint8_t* bytes, uint32_t length) override;
    // Bytes of one 8-bit RGB row padded to a multiple of 4; 0 for a width
    // that is not positive or whose row would not fit an int.
    static int getRowBytes(int width);
};

}  // namespace SaffraFilter
