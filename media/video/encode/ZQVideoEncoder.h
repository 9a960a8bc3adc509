#pragma once
// The contract every encode filter offers the encoder selector. Encoders are
// also filters: processMediaSample() encodes one raw sample (false when it
// could not) and hands each encoded sample downstream with itself as sender.
// The software encoders deliver on the encode-callback queue they are given
// (directly when none is set).

#include <cstdint>
#include <memory>
#include <utility>

#include "media/video/pipeline/ZQMediaFilter.h"
#include "platform/dispatch/DispatchQueue.h"

class ZQVideoEncoder : public ZQMediaFilter, public ZQDownstreamLink {
public:
    // Switching off destroys the session at once when no encode is running,
    // else when the running encode ends. The same value again does nothing.
    virtual void enableEncode(bool enable) = 0;
    // The next encoded frame becomes a key frame.
    virtual void requestKeyFrame() = 0;
    // Destroys the session under the encoder's lock; the next frame creates one.
    virtual void destroyEncoderForChange() = 0;
    // Keeping of I420 copies (at most four) for the quality meter.
    virtual void saveEncYuvData(bool save) = 0;
    virtual void removeYuvDataWithPts(std::uint64_t pts) = 0;
    virtual const std::uint8_t* getYuvDataWithPts(std::uint64_t pts) = 0;
    virtual std::pair<double, double> getYuvWidthAndHeight() = 0;
    virtual void setEncodeCallbackQueue(std::shared_ptr<platform::DispatchQueue> queue) = 0;
};
