#include "effects/foundation/ImageLoadData.h"

#include <cstdlib>

namespace SaffraFilter {

ImageLoadData::ImageLoadData(bool compressed, int32_t width, int32_t height, ETexType type, int32_t format,
                             int32_t internalFormat, int32_t pixelType)
    : compressed_(compressed),
      width_(width),
      height_(height),
      format_(format),
      internalFormat_(internalFormat),
      pixelType_(pixelType),
      type_(type) {
    if (type == TEX_TYPE_2D) faces_.resize(1);
    if (type == TEX_TYPE_CUBE) faces_.resize(6);
}

ImageLoadData::~ImageLoadData() {
    for (auto& face : faces_)
        for (auto& level : face) free(level.bytes);
}

uint8_t* ImageLoadData::allocData(uint32_t size, uint32_t level, uint32_t face) {
    if (face >= faces_.size()) faces_.resize(face + 1);
    auto& levels = faces_[face];
    if (level >= levels.size()) levels.resize(level + 1);
    Level& slot = levels[level];
    free(slot.bytes);
    slot.bytes = static_cast<uint8_t*>(malloc(size ? size : 1));
    slot.size = slot.bytes ? size : 0;
    return slot.bytes;
}

uint8_t* ImageLoadData::getData(uint32_t level, uint32_t face) const {
    if (face >= faces_.size() || level >= faces_[face].size()) return nullptr;
    return faces_[face][level].bytes;
}

uint32_t ImageLoadData::getSize(uint32_t level, uint32_t face) const {
    if (face >= faces_.size() || level >= faces_[face].size()) return 0;
    return faces_[face][level].size;
}

}  // namespace SaffraFilter
