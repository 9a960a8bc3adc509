#include "effects/foundation/ImageLoader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "effects/foundation/BundleReader.h"
#include "effects/foundation/ImageFormatFactory.h"
#include "effects/foundation/Log.h"
#include "effects/foundation/MemMap.h"

namespace SaffraFilter {

namespace {
uint32_t levelCountFor(uint32_t w, uint32_t h) {
    uint32_t m = w > h ? w : h;
    uint32_t n = 1;
    while (m > 1) {
        m >>= 1;
        ++n;
    }
    return n;
}

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
}  // namespace

ImageData::ImageData(uint32_t width, uint32_t height)
    : width_(width), height_(height), levelCount_(levelCountFor(width, height)), levels_(levelCount_) {}

ImageData::~ImageData() {
    for (auto& level : levels_) free(level.bytes);
}

void ImageData::addMipmap(void* bytes, uint32_t size, uint32_t index) {
    if (index >= levelCount_) return;
    free(levels_[index].bytes);
    levels_[index] = {bytes, size};
}

bool ImageData::getMipmap(uint32_t index, void** bytes, uint32_t* size) const {
    if (index >= levelCount_ || levels_[index].bytes == nullptr) return false;
    if (bytes) *bytes = levels_[index].bytes;
    if (size) *size = levels_[index].size;
    return true;
}

ImageData* ImageLoader::load(const char* path) {
    MemMap map(path);
    void* bytes = nullptr;
    uint32_t length = 0;
    if (map.map(1, 0, &bytes, &length) != 0 || bytes == nullptr || length == 0) return nullptr;
    return load(static_cast<uint8_t*>(bytes), length);
}

ImageData* KtxLoader::load(uint8_t* bytes, uint32_t length) {
    if (bytes == nullptr) return nullptr;
    BundleReader reader;
    reader.init(reinterpret_cast<char*>(bytes), length);
    uint8_t header[64];
    if (reader.read(header, 1, sizeof header) != sizeof header) return nullptr;
    if (memcmp(header, kKtxIdentifier, sizeof kKtxIdentifier) != 0) return nullptr;
    const uint32_t width = le32(header + 36), height = le32(header + 40);
    const uint32_t mips = le32(header + 56), keyValueBytes = le32(header + 60);
    auto* image = new ImageData(width, height);
    // The engine's KTX files hold ETC1 data, whatever their header says.
    image->setTexelFormat(TEXEL_FORMAT_ETC1);
    reader.seek(keyValueBytes, 1);
    const uint32_t levels = mips == 0 ? 1 : mips;
    for (uint32_t level = 0; level < levels && level < image->getMipmapCount(); ++level) {
        uint8_t word[4];
        if (reader.position() + 4 > reader.length() || reader.read(word, 4, 1) != 1) break;
        const uint32_t imageSize = le32(word);
        if (imageSize > reader.length() - reader.position()) break;
        void* buffer = malloc(imageSize ? imageSize : 1);
        if (buffer == nullptr) break;
        if (imageSize) reader.read(buffer, imageSize, 1);
        image->addMipmap(buffer, imageSize, level);
        reader.seek(static_cast<int64_t>(((imageSize + 3) & ~3u) - imageSize), 1);
    }
    return image;
}

ImageData* PvrLoader::load(uint8_t* bytes, uint32_t length) {
    if (bytes == nullptr || length < 52) return nullptr;
    const uint32_t height = le32(bytes + 4), width = le32(bytes + 8), flags = le32(bytes + 16);
    const uint32_t dataLength = le32(bytes + 20), tag = le32(bytes + 44);
    const uint32_t pixelType = flags & 0xFF;
    if (tag != 0x21525650u || (pixelType != 0x18 && pixelType != 0x19) || (width & 1) || (height & 1) ||
        uint64_t(dataLength) > uint64_t(length) - 52)
        return nullptr;
    auto* image = new ImageData(width, height);
    const bool fourBits = pixelType == 0x19;
    uint32_t w = width, h = height, offset = 0, level = 0;
    while (offset < dataLength) {
        const uint32_t bx = fourBits ? w / 4 : w / 8;
        const uint64_t full = uint64_t(bx > 2 ? bx : 2) * uint64_t(h / 4 > 2 ? h / 4 : 2) * 8;
        const uint32_t left = dataLength - offset;
        const uint32_t size = full < left ? static_cast<uint32_t>(full) : left;
        if (level == 0 && size < full) {
            delete image;
            return nullptr;
        }
        if (level >= image->getMipmapCount()) break;
        void* buffer = malloc(size);
        if (buffer == nullptr) break;
        memcpy(buffer, bytes + 52 + offset, size);
        image->addMipmap(buffer, size, level);
        offset += size;
        ++level;
        w = w / 2 ? w / 2 : 1;
        h = h / 2 ? h / 2 : 1;
    }
    return image;
}

ImageData* PngLoader::load(const char*) {
    _LogError("SaffraFilter", "Obsoleting! Using SaffraFilter::LoadPngFromFile instead.");
    return nullptr;
}

ImageData* PngLoader::load(uint8_t*, uint32_t) { return nullptr; }

int PngLoader::getRowBytes(int width) {
    if (width <= 0) return 0;
    const int64_t bytes = (int64_t(width) * 3 + 3) / 4 * 4;
    return bytes > INT32_MAX ? 0 : static_cast<int>(bytes);
}

}  // namespace SaffraFilter
