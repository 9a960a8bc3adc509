#include "media/transport/uplink/video/VideoUploadPreparer.h"

#include <algorithm>

#include "media/transport/bridge/TransRequests.h"
#include "media/transport/common/log/Logger.h"
#include "media/transport/common/utils/AVUtils.h"
#include "media/transport/uplink/common/UplinkSupport.h"
#include "media/transport/uplink/video/VideoSendHost.h"

namespace {
uint32_t payloadSize() {
    VideoProxyConfig* c = uplink::videoProxyConfig();
    return c != nullptr ? c->getVideoPayloadSize() : 932;
}
}  // namespace

void VideoUploadPreparer::resetSeqInfo() {
    std::lock_guard<std::mutex> g(m_mutex);
    m_lastIFrameIndex = 0;
    m_typeHistory = 0;
    m_layerHistory = 0;
    m_nextSeq += 1000;
    m_frameIndex += 1000;
}

void VideoUploadPreparer::updateAccumulateType(QVideoUploadData* frame) {
    std::lock_guard<std::mutex> g(m_mutex);
    accumulateType(frame);
}

void VideoUploadPreparer::accumulateType(QVideoUploadData* frame) {
    if (frame->frameType == 0) frame->frameType = 1;  // an I frame travels as P
    m_typeHistory <<= 2;
    if (frame->frameType != 4) m_typeHistory |= frame->frameType & 3u;
}

uint32_t VideoUploadPreparer::getFramePacketSendIntv(uint32_t n) {
    if (n == 0) return 0;
    VideoProxyConfig* cfg = uplink::videoProxyConfig();
    uint32_t c = cfg != nullptr ? cfg->getSendOneFrameConsumingTime() : 100;
    UserInfo* u = UserInfo::instance();
    if (u != nullptr && u->isEnableLowLatency()) {
        uint32_t r = m_owner != nullptr ? m_owner->getFrameRate() : 0;
        if (r != 0) c = std::min(c, 1000 / r);
        return std::min(10u, c / n);
    }
    return c / n;
}

void VideoUploadPreparer::prepare(QVideoUploadData* frame, VideoPacketList& packets, uint32_t now) {
    std::lock_guard<std::mutex> g(m_mutex);
    if (frame->frameType == 0 || frame->frameType == 4) m_lastIFrameIndex = m_frameIndex;
    accumulateType(frame);
    uint32_t payload = payloadSize();
    uint32_t size = frame->length;
    uint32_t n = size / payload + 1;
    uint32_t base = size / n, extra = size % n;
    uint32_t spacing = getFramePacketSendIntv(n);
    uint32_t firstSeq = m_nextSeq;
    UserInfo* user = UserInfo::instance();
    AppIdInfo* app = AppIdInfo::instance();
    uint32_t offset = 0;
    for (uint32_t l = 0; l < n; ++l) {
        uint32_t len = base + (l < extra ? 1 : 0);
        VideoUpPacket* p = video_uplink::takePacket();
        p->uid = user != nullptr ? user->getUid() : 0;
        p->streamId = app != nullptr ? app->getUploadStreamId() : 0;
        p->frameType = static_cast<uint8_t>(m_typeHistory & 0xFF);
        p->frameId = m_frameIndex;
        p->frameNum = static_cast<uint16_t>(n);
        p->flags = l == 0 ? video_flags::kFirstPacket : video_flags::kOtherPacket;
        p->seqNum = m_nextSeq;
        p->stampc = now;
        p->extByte = 0;
        p->extWord = 0xFFFFFFFFu;
        p->extShort = 0;
        p->lastIFrameIndex = m_lastIFrameIndex;
        p->frameStamp = now;
        p->frameFirstSeq = firstSeq;
        p->frameDts = frame->dts;
        p->plannedSendStamp = now + l * spacing;
        if (frame->data != nullptr) p->data.assign(reinterpret_cast<const char*>(frame->data) + offset, len);
        p->svcInfo = static_cast<uint8_t>((m_layerHistory << 2) | frame->svcTid);
        p->lastPacketOfFrame = l + 1 == n ? 1 : 0;
        if (p->data.size() > payload)
            Logger::m_instance.logger(2, "%s %u !!!bug in func %s, packet size is invalid %u %u", "[videoUpload]",
                                      video_uplink::appId(), "prepare", p->payloadSize(), payload);
        offset += len;
        m_nextSeq += 2;
        packets.push_back(p);
    }
    m_layerHistory = static_cast<uint8_t>((m_layerHistory << 2) | frame->svcTid);
    AVUtils::freeBuffer(frame->data);
    frame->data = nullptr;
    ++m_frameIndex;
}

void VideoUploadPreparer::prepareForDropFrame(QVideoUploadData* frame, uint32_t& firstSeq, uint32_t& lastSeq) {
    std::lock_guard<std::mutex> g(m_mutex);
    accumulateType(frame);
    firstSeq = m_nextSeq;
    lastSeq = m_nextSeq + 2 * (frame->length / payloadSize());
    m_nextSeq = lastSeq + 2;
    ++m_frameIndex;
}
