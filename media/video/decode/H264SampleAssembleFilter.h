#pragma once
// Turns H.264 pieces pushed one call at a time (parameter sets as bare NAL
// units, frames as 4-byte length-prefixed units, IDR frames optionally
// opening with an in-band delimiter and their own parameter sets) into coded
// samples a decoder takes: the current SPS and PPS become the format, frames
// that cannot be decoded yet are dropped, and the first IDR frame of a new
// format is flagged so the decoder starts a new session.

#include <cstdint>
#include <vector>

#include "media/video/pipeline/ZQMediaFilter.h"

class H264SampleAssembleFilter : public ZQDownstreamLink {
public:
    static constexpr std::size_t kMaxSps = 1024, kMaxPps = 128;

    void oneEncodedFrameData(const std::uint8_t* data, std::int32_t length, std::int64_t frameType, std::int64_t pts,
                             std::int64_t dts);
    // The next piece starts from scratch: new parameter sets are awaited.
    void resync() { toResync_ = true; }
    bool toResync() const { return toResync_; }
    void setToResync(bool v) { toResync_ = v; }
    const platform::CMFormatDescriptionRef& formatDescription() const { return formatDescription_; }

private:
    bool keepParameterSet(const std::uint8_t* data, std::int32_t length, std::vector<std::uint8_t>& kept,
                          std::size_t limit, const char* what);

    platform::CMFormatDescriptionRef formatDescription_;
    std::vector<std::uint8_t> sps_, pps_;
    bool parameterSetChanged_ = false;
    bool toResync_ = true;
};
