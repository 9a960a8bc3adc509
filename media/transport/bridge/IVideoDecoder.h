#pragma once

#include <cstdint>

#include "media/transport/common/utils/AVframe.h"

// The media engine's video decoder as the playout sees it. decode() takes the
// frame's data; decoded frames come back through IVideoRenderNotice on the
// thread the decoder chooses.
class IVideoDecoder {
public:
    virtual ~IVideoDecoder() = default;
    // Opens the platform decoder for the codec (hardware or software is the
    // engine's choice); stopDecode forgets it, and the next frame re-creates it.
    virtual void createDecoder(uint32_t /*codecType*/, uint32_t /*micPos*/, uint32_t /*frameRate*/, bool /*live*/) {}
    virtual void stopDecode() {}
    virtual void addPendingFrame(const AVframe& frame) = 0;
    // Returns false when the frame could not be decoded; the data is released either way.
    virtual bool decode(AVframe& frame, uint32_t now) = 0;
    virtual bool isSoftDecoder() const = 0;
    // The application switched between hardware and software decoding.
    virtual void onNotifyDecoderChanged(bool /*hardware*/) {}
    // Whether the platform decoder is ready, and its kind for the application.
    virtual bool isStreamOpened() const { return true; }
    virtual uint32_t getDecodeType() const { return 0; }
};

// Render notices of one stream, from decoder output to screen.
class IVideoRenderNotice {
public:
    virtual void onFrameDecoded(AVframe& frame, uint32_t stamp) = 0;
    virtual void onFramePlaying(AVframe& frame, uint32_t now) = 0;
    virtual void onFramePlayed(uint32_t playFrameId) = 0;
    // The pipeline dropped the decoded frame instead of showing it.
    virtual void onFrameAbortDecode(AVframe& /*frame*/, uint32_t /*now*/) {}

protected:
    ~IVideoRenderNotice() = default;
};
