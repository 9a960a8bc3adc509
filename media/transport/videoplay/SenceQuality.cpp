#include "media/transport/videoplay/SenceQuality.h"

#include <algorithm>

#include "media/transport/common/log/Logger.h"
#include "media/transport/jitter/JitterEnv.h"

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;
bool after(uint32_t a, uint32_t b) { return a - b - 1 < 0x7FFFFFFEu; }
bool before(uint32_t a, uint32_t b) { return after(b, a); }
bool atOrAfter(uint32_t a, uint32_t b) { return a == b || after(a, b); }
}  // namespace

bool SenceQualityBase::PushLess::operator()(const Push& a, const Push& b) const {
    if (a.stamp != b.stamp) return before(a.stamp, b.stamp);
    return a.frameId != b.frameId && before(a.frameId, b.frameId);
}

uint32_t SenceQualityBase::calculateInterval(uint32_t a, uint32_t b) const {
    return a != 0 && b != 0 && before(a, b) ? b - a : 0;
}

void SenceQualityBase::pushFrameToDecode(uint32_t frameId, uint32_t now, uint32_t pts) {
    Lock l(m_mutex);
    m_pushDecode.insert({frameId, now, pts});
    if (m_pushDecode.size() > kMaxPushDecode) m_pushDecode.erase(m_pushDecode.begin());
}

void SenceQualityBase::addDiscardFrame(uint32_t frameId) {
    Lock l(m_mutex);
    m_discardFrames.insert(frameId);
    if (m_discardFrames.size() > kMaxDiscards) m_discardFrames.erase(m_discardFrames.begin());
}

uint32_t SenceQualityBase::getDiscardFrameNum(uint32_t from, uint32_t to) {
    Lock l(m_mutex);
    if (to <= from) return 0;
    return static_cast<uint32_t>(std::distance(m_discardFrames.lower_bound(from), m_discardFrames.lower_bound(to)));
}

void SenceQualityBase::setSyncIgnoreBadQualityStamp(uint32_t stamp) {
    Lock l(m_mutex);
    Logger::m_instance.logger(2, "%s %u %u set sync ignore bad quality stamp from %u to %u", m_tag, m_appId, m_uid,
                              m_syncIgnoreStamp, stamp);
    m_syncIgnoreStamp = stamp;
}

void SenceQualityBase::setBGIgnoreBadQualityStamp(uint32_t stamp) {
    Lock l(m_mutex);
    Logger::m_instance.logger(2, "%s %u %u set background ignore bad quality stamp from %u to %u", m_tag, m_appId,
                              m_uid, m_bgIgnoreStamp, stamp);
    m_bgIgnoreStamp = stamp;
}

void SenceQualityBase::reset() {
    // The render thread may still be checking frames while the subscription
    // is reset: the last-frame state is read and written under the lock.
    Lock l(m_mutex);
    m_skipNext = false;
    m_last = Frame();
    setSyncIgnoreBadQualityStamp(0);
    setBGIgnoreBadQualityStamp(0);
    m_discardFrames.clear();
    m_showWindow.clear();
    m_pushDecode.clear();
}

size_t SenceQualityBase::showWindowSize() {
    Lock l(m_mutex);
    return m_showWindow.size();
}

void SenceQualityBase::abort(const Frame& f) {
    Lock l(m_mutex);
    setInfo(f);
    m_skipNext = true;
}

uint32_t SenceQualityBase::checkQuality(const Frame& f, bool fastAccess, uint32_t& noVideo) {
    if (fastAccess) return 0;
    Lock l(m_mutex);
    uint32_t r = checkFrame(f, noVideo);
    if (r != 0 && (m_syncIgnoreStamp != 0 || m_bgIgnoreStamp != 0) && checkIgnoreBadQuality(f)) r = 0;
    setInfo(f);
    return r;
}

// The stall-stage lines: each names the frame, its gaps to the last one and
// its stamps, and for a stage the time the stage took for the last frame
// and for this one. The render checker also names the last frame's id.
uint32_t SenceQualityBase::verdict(uint32_t code, const Frame& f, uint32_t lastUse, uint32_t use, uint32_t maxDelta) {
    const Frame& l = m_last;
    const uint32_t id = f.playFrameId, lastId = l.playFrameId;
    const uint32_t showGap = f.show - l.show, capGap = f.pts - l.pts, recvGap = f.recvStamp - l.recvStamp;
    Logger& log = Logger::m_instance;
    const char* t = m_tag;
    switch (code) {
        case 1:
            if (m_render)
                log.logger(2,
                           "%s %u %u incontinuous frameId %u lastFrameId %u lastCapStamp %u capStamp %u capDelta %u "
                           "lastRenderStamp %u renderStamp %u renderDelta %u recvStamp %u pendingStamp %u "
                           "prepareDecode %u decodeStamp %u",
                           t, m_appId, m_uid, id, lastId, l.pts, f.pts, capGap, l.show, f.show, showGap, f.recvStamp,
                           f.pendingStamp, f.prepareDecodeStamp, f.decodedStamp);
            else
                log.logger(2,
                           "%s %u %u incontinuous frameId %u lastCapStamp %u capStamp %u capDelta %u lastPlayStamp %u "
                           "playStamp %u playDelta %u recvStamp %u pendingStamp %u prepareDecode %u decodeStamp %u",
                           t, m_appId, m_uid, id, l.pts, f.pts, capGap, l.show, f.show, showGap, f.recvStamp,
                           f.pendingStamp, f.prepareDecodeStamp, f.decodedStamp);
            break;
        case 4:
            if (m_render)
                log.logger(2,
                           "%s %u %u recv to render too long frameId %u lastFrameId %u renderDelta %u capDelta %u "
                           "recvDelta %u recvStamp %u pendingStamp %u prepareDecode %u decodeStamp %u playStamp %u",
                           t, m_appId, m_uid, id, lastId, showGap, capGap, recvGap, f.recvStamp, f.pendingStamp,
                           f.prepareDecodeStamp, f.decodedStamp, f.show);
            else
                log.logger(2,
                           "%s %u %u recv to play too long frameId %u playDelta %u capDelta %u recvDelta %u recvStamp "
                           "%u pendingStamp %u prepareDecode %u decodeStamp %u playStamp %u",
                           t, m_appId, m_uid, id, showGap, capGap, recvGap, f.recvStamp, f.pendingStamp,
                           f.prepareDecodeStamp, f.decodedStamp, f.show);
            break;
        case 5:
            if (m_render)
                log.logger(
                    2,
                    "%s %u %u recv to pending too long frameId %u lastFrameId %u renderDelta %u capDelta %u "
                    "recvStamp %u pendingStamp %u prepareDecode %u decodeStamp %u playStamp %u lastPendingUse %u "
                    "pendingUse %u",
                    t, m_appId, m_uid, id, lastId, showGap, capGap, f.recvStamp, f.pendingStamp, f.prepareDecodeStamp,
                    f.decodedStamp, f.show, lastUse, use);
            else
                log.logger(
                    2,
                    "%s %u %u recv to pending too long frameId %u playDelta %u capDelta %u recvStamp %u "
                    "pendingStamp %u prepareDecode %u decodeStamp %u playStamp %u lastPendingUse %u pendingUse %u",
                    t, m_appId, m_uid, id, showGap, capGap, f.recvStamp, f.pendingStamp, f.prepareDecodeStamp,
                    f.decodedStamp, f.show, lastUse, use);
            break;
        case 6:
            if (m_render)
                log.logger(
                    2,
                    "%s %u %u pending to decode spend too long frameId %u lastFrameId %u renderDelta %u capDelta "
                    "%u recvStamp %u pendingStamp %u prepareDecode %u decodeStamp %u playStamp %u "
                    "lastWaitDecodeUse %u waitDecodeUse %u",
                    t, m_appId, m_uid, id, lastId, showGap, capGap, f.recvStamp, f.pendingStamp, f.prepareDecodeStamp,
                    f.decodedStamp, f.show, lastUse, use);
            else
                log.logger(2,
                           "%s %u %u pending to decode spend too long frameId %u playDelta %u capDelta %u recvStamp %u "
                           "pendingStamp %u prepareDecode %u decodeStamp %u playStamp %u lastWaitDecodeUse %u "
                           "waitDecodeUse %u",
                           t, m_appId, m_uid, id, showGap, capGap, f.recvStamp, f.pendingStamp, f.prepareDecodeStamp,
                           f.decodedStamp, f.show, lastUse, use);
            break;
        case 7:
            if (m_render)
                log.logger(2,
                           "%s %u %u decode spend too long frameId %u lastFrameId %u renderDelta %u capDelta %u "
                           "recvStamp %u pendingStamp %u prepareDecode %u decodeStamp %u playStamp %u lastDecodeUse %u "
                           "decodeUse %u maxPushDecodeDelta %u",
                           t, m_appId, m_uid, id, lastId, showGap, capGap, f.recvStamp, f.pendingStamp,
                           f.prepareDecodeStamp, f.decodedStamp, f.show, lastUse, use, maxDelta);
            else
                log.logger(
                    2,
                    "%s %u %u decode spend too long frameId %u playDelta %u capDelta %u recvStamp %u pendingStamp "
                    "%u prepareDecode %u decodeStamp %u playStamp %u lastDecodeUse %u decodeUse %u "
                    "maxPushDecodeDelta %u",
                    t, m_appId, m_uid, id, showGap, capGap, f.recvStamp, f.pendingStamp, f.prepareDecodeStamp,
                    f.decodedStamp, f.show, lastUse, use, maxDelta);
            break;
        case 8:
            if (m_render)
                log.logger(2,
                           "%s %u %u decode to render spend too long frameId %u lastFrameId %u renderDelta %u capDelta "
                           "%u recvStamp %u pendingStamp %u prepareDecode %u decodeStamp %u inRenderQueueStamp %u "
                           "renderStamp %u lastDecode2RenderUse %u curDecoded2RenderUse %u",
                           t, m_appId, m_uid, id, lastId, showGap, capGap, f.recvStamp, f.pendingStamp,
                           f.prepareDecodeStamp, f.decodedStamp, f.inRenderQueueStamp, f.show, lastUse, use);
            else
                log.logger(2,
                           "%s %u %u decode to play spend too long frameId %u playDelta %u capDelta %u recvStamp %u "
                           "pendingStamp %u prepareDecode %u decodeStamp %u playStamp %u lastPlayUse %u playUse %u",
                           t, m_appId, m_uid, id, showGap, capGap, f.recvStamp, f.pendingStamp, f.prepareDecodeStamp,
                           f.decodedStamp, f.show, lastUse, use);
            break;
        case 11:
            log.logger(
                2,
                "%s %u %u in render queue too long frameId %u lastFrameId %u renderDelta %u capDelta %u recvStamp "
                "%u pendingStamp %u prepareDecode %u decodeStamp %u inRenderQueueStamp %u renderStamp %u "
                "lastInRenderQueUse %u curInRenderQueUse %u",
                t, m_appId, m_uid, id, lastId, showGap, capGap, f.recvStamp, f.pendingStamp, f.prepareDecodeStamp,
                f.decodedStamp, f.inRenderQueueStamp, f.show, lastUse, use);
            break;
        case 12:
            // The two texts differ as they stand (a double space, a missing one).
            if (m_render)
                log.logger(2,
                           "%s %u %u push to decode delta too long frameId %u renderDelta %u capDelta %u capStamp %u "
                           "recvStamp %u pendingStamp %uprepareDecode %u decodeStamp %u renderStamp %u maxDelta %u "
                           "decodeUseDelta %u",
                           t, m_appId, m_uid, id, showGap, capGap, f.pts, f.recvStamp, f.pendingStamp,
                           f.prepareDecodeStamp, f.decodedStamp, f.show, maxDelta, use - lastUse);
            else
                log.logger(2,
                           "%s %u %u push to decode delta too long frameId %u playDelta %u capDelta %u capStamp %u "
                           "recvStamp %u pendingStamp %u prepareDecode %u decodeStamp %u playStamp %u maxDelta %u  "
                           "decodeUseDelta %u",
                           t, m_appId, m_uid, id, showGap, capGap, f.pts, f.recvStamp, f.pendingStamp,
                           f.prepareDecodeStamp, f.decodedStamp, f.show, maxDelta, use - lastUse);
            break;
        default:
            break;
    }
    return code;
}

void SenceQualityBase::printFrameInfo(const Frame& f) const {
    if (m_render)
        Logger::m_instance.logger(
            2,
            "%s %u %u on frame play, frameId %u capStamp %u recvStamp %u pendingStamp %u "
            "prepareDecode %u decodedStamp %u prerenderStamp %u inRenderQueueStamp %u renderStamp "
            "%u",
            m_tag, m_appId, m_uid, f.playFrameId, f.pts, f.recvStamp, f.pendingStamp, f.prepareDecodeStamp,
            f.decodedStamp, f.prerenderStamp, f.inRenderQueueStamp, f.show);
    else
        Logger::m_instance.logger(
            2,
            "%s %u %u on frame play, frameId %u discard %hhu capStamp %u recvStamp %u pendingStamp "
            "%u prepareDecode %u decodedStamp %u playStamp %u",
            m_tag, m_appId, m_uid, f.playFrameId, f.discard, f.pts, f.recvStamp, f.pendingStamp, f.prepareDecodeStamp,
            f.decodedStamp, f.show);
}

uint32_t SenceQualityBase::checkFrame(const Frame& f, uint32_t& noVideo) {
    if (m_skipNext) {
        m_skipNext = false;
        return 0;
    }
    if (m_last.pts == 0) return 0;
    if (m_render && checkUserStall(f) != 0) ++m_userStalls;
    uint32_t r = checkFrameSkipped(f, noVideo);
    if (r == 0) r = checkFrameIncontinuous(f, noVideo);
    if (r == 0) r = checkLowFrameRate(f);
    if (r != 0) {
        Lock l(m_mutex);
        m_showWindow.clear();
    }
    return r;
}

uint32_t SenceQualityBase::checkUserStall(const Frame& f) {
    if (m_last.pts == 0) return 0;
    if (after(m_last.pts, f.pts) || after(m_last.show, f.show)) {
        Logger::m_instance.logger(
            2, "%s %u %u !!!bug in func %s lastCapStamp %u capStamp %u lastRenderStamp %u renderStamp %u", m_tag,
            m_appId, m_uid, "checkVideoUserQuality", m_last.pts, f.pts, m_last.show, f.show);
        return 0;
    }
    return f.show - m_last.show > 300 ? 1 : 0;
}

uint32_t SenceQualityBase::checkFrameSkipped(const Frame& f, uint32_t& noVideo) {
    if (f.playFrameId == m_last.playFrameId + 1) return 0;
    if (before(f.pts, m_last.pts)) {
        Logger::m_instance.logger(2, "%s %u %u !!!bug in func %s lastCapStamp %u capStamp %u", m_tag, m_appId, m_uid,
                                  "checkFrameSkipped", m_last.pts, f.pts);
        return 0;
    }
    if (f.pts - m_last.pts <= 300) return 0;
    if (!m_render) noVideo = f.show - m_last.show;
    uint32_t d = getDiscardFrameNum(m_last.playFrameId + 1, f.playFrameId);
    uint32_t span = f.playFrameId - m_last.playFrameId;
    Logger::m_instance.logger(
        2, "%s %u %u frame skipped%s, lastFrameId %u frameId %u discardNum %u lastCapStamp %u capStamp %u", m_tag,
        m_appId, m_uid, d + 1 >= span ? " since discard" : "", m_last.playFrameId, f.playFrameId, d, m_last.pts, f.pts);
    return d + 1 >= span ? 9 : 2;
}

uint32_t SenceQualityBase::checkFrameIncontinuous(const Frame& f, uint32_t& noVideo) {
    if (before(f.pts, m_last.pts) || before(f.show, m_last.show)) {
        Logger::m_instance.logger(
            2,
            m_render ? "%s %u %u !!!bug in func %s lastCapStamp %u capStamp %u lastRenderStamp %u "
                       "renderStamp %u"
                     : "%s %u %u !!!bug in func %s lastCapStamp %u capStamp %u lastPlayStamp %u "
                       "playStamp %u",
            m_tag, m_appId, m_uid, "checkFrameIncontinuous", m_last.pts, f.pts, m_last.show, f.show);
        return 0;
    }
    uint32_t showGap = f.show - m_last.show, capGap = f.pts - m_last.pts;
    if (showGap <= capGap) return 0;
    uint32_t g = showGap - capGap;
    noVideo = g;
    if (g <= 200) return 0;
    auto worse = [](uint32_t cur, uint32_t last) { return cur > last && cur - last > 200; };
    const Frame& l = m_last;
    if (m_render) {
        const uint32_t queue = calculateInterval(f.inRenderQueueStamp, f.show);
        const uint32_t lastQueue = calculateInterval(l.inRenderQueueStamp, l.show);
        if (worse(queue, lastQueue)) return verdict(11, f, lastQueue, queue);
    }
    uint32_t toShow =
        m_render ? calculateInterval(f.decodedStamp, f.inRenderQueueStamp) : calculateInterval(f.decodedStamp, f.show);
    uint32_t lastToShow =
        m_render ? calculateInterval(l.decodedStamp, l.inRenderQueueStamp) : calculateInterval(l.decodedStamp, l.show);
    if (worse(toShow, lastToShow)) return verdict(8, f, lastToShow, toShow);
    uint32_t dec = calculateInterval(f.prepareDecodeStamp, f.decodedStamp);
    uint32_t lastDec = calculateInterval(l.prepareDecodeStamp, l.decodedStamp);
    if (worse(dec, lastDec) && (!m_render || lastDec != 0)) {
        uint32_t m = getRecentMaxPushDecodeDelta(f.pts);
        if (static_cast<uint64_t>(dec - lastDec) < static_cast<uint64_t>(m) + 200)
            return verdict(12, f, lastDec, dec, m);
        return verdict(7, f, lastDec, dec, m);
    }
    const uint32_t wait = calculateInterval(f.pendingStamp, f.prepareDecodeStamp);
    const uint32_t lastWait = calculateInterval(l.pendingStamp, l.prepareDecodeStamp);
    if (worse(wait, lastWait)) return verdict(6, f, lastWait, wait);
    const uint32_t pending = calculateInterval(f.recvStamp, f.pendingStamp);
    const uint32_t lastPending = calculateInterval(l.recvStamp, l.pendingStamp);
    if (worse(pending, lastPending)) return verdict(5, f, lastPending, pending);
    if (after(f.show, f.recvStamp) && static_cast<uint64_t>(f.show - f.recvStamp) + 200 >= g)
        return verdict(4, f, 0, 0);
    return verdict(1, f, 0, 0);
}

uint32_t SenceQualityBase::getRecentMaxPushDecodeDelta(uint32_t pts) {
    Lock l(m_mutex);
    if (m_pushDecode.empty()) return 0;
    auto it = std::find_if(m_pushDecode.begin(), m_pushDecode.end(), [&](const Push& p) { return p.pts == pts; });
    if (it == m_pushDecode.end()) it = m_pushDecode.begin();
    uint32_t best = 0;
    for (int n = 0; n < 20; ++n) {
        auto next = std::next(it);
        if (next == m_pushDecode.end()) break;
        if (after(next->stamp, it->stamp)) best = std::max(best, next->stamp - it->stamp);
        it = next;
    }
    return best;
}

uint32_t SenceQualityBase::checkLowFrameRate(const Frame& f) {
    Lock l(m_mutex);
    uint64_t n = m_showWindow.size() + 1;
    if (n < 2) return 0;
    auto [firstId, firstShow] = m_showWindow.front();
    if (after(firstShow, f.show) || firstId >= f.playFrameId) {
        Logger::m_instance.logger(2,
                                  "%s %u %u !!!bug in func %s firstPlayStamp %u lastPlayStamp %u firstFrameId %u "
                                  "lastFrameId %u",
                                  m_tag, m_appId, m_uid, "checkLowFrameRate", firstShow, f.show, firstId,
                                  f.playFrameId);
        return 0;
    }
    uint64_t span = f.show - firstShow;
    uint64_t ids = static_cast<uint64_t>(f.playFrameId - firstId) + 1;
    if (span <= 4000 || n * 1000 >= span * 10 || n * 10 >= ids * 8) return 0;
    uint32_t d = getDiscardFrameNum(firstId + 1, f.playFrameId);
    bool byDiscard = (n + d) * 10 >= ids * 8;
    Logger::m_instance.logger(2,
                              "%s %u %u low frame rate%s lastFrameId %u firstFrameId %u frameInterval %u frameSize %u "
                              "discardNum %u",
                              m_tag, m_appId, m_uid, byDiscard ? " since discard," : "", f.playFrameId, firstId,
                              static_cast<uint32_t>(ids), static_cast<uint32_t>(n), d);
    return byDiscard ? 10 : 3;
}

bool SenceQualityBase::isRenderPause(uint32_t pts) {
    Lock l(m_mutex);
    if (m_pushDecode.empty() || m_last.pts == 0 || !atOrAfter(pts, m_last.pts)) return false;
    auto cur = std::find_if(m_pushDecode.begin(), m_pushDecode.end(), [&](const Push& p) { return p.pts == pts; });
    if (cur == m_pushDecode.end()) return false;
    auto from =
        std::find_if(m_pushDecode.begin(), m_pushDecode.end(), [&](const Push& p) { return p.pts == m_last.pts; });
    if (from == m_pushDecode.end()) from = m_pushDecode.begin();
    uint32_t rate = m_frameRate != nullptr ? m_frameRate(m_ctx) : 0;
    if (rate == 0) rate = 23;
    // With B frames this frame may have gone to the decoder before the last
    // shown one: then nothing was pushed between the two. Walk forward only,
    // stopping at the end of the set.
    uint32_t between = 0;
    for (auto it = from; it != cur; ++it) {
        if (it == m_pushDecode.end()) return false;
        ++between;
    }
    return between > rate;
}

bool SenceQualityBase::checkIgnoreBadQuality(const Frame& f) {
    if (m_syncIgnoreStamp != 0 &&
        (before(f.show, m_syncIgnoreStamp) || static_cast<uint32_t>(f.show - m_syncIgnoreStamp) <= kIgnoreWindow)) {
        const uint32_t interval = calculateInterval(m_syncIgnoreStamp, f.show);
        if (m_render)
            Logger::m_instance.logger(
                2,
                "%s %u %u sync ignore frame frameId %u discard %hhu lastFrameId %u lastCapStamp %u "
                "capStamp %u lastPlayStamp %u playStamp %u lastIgnoreBadStamp %u interval %u",
                m_tag, m_appId, m_uid, f.playFrameId, f.discard, m_last.playFrameId, m_last.pts, f.pts, m_last.show,
                f.show, m_syncIgnoreStamp, interval);
        else
            Logger::m_instance.logger(2,
                                      "%s %u %u sync ignore frame frameId %u lastCapStamp %u capStamp %u lastPlayStamp "
                                      "%u playStamp %u lastIgnoreBadStamp %u interval %u",
                                      m_tag, m_appId, m_uid, f.playFrameId, m_last.pts, f.pts, m_last.show, f.show,
                                      m_syncIgnoreStamp, interval);
        setSyncIgnoreBadQualityStamp(0);
        return true;
    }
    if (m_bgIgnoreStamp != 0 && isRenderPause(f.pts)) {
        Logger::m_instance.logger(
            2,
            "%s %u %u background ignore frame frameId %u lastFrameId %u lastCapStamp %u capStamp %u "
            "lastPlayStamp %u playStamp %u lastIgnoreBadStamp %u interval %u",
            m_tag, m_appId, m_uid, f.playFrameId, m_last.playFrameId, m_last.pts, f.pts, m_last.show, f.show,
            m_bgIgnoreStamp, calculateInterval(m_bgIgnoreStamp, f.show));
        setBGIgnoreBadQualityStamp(0);
        return true;
    }
    return false;
}

void SenceQualityBase::setInfo(const Frame& f) {
    m_last = f;
    if (m_syncIgnoreStamp != 0 && after(f.show, m_syncIgnoreStamp + kIgnoreWindow)) setSyncIgnoreBadQualityStamp(0);
    // While the application stays in the background the pause it causes is
    // still to come: the stamp waits for the foreground before it lapses.
    if (m_bgIgnoreStamp != 0 && !jitterenv::isInBackGround() && after(f.show, m_bgIgnoreStamp + kIgnoreWindow))
        setBGIgnoreBadQualityStamp(0);
    Lock l(m_mutex);
    m_showWindow.emplace_back(f.playFrameId, f.show);
    while (!m_showWindow.empty() && atOrAfter(f.show, m_showWindow.front().second + 5001)) m_showWindow.pop_front();
}

// ---------------------------------------------------------------- the two checkers

namespace {
// The stamps both a played frame and a rendered one carry.
template <typename T>
SenceQualityBase::Frame commonStamps(const T& a) {
    SenceQualityBase::Frame f;
    f.playFrameId = a.playFrameId;
    f.pts = a.pts;
    f.recvStamp = a.recvStamp;
    f.pendingStamp = a.pendingStamp;
    f.prepareDecodeStamp = a.prepareDecodeStamp;
    f.decodedStamp = a.decodedStamp;
    return f;
}
}  // namespace

SenceQualityBase::Frame VideoSenceQuality::toFrame(const AVframe& a) {
    Frame f = commonStamps(a);
    f.show = a.playStamp;
    f.discard = a.discardFlag;
    return f;
}

uint32_t VideoSenceQuality::checkQuality(const AVframe& frame, uint32_t& noVideo) {
    return SenceQualityBase::checkQuality(toFrame(frame), frame.isFastAccess != 0, noVideo);
}

SenceQualityBase::Frame RenderSenceQuality::toFrame(const FrameTraceAttribute& a) {
    Frame f = commonStamps(a);
    f.inRenderQueueStamp = a.inRenderQueueStamp;
    f.prerenderStamp = a.prerenderStamp;
    f.show = a.renderStamp;
    f.discard = a.discardFlag;
    return f;
}

uint32_t RenderSenceQuality::checkQuality(const FrameTraceAttribute& attr, uint32_t& noVideo) {
    return SenceQualityBase::checkQuality(toFrame(attr), attr.isFastAccess != 0, noVideo);
}
