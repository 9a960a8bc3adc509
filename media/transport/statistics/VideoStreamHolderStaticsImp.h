#pragma once

#include <cstdint>

#include "media/transport/common/tools/RefCounter.h"
#include "media/transport/extend/handle/IVideoStreamHolderStatics.h"
#include "media/transport/statistics/VideoDLStatics.h"

// One played stream's statistics receiver: what the stream's holder, play
// tracer and render check report goes into the stream's downlink record,
// the first-video measurement and the process-wide video statistics. The
// record is the one the registry holds for the stream when the receiver is
// made (made there if missing) and stays with the receiver; the two
// singletons are looked up on each call, so a receiver that outlives the
// statistics module only loses its calls.
class VideoStreamHolderStaticsImp final : public IVideoStreamHolderStatics {
public:
    explicit VideoStreamHolderStaticsImp(uint64_t streamId);

    // The process's source of receivers; set once by the video statistics
    // and living as long as the program.
    static IVideoStreamHolderStaticsSource* source();

    const comptr<IVideoDLStatics>& record() const { return m_record; }

    void onRecvVideoFrame(bool keyFrame, bool fastAccess, uint32_t recvStamp, uint32_t pts,
                          uint32_t captureStamp) override;
    void addRecvFrameCount(bool isBFrame) override;
    void addVideoLatePlayCnt() override;
    void addPendingFrameCount() override;
    void setVideoPendingCnt(uint32_t count) override;
    void addPushToDecodeFrameCount() override;
    void addVideoDecodeDiscardCount() override;
    void setDiscardPFrame() override;
    void addVideoRawDiscardCount() override;
    void addLossCount(uint32_t count) override;
    void addDecodedFrameCount() override;
    void addFrameDecodeSpent(uint32_t ms) override;
    void addPushToRenderFrameCount() override;
    void addFrameRenderSpent(uint32_t ms) override;
    void addRenderFrameCount() override;
    void addAbortDecodeFrameCount() override;
    void addDecodeFailedFrameCount() override;
    uint32_t regetDecodeFailedCount() override;
    void addDecodeUse(uint32_t ms) override;
    void onNewRecvJitter(uint32_t jitter) override;
    void updateFrameDtsAndToDecodets(uint32_t dts, uint32_t now) override;
    void onFirstVideoFrameToPending(uint32_t now) override;
    void onFirstVideoFramePrepareDecode(uint32_t now) override;
    void onFirstVideoFrameDecoded(uint32_t stamp) override;
    void onFirstVideoFramePlayed(uint32_t now) override;
    void onPlayStartToApp(uint32_t now) override;
    bool takeWatchDelay(uint32_t now, uint32_t& delay, uint32_t& subscribeDelta) override;
    void addPlayCount() override;
    void addPlayDelay(uint32_t ms) override;
    void onVideoFrameDrawn() override;
    void onBadQualityFrame(uint32_t level, uint32_t noVideo) override;
    void addVideoNoDrawPeriod(uint32_t ms) override;
    void onUserStall() override;
    void onFrameRendered(uint32_t pendingStamp, uint32_t renderStamp, uint32_t pts) override;
    void onRenderSenseQuality(uint32_t level) override;
    void addVideoPlayDelta(uint32_t delta, uint32_t captureStamp, uint32_t renderStamp, bool fastAccess) override;
    void onFrameCaptureToRender(uint32_t speakerUid, uint32_t captureStamp, uint32_t renderStamp) override;
    void takeCaptureToPlayDelays(uint32_t speakerUid) override;

private:
    const uint64_t m_streamId;
    comptr<IVideoDLStatics> m_record;
};
