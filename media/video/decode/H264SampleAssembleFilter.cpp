#include "media/video/decode/H264SampleAssembleFilter.h"

#include "media/video/pipeline/ZQVideolibLoger.h"

namespace {

std::uint32_t bigEndian32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// 00 00 00 n 09 10: a length-prefixed access unit delimiter.
bool startsWithInBandHeader(const std::uint8_t* data, std::int32_t length) {
    return length >= 6 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[4] == 0x09 && data[5] == 0x10;
}

}  // namespace

bool H264SampleAssembleFilter::keepParameterSet(const std::uint8_t* data, std::int32_t length,
                                                std::vector<std::uint8_t>& kept, std::size_t limit, const char* what) {
    if (length < 1 || std::size_t(length) > limit || !data) {
        ZQV_INFO("H264SampleAssembleFilter invalid %s length : %d", what, length);
        return false;
    }
    if (kept.size() == std::size_t(length) && std::equal(kept.begin(), kept.end(), data)) return false;
    kept.assign(data, data + length);
    parameterSetChanged_ = true;
    return true;
}

void H264SampleAssembleFilter::oneEncodedFrameData(const std::uint8_t* data, std::int32_t length,
                                                   std::int64_t frameType, std::int64_t pts, std::int64_t dts) {
    if (toResync_) {
        sps_.clear();
        pps_.clear();
        formatDescription_.reset();
        toResync_ = false;
    }
    if (frameType == 10008) {
        keepParameterSet(data, length, pps_, kMaxPps, "PPS");
        return;
    }
    if (frameType == 10007) {
        keepParameterSet(data, length, sps_, kMaxSps, "SPS");
        return;
    }
    // A frame of no bytes is still a frame; only lengths no buffer can back
    // are refused.
    if (length < 0 || (!data && length != 0)) return;
    const bool idr = frameType == 10005;
    const bool inBand = idr && startsWithInBandHeader(data, length);
    // The in-band header's own sets: 6 bytes of delimiter, then each set
    // behind a 4-byte length.
    std::uint32_t spsLen = 0, ppsLen = 0;
    if (inBand) {
        if (length < 10) return;
        spsLen = bigEndian32(data + 6);
        if (spsLen == 0 || spsLen > kMaxSps || std::size_t(length) < 14 + std::size_t(spsLen)) return;
        ppsLen = bigEndian32(data + 10 + spsLen);
        if (ppsLen == 0 || ppsLen > kMaxPps || std::size_t(length) < 14 + std::size_t(spsLen) + ppsLen) return;
    }
    bool newFormat = false;
    const bool useCurrent = formatDescription_ && (!idr || !parameterSetChanged_);
    if (!useCurrent) {
        if (!formatDescription_ && !idr) return;
        if (idr && !sps_.empty() && !pps_.empty()) {
            if (inBand) {
                sps_.assign(data + 10, data + 10 + spsLen);
                pps_.assign(data + 14 + spsLen, data + 14 + spsLen + ppsLen);
            }
            formatDescription_.reset();
            platform::CMFormatDescriptionRef format;
            if (platform::CMFormatDescription::createFromH264ParameterSets({sps_, pps_}, 4, &format) !=
                    platform::noErr ||
                !format)
                return;
            formatDescription_ = format;
            parameterSetChanged_ = false;
            newFormat = true;
        }
    }
    const std::size_t skip = inBand ? 14 + std::size_t(spsLen) + ppsLen : 0;
    if (!formatDescription_) return;
    const std::uint8_t* frame = data + skip;
    const std::size_t frameLength = std::size_t(length) - skip;
    const std::int64_t code = (frameLength > 4 && frame[4] == 0x01) ? 10001 : frameType;
    ZQSampleAttributes attributes;
    attributes.cameraPosition = 1;
    attributes.captureOrientation = 3;
    attributes.videoFlag = newFormat ? 2 : 0;
    attributes.pts = pts;
    attributes.dts = dts;
    attributes.channelId = 0;
    auto sample = ZQMediaSample::initWithBlockBuffer(platform::CMBlockBuffer::createWithCopy(frame, frameLength),
                                                     formatDescription_, &attributes);
    if (!sample) return;
    sample->setNaluType(code);
    passDownstream(sample, nullptr);
}
