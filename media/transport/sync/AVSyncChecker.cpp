#include "media/transport/sync/AVSyncChecker.h"

#include "media/transport/common/log/Logger.h"
#include "media/transport/jitter/JitterEnv.h"
#include "media/transport/jitter/SerialOrder.h"

void AVSyncChecker::onTaskRun(uint32_t now) {
    if (jitterenv::isLowLatency() && jitterenv::lowLatencySyncLevel() == 0) {
        moveFrameToPending(now);
        return;
    }
    updatePartnerJitterBufferInfo(now);
    checkUpdateExternalBufferInfo(now);
    moveFrameToPending(now);
}

void AVSyncChecker::checkUpdateExternalBufferInfo(uint32_t now) {
    const uint32_t last = m_lastExternalUpdate.load(std::memory_order_relaxed);
    if (last != 0 && static_cast<uint32_t>(now - last) < 300) return;
    m_lastExternalUpdate.store(now, std::memory_order_relaxed);
    if (m_stream->hasVideoDecoder()) updateExternalBufferByRenderDelta(now);
}

void AVSyncChecker::moveFrameToPending(uint32_t now) {
    if (VideoStreamHolder* h = m_stream->getVideoStreamHolder()) h->getPendingFrames(now);
}

void AVSyncChecker::accelerateUpdateExternalJitter(uint32_t now) {
    if (m_stream->hasVideoDecoder()) updateExternalBufferByRenderDelta(now);
}

void AVSyncChecker::updatePartnerJitterBufferInfo(uint32_t now) {
    VideoStreamHolder* h = m_stream->getVideoStreamHolder();
    if (h == nullptr) return;
    VideoJitterBuffer& video = h->getJitterBuffer();
    IAudioStreamHandler* audio = m_stream->getSyncAudioRecvHandler();
    if (audio == nullptr) {
        video.resetPartnerJitterBuffer();
        return;
    }
    JitterBufferInfo v, a;
    video.getJitterBufferInfo(v, now);
    audio->getJitterBufferInfo(a, now);
    audio->setPartnerJitterBuffer(v);
    video.setPartnerJitterBuffer(a);
}

void AVSyncChecker::updateExternalBufferByRenderDelta(uint32_t now) {
    VideoStreamHolder* h = m_stream->getVideoStreamHolder();
    if (h == nullptr) return;
    VideoJitterBuffer& video = h->getJitterBuffer();
    uint32_t times = ++s_updateExternalTimes;
    ++m_externalUpdates;
    int32_t ext = static_cast<int32_t>(video.getExternalJitter());
    uint32_t appId = video.appId();
    IAudioStreamHandler* audio = m_stream->getSyncAudioRecvHandler();
    if (audio == nullptr) {
        if (ext != 0)
            Logger::m_instance.logger(2, "%s %u %u reset external jitter, external %d", "[avSync]", appId, m_uid, ext);
        // A negative external jitter going away makes frames late once: not a quality fault.
        if (ext < 0) m_stream->setSyncIgnoreBadQualityStamp(jitterenv::now());
        video.resetExternalJitter();
        return;
    }
    if (!video.isFastPlayHightQualityMode() && !(audio->isAVSync() && video.isAVSync())) return;
    uint32_t vRender = m_stream->getVideoRenderDelta(now);
    if (vRender == 0) return;
    uint32_t aRender = audio->getRenderDelta(now);
    if (aRender == 0) return;
    uint32_t hw = m_stream->getAudioHardwareDelay();
    // Differences of tick-based delays, read as signed like the ticks they come from.
    int32_t change = static_cast<int32_t>(aRender + hw - vRender);
    if (times % 20 == 0)
        Logger::m_instance.logger(2,
                                  "%s %u %u update decode render together external jitter, audioRenderDelta %u "
                                  "audioDecoded %u audioHardWareDelay %u audioBeforeHand %u videoRenderDelta %u "
                                  "videoBeforeHand %u change %d external %d",
                                  "[avSync]", appId, m_uid, aRender + hw, audio->getLateOutBufferInterval(), hw,
                                  audio->getBeforeHandDecodeInterval(), vRender, video.getBeforeHandDecodeInterval(),
                                  change, ext);
    if (change >= -4999 && change <= -1) {
        uint32_t bad = m_stream->getLastBadQualityStamp();
        uint32_t buffered = video.getBufferPlayTime(now);
        if (bad != 0 && serial::isAfter(now, bad) && serial::isBefore(now, bad + 5000) &&
            video.getMinBufferSize() >= 1501 && buffered <= 499) {
            if (times % 5 == 0)
                Logger::m_instance.logger(
                    2, "%s lastBadQualityStamp %u, now %u, audioVideoRenderDelta %d, videoBufferTime %u", "[avSync]",
                    bad, now, change, buffered);
            return;
        }
    }
    video.addExternalJitterDelta(change);
}
