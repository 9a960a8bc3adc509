#include "platform/coremedia/CoreMedia.h"

#include <chrono>
#include <cstring>

#include "platform/coremedia/ParameterSetInfo.h"

namespace platform {

const char* const kCVImageBufferYCbCrMatrix_ITU_R_601_4 = "ITU_R_601_4";
const char* const kCVImageBufferYCbCrMatrix_ITU_R_709_2 = "ITU_R_709_2";

// ---- CVPixelBuffer ---------------------------------------------------------

namespace {
// Spare picture storage by size. A few blocks of each size (a stream's
// pictures in flight at once), a bound on all of them, and an age after
// which a spare is freed: a paused camera does not keep its blocks.
class SpareStorage {
public:
    static SpareStorage& instance() {
        // Never destroyed: pictures may still go during the process's exit.
        static SpareStorage* const store = new SpareStorage;
        return *store;
    }
    std::vector<std::uint8_t> take(std::size_t size) {
        std::lock_guard<std::mutex> g(mu_);
        open_ = true;
        const auto now = Clock::now();
        freeOld(now);
        for (auto it = spares_.begin(); it != spares_.end(); ++it)
            if (it->block.size() == size) {
                std::vector<std::uint8_t> block = std::move(it->block);
                bytes_ -= size;
                spares_.erase(it);
                return block;
            }
        return {};
    }
    void give(std::vector<std::uint8_t>&& block) {
        if (block.empty() || block.size() > kMaxBytes) return;
        std::lock_guard<std::mutex> g(mu_);
        // Drained, and no picture made since: the stream is over, and what
        // comes back is its last pictures, which nobody will take again.
        if (!open_) return;
        const auto now = Clock::now();
        freeOld(now);
        std::size_t sameSize = 0;
        for (const auto& s : spares_) sameSize += s.block.size() == block.size();
        if (sameSize >= kPerSize) return;
        while (!spares_.empty() && bytes_ + block.size() > kMaxBytes) {
            bytes_ -= spares_.front().block.size();
            spares_.erase(spares_.begin());
        }
        bytes_ += block.size();
        spares_.push_back({std::move(block), now});
    }
    void drain() {
        std::vector<Spare> gone;
        {
            std::lock_guard<std::mutex> g(mu_);
            gone.swap(spares_);
            bytes_ = 0;
            open_ = false;
        }
    }
    std::size_t bytes() {
        std::lock_guard<std::mutex> g(mu_);
        return bytes_;
    }
    std::size_t blocks() {
        std::lock_guard<std::mutex> g(mu_);
        return spares_.size();
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kPerSize = 6;
    static constexpr std::size_t kMaxBytes = 64u << 20;
    static constexpr auto kMaxAge = std::chrono::seconds(3);
    struct Spare {
        std::vector<std::uint8_t> block;
        Clock::time_point since;
    };
    // Oldest first.
    void freeOld(Clock::time_point now) {
        while (!spares_.empty() && now - spares_.front().since > kMaxAge) {
            bytes_ -= spares_.front().block.size();
            spares_.erase(spares_.begin());
        }
    }
    std::mutex mu_;
    std::vector<Spare> spares_;
    std::size_t bytes_ = 0;
    bool open_ = true;
};
}  // namespace

CVPixelBuffer::~CVPixelBuffer() { SpareStorage::instance().give(std::move(storage_)); }

void CVPixelBuffer::drainSpareStorage() { SpareStorage::instance().drain(); }
std::size_t CVPixelBuffer::spareStorageBytes() { return SpareStorage::instance().bytes(); }
std::size_t CVPixelBuffer::spareStorageBlocks() { return SpareStorage::instance().blocks(); }

OSStatus CVPixelBuffer::create(int width, int height, std::uint32_t pixelFormat, std::shared_ptr<CVPixelBuffer>* out,
                               int rowAlignment) {
    return make(width, height, pixelFormat, out, rowAlignment, true);
}

OSStatus CVPixelBuffer::createForWriting(int width, int height, std::uint32_t pixelFormat,
                                         std::shared_ptr<CVPixelBuffer>* out, int rowAlignment) {
    return make(width, height, pixelFormat, out, rowAlignment, false);
}

OSStatus CVPixelBuffer::make(int width, int height, std::uint32_t pixelFormat, std::shared_ptr<CVPixelBuffer>* out,
                             int rowAlignment, bool cleared) {
    if (!out || width <= 0 || height <= 0 || width > 16384 || height > 16384 || rowAlignment <= 0)
        return kCVReturnInvalidArgument;
    auto pb = std::make_shared<CVPixelBuffer>();
    pb->width_ = width;
    pb->height_ = height;
    pb->format_ = pixelFormat;
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    auto align = [rowAlignment](std::size_t n) { return (n + rowAlignment - 1) / rowAlignment * rowAlignment; };
    switch (pixelFormat) {
        case kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange:
        case kCVPixelFormatType_420YpCbCr8BiPlanarFullRange:
            pb->planes_ = {{width, height, align(width), 0}, {cw, ch, align(cw * 2), 0}};
            break;
        case kCVPixelFormatType_420YpCbCr8Planar:
            pb->planes_ = {{width, height, align(width), 0}, {cw, ch, align(cw), 0}, {cw, ch, align(cw), 0}};
            break;
        case kCVPixelFormatType_32BGRA:
            pb->planes_ = {{width, height, align(std::size_t(width) * 4), 0}};
            break;
        default:
            return kCVReturnInvalidArgument;
    }
    std::size_t total = 0;
    for (auto& p : pb->planes_) {
        p.offset = total;
        total += p.bytesPerRow * p.height;
    }
    pb->storage_ = SpareStorage::instance().take(total);
    // A new picture reads as zeros, whether its block is fresh or a spare,
    // unless its writer sets every sample anyway: clearing a spare of a
    // 720p camera's size touches 1.4 MB a picture for nothing.
    if (pb->storage_.size() != total)
        pb->storage_.assign(total, 0);
    else if (cleared)
        std::memset(pb->storage_.data(), 0, total);
    *out = std::move(pb);
    return noErr;
}

int CVPixelBuffer::widthOfPlane(std::size_t plane) const { return plane < planes_.size() ? planes_[plane].width : 0; }
int CVPixelBuffer::heightOfPlane(std::size_t plane) const { return plane < planes_.size() ? planes_[plane].height : 0; }
std::size_t CVPixelBuffer::bytesPerRowOfPlane(std::size_t plane) const {
    return plane < planes_.size() ? planes_[plane].bytesPerRow : 0;
}
std::uint8_t* CVPixelBuffer::baseAddressOfPlane(std::size_t plane) {
    return plane < planes_.size() ? storage_.data() + planes_[plane].offset : nullptr;
}
const std::uint8_t* CVPixelBuffer::baseAddressOfPlane(std::size_t plane) const {
    return plane < planes_.size() ? storage_.data() + planes_[plane].offset : nullptr;
}
void CVPixelBuffer::setYCbCrMatrix(std::string matrix) {
    std::lock_guard<std::mutex> lock(attachMutex_);
    matrix_ = std::move(matrix);
}
std::string CVPixelBuffer::yCbCrMatrix() const {
    std::lock_guard<std::mutex> lock(attachMutex_);
    return matrix_;
}

// ---- CMBlockBuffer ---------------------------------------------------------

OSStatus CMBlockBuffer::createWithMemoryBlock(std::uint8_t* memory, std::size_t size, FreeFunction freeFunction,
                                              std::shared_ptr<CMBlockBuffer>* out) {
    if (!out || (!memory && size > 0)) return kCMBlockBufferBadCustomBlockSourceErr;
    auto b = std::make_shared<CMBlockBuffer>();
    b->memory_ = memory;
    b->size_ = size;
    b->free_ = std::move(freeFunction);
    *out = std::move(b);
    return noErr;
}

std::shared_ptr<CMBlockBuffer> CMBlockBuffer::createWithCopy(const std::uint8_t* data, std::size_t size) {
    auto b = std::make_shared<CMBlockBuffer>();
    b->owned_.assign(data, data + size);
    b->memory_ = b->owned_.data();
    b->size_ = size;
    return b;
}

CMBlockBuffer::~CMBlockBuffer() {
    if (free_) free_(memory_, size_);
}

OSStatus CMBlockBuffer::getDataPointer(std::size_t offset, std::size_t* lengthAtOffset, std::size_t* totalLength,
                                       std::uint8_t** dataPointer) {
    if (offset > size_ || (offset == size_ && size_ > 0)) return kCMBlockBufferBadCustomBlockSourceErr;
    if (lengthAtOffset) *lengthAtOffset = size_ - offset;
    if (totalLength) *totalLength = size_;
    if (dataPointer) *dataPointer = memory_ ? memory_ + offset : nullptr;
    return noErr;
}

// ---- CMFormatDescription ---------------------------------------------------

OSStatus CMFormatDescription::getParameterSetAtIndex(std::size_t index, const std::uint8_t** data,
                                                     std::size_t* size) const {
    if (index >= sets_.size()) return kCMFormatDescriptionError_InvalidParameter;
    if (data) *data = sets_[index].data();
    if (size) *size = sets_[index].size();
    return noErr;
}

OSStatus CMFormatDescription::createForImageBuffer(const CVPixelBuffer& buffer,
                                                   std::shared_ptr<CMFormatDescription>* out) {
    if (!out) return kCMFormatDescriptionError_InvalidParameter;
    auto f = std::make_shared<CMFormatDescription>();
    f->subType_ = buffer.pixelFormatType();
    f->width_ = buffer.width();
    f->height_ = buffer.height();
    *out = std::move(f);
    return noErr;
}

OSStatus CMFormatDescription::createFromH264ParameterSets(const std::vector<std::vector<std::uint8_t>>& sets,
                                                          int nalUnitHeaderLength,
                                                          std::shared_ptr<CMFormatDescription>* out) {
    if (!out || sets.size() < 2 || (nalUnitHeaderLength != 1 && nalUnitHeaderLength != 2 && nalUnitHeaderLength != 4))
        return kCMFormatDescriptionError_InvalidParameter;
    for (const auto& s : sets)
        if (s.empty()) return kCMFormatDescriptionError_InvalidParameter;
    auto dims = h264SpsDimensions(sets[0].data(), sets[0].size());
    if (!dims || (sets[1][0] & 0x1F) != 8) return kCMFormatDescriptionError_InvalidParameter;
    auto f = std::make_shared<CMFormatDescription>();
    f->subType_ = kCMVideoCodecType_H264;
    f->width_ = dims->width;
    f->height_ = dims->height;
    f->nalLength_ = nalUnitHeaderLength;
    f->sets_ = sets;
    *out = std::move(f);
    return noErr;
}

OSStatus CMFormatDescription::createFromHEVCParameterSets(const std::vector<std::vector<std::uint8_t>>& sets,
                                                          int nalUnitHeaderLength,
                                                          std::shared_ptr<CMFormatDescription>* out) {
    if (!out || sets.size() < 3 || (nalUnitHeaderLength != 1 && nalUnitHeaderLength != 2 && nalUnitHeaderLength != 4))
        return kCMFormatDescriptionError_InvalidParameter;
    const std::vector<std::uint8_t>* sps = nullptr;
    bool vps = false, pps = false;
    for (const auto& s : sets) {
        if (s.size() < 2) return kCMFormatDescriptionError_InvalidParameter;
        int type = (s[0] >> 1) & 0x3F;
        vps |= type == 32;
        pps |= type == 34;
        if (type == 33 && !sps) sps = &s;
    }
    if (!vps || !pps || !sps) return kCMFormatDescriptionError_InvalidParameter;
    auto dims = hevcSpsDimensions(sps->data(), sps->size());
    if (!dims) return kCMFormatDescriptionError_InvalidParameter;
    auto f = std::make_shared<CMFormatDescription>();
    f->subType_ = kCMVideoCodecType_HEVC;
    f->width_ = dims->width;
    f->height_ = dims->height;
    f->nalLength_ = nalUnitHeaderLength;
    f->sets_ = sets;
    *out = std::move(f);
    return noErr;
}

bool CMFormatDescription::operator==(const CMFormatDescription& o) const {
    return subType_ == o.subType_ && width_ == o.width_ && height_ == o.height_ && nalLength_ == o.nalLength_ &&
           sets_ == o.sets_;
}

bool CMFormatDescriptionEqual(const CMFormatDescriptionRef& a, const CMFormatDescriptionRef& b) {
    if (!a || !b) return !a && !b;
    return a == b || *a == *b;
}

// ---- CMSampleBuffer --------------------------------------------------------

OSStatus CMSampleBuffer::createReady(CMBlockBufferRef dataBuffer, CMFormatDescriptionRef format, std::size_t numSamples,
                                     const std::vector<CMSampleTimingInfo>& timing,
                                     const std::vector<std::size_t>& sizes, std::shared_ptr<CMSampleBuffer>* out) {
    if (!out || !dataBuffer || numSamples == 0) return kCMSampleBufferError_RequiredParameterMissing;
    std::size_t sum = 0;
    for (auto s : sizes) sum += s;
    if (!sizes.empty() && sum > dataBuffer->dataLength()) return kCMSampleBufferError_RequiredParameterMissing;
    auto sb = std::make_shared<CMSampleBuffer>();
    sb->block_ = std::move(dataBuffer);
    sb->format_ = std::move(format);
    sb->numSamples_ = numSamples;
    sb->timing_ = timing;
    sb->sizes_ = sizes;
    *out = std::move(sb);
    return noErr;
}

OSStatus CMSampleBuffer::createReadyWithImageBuffer(CVImageBufferRef image, CMFormatDescriptionRef format,
                                                    const CMSampleTimingInfo& timing,
                                                    std::shared_ptr<CMSampleBuffer>* out) {
    if (!out || !image) return kCMSampleBufferError_RequiredParameterMissing;
    auto sb = std::make_shared<CMSampleBuffer>();
    sb->image_ = std::move(image);
    sb->format_ = std::move(format);
    sb->numSamples_ = 1;
    sb->timing_ = {timing};
    *out = std::move(sb);
    return noErr;
}

std::size_t CMSampleBuffer::totalSampleSize() const {
    if (sizes_.empty()) return block_ ? block_->dataLength() : 0;
    std::size_t sum = 0;
    for (auto s : sizes_) sum += s;
    return sum;
}

OSStatus CMSampleBuffer::getSampleTimingInfo(std::size_t index, CMSampleTimingInfo* out) const {
    if (!out) return kCMSampleBufferError_RequiredParameterMissing;
    if (timing_.empty()) {
        *out = {};
        return kCMSampleBufferError_RequiredParameterMissing;
    }
    *out = timing_[index < timing_.size() ? index : timing_.size() - 1];
    return noErr;
}

CMTime CMSampleBuffer::presentationTimeStamp() const {
    return timing_.empty() ? CMTime{} : timing_[0].presentationTimeStamp;
}
CMTime CMSampleBuffer::decodeTimeStamp() const { return timing_.empty() ? CMTime{} : timing_[0].decodeTimeStamp; }
CMTime CMSampleBuffer::duration() const { return timing_.empty() ? CMTime{} : timing_[0].duration; }

std::vector<CMSampleAttachments>& CMSampleBuffer::sampleAttachmentsArray(bool createIfNecessary) {
    if (createIfNecessary && attachments_.empty()) attachments_.resize(numSamples_);
    return attachments_;
}

}  // namespace platform
