#include "media/transport/downlink/video/PlayTimeEstimator.h"

#include "media/transport/downlink/video/SerialSeq.h"

using Guard = std::lock_guard<std::recursive_mutex>;

void PlayTimeEstimator::recvVideo(uint32_t seq, uint32_t frameId) {
    Guard g(m_lock);
    m_stash.emplace(m_frames, seq, frameId);
    if (m_frames.size() > kMaxEntries) m_stash.erase(m_frames, m_frames.begin());
}

void PlayTimeEstimator::deleteTimeoutInfo(uint32_t seq) {
    Guard g(m_lock);
    m_stash.erase(m_frames, m_frames.begin(), m_frames.upper_bound(seq));
}

uint32_t PlayTimeEstimator::getEstimateFrameId(uint32_t seq) {
    Guard g(m_lock);
    if (m_frames.empty()) return kUnknown;
    auto l = m_frames.lower_bound(seq);
    if (l == m_frames.end()) {
        auto last = std::prev(l);
        return seq - last->first == 2 ? last->second : kUnknown;
    }
    if (l->first == seq) return l->second;
    if (l == m_frames.begin()) return l->first - seq <= 2 ? l->second - 1 : kUnknown;
    auto p = std::prev(l);
    if (l->second - p->second <= 1) return p->second;
    if (l->first - seq == 2) return l->second - 1;
    if (seq - p->first == 2) return p->second;
    if (l->second - p->second == 2) return p->second;
    return kUnknown;
}

uint32_t PlayTimeEstimator::getEstimatePlayDelay(uint32_t seq, uint32_t now) {
    uint32_t frameId = getEstimateFrameId(seq);
    if (frameId == kUnknown) return kUnknown;
    uint32_t capture = m_capture ? m_capture(frameId) : kUnknown;
    if (capture == kUnknown) return kUnknown;
    uint32_t delta = m_delta ? m_delta() : 0;
    if (delta == 0) return kUnknown;
    uint32_t elapsed = now - capture;
    uint32_t d = elapsed - delta;
    if (d == 0 || d >= 0x7FFFFFFFu) return delta - elapsed;
    return kUnknown;
}

void PlayTimeEstimator::reset() {
    Guard g(m_lock);
    m_stash.clear(m_frames);
}

void DecodeRequireResender::checkDecodeRequirePacket(uint32_t now) {
    const uint32_t last = m_lastCheckStamp.load();
    if (last == 0) {
        m_lastCheckStamp = now;
        return;
    }
    if (now - last < 30 || serialAfter(last, now)) return;
    m_lastCheckStamp = now;
    if (!m_hooks.enabled || !m_hooks.enabled()) return;
    uint32_t seq = m_hooks.decodeRequireSeq(now);
    if (seq == 0) return;
    const uint32_t previous = m_lastSeq.load();
    if (previous != 0 && previous - seq < 0x7FFFFFFFu) return;
    resend(seq, now);
    m_lastSeq = seq;
}

void DecodeRequireResender::resend(uint32_t seq, uint32_t now) {
    uint32_t decoded = m_hooks.lastDecodedMaxSeq();
    const uint32_t previous = m_lastSeq.load();
    uint32_t from;
    if (previous == 0 && decoded == 0)
        from = seq - 10;
    else if (previous == 0)
        from = decoded;
    else if (decoded == 0)
        from = previous;
    else
        from = serialAfter(decoded, previous) ? decoded : previous;
    if (from - seq < 0x7FFFFFFFu) return;
    m_hooks.shorten(from, seq, previous, now);
}

void PlayTimeEstimator::fillSpares() {
    Guard g(m_lock);
    m_stash.fill();
}
