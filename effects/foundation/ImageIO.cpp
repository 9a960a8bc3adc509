#include "effects/foundation/ImageIO.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "effects/foundation/Data.h"
#include "effects/foundation/FileUtils.h"
#include "effects/foundation/Log.h"
#include "effects/foundation/PngIO.h"

namespace SaffraFilter {

class ImageIOPrivate {
public:
    explicit ImageIOPrivate(ImageIO* o) : owner(o) {}
    ImageIO* owner;
    bool ownsBuffer = false;
    uint8_t* buffer = nullptr;
    int width = 0;
    int height = 0;
    bool loaded = false;
};

ImageIO::ImageIO() : d_(new ImageIOPrivate(this)) {}

ImageIO::~ImageIO() {
    clear();
    delete d_;
}

bool ImageIO::isLoaded() const { return d_->loaded; }
int ImageIO::width() const { return d_->width; }
int ImageIO::height() const { return d_->height; }
void* ImageIO::getBuffer() const { return d_->buffer; }

void ImageIO::clear() {
    if (d_->buffer != nullptr && d_->ownsBuffer) {
        // Released by the decoder of the type it was decoded as.
        if (type_ == JPEG)
            FreeJpegMemory(d_->buffer);
        else
            FreePngMemory(d_->buffer);
    }
    d_->buffer = nullptr;
    d_->ownsBuffer = false;
    d_->loaded = false;
}

bool ImageIO::decode(const uint8_t* bytes, int64_t length) {
    int w = 0, h = 0;
    if (type_ == JPEG)
        d_->buffer = LoadJpegFromMemory(bytes, length, w, h);
    else if (type_ == PNG)
        d_->buffer = LoadPngFromMemory(bytes, length, w, h);
    else
        return false;
    d_->ownsBuffer = true;
    if (d_->buffer == nullptr || w <= 0 || h <= 0) return false;
    d_->width = w;
    d_->height = h;
    d_->loaded = true;
    return true;
}

bool ImageIO::load(const std::string& path) {
    clear();
    type_ = UNKNOWN;
    const std::string ext = GetFileExtension(path);
    Data data = GetDataFromFile(path);
    bool ok = false;
    if (!data.isNull()) {
        const uint8_t* b = data.getBytes();
        const uint64_t n = data.getSize();
        if (n >= 4 && b[0] == 0x89 && b[1] == 0x50 && b[2] == 0x4E && b[3] == 0x47)
            type_ = PNG;
        else if (n >= 2 && b[0] == 0xFF && b[1] == 0xD8)
            type_ = JPEG;
        else if (ext == ".png")
            type_ = PNG;
        else if (ext == ".jpg" || ext == ".jpeg")
            type_ = JPEG;
        ok = decode(b, static_cast<int64_t>(n));
    }
    if (!ok) {
        d_->loaded = false;
        _LogError("SaffraFilter", "ImageIO::load, load image failed! path = [%s]", path.c_str());
    }
    return ok;
}

bool ImageIO::load(const uint8_t* bytes, int64_t length, ImageType type) {
    clear();
    type_ = type;
    if (type != PNG && type != JPEG) {
        _LogError("SaffraFilter", "ImageIO::load, load image failed!");
        return false;
    }
    return decode(bytes, length);
}

namespace {
bool withinLimit(int w, int h) { return w > 0 && h > 0 && uint64_t(w) * uint64_t(h) * 3 <= kMaxDecodedImageBytes; }

// The general decoder also takes PNG data, and grows its buffer to an image
// data chunk's declared length before reading it: a short file declaring a
// huge one would make it reserve gigabytes. The image data chunks must fit
// the bytes; the others it skips or bounds itself, and the end marker it
// takes without reading its length or checksum.
bool pngImageDataFits(const uint8_t* b, size_t n) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (n < 8 || memcmp(b, kSignature, 8) != 0) return true;  // not PNG
    size_t at = 8;
    while (at + 8 <= n) {  // a readable chunk header
        const uint64_t length =
            (uint64_t(b[at]) << 24) | (uint64_t(b[at + 1]) << 16) | (uint64_t(b[at + 2]) << 8) | b[at + 3];
        if (memcmp(b + at + 4, "IEND", 4) == 0) return true;
        if (memcmp(b + at + 4, "IDAT", 4) == 0 && length > n - at - 8) return false;
        at += 12 + size_t(length);
    }
    return true;
}
}  // namespace

uint8_t* LoadJpegFromFile(const std::string& path, int& width, int& height) {
    int w = 0, h = 0, channels = 0;
    uint8_t* pixels = nullptr;
    if (stbi_info(path.c_str(), &w, &h, &channels) && withinLimit(w, h))
        pixels = stbi_load(path.c_str(), &w, &h, &channels, 3);
    if (pixels == nullptr) {
        const char* reason = stbi_failure_reason();
        _LogError("SaffraFilter", "Failed to load file: %s!\nFailure reason: %s", path.c_str(),
                  reason ? reason : "image too large");
        return nullptr;
    }
    width = w;
    height = h;
    return pixels;
}

uint8_t* LoadJpegFromMemory(const void* bytes, int64_t length, int& width, int& height) {
    uint8_t* pixels = nullptr;
    if (bytes != nullptr && length > 0 && length <= INT_MAX) {
        int w = 0, h = 0, channels = 0;
        const auto* b = static_cast<const stbi_uc*>(bytes);
        const int n = static_cast<int>(length);
        if (pngImageDataFits(b, size_t(n)) && stbi_info_from_memory(b, n, &w, &h, &channels) && withinLimit(w, h))
            pixels = stbi_load_from_memory(b, n, &w, &h, &channels, 3);
        if (pixels != nullptr) {
            width = w;
            height = h;
            return pixels;
        }
    }
    const char* reason = stbi_failure_reason();
    _LogError("SaffraFilter", "Failed to load jpeg from memroy!\nFailure reason: %s", reason ? reason : "no data");
    return nullptr;
}

void FreeJpegMemory(void* pixels) { free(pixels); }

namespace {
void writeToFile(void* context, void* data, int size) {
    fwrite(data, 1, static_cast<size_t>(size), static_cast<FILE*>(context));
}
}  // namespace

bool SaveJpegToFile(const char* path, const void* pixels, int width, int height, _SF_PixelFormat format, int quality) {
    if (format != SF_PIXEL_FORMAT_RGB || path == nullptr) return false;
    FILE* f = fopen(path, "wb");
    if (f == nullptr) return false;
    const int ok = stbi_write_jpg_to_func(writeToFile, f, width, height, 3, pixels, quality);
    fclose(f);
    return ok != 0;
}

}  // namespace SaffraFilter
