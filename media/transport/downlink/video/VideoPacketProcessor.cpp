#include "media/transport/downlink/video/VideoPacketProcessor.h"

#include <cstring>
#include <tuple>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/utils/FrameUtils.h"
#include "media/transport/downlink/video/PooledRecord.h"
#include "media/transport/downlink/video/VideoFrameInfo.h"

using protocol::media::PStreamData2;

namespace {
constexpr const char* kTag = "[videoRecv]";
constexpr size_t kMaxSpareNodes = 64;
}  // namespace

VideoFrameInfo* VideoPacketProcessor::takeFrameInfo() { return pooledTake<VideoFrameInfo>(); }

void VideoPacketProcessor::giveFrameInfo(VideoFrameInfo* info) { pooledGive(info); }

VideoPacketProcessor::VideoPacketProcessor(uint32_t appId, uint32_t speakerUid)
    : m_appId(appId), m_speakerUid(speakerUid) {
    m_spareNodes.reserve(kMaxSpareNodes);
}

VideoPacketProcessor::FrameMap::iterator VideoPacketProcessor::eraseFrame(FrameMap::iterator it) {
    auto next = std::next(it);
    auto node = m_frames.extract(it);
    if (m_spareNodes.size() < kMaxSpareNodes) m_spareNodes.push_back(std::move(node));
    return next;
}

VideoPacketProcessor::FrameMap::iterator VideoPacketProcessor::dropFrame(FrameMap::iterator it) {
    m_heldBytes -= it->second->heldBytes();
    giveFrameInfo(it->second);
    return eraseFrame(it);
}

void VideoPacketProcessor::keepHeldBytesBounded(const VideoFrameInfo* growing) {
    while (m_heldBytes > kMaxHeldBytes && m_frames.size() > 1) {
        auto victim = m_frames.end();
        for (auto it = m_frames.begin(); it != m_frames.end(); ++it) {
            if (it->second == growing) continue;
            if (victim == m_frames.end() ||
                static_cast<int32_t>(it->second->lastArrival() - victim->second->lastArrival()) < 0)
                victim = it;
        }
        if (victim == m_frames.end()) return;
        Logger::m_instance.logger(2, "%s %u %u unfinished frames hold %zu bytes, drop frameId %u of %u/%u packets",
                                  kTag, m_appId, m_speakerUid, m_heldBytes.load(), victim->first,
                                  victim->second->heldPackets(), victim->second->getPacketCount());
        dropFrame(victim);
    }
}

VideoPacketProcessor::~VideoPacketProcessor() { reset(); }

bool VideoPacketProcessor::processVideoPacket(PStreamData2* packet, AVframe& frame, uint32_t now, uint32_t& count) {
    if (packet->packetCount == 1) {
        count = 1;
        frame.streamId = packet->streamId;
        return getOnePacketFrame(packet, frame, now);
    }
    std::lock_guard<std::recursive_mutex> g(m_lock);
    VideoFrameInfo* info = addVideoPacket(packet, now);
    if (info == nullptr || !info->isReady()) return false;
    m_heldBytes -= info->heldBytes();
    bool ok = info->getNetFrame(frame, count);
    if (!ok)
        Logger::m_instance.logger(4, "%s %u %u VideoParser get net frame info failed, frameIndex: %u", kTag, m_appId,
                                  m_speakerUid, packet->frameIndex);
    frame.streamId = packet->streamId;
    if (auto it = m_frames.find(packet->frameIndex); it != m_frames.end()) eraseFrame(it);
    giveFrameInfo(info);
    return ok;
}

VideoFrameInfo* VideoPacketProcessor::addVideoPacket(PStreamData2* packet, uint32_t now) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (packet->packetCount == 0) {
        Logger::m_instance.logger(4, "%s %u %u VideoParser Dropped video packet(frame index: %u) as packet count is 0.",
                                  kTag, m_appId, m_speakerUid, packet->frameIndex);
        return nullptr;
    }
    if (packet->packetCount > kMaxFramePackets) {
        if (m_oversizedPackets++ % 1000 == 0)
            Logger::m_instance.logger(2, "%s %u %u dropped video packet of frameId %u announcing %u packets, %u so far",
                                      kTag, m_appId, m_speakerUid, packet->frameIndex,
                                      static_cast<uint32_t>(packet->packetCount), m_oversizedPackets);
        return nullptr;
    }
    VideoFrameInfo* info = nullptr;
    auto it = m_frames.find(packet->frameIndex);
    if (it != m_frames.end())
        info = it->second;
    else
        info = addVideoFrame(packet->frameIndex);
    if (info == nullptr) return nullptr;
    size_t before = info->heldBytes();
    info->pushPacket(packet, now);
    m_heldBytes += info->heldBytes() - before;
    keepHeldBytesBounded(info);
    return info;
}

VideoFrameInfo* VideoPacketProcessor::addVideoFrame(uint32_t frameId) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    VideoFrameInfo* info = takeFrameInfo();
    FrameMap::iterator pos;
    bool inserted = false;
    if (!m_spareNodes.empty()) {
        FrameMap::node_type node = std::move(m_spareNodes.back());
        m_spareNodes.pop_back();
        node.key() = frameId;
        node.mapped() = info;
        auto r = m_frames.insert(std::move(node));
        pos = r.position;
        inserted = r.inserted;
        if (!inserted && m_spareNodes.size() < kMaxSpareNodes) m_spareNodes.push_back(std::move(r.node));
    } else {
        std::tie(pos, inserted) = m_frames.emplace(frameId, info);
    }
    if (!inserted) {
        // Callers look the id up first; keep the one already filed.
        giveFrameInfo(info);
        return pos->second;
    }
    if (m_frames.size() <= kMaxFrames) return info;
    auto oldest = m_frames.begin();
    if (frameId % 10240 == 0)
        Logger::m_instance.logger(2, "%s %u %u !!!bug recv too many packets, erase frameId %u", kTag, m_appId,
                                  m_speakerUid, frameId);
    bool erasedNew = oldest->second == info;
    onEraseFrame(oldest->second);
    dropFrame(oldest);
    return erasedNew ? nullptr : info;
}

bool VideoPacketProcessor::getOnePacketFrame(PStreamData2* packet, AVframe& frame, uint32_t now) {
    FrameUtils* fu = FrameUtils::instance();
    if (fu == nullptr) return false;  // the frame helper is not up (start-up, shut-down)
    uint32_t length = static_cast<uint32_t>(packet->payload.size());
    uint32_t type = 0;
    uint32_t codec = VideoFrameInfo::netCodecOf(*fu, reinterpret_cast<const uint8_t*>(packet->payload.data()), length,
                                                packet->frameType, type);
    if (!VideoFrameInfo::isPlayableCodec(codec)) {
        Logger::m_instance.logger(
            4, "%s VideoFrameInfo get net frame failed, as packets net codec: %d is not supported, frame index: %u",
            kTag, static_cast<int32_t>(codec), packet->frameIndex);
        return false;
    }
    uint8_t* buf = fu->allocBuffer(length, false, false, 0);
    if (buf == nullptr) {
        Logger::m_instance.logger(4, "%s VideoFrameInfo get frame failed, as fail to alloc buffer, frame index: %u",
                                  kTag, packet->frameIndex);
        return false;
    }
    std::memcpy(buf, packet->payload.data(), length);
    frame.data = buf;
    frame.dataSize = length;
    VideoFrameInfo::fillNetFrame(*fu, frame, type, codec, packet->frameType, packet->frameIndex, packet->packetSeq,
                                 packet->isFastAccess, packet->isResend, packet->temporalLayer, now);
    return true;
}

void VideoPacketProcessor::deleteTimeoutInfo(uint32_t frameId) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    auto it = m_frames.begin();
    while (it != m_frames.end() && it->first <= frameId) it = dropFrame(it);
}

void VideoPacketProcessor::reset() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    for (auto& [id, info] : m_frames) giveFrameInfo(info);
    m_frames.clear();
    m_heldBytes = 0;
    m_lastEraseEndSeq = 0;
}

void VideoPacketProcessor::restart() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    reset();
    m_oversizedPackets = 0;
}

void VideoPacketProcessor::onEraseFrame(VideoFrameInfo* info) {
    if (info == nullptr) return;
    uint32_t s = info->getLastPacketSeq();
    uint32_t cur = m_lastEraseEndSeq.load();
    if (s != 0 && (cur == 0 || s > cur)) m_lastEraseEndSeq = s;
}

uint32_t VideoPacketProcessor::getLowerBoundPacketSeq(uint32_t frameId) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    auto it = m_frames.lower_bound(frameId);
    if (it == m_frames.end()) return 0;
    if (it->first == frameId) return it->second->getLastPacketSeq();
    if (it->first - frameId > 2) return 0;
    return it->second->getFirstPacketSeq();
}

uint32_t VideoPacketProcessor::getPacketNum(uint32_t frameId) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    auto it = m_frames.lower_bound(frameId);
    return it == m_frames.end() ? 0 : it->second->getPacketCount();
}

size_t VideoPacketProcessor::pendingFrames() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return m_frames.size();
}

void VideoPacketProcessor::fillSpares() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    FrameMap scratch;
    while (m_spareNodes.size() < kMaxSpareNodes) {
        scratch.emplace(0u, nullptr);
        m_spareNodes.push_back(scratch.extract(scratch.begin()));
    }
}
