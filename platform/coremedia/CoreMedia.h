#pragma once
// Media buffers in the shape the video pipeline expects of a desktop media
// framework: pixel buffers (bi-planar and planar 4:2:0, BGRA) with planes,
// strides and attachments; block buffers over memory with a release function;
// video format descriptions that carry the stream's parameter sets; sample
// buffers that hold either a picture or coded data with timing and per-sample
// attachments. Reference counting is std::shared_ptr: a "Ref" is one
// reference, and dropping it is the release.
//
// Status codes are the integers the pipeline compares against (0 = success,
// negative = failure), so the filters written against them keep their checks.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

using OSStatus = std::int32_t;
constexpr OSStatus noErr = 0;
constexpr OSStatus kCMBlockBufferBadCustomBlockSourceErr = -12702;
constexpr OSStatus kCMFormatDescriptionError_InvalidParameter = -12710;
constexpr OSStatus kCMSampleBufferError_RequiredParameterMissing = -12731;
constexpr OSStatus kCVReturnInvalidArgument = -6661;
constexpr OSStatus kCVReturnAllocationFailed = -6662;

constexpr std::uint32_t fourCC(char a, char b, char c, char d) {
    return (std::uint32_t(std::uint8_t(a)) << 24) | (std::uint32_t(std::uint8_t(b)) << 16) |
           (std::uint32_t(std::uint8_t(c)) << 8) | std::uint32_t(std::uint8_t(d));
}

// Pixel formats.
constexpr std::uint32_t kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange = fourCC('4', '2', '0', 'v');
constexpr std::uint32_t kCVPixelFormatType_420YpCbCr8BiPlanarFullRange = fourCC('4', '2', '0', 'f');
constexpr std::uint32_t kCVPixelFormatType_420YpCbCr8Planar = fourCC('y', '4', '2', '0');
constexpr std::uint32_t kCVPixelFormatType_32BGRA = fourCC('B', 'G', 'R', 'A');
// Coded formats.
constexpr std::uint32_t kCMVideoCodecType_H264 = fourCC('a', 'v', 'c', '1');
constexpr std::uint32_t kCMVideoCodecType_HEVC = fourCC('h', 'v', 'c', '1');

// Values of the YCbCr matrix attachment. Compared by value.
extern const char* const kCVImageBufferYCbCrMatrix_ITU_R_601_4;
extern const char* const kCVImageBufferYCbCrMatrix_ITU_R_709_2;

// A rational time; invalid times carry no value.
struct CMTime {
    std::int64_t value = 0;
    std::int32_t timescale = 0;
    bool valid = false;
    static CMTime make(std::int64_t value, std::int32_t timescale) { return {value, timescale, timescale > 0}; }
    static CMTime invalid() { return {}; }
    bool operator==(const CMTime&) const = default;
};
constexpr CMTime kCMTimeInvalid{};

struct CMSampleTimingInfo {
    CMTime duration;
    CMTime presentationTimeStamp;
    CMTime decodeTimeStamp;
};

// ---- pixel buffers ---------------------------------------------------------

class CVPixelBuffer {
public:
    // Planes: 2 for the bi-planar formats (luma, interleaved CbCr), 3 for
    // planar 4:2:0, 1 for BGRA. Rows are padded to `rowAlignment` bytes.
    static OSStatus create(int width, int height, std::uint32_t pixelFormat, std::shared_ptr<CVPixelBuffer>* out,
                           int rowAlignment = 64);
    // The same for a writer that sets every sample of every plane before the
    // picture is read (a camera's conversion, a read-back, a drawing): a
    // spare block is handed over as the last picture left it, not cleared
    // first. Only the row padding is never written, and nothing reads it.
    static OSStatus createForWriting(int width, int height, std::uint32_t pixelFormat,
                                     std::shared_ptr<CVPixelBuffer>* out, int rowAlignment = 64);
    ~CVPixelBuffer();

    // A picture's storage goes back to a small process-wide store of spare
    // blocks when the picture goes, and the next picture of that size takes
    // it: a stream of pictures reuses a few blocks instead of mapping,
    // faulting in and unmapping one a picture. Spares unused for a few
    // seconds are freed as pictures come and go; drainSpareStorage frees
    // them all (a meeting's end gives its pictures back to the system), and
    // the blocks of pictures that go after it are freed too, until the next
    // picture is made.
    static void drainSpareStorage();
    // The spares' bytes and blocks now.
    static std::size_t spareStorageBytes();
    static std::size_t spareStorageBlocks();

    int width() const { return width_; }
    int height() const { return height_; }
    std::uint32_t pixelFormatType() const { return format_; }
    bool isPlanar() const { return planes_.size() > 1; }
    std::size_t planeCount() const { return planes_.size(); }
    int widthOfPlane(std::size_t plane) const;
    int heightOfPlane(std::size_t plane) const;
    std::size_t bytesPerRowOfPlane(std::size_t plane) const;
    std::uint8_t* baseAddressOfPlane(std::size_t plane);
    const std::uint8_t* baseAddressOfPlane(std::size_t plane) const;

    // The base-address lock: writers and readers of the pixels take it.
    void lockBaseAddress() { mutex_.lock(); }
    void unlockBaseAddress() { mutex_.unlock(); }

    // The YCbCr matrix attachment (empty when none).
    void setYCbCrMatrix(std::string matrix);
    std::string yCbCrMatrix() const;

private:
    static OSStatus make(int width, int height, std::uint32_t pixelFormat, std::shared_ptr<CVPixelBuffer>* out,
                         int rowAlignment, bool cleared);
    struct Plane {
        int width = 0, height = 0;  // in samples of that plane
        std::size_t bytesPerRow = 0, offset = 0;
    };
    int width_ = 0, height_ = 0;
    std::uint32_t format_ = 0;
    std::vector<Plane> planes_;
    std::vector<std::uint8_t> storage_;
    std::recursive_mutex mutex_;
    mutable std::mutex attachMutex_;
    std::string matrix_;
};
using CVPixelBufferRef = std::shared_ptr<CVPixelBuffer>;
using CVImageBufferRef = CVPixelBufferRef;

// ---- block buffers ---------------------------------------------------------

class CMBlockBuffer {
public:
    using FreeFunction = std::function<void(std::uint8_t* memory, std::size_t size)>;
    // Wraps memory; `freeFunction` (when given) is called once when the last
    // reference goes.
    static OSStatus createWithMemoryBlock(std::uint8_t* memory, std::size_t size, FreeFunction freeFunction,
                                          std::shared_ptr<CMBlockBuffer>* out);
    // A block owning a copy of the bytes.
    static std::shared_ptr<CMBlockBuffer> createWithCopy(const std::uint8_t* data, std::size_t size);
    ~CMBlockBuffer();

    std::size_t dataLength() const { return size_; }
    // Contiguous data from `offset`; all of ours is contiguous.
    OSStatus getDataPointer(std::size_t offset, std::size_t* lengthAtOffset, std::size_t* totalLength,
                            std::uint8_t** dataPointer);
    std::uint8_t* data() { return memory_; }
    const std::uint8_t* data() const { return memory_; }

private:
    std::uint8_t* memory_ = nullptr;
    std::size_t size_ = 0;
    FreeFunction free_;
    std::vector<std::uint8_t> owned_;
};
using CMBlockBufferRef = std::shared_ptr<CMBlockBuffer>;

// ---- format descriptions ---------------------------------------------------

class CMFormatDescription {
public:
    std::uint32_t mediaSubType() const { return subType_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int nalUnitHeaderLength() const { return nalLength_; }
    // Parameter sets in the order given: SPS, PPS for H.264; VPS, SPS, PPS for HEVC.
    std::size_t parameterSetCount() const { return sets_.size(); }
    OSStatus getParameterSetAtIndex(std::size_t index, const std::uint8_t** data, std::size_t* size) const;
    const std::vector<std::vector<std::uint8_t>>& parameterSets() const { return sets_; }

    // Creates a description for a picture buffer (dimensions and pixel format).
    static OSStatus createForImageBuffer(const CVPixelBuffer& buffer, std::shared_ptr<CMFormatDescription>* out);
    static OSStatus createFromH264ParameterSets(const std::vector<std::vector<std::uint8_t>>& sets,
                                                int nalUnitHeaderLength, std::shared_ptr<CMFormatDescription>* out);
    static OSStatus createFromHEVCParameterSets(const std::vector<std::vector<std::uint8_t>>& sets,
                                                int nalUnitHeaderLength, std::shared_ptr<CMFormatDescription>* out);

    bool operator==(const CMFormatDescription& other) const;

private:
    std::uint32_t subType_ = 0;
    int width_ = 0, height_ = 0, nalLength_ = 0;
    std::vector<std::vector<std::uint8_t>> sets_;
};
using CMFormatDescriptionRef = std::shared_ptr<CMFormatDescription>;
using CMVideoFormatDescriptionRef = CMFormatDescriptionRef;

// Equal when both are empty, or both exist and describe the same format.
bool CMFormatDescriptionEqual(const CMFormatDescriptionRef& a, const CMFormatDescriptionRef& b);

// ---- sample buffers --------------------------------------------------------

// Per-sample attachments the pipeline reads.
struct CMSampleAttachments {
    std::optional<bool> notSync;          // kCMSampleAttachmentKey_NotSync
    std::optional<bool> dependsOnOthers;  // kCMSampleAttachmentKey_DependsOnOthers
};

class CMSampleBuffer {
public:
    // A ready buffer of coded data: one timing entry (or none) and one size
    // entry per sample.
    static OSStatus createReady(CMBlockBufferRef dataBuffer, CMFormatDescriptionRef format, std::size_t numSamples,
                                const std::vector<CMSampleTimingInfo>& timing, const std::vector<std::size_t>& sizes,
                                std::shared_ptr<CMSampleBuffer>* out);
    // A ready buffer holding one picture.
    static OSStatus createReadyWithImageBuffer(CVImageBufferRef image, CMFormatDescriptionRef format,
                                               const CMSampleTimingInfo& timing, std::shared_ptr<CMSampleBuffer>* out);

    CMBlockBufferRef dataBuffer() const { return block_; }
    CVImageBufferRef imageBuffer() const { return image_; }
    CMFormatDescriptionRef formatDescription() const { return format_; }
    std::size_t numSamples() const { return numSamples_; }
    std::size_t totalSampleSize() const;
    OSStatus getSampleTimingInfo(std::size_t index, CMSampleTimingInfo* out) const;
    CMTime presentationTimeStamp() const;
    CMTime decodeTimeStamp() const;
    CMTime duration() const;

    // The attachment array, one entry per sample, created on demand when
    // `createIfNecessary` is set (otherwise empty until then).
    std::vector<CMSampleAttachments>& sampleAttachmentsArray(bool createIfNecessary);

private:
    CMBlockBufferRef block_;
    CVImageBufferRef image_;
    CMFormatDescriptionRef format_;
    std::size_t numSamples_ = 0;
    std::vector<CMSampleTimingInfo> timing_;
    std::vector<std::size_t> sizes_;
    std::vector<CMSampleAttachments> attachments_;
};
using CMSampleBufferRef = std::shared_ptr<CMSampleBuffer>;

}  // namespace platform
