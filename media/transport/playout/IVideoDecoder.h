#pragma once

#include <cstdint>

#include "media/transport/common/utils/AVframe.h"

// The media engine's video decoder as the playout sees it. decode() takes the
// frame's data; decoded frames come back through IVideoRenderNotice on the
// thread the decoder chooses.
class IVideoDecoder {
public:
    virtual ~IVideoDecoder() = default;
    virtual void addPendingFrame(const AVframe& frame) = 0;
    // Returns false when the frame could not be decoded; the data is released either way.
    virtual bool decode(AVframe& frame, uint32_t now) = 0;
    virtual bool isSoftDecoder() const = 0;
};

// Render notices of one stream, from decoder output to screen.
class IVideoRenderNotice {
public:
    virtual void onFrameDecoded(AVframe& frame, uint32_t stamp) = 0;
    virtual void onFramePlaying(AVframe& frame, uint32_t now) = 0;
    virtual void onFramePlayed(uint32_t playFrameId) = 0;

protected:
    ~IVideoRenderNotice() = default;
};
