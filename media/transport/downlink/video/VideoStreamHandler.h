#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

#include "media/transport/downlink/AudioPullRecvHandle.h"
#include "media/transport/downlink/video/VideoPacketHandler.h"
#include "media/transport/sync/IMediaSyncerModuleParent.h"
#include "media/transport/videoplay/VideoPlayHandler.h"

// One subscribed video stream as the rest of the transport sees it: answers
// by forwarding to the stream's play handler, its jitter buffer and its
// packet handler, which it keeps alive while it lives. Counted; the last
// release deletes it. No lock of its own: what it forwards to guards itself.
class VideoStreamHandler : public IVideoStreamHandler {
public:
    VideoStreamHandler(comptr<VideoPlayHandler> play, std::shared_ptr<VideoPacketHandler> packets);
    virtual ~VideoStreamHandler();

    void addRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void release() {
        if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }

    // IVideoStreamHandler.
    uint32_t getSpeakerUid() override { return m_play->getSpeakerUid(); }
    void getJitterBufferInfo(JitterBufferInfo& out, uint32_t now) override { m_jitter->getJitterBufferInfo(out, now); }
    int32_t getOverFlowBuffer(uint32_t now) override { return m_jitter->getOverFlowBuffer(now); }
    void setCutBufferStatus(bool on) override { m_jitter->setCutBufferStatus(on); }
    bool isFastPlayHightQualityMode() override { return m_jitter->isFastPlayHightQualityMode(); }
    void setAVSync(bool on) override { m_jitter->setAVSync(on); }
    void setVideoSenceSyncIgnoreBadQualityStamp(uint32_t now) override {
        m_play->getVideoSenceQuality().setSyncIgnoreBadQualityStamp(now);
    }
    void setRenderSenceSyncIgnoreBadQualityStamp(uint32_t now) override {
        m_play->getRenderSenceQuality().setSyncIgnoreBadQualityStamp(now);
    }
    void rejudgeDecodeDelta() override { m_jitter->rejudgeDecodeDelta(); }
    void changeDecodeDelta(uint32_t target, bool firstSync) override { m_jitter->changeDecodeDelta(target, firstSync); }
    uint32_t getFristNormalCaptureStamp() override { return m_jitter->getFristNormalCaptureStamp(); }
    void resetVideoRenderDelta(uint32_t stamp) override { m_play->getPlayTracer().resetVideoRenderDelta(stamp); }
    void setPartnerJitterBuffer(const JitterBufferInfo& info) override { m_jitter->setPartnerJitterBuffer(info); }
    int32_t getExternalJitter() override { return static_cast<int32_t>(m_jitter->getExternalJitter()); }
    uint32_t getReadyPlayTime() override { return m_jitter->getReadyPlayTime(); }
    uint32_t getMaxNetTargetJitter(uint32_t now) override { return m_jitter->getMaxNetTargetJitter(now); }
    void updateSyncTargetJitter(uint32_t now, uint32_t target) override {
        m_play->getVideoStreamHolder()->getJitterBuffer().updateSyncTargetJitter(now, target);
    }
    uint32_t getCutdownVideoJitterFrameId(uint32_t ms) override { return m_jitter->getCutdownVideoJitterFrameId(ms); }
    uint32_t tryCutdownVideoJitterBuffer(uint32_t frameId) override {
        return m_jitter->tryCutdownVideoJitterBuffer(frameId);
    }

    // The rest of the stream's face.
    uint32_t getPublisherId() { return m_play->getPublisherId(); }
    uint32_t getFromWhere() { return m_play->getFromWhere(); }
    uint64_t getStreamId() { return m_play->getStreamId(); }
    IVideoDecoder* getVideoDecoder() { return m_play->getDecoder(); }
    void getStreamOrGroupKey(std::string& out) { m_play->getStreamOrGroupKey(out); }
    void getStreamKey(std::string& out) { m_play->getStreamKey(out); }
    void getGroupKey(std::string& out) { m_play->getGroupKey(out); }
    bool recvSubscribeRes() { return m_play->isSubscribeRes(); }
    bool isAppSubcribe() { return m_play->isAppSubcribe(); }
    bool isEnablePartnerFastPlayHighQuality() { return m_jitter->enablePartnerFastPlayHighQuality(); }
    uint32_t getMinBuffer() { return m_play->getMinBuffer(); }
    uint32_t getRecvFastAccessInterv() { return m_jitter->getRecvFastAccessInterv(); }
    uint32_t getBufferPlayTime(uint32_t now) { return m_jitter->getBufferPlayTime(now); }
    void updatePartnerJitterBufferInfo(uint32_t value) {
        m_play->getAVSyncChecker().updatePartnerJitterBufferInfo(value);
    }
    void updateRttInfo(uint32_t speakerRtt, uint32_t ownRtt) { m_packets->updateRttInfo(speakerRtt, ownRtt); }
    VideoPacketHandler& packetHandler() { return *m_packets; }

    // The stream's error type from its statistics (item number to value;
    // items read and missing are entered as 0); the checker is reset after.
    uint32_t assambleStreamErrorType(std::map<uint32_t, uint32_t>& stats, std::map<uint32_t, uint32_t>& stats2);

private:
    std::atomic<uint32_t> m_refs{0};
    comptr<VideoPlayHandler> m_play;
    std::shared_ptr<VideoPacketHandler> m_packets;
    JitterBuffer* m_jitter;
};
