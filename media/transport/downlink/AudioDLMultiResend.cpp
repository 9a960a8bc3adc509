#include <algorithm>
#include <array>

#include "media/transport/downlink/AudioNakMsgs.h"

#include "media/transport/common/protocol/ProtocolPrinter.h"
#include "media/transport/common/type/StrStream.h"
#include "media/transport/downlink/AudioReceiver.h"
#include "media/transport/downlink/DownlinkSupport.h"
#include "media/transport/downlink/IAudioResendPolicy.h"
#include "media/transport/info/RTOCalculator.h"
#include "media/transport/extend/handle/LinkModule.h"

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;
using downlink::isNewer;
constexpr const char* kTag = "[ADLRS]";

uint32_t devRttVar() {
    RTOCalculator* r = RTOCalculator::instance();
    return r != nullptr ? r->getDevRttVar() : 20;
}

void sendToProxy(uint32_t uri, const mediaSox::Marshallable& msg) {
    if (LinkModule* lm = LinkModule::instance()) lm->sendMsg2Avp(uri, msg, false);
}
}  // namespace

// ---------------------------------------------------------------- base

IAudioResendPolicy::IAudioResendPolicy(AudioReceiver* receiver, uint32_t uid) : m_receiver(receiver), m_uid(uid) {}

IAudioResendPolicy::~IAudioResendPolicy() { dropAll(); }

void IAudioResendPolicy::dropAll() {
    Lock lock(m_itemMutex);
    for (ResendItem* i : m_items) resenditem::give(i);
    m_items.clear();
}

void IAudioResendPolicy::reset() {
    Lock lock(m_itemMutex);
    m_maxNormalSeq = 0;
    dropAll();
}

size_t IAudioResendPolicy::itemCount() {
    Lock lock(m_itemMutex);
    return m_items.size();
}

std::vector<uint32_t> IAudioResendPolicy::itemSeqs() {
    Lock lock(m_itemMutex);
    std::vector<uint32_t> out;
    for (ResendItem* i : m_items) out.push_back(i->seq);
    return out;
}

uint32_t IAudioResendPolicy::recvAudio(uint32_t seq, bool flag, uint32_t now, bool fast) {
    ++m_recvPkgCount;
    if (fast)
        recvFastAccessAudio(seq, flag, now);
    else
        recvNormalAudio(seq, flag, now);
    return m_maxNormalSeq;
}

void IAudioResendPolicy::recvNormalAudio(uint32_t seq, bool flag, uint32_t now) {
    uint32_t max = m_maxNormalSeq;
    if (max == 0) {
        m_maxNormalSeq = seq;
        m_firstNormalSeq = seq;
        return;
    }
    removeResendReqInfo(seq);
    if (!isNewer(seq, max)) return;
    if (seq - max <= 200)
        for (uint32_t s = max + 2; isNewer(seq, s); s += 2) addResendReqInfo(s, seq, flag, now, false);
    m_maxNormalSeq = seq;
}

void IAudioResendPolicy::recvFastAccessAudio(uint32_t seq, bool flag, uint32_t now) {
    uint32_t max = m_maxFastSeq;
    if (max == 0) {
        m_maxFastSeq = seq;
        return;
    }
    removeResendReqInfo(seq);
    if (!isNewer(seq, max)) return;
    if (seq - max <= 200)
        for (uint32_t s = max + 2; isNewer(seq, s); s += 2) addResendReqInfo(s, seq, flag, now, true);
    m_maxFastSeq = seq;
}

void IAudioResendPolicy::addResendReqInfo(uint32_t seq, uint32_t curSeq, bool flag, uint32_t now, bool fast) {
    SeqStatus* status = m_receiver->getSeqStatus();
    if (status->hasProperty(seq, SeqStatus::kResendAsked)) return;
    uint32_t elapsed = (curSeq - seq) * m_receiver->getAudioPacketDuration();
    uint32_t dev = devRttVar();
    uint32_t wait = elapsed > 499 ? dev : (dev > elapsed ? dev - elapsed : 0);
    ResendItem* item = resenditem::take();
    item->aliveStamp = item->rtoBase = now;
    item->rto = wait;
    item->seq = seq;
    item->resendCount = 0;
    item->rtoAdjusted = flag ? 1 : 0;
    item->isFastAccess = fast ? 1 : 0;
    innerAddResendReqInfo(item);
    status->addProperty(seq, SeqStatus::kResendAsked);
}

void IAudioResendPolicy::addExpectSeqInfo(uint32_t seq, bool flag, uint32_t now, bool fast) {
    if (downlink::maxContDownlinkLoss1Min(now) < 4) return;
    uint32_t dev = devRttVar(), duration = m_receiver->getAudioPacketDuration();
    ResendItem* item = resenditem::take();
    item->aliveStamp = item->rtoBase = now;
    item->rto = dev < duration ? dev + duration : dev;
    item->seq = seq + 2;
    item->resendCount = 0;
    item->rtoAdjusted = flag ? 1 : 0;
    item->isFastAccess = fast ? 1 : 0;
    item->secondFlag = 1;
    innerAddResendReqInfo(item);
}

void IAudioResendPolicy::innerAddResendReqInfo(ResendItem* item) {
    Lock lock(m_itemMutex);
    if (!m_items.insert(item).second) {
        resenditem::give(item);
        return;
    }
    if (m_items.size() > kMaxItems) {
        ResendItem* first = *m_items.begin();
        Logger::m_instance.logger(3, "%s %u send audio resend req timeout 4 %u", kTag, m_uid, first->seq);
        m_items.erase(m_items.begin());
        resenditem::give(first);
    }
}

void IAudioResendPolicy::removeResendReqInfo(uint32_t seq) {
    uint32_t requested = 0;
    {
        Lock lock(m_itemMutex);
        for (auto it = m_items.begin(); it != m_items.end();) {
            if ((*it)->seq != seq) {
                ++it;
                continue;
            }
            if ((*it)->resendCount != 0) ++requested;
            resenditem::give(*it);
            it = m_items.erase(it);
            ++m_validCount;
        }
    }
    // Counted outside the item lock: the statistics take their own.
    if (requested != 0) {
        if (downlink::SpeakerStatics s{m_uid})
            for (uint32_t i = 0; i < requested; ++i) s->addAudioValidNakCount();
    }
    if (static_cast<uint32_t>(m_maxNormalSeq - seq) < 0x7FFFFFFFu) ++m_lateCount;
}

void IAudioResendPolicy::calcDownlinkResendStat(uint32_t count) {
    if (count % 60 != 0) return;
    uint32_t max = m_maxNormalSeq;
    m_recvSeq = (max - m_firstNormalSeq) >> 1;
    m_firstNormalSeq = max;
    Logger::m_instance.logger(2, "%s %u resendStat valid %u inValid %u, SeqCnt %u recvPkg %u recvSeq %u recvSeqGap %u",
                              kTag, m_uid, m_validCount, m_lateCount, m_nakSeqCount.load(), m_recvPkgCount.load(),
                              m_recvSeq, m_gapCount.load());
    m_validCount = m_lateCount = m_recvSeq = 0;
    m_gapCount = 0;
    m_nakSeqCount = 0;
    m_recvPkgCount = 0;
}

void AudioResendChecker::onTaskRun(uint32_t now) {
    IAudioResendPolicy* policy = m_receiver->getAudioDownlinkResender();
    uint32_t p = m_receiver->getMaxPlayPacketId();
    if (p != 0) policy->updatePlaySeq(p);
    m_receiver->getDownlinkResendLimit()->updateMonitorInfo(now);
    policy->checkDownlinkResend(now);
}

// ---------------------------------------------------------------- printed form

namespace {

void audioNakToString(const mediaSox::Marshallable& msg, StrStream& ss) {
    const auto& m = static_cast<const protocol::media::PLiveAudioNak&>(msg);
    ss << "PLiveAudioNak: seq " << m.nakSeqnum << " appid " << m.appid << " uid " << m.uid << " streamid ";
    ProtocolPrinter::appendStreamIdHL(m.streamid, ss);
    ss << " {";
    for (const auto& [key, user] : m.users) {
        ss << static_cast<unsigned long long>(key) << ":[" << user.firstWord << "," << user.maxSeq << "] seqRange("
           << static_cast<unsigned int>(user.seqRange.size()) << "):{";
        for (const auto& r : user.seqRange) ss << " [" << r.rangeBegin << "," << r.rangeEnd << "]";
        ss << "}";
    }
    ss << "}";
}

}  // namespace

void protocol::media::registerAudioNakPrintForm() { ProtocolPrinter::registerForm(kUriAudioNak, &audioNakToString); }

// ---------------------------------------------------------------- multi resend

AudioDLMultiResend::AudioDLMultiResend(AudioReceiver* receiver, uint32_t uid, uint32_t minJitter)
    : IAudioResendPolicy(receiver, uid), m_minJitter(minJitter) {}

AudioDLMultiResend::~AudioDLMultiResend() { m_lastNakCheckFast = m_lastNakCheckNormal = 0; }

void AudioDLMultiResend::reset() {
    m_lastNakCheckFast = m_lastNakCheckNormal = 0;
    IAudioResendPolicy::reset();
}

uint32_t AudioDLMultiResend::recvAudio(uint32_t seq, bool flag, uint32_t now, bool fast) {
    ++m_recvPkgCount;
    std::atomic<uint32_t>& maxRef = fast ? m_maxFastSeq : m_maxNormalSeq;
    uint32_t max = maxRef;
    if (fast) {
        if (max < seq) m_lastFastAdvanceTick = now;
    } else if (m_minNormalSeq == 0 || isNewer(m_minNormalSeq, seq)) {
        m_minNormalSeq = seq;
    }
    if (max == 0) {
        maxRef = seq;
        if (!fast) m_firstNormalSeq = seq;
        return m_maxNormalSeq;
    }
    removeResendReqInfo(seq);
    if (!isNewer(seq, max)) return m_maxNormalSeq;
    if (seq - max > 200) {
        maxRef = seq;
        return m_maxNormalSeq;
    }
    downlink::SpeakerStatics stats{m_uid};
    for (uint32_t s = max + 2; isNewer(seq, s); s += 2) {
        ++m_gapCount;
        if (stats) stats->addAudioRecvLossCount();
        addResendReqInfo(s, seq, flag, now, fast);
    }
    addExpectSeqInfo(seq, flag, now, fast);
    checkFastSeqGap(flag, now);
    if (downlink::subscribeType() != 4) checkPacketLossInLive2(seq, fast, max, false);
    maxRef = seq;
    return m_maxNormalSeq;
}

void AudioDLMultiResend::checkPacketLossInLive2(uint32_t n, bool fast, uint32_t a, bool fromFec) {
    uint32_t& last = fast ? m_lastNakCheckFast : m_lastNakCheckNormal;
    if (last == 0) last = a;
    if (n == last + 2) {
        last = (n + 2 == a) ? a : n;
        return;
    }
    if (last + 4 >= n) return;  // one missing packet is left to the periodic re-request
    const uint32_t lastOld = last;
    last = fromFec ? n - 2 : n;
    if (n - lastOld - 4 > 995) return;
    uint32_t gapPackets = ((n - lastOld) >> 1) - 1;
    uint32_t from = gapPackets < 41 ? lastOld + 2 : n - 80;
    SeqStatus* status = m_receiver->getSeqStatus();
    SegmentRun& run = freshRun(RunSlot::kGap);
    for (uint32_t s = from; isNewer(n, s); s += 2)
        if (!status->hasProperty(s, SeqStatus::kReceived)) run.add(s);
    // A gap that late packets filled meanwhile still closes with its NAK
    // (the compact form has nothing to carry and sends none) and counts
    // against the resend limit.
    m_nakSeqCount += run.count;
    if (fast)
        sendFastAccessNakMsgInLive(gapPackets, run.count, 0, 0xFFFFFFFFu, run.segments);
    else
        sendNakMsgInLive(0, run.count, 0, 0xFFFFFFFFu, run.segments);
    m_receiver->getDownlinkResendLimit()->addResendCount();
}

void AudioDLMultiResend::checkFastSeqGap(bool flag, uint32_t now) {
    uint32_t f = m_maxFastSeq, n = m_minNormalSeq;
    if (!isNewer(n, f + 2)) return;
    uint32_t t = m_lastFastAdvanceTick;
    if (t == 0 || !isNewer(now, t) || static_cast<uint32_t>(now - t) < 200) return;
    if (n - f >= 201) {
        m_maxFastSeq = n - 2;
        Logger::m_instance.logger(2, "%s %u fast access seq gap too large fastmaxseq:%u minnormalseq:%u", kTag, m_uid,
                                  n - 2, n);
        return;
    }
    Logger::m_instance.logger(2, "%s %u nak the last fast access fastmaxseq:%u minnormalseq:%u", kTag, m_uid, f, n);
    downlink::SpeakerStatics stats{m_uid};
    for (uint32_t s = f + 2; isNewer(n, s); s += 2) {
        ++m_gapCount;
        if (stats) stats->addAudioRecvLossCount();
        addResendReqInfo(s, n, flag, now, true);
    }
    if (downlink::subscribeType() != 4) checkPacketLossInLive2(n, true, f, false);
    m_maxFastSeq = n - 2;
}

void AudioDLMultiResend::recvFecData(uint32_t lastSeq, bool flag, uint32_t now) {
    uint32_t m = m_maxNormalSeq;
    if (!isNewer(lastSeq, m) || lastSeq - m > 200) return;
    downlink::SpeakerStatics stats{m_uid};
    for (uint32_t s = m + 2; !isNewer(s, lastSeq); s += 2) {
        ++m_gapCount;
        if (stats) stats->addAudioRecvLossCount();
        addResendReqInfo(s, lastSeq + 2, flag, now, false);
    }
    if (downlink::subscribeType() != 4) checkPacketLossInLive2(lastSeq + 2, false, m, true);
    m_maxNormalSeq = lastSeq;
}

bool AudioDLMultiResend::expire(ResendItem* item, uint32_t now) const {
    uint32_t age = now - item->aliveStamp;
    return age != 0 && age <= 0x7FFFFFFEu && age > m_maxAliveTime.load() && item->resendCount >= 6;
}

bool AudioDLMultiResend::requestAgain(ResendItem* item, uint32_t now, bool off) {
    ++item->resendCount;
    item->rtoBase = now;
    item->rto = m_nakInterval;
    return !off;  // with audio NAKs switched off the item is dropped
}

void AudioDLMultiResend::reinsert() {
    for (ItemSet::node_type& node : m_requeued) {
        auto put = m_items.insert(std::move(node));
        if (!put.inserted) resenditem::give(put.node.value());
    }
    m_requeued.clear();
}

AudioDLMultiResend::SegmentRun& AudioDLMultiResend::freshRun(RunSlot slot) {
    static thread_local std::array<SegmentRun, static_cast<size_t>(RunSlot::kCount)> runs;
    SegmentRun& run = runs[static_cast<size_t>(slot)];
    run.segments.clear();
    run.last = 0;
    run.count = 0;
    return run;
}

void AudioDLMultiResend::SegmentRun::add(uint32_t seq) {
    if (!segments.empty() && seq == last + 2) {
        segments.back().rangeEnd = seq;
    } else if (segments.empty() || isNewer(seq, last + 2)) {
        protocol::media::PLiveSeqSegment s;
        s.rangeBegin = s.rangeEnd = seq;
        segments.push_back(s);
    } else {
        last = seq;
        return;  // behind the run: not listed this time
    }
    last = seq;
    ++count;
}

void AudioDLMultiResend::recvMaxAudioResendSeq(uint32_t maxSeq, uint32_t now, bool fast) {
    if (fast) return;
    const bool off = downlink::subscribeType() == 4;
    SegmentRun& run = freshRun(RunSlot::kMaxResend);
    {
        Lock lock(m_itemMutex);
        uint32_t play = m_playSeq;
        for (auto it = m_items.begin(); it != m_items.end();) {
            ResendItem* item = *it;
            if (!(item->seq < maxSeq && item->resendCount == 1 && item->isFastAccess == 0)) {
                ++it;
                continue;
            }
            ItemSet::node_type node = m_items.extract(it++);
            if (play != 0 && !isNewer(item->seq, play)) {
                resenditem::give(item);
                continue;
            }
            if (expire(item, now) || !requestAgain(item, now, off)) {
                resenditem::give(item);
                continue;
            }
            m_requeued.push_back(std::move(node));
            run.add(item->seq);
        }
        reinsert();
    }
    m_nakSeqCount += run.count;
    if (!run.segments.empty()) sendNakMsgInLive(0, run.count, 0, m_maxNormalSeq, run.segments);
}

void AudioDLMultiResend::checkDownlinkResend(uint32_t now) {
    const bool off = downlink::subscribeType() == 4;
    RTOCalculator* rto = RTOCalculator::instance();
    uint32_t alive = rto != nullptr ? rto->getMaxAliveTime() : 5000;
    m_maxAliveTime = std::max({m_minJitter, m_resendTimeout.load(), alive});
    m_nakInterval = rto != nullptr ? rto->getDownlinkRTO() : 80;
    if (downlink::isLowLatency()) m_nakInterval = std::min<uint32_t>(m_nakInterval.load(), 50);
    SegmentRun& normal = freshRun(RunSlot::kDueNormal);
    SegmentRun& fast = freshRun(RunSlot::kDueFast);
    {
        Lock lock(m_itemMutex);
        uint32_t play = m_playSeq;
        for (auto it = m_items.begin(); it != m_items.end();) {
            ResendItem* item = *it;
            if (play != 0 && !isNewer(item->seq, play - 20)) {
                it = m_items.erase(it);
                resenditem::give(item);
                continue;
            }
            uint32_t since = now - item->rtoBase;
            bool due = now == item->rtoBase || since > 0x7FFFFFFEu || since >= item->rto;
            if (!due) {
                ++it;
                continue;
            }
            ItemSet::node_type node = m_items.extract(it++);
            if (expire(item, now) || (item->secondFlag != 0 && item->resendCount >= 2) ||
                !requestAgain(item, now, off)) {
                resenditem::give(item);
                continue;
            }
            m_requeued.push_back(std::move(node));
            (item->isFastAccess != 0 ? fast : normal).add(item->seq);
        }
        reinsert();
    }
    m_nakSeqCount += normal.count + fast.count;
    if (off) return;
    if (!normal.segments.empty()) sendNakMsgInLive(0, normal.count, 0, m_maxNormalSeq, normal.segments);
    if (!fast.segments.empty()) sendFastAccessNakMsgInLive(fast.count, fast.count, 0, m_maxFastSeq, fast.segments);
}

void AudioDLMultiResend::fillNak(protocol::media::PLiveAudioNak& nak, uint32_t firstWord, uint32_t maxSeq,
                                 const std::vector<protocol::media::PLiveSeqSegment>& segments) {
    nak.nakSeqnum = m_nakSeqnum++;
    nak.uid = downlink::ownUid();
    nak.appid = downlink::ownAppId();
    nak.streamid = m_receiver->getStreamId();
    auto& user = nak.users[nak.streamid];
    user.firstWord = firstWord;
    user.maxSeq = maxSeq;
    user.seqRange = segments;
    nak.streamKey = m_receiver->getStreamOrGroupKey();
}

void AudioDLMultiResend::sendNakMsgInLive(uint32_t, uint32_t count, uint32_t firstWord, uint32_t maxSeq,
                                          std::vector<protocol::media::PLiveSeqSegment>& segments) {
    const uint32_t now = downlink::now();
    const int times = downlink::maxContUplinkLoss1Min(now) != 0 ? 2 : 1;
    const uint32_t index = m_receiver->getStreamIndex();
    if (index != 0) {
        // In rising order without repeats, as a set would hold them, in one
        // block kept by the thread that asks: a set made a node for every
        // number asked for, a vector made anew a block for every NAK.
        static thread_local std::vector<uint32_t> seqs;
        seqs.clear();
        seqs.reserve(std::min<uint32_t>(count, 4096));
        for (const auto& s : segments)
            for (uint32_t q = s.rangeBegin;; q += 2) {
                seqs.push_back(q);
                if (q == s.rangeEnd || isNewer(q, s.rangeEnd)) break;
            }
        if (seqs.empty()) return;
        std::sort(seqs.begin(), seqs.end());
        seqs.erase(std::unique(seqs.begin(), seqs.end()), seqs.end());
        protocol::media::PLiveAudioSimpNak nak;
        nak.streamIndex = index;
        nak.maxSeq = maxSeq;
        auto send = [&] {
            nak.sendTime = now;
            nak.nakSeqnum = m_nakSeqnum++;
            for (int i = 0; i < times; ++i) sendToProxy(protocol::media::kUriAudioSimpNak, nak);
        };
        bool open = false;
        for (uint32_t q : seqs) {
            uint32_t d = q - nak.baseSeq;
            if (open && d < 64) {
                nak.seqMask |= 1u << (d >> 1);
                continue;
            }
            if (open) send();
            nak.baseSeq = q;
            nak.seqMask = 1;
            open = true;
        }
        if (open) send();
        countNakReport(count);
        return;
    }
    protocol::media::PLiveAudioNak nak;
    fillNak(nak, firstWord, maxSeq, segments);
    nak.sendTime = now;
    for (int i = 0; i < times; ++i) sendToProxy(protocol::media::kUriAudioNak, nak);
    countNakReport(count);
}

void AudioDLMultiResend::countNakReport(uint32_t count) {
    if (downlink::SpeakerStatics s{m_uid}) s->addAudioNakReportCount(count);
}

void AudioDLMultiResend::sendFastAccessNakMsgInLive(uint32_t gapPackets, uint32_t count, uint32_t firstWord,
                                                    uint32_t maxSeq,
                                                    std::vector<protocol::media::PLiveSeqSegment>& segments) {
    protocol::media::PLiveAudioFastAccessNak nak;
    fillNak(nak, firstWord, maxSeq, segments);
    nak.sendTime = 0;
    const int times = gapPackets > 2 ? 3 : 2;
    for (int i = 0; i < times; ++i) sendToProxy(protocol::media::kUriAudioFastAccessNak, nak);
    countNakReport(count);
}

void AudioDLMultiResend::setMergeLinkMultiResendParamInLive(const protocol::media::PLiveMediaConfig& cfg) {
    const auto& m = cfg.streamConfig;
    auto k8 = m.find(8), k11 = m.find(11);
    if (k11 != m.end() && k8 != m.end() && k8->second != 0) {
        m_resendTimeout = std::max<uint32_t>(k11->second, 400);
        auto k10 = m.find(10), k12 = m.find(12);
        m_resendInterval = k10 != m.end() ? k10->second : 100;
        m_nakInterval = k12 != m.end() ? k12->second : 200;
        if (downlink::isLowLatency()) m_nakInterval = std::min<uint32_t>(m_nakInterval.load(), 50);
        Logger::m_instance.logger(
            2, "%s %u enable merge link multi m_resendInterval = %u, m_resendNakInterval = %u, m_resendTimeout = %u",
            kTag, m_uid, m_resendInterval.load(), m_nakInterval.load(), m_resendTimeout.load());
        return;
    }
    Logger::m_instance.logger(2, "%s %u setMergeLinkMultiResendParamInLive multi resend should never be here!!!", kTag,
                              m_uid);
    reset();
}
