#include "media/transport/downlink/video/DownlinkResender.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/config/VideoProxyConfig.h"
#include "media/transport/downlink/video/VideoDownlinkMsgs.h"
#include "media/transport/records/ResendItem.h"

using Guard = std::lock_guard<std::recursive_mutex>;

bool DownlinkResender::pushToResendQueue(uint32_t seq, uint32_t times) { return queueEntry(seq, times, -1); }

bool DownlinkResender::pushToResendQueue(uint32_t seq, uint32_t times, bool limitDouble) {
    return queueEntry(seq, times, limitDouble ? 1 : 0);
}

bool DownlinkResender::queueEntry(uint32_t seq, uint32_t times, int limitDouble) {
    if (m_owner->isUdpRecvTimeout()) return false;
    Guard g(m_queueLock);
    uint32_t stamp = m_owner->tick();
    auto [it, added] = m_seqStash.emplaceNear(m_seqTimes, m_seqTimesNext, seq, 0u);
    if (!added && (limitDouble < 0 ? m_owner->videoConfig().isLimitDowninkDoubleResendForMobile() : limitDouble != 0)) {
        m_seqTimesNext = std::next(it);
        return false;
    }
    ++it->second;
    m_seqTimesNext = std::next(it);
    m_resendQueue.push_back({seq, times, stamp});
    ++m_queuedSinceJudged;
    ++m_queuedCount[queueSlot(seq)];
    if (m_resendQueue.size() >= kMaxQueue) checkResendQueueSize();
    return true;
}

void DownlinkResender::checkResendQueueSize() {
    Guard g(m_queueLock);
    if (m_resendQueue.size() < kMaxQueue) return;
    uint32_t seq = m_resendQueue.front().seq;
    popQueueFront();
    decreaseSeqTimes(seq);
}

void DownlinkResender::decreaseSeqTimes(uint32_t seq) {
    Guard g(m_queueLock);
    auto it = m_seqTimes.find(seq);
    if (it == m_seqTimes.end()) return;
    if (it->second <= 1)
        eraseSeqTimes(it);
    else
        --it->second;
}

std::map<uint32_t, uint32_t>::iterator DownlinkResender::eraseSeqTimes(std::map<uint32_t, uint32_t>::iterator it) {
    const bool wasNext = it == m_seqTimesNext;
    auto next = m_seqStash.erase(m_seqTimes, it);
    if (wasNext) m_seqTimesNext = next;
    return next;
}

std::map<uint32_t, uint32_t>::iterator DownlinkResender::erasePending(std::map<uint32_t, uint32_t>::iterator it) {
    const bool wasNext = it == m_pendingNext;
    auto next = m_pendingStash.erase(m_pendingSeqs, it);
    if (wasNext) m_pendingNext = next;
    return next;
}

void DownlinkResender::popQueueFront() {
    --m_queuedCount[queueSlot(m_resendQueue.front().seq)];
    m_resendQueue.pop_front();
}

std::deque<ResendInfo>::iterator DownlinkResender::eraseQueued(std::deque<ResendInfo>::iterator it) {
    --m_queuedCount[queueSlot(it->seq)];
    return m_resendQueue.erase(it);
}

bool DownlinkResender::popFrontAllowed(ResendInfo& front, uint32_t now) {
    front = m_resendQueue.front();
    popQueueFront();
    if (auto it = m_seqTimes.find(front.seq); it != m_seqTimes.end()) eraseSeqTimes(it);
    if (m_owner->canSendDownlinkResend(front.seq)) return true;
    m_owner->onResendLimit(front.seq, now);
    return false;
}

bool DownlinkResender::isTimeToCheckResend(uint32_t now) {
    Guard g(m_queueLock);
    if (m_resendQueue.empty()) return false;
    if (m_lastCheckStamp != 0 && now - m_lastCheckStamp < kCheckIntervalMs) return false;
    m_lastCheckStamp = now;
    return true;
}

void DownlinkResender::onCheckResend(uint32_t now) { onCheckResend(now, m_owner->getResendFloor()); }

void DownlinkResender::onCheckResend(uint32_t now, uint32_t floor) {
    clearOutdateResendInfoBelow(floor);
    Guard g(m_queueLock);
    if (isTimeToCheckResend(now)) sendDownlinkResend(now);
}

void DownlinkResender::sendDownlinkResend(uint32_t now) {
    Guard g(m_queueLock);
    CheckFigures figures;
    for (uint32_t i = 0; i < kMaxMessagesPerCheck && !m_resendQueue.empty(); ++i) sendResendRequestExtend(now, figures);
}

void DownlinkResender::sendResendRequestExtend(uint32_t now) {
    CheckFigures figures;
    sendResendRequestExtend(now, figures);
}

void DownlinkResender::sendResendRequestExtend(uint32_t now, CheckFigures& figures) {
    Guard g(m_queueLock);
    if (m_resendQueue.empty()) return;
    if (!figures.read) {
        figures.ackIncid = m_owner->videoConfig().isEnableVideoAckIncidNack();
        figures.index = m_owner->streamIndex();
        figures.read = true;
    }
    if (figures.ackIncid && now - m_resendQueue.front().stamp < 30) return;
    ResendInfo front;
    if (!popFrontAllowed(front, now)) return;
    // The request messages are kept and their sequence maps refilled from
    // the stash, so a lossy stream's requests do not allocate.
    const uint32_t index = figures.index;
    // The numbers are gathered first and go into the map in rising order,
    // each put last without a search: the repeats (the most recent count of
    // each), the out-of-status packets not repeated, and the packet due
    // with its own count.
    Picked picked;
    pickNakResendSeqs(front.seq, picked, 4);
    const size_t repeats = picked.n;
    takeOutofStatusPendingSeqs(static_cast<uint32_t>(5 - repeats), [&](uint32_t seq, uint32_t times) {
        if (!picked.has(seq, repeats) && picked.n < Picked::kMax) picked.at[picked.n++] = {seq, times};
    });
    bool dueFound = false;
    for (size_t i = 0; i < picked.n && !dueFound; ++i) {
        if (picked.at[i].first != front.seq) continue;
        picked.at[i].second = front.times;
        dueFound = true;
    }
    if (!dueFound && picked.n < Picked::kMax) picked.at[picked.n++] = {front.seq, front.times};
    std::sort(picked.at, picked.at + picked.n);
    std::map<uint32_t, uint32_t>& seqs = index != 0 ? m_simpNak.seqs : m_nak.seqs;
    m_seqStash.clear(seqs);
    for (size_t i = 0; i < picked.n; ++i) m_seqStash.addAt(seqs, seqs.end(), picked.at[i].first, picked.at[i].second);

    uint32_t bytes = 0;
    if (index != 0) {
        m_simpNak.streamIndex = index;
        m_simpNak.stampc = now;
        bytes = m_owner->sendMsg2Avp(mediaUri::PLiveSimpReSendStreamData, m_simpNak);
    } else {
        if (!figures.named) {
            m_owner->getStreamKey(m_nak.streamKeyOrGroupKey);
            m_nak.streamid = m_owner->streamId();
            m_nak.uid = m_owner->ownUid();
            m_nak.appId = m_owner->appId();
            figures.named = true;
        }
        m_nak.stampc = now;
        bytes = m_owner->sendMsg2Avp(mediaUri::PLiveReSendStreamDataExtend, m_nak);
    }
    m_owner->onSendVideoStreamDownAck(bytes, now);
    addLastSendSeq(front.seq, front.times);
    m_owner->updateResendStatics(front.seq, front.times, now);
}

bool DownlinkResender::Picked::has(uint32_t seq, size_t upTo) const {
    for (size_t i = 0; i < upTo; ++i)
        if (at[i].first == seq) return true;
    return false;
}

void DownlinkResender::pickNakResendSeqs(uint32_t seq, Picked& picked, uint32_t max) {
    Guard g(m_lastSentLock);
    for (auto it = m_lastSentSeqs.rbegin(); it != m_lastSentSeqs.rend() && picked.n < max; ++it) {
        if (it->seq == seq || picked.has(it->seq, picked.n)) continue;
        picked.at[picked.n++] = {it->seq, it->times};
    }
}

void DownlinkResender::pushPendingSeq(ResendItem* item) {
    if (item == nullptr) return;
    Guard g(m_pendingLock);
    bool out = m_owner->isSeqOutofStatus(item->seq);
    auto [at, added] = m_pendingStash.emplaceNear(m_pendingSeqs, m_pendingNext, item->seq, item->lossStamp);
    m_pendingNext = std::next(at);
    if (!added) {
        if (out) {
            ++item->resendCount;
            addOutofStatusNakTimes(item->seq);
        }
        return;
    }
    item->resendCount = 0;
    if (out) addOutofStatusNakTimes(item->seq);
    if (m_pendingSeqs.size() > kMaxPending) {
        uint32_t smallest = m_pendingSeqs.begin()->first;
        erasePending(m_pendingSeqs.begin());
        eraseOutStatusItem(smallest);
    }
}

void DownlinkResender::addOutofStatusNakTimes(uint32_t seq) {
    Guard g(m_pendingLock);
    auto at = m_atStash.placeNear(m_outOfStatusAt, m_atNext, seq);
    if (at != m_outOfStatusAt.end() && at->first == seq) {
        ++at->second->nakTimes;
        m_atNext = std::next(at);
    } else {
        // A full set drops its first entry: a new one that would be first
        // is dropped at once, and the set stays as it was.
        const OutofStatusInfo fresh{seq, 0, 0};
        if (m_outOfStatusSeqs.size() >= kMaxOutOfStatus && fresh < *m_outOfStatusSeqs.begin()) {
            // The next number counted is looked for from here: most of a
            // pass's are past 64 out of status and dropped so.
            m_atNext = at;
            return;
        }
        auto setAt = m_outStash.insert(m_outOfStatusSeqs, m_outNext, fresh).first;
        m_outNext = std::next(setAt);
        m_atNext = std::next(m_atStash.addAt(m_outOfStatusAt, at, seq, setAt));
    }
    if (m_outOfStatusSeqs.size() > kMaxOutOfStatus) eraseOutOfStatus(m_outOfStatusSeqs.begin());
}

std::set<OutofStatusInfo>::iterator DownlinkResender::eraseOutOfStatus(std::set<OutofStatusInfo>::iterator it) {
    auto next = std::next(it);
    if (auto at = m_outOfStatusAt.find(it->seq); at != m_outOfStatusAt.end()) {
        eraseOutOfStatus(at);
    } else {
        if (it == m_outNext) m_outNext = next;
        m_outStash.erase(m_outOfStatusSeqs, it);
    }
    return next;
}

void DownlinkResender::eraseOutOfStatus(OutOfStatusIndex::iterator at) {
    if (at->second == m_outNext) m_outNext = std::next(at->second);
    m_outStash.erase(m_outOfStatusSeqs, at->second);
    if (at == m_atNext) m_atNext = std::next(at);
    m_atStash.erase(m_outOfStatusAt, at);
}

void DownlinkResender::getOutofStatusPendingSeqs(std::map<uint32_t, uint32_t>& out, uint32_t max) {
    takeOutofStatusPendingSeqs(max, [&](uint32_t seq, uint32_t times) { m_seqStash.set(out, seq, times); });
}

template <class Add>
void DownlinkResender::takeOutofStatusPendingSeqs(uint32_t max, Add add) {
    Guard g(m_pendingLock);
    // The entries taken move to the back of the order (one more carry) in
    // their own nodes.
    std::set<OutofStatusInfo>::node_type taken[kMaxOutOfStatus];
    uint32_t n = 0;
    // The entries taken come back as new ones: the place after the last
    // one added is forgotten.
    if (!m_outOfStatusSeqs.empty()) m_outNext = m_outOfStatusSeqs.end();
    while (!m_outOfStatusSeqs.empty() && (n == 0 || n < max) && n < kMaxOutOfStatus) {
        auto node = m_outOfStatusSeqs.extract(m_outOfStatusSeqs.begin());
        add(node.value().seq, node.value().nakTimes);
        ++node.value().carryCount;
        taken[n++] = std::move(node);
    }
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t seq = taken[i].value().seq;
        auto position = m_outOfStatusSeqs.insert(std::move(taken[i])).position;
        m_outOfStatusAt[seq] = position;
    }
}

uint32_t DownlinkResender::getPendingInterval(uint32_t seq, uint32_t now) {
    Guard g(m_pendingLock);
    auto it = m_pendingSeqs.find(seq);
    if (it == m_pendingSeqs.end()) return 0;
    uint32_t interval = now - it->second;
    erasePending(it);
    return interval == 0 ? 1 : interval;
}

uint32_t DownlinkResender::getPendingSeqNakTimes(uint32_t seq) {
    Guard g(m_pendingLock);
    auto at = m_outOfStatusAt.find(seq);
    return at != m_outOfStatusAt.end() ? at->second->nakTimes : 0;
}

void DownlinkResender::eraseOutStatusItem(uint32_t seq) {
    Guard g(m_pendingLock);
    if (auto at = m_outOfStatusAt.find(seq); at != m_outOfStatusAt.end()) eraseOutOfStatus(at);
}

uint32_t DownlinkResender::onServerRecvSeq(uint32_t seq, uint32_t now) {
    uint32_t interval = getPendingInterval(seq, now);
    if (interval == 0) return 0;
    uint32_t nak = 0;
    {
        Guard g(m_pendingLock);
        nak = getPendingSeqNakTimes(seq);
        eraseOutStatusItem(seq);
    }
    uint32_t count = nak;
    if (pushToResendQueue(seq, nak + 1)) count = nak + 1;
    if (m_owner->videoConfig().isEnhanceDoubleResend() && 2 * interval >= m_owner->getSaveAliveTime()) {
        if (pushToResendQueue(seq, count + 1)) count = count + 1;
    }
    return count;
}

bool DownlinkResender::getIncidentNakResendInfo(protocol::media::PLiveVideoStreamDataDownAck& ack, uint32_t now) {
    Guard g(m_queueLock);
    size_t n = m_incidentResends.size();
    while (n <= 9 && !m_resendQueue.empty()) {
        ResendInfo front;
        if (!popFrontAllowed(front, now)) continue;
        m_incidentResends[front.seq] = {front.times, 4};
        addLastSendSeq(front.seq, front.times);
        m_owner->updateResendStatics(front.seq, front.times, now);
        // Counted also when the packet was still carried: a packet asked for
        // again takes the room of one more.
        ++n;
    }
    if (n == 0) return false;
    for (auto it = m_incidentResends.begin(); it != m_incidentResends.end();) {
        m_seqStash.set(ack.seqs, it->first, it->second.times);
        if (it->second.remaining >= 2) {
            --it->second.remaining;
            ++it;
        } else {
            it = m_incidentResends.erase(it);
        }
    }
    m_seqStash.clear(m_oos);
    if (ack.seqs.size() < 11) getOutofStatusPendingSeqs(m_oos, static_cast<uint32_t>(11 - ack.seqs.size()));
    for (const auto& [seq, times] : m_oos) {
        if (ack.seqs.size() >= 11) break;
        m_seqStash.emplace(ack.seqs, seq, times);
    }
    ack.stampc = now;
    return true;
}

void DownlinkResender::addLastSendSeq(uint32_t seq, uint32_t times) {
    Guard g(m_lastSentLock);
    m_lastSentSeqs.push_back({seq, times, 0});
    while (m_lastSentSeqs.size() > kMaxLastSent) m_lastSentSeqs.pop_front();
}

bool DownlinkResender::isStale(uint32_t seq, uint32_t threshold) {
    return !m_owner->isSeqLargeEnough(seq, threshold) && !m_owner->isFastAccPullPack(seq);
}

void DownlinkResender::clearOutdateResendInfo(uint32_t) { clearOutdateResendInfoBelow(m_owner->getResendFloor()); }

void DownlinkResender::clearOutdateResendInfoBelow(uint32_t threshold) {
    {
        Guard g(m_lastSentLock);
        std::erase_if(m_lastSentSeqs, [threshold](const ResendInfo& r) { return r.seq <= threshold; });
    }
    {
        Guard g(m_pendingLock);
        while (!m_pendingSeqs.empty() && !m_owner->isSeqLargeEnough(m_pendingSeqs.begin()->first, threshold))
            erasePending(m_pendingSeqs.begin());
        for (auto it = m_outOfStatusSeqs.begin(); it != m_outOfStatusSeqs.end();)
            it = m_owner->isSeqLargeEnough(it->seq, threshold) ? std::next(it) : eraseOutOfStatus(it);
    }
    Guard g(m_queueLock);
    // An empty queue has nothing to judge (the next pass judges all it finds).
    if (m_resendQueue.empty()) {
        m_judged = false;
        m_queuedSinceJudged = 0;
        return;
    }
    IDownlinkResendOwner::StaleRule rule;
    const bool known = m_owner->staleRule(rule);
    // The requests judged current by the last pass under the same floor and
    // rule are still current: only those queued since are judged.
    const bool same = known && m_judged && m_judgedFloor == threshold && m_judgedRule == rule;
    const size_t judged = same ? m_resendQueue.size() - std::min(m_queuedSinceJudged, m_resendQueue.size()) : 0;
    m_judged = known;
    m_judgedFloor = threshold;
    m_judgedRule = rule;
    m_queuedSinceJudged = 0;
    for (auto it = m_resendQueue.begin() + static_cast<std::ptrdiff_t>(judged); it != m_resendQueue.end();) {
        if (isStale(it->seq, threshold)) {
            uint32_t seq = it->seq;
            it = eraseQueued(it);
            decreaseSeqTimes(seq);
        } else {
            ++it;
        }
    }
}

void DownlinkResender::onRecvVideo(uint32_t seq) {
    {
        Guard g(m_lastSentLock);
        std::erase_if(m_lastSentSeqs, [seq](const ResendInfo& r) { return r.seq == seq; });
    }
    {
        Guard g(m_queueLock);
        // Most packets received were not queued: their slot tells at once.
        if (m_queuedCount[queueSlot(seq)] != 0) {
            size_t removed = std::erase_if(m_resendQueue, [seq](const ResendInfo& r) { return r.seq == seq; });
            m_queuedCount[queueSlot(seq)] -= static_cast<uint16_t>(removed);
        }
        // The number's request count goes down by one, however many of its
        // requests were queued: a packet that arrived or was given up is not
        // asked for again, and the next request taken for the number clears
        // the count whole.
        decreaseSeqTimes(seq);
    }
    Guard g(m_pendingLock);
    if (auto it = m_pendingSeqs.find(seq); it != m_pendingSeqs.end()) erasePending(it);
    eraseOutStatusItem(seq);
}

void DownlinkResender::getResendSeqs(std::set<uint32_t>& out, uint32_t now) {
    getResendSeqs(out, now, m_owner->videoConfig().getMaxMergeResendNum());
}

bool DownlinkResender::isQueued(uint32_t seq) {
    Guard g(m_queueLock);
    return m_seqTimes.count(seq) != 0;
}

size_t DownlinkResender::queuedRequests(uint32_t seq) {
    Guard g(m_queueLock);
    return static_cast<size_t>(
        std::count_if(m_resendQueue.begin(), m_resendQueue.end(), [seq](const ResendInfo& r) { return r.seq == seq; }));
}

void DownlinkResender::getResendSeqs(std::set<uint32_t>& out, uint32_t now, uint32_t limit) {
    Guard g(m_queueLock);
    if (limit == 0) limit = 6;
    for (auto it = m_resendQueue.begin(); it != m_resendQueue.end() && out.size() < limit;) {
        ResendInfo r = *it;
        if (!m_owner->canSendDownlinkResend(r.seq)) {
            m_owner->onResendLimit(r.seq, now);
            it = eraseQueued(it);
            decreaseSeqTimes(r.seq);
        } else if (out.insert(r.seq).second) {
            m_owner->updateResendStatics(r.seq, r.times, now);
            it = eraseQueued(it);
            decreaseSeqTimes(r.seq);
        } else {
            ++it;
        }
    }
}

void DownlinkResender::reset() {
    {
        Guard g(m_queueLock);
        m_resendQueue.clear();
        m_judged = false;
        m_queuedSinceJudged = 0;
        std::memset(m_queuedCount, 0, sizeof m_queuedCount);  // a block clear of the 8192 slots
        m_seqStash.clear(m_seqTimes);
        m_seqTimesNext = m_seqTimes.end();
        m_lastCheckStamp = 0;
    }
    {
        Guard g(m_pendingLock);
        m_pendingStash.clear(m_pendingSeqs);
        m_pendingNext = m_pendingSeqs.end();
        m_atStash.clear(m_outOfStatusAt);
        m_atNext = m_outOfStatusAt.end();
        m_outStash.clear(m_outOfStatusSeqs);
        m_outNext = m_outOfStatusSeqs.end();
    }
    Guard g(m_lastSentLock);
    m_lastSentSeqs.clear();
}

void DownlinkResender::restart() {
    reset();
    Guard g(m_queueLock);
    m_incidentResends.clear();
    m_seqStash.clear(m_oos);
    m_seqStash.clear(m_nak.seqs);
    m_seqStash.clear(m_simpNak.seqs);
}

size_t DownlinkResender::queueSize() {
    Guard g(m_queueLock);
    return m_resendQueue.size();
}
size_t DownlinkResender::pendingSize() {
    Guard g(m_pendingLock);
    return m_pendingSeqs.size();
}
size_t DownlinkResender::outOfStatusSize() {
    Guard g(m_pendingLock);
    return m_outOfStatusSeqs.size();
}
uint32_t DownlinkResender::lastCheckStamp() {
    Guard g(m_queueLock);
    return m_lastCheckStamp;
}

void DownlinkResender::fillSpares() {
    {
        Guard g(m_queueLock);
        m_seqStash.fill();
    }
    Guard g(m_pendingLock);
    m_pendingStash.fill();
    m_atStash.fill();
    m_outStash.fill();
}
