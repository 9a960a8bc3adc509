#include "media/transport/uplink/video/VideoDropFrameHelper.h"

void VideoDropFrameHelper::reset() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_maxPacketSeq = 0;
    m_keyFrames.clear();
}

void VideoDropFrameHelper::updateFrameInfo(uint32_t frameIndex, bool isKeyFrame, uint32_t firstSeq, uint32_t lastSeq) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    if (lastSeq > m_maxPacketSeq) m_maxPacketSeq = lastSeq;
    if (!isKeyFrame) return;
    m_keyFrames[frameIndex] = firstSeq;
    if (m_keyFrames.size() > kMaxKeyFrames) m_keyFrames.erase(m_keyFrames.begin());
}

uint32_t VideoDropFrameHelper::getMaxPacketSeq() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    return m_maxPacketSeq;
}

uint32_t VideoDropFrameHelper::getNextIFrameFirstPacketSeq(uint32_t frameIndex) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    auto it = m_keyFrames.lower_bound(frameIndex);
    return it != m_keyFrames.end() ? it->second : 0;
}
