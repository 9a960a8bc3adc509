#include "media/transport/playout/FrameHolder.h"

#include "media/transport/common/utils/AVUtils.h"
#include "media/transport/common/utils/FrameUtils.h"
#include "media/transport/jitter/SerialOrder.h"

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;
constexpr uint32_t kIFrame = 0, kSEIFrame = 3;
bool isVideo(const AVframe& f) { return f.mediaKind == 2 || f.mediaKind == 4; }
}  // namespace

void FrameHolder::release(AVframe& f) {
    if (FrameUtils* u = FrameUtils::instance()) {
        u->releaseAVframe(f);
        return;
    }
    if (f.mediaKind <= 3 && f.data != nullptr) AVUtils::freeBuffer(f.data);
    f.data = nullptr;
}

FrameHolder::~FrameHolder() { clearFrames(); }

bool FrameHolder::addFrame(const AVframe& frame) {
    Lock lock(m_mutex);
    return m_frames.emplace(frame.frameId, frame).second;
}

bool FrameHolder::hasFrame(uint32_t frameId) {
    Lock lock(m_mutex);
    return m_frames.count(frameId) != 0;
}

uint32_t FrameHolder::getFrameSize() {
    Lock lock(m_mutex);
    return static_cast<uint32_t>(m_frames.size());
}

bool FrameHolder::getFirstFrame(AVframe& out) {
    Lock lock(m_mutex);
    if (m_frames.empty()) return false;
    out = m_frames.begin()->second;
    out.data = nullptr;
    out.dataSize = 0;
    return true;
}

bool FrameHolder::getAndEraseFirstFrame(AVframe& out) {
    Lock lock(m_mutex);
    if (m_frames.empty()) return false;
    out = std::move(m_frames.begin()->second);
    m_frames.erase(m_frames.begin());
    return true;
}

bool FrameHolder::getAndEraseFrame(uint32_t frameId, AVframe& out) {
    Lock lock(m_mutex);
    auto it = m_frames.find(frameId);
    if (it == m_frames.end()) return false;
    out = std::move(it->second);
    m_frames.erase(it);
    return true;
}

bool FrameHolder::getAndEraseFirstIFrame(AVframe& out) {
    Lock lock(m_mutex);
    for (auto it = m_frames.begin(); it != m_frames.end(); ++it) {
        if (isVideo(it->second) && it->second.frameType == kIFrame) {
            out = std::move(it->second);
            m_frames.erase(it);
            return true;
        }
    }
    return false;
}

bool FrameHolder::skipToNextKeyFrame(AVframe& out, uint32_t keyFrameIdx, uint32_t now) {
    Lock lock(m_mutex);
    for (auto it = m_frames.begin(); it != m_frames.end(); ++it) {
        const AVframe& f = it->second;
        if (serial::isAfter(f.playStamp, now)) return false;
        bool key = isVideo(f) && f.frameType == kIFrame;
        bool sei = isVideo(f) && f.frameType == kSEIFrame && f.keyFrameIdx == keyFrameIdx;
        if (key || sei) {
            out = std::move(it->second);
            m_frames.erase(it);
            return true;
        }
    }
    return false;
}

void FrameHolder::getAndEraseAllFrames(std::deque<AVframe>& out) {
    Lock lock(m_mutex);
    for (auto& [id, f] : m_frames) out.push_back(std::move(f));
    m_frames.clear();
}

void FrameHolder::getAndEraseFrameLessThanId(uint32_t frameId, std::deque<AVframe>& out) {
    Lock lock(m_mutex);
    while (!m_frames.empty() && m_frames.begin()->first <= frameId) {
        out.push_back(std::move(m_frames.begin()->second));
        m_frames.erase(m_frames.begin());
    }
}

void FrameHolder::getAndEraseFrameInRange(uint32_t lowId, uint32_t highId, std::deque<AVframe>& out) {
    Lock lock(m_mutex);
    for (auto it = m_frames.upper_bound(lowId); it != m_frames.end() && it->first < highId;) {
        out.push_back(std::move(it->second));
        it = m_frames.erase(it);
    }
}

uint32_t FrameHolder::releaseFrameLessThanId(uint32_t frameId) {
    Lock lock(m_mutex);
    uint32_t n = 0;
    while (!m_frames.empty() && m_frames.begin()->first <= frameId) {
        release(m_frames.begin()->second);
        m_frames.erase(m_frames.begin());
        ++n;
    }
    return n;
}

bool FrameHolder::eraseFrame(uint32_t frameId) {
    Lock lock(m_mutex);
    return m_frames.erase(frameId) != 0;
}

bool FrameHolder::eraseAndClearFrame(uint32_t frameId) {
    Lock lock(m_mutex);
    auto it = m_frames.find(frameId);
    if (it == m_frames.end()) return false;
    release(it->second);
    m_frames.erase(it);
    return true;
}

void FrameHolder::clearFrames() {
    Lock lock(m_mutex);
    for (auto& [id, f] : m_frames) release(f);
    m_frames.clear();
}

uint32_t FrameHolder::getPlayTime(uint32_t frameInterval) {
    Lock lock(m_mutex);
    if (m_frames.empty()) return 0;
    const AVframe& first = m_frames.begin()->second;
    const AVframe& last = m_frames.rbegin()->second;
    uint32_t byStamps =
        serial::isAfter(last.captureStamp, first.captureStamp) ? last.captureStamp - first.captureStamp : 0;
    uint32_t byIds = serial::isAfter(last.frameId, first.frameId) ? frameInterval * (last.frameId - first.frameId) : 0;
    if (byStamps >= 1 && byStamps <= byIds + 1000) return byStamps;
    return byIds;
}

uint32_t FrameHolder::getSecondGopIFrameId() {
    Lock lock(m_mutex);
    if (m_frames.empty()) return 0;
    for (auto it = std::next(m_frames.begin()); it != m_frames.end(); ++it)
        if (isVideo(it->second) && it->second.frameType == kIFrame) return it->second.frameId;
    return 0;
}

bool FrameHolder::checkFrameSize(uint32_t limit, AVframe& out) {
    Lock lock(m_mutex);
    if (m_frames.size() <= limit) return true;
    out = m_frames.begin()->second;
    return false;
}
