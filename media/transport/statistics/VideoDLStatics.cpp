#include "media/transport/statistics/VideoDLStatics.h"

#include "media/transport/common/log/Logger.h"
#include "media/transport/statistics/VideoStatSupport.h"

VideoDLStatics::VideoDLStatics(uint64_t streamId)
    : m_streamId(streamId), m_publisherUid(static_cast<uint32_t>(streamId >> 32)) {
    const uint32_t now = video_stat::tickNow();
    setWatchStamp(now);
    setRecvStreamIdTime(now);
}

VideoDLStatics::~VideoDLStatics() = default;

void VideoDLStatics::updateFlvPauseInterval(uint32_t ms) {
    Lock l(m_lock);
    m_pause20s.add(ms);
    m_pause5Min.add(ms);
}

void VideoDLStatics::addLossCount(uint32_t n) {
    Lock l(m_lock);
    m_lossCount += n;
    m_playCount += n;
    m_playLossPerSecond.add(n);
}

void VideoDLStatics::addRecvFrameCount(bool isB) {
    ++m_recvFrames;
    m_recvPerSecond.add(1);
    if (isB) ++m_recvBFrames;
}

void VideoDLStatics::addPushToDecodeFrameCount() {
    ++m_pushToDecodeFrames;
    m_toDecodePerSecond.add(1);
}

void VideoDLStatics::addRenderFrameCount() {
    ++m_renderFrames;
    ++m_renderFrames5s;
    m_renderPerSecond.add(1);
}

// A smaller RTT replaces the one of the same key.
void VideoDLStatics::addP2pRtt(uint64_t key, uint32_t rtt) {
    Lock l(m_lock);
    auto [it, inserted] = m_p2pRtt.emplace(key, rtt);
    if (!inserted && it->second - rtt - 1u < 0x7FFFFFFEu) it->second = rtt;
}

void VideoDLStatics::addCapToPlayStamps(uint32_t captureStamp, uint32_t renderStamp) {
    Lock l(m_lock);
    m_capToPlay[captureStamp] = renderStamp;
}

void VideoDLStatics::getAndResetCapToPlayStamps(std::map<uint32_t, uint32_t>& out) {
    Lock l(m_lock);
    out.clear();
    out.swap(m_capToPlay);
}

// Packets at or before the first of the cycle are ignored; a later one
// counts and moves the last sequence only forward.
void VideoDLStatics::onRecvVideoPacket(uint32_t seq) {
    Lock l(m_lock);
    if (m_firstSeq.load() == 0) {
        m_firstSeq = seq;
        m_lastSeq = seq;
        return;
    }
    if (m_firstSeq.load() - seq < 0x7FFFFFFFu) return;
    ++m_packetsAfterFirst;
    const uint32_t ahead = seq - m_lastSeq.load();
    if (ahead >= 1 && ahead <= 0x7FFFFFFEu) m_lastSeq = seq;
}

void VideoDLStatics::onNewRecvJitter(uint32_t ms) {
    Lock l(m_lock);
    if (m_minJitter.load() == 0 || m_minJitter.load() > ms) m_minJitter = ms;
    if (m_maxJitter.load() == 0 || m_maxJitter.load() < ms) m_maxJitter = ms;
    if (m_minJitterSinceRead.load() == 0 || m_minJitterSinceRead.load() > ms) m_minJitterSinceRead = ms;
}

void VideoDLStatics::step(std::atomic<uint32_t>& last, uint32_t v, std::atomic<uint32_t>* largest,
                          std::atomic<uint32_t>& secondLargest) {
    const uint32_t before = last.exchange(v);
    if (before == 0) return;
    const uint32_t d = v - before;
    if (largest != nullptr) keepMax(*largest, d);
    keepMax(secondLargest, d);
}

void VideoDLStatics::updateFramePts(uint32_t pts) { step(m_lastPts, pts, &m_ptsStepMax, m_ptsStepNow); }

void VideoDLStatics::updateFrameRenderts(uint32_t renderStamp) {
    step(m_lastRenderStamp, renderStamp, &m_renderStepMax, m_renderStepNow);
}

void VideoDLStatics::updateFrameDtsAndToDecodets(uint32_t dts, uint32_t toDecodeStamp) {
    step(m_lastDts, dts, &m_dtsStepMax, m_dtsStepNow);
    step(m_lastToDecode, toDecodeStamp, nullptr, m_toDecodeStepNow);
}

// The first answer sets the stamp and the fast-access count (half the
// sequence span; all ones when either end is unknown).
void VideoDLStatics::setSubscribeRes(uint32_t resStamp, uint32_t seqA, uint32_t seqB) {
    Lock l(m_lock);
    if (m_subscribeResStamp.load() != 0) return;
    m_subscribeResStamp = resStamp;
    setFastAccessSeqCount(seqA == 0xFFFFFFFFu || seqB == 0xFFFFFFFFu ? 0xFFFFFFFFu : (seqB - seqA) >> 1);
}

void VideoDLStatics::setFirstFastAccessIFrameRecvTime(uint32_t t) {
    Lock l(m_lock);
    if (m_fastAccessIFrameRecv.load() == 0 && m_subscribeResStamp.load() != 0) m_fastAccessIFrameRecv = t;
}

void VideoDLStatics::updateSenseQualityStat5s(uint32_t value, uint32_t interval) {
    Lock l(m_lock);
    if (interval <= m_senseInterval5s.load()) return;
    m_senseInterval5s = interval;
    m_senseValue5s = value;
}

void VideoDLStatics::updatePublisherBrodcastInfo(uint32_t drop, uint32_t rate, uint32_t background) {
    m_publisherDrop = drop;
    m_publisherRate = rate;
    m_publisherBackground = background;
    m_publisherStamp = video_stat::tickNow();
}

uint32_t VideoDLStatics::getDecodeUse() { return averageOf(m_decodeUse); }

uint32_t VideoDLStatics::getFrameDecodedSpent() { return averageOf(m_decodeSpent); }

uint32_t VideoDLStatics::getFrameRenderSpent() { return averageOf(m_renderSpent); }

uint32_t VideoDLStatics::getAvgDelayAddJitter() { return averageOf(m_recvJitter); }

uint32_t VideoDLStatics::getAverageSyncDelta(uint32_t ref) {
    const uint32_t avg = averageOf(m_playDelta);
    return ref == 0 || avg == 0 ? 0 : avg - ref;
}

uint32_t VideoDLStatics::getAverageP2pRtt() {
    Lock l(m_lock);
    if (m_p2pRtt.empty()) return 0;
    uint64_t sum = 0;
    for (const auto& [key, rtt] : m_p2pRtt) sum += rtt;
    return static_cast<uint32_t>(sum / m_p2pRtt.size());
}

uint32_t VideoDLStatics::getBFrameRate() const {
    const uint32_t frames = m_recvFrames.load();
    return frames == 0 ? 0 : static_cast<uint32_t>(uint64_t{m_recvBFrames.load()} * 1000u / frames);
}

namespace {
// to − from when both stamps are set, else 0.
uint32_t between(uint32_t from, uint32_t to) { return from != 0 && to != 0 ? to - from : 0; }
}  // namespace

uint32_t VideoDLStatics::getSubscribeResDelay() {
    Lock l(m_lock);
    return between(m_recvStreamIdStamp, m_subscribeResStamp);
}

uint32_t VideoDLStatics::getFastAccessIFrameDelay() {
    Lock l(m_lock);
    return between(m_subscribeResStamp, m_fastAccessIFrameRecv);
}

uint32_t VideoDLStatics::getFastAccessPlayDelay() {
    Lock l(m_lock);
    return between(m_fastAccessIFrameRecv, m_fastAccessIFramePlay);
}

uint32_t VideoDLStatics::getFlv20SecPauseDuration() {
    Lock l(m_lock);
    return static_cast<uint32_t>(m_pause20s.total);
}

uint32_t VideoDLStatics::getFlv5MinPauseDuration() {
    Lock l(m_lock);
    return static_cast<uint32_t>(m_pause5Min.total);
}

void VideoDLStatics::clearDelays() {
    for (StatAccumulator* a : {&m_playDelay, &m_totalDelay, &m_transportDelay, &m_decodeSpent, &m_renderSpent,
                               &m_recvJitter, &m_playDelta, &m_decodeUse, &m_pendingToRender, &m_captureToRender})
        a->reset();
}

// Closes one report cycle; the delay windows, stamps, publisher and
// longer-period figures stay.
void VideoDLStatics::resetPlayStatics() {
    Lock l(m_lock);
    for (auto* c : {&m_jitterChangeTimes,  &m_tooLateSeq,           &m_downResent,
                    &m_watchVideoDelta,    &m_decodeDiscard,        &m_rawDiscard,
                    &m_lossExceptB,        &m_lossReason,           &m_playCount,
                    &m_lossCount,          &m_mergeResent,          &m_fastAccessMergeResent,
                    &m_resendFailReason,   &m_decodeRequireResend,  &m_recvStreamIdStamp,
                    &m_subscribeResStamp,  &m_fastAccessIFrameRecv, &m_fastAccessIFramePlay,
                    &m_fastAccessSeqCount, &m_lossReasonForServer,  &m_latePlay,
                    &m_pendingMax,         &m_badQuality,           &m_noDrawTime,
                    &m_packetsAfterFirst,  &m_recvFrames,           &m_recvBFrames,
                    &m_pendingFrames,      &m_pushToDecodeFrames,   &m_decodedFrames,
                    &m_abortedDecodes,     &m_pushToRenderFrames,   &m_renderFrames,
                    &m_streamFlow,         &m_ptsDtsDeltaMax,       &m_minJitter,
                    &m_maxJitter,          &m_ptsStepMax,           &m_dtsStepMax,
                    &m_renderStepMax})
        c->store(0);
    for (auto* f :
         {&m_recvPacketInCycle, &m_recvFrameInCycle, &m_recvIFrameInCycle, &m_discardPFrame, &m_autoLowLatencyChanged})
        f->store(false);
    clearDelays();
    m_p2pRtt.clear();
    m_firstSeq = m_lastSeq.load();
    for (CycleCounter* c : {&m_recvPerSecond, &m_toDecodePerSecond, &m_renderPerSecond, &m_playLossPerSecond})
        c->clear();
}

void VideoDLStatics::reset() {
    resetPlayStatics();
    Lock l(m_lock);
    m_transportWindow.reset();
    m_playWindow.reset();
    m_totalWindow.reset();
    resetMultiSyncDelay();
    m_capToPlay.clear();
    m_noVideoInterval.reset();
    m_badQuality1Min = m_badQuality5s = m_maxBadQuality5s = 0;
    m_pauseCount20s = m_pauseCount5Min = 0;
    m_pause20s.reset();
    m_pause5Min.reset();
    m_decodeFailed = 0;
    m_publisherStamp = 0;
    m_publisherDrop = 0;
    m_publisherRate = 100;
    m_senseInterval5s = 0;
    m_renderFrames5s = 0;
    m_publisherBackground = 0;
    m_senseValue5s = 0;
}

void VideoDLStatics::resetMultiSyncDelay() {
    Lock l(m_lock);
    m_multiPlayWindow.reset();
    m_multiTotalWindow.reset();
    m_multiTransportWindow.reset();
}

void VideoDLStatics::onTimeout(uint32_t secs, uint32_t now) {
    updateBadQuality(secs);
    calculateTransRtt(now);
    calculatePlayDelay(now);
    calculateTotalDelay(now);
    checkCycle();
}

void VideoDLStatics::updateBadQuality(uint32_t secs) {
    if (secs % 5 == 0) keepMax(m_maxBadQuality5s, m_badQuality5s.exchange(0));
}

void VideoDLStatics::calculateTransRtt(uint32_t now) {
    uint32_t avg = 0;
    if (!takeAverage(m_transportDelay, avg)) return;
    Lock l(m_lock);
    m_transportWindow.add(avg, now);
    ConfigModule* c = ConfigModule::instance();
    VideoConfig* v = c != nullptr ? c->video() : nullptr;
    if (v == nullptr || !v->isCdnProxyMode()) m_multiTransportWindow.add(avg, now);
}

void VideoDLStatics::calculatePlayDelay(uint32_t now) {
    uint32_t avg = 0;
    if (!takeAverage(m_playDelay, avg)) return;
    Lock l(m_lock);
    m_playWindow.add(avg, now);
    m_multiPlayWindow.add(avg, now);
}

// In CDN proxy mode the total delay reaches its window only with SEI
// stamps, and never the multi-video window.
void VideoDLStatics::calculateTotalDelay(uint32_t now) {
    uint32_t avg = 0;
    if (!takeAverage(m_totalDelay, avg)) return;
    ConfigModule* c = ConfigModule::instance();
    VideoConfig* v = c != nullptr ? c->video() : nullptr;
    Lock l(m_lock);
    if (v == nullptr || !v->isCdnProxyMode()) {
        m_totalWindow.add(avg, now);
        m_multiTotalWindow.add(avg, now);
    } else if (v->isCdnSeiMode()) {
        m_totalWindow.add(avg, now);
    }
}

void VideoDLStatics::checkCycle() {
    Lock l(m_lock);
    m_recvPerSecond.calculate();
    m_toDecodePerSecond.calculate();
    m_renderPerSecond.calculate();
    m_playLossPerSecond.calculate();
    // The step windows keep the largest step of the second.
    const std::pair<CycleCounter*, std::atomic<uint32_t>*> steps[] = {
        {&m_renderStepCounter, &m_renderStepNow},
        {&m_ptsStepCounter, &m_ptsStepNow},
        {&m_dtsStepCounter, &m_dtsStepNow},
        {&m_toDecodeStepCounter, &m_toDecodeStepNow},
    };
    for (const auto& [counter, second] : steps) {
        const uint32_t largest = second->exchange(0);
        counter->calculate([largest](uint32_t) { return largest; });
    }
}

void VideoDLStatics::assembleViewerQualityStatics(std::map<uint32_t, uint32_t>& first,
                                                  std::map<uint32_t, uint32_t>& second, bool final) {
    UserInfo* u = UserInfo::instance();
    first[300] = m_playCount;
    first[301] = getLossCount();
    first[323] = m_lossExceptB;
    first[397] = m_recvFrames;
    first[398] = m_pendingFrames;
    first[399] = m_pushToDecodeFrames;
    first[406] = m_decodedFrames;
    first[450] = m_abortedDecodes;
    first[407] = m_pushToRenderFrames;
    first[408] = m_renderFrames;
    first[309] = m_jitterChangeTimes;
    first[347] = m_decodeDiscard;
    first[564] = m_rawDiscard;
    first[355] = getDecodeUse();
    first[356] = m_frameRate;
    first[357] = getBFrameRate();
    first[358] = m_discardPFrame.load() ? 1 : 0;
    first[519] = m_latePlay;
    first[538] = m_pendingMax;
    first[523] = m_badQuality;
    first[524] = m_noDrawTime;
    first[701] = u != nullptr ? u->getLoginModle() : 0;
    first[410] = m_streamFlow;
    first[452] = u != nullptr && u->isEnableLowLatency() && !m_autoLowLatencyChanged.load() ? 1 : 0;
    first[455] = m_minJitter;
    first[456] = m_maxJitter;
    first[472] = m_dtsStepMax;
    first[473] = m_ptsStepMax;
    first[474] = m_renderStepMax;
    if (final) first[457] = regetVideoMinJitterTotal();

    second[302] = m_downResent;
    second[326] = m_mergeResent;
    second[395] = m_fastAccessMergeResent;
    second[327] = m_decodeRequireResend;
    second[303] = m_tooLateSeq;
    second[322] = getTransportDelay();
    second[463] = getMaxTransportDelay();
    second[304] = getPlayDelay();
    second[458] = getMaxPlayDelay();
    second[305] = getTotalDelay();
    second[459] = getMaxTotalDelay();
    second[454] = getFrameDecodedSpent();
    second[475] = getFrameRenderSpent();
    second[306] = m_watchVideoDelta;
    second[307] = getAvgDelayAddJitter();
    second[308] = getAverageP2pRtt();
    second[324] = m_lossReason;
    second[543] = m_lossReasonForServer;
    second[330] = m_resendFailReason;
    second[342] = getSubscribeResDelay();
    second[343] = getFastAccessIFrameDelay();
    second[344] = getFastAccessPlayDelay();
    second[341] = m_fastAccessSeqCount;
    second[390] = m_packetsAfterFirst;
    second[391] = (m_lastSeq.load() - m_firstSeq.load()) >> 1;
    second[409] = m_ptsDtsDeltaMax;
    Lock l(m_lock);
    second[415] = m_pendingToRender.max;
    second[460] = m_pendingToRender.average();
    second[461] = m_captureToRender.average();
    second[462] = m_captureToRender.max;
}

void VideoDLStatics::rget1MinBadQuality(std::map<uint32_t, uint32_t>& m) {
    Lock l(m_lock);
    m[735] = m_noVideoInterval.max;
    m[736] = m_noVideoInterval.average();
    m[737] = m_maxBadQuality5s;
    m[738] = m_badQuality1Min;
    m_noVideoInterval.reset();
    m_maxBadQuality5s = 0;
    m_badQuality1Min = 0;
}

void VideoDLStatics::assembleFlvPauseStatics(std::map<uint32_t, uint32_t>& m, uint32_t secs) {
    Lock l(m_lock);
    m[417] = m_pauseCount20s;
    m[418] = getFlv20SecPauseDuration();
    m_pauseCount20s = 0;
    m_pause20s.reset();
    if (secs % 300 != 0) return;
    m[419] = m_pauseCount5Min;
    m[420] = getFlv5MinPauseDuration();
    m_pauseCount5Min = 0;
    m_pause5Min.reset();
}

uint32_t VideoDLStatics::getLossNotifyOnNoRender5s(bool myNetStatus, bool publisherStatus) {
    if (!myNetStatus) return 2;
    return publisherStatus ? 4 : 1;
}

uint32_t VideoDLStatics::getLossNotify5s(bool myNetStatus, bool publisherStatus) {
    const uint32_t rendered = m_renderFrames5s.load();
    const uint32_t value = m_senseValue5s.load();
    const uint32_t interval = m_senseInterval5s.load();
    uint32_t result = 0;
    if (rendered != 0) {
        if (value == 0 || interval < 1500) {
            result = 0;
        } else if (value == 9 || value == 10) {
            result = 3;
        } else if (!myNetStatus) {
            result = 2;
        } else {
            result = publisherStatus ? 4 : 1;
        }
    } else {
        result = getLossNotifyOnNoRender5s(myNetStatus, publisherStatus);
    }
    Logger::m_instance.logger(2,
                              "%s getLossNotify5s streamId %llu render %u quality %u noInterval %u myNetStatus %u "
                              "publishser stauts %u stamp %u drop %u rate %u background %u lossNotify %u",
                              "[videoStatics]", static_cast<unsigned long long>(m_streamId), rendered, value, interval,
                              myNetStatus ? 1u : 0u, publisherStatus ? 1u : 0u, m_publisherStamp.load(),
                              m_publisherDrop.load(), m_publisherRate.load(), m_publisherBackground.load(), result);
    m_senseValue5s = 0;
    m_senseInterval5s = 0;
    m_renderFrames5s = 0;
    return result;
}
