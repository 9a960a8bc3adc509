#pragma once
// A loaded texture image, compressed or not: faces (one for 2D, six for a
// cube map in GL order +X, −X, +Y, −Y, +Z, −Z), each a list of mip levels.
// The rendering core uploads it level by level.

#include <cstdint>
#include <vector>

namespace SaffraFilter {

enum ETexType : int32_t { TEX_TYPE_2D = 0, TEX_TYPE_CUBE = 1, TEX_TYPE_VOLUME = 2 };
enum ECubeFace : int32_t {
    CUBE_FACE_POSITIVE_X = 0,
    CUBE_FACE_NEGATIVE_X,
    CUBE_FACE_POSITIVE_Y,
    CUBE_FACE_NEGATIVE_Y,
    CUBE_FACE_POSITIVE_Z,
    CUBE_FACE_NEGATIVE_Z,
};

class ImageLoadData {
public:
    ImageLoadData(bool compressed, int32_t width, int32_t height, ETexType type, int32_t format, int32_t internalFormat,
                  int32_t pixelType);
    ~ImageLoadData();
    ImageLoadData(const ImageLoadData&) = delete;
    ImageLoadData& operator=(const ImageLoadData&) = delete;

    // Room for one level of one face, for the caller to fill.
    uint8_t* allocData(uint32_t size, uint32_t level, uint32_t face);
    uint8_t* getData(uint32_t level, uint32_t face) const;
    uint32_t getSize(uint32_t level, uint32_t face) const;
    uint32_t getMipmapCount() const { return faces_.empty() ? 0 : static_cast<uint32_t>(faces_[0].size()); }
    uint32_t getFaceCount() const { return static_cast<uint32_t>(faces_.size()); }

    bool IsCompressed() const { return compressed_; }
    bool IsSRGB() const { return srgb_; }
    bool IsNormalized() const { return normalized_; }
    int32_t getWidth() const { return width_; }
    int32_t getHeight() const { return height_; }
    int32_t getFormat() const { return format_; }
    int32_t getInternalFormat() const { return internalFormat_; }
    int32_t getPixelComponentByte() const { return pixelType_; }
    ETexType getType() const { return type_; }

private:
    struct Level {
        uint8_t* bytes = nullptr;
        uint32_t size = 0;
    };
    std::vector<std::vector<Level>> faces_;
    bool compressed_;
    bool srgb_ = false;
    bool normalized_ = true;
    int32_t width_, height_, format_, internalFormat_, pixelType_;
    ETexType type_;
};

}  // namespace SaffraFilter
