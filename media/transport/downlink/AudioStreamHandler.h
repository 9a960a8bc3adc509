#pragma once

#include <cstdint>

#include "media/transport/downlink/AudioPullRecvHandle.h"
#include "media/transport/sync/IAudioStreamHandler.h"

// One speaker's playout state as the audio/video synchronisation sees it:
// a counted view of his pull handle and its jitter buffer.
class AudioStreamHandler : public IRefCounter, public IAudioStreamHandler {
public:
    explicit AudioStreamHandler(comptr<AudioPullRecvHandle> handle)
        : m_handle(std::move(handle)), m_buffer(m_handle->getJitterBuffer()) {}

    void getJitterBufferInfo(JitterBufferInfo& out, uint32_t now) override { m_buffer->getJitterBufferInfo(out, now); }
    void setPartnerJitterBuffer(const JitterBufferInfo& info) override { m_buffer->setPartnerJitterBuffer(info); }
    bool isAVSync() override { return m_buffer->isAVSync(); }
    uint32_t getRenderDelta(uint32_t now) override { return m_handle->getRenderDelta(now); }
    uint32_t getLateOutBufferInterval() override { return m_handle->getLateOutBufferIntervalValue(); }
    uint32_t getBeforeHandDecodeInterval() override { return m_buffer->getBeforeHandDecodeInterval(); }
    void forceIncreaseDecodeDelta(uint32_t add) override { m_buffer->forceIncreaseDecodeDelta(add); }
    void changeDecodeDelta(uint32_t target, bool force) override { m_buffer->changeDecodeDelta(target, force); }
    void cutdownJitterBuffer(uint32_t delta, uint32_t now) override { m_buffer->cutdownJitterBuffer(delta, now); }
    void setAVSync(bool on) override { m_buffer->setAVSync(on); }
    int32_t getOverFlowBuffer(uint32_t now) override { return m_buffer->getOverFlowBuffer(now); }
    void setCutBufferStatus(bool on) override { m_buffer->setCutBufferStatus(on); }
    uint32_t getReadyPlayTime() override { return m_buffer->getReadyPlayTime(); }
    uint32_t getReadyPlayInJitterBuffer(uint32_t now, uint32_t playBufferMs, uint32_t& target) override {
        return m_handle->getReadyPlayInJitterBuffer(now, playBufferMs, target);
    }
    uint32_t getFristNormalCaptureStamp() override { return m_buffer->getFristNormalCaptureStamp(); }
    void resetAudioRenderDelta(uint32_t stamp) override { m_handle->resetAudioRenderDelta(stamp); }
    void setAudioAccelerate(uint32_t now, bool on, bool add, int32_t ms) override {
        m_handle->setAudioAccelerate(now, on, add, ms);
    }
    int32_t getExternalJitter() override { return static_cast<int32_t>(m_buffer->getExternalJitter()); }
    void updateAudioSyncTargetJitter(uint32_t value, uint32_t target) override {
        m_buffer->updateSyncTargetJitter(value, target);
    }
    uint32_t getRundantBufferTime() override { return m_buffer->getRundantBufferTime(); }
    uint64_t getSyncVideoStreamId() override { return m_handle->getSyncVideoStreamId(); }
    void cutdownJitterBufferTime(uint32_t ms, uint32_t now) override { m_buffer->cutdownJitterBufferTime(ms, now); }

    uint64_t getStreamId() const override { return m_handle->getStreamId(); }
    uint32_t getPlayBufferTime() const override { return m_handle->getPlayBufferTime(); }
    bool getAudioEnableFPHQMode(uint64_t videoStreamId) const override {
        return m_handle->isAudioEnableFPHQMode(videoStreamId);
    }
    void switchToHasVideoMode(uint32_t appId, uint64_t videoStreamId, uint32_t minBuffer, bool fastPlayHQ) override {
        m_handle->switchToHasVideoMode(appId, videoStreamId, minBuffer, fastPlayHQ);
    }
    void switchToNoVideoMode() override { m_handle->switchToNoVideoMode(); }
    void resetAvSyncStatus() override { m_handle->resetAvSyncStatus(); }
    void updateResendJitter(uint32_t r) override { m_buffer->updateResendJitter(r); }
    uint32_t getResendJitter() const { return m_buffer->getResendJitter(); }
    uint32_t getSpeakerUid() const { return m_handle->getAudioSpeaker(); }
    uint32_t getRecvFastAccessInterv() const override { return m_buffer->getRecvFastAccessInterv(); }

private:
    comptr<AudioPullRecvHandle> m_handle;
    AudioJitterBufferPull* m_buffer;
};
