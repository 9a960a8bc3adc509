#include "media/transport/jitter/CaptureStampCorrector.h"

#include "media/transport/common/log/Logger.h"
#include "media/transport/jitter/SerialOrder.h"

namespace {
uint32_t idDistance(uint32_t a, uint32_t b) { return a >= b ? a - b : b - a; }

// The capture gap allowed for d frame-id steps, in 64 bits so that a wide id
// distance never wraps into a small allowance.
bool gapTooWide(uint32_t d, uint32_t gap) { return static_cast<uint64_t>(d) * 10000u < gap; }

void logModify(uint32_t mediaType, const FrameBufferInfo& f, uint32_t newCap) {
    Logger::m_instance.logger(2, "%u modify capture stamp %u %u %u %u", mediaType, f.frameType, f.frameId,
                              f.captureStamp, newCap);
}
}  // namespace

bool CaptureStampCorrector::isBroken(const FrameBufferInfo& e, const FrameBufferInfo& l) {
    uint32_t d = idDistance(l.frameId, e.frameId);
    if (gapTooWide(d, l.captureStamp - e.captureStamp)) return true;
    return l.frameId < e.frameId && serial::isBefore(e.captureStamp + 10000, l.captureStamp);
}

namespace {
// Length of the unbroken run from one end; `newestFirst` walks from the newest end.
template <typename It>
uint32_t validRun(It it, It end, bool newestFirst) {
    if (it == end) return 0;
    uint32_t run = 1;
    for (It prev = it++; it != end; prev = it++) {
        bool broken =
            newestFirst ? CaptureStampCorrector::isBroken(*it, *prev) : CaptureStampCorrector::isBroken(*prev, *it);
        if (broken) break;
        ++run;
    }
    return run;
}
}  // namespace

uint32_t CaptureStampCorrector::getBackwardValidBufferSize(const FrameBufferSet& set) {
    return validRun(set.rbegin(), set.rend(), true);
}

uint32_t CaptureStampCorrector::getForwardValidBufferSize(const FrameBufferSet& set) {
    return validRun(set.begin(), set.end(), false);
}

bool CaptureStampCorrector::checkStampFromBackward(uint32_t mediaType, const FrameBufferSet& set, List& corrected,
                                                   List& stale) {
    uint32_t n = static_cast<uint32_t>(set.size());
    uint32_t b = getBackwardValidBufferSize(set);
    if (b == n) return true;
    if (b < 10 || 2 * static_cast<uint64_t>(b) < n) return false;
    modifyStampFromBackward(mediaType, set, corrected, stale);
    return true;
}

bool CaptureStampCorrector::checkStampFromForward(uint32_t mediaType, const FrameBufferSet& set, List& corrected,
                                                  List& stale) {
    uint32_t n = static_cast<uint32_t>(set.size());
    uint32_t f = getForwardValidBufferSize(set);
    if (f == n) return true;
    if (f < 10 || 2 * static_cast<uint64_t>(f) < n) return false;
    modifyStampFromForward(mediaType, set, corrected, stale);
    return true;
}

bool CaptureStampCorrector::checkFrameStamp(uint32_t mediaType, const FrameBufferSet& set, List& corrected,
                                            List& stale) {
    uint32_t n = static_cast<uint32_t>(set.size());
    uint32_t b = getBackwardValidBufferSize(set);
    if (b == n) return true;
    if (b >= 10 && 2 * static_cast<uint64_t>(b) >= n) {
        modifyStampFromBackward(mediaType, set, corrected, stale);
        return true;
    }
    return checkStampFromForward(mediaType, set, corrected, stale);
}

void CaptureStampCorrector::modifyStampFromForward(uint32_t mediaType, const FrameBufferSet& set, List& corrected,
                                                   List& stale) {
    if (set.empty()) return;
    auto it = set.begin();
    uint32_t prevId = it->frameId, prevCap = it->captureStamp, interval = 0;
    int64_t prevKey = it->orderKey;
    for (++it; it != set.end(); ++it) {
        uint32_t d = idDistance(it->frameId, prevId);
        uint32_t gap = it->captureStamp - prevCap;
        if (gapTooWide(d, gap)) {
            stale.push_back(*it);
            uint32_t newCap = prevCap + interval * d;
            logModify(mediaType, *it, newCap);
            FrameBufferInfo c = *it;
            c.captureStamp = newCap;
            c.orderKey = serial::Unwrapper::near(newCap, prevCap, prevKey);
            corrected.push_back(c);
            prevId = it->frameId;
            prevCap = newCap;
            prevKey = c.orderKey;
        } else {
            prevId = it->frameId;
            if (d != 0) interval = gap / d;
            prevKey = serial::Unwrapper::near(it->captureStamp, prevCap, prevKey);
            prevCap = it->captureStamp;
        }
    }
}

void CaptureStampCorrector::modifyStampFromBackward(uint32_t mediaType, const FrameBufferSet& set, List& corrected,
                                                    List& stale) {
    if (set.empty()) return;
    auto it = set.rbegin();
    uint32_t nextId = it->frameId, nextCap = it->captureStamp, interval = 0;
    int64_t nextKey = it->orderKey;
    for (++it; it != set.rend(); ++it) {
        uint32_t d = idDistance(nextId, it->frameId);
        uint32_t gap = nextCap - it->captureStamp;
        if (gapTooWide(d, gap)) {
            stale.push_back(*it);
            nextId = it->frameId;
            uint32_t newCap = nextCap - interval * d;
            logModify(mediaType, *it, newCap);
            FrameBufferInfo c = *it;
            c.captureStamp = newCap;
            c.orderKey = serial::Unwrapper::near(newCap, nextCap, nextKey);
            corrected.push_back(c);
            nextCap = newCap;
            nextKey = c.orderKey;
        } else {
            if (d != 0) interval = gap / d;
            nextKey = serial::Unwrapper::near(it->captureStamp, nextCap, nextKey);
            nextCap = it->captureStamp;
            nextId = it->frameId;
        }
    }
}

void CaptureStampCorrector::modifyStamp(FrameBufferSet& set, const List& corrected, const List& stale) {
    for (const FrameBufferInfo& s : stale) set.erase(s);
    for (const FrameBufferInfo& c : corrected) set.insert(c);
}

bool CaptureStampCorrector::modifyStamp(uint32_t mediaType, FrameBufferSet& set) {
    List corrected, stale;
    bool ok = checkFrameStamp(mediaType, set, corrected, stale);
    if (!corrected.empty() || !stale.empty()) modifyStamp(set, corrected, stale);
    return ok;
}
