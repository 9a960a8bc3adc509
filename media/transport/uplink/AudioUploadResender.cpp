#include "media/transport/uplink/AudioUploadResender.h"

#include <algorithm>

#include "media/transport/common/memory/MemPacketPool.h"
#include "media/transport/common/protocol/AudioStreamMsgs.h"
#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/extend/handle/AudioGlobalStatics.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/records/ResendItem.h"
#include "media/transport/uplink/AudioPublishModule.h"
#include "media/transport/uplink/AudioSenderRsFec.h"
#include "media/transport/uplink/AudioUploadPreparer.h"
#include "media/transport/uplink/AudioUploader.h"
#include "media/transport/uplink/common/IPublishModuleParent.h"
#include "media/transport/uplink/common/SendFlowMonitor.h"
#include "media/transport/uplink/common/UplinkPools.h"
#include "media/transport/uplink/common/UplinkSupport.h"

using protocol::media::PLiveAudioSimpStreamDataUp;
using protocol::media::PLiveAudioStreamDataUp;
using uplink::isAfter;

namespace {
const char* const kTag = "[audioUpload]";
std::atomic<uint32_t> g_lastUdpNotReadyLog{0};

AudioGlobalStatics* globalStatics() { return AudioGlobalStatics::instance(); }

uint32_t captureStampOf(const ResendWrapper& w) {
    if (w.packet == nullptr) return 0;
    if (w.uri == mediaUri::PLiveAudioSimpStreamDataUp)
        return static_cast<const PLiveAudioSimpStreamDataUp*>(w.packet)->capTimeStamp;
    return static_cast<const PLiveAudioStreamDataUp*>(w.packet)->capTimeStamp;
}

void countMissedResend(bool key) {
    if (AudioGlobalStatics* g = globalStatics()) g->addMissResendCount(key);
}

bool lowLatency() {
    UserInfo* u = UserInfo::instance();
    MediaChatState* c = MediaChatState::instance();
    return (u != nullptr && u->isLoginLowLantency()) || (c != nullptr && c->isAudioChatting());
}
}  // namespace

void ResendWrapper::release() {
    seq = 0;
    resenditem::give(item);
    if (uri == mediaUri::PLiveAudioStreamDataUp)
        uplink_pools::give(static_cast<PLiveAudioStreamDataUp*>(packet));
    else if (uri == mediaUri::PLiveAudioSimpStreamDataUp)
        uplink_pools::give(static_cast<PLiveAudioSimpStreamDataUp*>(packet));
    item = nullptr;
    packet = nullptr;
}

AudioUploadResender::AudioUploadResender(AudioUploader* owner)
    : m_owner(owner), m_rto(owner != nullptr ? owner->getAudioPublishModule() : nullptr) {}

AudioUploadResender::~AudioUploadResender() { reset(); }

SendFlowMonitor* AudioUploadResender::flowMonitor() {
    if (m_owner == nullptr || m_owner->getAudioPublishModule() == nullptr) return nullptr;
    IPublishModuleParent* p = m_owner->getAudioPublishModule()->parent();
    return p != nullptr ? p->getSendFlowMonitor() : nullptr;
}

uint32_t AudioUploadResender::nowAudioFlowRate(uint32_t now) {
    SendFlowMonitor* m = flowMonitor();
    return m != nullptr ? m->getNowAudioFlowRate(now) : 0;
}

bool AudioUploadResender::isFlowLimited(uint32_t now) {
    return nowAudioFlowRate(now) >= m_uploadLimit && resendCount() >= m_resendLimit;
}

bool AudioUploadResender::isUpLinkResendAudioLimit(uint32_t now) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    return isFlowLimited(now);
}

size_t AudioUploadResender::sentSize() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    return m_sent.size();
}

size_t AudioUploadResender::queueSize() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    return m_queue.size();
}

void AudioUploadResender::store(uint32_t seq, uint32_t uri, mediaSox::Marshallable* packet, bool key, uint32_t now) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    if (m_sent.count(seq) != 0) {
        ResendWrapper dup{seq, uri, nullptr, packet};
        dup.release();
        return;
    }
    ++m_pushPkgCnt;
    ResendItem* item = resenditem::take();
    item->rtoAdjusted = 0;
    item->seq = seq;
    item->aliveStamp = item->rtoBase = now;
    item->resendCount = 1;
    item->rto = uplink::useUploadOptimization() ? m_rto.getFirstUplinkRto() : 0;
    item->keyFlag = key ? 1 : 0;
    m_sent[seq] = ResendWrapper{seq, uri, item, packet};
    if (m_sent.size() > kMaxSent) {
        m_sent.begin()->second.release();
        m_sent.erase(m_sent.begin());
        ++m_totalEvicted;
        if (AudioGlobalStatics* g = globalStatics()) g->addAudioUploadFailureRmCount();
    }
}

void AudioUploadResender::pushMergeLinkAudioInLive(PLiveAudioStreamDataUp* packet, uint32_t now) {
    if (packet == nullptr) return;
    store(packet->seq, mediaUri::PLiveAudioStreamDataUp, packet, packet->hasVoice != 0, now);
}

void AudioUploadResender::pushLiveAudioHasStreamIndex(PLiveAudioSimpStreamDataUp* packet, uint32_t now) {
    if (packet == nullptr) return;
    store(packet->seq, mediaUri::PLiveAudioSimpStreamDataUp, packet, packet->hasVoice != 0, now);
}

void AudioUploadResender::releaseEntry(std::map<uint32_t, ResendWrapper>::iterator it, std::set<uint32_t>& acked,
                                       uint32_t now, uint32_t& counter) {
    ++m_totalAckCnt;
    ++counter;
    ++m_totalAcked;
    // From capture to the proxy's confirmation.
    if (AudioGlobalStatics* g = globalStatics()) g->addTotalPublishDelay(now - captureStampOf(it->second));
    acked.insert(it->first);
    it->second.release();
    m_sent.erase(it);
}

void AudioUploadResender::ackCommon(uint32_t ackNum, uint32_t now, bool fecEnabled) {
    if (fecEnabled && m_owner != nullptr && m_owner->getRsSenderFecQueue() != nullptr) {
        uint32_t duration =
            m_owner->getAudioUploadPreparer() != nullptr ? m_owner->getAudioUploadPreparer()->getFrameDuration() : 20;
        m_owner->getRsSenderFecQueue()->onAck(ackNum, duration);
    }
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    if (m_lastAckTime != 0) m_ackIntervals.add(now - m_lastAckTime, now);
    m_lastAckTime = now;
}

void AudioUploadResender::onVoiceAck(uint32_t ackNum, const std::list<protocol::media::PLiveSeqSegment>& segments,
                                     std::set<uint32_t>& acked, uint32_t now, uint32_t lastRecvSeq, bool fecEnabled) {
    ackCommon(ackNum, now, fecEnabled);
    handleDataAcknum(ackNum, acked, now);
    for (const auto& s : segments) handleDataSacknum(s.rangeBegin, s.rangeEnd, acked, now);
    if (uplink::useUploadOptimization()) handleLastRecvSeq(lastRecvSeq, acked, now);
}

void AudioUploadResender::onVoiceAck(uint32_t ackNum, const std::set<uint32_t>& received, std::set<uint32_t>& acked,
                                     uint32_t now, uint32_t, bool fecEnabled) {
    ackCommon(ackNum, now, fecEnabled);
    handleDataAcknum(ackNum, acked, now);
    for (uint32_t s : received) handleSimpAckSeq(s, acked, now);
}

void AudioUploadResender::handleDataAcknum(uint32_t a, std::set<uint32_t>& acked, uint32_t now) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    if (m_ackHighWater == 0 || isAfter(a, m_ackHighWater)) m_ackHighWater = a;
    if (m_maxAckedSeq == 0 || isAfter(a, m_maxAckedSeq)) m_maxAckedSeq = a;
    while (!m_sent.empty() && m_sent.begin()->first <= a) releaseEntry(m_sent.begin(), acked, now, m_segAckCnt);
}

void AudioUploadResender::handleDataSacknum(uint32_t first, uint32_t last, std::set<uint32_t>& acked, uint32_t now) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    if (m_maxAckedSeq == 0 || isAfter(last, m_maxAckedSeq)) m_maxAckedSeq = last;
    auto it = m_sent.lower_bound(first);
    while (it != m_sent.end() && it->first <= last) {
        auto next = std::next(it);
        releaseEntry(it, acked, now, m_contAckCnt);
        it = next;
    }
}

void AudioUploadResender::handleLastRecvSeq(uint32_t s, std::set<uint32_t>& acked, uint32_t now) {
    handleSimpAckSeq(s, acked, now);
}

void AudioUploadResender::handleSimpAckSeq(uint32_t s, std::set<uint32_t>& acked, uint32_t now) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    if (m_maxAckedSeq == 0 || isAfter(s, m_maxAckedSeq)) m_maxAckedSeq = s;
    auto it = m_sent.find(s);
    if (it != m_sent.end()) releaseEntry(it, acked, now, m_contAckCnt);
}

void AudioUploadResender::onAckRtt(uint32_t rtt, uint32_t sendStamp, bool fecEnabled) {
    uint32_t now = sendStamp + rtt;
    if (AudioStatics* s = handle_support::audioStatics())
        if (AudioULLossAnalyzer* l = s->getAudioULLossAnalyzer()) l->onUplinkRtt(rtt, now);
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_rto.recvAck(rtt, now, fecEnabled);
    if (m_lastRttSendStamp != 0 && !isAfter(sendStamp, m_lastRttSendStamp)) return;
    m_lastRttSendStamp = sendStamp;
    double firstC = 0, nextC = 0;
    if (AudioProxyConfig* a = uplink::audioProxyConfig()) {
        firstC = a->getFirstUplinkRtoPara();
        nextC = a->getNextUplinkRtoPara();
    }
    uint32_t firstMargin = m_rto.calculateRttVariance(firstC);
    uint32_t nextMargin = m_rto.calculateRttVariance(nextC);
    for (auto& [seq, w] : m_sent) {
        ResendItem& it = *w.item;
        bool first = it.resendCount == 1;
        uint32_t t = first ? m_rto.getFirstUplinkRto() : m_rto.getUplinkRto();
        uint32_t margin = first ? firstMargin : nextMargin;
        if (!isAfter(m_lastRttSendStamp, it.rtoBase)) {
            it.rto = t;
            it.rtoAdjusted = 0;
        } else if (it.rtoAdjusted != 0) {
            it.rtoAdjusted = 0;
        } else if (isAfter(it.rtoBase + it.rto, now + margin)) {
            it.rto = (now + margin) - it.rtoBase;
            it.rtoAdjusted = 1;
        }
    }
}

bool AudioUploadResender::isEnhanceResend(uint32_t now) {
    return lowLatency() || nowAudioFlowRate(now) < 2 * m_uploadLimit / 3;
}

bool AudioUploadResender::isMissUnkeyAudioUpload(bool key, uint32_t now) {
    AudioProxyConfig* a = uplink::audioProxyConfig();
    if ((a != nullptr && a->isEnableKeyAudioUpload()) || key) return false;
    if (m_queue.empty() || nowAudioFlowRate(now) < m_uploadLimit) return false;
    return resendCount() >= m_resendLimit;
}

bool AudioUploadResender::needResendOnMultiResend(uint32_t now, ResendItem& it) {
    const uint8_t reason = resendReason(now, it);
    if (reason == kNotDue) return false;
    it.reason = reason;
    return true;
}

uint8_t AudioUploadResender::resendReason(uint32_t now, const ResendItem& it) {
    uint32_t since = now - it.rtoBase;
    if (m_doubleCopy != 0) {
        AudioProxyConfig* a = uplink::audioProxyConfig();
        SendFlowMonitor* m = flowMonitor();
        uint32_t bw = m != nullptr ? m->getBandWidth() : 0;
        bool forced = a != nullptr && a->isDisableDynaDoubleCopy();
        if ((forced || bw == 0 || bw > 75000) && since >= 41 && it.resendCount <= 1) {
            return 0;
        }
    }
    bool timedOut = uplink::useUploadOptimization() ? since >= it.rto : since >= m_resendIntv;
    if (timedOut) return 3;
    // Once the proxy has acknowledged anything, a packet sent once goes again
    // only when a later one (two or more places on) has come back without it.
    // Until that first acknowledgement nothing says the path delivers, so
    // every packet sent once goes a second time at the next pass.
    if (m_maxAckedSeq != 0 && isAfter(it.seq, m_maxAckedSeq - 4)) return kNotDue;
    if (it.resendCount <= 1) return 1;
    if (isEnhanceResend(now) && it.resendCount <= 3 && since >= m_resendIntv / 2) return 2;
    return kNotDue;
}

uint32_t AudioUploadResender::lastUdpNotReadyLog() { return g_lastUdpNotReadyLog.load(); }

bool AudioUploadResender::checkResend(uint32_t now) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    LinkModule* link = LinkModule::instance();
    bool due = false;
    for (auto it = m_sent.begin(); it != m_sent.end();) {
        ResendItem& item = *it->second.item;
        if (now - item.aliveStamp > m_maxTimeout && item.resendCount >= 2) {
            it->second.release();
            it = m_sent.erase(it);
            ++m_timeoutCnt;
            ++m_totalGivenUp;
            if (AudioGlobalStatics* g = globalStatics()) g->addAudioUploadFailureToCount();
            continue;
        }
        if (link == nullptr || !link->isAvpLinkReady(1)) {
            uint32_t last = g_lastUdpNotReadyLog.load();
            if (now - last > 5000) {
                g_lastUdpNotReadyLog.store(now);
                Logger::m_instance.logger(3, "%s Not resend since udp not ready.(seqnum:%u times:%u list:%u)", kTag,
                                          item.seq, static_cast<uint32_t>(item.resendCount),
                                          static_cast<uint32_t>(m_sent.size()));
            }
        } else if (needResendOnMultiResend(now, item)) {
            due = true;
            if (item.resendCount == 1 && m_owner != nullptr && m_owner->getRsSenderFecQueue() != nullptr)
                m_owner->getRsSenderFecQueue()->onResend(item.seq);
            ++item.resendCount;
            item.rtoBase = now;
            if (uplink::useUploadOptimization()) {
                item.rto = m_rto.getUplinkRto();
                item.rtoAdjusted = 0;
            }
            if (isMissUnkeyAudioUpload(item.keyFlag != 0, now)) {
                ++m_totalMissed;
                countMissedResend(false);
            } else {
                m_queue.push_back(it->second);
                if (m_queue.size() > kMaxQueue) m_queue.pop_front();
            }
        }
        ++it;
    }
    m_resendsPerPass = std::clamp<uint32_t>(static_cast<uint32_t>(m_queue.size() / 3), 1, 15);
    return due;
}

void AudioUploadResender::missResendAudioPacket(uint32_t count) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    for (auto it = m_queue.begin(); it != m_queue.end() && count > 0;) {
        auto s = m_sent.find(it->seq);
        bool key = s != m_sent.end() && s->second.item->keyFlag != 0;
        if (key) {
            ++it;
            continue;
        }
        Logger::m_instance.logger(
            3, "%s miss resend unkey audio since flow limit.(seqnum:%u times:%u reason:%u list:%u key %hhu)", kTag,
            it->seq, s != m_sent.end() ? s->second.item->resendCount : 0u,
            s != m_sent.end() ? s->second.item->reason : 255u, static_cast<uint32_t>(m_queue.size()), uint8_t{0});
        ++m_totalMissed;
        countMissedResend(false);
        it = m_queue.erase(it);
        --count;
    }
    while (count > 0 && !m_queue.empty()) {
        auto s = m_sent.find(m_queue.front().seq);
        uint8_t key = s != m_sent.end() ? s->second.item->keyFlag : 0;
        Logger::m_instance.logger(
            3, "%s miss resend key audio since flow limit.(seqnum:%u times:%u reason:%u list:%u key %hhu)", kTag,
            m_queue.front().seq, s != m_sent.end() ? s->second.item->resendCount : 0u,
            s != m_sent.end() ? s->second.item->reason : 255u, static_cast<uint32_t>(m_queue.size()), key);
        ++m_totalMissed;
        countMissedResend(key != 0);
        m_queue.pop_front();
        --count;
    }
}

void AudioUploadResender::smoothResendAudio(uint32_t now, bool due) {
    if (m_lastSmoothing + m_smoothInterval > now && !due) return;
    m_lastSmoothing = now;
    AudioProxyConfig* a = uplink::audioProxyConfig();
    bool keyOnly = a != nullptr && a->isEnableKeyAudioUpload();
    bool optimise = uplink::useUploadOptimization();
    LinkModule* link = LinkModule::instance();
    uint32_t keyMisses = 0;
    {
        std::lock_guard<std::recursive_mutex> g(m_mutex);
        size_t looks = m_queue.size();
        uint32_t sent = 0;
        for (size_t i = 0; i < looks && !m_queue.empty() && sent < m_resendsPerPass; ++i) {
            ResendWrapper front = m_queue.front();
            auto s = m_sent.find(front.seq);
            if (front.seq <= m_ackHighWater || s == m_sent.end()) {
                m_queue.pop_front();
                continue;
            }
            ResendItem& item = *s->second.item;
            if (!isFlowLimited(now)) {
                uint32_t bytes = 0;
                if (s->second.uri == mediaUri::PLiveAudioSimpStreamDataUp) {
                    auto* p = static_cast<PLiveAudioSimpStreamDataUp*>(s->second.packet);
                    if (optimise) p->stampc = now;
                } else if (s->second.uri == mediaUri::PLiveAudioStreamDataUp) {
                    auto* p = static_cast<PLiveAudioStreamDataUp*>(s->second.packet);
                    if (optimise) p->firstFastStamp = now;
                }
                if (link != nullptr) bytes = link->sendMsg2Avp(s->second.uri, *s->second.packet, true);
                m_queue.pop_front();
                ++m_totalResendCnt;
                ++m_totalResent;
                if (item.reason < 4) ++m_byReason[item.reason];
                if (AudioGlobalStatics* g = globalStatics()) g->addAudioUpResendCount(item.reason, bytes);
                m_resendCounter.add(1);
                item.reason = 255;
                ++sent;
            } else if (keyOnly) {
                ++keyMisses;  // the front stays; the misses are dropped below, unkeyed first
            } else {
                m_queue.pop_front();
                ++m_totalMissed;
                countMissedResend(item.keyFlag != 0);
            }
        }
    }
    if (keyMisses != 0) missResendAudioPacket(keyMisses);
}

void AudioUploadResender::onTaskRun(uint32_t now) {
    // The media task runs this; acknowledgements and resets arrive on the
    // transport thread and change the same stamps and counters. Resends are
    // already sent under this lock, so holding it for the pass adds no new order.
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    // One pass every 30 ms: a gap an acknowledgement reports, or a resend
    // time that falls between two passes, waits for the next one.
    if (m_lastRun != 0 && isAfter(m_lastRun + 30, now)) return;
    m_lastRun = now;
    if (m_lastSample == 0) {
        m_lastSample = now;
    } else if (!isAfter(m_lastSample + 60, now)) {
        m_resendCounter.calculate();
        m_lastSample = now;
    }
    bool due = checkResend(now);
    if (m_nextSettingsCheck == 0 || isAfter(now, m_nextSettingsCheck)) {
        checkResendSetting(now);
        Logger::m_instance.logger(
            2,
            "%s pushPkgCnt %u totalResendCnt %u timeoutCnt %u totalAckCnt %u segAckCnt %u contAckCnt %u resendSize %u",
            kTag, m_pushPkgCnt, m_totalResendCnt, m_timeoutCnt, m_totalAckCnt, m_segAckCnt, m_contAckCnt,
            static_cast<uint32_t>(sentSize()));
        m_pushPkgCnt = m_totalResendCnt = m_timeoutCnt = m_totalAckCnt = m_segAckCnt = m_contAckCnt = 0;
        m_nextSettingsCheck = now + 10000;
    }
    smoothResendAudio(now, due);
}

void AudioUploadResender::checkResendSetting(uint32_t now) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_mode = m_serverMode;
    bool low = lowLatency();
    m_maxTimeout = low ? std::min(m_maxResendTimeout, kMaxAudioLowlateResendTimeout) : m_maxResendTimeout;
    LinkModule* link = LinkModule::instance();
    AvpLinkStaticsGeneral* st = link != nullptr ? link->avpLinkStaticsGeneral() : nullptr;
    uint32_t rtt = st != nullptr ? st->getPingRtt() : 0;
    uint32_t avg = m_ackIntervals.getAverage(m_ackIntv + 20);
    m_resendIntv = rtt + std::min(avg, m_ackIntv + 20);
    if (m_resendIntv < m_minResendInterval)
        m_resendIntv = m_minResendInterval;
    else if (m_resendIntv > m_maxTimeout / 2)
        m_resendIntv = m_maxTimeout / 2 + 1;
    AudioProxyConfig* a = uplink::audioProxyConfig();
    uint32_t configured = a != nullptr ? a->getAudioUploadFlowLimit() : 150;
    m_uploadLimit = std::max(configured, 50u);
    SendFlowMonitor* m = flowMonitor();
    uint32_t bw = m != nullptr ? m->getBandWidth() : 0;
    bool forced = a != nullptr && a->isDisableDynaDoubleCopy();
    Logger::m_instance.logger(2,
                              "%s update upload param.(mode:%u rtt:%u ackIntv:%u %u resendIntv:%u maxTimeout:%u "
                              "bLowLatency %u doubleCopy [%u %u %ukbps] uploadLimit [%u %u %u] resendLimit [%.1f %u])",
                              "[audioParam]", m_mode, rtt, avg, m_ackIntv, m_resendIntv, m_maxTimeout, low ? 1u : 0u,
                              static_cast<uint32_t>(m_doubleCopy.load()), forced ? 1u : 0u, bw * 8 / 1000,
                              nowAudioFlowRate(now), configured, m_uploadLimit,
                              a != nullptr ? a->getUploadResendLimit() : 2.0, m_resendLimit);
}

void AudioUploadResender::setMergeLinkMediaParamInLive(const std::map<uint32_t, uint32_t>& params) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    if (params.empty()) {
        m_serverMode = 0;
        m_resendIntv = 50;
        m_maxResendTimeout = 2000;
        m_maxTimeout = 2000;
        m_doubleCopy = 1;
        m_minResendInterval = 50;
    } else {
        auto get = [&](uint32_t k, uint32_t& v) {
            auto it = params.find(k);
            if (it == params.end()) return false;
            v = it->second;
            return true;
        };
        uint32_t v = 0;
        if (get(8, v) && v != 0) {
            m_serverMode = 0;
            if (get(10, v) && v != 0) m_resendIntv = m_minResendInterval = v;
            if (get(13, v) && v != 0) m_ackIntv = v;
            if (params.count(11) != 0) m_maxResendTimeout = std::max(m_maxResendTimeout, 2000u);
            m_maxTimeout = m_maxResendTimeout;
            if (lowLatency()) m_maxTimeout = std::min(m_maxTimeout, kMaxAudioLowlateResendTimeout);
        }
        m_doubleCopy = get(9, v) && v != 0 ? 1 : 0;
    }
    Logger::m_instance.logger(2,
                              "%s server set mergeLink audio upload param.(mode:%u maxResendTimeout:%u,%u "
                              "minResendInterval:%u enableDouble:%hhu)",
                              "[audioParam]", m_serverMode, m_maxTimeout, m_maxResendTimeout, m_minResendInterval,
                              static_cast<unsigned char>(m_doubleCopy.load()));
}

void AudioUploadResender::updateResendLimit(uint32_t normalCount) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    AudioProxyConfig* a = uplink::audioProxyConfig();
    double ratio = a != nullptr ? a->getUploadResendLimit() : 2.0;
    double v = static_cast<double>(normalCount) * ratio;
    uint32_t limit = v >= 100.0 ? 100u : static_cast<uint32_t>(v);
    m_resendLimit = std::clamp<uint32_t>(limit, 25, 100);
}

void AudioUploadResender::reset() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_lastRttSendStamp = m_lastRun = m_ackHighWater = m_maxAckedSeq = 0;
    m_uploadLimit = 0xFFFFFFFFu;
    m_resendLimit = 25;
    m_lastSample = m_lastAckTime = 0;
    m_pushPkgCnt = m_totalResendCnt = m_timeoutCnt = m_totalAckCnt = m_segAckCnt = m_contAckCnt = 0;
    m_smoothInterval = 10;
    m_resendsPerPass = 1;
    m_nextSettingsCheck = m_lastSmoothing = 0;
    for (auto& [seq, w] : m_sent) w.release();
    m_sent.clear();
    m_queue.clear();
    m_resendCounter.clear();
    m_rto.resetUplinkRTOCalculator();
    m_ackIntervals.reset();
}
