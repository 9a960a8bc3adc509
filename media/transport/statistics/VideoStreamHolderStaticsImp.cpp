#include "media/transport/statistics/VideoStreamHolderStaticsImp.h"

#include "media/transport/common/utils/TimeSyncImp.h"
#include "media/transport/extend/handle/ConfigModule.h"
#include "media/transport/statistics/FirstVideoStaticsImp.h"
#include "media/transport/statistics/VideoDLStaticsMgrImp.h"
#include "media/transport/statistics/VideoGlobalStaticsImp.h"

namespace {

// a is at or after b on the wrapping tick: equal, or ahead by at most 2^31 - 2.
bool atOrAfter(uint32_t a, uint32_t b) { return a - b <= 0x7FFFFFFEu; }

VideoGlobalStaticsImp* global() { return dynamic_cast<VideoGlobalStaticsImp*>(VideoGlobalStatics::instance()); }

bool isCdnProxyMode() {
    ConfigModule* c = ConfigModule::instance();
    VideoConfig* v = c != nullptr ? c->video() : nullptr;
    return v != nullptr && v->isCdnProxyMode();
}

class Source final : public IVideoStreamHolderStaticsSource {
public:
    IVideoStreamHolderStatics* acquireStatics(uint64_t streamId) override {
        return new VideoStreamHolderStaticsImp(streamId);
    }
    void releaseStatics(IVideoStreamHolderStatics* statics) override {
        delete static_cast<VideoStreamHolderStaticsImp*>(statics);
    }
};

}  // namespace

IVideoStreamHolderStaticsSource* VideoStreamHolderStaticsImp::source() {
    static Source s;
    return &s;
}

VideoStreamHolderStaticsImp::VideoStreamHolderStaticsImp(uint64_t streamId) : m_streamId(streamId) {
    if (VideoDLStaticsMgrImp* mgr = VideoDLStaticsMgrImp::get()) {
        mgr->addStream(streamId);
        m_record = mgr->getDLStatics(streamId);
    }
}

// The record's counters; nothing without a record.
#define WITH_RECORD(call)             \
    do {                              \
        if (m_record) m_record->call; \
    } while (0)

void VideoStreamHolderStaticsImp::addRecvFrameCount(bool isBFrame) { WITH_RECORD(addRecvFrameCount(isBFrame)); }
void VideoStreamHolderStaticsImp::addVideoLatePlayCnt() { WITH_RECORD(addVideoLatePlayCnt()); }
void VideoStreamHolderStaticsImp::addPendingFrameCount() { WITH_RECORD(addPendingFrameCount()); }
void VideoStreamHolderStaticsImp::setVideoPendingCnt(uint32_t count) { WITH_RECORD(setVideoPendingCnt(count)); }
void VideoStreamHolderStaticsImp::addPushToDecodeFrameCount() { WITH_RECORD(addPushToDecodeFrameCount()); }
void VideoStreamHolderStaticsImp::addVideoDecodeDiscardCount() { WITH_RECORD(addVideoDecodeDiscardCount()); }
void VideoStreamHolderStaticsImp::setDiscardPFrame() { WITH_RECORD(setDiscardPFrame()); }
void VideoStreamHolderStaticsImp::addVideoRawDiscardCount() { WITH_RECORD(addVideoRawDiscardCount()); }
void VideoStreamHolderStaticsImp::addLossCount(uint32_t count) { WITH_RECORD(addLossCount(count)); }
void VideoStreamHolderStaticsImp::addDecodedFrameCount() { WITH_RECORD(addDecodedFrameCount()); }
void VideoStreamHolderStaticsImp::addFrameDecodeSpent(uint32_t ms) { WITH_RECORD(addFrameDecodeSpent(ms)); }
void VideoStreamHolderStaticsImp::addPushToRenderFrameCount() { WITH_RECORD(addPushToRenderFrameCount()); }
void VideoStreamHolderStaticsImp::addFrameRenderSpent(uint32_t ms) { WITH_RECORD(addFrameRenderSpent(ms)); }
void VideoStreamHolderStaticsImp::addRenderFrameCount() { WITH_RECORD(addRenderFrameCount()); }
void VideoStreamHolderStaticsImp::addAbortDecodeFrameCount() { WITH_RECORD(addAbortDecodeFrameCount()); }
void VideoStreamHolderStaticsImp::addDecodeFailedFrameCount() { WITH_RECORD(addDecodeFailedFrameCount()); }
void VideoStreamHolderStaticsImp::addDecodeUse(uint32_t ms) { WITH_RECORD(addDecodeUse(ms)); }
uint32_t VideoStreamHolderStaticsImp::regetDecodeFailedCount() {
    return m_record ? m_record->regetDecodeFailedCount() : 0;
}
void VideoStreamHolderStaticsImp::onNewRecvJitter(uint32_t jitter) { WITH_RECORD(onNewRecvJitter(jitter)); }
void VideoStreamHolderStaticsImp::updateFrameDtsAndToDecodets(uint32_t dts, uint32_t now) {
    WITH_RECORD(updateFrameDtsAndToDecodets(dts, now));
}
void VideoStreamHolderStaticsImp::addPlayCount() { WITH_RECORD(addPlayCount()); }
void VideoStreamHolderStaticsImp::addPlayDelay(uint32_t ms) { WITH_RECORD(addPlayDelay(ms)); }
void VideoStreamHolderStaticsImp::addVideoNoDrawPeriod(uint32_t ms) { WITH_RECORD(addVideoNoDrawPeriod(ms)); }

#undef WITH_RECORD

// The frame flags of the cycle tell the no-video reason how far a stream
// that did not play got.
void VideoStreamHolderStaticsImp::onRecvVideoFrame(bool keyFrame, bool fastAccess, uint32_t recvStamp, uint32_t pts,
                                                   uint32_t captureStamp) {
    if (keyFrame) {
        if (FirstVideoStaticsImp* f = FirstVideoStaticsImp::get()) f->onRecvFirstIFrame(recvStamp);
    }
    if (!m_record) return;
    m_record->setRecvFrameStatus(true);
    if (keyFrame) {
        m_record->setRecvIFrameStatus(true);
        if (fastAccess) m_record->setFirstFastAccessIFrameRecvTime(recvStamp);
    }
    if (pts != 0 && captureStamp != 0 && atOrAfter(pts, captureStamp))
        m_record->updatePtsAndDtsDelta(pts - captureStamp);
}

void VideoStreamHolderStaticsImp::onFirstVideoFrameToPending(uint32_t now) {
    if (FirstVideoStaticsImp* f = FirstVideoStaticsImp::get()) f->onFrameToPending(now);
}

void VideoStreamHolderStaticsImp::onFirstVideoFramePrepareDecode(uint32_t now) {
    if (FirstVideoStaticsImp* f = FirstVideoStaticsImp::get()) f->onFramePrepareDecode(now);
}

void VideoStreamHolderStaticsImp::onFirstVideoFrameDecoded(uint32_t stamp) {
    if (FirstVideoStaticsImp* f = FirstVideoStaticsImp::get()) f->onFrameDecoded(stamp);
}

void VideoStreamHolderStaticsImp::onFirstVideoFramePlayed(uint32_t now) {
    if (FirstVideoStaticsImp* f = FirstVideoStaticsImp::get()) {
        f->onFirstFrameToRender(now);
        f->onViewPlayStart(now);
    }
}

void VideoStreamHolderStaticsImp::onPlayStartToApp(uint32_t now) {
    if (FirstVideoStaticsImp* f = FirstVideoStaticsImp::get()) f->onABTestViewPlayStart(now);
}

bool VideoStreamHolderStaticsImp::takeWatchDelay(uint32_t now, uint32_t& delay, uint32_t& subscribeDelta) {
    if (!m_record) return false;
    const uint32_t watch = m_record->getWatchStamp();
    if (watch == 0) return false;
    const uint32_t sub = m_record->getSubscribeStamp();
    const uint32_t d = sub - watch;
    subscribeDelta = sub != watch && d <= 0x7FFFFFFEu ? d : 0;
    delay = now - watch;
    if (subscribeDelta >= 500) delay -= subscribeDelta;
    m_record->setFirstFastAccessIFramePlayTime(now);
    m_record->setWatchVideoDelta(delay);
    m_record->setWatchStamp(0);
    m_record->setSubscribeStamp(0);
    return true;
}

void VideoStreamHolderStaticsImp::onVideoFrameDrawn() {
    if (VideoGlobalStaticsImp* g = global()) g->addOnPlayStreamId(m_streamId);
}

// A frame the sense-quality check rated bad counts for the stream and the
// process; its no-video interval is a pause of the CDN play as well.
void VideoStreamHolderStaticsImp::onBadQualityFrame(uint32_t level, uint32_t noVideo) {
    if (VideoGlobalStaticsImp* g = global()) {
        g->addVideoBadQualityCount();
        g->tryUpdateVideoQuality(level);
        if (noVideo != 0) g->updateNoVideoInterval(noVideo);
    }
    if (!m_record) return;
    m_record->addVideoBadQualityCount();
    if (noVideo != 0) {
        m_record->updateNoVideoInterval(noVideo);
        if (isCdnProxyMode()) {
            m_record->addFlvPauseTimes();
            m_record->updateFlvPauseInterval(noVideo);
        }
    }
    m_record->addVideoBadQualityCnt();
}

void VideoStreamHolderStaticsImp::onUserStall() {
    if (VideoGlobalStaticsImp* g = global()) g->tryUpdateVideoUserSenseQuality(1);
}

// Only a frame rendered at or after the moment it entered the pending list
// gives a pending-to-render delay, and only its play and render stamps feed
// the per-second largest steps.
void VideoStreamHolderStaticsImp::onFrameRendered(uint32_t pendingStamp, uint32_t renderStamp, uint32_t pts) {
    if (!m_record || renderStamp == 0 || pendingStamp == 0 || !atOrAfter(renderStamp, pendingStamp)) return;
    m_record->updatePendingToRenderDelay(renderStamp - pendingStamp);
    m_record->updateFramePts(pts);
    m_record->updateFrameRenderts(renderStamp);
}

void VideoStreamHolderStaticsImp::onRenderSenseQuality(uint32_t level) {
    if (VideoGlobalStaticsImp* g = global()) g->tryUpdateRenderSenseQuality(level);
}

// Fast-access frames are shown as they come: their capture stamps say
// nothing of the stream's delay.
void VideoStreamHolderStaticsImp::addVideoPlayDelta(uint32_t delta, uint32_t captureStamp, uint32_t renderStamp,
                                                    bool fastAccess) {
    if (!m_record) return;
    m_record->addVideoPlayDelta(delta);
    if (!fastAccess) m_record->addCapToPlayStamps(captureStamp, renderStamp);
}

// Measured only once the speaker's clock is mapped onto ours; as for the
// total delay, a delay above a second carries the clock sync's offset.
void VideoStreamHolderStaticsImp::onFrameCaptureToRender(uint32_t speakerUid, uint32_t captureStamp,
                                                         uint32_t renderStamp) {
    if (!m_record) return;
    TimeSyncImp* sync = TimeSyncImp::instance();
    if (sync == nullptr) return;
    const uint32_t d = sync->calculateDelay(speakerUid, captureStamp, renderStamp);
    if (d != 0xFFFFFFFFu) m_record->updateCaptureToRenderDelay(d <= 1000 ? d : d - 1000);
}

// The pairs are taken even while the clocks are not synchronised, so they
// never pile up; a delay above a second carries the clock sync's one-second
// offset.
void VideoStreamHolderStaticsImp::takeCaptureToPlayDelays(uint32_t speakerUid) {
    if (!m_record) return;
    std::map<uint32_t, uint32_t> pairs;
    m_record->getAndResetCapToPlayStamps(pairs);
    TimeSyncImp* sync = TimeSyncImp::instance();
    if (sync == nullptr) return;
    for (const auto& [capture, play] : pairs) {
        if (capture == 0) continue;
        const uint32_t d = sync->calculateDelay(speakerUid, capture, play);
        if (d != 0xFFFFFFFFu) m_record->addTotalDelay(d <= 1000 ? d : d - 1000);
    }
}
