#include "media/transport/downlink/video/ResendReqHelper.h"
#include "media/transport/downlink/video/SerialSeq.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "media/transport/common/log/Logger.h"
#include "media/transport/config/VideoProxyConfig.h"
#include "media/transport/downlink/video/DownlinkResender.h"

using Guard = std::lock_guard<std::recursive_mutex>;

namespace {
constexpr const char* kTag = "[VDLRS]";
constexpr uint32_t kReceived = 0x01;
constexpr uint32_t kProxyHolds = 0x20;

}  // namespace

ResendReqHelper::ResendReqHelper(IResendReqOwner* owner, uint32_t appId, uint32_t streamIdHigh)
    : m_owner(owner), m_appId(appId), m_streamIdHigh(streamIdHigh) {}

ResendReqHelper::~ResendReqHelper() { reset(); }

void ResendReqHelper::insertOrGive(ResendItem* item) {
    // A new loss mostly waits longer than those before it: offered the end
    // first, the set puts it there without a search when it belongs there.
    insertOrGive(item, m_items.cend());
}

ResendReqHelper::ItemSet::const_iterator ResendReqHelper::insertOrGive(ResendItem* item, ItemSet::const_iterator hint) {
    auto [at, added] = m_stash.insert(m_items, hint, item);
    if (!added) {
        resenditem::give(item);
        return hint;
    }
    ++m_seqCount[seqSlot(item->seq)];
    return std::next(at);
}

void ResendReqHelper::addResendReqInfo(uint32_t seq, uint32_t rto, uint32_t, uint32_t lossStamp, bool fastAccess,
                                       uint32_t now) {
    ResendItem* item = resenditem::take();
    item->aliveStamp = now;
    item->addStamp = now;
    item->rtoBase = now;
    item->lossStamp = lossStamp;
    item->rto = rto;
    item->seq = seq;
    item->resendCount = 0;
    item->rtoAdjusted = 0;
    item->isFastAccess = fastAccess ? 1 : 0;
    innerAddResendReqInfo(item);
}

void ResendReqHelper::innerAddResendReqInfo(ResendItem* item) {
    Guard g(m_lock);
    insertOrGive(item);
    if (m_items.size() <= kMaxItems) return;
    ResendItem* first = *m_items.begin();
    eraseItem(m_items.begin());
    m_owner->onExceedResendAliveTime(first->seq);
    resenditem::give(first);
}

ResendReqHelper::ItemSet::iterator ResendReqHelper::eraseItem(ItemSet::iterator it) {
    --m_seqCount[seqSlot((*it)->seq)];
    return m_stash.erase(m_items, it);
}

void ResendReqHelper::clearItems() {
    m_stash.clear(m_items);
    // A block clear, not a loop over the 8192 slots: the fuzz build counts
    // every turn of a loop, and a stream's reset cleared them twice.
    std::memset(m_seqCount, 0, sizeof m_seqCount);
}

ResendReqHelper::ItemSet::iterator ResendReqHelper::findSeq(uint32_t seq) {
    if (m_seqCount[seqSlot(seq)] == 0) return m_items.end();
    return std::find_if(m_items.begin(), m_items.end(), [seq](const ResendItem* i) { return i->seq == seq; });
}

void ResendReqHelper::removeResendReqInfo(uint32_t seq) {
    Guard g(m_lock);
    if (m_seqCount[seqSlot(seq)] == 0) return;
    for (auto it = m_items.begin(); it != m_items.end();) {
        if ((*it)->seq == seq) {
            ResendItem* item = *it;
            it = eraseItem(it);
            resenditem::give(item);
        } else {
            ++it;
        }
    }
}

void ResendReqHelper::checkDownlinkResend(uint32_t now) { checkDownlinkResend(now, m_owner->getResendFloor()); }

void ResendReqHelper::checkDownlinkResend(uint32_t now, uint32_t threshold) {
    // Most passes find nothing due: the stream's figures are read only when
    // the first item is (they are read outside the lock, as below).
    {
        Guard g(m_lock);
        if (m_items.empty()) return;
        const ResendItem* first = *m_items.begin();
        if (!(threshold != 0 && threshold - first->seq <= 0x7FFFFFFEu) && serialAfter(first->deadline(), now)) return;
    }
    const VideoProxyConfig& cfg = m_owner->videoConfig();
    uint32_t nextRto = std::min(cfg.getNextDownlinkRtoLimit(), m_owner->getDownlinkRTO());
    uint32_t maxAlive = cfg.isIgnoreDownlinkResendAlive() ? 0xFFFFFFFFu : m_owner->getMaxAliveTime();
    // Read once for the pass: nothing the pass does moves them, and each
    // read is a stream lookup under a lock, once for every item due.
    PassFigures figures = passFigures();
    Guard g(m_lock);
    // The items due that stay are re-timed where they are, and moved only
    // when that breaks the order: the set's order does not hold while they
    // are (nothing looks an item up by its order meanwhile: the owner's
    // calls below do not come back to the set).
    std::vector<ItemSet::iterator>& kept = m_kept;
    kept.clear();
    bool inOrder = true;
    auto it = m_items.begin();
    while (it != m_items.end()) {
        ResendItem* item = *it;
        if (threshold != 0 && threshold - item->seq <= 0x7FFFFFFEu) {
            it = eraseItem(it);
            m_owner->onExceedResendAliveTime(item->seq);
            resenditem::give(item);
            continue;
        }
        if (serialAfter(item->deadline(), now)) break;
        checkResendItem(item, now, figures);
        if (now - item->aliveStamp > maxAlive && item->aliveStamp != now && serialAfter(now, item->aliveStamp) &&
            item->resendCount >= 5) {
            it = eraseItem(it);
            m_owner->addExceedResendAliveNum();
            resenditem::give(item);
            continue;
        }
        item->rtoBase = now;
        item->rto = nextRto;
        item->rtoAdjusted = 0;
        if (!kept.empty() && !ResendItemCmp()(*kept.back(), item)) inOrder = false;
        kept.push_back(it);
        ++it;
    }
    // Those kept share their new deadline: in rising numbers and before the
    // first item not due, they are in their places already.
    if (kept.empty() || (inOrder && (it == m_items.end() || ResendItemCmp()(*kept.back(), *it)))) return;
    // Else all of them leave, and come back each just after the one before
    // it (mostly in rising numbers), found from there instead of by a search
    // of the whole set.
    std::vector<ResendItem*>& aside = m_scratch;
    aside.clear();
    for (ItemSet::iterator k : kept) {
        aside.push_back(*k);
        eraseItem(k);
    }
    ItemSet::const_iterator next = m_items.cend();
    for (ResendItem* item : aside) next = insertOrGive(item, next);
}

ResendReqHelper::PassFigures ResendReqHelper::passFigures() {
    PassFigures f;
    f.limitFirst = m_owner->videoConfig().isLimitFirstDownlinkResendForMobile();
    if (!f.limitFirst) return f;
    f.rto = m_owner->getDownlinkRTO();
    f.halfAlive = std::min(m_owner->getSaveAliveTime() / 2, 600u);
    return f;
}

void ResendReqHelper::readQueueFigures(PassFigures& f) {
    if (f.queueRead) return;
    const VideoProxyConfig& cfg = m_owner->videoConfig();
    f.limitDouble = cfg.isLimitDowninkDoubleResendForMobile();
    f.bandwidthShort = m_owner->isUplinkBandwidthShort();
    f.enhanceDouble = cfg.isEnhanceDoubleResend();
    f.doubleThreshold = cfg.getDoubleResendTimesThreshold();
    f.saveAlive = m_owner->getSaveAliveTime();
    f.queueRead = true;
}

void ResendReqHelper::checkResendItem(ResendItem* item, uint32_t now) {
    PassFigures figures = passFigures();
    checkResendItem(item, now, figures);
}

void ResendReqHelper::checkResendItem(ResendItem* item, uint32_t now, PassFigures& figures) {
    if (item->isFastAccess) {
        pushFastAccessToResendQueue(item);
        return;
    }
    if (isTooEarlyToResend(item->seq, item->lossStamp, now, figures)) {
        item->aliveStamp = now;
        m_owner->addTooEarlyResendLimit(item->seq, now - item->rtoBase);
        return;
    }
    if (!item->statusKnown) {
        if (!m_owner->seqHasProperty(item->seq, kProxyHolds)) {
            m_owner->getDownlinkResender()->pushPendingSeq(item);
            item->aliveStamp = now;
            return;
        }
        item->statusKnown = 1;
        item->aliveStamp = now;
    }
    pushNormalToResendQueue(item, now, figures);
}

bool ResendReqHelper::isTooEarlyToResend(uint32_t seq, uint32_t lossStamp, uint32_t now) {
    return isTooEarlyToResend(seq, lossStamp, now, passFigures());
}

bool ResendReqHelper::isTooEarlyToResend(uint32_t seq, uint32_t lossStamp, uint32_t now, const PassFigures& figures) {
    if (!figures.limitFirst) return false;
    const uint32_t rto = figures.rto;
    uint32_t elapsed = now - lossStamp;
    if (serialAfter(now, lossStamp) && elapsed + rto >= figures.halfAlive) return false;
    uint32_t delay = m_owner->getEstimatePlayDelay(seq, now);
    if (delay == 0xFFFFFFFFu) return false;
    return delay > rto * m_resendTimesFactor + 600;
}

void ResendReqHelper::pushNormalToResendQueue(ResendItem* item, uint32_t now) {
    PassFigures figures;
    pushNormalToResendQueue(item, now, figures);
}

void ResendReqHelper::pushNormalToResendQueue(ResendItem* item, uint32_t now, PassFigures& figures) {
    // Read once for the pass, as passFigures(): each is a lookup of the
    // stream's settings under a lock, twice or more for every item queued.
    readQueueFigures(figures);
    uint32_t prev = item->resendCount;
    DownlinkResender* resender = m_owner->getDownlinkResender();
    if (!resender->pushToResendQueue(item->seq, item->resendCount + 1u, figures.limitDouble)) return;
    ++item->resendCount;
    if (!item->doubleSent && !canSendResendTwice(item->lossStamp, prev, now, figures)) return;
    item->doubleSent = 1;
    if (resender->pushToResendQueue(item->seq, item->resendCount + 1u, figures.limitDouble)) ++item->resendCount;
}

bool ResendReqHelper::canSendResendTwice(uint32_t, uint32_t lossStamp, uint32_t prevCount, uint32_t now) {
    PassFigures figures;
    readQueueFigures(figures);
    return canSendResendTwice(lossStamp, prevCount, now, figures);
}

bool ResendReqHelper::canSendResendTwice(uint32_t lossStamp, uint32_t prevCount, uint32_t now, const PassFigures& f) {
    if (f.bandwidthShort) return false;
    if (f.limitDouble) return false;
    uint32_t elapsed = now - lossStamp;
    uint32_t alive = f.saveAlive;
    if (f.enhanceDouble) {
        if (2 * elapsed >= alive) return true;
        uint32_t threshold = f.doubleThreshold;
        return threshold != 0xFFFFFFFFu && prevCount >= threshold;
    }
    if (prevCount < 2) return false;
    if (elapsed > alive && serialAfter(now, lossStamp)) return false;
    return 2 * elapsed >= alive;
}

void ResendReqHelper::pushFastAccessToResendQueue(ResendItem* item) {
    const VideoProxyConfig& cfg = m_owner->videoConfig();
    if (cfg.getServerPushFramesViaTcpDuration() != 0 && m_owner->isAvpTcpLinkReady()) return;
    bool queued = cfg.isSupportFastAccessMergeResend()
                      ? m_owner->pushFastAccessMergeResend(item->seq, item->resendCount + 1u)
                      : m_owner->getDownlinkResender()->pushToResendQueue(item->seq, item->resendCount + 1u);
    if (queued) ++item->resendCount;
}

void ResendReqHelper::onRecvResendReq(uint32_t sampleStamp, uint32_t now) {
    Guard g(m_lock);
    if (m_lastResendReqStamp != 0 && !serialAfter(sampleStamp, m_lastResendReqStamp)) return;
    m_lastResendReqStamp = sampleStamp;
    updateRTO(now);
}

void ResendReqHelper::updateRTO(uint32_t now) {
    Guard g(m_lock);
    uint32_t limit = now + m_owner->getDevRttVar();
    uint32_t nextRto = std::min(m_owner->getDownlinkRTO(), m_owner->videoConfig().getNextDownlinkRtoLimit());
    std::vector<ResendItem*>& all = m_scratch;
    all.assign(m_items.begin(), m_items.end());
    clearItems();
    for (ResendItem* item : all) {
        if (item->resendCount != 0) {
            if (item->rtoBase - m_lastResendReqStamp < 0x7FFFFFFFu) {
                item->rto = nextRto;
                item->rtoAdjusted = 0;
            } else if (item->rtoAdjusted) {
                item->rtoAdjusted = 0;
            } else if (serialAfter(item->deadline(), limit)) {
                item->rto = limit - item->rtoBase;
                item->rtoAdjusted = 1;
            } else {
                item->rtoAdjusted = 0;
            }
        }
        insertOrGive(item);
    }
}

bool ResendReqHelper::updateNextRto(uint32_t seq, uint32_t rto, uint32_t count, uint32_t now) {
    Guard g(m_lock);
    auto it = findSeq(seq);
    if (it == m_items.end()) return false;
    ResendItem* item = *it;
    eraseItem(it);
    item->statusKnown = 1;
    item->aliveStamp = now;
    item->resendCount = static_cast<uint8_t>(count);
    item->rtoBase = now;
    item->rto = rto;
    insertOrGive(item);
    return true;
}

bool ResendReqHelper::updateFirstRto(uint32_t seq, uint32_t rto, uint32_t now) {
    Guard g(m_lock);
    auto it = findSeq(seq);
    if (it == m_items.end()) return false;
    ResendItem* item = *it;
    if (item->resendCount != 0 || (now + rto) - item->deadline() < 0x7FFFFFFFu) return false;
    eraseItem(it);
    item->rtoBase = now;
    item->rto = rto;
    insertOrGive(item);
    return true;
}

uint32_t ResendReqHelper::updateFirstRtoByDecodeRequire(uint32_t low, uint32_t high, uint32_t required, uint32_t now) {
    if (low + 2 == high || !serialAfter(high, low + 2)) return 0;
    uint32_t rto = 10;
    uint32_t count = 0;
    std::string text;
    for (uint32_t seq = low + 2; serialAfter(high, seq); seq += 2) {
        if (m_owner->seqHasProperty(seq, kReceived)) continue;
        if (!updateFirstRto(seq, rto, now)) continue;
        text += std::to_string(seq) + ", ";
        ++count;
        rto += 6;
        if (count == 16) {
            Logger::m_instance.logger(2, "%s %u %u too many decode require packets %u %u %u", kTag, m_appId,
                                      m_streamIdHigh, low, required, high);
            break;
        }
    }
    if (count != 0) {
        text += "$ " + std::to_string(high) + ", " + std::to_string(m_owner->getMaxPushSeq()) + ", " +
                std::to_string(low) + ", " + std::to_string(required) + ", ";
        Logger::m_instance.logger(2, "%s %u %u add decode require resend %s%u", kTag, m_appId, m_streamIdHigh,
                                  text.c_str(), now);
    }
    return count;
}

void ResendReqHelper::updateResendTimes(uint32_t n) { m_resendTimesFactor = std::max(n, 4u) + 2; }

void ResendReqHelper::reset() {
    Guard g(m_lock);
    for (ResendItem* item : m_items) resenditem::give(item);
    clearItems();
    m_lastResendReqStamp = 0;
}

void ResendReqHelper::restart() {
    Guard g(m_lock);
    reset();
    m_resendTimesFactor = kMadeResendTimesFactor;
}

size_t ResendReqHelper::size() {
    Guard g(m_lock);
    return m_items.size();
}

const ResendItem* ResendReqHelper::find(uint32_t seq) {
    Guard g(m_lock);
    auto it = findSeq(seq);
    return it == m_items.end() ? nullptr : *it;
}

void ResendReqHelper::fillSpares() {
    Guard g(m_lock);
    m_stash.fill();
}
