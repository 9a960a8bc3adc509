#include "media/video/encode/H264StreamAnalyzer.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "media/video/encode/NALUnit.h"
#include "media/video/pipeline/ZQVideolibLoger.h"

using namespace platform;

void H264StreamAnalyzer::analyze(const std::uint8_t* b, std::uint64_t size) {
    if (!b || size < 8) return;
    const std::uint64_t l = getIntFromBigEndian(b);
    if (l > 128 || size < 8 + l) return;
    const std::uint64_t m = getIntFromBigEndian(b + 4 + l);
    if (m > 32 || size < 8 + l + m) return;
    const std::uint8_t* sps = b + 4;
    const std::uint8_t* pps = b + 8 + l;
    if (l > 0 && m > 0 && (sps[0] == 0x67 || sps[0] == 0x27) && (pps[0] == 0x68 || pps[0] == 0x28)) {
        formatDidGet_ = true;
        std::memcpy(sps_, sps, l);
        spsLength_ = l;
        std::memcpy(pps_, pps, m);
        ppsLength_ = m;
    }
    if (spsLength_ && ppsLength_) {
        CMFormatDescriptionRef f;
        if (CMFormatDescription::createFromH264ParameterSets({{sps_, sps_ + spsLength_}, {pps_, pps_ + ppsLength_}}, 4,
                                                             &f) == noErr)
            format_ = f;
    }
}

CMSampleBufferRef H264StreamAnalyzer::createSampleBuffer(const std::uint8_t* bytes, std::uint64_t size) {
    if (!format_ || !bytes) return nullptr;
    CMBlockBufferRef block;
    if (CMBlockBuffer::createWithMemoryBlock(const_cast<std::uint8_t*>(bytes), size, nullptr, &block) != noErr)
        return nullptr;
    CMSampleBufferRef sb;
    if (CMSampleBuffer::createReady(block, format_, 1, {}, {std::size_t(size)}, &sb) != noErr) return nullptr;
    return sb;
}

namespace {
std::atomic<std::int64_t> gStartCodeFrames{0};
std::atomic<std::int64_t> gPrefixedFrames{0};
}  // namespace

std::uint32_t ZMH264StreamAnalyzer::getNaluEofPosition(const std::uint8_t* b, std::uint32_t size, int len) {
    if (!b || size == 0 || size <= std::uint32_t(len)) return 0;
    for (std::uint32_t i = std::uint32_t(len); i + std::uint32_t(len) <= size; ++i) {
        if (len == 4 && b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 0 && b[i + 3] == 1) return i;
        if (len == 3 && b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) return i;
    }
    return 0;
}

ZQMediaSample::Ref ZMH264StreamAnalyzer::createMediaSample(const std::uint8_t* b, std::uint32_t size) {
    if (!b || size == 0) return nullptr;
    int scl = 0, header = 4;
    if (size >= 3 && b[0] == 0 && b[1] == 0 && b[2] == 1) {
        scl = 3;
        header = 3;
    } else if (size >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 1) {
        scl = 4;
    }
    if (size <= std::uint32_t(header)) return nullptr;
    const int type = b[header] & 0x1F;
    if (type == 1 || type == 5)
        return scl ? handleNaluIdrSliceWithStartCode(b, size, scl) : handleNaluIdrSliceNoStartCode(b, size);
    if (type == 7) return handleNaluSpsPps(b, size, scl);
    ZQV_INFO("naluType unsupport %d", type);
    return nullptr;
}

ZQMediaSample::Ref ZMH264StreamAnalyzer::makeSample(std::vector<std::uint8_t> bytes,
                                                    std::atomic<std::int64_t>& counter) {
    auto block = CMBlockBuffer::createWithCopy(bytes.data(), bytes.size());
    const std::int64_t n = counter++;
    // At a frame rate of 0 the synthetic times are no times at all.
    const auto rate = std::int32_t(framerate_);
    const CMSampleTimingInfo timing{CMTime::make(1, rate), CMTime::make(n, rate), kCMTimeInvalid};
    CMSampleBufferRef sb;
    if (CMSampleBuffer::createReady(block, format_, 1, {timing}, {bytes.size()}, &sb) != noErr) {
        ZQV_INFO("Create sample buffer failed = %d", -1);
        return nullptr;
    }
    return ZQMediaSample::initWithSampleBuffer(sb);
}

ZQMediaSample::Ref ZMH264StreamAnalyzer::handleNaluIdrSliceWithStartCode(const std::uint8_t* b, std::uint32_t size,
                                                                         int scl) {
    if (!formatAvailable_) {
        ZQV_INFO("handleNaluIdrSliceWithStartCode format description not available!! ");
        return nullptr;
    }
    // One or two units; each start code becomes the 4-byte length of its unit
    // (a 3-byte start code grows by one byte rather than eating the header).
    std::vector<std::uint8_t> out;
    const std::uint32_t eof = getNaluEofPosition(b, size, scl);
    const std::uint32_t firstEnd = eof ? eof : size;
    const std::uint32_t first = firstEnd - std::uint32_t(scl);
    out.insert(out.end(),
               {std::uint8_t(first >> 24), std::uint8_t(first >> 16), std::uint8_t(first >> 8), std::uint8_t(first)});
    out.insert(out.end(), b + scl, b + firstEnd);
    if (eof) {
        const std::uint32_t rest = size - eof - std::uint32_t(scl);
        out.insert(out.end(),
                   {std::uint8_t(rest >> 24), std::uint8_t(rest >> 16), std::uint8_t(rest >> 8), std::uint8_t(rest)});
        out.insert(out.end(), b + eof + scl, b + size);
    }
    return makeSample(std::move(out), gStartCodeFrames);
}

ZQMediaSample::Ref ZMH264StreamAnalyzer::handleNaluIdrSliceNoStartCode(const std::uint8_t* b, std::uint32_t size) {
    if (!formatAvailable_) {
        ZQV_INFO("handleNaluIdrSliceNoStartCode format description not available!! ");
        return nullptr;
    }
    return makeSample({b, b + size}, gPrefixedFrames);
}

ZQMediaSample::Ref ZMH264StreamAnalyzer::handleNaluSpsPps(const std::uint8_t* b, std::uint32_t size, int scl) {
    if (scl == 0) {
        if (size < 8) return nullptr;
        const std::uint32_t l = getIntFromBigEndian(b);
        if (std::uint64_t(l) + 8 > size) return nullptr;
        const std::uint32_t m = getIntFromBigEndian(b + 4 + l);
        if (std::uint64_t(l) + m + 8 > size) return nullptr;
        sps_.assign(b + 4, b + 4 + l);
        pps_.assign(b + 8 + l, b + 8 + l + m);
        updateSpsAndPps();
        return nullptr;
    }
    const std::uint32_t spsEnd = getNaluEofPosition(b, size, scl);
    sps_.assign(b + scl, b + (spsEnd ? spsEnd : size));
    if (!spsEnd) return nullptr;
    const std::uint8_t* p = b + spsEnd;
    const std::uint32_t left = size - spsEnd;
    const std::uint32_t ppsEnd = getNaluEofPosition(p, left, scl);
    pps_.assign(p + scl, p + (ppsEnd ? ppsEnd : left));
    updateSpsAndPps();
    if (ppsEnd) return handleNaluIdrSliceWithStartCode(p + ppsEnd, left - ppsEnd, scl);
    return nullptr;
}

void ZMH264StreamAnalyzer::updateSpsAndPps() {
    if (sps_.empty() || pps_.empty()) return;
    format_.reset();
    OSStatus st = CMFormatDescription::createFromH264ParameterSets({sps_, pps_}, 4, &format_);
    if (st != noErr) ZQV_INFO("CMVideoFormatDescriptionCreateFromH264ParameterSets failed = %d", int(st));
    formatAvailable_ = true;
}

bool SnapshotFilter::processMediaSample(const ZQMediaSample::Ref& sample, ZQMediaFilter*) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        last_ = sample;
    }
    passDownstream(sample, this);
    return true;
}

CVPixelBufferRef SnapshotFilter::lastImageBuffer() {
    std::lock_guard<std::mutex> lock(mutex_);
    auto sb = last_ ? last_->sampleBuffer() : nullptr;
    return sb ? sb->imageBuffer() : nullptr;
}

EncodedVideoFileWriter::EncodedVideoFileWriter(const std::string&) {}

EncodedVideoFileWriter::~EncodedVideoFileWriter() {
    if (file_) std::fclose(file_);
}

bool EncodedVideoFileWriter::writeH264DataToFile(const std::string& fileName, const std::uint8_t* data,
                                                 std::size_t size) {
    if (!file_) {
        const char* docs = std::getenv("XDG_DOCUMENTS_DIR");
        const char* home = std::getenv("HOME");
        std::filesystem::path dir =
            docs && *docs ? std::filesystem::path(docs) : std::filesystem::path(home ? home : ".") / "Documents";
        dir /= "zqvideolib";
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        path_ = (dir / fileName).string();
        file_ = std::fopen(path_.c_str(), "ab");
        if (!file_) return false;
    }
    std::fseek(file_, 0, SEEK_END);
    const bool ok = std::fwrite(data, 1, size, file_) == size;
    std::fflush(file_);
    return ok;
}

bool EncodedVideoFileWriter::processMediaSample(const ZQMediaSample::Ref& sample, ZQMediaFilter*) {
    auto sb = sample ? sample->sampleBuffer() : nullptr;
    if (sb && sb->dataBuffer()) {
        const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
        std::tm tm{};
        gmtime_r(&now, &tm);
        char name[64];
        // The date as it describes itself, colons and all.
        std::strftime(name, sizeof name, "%Y-%m-%d %H:%M:%S +0000.h264", &tm);
        writeH264DataToFile(name, sb->dataBuffer()->data(), sb->dataBuffer()->dataLength());
        ++frameCount_;
    }
    passDownstream(sample, this);
    return true;
}

bool Test264StreamFilter::processMediaSample(const ZQMediaSample::Ref& sample, ZQMediaFilter*) {
    auto sb = sample ? sample->sampleBuffer() : nullptr;
    if (!sb || !sb->dataBuffer()) return false;
    const std::uint8_t* data = sb->dataBuffer()->data();
    const std::size_t size = sb->dataBuffer()->dataLength();
    analyzer_.analyze(data, size);
    if (!analyzer_.formatDidGet()) return false;
    auto wrapped = ZQMediaSample::initWithSampleBuffer(analyzer_.createSampleBuffer(data, size));
    if (!wrapped) return false;
    passDownstream(wrapped, this);
    return true;
}
