#include "effects/foundation/TextureContainer.h"

#include <cstring>

#include "effects/foundation/BundleReader.h"

namespace SaffraFilter {

namespace {
constexpr uint32_t kMinVersion = 0x20000;
constexpr uint32_t kInfoChunk = 0, kDataChunk = 1;

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
}  // namespace

bool ParseTextureContainer(const uint8_t* bytes, uint64_t length, bool cube, TextureContainer& out) {
    out = TextureContainer{};
    if (bytes == nullptr) return false;
    BundleReader reader;
    reader.init(const_cast<char*>(reinterpret_cast<const char*>(bytes)), length);
    uint8_t header[12];
    if (reader.read(header, 1, 12) != 12 || memcmp(header, "SFTC", 4) != 0 || le32(header + 4) < kMinVersion)
        return false;
    const int32_t count = static_cast<int32_t>(le32(header + 8));
    if (count <= 0 || uint64_t(count) * 8 > length - 12) return false;
    int64_t infoOffset = -1, dataOffset = -1;
    for (int32_t i = 0; i < count; ++i) {
        uint8_t entry[8];
        if (reader.read(entry, 8, 1) != 1) return false;
        const uint32_t type = le32(entry);
        const int32_t offset = static_cast<int32_t>(le32(entry + 4));
        // The first chunk of each type counts; a negative offset makes it unusable.
        if (type == kInfoChunk && infoOffset == -1) infoOffset = offset < 0 ? -2 : offset;
        if (type == kDataChunk && dataOffset == -1) dataOffset = offset < 0 ? -2 : offset;
    }
    if (infoOffset < 0 || dataOffset < 0) return false;
    uint8_t info[20];
    reader.seek(infoOffset, 0);
    if (reader.read(info, 1, 20) != 20) return false;
    out.levels = static_cast<int32_t>(le32(info + 8));
    out.faces = static_cast<int32_t>(le32(info + 12));
    out.kind = le32(info + 16);
    reader.seek(dataOffset, 0);

    // The pictures are stored level by level, each level with all the faces
    // the file declares. A cube map has six: further faces are read past,
    // so that every later picture keeps its own level and face.
    // Reading stops where the data end, so the declared counts bound nothing
    // by themselves.
    const int64_t levels = cube ? out.levels : 1;
    const int64_t faces = cube ? out.faces : 1;
    const int64_t wanted = levels > 0 && faces > 0 ? levels * faces : 0;
    for (int64_t i = 0; i < wanted; ++i) {
        uint8_t word[4];
        if (reader.position() > reader.length() || reader.length() - reader.position() < 4) break;
        reader.read(word, 4, 1);
        const uint32_t size = le32(word);
        if (size > reader.length() - reader.position()) break;
        if (i % faces < 6) out.pictures.push_back({bytes + reader.position(), size});
        reader.seek(size, 1);
    }
    return true;
}

}  // namespace SaffraFilter
