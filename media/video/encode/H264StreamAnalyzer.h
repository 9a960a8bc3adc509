#pragma once
// Diagnostic helpers for H.264 streams: analyzers that turn raw bytes into
// decodable sample buffers, and pass-through filters that remember the last
// picture, append coded bytes to a file, or re-wrap a stream for a decoder.
// None of the chains the system builds contains them.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/video/pipeline/ZQMediaFilter.h"

// Takes a length-prefixed SPS + PPS record, then wraps frames of that stream.
class H264StreamAnalyzer {
public:
    void analyze(const std::vector<std::uint8_t>& data) { analyze(data.data(), data.size()); }
    void analyze(const std::uint8_t* bytes, std::uint64_t size);
    // A sample buffer over the caller's bytes (not copied); none without a format.
    platform::CMSampleBufferRef createSampleBuffer(const std::uint8_t* bytes, std::uint64_t size);
    bool formatDidGet() const { return formatDidGet_; }
    void setFormatDidGet(bool v) { formatDidGet_ = v; }
    const platform::CMFormatDescriptionRef& formatDescription() const { return format_; }

private:
    platform::CMFormatDescriptionRef format_;
    std::uint8_t sps_[128] = {};
    std::uint64_t spsLength_ = 0;
    std::uint8_t pps_[32] = {};
    std::uint64_t ppsLength_ = 0;
    bool formatDidGet_ = false;
};

// Single NAL units or access units, start-code or length-prefixed: keeps SPS
// and PPS and makes one sample per slice access unit, timed from a frame rate.
class ZMH264StreamAnalyzer {
public:
    ZQMediaSample::Ref createMediaSample(const std::uint8_t* bytes, std::uint32_t size);
    static std::uint32_t getNaluEofPosition(const std::uint8_t* bytes, std::uint32_t size, int startCodeLen);

    std::uint32_t framerate() const { return framerate_; }
    void setFramerate(std::uint32_t f) { framerate_ = f; }
    const std::vector<std::uint8_t>& spsData() const { return sps_; }
    const std::vector<std::uint8_t>& ppsData() const { return pps_; }

private:
    ZQMediaSample::Ref handleNaluIdrSliceWithStartCode(const std::uint8_t* bytes, std::uint32_t size, int startCodeLen);
    ZQMediaSample::Ref handleNaluIdrSliceNoStartCode(const std::uint8_t* bytes, std::uint32_t size);
    ZQMediaSample::Ref handleNaluSpsPps(const std::uint8_t* bytes, std::uint32_t size, int startCodeLen);
    ZQMediaSample::Ref makeSample(std::vector<std::uint8_t> bytes, std::atomic<std::int64_t>& counter);
    void updateSpsAndPps();

    platform::CMFormatDescriptionRef format_;
    bool formatAvailable_ = false;
    std::uint32_t framerate_ = 25;
    std::vector<std::uint8_t> sps_, pps_;
};

// Remembers the last sample that passed.
class SnapshotFilter : public ZQMediaFilter, public ZQDownstreamLink {
public:
    bool processMediaSample(const ZQMediaSample::Ref& sample, ZQMediaFilter* from) override;
    platform::CVPixelBufferRef lastImageBuffer();

private:
    std::mutex mutex_;
    ZQMediaSample::Ref last_;
};

// Appends every sample's coded bytes to one file under the user's documents
// ("zqvideolib/<date>.h264"), named at the first write.
class EncodedVideoFileWriter : public ZQMediaFilter, public ZQDownstreamLink {
public:
    explicit EncodedVideoFileWriter(const std::string& path = {});
    ~EncodedVideoFileWriter() override;
    bool processMediaSample(const ZQMediaSample::Ref& sample, ZQMediaFilter* from) override;
    bool writeH264DataToFile(const std::string& fileName, const std::uint8_t* data, std::size_t size);
    const std::string& writeH264FilePath() const { return path_; }
    std::int32_t frameCount() const { return frameCount_; }

private:
    std::int32_t frameCount_ = 0;
    std::FILE* file_ = nullptr;
    std::string path_;
};

// Wraps the coded bytes of each sample for a decoder once the stream's
// parameter-set record has been seen.
class Test264StreamFilter : public ZQMediaFilter, public ZQDownstreamLink {
public:
    bool processMediaSample(const ZQMediaSample::Ref& sample, ZQMediaFilter* from) override;

private:
    H264StreamAnalyzer analyzer_;
};
