#include "effects/foundation/ImageFormatFactory.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "effects/foundation/BundleReader.h"
#include "effects/foundation/Data.h"
#include "effects/foundation/FileUtils.h"
#include "effects/foundation/Log.h"

namespace SaffraFilter {

const uint8_t kKtxIdentifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};

namespace {

constexpr uint32_t kKtxHeaderSize = 64;

// GL enums the readers compare with.
enum : uint32_t {
    kGlByte = 0x1400,
    kGlUnsignedByte = 0x1401,
    kGlUnsignedShort = 0x1403,
    kGlUnsignedInt = 0x1405,
    kGlFloat = 0x1406,
    kGlRed = 0x1903,
    kGlRgb = 0x1907,
    kGlRgba = 0x1908,
    kGlBgr = 0x80E0,
    kGlBgra = 0x80E1,
};

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

struct KtxHeader {
    uint32_t endianness, glType, glTypeSize, glFormat, glInternalFormat, glBaseInternalFormat;
    uint32_t pixelWidth, pixelHeight, pixelDepth, arrayElements, faces, mipLevels, keyValueBytes;
};

KtxHeader parseKtxHeader(const uint8_t* p) {
    KtxHeader h;
    uint32_t* fields = &h.endianness;
    for (int i = 0; i < 13; ++i) fields[i] = le32(p + 12 + 4 * i);
    return h;
}

bool typeAcceptedForFormat(uint32_t format, uint32_t type) {
    switch (format) {
        case kGlRed:
            return type == kGlByte || type == kGlUnsignedByte || type == kGlFloat;
        case kGlRgb:
        case kGlBgr:
            return (type >= kGlByte && type <= kGlUnsignedInt) || type == 0x8032 || (type >= 0x8362 && type <= 0x8364);
        case kGlRgba:
        case kGlBgra:
            return (type >= kGlByte && type <= kGlUnsignedShort) || (type >= 0x8033 && type <= 0x8036) ||
                   (type >= 0x8365 && type <= 0x8368);
        default:
            return true;
    }
}

ETexType texTypeFor(uint32_t faces, uint32_t depth) {
    if (faces == 6) return TEX_TYPE_CUBE;
    if (depth > 1) return TEX_TYPE_VOLUME;
    return TEX_TYPE_2D;
}

uint64_t padTo4(uint64_t n) { return (n + 3) & ~uint64_t(3); }

}  // namespace

ImageFormatFactory* ImageFormatFactory::getInst() {
    static ImageFormatFactory instance;
    return &instance;
}

ImageLoadData* ImageFormatFactory::LoadImage(const char* path) {
    if (path == nullptr || path[0] == '\0') return nullptr;
    std::string file = path;
    std::string ext = GetFileExtension(file);
    if (ext != ".ktx" && ext != ".pvr") {
        if (FileIsExist(path)) return nullptr;
        const size_t dot = file.rfind('.');
        if (dot == std::string::npos) return nullptr;
        const std::string base = file.substr(0, dot);
        if (FileIsExist((base + ".ktx").c_str())) {
            file = base + ".ktx";
            ext = ".ktx";
        } else if (FileIsExist((base + ".pvr").c_str())) {
            file = base + ".pvr";
            ext = ".pvr";
        } else {
            return nullptr;
        }
    }
    Data data = GetDataFromFile(file);
    if (data.isNull() || data.getSize() > 0x7FFFFFFF) return nullptr;
    char* bytes = reinterpret_cast<char*>(data.getBytes());
    const int length = static_cast<int>(data.getSize());
    return ext == ".ktx" ? LoadKtxImage(bytes, length) : LoadPvrImage(bytes, length);
}

ImageLoadData* ImageFormatFactory::LoadImage(char* bytes, int length, EImageFormat format) {
    if (format == IMAGE_FORMAT_KTX) return LoadKtxImage(bytes, length);
    if (format == IMAGE_FORMAT_PVR) return LoadPvrImage(bytes, length);
    return nullptr;
}

ImageLoadData* ImageFormatFactory::LoadKtxImage(char* bytes, int length) {
    if (bytes == nullptr || length < static_cast<int>(kKtxHeaderSize)) return nullptr;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes);
    const KtxHeader h = parseKtxHeader(p);
    if (h.endianness != 0x04030201u) {
        _LogError("SaffraFilter", "KTX File Created in different endianness!");
        return nullptr;
    }
    if (!typeAcceptedForFormat(h.glFormat, h.glType)) return nullptr;
    const ETexType type = texTypeFor(h.faces, h.pixelDepth);
    auto* image = new ImageLoadData(h.glFormat == 0, static_cast<int32_t>(h.pixelWidth),
                                    static_cast<int32_t>(h.pixelHeight), type, static_cast<int32_t>(h.glFormat),
                                    static_cast<int32_t>(h.glInternalFormat), static_cast<int32_t>(h.glType));
    const uint64_t end = static_cast<uint64_t>(length);
    uint64_t pos = uint64_t(kKtxHeaderSize) + h.keyValueBytes;
    const uint32_t levels = h.mipLevels == 0 ? 1 : h.mipLevels;
    const uint32_t faceCount = type == TEX_TYPE_CUBE ? 6 : (type == TEX_TYPE_2D ? 1 : 0);
    for (uint32_t level = 0; level < levels; ++level) {
        if (pos + 4 > end) {
            delete image;
            return nullptr;
        }
        const uint32_t imageSize = le32(p + pos);
        pos += 4;
        if (pos + uint64_t(imageSize) * (faceCount ? faceCount : 1) > end) {
            delete image;
            return nullptr;
        }
        for (uint32_t face = 0; face < faceCount; ++face) {
            uint8_t* dst = image->allocData(imageSize, level, face);
            if (dst == nullptr) {
                delete image;
                return nullptr;
            }
            memcpy(dst, p + pos, imageSize);
            pos += imageSize;
        }
        // The padding after a level is computed from imageSize alone.
        if (faceCount == 0)
            pos += padTo4(imageSize);
        else
            pos += padTo4(imageSize) - imageSize;
    }
    return image;
}

ImageLoadData* ImageFormatFactory::LoadPvrImage(char* bytes, int length) {
    // The header is 52 bytes and every level must lie inside the given bytes.
    if (bytes == nullptr || length < 52) return nullptr;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes);
    const uint64_t pixelFormat = uint64_t(le32(p + 8)) | uint64_t(le32(p + 12)) << 32;
    if (pixelFormat > 5) return nullptr;
    static const int32_t kInternal[6] = {0x8C01, 0x8C03, 0x8C00, 0x8C02, 0x9137, 0x9138};
    static const uint32_t kBlockWidth[6] = {8, 8, 4, 4, 8, 4};
    const uint32_t height = le32(p + 24), width = le32(p + 28), depth = le32(p + 32);
    const uint32_t faces = le32(p + 40), mips = le32(p + 44), metaSize = le32(p + 48);
    const ETexType type = texTypeFor(faces, depth);
    auto* image = new ImageLoadData(true, static_cast<int32_t>(width), static_cast<int32_t>(height), type, 0,
                                    kInternal[pixelFormat], 0);
    if (type != TEX_TYPE_2D) return image;
    const uint64_t end = static_cast<uint64_t>(length);
    uint64_t pos = 52 + uint64_t(metaSize);
    const uint32_t bw = kBlockWidth[pixelFormat];
    uint64_t w = width, h = height;
    const uint32_t levels = mips == 0 ? 1 : mips;
    for (uint32_t level = 0; level < levels; ++level) {
        const uint64_t bx = (w + bw - 1) / bw, by = (h + 3) / 4;
        const uint64_t size = (bx ? bx : 1) * (by ? by : 1) * 8;
        if (pos > end || size > end - pos) {
            delete image;
            return nullptr;
        }
        uint8_t* dst = image->allocData(static_cast<uint32_t>(size), level, 0);
        if (dst == nullptr) {
            delete image;
            return nullptr;
        }
        memcpy(dst, p + pos, size);
        pos += size;
        w = w / 2 ? w / 2 : 1;
        h = h / 2 ? h / 2 : 1;
    }
    return image;
}

std::vector<uint8_t*> LoadKtxFromMemory(const void* bytes, int64_t length, int& width, int& height, int& internalFormat,
                                        int& firstLevelSize) {
    std::vector<uint8_t*> levels;
    if (bytes == nullptr || length < static_cast<int64_t>(kKtxHeaderSize)) return levels;
    BundleReader reader;
    reader.init(static_cast<char*>(const_cast<void*>(bytes)), static_cast<uint64_t>(length));
    uint8_t header[kKtxHeaderSize];
    if (reader.read(header, 1, kKtxHeaderSize) != kKtxHeaderSize) return levels;
    if (memcmp(header, kKtxIdentifier, sizeof kKtxIdentifier) != 0) return levels;
    const KtxHeader h = parseKtxHeader(header);
    width = static_cast<int>(h.pixelWidth);
    height = static_cast<int>(h.pixelHeight);
    internalFormat = static_cast<int>(h.glInternalFormat);
    reader.seek(h.keyValueBytes, 1);
    const uint32_t count = h.mipLevels == 0 ? 1 : h.mipLevels;
    for (uint32_t level = 0; level < count; ++level) {
        uint8_t sizeWord[4];
        if (reader.position() + 4 > reader.length() || reader.read(sizeWord, 4, 1) != 1) break;
        const uint32_t imageSize = le32(sizeWord);
        if (imageSize > reader.length() - reader.position()) break;
        auto* buffer = static_cast<uint8_t*>(malloc(imageSize ? imageSize : 1));
        if (buffer == nullptr) break;
        if (imageSize) reader.read(buffer, imageSize, 1);
        if (level == 0) firstLevelSize = static_cast<int>(imageSize);
        levels.push_back(buffer);
        reader.seek(static_cast<int64_t>(padTo4(imageSize) - imageSize), 1);
    }
    return levels;
}

}  // namespace SaffraFilter
