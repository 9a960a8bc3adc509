#pragma once
// Pictures and texture files written by the tests: PNG through libpng,
// JPEG through stb_image_write, KTX and PVR headers laid out by hand.

#include <png.h>
#include <stb_image_write.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace effects_test {

// An RGBA PNG whose pixel (x, y) is (x*16, y*16, 128, 255).
inline std::string makePng(int w, int h) {
    std::vector<uint8_t> pixels(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &pixels[(size_t(y) * w + x) * 4];
            p[0] = uint8_t(x * 16), p[1] = uint8_t(y * 16), p[2] = 128, p[3] = 255;
        }
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    std::string out(size, '\0');
    png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
    out.resize(size);
    return out;
}

inline void appendBytes(void* ctx, void* data, int size) {
    static_cast<std::string*>(ctx)->append(static_cast<const char*>(data), size_t(size));
}

// A JPEG of a flat colour, with 1 (grey) or 3 components.
inline std::string makeJpeg(int w, int h, int components, uint8_t value = 200) {
    std::vector<uint8_t> pixels(size_t(w) * h * components, value);
    std::string out;
    stbi_write_jpg_to_func(appendBytes, &out, w, h, components, pixels.data(), 90);
    return out;
}

inline void put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
}

struct KtxSpec {
    uint32_t endianness = 0x04030201;
    uint32_t glType = 0, glFormat = 0, internalFormat = 0x8D64;  // ETC1
    uint32_t width = 8, height = 8, depth = 0, faces = 1, mips = 1;
    std::string keyValue;
    std::vector<uint32_t> levelSizes{32};
};

// Level l of face f is filled with the byte 'a' + l*6 + f.
inline std::string makeKtx(const KtxSpec& k) {
    static const uint8_t id[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
    std::string s(reinterpret_cast<const char*>(id), 12);
    for (uint32_t v : {k.endianness, k.glType, 1u, k.glFormat, k.internalFormat, k.glFormat, k.width, k.height, k.depth,
                       0u, k.faces, k.mips, uint32_t(k.keyValue.size())})
        put32(s, v);
    s += k.keyValue;
    const uint32_t faces = k.faces == 6 ? 6 : 1;
    for (size_t l = 0; l < k.levelSizes.size(); ++l) {
        put32(s, k.levelSizes[l]);
        for (uint32_t f = 0; f < faces; ++f) s += std::string(k.levelSizes[l], char('a' + l * 6 + f));
        s += std::string((4 - k.levelSizes[l] % 4) % 4, '\0');
    }
    return s;
}

// PVR version 3 header and data of the given size.
inline std::string makePvr3(uint64_t pixelFormat, uint32_t w, uint32_t h, uint32_t mips, size_t dataBytes,
                            uint32_t faces = 1) {
    std::string s;
    put32(s, 0x03525650);
    put32(s, 0);
    put32(s, uint32_t(pixelFormat));
    put32(s, uint32_t(pixelFormat >> 32));
    put32(s, 0);
    put32(s, 0);
    put32(s, h);
    put32(s, w);
    put32(s, 1);
    put32(s, 1);
    put32(s, faces);
    put32(s, mips);
    put32(s, 0);
    s += std::string(dataBytes, 'p');
    return s;
}

// Legacy PVR (version 2) with its "PVR!" tag.
inline std::string makePvr2(uint32_t w, uint32_t h, uint32_t pixelType, uint32_t dataLength, size_t actualBytes) {
    std::string s;
    for (uint32_t v : {52u, h, w, 0u, pixelType, dataLength, 4u, 0u, 0u, 0u, 0u, 0x21525650u, 1u}) put32(s, v);
    s += std::string(actualBytes, 'v');
    return s;
}

// A texture container: header, chunk table (info, data), info chunk, then
// the pictures, each a 32-bit size and its bytes.
inline std::string makeSftc(uint32_t version, uint32_t kind, int32_t levels, int32_t faces,
                            const std::vector<std::string>& pictures, int32_t dataOffsetOverride = 0) {
    std::string s = "SFTC";
    put32(s, version);
    put32(s, 2);
    const uint32_t infoOffset = 12 + 16, dataOffset = infoOffset + 20;
    put32(s, 0);
    put32(s, infoOffset);
    put32(s, 1);
    put32(s, dataOffsetOverride ? uint32_t(dataOffsetOverride) : dataOffset);
    put32(s, 0);
    put32(s, 0);
    put32(s, uint32_t(levels));
    put32(s, uint32_t(faces));
    put32(s, kind);
    for (const auto& p : pictures) {
        put32(s, uint32_t(p.size()));
        s += p;
    }
    return s;
}

}  // namespace effects_test
