#include "media/transport/downlink/video/VideoResendTrace.h"

#include <algorithm>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/tools/PooledStrStream.h"
#include "media/transport/common/type/StrStream.h"
#include "media/transport/downlink/video/PooledRecord.h"

using Guard = std::lock_guard<std::recursive_mutex>;

namespace {
ResendTraceItem* takeItem() { return pooledTake<ResendTraceItem>(); }
void giveItem(ResendTraceItem* item) { pooledGive(item); }
}  // namespace

void ResendTraceItem::toStr(StrStream& out, uint32_t now) const {
    if (times == 0) {
        out << " resend trace, add but no resend, recvStatusPending " << recvStatusPending;
    } else {
        out << " resend trace, resend rtos ";
        uint32_t shown = std::min(times, kIntervals), limitTimes = 0;
        for (uint32_t i = 0; i < shown; ++i) {
            out << intervals[i] << (limited[i] ? "L " : " ");
            limitTimes += limited[i];
        }
        out << "times " << times << " limitTimes " << limitTimes << " sum " << sum << " recvStatusPending "
            << recvStatusPending;
    }
    out << " tooEarlyResendLimit " << tooEarlyResendLimit << " firstRto " << firstRto << " totalPending "
        << (now - addStamp);
}

ResendTraceItem* VideoResendTrace::find(uint32_t seq) {
    auto it = m_items.find(seq);
    return it == m_items.end() ? nullptr : it->second;
}

void VideoResendTrace::onAddResendInfo(uint32_t seq, uint32_t rto, uint32_t now) {
    Guard g(m_lock);
    ResendTraceItem* item = takeItem();
    item->firstRto = rto;
    item->addStamp = item->lastStamp = now;
    if (!m_stash.emplace(m_items, seq, item)) {
        giveItem(item);
        return;
    }
    if (m_items.size() > kMaxItems) {
        giveItem(m_items.begin()->second);
        m_stash.erase(m_items, m_items.begin());
    }
}

void VideoResendTrace::onServerRecvSeq(uint32_t seq, uint32_t now) {
    Guard g(m_lock);
    if (ResendTraceItem* item = find(seq)) item->recvStatusPending = now - item->addStamp;
}

void VideoResendTrace::addTooEarlyResendLimit(uint32_t seq, uint32_t ms) {
    Guard g(m_lock);
    if (ResendTraceItem* item = find(seq)) item->tooEarlyResendLimit += ms;
}

bool VideoResendTrace::record(uint32_t seq, uint32_t now, bool refusal, uint32_t& interval, uint32_t& n) {
    ResendTraceItem* item = find(seq);
    if (item == nullptr) return false;
    interval = now - item->lastStamp;
    item->sum += interval;
    n = item->times;
    if (n < ResendTraceItem::kIntervals) {
        item->intervals[n] = interval;
        item->limited[n] = refusal ? 1 : 0;
    }
    item->lastStamp = now;
    item->times = n + 1;
    return true;
}

uint32_t VideoResendTrace::onSendResend(uint32_t seq, uint32_t now, bool& isFirst) {
    Guard g(m_lock);
    uint32_t interval = 0, n = 0;
    if (!record(seq, now, false, interval, n)) return kAbsent;
    isFirst = n == 0;
    return interval;
}

void VideoResendTrace::onResendLimit(uint32_t seq, uint32_t now) {
    Guard g(m_lock);
    uint32_t interval = 0, n = 0;
    record(seq, now, true, interval, n);
}

uint32_t VideoResendTrace::getResendPendingInterval(uint32_t seq, uint32_t now) {
    Guard g(m_lock);
    ResendTraceItem* item = find(seq);
    return item == nullptr ? kAbsent : now - item->addStamp;
}

uint32_t VideoResendTrace::regetResendPendingInterval(uint32_t seq, uint32_t now) {
    Guard g(m_lock);
    auto it = m_items.find(seq);
    if (it == m_items.end()) return kAbsent;
    ResendTraceItem* item = it->second;
    addResendTimes(item->times);
    uint32_t interval = now - item->addStamp;
    giveItem(item);
    m_stash.erase(m_items, it);
    return interval;
}

void VideoResendTrace::addResendTimes(uint32_t n) {
    Guard g(m_lock);
    ++m_resendTimes[std::min(n, kBins - 1)];
}

void VideoResendTrace::deleteResendTrace(uint32_t seq) {
    Guard g(m_lock);
    auto it = m_items.begin();
    while (it != m_items.end() && it->first <= seq) {
        giveItem(it->second);
        it = m_stash.erase(m_items, it);
    }
}

uint32_t VideoResendTrace::getResendTimes(uint32_t seq) {
    Guard g(m_lock);
    ResendTraceItem* item = find(seq);
    return item == nullptr ? 0 : item->times;
}

void VideoResendTrace::addExceedResendAliveNum() {
    Guard g(m_lock);
    ++m_exceedResendAlive;
}

void VideoResendTrace::printResendTrace(uint32_t a, uint32_t b, uint32_t seq, uint32_t now) {
    Guard g(m_lock);
    ResendTraceItem* item = find(seq);
    if (item == nullptr) {
        Logger::m_instance.logger(2, "%s %u %u loss packet %u no add resend", "[videoLoss]", a, b, seq);
        return;
    }
    PooledStrStream text;
    item->toStr(*text, now);
    Logger::m_instance.logger(2, "%s %u %u loss packet %u%s", "[videoLoss]", a, b, seq, text->str());
}

void VideoResendTrace::toStr(StrStream& out) {
    Guard g(m_lock);
    out << "exceedResendAlive " << m_exceedResendAlive << " resendTimes";
    for (uint32_t i = 0; i < kBins; ++i) {
        out << " " << i << ":" << m_resendTimes[i];
        m_resendTimes[i] = 0;
    }
    m_exceedResendAlive = 0;
}

void VideoResendTrace::reset() {
    Guard g(m_lock);
    for (auto& [seq, item] : m_items) giveItem(item);
    m_stash.clear(m_items);
    for (uint32_t& c : m_resendTimes) c = 0;
    m_exceedResendAlive = 0;
}

size_t VideoResendTrace::size() {
    Guard g(m_lock);
    return m_items.size();
}

bool VideoResendTrace::copyItem(uint32_t seq, ResendTraceItem& out) {
    Guard g(m_lock);
    ResendTraceItem* item = find(seq);
    if (item == nullptr) return false;
    out = *item;
    return true;
}

uint32_t VideoResendTrace::resendTimesCount(uint32_t bin) {
    Guard g(m_lock);
    return m_resendTimes[bin];
}

void VideoResendTrace::fillSpares() {
    Guard g(m_lock);
    m_stash.fill();
}
