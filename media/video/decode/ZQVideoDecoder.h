#pragma once
// The contract of the receive side's decoders: decode one coded sample,
// synchronously, and hand the picture downstream as a new sample before
// returning; keep the latest picture for the quality meter on request.

#include <cstdint>

#include "media/video/pipeline/ZQMediaFilter.h"

class ZQVideoDecoder : public ZQMediaFilter, public ZQDownstreamLink {
public:
    virtual void saveDecYuvData(bool save) = 0;
    virtual platform::CVPixelBufferRef getDecYuvData() = 0;
    virtual void removeDecYuvData() = 0;
    virtual void setStreamid(std::uint64_t streamId) = 0;
};
