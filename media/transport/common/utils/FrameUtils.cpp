#include "media/transport/common/utils/FrameUtils.h"

#include <atomic>

#include "media/transport/common/utils/AVUtils.h"

namespace {
std::atomic<FrameUtils*> g_instance{nullptr};
std::mutex g_lifecycle;
}  // namespace

void FrameUtils::create() {
    std::lock_guard<std::mutex> lock(g_lifecycle);
    if (g_instance.load() != nullptr) return;
    auto* helper = new FrameUtils;
    g_instance.store(helper);
    FrameBufferSource::setCurrent(helper);
}

void FrameUtils::release() {
    std::lock_guard<std::mutex> lock(g_lifecycle);
    FrameUtils* helper = g_instance.exchange(nullptr);
    if (FrameBufferSource::current() == helper) FrameBufferSource::setCurrent(nullptr);
    delete helper;
}

FrameUtils* FrameUtils::instance() { return g_instance.load(); }

uint8_t* FrameUtils::allocBuffer(uint32_t size, bool unused, bool fromPool, int32_t unused2) {
    if (fromPool)
        addAllocMemPoolBufferCnt();
    else
        addAllocNonMemPoolBufferCnt(1);
    return AVUtils::allocBuffer(size, unused, unused2);
}

void FrameUtils::freeBuffer(uint8_t* buffer, bool fromPool, bool) {
    if (fromPool)
        addReleaseMemPoolBufferCnt();
    else
        addReleaseNonMemPoolBufferCnt();
    AVUtils::freeBuffer(buffer);
}

const char* FrameUtils::getFrameTypeDesc(const AVframe& frame) {
    static const char* const kVideo[] = {"VIDEO_I", "VIDEO_P", "VIDEO_B", "VIDEO_SEI"};
    if (frame.frameType < 4) return kVideo[frame.frameType];
    if (frame.mediaType == 1 || frame.mediaType == 3) return "AUDIO";
    return "UNKNOW";
}

uint32_t FrameUtils::getCapstampFromVideoStreamData(const AVframe& frame) {
    return AVUtils::timestampFromVideoStreamData(frame.payload, frame.frameType == 0 ? 0 : 1,
                                                 static_cast<int32_t>(frame.payloadLen));
}

uint32_t FrameUtils::getPostampFromVideoStreamData(const AVframe& frame) {
    return AVUtils::compositionTimeFromVideoStreamData(frame.payload, frame.frameType == 0 ? 0 : 1,
                                                       static_cast<int32_t>(frame.payloadLen));
}

uint32_t FrameUtils::getKeyFrameIdxFrameSEI(const AVframe& frame) {
    if (frame.frameType != 3) return 0xFFFFFFFFu;
    uint32_t a = 0, b = 0, c = 0;
    if (!AVUtils::parseSEIDataFromPFrameSEI(frame.payload, frame.payloadLen, a, b, c)) return 0xFFFFFFFFu;
    return a;
}

uint32_t FrameUtils::getVideoFrameTypeFromPackType(uint8_t packed, uint32_t index) {
    return AVUtils::getVideoFrameTypeFromVideoPacketType(packed, index);
}

uint32_t FrameUtils::getVideoCodecType(const uint8_t* data, uint32_t length, int32_t noHeader, int32_t*, bool) {
    return static_cast<uint32_t>(AVUtils::getVideoNetCodec(data, length, noHeader));
}

void FrameUtils::releaseAVframe(AVframe& frame) {
    if (frame.mediaType <= 3 && frame.payload != nullptr) {
        addReleaseNonMemPoolBufferCnt();
        AVUtils::freeBuffer(frame.payload);
        frame.payload = nullptr;
    }
}

void FrameUtils::adjustFrameTs(AVframe& frame, int32_t delta) {
    frame.pts += static_cast<uint32_t>(delta);
    frame.playStamp += static_cast<uint32_t>(delta);
}

void FrameUtils::addAllocNonMemPoolBufferCnt(uint32_t n) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_counters.allocNonPool += n;
}

void FrameUtils::addReleaseNonMemPoolBufferCnt() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ++m_counters.releaseNonPool;
}

void FrameUtils::addSendToAudioEngineBufferCnt(uint32_t n) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_counters.sentToAudioEngine += n;
}

void FrameUtils::addSendToVideoRenderBufferCnt() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ++m_counters.sentToVideoRender;
}

void FrameUtils::addAllocMemPoolBufferCnt() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ++m_counters.allocPool;
}

void FrameUtils::addReleaseMemPoolBufferCnt() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ++m_counters.releasePool;
}

void FrameUtils::showBufferCnt() { std::lock_guard<std::recursive_mutex> lock(m_mutex); }

FrameUtils::Counters FrameUtils::counters() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_counters;
}
