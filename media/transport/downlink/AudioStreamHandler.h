#pragma once

#include <cstdint>

#include "media/transport/downlink/AudioPullRecvHandle.h"
#include "media/transport/sync/IAudioStreamHandler.h"

// One speaker's playout state as the audio/video synchronisation sees it:
// a counted view of his pull handle and its jitter buffer.
class AudioStreamHandler : public IAudioStreamHandler {
public:
    explicit AudioStreamHandler(comptr<AudioPullRecvHandle> handle)
        : m_handle(std::move(handle)), m_buffer(m_handle->getJitterBuffer()) {}

    uint64_t getStreamId() const override { return m_handle->getStreamId(); }
    void getJitterBufferInfo(JitterBufferInfo& out, uint32_t now) override { m_buffer->getJitterBufferInfo(out, now); }
    bool getAudioEnableFPHQMode(uint64_t videoStreamId) const override {
        return m_handle->isAudioEnableFPHQMode(videoStreamId);
    }
    bool isAVSync() const override { return m_buffer->isAVSync(); }
    int32_t getOverFlowBuffer(uint32_t now) override { return m_buffer->getOverFlowBuffer(now); }
    uint32_t getRundantBufferTime() override { return m_buffer->getRundantBufferTime(); }
    uint32_t getFristNormalCaptureStamp() override { return m_buffer->getFristNormalCaptureStamp(); }
    int32_t getExternalJitter() const override { return static_cast<int32_t>(m_buffer->getExternalJitter()); }
    uint32_t getReadyPlayTime() const override { return m_buffer->getReadyPlayTime(); }
    uint32_t getPlayBufferTime() const override { return m_handle->getPlayBufferTime(); }
    uint32_t getReadyPlayInJitterBuffer(uint32_t now, uint32_t playBufferMs, uint32_t& target) const override {
        return m_handle->getReadyPlayInJitterBuffer(now, playBufferMs, target);
    }
    uint32_t getRecvFastAccessInterv() const override { return m_buffer->getRecvFastAccessInterv(); }
    uint32_t getRenderDelta(uint32_t now) const override { return m_handle->getRenderDelta(now); }
    uint32_t getLateOutBufferInterval() const override { return m_handle->getLateOutBufferIntervalValue(); }
    uint32_t getBeforeHandDecodeInterval() const override { return m_buffer->getBeforeHandDecodeInterval(); }
    uint64_t getSyncVideoStreamId() const override { return m_handle->getSyncVideoStreamId(); }
    void setAVSync(bool on) override { m_buffer->setAVSync(on); }
    void setCutBufferStatus(bool on) override { m_buffer->setCutBufferStatus(on); }
    void setPartnerJitterBuffer(const JitterBufferInfo& info) override { m_buffer->setPartnerJitterBuffer(info); }
    void updateAudioSyncTargetJitter(uint32_t value, uint32_t target) override {
        m_buffer->updateSyncTargetJitter(value, target);
    }
    void resetAudioRenderDelta(uint32_t stamp) override { m_handle->resetAudioRenderDelta(stamp); }
    void cutdownJitterBuffer(uint32_t delta, uint32_t now) override { m_buffer->cutdownJitterBuffer(delta, now); }
    void cutdownJitterBufferTime(uint32_t ms, uint32_t now) override { m_buffer->cutdownJitterBufferTime(ms, now); }
    void changeDecodeDelta(uint32_t target, bool force) override { m_buffer->changeDecodeDelta(target, force); }
    void switchToHasVideoMode(uint32_t appId, uint64_t videoStreamId, uint32_t minBuffer, bool fastPlayHQ) override {
        m_handle->switchToHasVideoMode(appId, videoStreamId, minBuffer, fastPlayHQ);
    }
    void switchToNoVideoMode() override { m_handle->switchToNoVideoMode(); }
    void updateResendJitter(uint32_t r) override { m_buffer->updateResendJitter(r); }
    void forceIncreaseDecodeDelta(uint32_t add) override { m_buffer->forceIncreaseDecodeDelta(add); }
    void resetAvSyncStatus() override { m_handle->resetAvSyncStatus(); }
    void setAudioAccelerate(uint32_t now, bool on, bool add, int32_t ms) override {
        m_handle->setAudioAccelerate(now, on, add, ms);
    }

    uint32_t getResendJitter() const { return m_buffer->getResendJitter(); }
    uint32_t getSpeakerUid() const override { return m_handle->getAudioSpeaker(); }

private:
    comptr<AudioPullRecvHandle> m_handle;
    AudioJitterBufferPull* m_buffer;
};
