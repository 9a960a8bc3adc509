#pragma once
// Reader of the engine's texture container (.sftc): a small chunked file
// holding one 2D picture or the pictures of a cube map (each level, each
// face in GL order), each stored as KTX (kinds 0–3), PNG (4) or JPEG (5).
// All values little-endian; every offset and size is checked against the
// bytes there.

#include <cstdint>
#include <vector>

namespace SaffraFilter {

struct TextureContainer {
    static constexpr uint32_t kKindPng = 4;
    static constexpr uint32_t kKindJpeg = 5;

    int32_t levels = 0;
    int32_t faces = 0;
    uint32_t kind = 0;
    struct Picture {
        const uint8_t* bytes = nullptr;
        uint32_t size = 0;
    };
    // In file order; an empty picture keeps its place (it holds nothing),
    // and reading stops at the first picture that runs past the end.
    std::vector<Picture> pictures;
};

// False when the magic, version (at least 0x20000), chunk table or
// information chunk is not valid, or there is no data chunk. Reads one
// picture, or for a cube map the pictures of at most 16 levels, six faces
// each (faces a file declares past the sixth are skipped).
bool ParseTextureContainer(const uint8_t* bytes, uint64_t length, bool cube, TextureContainer& out);

}  // namespace SaffraFilter
