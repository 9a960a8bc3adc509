#include "media/transport/uplink/video/VideoUploadStatics.h"

#include <algorithm>
#include <vector>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/tools/PooledStrStream.h"
#include "media/transport/common/tools/VideoCalculate.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/extend/handle/RunningData.h"
#include "media/transport/extend/handle/StatModule.h"
#include "media/transport/extend/handle/VideoGlobalStatics.h"
#include "media/transport/uplink/common/UplinkSupport.h"
#include "media/transport/uplink/video/BandWidthManager.h"
#include "media/transport/uplink/video/BitRateEstimator.h"
#include "media/transport/uplink/video/FECStatistics.h"
#include "media/transport/uplink/video/PublishRateCalctor.h"
#include "media/transport/uplink/video/ReduceDelayRSFEC.h"
#include "media/transport/uplink/video/VideoRSFECSender.h"
#include "media/transport/uplink/video/VideoSendHost.h"
#include "media/transport/uplink/video/VideoSender.h"
#include "media/transport/uplink/video/VideoUpPacket.h"

using video_uplink::isAfter;

namespace {
const char* const kUnackTag = "[videoUnack]";
VideoGlobalStatics* global() { return VideoGlobalStatics::instance(); }
}  // namespace

void VideoUploadStatics::insertCapped(UnAckMap& m, uint64_t key, const UnAckContext& ctx) {
    m.insert_or_assign(key, ctx);
    if (m.size() > kMaxUnAck) m.erase(m.begin());
}

void VideoUploadStatics::updateSendStatistic(const VideoUpPacket& p, uint32_t now) {
    {
        std::lock_guard<std::recursive_mutex> g(m_mutex);
        if (m_maxSentSeq == 0 || isAfter(p.seqNum, m_maxSentSeq)) m_maxSentSeq = p.seqNum;
        ++m_normal;
    }
    if (VideoGlobalStatics* gs = global()) {
        gs->addVideoSendFlow(p.payloadSize());
        if (p.lastPacketOfFrame != 0) gs->addSendDelay(now - p.pushToSendStamp);
        gs->addRealSent();
        gs->addCycleSent();
    }
}

void VideoUploadStatics::addVideoSendDelay(uint32_t delay) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_sendDelay.add(delay);
}

void VideoUploadStatics::addUnackInfo(uint32_t frameId, uint32_t seq, uint32_t now) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    if (m_minSentSeq == 0 || isAfter(m_minSentSeq, seq)) m_minSentSeq = seq;
    uint64_t key = keyOf(frameId, seq);
    for (UnAckMap* m : {&m_bySeqGap, &m_byDelay}) {
        auto it = m->find(key);
        if (it == m->end()) {
            insertCapped(*m, key, UnAckContext{});
            it = m->find(key);
            if (it == m->end()) continue;  // the smallest key: pushed out at once
        }
        it->second.lossRate = m_lossRate;
        it->second.rtt = m_rtt;
        if (m == &m_byDelay) it->second.sendStamp = now;
    }
}

void VideoUploadStatics::addUplinkResendStatics(const VideoUpPacket& p, uint32_t rto) {
    if (VideoGlobalStatics* gs = global()) {
        gs->addResent();
        gs->addUplinkRTO(rto);
    }
    addSeqResendTimes(keyOf(p.frameId, p.seqNum));
}

void VideoUploadStatics::addSeqResendTimes(uint64_t key) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    for (UnAckMap* m : {&m_bySeqGap, &m_byDelay}) {
        auto it = m->find(key);
        if (it == m->end()) continue;
        ++it->second.resendTimes;
        it->second.lossRate = std::max(it->second.lossRate, m_lossRate.load());
    }
    ++m_resent;
}

void VideoUploadStatics::addEncodeFlow(uint32_t bytes) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_encodedBytes += bytes;
}

void VideoUploadStatics::addSendFrameInfo(uint32_t encodeDelay) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    ++m_frames;
    ++m_framesThisSecond;
    m_encodeDelay.add(encodeDelay);  // leaves out a delay beyond 600000 ms
    if (VideoGlobalStatics* gs = global()) gs->addEncodeDelay(encodeDelay);
}

void VideoUploadStatics::setEncodeStamp(uint32_t captureStamp, uint32_t now, uint32_t dts) {
    VideoGlobalStatics* gs = global();
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    if (gs != nullptr) {
        if (m_lastCapture != 0 && captureStamp != 0) gs->addCaptureJitter(captureStamp - m_lastCapture);
        if (m_lastEncode != 0 && now != 0) gs->addEncodeJitter(now - m_lastEncode);
        if (m_lastDts != 0 && dts != 0) gs->addDtsJitter(dts - m_lastDts);
    }
    m_lastCapture = captureStamp;
    m_lastEncode = now;
    m_lastDts = dts;
}

void VideoUploadStatics::onRecvAck(uint32_t seq, uint32_t now) {
    m_latestAck = now != 0 ? now : 1;
    checkDuplicatedAck(seq);
}

void VideoUploadStatics::checkDuplicatedAck(uint32_t seq) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    if (!m_acked.insert(seq).second) {
        if (VideoGlobalStatics* gs = global()) gs->addDuplicatedAck();
        return;
    }
    if (m_acked.size() > kMaxAckedGuard) m_acked.erase(m_acked.begin());
}

void VideoUploadStatics::removeFromUnAckSet(uint32_t seq, uint32_t frameId) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_bySeqGap.erase(keyOf(frameId, seq));
    m_byDelay.erase(keyOf(frameId, seq));
}

void VideoUploadStatics::calcAckDelay(const VideoUpPacket& p, uint32_t now) {
    uint32_t sendToAck = now - p.firstSendStamp;
    uint32_t inToAck = now - p.frameStamp;
    if (VideoGlobalStatics* gs = global()) gs->addAckDelay(sendToAck, inToAck);
    if (m_owner == nullptr) return;
    if (FECStatistics* f = m_owner->getFecStatistics()) f->recvAckInterval(sendToAck);
    if (BandWidthManager* b = m_owner->getBandWidthManager()) b->getBitRateEstimator()->addAckDelay(inToAck);
    VideoProxyConfig* cfg = uplink::videoProxyConfig();
    VideoSender* s = m_owner->getVideoSender();
    if (cfg != nullptr && cfg->getRSFECType() == 4 && s != nullptr)
        s->getVideoRSFECSender()->getReduceDelayRSFEC()->recvSendToAckDelay(sendToAck);
}

void VideoUploadStatics::addTotalPublishDelay(uint32_t delay) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_publishDelay.add(delay);
}

void VideoUploadStatics::addAckRtt(uint32_t rtt) {
    if (rtt > 600000) return;
    m_ackRtt.add(rtt, 0);
}

void VideoUploadStatics::updateUplinkLossRate(uint32_t sent, uint32_t recv) {
    if (sent < 100) return;
    uint32_t m = std::max(sent, recv);
    uint32_t loss = static_cast<uint32_t>(uint64_t{m - recv} * 100 / m);
    m_lossRate = loss;
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    for (UnAckMap* map : {&m_bySeqGap, &m_byDelay})
        for (auto it = map->rbegin(); it != map->rend() && it->second.lossUpdated == 0; ++it) {
            it->second.lossRate = std::max(it->second.lossRate, loss);
            it->second.lossUpdated = 1;
        }
}

void VideoUploadStatics::updateUplinkRtt(uint32_t rtt) {
    m_rtt = rtt;
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    for (UnAckMap* map : {&m_bySeqGap, &m_byDelay})
        for (auto it = map->rbegin(); it != map->rend() && it->second.rttUpdated == 0; ++it) {
            it->second.rtt = std::max(it->second.rtt, rtt);
            it->second.rttUpdated = 1;
        }
}

void VideoUploadStatics::resetVideoSeq() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_maxSentSeq = 0;
}

void VideoUploadStatics::resetSpeakerStaticsLocked() {
    m_setBitRate.reset();
    m_conversationChanged = false;
    std::fill(std::begin(m_seqGapHistogram), std::end(m_seqGapHistogram), 0u);
    std::fill(std::begin(m_delayHistogram), std::end(m_delayHistogram), 0u);
    m_minSentSeq = 0;
    m_codeRateChanges = 0;
    m_captureCount = 0;
    m_cameraSwitches = 0;
    m_prevMaxUnAckSeq = m_maxUnAckSeq;
    m_maxUnAckSeq = 0;
}

void VideoUploadStatics::resetSpeakerStatics() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    resetSpeakerStaticsLocked();
}

void VideoUploadStatics::reset() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_maxSentSeq = 0;
    m_encodedBytes = m_framesThisSecond = 0;
    resetSpeakerStaticsLocked();
    m_latestAck = 0;
    m_ackRtt.reset();
    m_lossRate = m_rtt = 0;
    m_bySeqGap.clear();
    m_byDelay.clear();
    m_acked.clear();
    m_lastCapture = m_lastEncode = m_lastDts = 0;
    m_captureInfo = VideoCaptureInfo{};
    {
        std::lock_guard<std::recursive_mutex> r(m_rateMutex);
        m_publishBitRate.reset();
        m_publishFrameRate.reset();
    }
    m_encodeDelay = m_sendDelay = m_publishDelay = Delay{};
    m_frames = m_normal = m_resent = m_fecProduced = m_fecSent = m_fecNotSentRecv = m_fecNotSentFlow = m_padding =
        m_rmFailures = m_tmFailures = 0;
    m_lastReport = 0;
    m_ackedBytesThisSecond = 0;
    std::fill(std::begin(m_ackedSlots), std::end(m_ackedSlots), 0u);
    m_rollCount = m_lastRoll = 0;
}

void VideoUploadStatics::judgeBySeqGap(uint32_t now) {
    uint32_t bitRate = m_owner != nullptr ? m_owner->getBitRate() : 0;
    VideoSender* sender = m_owner != nullptr ? m_owner->getVideoSender() : nullptr;
    BandWidthManager* bwm = m_owner != nullptr ? m_owner->getBandWidthManager() : nullptr;
    std::vector<uint32_t> judged;
    {
        std::lock_guard<std::recursive_mutex> g(m_mutex);
        if (m_maxSentSeq == 0) return;
        uint32_t gap = VideoCalculate::calculateUnAckSeqGap(bitRate);
        while (!m_bySeqGap.empty()) {
            auto it = m_bySeqGap.begin();
            uint32_t seq = static_cast<uint32_t>(it->first);
            if (m_maxSentSeq - seq <= gap) break;
            UnAckContext ctx = it->second;
            ctx.frameId = static_cast<uint32_t>(it->first >> 32);
            ctx.seq = seq;
            ctx.seqGap = gap;
            ++m_seqGapHistogram[std::min(ctx.resendTimes, kHistogram - 1)];
            if (m_maxUnAckSeq == 0 || isAfter(seq, m_maxUnAckSeq)) m_maxUnAckSeq = seq;
            judged.push_back(seq);
            analyzeUnAckReason(ctx, now, false);
            m_bySeqGap.erase(it);
        }
    }
    // The sender's lock is taken before this object's on the send path, so
    // the calculators hear of the judged packets after ours is released.
    for (uint32_t seq : judged) {
        if (sender != nullptr) {
            std::lock_guard<std::recursive_mutex> s(sender->mutex());
            sender->getPublishRateCalctor()->onPacketUnack(seq, now);
        }
        if (bwm != nullptr) bwm->onUnAck();
    }
}

void VideoUploadStatics::calcUnAckResentByMaxDelay(uint32_t now) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    if (m_byDelay.empty()) return;
    VideoProxyConfig* cfg = uplink::videoProxyConfig();
    uint32_t maxDelay = cfg != nullptr ? cfg->getUnackStatMaxDelay() : 0;
    if (maxDelay == 0) {
        ConfigModule* c = ConfigModule::instance();
        VideoConfig* v = c != nullptr ? c->video() : nullptr;
        UserInfo* u = UserInfo::instance();
        uint32_t buffer = v != nullptr ? v->getVideoMinJitterBuffer() : 4000;
        maxDelay =
            static_cast<uint32_t>(0.8 * VideoCalculate::calcMinBuffer(buffer, u != nullptr && u->isEnableLowLatency()));
    }
    while (!m_byDelay.empty()) {
        auto it = m_byDelay.begin();
        if (now - it->second.sendStamp <= maxDelay) break;
        UnAckContext ctx = it->second;
        ctx.frameId = static_cast<uint32_t>(it->first >> 32);
        ctx.seq = static_cast<uint32_t>(it->first);
        ++m_delayHistogram[std::min(ctx.resendTimes, kHistogram - 1)];
        analyzeUnAckReason(ctx, now, true);
        m_byDelay.erase(it);
    }
}

void VideoUploadStatics::analyzeUnAckReason(const UnAckContext& ctx, uint32_t now, bool newStat) {
    VideoGlobalStatics* gs = global();
    if (gs != nullptr && gs->getUnAckReason(newStat) != 0) return;
    Logger::m_instance.logger(
        2,
        "%s analyze unack video packet info, seq %u, frameId %u, seqDiff %u, lossRate %u, rtt %u, "
        "resend %u times",
        kUnackTag, ctx.seq, ctx.frameId, ctx.seqGap, ctx.lossRate, ctx.rtt, ctx.resendTimes);
    uint32_t ns = newStat ? 1 : 0;
    uint32_t ack = m_latestAck;
    uint32_t local = uplink::localTickCount();
    bool recent = ack != 0 && (local - ack < 20000 || isAfter(ack, local));
    uint32_t code = 0;
    if (!recent) {
        code = 1;
    } else if (ctx.lossRate >= 16) {
        code = 4;
    } else if (ctx.rtt >= 601) {
        code = 5;
    } else if (udpClosedRecently(now)) {
        code = 8;
    } else if (ctx.resendTimes == 0) {
        code = 2;
    } else if (ctx.resendTimes <= 5) {
        code = 3;
    } else {
        code = 6;
    }
    if (gs != nullptr) gs->setUnAckReason(code, newStat);
    switch (code) {
        case 1:
            Logger::m_instance.logger(2, "%s newStat %u seq %u, NO_RECV_ACK_RECENTLY", kUnackTag, ns, ctx.seq);
            break;
        case 4:
            Logger::m_instance.logger(2, "%s newStat %u seq %u, lossRate %u, HUGE_LOSS_RATE", kUnackTag, ns, ctx.seq,
                                      ctx.lossRate);
            break;
        case 5:
            Logger::m_instance.logger(2, "%s newStat %u seq %u, rtt %u, HUGE_RTT", kUnackTag, ns, ctx.seq, ctx.rtt);
            break;
        case 8:
            Logger::m_instance.logger(2, "%s newStat %u seq %u, UNACK_UDP_CLOSED_RECENTLY", kUnackTag, ns, ctx.seq);
            break;
        case 2:
            Logger::m_instance.logger(2, "%s newStat %u seq %u, NO_UPLINK_RESEND", kUnackTag, ns, ctx.seq);
            break;
        case 3:
            Logger::m_instance.logger(2, "%s newStat %u seq %u, resend times %u, RESEND_NOT_ENOUGH", kUnackTag, ns,
                                      ctx.seq, ctx.resendTimes);
            break;
        default:
            Logger::m_instance.logger(2, "%s newStat %u seq %u, resend times %u, FULL_UPLINK_RESEND", kUnackTag, ns,
                                      ctx.seq, ctx.resendTimes);
            break;
    }
}

bool VideoUploadStatics::udpClosedRecently(uint32_t now) {
    // A packet sent while the proxy's UDP channel was going down was lost
    // with it, whatever the resends did.
    LinkModule* l = LinkModule::instance();
    return l != nullptr && l->isAvpLinkUdpCloseRecently(now);
}

uint32_t VideoUploadStatics::onTimeout(uint32_t now) {
    judgeBySeqGap(now);
    bool publishing = m_owner != nullptr && m_owner->isPublishingVideo();
    if (publishing) {
        std::lock_guard<std::recursive_mutex> g(m_mutex);
        uint32_t bits = m_encodedBytes * 8;
        if (VideoGlobalStatics* gs = global()) {
            gs->updateMaxSendFlow(bits);
            if (bits > m_owner->getBitRate() + 50000) gs->addBeyondStandardTimes();
        }
        {
            std::lock_guard<std::recursive_mutex> r(m_rateMutex);
            m_publishBitRate.add(bits, now);
            m_publishFrameRate.add(m_framesThisSecond, now);
        }
        m_encodedBytes = 0;
        m_framesThisSecond = 0;
    }
    showVideoUploadStatics(now);
    if (m_lastRoll == 0) {
        m_lastRoll = now;
    } else if (now - m_lastRoll >= 1001 && now - m_lastRoll <= 0x7FFFFFFEu) {
        m_ackedSlots[m_rollCount % 3] = m_ackedBytesThisSecond;
        m_lastRoll = now;
        ++m_rollCount;
        m_ackedBytesThisSecond = 0;
        // Kilobits over the last three windows, for readers of the running data.
        uint64_t sum = uint64_t{m_ackedSlots[0]} + m_ackedSlots[1] + m_ackedSlots[2];
        StatModule* stat = StatModule::instance();
        if (RunningData* running = stat != nullptr ? stat->runningCollect() : nullptr)
            running->setRunData(100, static_cast<uint32_t>(sum * 8 / 1000));
    }
    return m_codeRateHistory.calculate();
}

void VideoUploadStatics::showVideoUploadStatics(uint32_t now) {
    if (m_lastReport + 11000 > now && m_lastReport != 0) return;
    m_lastReport = now;
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    uint32_t enc = m_encodeDelay.average(), encMax = m_encodeDelay.max, send = m_sendDelay.average(),
             pub = m_publishDelay.average();
    m_encodeDelay = m_sendDelay = m_publishDelay = Delay{};
    if (m_owner != nullptr && m_owner->isPublishingVideo()) {
        uint32_t normal = m_normal, resent = m_resent, rm = m_rmFailures, tm = m_tmFailures;
        uint32_t resendRate =
            normal + resent != 0 ? static_cast<uint32_t>(uint64_t{resent} * 100 / (normal + resent)) : 0;
        uint32_t failRate = normal != 0 ? static_cast<uint32_t>(uint64_t{rm + tm} * 100 / normal) : 0;
        VideoProxyConfig* cfg = uplink::videoProxyConfig();
        uint32_t n = 0;
        uint32_t actual = 0;
        {
            std::lock_guard<std::recursive_mutex> r(m_rateMutex);
            actual = m_publishBitRate.getLatestAverage(now, 0xFFFFFFF0u, n);
        }
        UserInfo* u = UserInfo::instance();
        Logger::m_instance.logger(
            2,
            "%s %u video upload statics report. (delay encode:%u/%u send:%u publish:%u) (normal:%u resend:%u fec:(%u %u "
            "%u %u) fecType: %u padding:%u failure:%u+%u framerate:%u resendrate:%u%% failrate:%u%%) (code rate:%ukbps "
            "actual:%ukbps) (uid:%u)",
            "[videoStatics]", video_uplink::appId(), enc, encMax, send, pub, normal, resent, m_fecProduced.load(),
            m_fecSent.load(), m_fecNotSentRecv.load(), m_fecNotSentFlow.load(),
            cfg != nullptr ? cfg->getRSFECType() : 0, m_padding.load(), rm, tm, m_frames / 11, resendRate, failRate,
            m_owner->getBitRate() / 1000, actual / 1000, u != nullptr ? u->getUid() : 0);
    }
    m_frames = m_normal = m_resent = m_fecProduced = m_fecSent = m_fecNotSentRecv = m_fecNotSentFlow = m_padding =
        m_rmFailures = m_tmFailures = 0;
}

void VideoUploadStatics::updateCurEncodeBitRate(uint32_t bps) {
    m_setBitRate.add(bps, 0);
    m_codeRateHistory.add(bps / 1000);
}

void VideoUploadStatics::addCoderateChangeTime() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    ++m_codeRateChanges;
}

uint32_t VideoUploadStatics::getPublishBitRate() {
    std::lock_guard<std::recursive_mutex> r(m_rateMutex);
    return m_publishBitRate.getAverage(0);
}

uint32_t VideoUploadStatics::getPublishFrameRate() {
    std::lock_guard<std::recursive_mutex> r(m_rateMutex);
    return m_publishFrameRate.getAverage(0);
}

uint32_t VideoUploadStatics::getMaxAckRtt() { return m_ackRtt.getMax(0); }

uint32_t VideoUploadStatics::getEncodedStamp() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    return m_lastEncode;
}

bool VideoUploadStatics::isRecvAckRecently(uint32_t interval, uint32_t now) {
    uint32_t ack = m_latestAck;
    if (ack == 0) return false;
    if (isAfter(ack, now)) return true;
    return now - ack < interval;
}

uint32_t VideoUploadStatics::histogramTotal(bool newStat, const char* label) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    const uint32_t* h = newStat ? m_delayHistogram : m_seqGapHistogram;
    LogText text;
    uint32_t total = 0;
    for (uint32_t i = 0; i < kHistogram; ++i) {
        *text << i << ":" << h[i] << " ";
        total += h[i];
    }
    *text << total << " ";
    Logger::m_instance.logger(2, label, "[VULRS]", text->str());
    return total;
}

uint32_t VideoUploadStatics::getUnAckCount() {
    if (m_owner == nullptr || !m_owner->isPublishingVideo()) return 0;
    return histogramTotal(false, "%s show unack info: %s");
}

uint32_t VideoUploadStatics::getNewStatUnackCount() {
    if (m_owner == nullptr || !m_owner->isPublishingVideo()) return 0;
    return histogramTotal(true, "%s new show unack info: %s");
}

uint32_t VideoUploadStatics::getSendSeqRangeCount() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    uint32_t h = m_maxUnAckSeq, p = m_prevMaxUnAckSeq, l = m_minSentSeq;
    if (h == 0) return 0;
    if (p != 0 && isAfter(h, p)) return (h - p) / 2;
    if (l != 0 && isAfter(h, l)) return (h - l) / 2 + 1;
    return 0;
}

void VideoUploadStatics::onRecvCaptureInfo(const VideoCaptureInfo& info) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    ++m_captureCount;
    if (m_captureInfo.stamp != 0 && m_captureInfo.cameraId != info.cameraId) ++m_cameraSwitches;
    m_captureInfo = info;
}

uint32_t VideoUploadStatics::getCaptureCount() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    return m_captureCount;
}

uint32_t VideoUploadStatics::getCameraSwitchTimes() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    return m_cameraSwitches;
}

uint32_t VideoUploadStatics::getCodeRateChangeTimes() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    return m_codeRateChanges;
}

uint32_t VideoUploadStatics::getSettingEncodeCodeRateAvg() { return m_setBitRate.getAverage(0); }

void VideoUploadStatics::getStr20sSettingCodeRate(std::string& out) {
    out.clear();
    for (uint32_t v : m_codeRateHistory.window()) out += std::to_string(v) + "-";
}

size_t VideoUploadStatics::unAckSize(bool newStat) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    return newStat ? m_byDelay.size() : m_bySeqGap.size();
}

uint32_t VideoUploadStatics::histogramAt(bool newStat, uint32_t i) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    return newStat ? m_delayHistogram[i] : m_seqGapHistogram[i];
}
