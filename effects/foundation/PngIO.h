#pragma once
// PNG decoding into 8-bit RGBA (rows top to bottom) through libpng's
// simplified reader. Buffers come from malloc; release them with
// FreePngMemory.

#include <cstdint>
#include <string>

namespace SaffraFilter {

// Decoded images larger than this many bytes are refused: image headers come
// from outside and must not steer the allocation.
constexpr uint64_t kMaxDecodedImageBytes = 256ull << 20;

// Why reading could not even begin (no file, not a PNG): libpng's
// warning-or-error code (0 when it gave none) and its message.
struct PngBeginFailure {
    int code = 0;
    std::string message;
};

// Both log only failures past the header ("read: %s", "out of memory: %lu
// bytes"); data that does not begin a PNG gives null without a line.
uint8_t* LoadPngFromMemory(const void* bytes, int64_t length, int& width, int& height);
uint8_t* LoadPngFromFile(const std::string& path, int& width, int& height, PngBeginFailure* failure = nullptr);
void FreePngMemory(void* pixels);
// Writes tightly packed pixels (format codes of _SF_PixelFormat: 2 RGB,
// 3 RGBA, 4 BGR, 5 BGRA, 6 grey; others are taken as RGBA).
bool SavePngToFile(const char* path, const void* pixels, int width, int height, int format);

}  // namespace SaffraFilter
