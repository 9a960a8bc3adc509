#pragma once

#include <cstdint>

#include "media/transport/jitter/JitterTypes.h"

// The audio downlink's per-publisher handler as the video side's sync sees it.
class IAudioStreamHandler {
public:
    virtual void getJitterBufferInfo(JitterBufferInfo& out, uint32_t now) = 0;
    virtual void setPartnerJitterBuffer(const JitterBufferInfo& info) = 0;
    virtual bool isAVSync() = 0;
    // Time from an audio frame's due time to its playing, ms; 0 when unknown.
    virtual uint32_t getRenderDelta(uint32_t now) = 0;
    virtual uint32_t getLateOutBufferInterval() = 0;
    virtual uint32_t getBeforeHandDecodeInterval() = 0;

protected:
    ~IAudioStreamHandler() = default;
};
