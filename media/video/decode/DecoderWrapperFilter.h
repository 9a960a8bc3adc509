#pragma once
// The decoder of one remote stream as the rest of the system sees it: one
// concrete decoder chosen by type, with statistics stages before and after it.
// Coded frames arrive as the engine's bytes (key frames: a little-endian
// header length, the parameter sets and an FLV video tag; other frames the
// tag alone) and are turned into the input the decoder expects.
//
// Decoder types: 0 hardware H.264, 1 FFmpeg H.264, 2 hardware HEVC,
// 3 software HEVC. Without hardware HEVC decoding type 2 becomes 3.
//
// Chain: preDecodeStatistic -> decoderPreProcess -> decoder ->
// decodeOutStatistic -> downstream (the view's pre-render statistics).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/video/capture/VideoStatisticFilter.h"
#include "media/video/decode/ZQVideoDecoder.h"
#include "media/video/encode/HevcHeadersPaser.h"
#include "media/video/encode/NALUnit.h"
#include "media/video/pipeline/ZQVTimeCostCalculator.h"

// Hands samples on unchanged; a place for work before the decoder.
class DecoderPreProcessFilter : public ZQMediaFilter, public ZQDownstreamLink {
public:
    bool processMediaSample(const ZQMediaSample::Ref& sample, ZQMediaFilter*) override {
        return passDownstream(sample, this);
    }
};

inline constexpr const char* kVLStatistic_DecodeWidth = "kVLStatistic_DecodeWidth";
inline constexpr const char* kVLStatistic_DecodeHeight = "kVLStatistic_DecodeHeight";
inline constexpr const char* kVLStatistic_DecodeFrameRate = "kVLStatistic_DecodeFrameRate";
inline constexpr const char* kVLStatistic_DecodeBitrate = "kVLStatistic_DecodeBitrate";

class DecoderWrapperFilter : public std::enable_shared_from_this<DecoderWrapperFilter> {
public:
    DecoderWrapperFilter();
    ~DecoderWrapperFilter();

    void setDecoderType(std::int32_t type);
    std::int32_t getDecoderType() const { return decoderType_; }
    void setStreamid(std::uint64_t streamId);
    std::uint64_t streamid() const { return streamid_; }
    void setDownstream(const std::shared_ptr<ZQMediaFilter>& downstream);
    std::shared_ptr<ZQMediaFilter> downstream() const { return downstream_.lock(); }

    bool processFlvData(const ZQData& data, ZQVideoFrameDescription desc, ZQMediaFilter* from);
    bool processMediaSample(const ZQMediaSample::Ref& sample, std::int32_t frameType, ZQMediaFilter* from);
    void reportStatisticData();
    std::optional<std::int64_t> getDecStatisticData(const std::string& key);
    std::string getStatvoStatisticData();

    std::shared_ptr<ZQVideoDecoder> decoder() const { return decoder_; }
    const std::string& staticString() const { return staticString_; }
    std::uint64_t frameCount() const { return frameCount_; }
    static const char* reportName(std::int32_t type);

    // ---- coded-frame layout to decoder input ----
    platform::CMSampleBufferRef createSampleBufferRefFromFlvData(const std::uint8_t* data, std::uint32_t length,
                                                                 std::int32_t* frameType);
    platform::CMSampleBufferRef createVT265SampleBufferRefFromFlvData(const std::uint8_t* data, std::uint32_t length,
                                                                      std::int32_t frameType);
    static std::int32_t getFlvDataLen(const std::uint8_t* tag);
    void updateSpsAndPps(const std::uint8_t* sps, std::size_t spsLen, const std::uint8_t* pps, std::size_t ppsLen);
    void ParserAndUpdateVpsSpsPps(const std::uint8_t* header, std::int32_t length);
    platform::CMSampleBufferRef handleH264VideoData(const std::uint8_t* data, std::int32_t length);
    platform::CMSampleBufferRef handleH265VideoData(const std::uint8_t* data, std::int32_t length,
                                                    std::int32_t frameType);
    void parseSyntax(hevcHeadersPaser* parser, NALUnitHevc* nalu);
    static std::int32_t intToBigEndia(std::int32_t v);
    static std::vector<std::uint8_t> valueForLengthString(std::uint64_t v);

    const std::vector<std::uint8_t>& vps() const { return vps_; }
    const std::vector<std::uint8_t>& sps() const { return sps_; }
    const std::vector<std::uint8_t>& pps() const { return pps_; }
    std::int32_t realFrameType() const { return realFrameType_; }

private:
    platform::CMSampleBufferRef makeSampleBuffer(std::vector<std::uint8_t> output, bool hevc);
    void updateGopTrace(std::int32_t type, std::uint64_t pts);

    std::vector<std::uint8_t> vps_, sps_, pps_;
    std::int32_t decoderType_ = -1;
    std::shared_ptr<ZQVideoDecoder> decoder_;
    std::shared_ptr<DecoderPreProcessFilter> decoderPreProcess_;
    std::shared_ptr<VideoStatisticFilter> preDecodeStatistic_;
    std::shared_ptr<VideoStatisticFilter> decodeOutStatistic_;
    std::uint64_t streamid_ = 0;
    std::uint64_t frameCount_ = 0;
    std::unique_ptr<SliceHeader> pSlice_;
    std::unique_ptr<hevcHeadersPaser> hevcPaser_;
    std::uint32_t pCount_ = 0, bCount_ = 0, gopNum_ = 0;
    std::string staticString_;
    std::int32_t realFrameType_ = 0;
    ZQVTimeCostCalculator timeCost_{10000, 50, "VideoDecode"};
    std::weak_ptr<ZQMediaFilter> downstream_;
};
