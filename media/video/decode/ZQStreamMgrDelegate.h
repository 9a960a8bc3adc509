#pragma once
// What the decode-side mediator needs of a remote view: hand it coded
// frames, bind a decoder to it, ask which decoder is bound, and read its
// statistics.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "media/video/pipeline/ZQMediaSample.h"

class DecoderWrapperFilter;

class ZQStreamMgrDelegate {
public:
    virtual ~ZQStreamMgrDelegate() = default;
    // The bound decoder's answer; false when none is bound.
    virtual bool processFlvData(const ZQData& data, const ZQVideoFrameDescription& desc) = 0;
    virtual void bindDecoder(std::int32_t decoderType, std::uint64_t streamId,
                             const std::shared_ptr<DecoderWrapperFilter>& decoder) = 0;
    // The bound decoder type; 0 before the first bind.
    virtual std::uint32_t getDecodeType(std::uint64_t streamId) = 0;
    virtual std::optional<std::int64_t> getDecStatisticData(const std::string& key) = 0;
    virtual std::optional<std::int64_t> getDecStatisticData(const std::string&, std::uint64_t) { return std::nullopt; }
    virtual std::optional<std::string> getStatvoStatisticData() = 0;
    virtual std::optional<std::string> getStatvoStatisticData(std::uint64_t) { return std::nullopt; }
};
