#pragma once
// Readers of GPU texture files: KTX 1.1 and PVR version 3 into
// ImageLoadData, and the mip levels of an in-memory KTX as separate buffers.
// Nothing is decompressed: compressed blocks go to the GPU as stored. Every
// size a file declares is checked against the bytes actually there; a file
// whose data run short gives no image.

#include <cstdint>
#include <vector>

#include "effects/foundation/ImageLoadData.h"

namespace SaffraFilter {

enum EImageFormat : int32_t {
    IMAGE_FORMAT_BMP = 0,
    IMAGE_FORMAT_PNG = 1,
    IMAGE_FORMAT_TGA = 2,
    IMAGE_FORMAT_KTX = 3,
    IMAGE_FORMAT_PVR = 4,
};

// The 12-byte KTX 1.1 identifier.
extern const uint8_t kKtxIdentifier[12];

class ImageFormatFactory {
public:
    static ImageFormatFactory* getInst();

    ImageLoadData* LoadImage(const char* path);
    ImageLoadData* LoadImage(char* bytes, int length, EImageFormat format);
    ImageLoadData* LoadKtxImage(char* bytes, int length);
    ImageLoadData* LoadPvrImage(char* bytes, int length);
    ImageLoadData* LoadBmpImage(char*, int) { return nullptr; }
    ImageLoadData* LoadPngImage(char*, int) { return nullptr; }
    ImageLoadData* LoadTgaImage(char*, int) { return nullptr; }
    bool IsLittleEndian() const { return true; }
};

// The levels of face 0 of a KTX, each in a malloc'ed buffer the caller
// frees. Outputs are written only for a KTX identifier; a level that runs
// past the end ends the list.
std::vector<uint8_t*> LoadKtxFromMemory(const void* bytes, int64_t length, int& width, int& height, int& internalFormat,
                                        int& firstLevelSize);

}  // namespace SaffraFilter
