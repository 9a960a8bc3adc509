#pragma once

#include <atomic>
#include <cstdint>

// What one played stream's holder tells the download statistics and the
// application about its frames. Every operation does nothing by default, so
// a stream without statistics simply skips these steps.
class IVideoStreamHolderStatics {
public:
    // A frame assembled from the network reached the stream: whether it is
    // a key frame and part of the fast-access burst, its receive stamp and
    // its play and capture stamps (sender clock).
    virtual void onRecvVideoFrame(bool /*keyFrame*/, bool /*fastAccess*/, uint32_t /*recvStamp*/, uint32_t /*pts*/,
                                  uint32_t /*captureStamp*/) {}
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
    // The frames counted by addDecodeFailedFrameCount since the last call;
    // the count starts again from 0.
    virtual uint32_t regetDecodeFailedCount() { return 0; }
    virtual void addDecodeUse(uint32_t /*ms*/) {}
    // Milestones towards the stream's first shown frame.
    virtual void onFirstVideoFrameToPending(uint32_t /*now*/) {}
    virtual void onFirstVideoFramePrepareDecode(uint32_t /*now*/) {}
    virtual void onFirstVideoFrameDecoded(uint32_t /*stamp*/) {}
    // The subscribed stream's first frame went to play.
    virtual void onFirstVideoFramePlayed(uint32_t /*now*/) {}
    // The application was told that the stream plays: at its first frame,
    // or later when that notice was held back for a while.
    virtual void onPlayStartToApp(uint32_t /*now*/) {}
    // A frame went to play while the viewer waits for the stream it asked
    // to watch: the wait, less the part spent before the subscribe when
    // that took half a second or more, is the stream's watch delay. Gives
    // the delay and that subscribe part; false when no wait is pending.
    // Measured once per subscription.
    virtual bool takeWatchDelay(uint32_t /*now*/, uint32_t& /*delay*/, uint32_t& /*subscribeDelta*/) { return false; }
    // The periodic play status for the application: frames taken for
    // decoding, lost on the network and dropped before the decoder since the
    // last report. Only sent while the stream is subscribed.
    virtual bool isStreamSubscribed() { return true; }
    virtual void notifyPlayStatus(uint64_t /*streamId*/, uint32_t /*elapsed*/, uint32_t /*frameRate*/,
                                  uint32_t /*played*/, uint32_t /*netLoss*/, uint32_t /*discarded*/) {}
    // What the stream's play path sees after the holder: a frame handed to
    // play with its receive-to-play delay (0: not measured, as for
    // fast-access frames), a drawn frame, a frame the sense-quality check
    // rated bad with its level and no-video interval, a draw gap, and a
    // stall the viewer saw (a render long after the one before).
    virtual void addPlayCount() {}
    virtual void addPlayDelay(uint32_t /*ms*/) {}
    virtual void onVideoFrameDrawn() {}
    virtual void onBadQualityFrame(uint32_t /*level*/, uint32_t /*noVideo*/) {}
    virtual void addVideoNoDrawPeriod(uint32_t /*ms*/) {}
    virtual void onUserStall() {}
    // A drawn frame's stamps: when it entered the pending list, when it
    // was rendered, its play stamp; the render check's verdict on it
    // (0 good); its render-to-play delta with the capture stamp it was
    // shown for.
    virtual void onFrameRendered(uint32_t /*pendingStamp*/, uint32_t /*renderStamp*/, uint32_t /*pts*/) {}
    virtual void onRenderSenseQuality(uint32_t /*level*/) {}
    virtual void addVideoPlayDelta(uint32_t /*delta*/, uint32_t /*captureStamp*/, uint32_t /*renderStamp*/,
                                   bool /*fastAccess*/) {}
    // A drawn frame outside the fast-access burst: the capture stamp it was
    // shown for (the speaker's clock) and its render stamp (ours).
    virtual void onFrameCaptureToRender(uint32_t /*speakerUid*/, uint32_t /*captureStamp*/, uint32_t /*renderStamp*/) {}
    // Once a second: the capture-to-play pairs collected since the last call
    // become the stream's total-delay samples (the speaker's clock mapped
    // onto ours).
    virtual void takeCaptureToPlayDelays(uint32_t /*speakerUid*/) {}
    // The jitter buffer's new receive-jitter sample, and each frame handed
    // to the decoder (its capture stamp and the tick).
    virtual void onNewRecvJitter(uint32_t /*jitter*/) {}
    virtual void updateFrameDtsAndToDecodets(uint32_t /*dts*/, uint32_t /*now*/) {}

protected:
    ~IVideoStreamHolderStatics() = default;
};

// Where a played stream finds its statistics receiver. The statistics
// install one source for the process (it must outlive every stream made
// after it is set); without one a stream's calls go nowhere.
class IVideoStreamHolderStaticsSource {
public:
    static IVideoStreamHolderStaticsSource* processSource() { return s_process.load(std::memory_order_acquire); }
    static void setProcessSource(IVideoStreamHolderStaticsSource* s) { s_process.store(s, std::memory_order_release); }

    // A receiver of the stream's statistics (null: none), kept until it is
    // given back with releaseStatics.
    virtual IVideoStreamHolderStatics* acquireStatics(uint64_t streamId) = 0;
    virtual void releaseStatics(IVideoStreamHolderStatics* statics) = 0;

protected:
    ~IVideoStreamHolderStaticsSource() = default;

private:
    static inline std::atomic<IVideoStreamHolderStaticsSource*> s_process{nullptr};
};
