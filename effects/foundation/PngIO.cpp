#include "effects/foundation/PngIO.h"

#include <png.h>

#include <cstdlib>
#include <cstring>

#include "effects/foundation/Log.h"

namespace SaffraFilter {

namespace {
uint8_t* finishRead(png_image& image, int& width, int& height) {
    image.format = PNG_FORMAT_RGBA;
    const uint64_t bytes = uint64_t(image.width) * image.height * 4;
    if (bytes == 0 || bytes > kMaxDecodedImageBytes) {
        _LogError("SaffraFilter", "out of memory: %lu bytes", static_cast<unsigned long>(bytes));
        png_image_free(&image);
        return nullptr;
    }
    auto* pixels = static_cast<uint8_t*>(malloc(bytes));
    if (pixels == nullptr) {
        _LogError("SaffraFilter", "out of memory: %lu bytes", static_cast<unsigned long>(bytes));
        png_image_free(&image);
        return nullptr;
    }
    if (!png_image_finish_read(&image, nullptr, pixels, 0, nullptr)) {
        _LogError("SaffraFilter", "read: %s", image.message);
        free(pixels);
        png_image_free(&image);
        return nullptr;
    }
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return pixels;
}
}  // namespace

uint8_t* LoadPngFromMemory(const void* bytes, int64_t length, int& width, int& height) {
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    // Bytes that do not even begin a PNG are no error of the decoder's:
    // callers that care say so in their own words.
    if (bytes == nullptr || length <= 0 ||
        !png_image_begin_read_from_memory(&image, bytes, static_cast<size_t>(length))) {
        png_image_free(&image);
        return nullptr;
    }
    return finishRead(image, width, height);
}

uint8_t* LoadPngFromFile(const std::string& path, int& width, int& height, PngBeginFailure* failure) {
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    // A missing or foreign file is reported to the caller, not logged here.
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        if (failure != nullptr) {
            failure->code = static_cast<int>(image.warning_or_error);
            failure->message = image.message;
        }
        png_image_free(&image);
        return nullptr;
    }
    return finishRead(image, width, height);
}

void FreePngMemory(void* pixels) { free(pixels); }

bool SavePngToFile(const char* path, const void* pixels, int width, int height, int format) {
    if (path == nullptr || pixels == nullptr || width <= 0 || height <= 0) return false;
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    switch (format) {
        case 2:
            image.format = PNG_FORMAT_RGB;
            break;
        case 4:
            image.format = PNG_FORMAT_BGR;
            break;
        case 5:
            image.format = PNG_FORMAT_BGRA;
            break;
        case 6:
            image.format = PNG_FORMAT_GRAY;
            break;
        default:
            image.format = PNG_FORMAT_RGBA;
            break;
    }
    const bool ok = png_image_write_to_file(&image, path, 0, pixels, 0, nullptr) != 0;
    if (!ok) _LogError("SaffraFilter", "Save png failed: %s ", path);
    png_image_free(&image);
    return ok;
}

}  // namespace SaffraFilter
