#pragma once
// The carrier of one video frame through the pipeline, raw or coded, with its
// timing, capture attributes, coded-stream facts and the publish
// configuration shared by every sample derived from one captured frame.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/coremedia/CoreMedia.h"

// Describes a coded frame for the decoders. Frame types are the media
// engine's: 0 I, 1 P, 2 B, 3 SEI, 4 IDR.
struct ZQVideoFrameDescription {
    std::int32_t iFrameType = 0;
    std::uint64_t iDts = 0;
    std::uint64_t iPts = 0;
    std::uint64_t streamId = 0;
    std::uint32_t iWidth = 0;
    std::uint32_t iHeight = 0;
};

// Capture attributes carried across encoders that work outside the sample
// objects (as their per-picture opaque pointer).
struct ZQSampleAttributes {
    std::int64_t cameraPosition = 0;
    std::int64_t captureOrientation = 0;
    std::int64_t videoFlag = 0;
    std::int64_t pts = 0;
    std::int64_t dts = 0;
    std::int32_t channelId = 0;
};

using ZQFilterParams = std::shared_ptr<nlohmann::json>;
using ZQData = std::shared_ptr<const std::vector<std::uint8_t>>;

class ZQMediaSample {
public:
    using Ref = std::shared_ptr<ZQMediaSample>;

    ZQMediaSample() : filterParams_(std::make_shared<nlohmann::json>(nlohmann::json::object())) {}

    // Null when the buffer is empty.
    static Ref initWithSampleBuffer(platform::CMSampleBufferRef sampleBuffer);
    // A new picture derived from `from`: its timing entry (decode time
    // invalid), its attributes and the same filter parameters object.
    static Ref initWithPixelBuffer(platform::CVPixelBufferRef pixelBuffer, const ZQMediaSample& from);
    static Ref initWithBlockBuffer(platform::CMBlockBufferRef block, platform::CMFormatDescriptionRef format,
                                   const ZQMediaSample& from);
    static Ref initWithBlockBuffer(platform::CMBlockBufferRef block, platform::CMFormatDescriptionRef format,
                                   const ZQSampleAttributes* attributes);
    // Coded input of the decoders: bytes instead of a sample buffer.
    static Ref initWithData(ZQData data, const ZQVideoFrameDescription& desc);
    // Copying a sample this way is not supported.
    static Ref initWithCopyFlag(const void*) { return nullptr; }

    void copyAttributesFrom(const ZQMediaSample& other);
    void copyAttributes(const ZQSampleAttributes* attributes);
    // A new record the caller frees with releaseAttributes() exactly once.
    ZQSampleAttributes* getAttributes() const;
    static void releaseAttributes(ZQSampleAttributes* attributes) { delete attributes; }

    platform::CMSampleBufferRef sampleBuffer() const;
    void setSampleBuffer(platform::CMSampleBufferRef buffer);
    // Never set by any initialiser.
    platform::CVPixelBufferRef DecodeFrameBuf() const;

    std::int64_t bufferFlag() const { return bufferFlag_; }
    void setBufferFlag(std::int64_t v) { bufferFlag_ = v; }
    std::int64_t naluType() const { return naluType_; }
    void setNaluType(std::int64_t v) { naluType_ = v; }
    std::int32_t channelId() const { return channelId_; }
    void setChannelId(std::int32_t v) { channelId_ = v; }
    std::int64_t cameraPosition() const { return cameraPosition_; }
    void setCameraPosition(std::int64_t v) { cameraPosition_ = v; }
    std::int64_t captureOrientation() const { return captureOrientation_; }
    void setCaptureOrientation(std::int64_t v) { captureOrientation_ = v; }
    std::int64_t videoFlag() const { return videoFlag_; }
    void setVideoFlag(std::int64_t v) { videoFlag_ = v; }
    std::uint64_t pts() const { return pts_; }
    void setPts(std::uint64_t v) { pts_ = v; }
    std::uint64_t dts() const { return dts_; }
    void setDts(std::uint64_t v) { dts_ = v; }
    std::uint32_t decodedStamp() const { return decodedStamp_; }
    void setDecodedStamp(std::uint32_t v) { decodedStamp_ = v; }
    std::uint64_t streamId() const { return streamId_; }
    void setStreamId(std::uint64_t v) { streamId_ = v; }
    std::uint64_t codetype() const { return codetype_; }
    void setCodetype(std::uint64_t v) { codetype_ = v; }
    const ZQFilterParams& filterParams() const { return filterParams_; }
    void setFilterParams(ZQFilterParams p) { filterParams_ = std::move(p); }
    const ZQData& flvData() const { return flvData_; }
    void setFlvData(ZQData d) { flvData_ = std::move(d); }
    const ZQVideoFrameDescription& frameDescForDecoder() const { return frameDesc_; }
    void setFrameDescForDecoder(const ZQVideoFrameDescription& d) { frameDesc_ = d; }
    bool shouldNotRende() const { return shouldNotRende_; }
    void setShouldNotRende(bool v) { shouldNotRende_ = v; }
    const ZQData& extraData() const { return extraData_; }
    void setExtraData(ZQData d) { extraData_ = std::move(d); }
    const nlohmann::json& metaDatas() const { return metaDatas_; }
    void setMetaDatas(nlohmann::json m) { metaDatas_ = std::move(m); }

private:
    mutable std::mutex bufferMutex_;
    platform::CMSampleBufferRef sampleBuffer_;
    platform::CVPixelBufferRef decodeFrameBuf_;
    std::int64_t bufferFlag_ = 0;
    std::int64_t naluType_ = 0;
    std::int32_t channelId_ = 0;
    std::int64_t cameraPosition_ = 0;
    std::int64_t captureOrientation_ = 0;
    std::int64_t videoFlag_ = 0;
    std::uint64_t pts_ = 0;
    std::uint64_t dts_ = 0;
    std::uint32_t decodedStamp_ = 0;
    std::uint64_t streamId_ = 0;
    std::uint64_t codetype_ = 0;
    ZQFilterParams filterParams_;
    ZQData flvData_;
    ZQVideoFrameDescription frameDesc_;
    bool shouldNotRende_ = false;
    ZQData extraData_;
    nlohmann::json metaDatas_ = nlohmann::json::array();
};
