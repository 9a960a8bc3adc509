#pragma once

#include <cstdint>

// What one played stream's holder tells the download statistics and the
// application about its frames. Every operation does nothing by default, so
// a stream without statistics simply skips these steps.
class IVideoStreamHolderStatics {
public:
    // Per-frame counters of the stream's download statistics.
    virtual void addRecvFrameCount(bool /*isBFrame*/) {}
    virtual void addVideoLatePlayCnt() {}
    virtual void addPendingFrameCount() {}
    virtual void setVideoPendingCnt(uint32_t /*count*/) {}
    virtual void addPushToDecodeFrameCount() {}
    virtual void addVideoDecodeDiscardCount() {}
    virtual void setDiscardPFrame() {}
    virtual void addVideoRawDiscardCount() {}
    virtual void addLossCount(uint32_t /*count*/) {}
    virtual void addDecodedFrameCount() {}
    virtual void addFrameDecodeSpent(uint32_t /*ms*/) {}
    virtual void addPushToRenderFrameCount() {}
    virtual void addFrameRenderSpent(uint32_t /*ms*/) {}
    virtual void addRenderFrameCount() {}
    virtual void addAbortDecodeFrameCount() {}
    virtual void addDecodeFailedFrameCount() {}
    virtual void addDecodeUse(uint32_t /*ms*/) {}
    // Milestones towards the stream's first shown frame.
    virtual void onFirstVideoFrameToPending(uint32_t /*now*/) {}
    virtual void onFirstVideoFramePrepareDecode(uint32_t /*now*/) {}
    virtual void onFirstVideoFrameDecoded(uint32_t /*stamp*/) {}
    // The periodic play status for the application: frames taken for
    // decoding, lost on the network and dropped before the decoder since the
    // last report. Only sent while the stream is subscribed.
    virtual bool isStreamSubscribed() { return true; }
    virtual void notifyPlayStatus(uint64_t /*streamId*/, uint32_t /*elapsed*/, uint32_t /*frameRate*/,
                                  uint32_t /*played*/, uint32_t /*netLoss*/, uint32_t /*discarded*/) {}

protected:
    ~IVideoStreamHolderStatics() = default;
};
