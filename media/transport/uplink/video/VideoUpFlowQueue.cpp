#include "media/transport/uplink/video/VideoUpFlowQueue.h"

#include <algorithm>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/tools/PooledStrStream.h"
#include "media/transport/common/utils/FrameUtils.h"
#include "media/transport/extend/handle/VideoGlobalStatics.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/info/MediaChatState.h"
#include "media/transport/uplink/common/SendFlowMonitor.h"
#include "media/transport/uplink/common/UplinkSupport.h"
#include "media/transport/uplink/video/VideoRSFECSender.h"
#include "media/transport/uplink/video/VideoSender.h"
#include "media/transport/uplink/video/VideoUpPacket.h"
#include "media/transport/uplink/video/VideoUploadStatics.h"

namespace {
const char* const kFlowTag = "[upFlowCtrl]";
const char* const kSvcTag = "[svc][kVideoUploadLogPrefix]";
constexpr uint32_t kTypeI = 0, kTypeP = 1, kTypeB = 2, kTypeIdr = 4;

uint32_t appId() {
    AppIdInfo* a = AppIdInfo::instance();
    return a != nullptr ? a->getAppId() : 0;
}
bool flowCtrlLog() {
    VideoProxyConfig* c = uplink::videoProxyConfig();
    return c != nullptr && c->isOpenFlowCtrlLog();
}
uint8_t layerOf(const VideoUpPacket& p) { return static_cast<uint8_t>(p.svcInfo & 3u); }
}  // namespace

VideoUpFlowQueue::VideoUpFlowQueue(VideoSender* sender) : m_sender(sender), m_switchStamp(uplink::localTickCount()) {}

VideoUpFlowQueue::~VideoUpFlowQueue() {
    for (PacketMap* m : {&m_iMap, &m_pMap, &m_bMap}) freeNormalPackets(*m);
}

void VideoUpFlowQueue::freeNormalPackets(PacketMap& map) {
    for (auto& [seq, p] : map) {
        (void)seq;
        checkReleasePacket(p);
    }
    map.clear();
}

void VideoUpFlowQueue::onPacketIn() {
    ++m_inCount;
    if (VideoGlobalStatics* gs = VideoGlobalStatics::instance()) gs->onPacketInFlowQueue();
}

void VideoUpFlowQueue::onPacketOut(uint32_t delay, uint32_t now) {
    ++m_outCount;
    m_delaySamples.add(delay, now);
    if (VideoGlobalStatics* gs = VideoGlobalStatics::instance()) gs->onPacketOutFlowQueue(delay);
}

void VideoUpFlowQueue::onPacketDelete(VideoUpPacket* p) {
    ++m_deleteCount;
    checkReleasePacket(p);
}

void VideoUpFlowQueue::checkReleasePacket(VideoUpPacket* p) {
    // A sent packet belongs to the sender's resend map.
    if (p != nullptr && p->firstSendStamp == 0) video_uplink::givePacket(p);
}

uint32_t VideoUpFlowQueue::frameTypeOf(const VideoUpPacket& p) {
    FrameUtils* fu = FrameUtils::instance();
    return fu != nullptr ? fu->getVideoFrameTypeFromPackType(p.frameType, 0) : (p.frameType & 3u);
}

bool VideoUpFlowQueue::isKeyFramePacket(const VideoUpPacket& p) {
    const uint32_t type = frameTypeOf(p);
    return type == kTypeI || type == kTypeIdr;
}

VideoUpFlowQueue::PacketMap* VideoUpFlowQueue::getFlowPacketMap(uint32_t type) {
    switch (type) {
        case kTypeI:
        case kTypeIdr:
            return &m_iMap;
        case kTypeP:
            return &m_pMap;
        case kTypeB:
            return &m_bMap;
        default:
            Logger::m_instance.logger(4, "%s unsupport frame %u", kSvcTag, type);
            return nullptr;
    }
}

uint32_t VideoUpFlowQueue::getThresholdSize(uint32_t ms, uint32_t floor) {
    uint32_t r = m_sender != nullptr ? m_sender->getRawSendNum() : 0;
    return std::max<uint32_t>(floor, static_cast<uint32_t>(uint64_t{ms} * r / 1000));
}

uint32_t VideoUpFlowQueue::getQueueSize() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return sizeLocked();
}

bool VideoUpFlowQueue::hasStreamData(uint32_t seq) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return m_iMap.count(seq) + m_pMap.count(seq) + m_bMap.count(seq) != 0;
}

bool VideoUpFlowQueue::isSvcStream() { return m_sender != nullptr && m_sender->isSvcStream(); }

void VideoUpFlowQueue::addStreamData(VideoUpPacket* p, bool chatting, uint32_t now) {
    if (p == nullptr) return;
    std::lock_guard<std::recursive_mutex> g(m_lock);
    const uint8_t tid = layerOf(*p);
    if (isOnlySendSvcTidZero() && tid != 0) {
        checkReleasePacket(p);
        return;
    }
    uint32_t type = frameTypeOf(*p);
    PacketMap& map = type == kTypeI || type == kTypeIdr ? m_iMap : type == kTypeP ? m_pMap : m_bMap;
    VideoUpPacket* leftOut = nullptr;
    if (map.count(p->seqNum) != 0) {
        Logger::m_instance.logger(2, "%s %u bug FlowQueue::addStreamDataToPacketQueue packetSeq %u", kFlowTag, appId(),
                                  p->seqNum);
        // The one queued under that number stays; this copy would be lost.
        if (map[p->seqNum] != p) leftOut = p;
    } else {
        p->flowQueueEnterStamp = now;
        map[p->seqNum] = p;
        onPacketIn();
    }
    if (tid != 0) {
        m_svcEnhancedTid2FrameInfo[tid].insert(p->frameId);
        SvcEnhancedFrameInfo& info = m_svcEnhancedFrameInfos[p->frameId];
        info.frameType = p->frameType & 3u;
        info.firstPacketSeq = p->frameFirstSeq;
        info.seqs.insert(p->seqNum);
    }
    // Only once the layer records have read it.
    checkReleasePacket(leftOut);
    checkQueueSize(chatting, now);
}

VideoUpPacket* VideoUpFlowQueue::getFirstStreamData(uint32_t now, bool take) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    PacketMap* best = nullptr;
    for (PacketMap* m : {&m_iMap, &m_pMap, &m_bMap}) {
        if (m->empty()) continue;
        if (best == nullptr || m->begin()->first < best->begin()->first) best = m;
    }
    if (best == nullptr) return nullptr;
    VideoUpPacket* p = best->begin()->second;
    if (!take) return p;
    best->erase(best->begin());
    deletePacketEnhancedInfos(*p);
    onPacketOut(now - p->flowQueueEnterStamp, now);
    return p;
}

void VideoUpFlowQueue::deletePacketEnhancedInfos(const VideoUpPacket& p) {
    auto rec = m_svcEnhancedFrameInfos.find(p.frameId);
    if (rec == m_svcEnhancedFrameInfos.end()) return;
    rec->second.seqs.erase(p.seqNum);
    ++m_svcDelEnhancePacketCount;
    if (!rec->second.seqs.empty()) return;
    auto layer = m_svcEnhancedTid2FrameInfo.find(layerOf(p));
    if (layer != m_svcEnhancedTid2FrameInfo.end()) {
        layer->second.erase(p.frameId);
        if (layer->second.empty()) m_svcEnhancedTid2FrameInfo.erase(layer);
    }
    m_svcEnhancedFrameInfos.erase(rec);
}

void VideoUpFlowQueue::removeStreamData(uint32_t seq) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    for (PacketMap* m : {&m_iMap, &m_pMap, &m_bMap})
        if (onRemoveStreamOnPacketQueue(*m, seq)) return;
}

bool VideoUpFlowQueue::onRemoveStreamOnPacketQueue(PacketMap& map, uint32_t seq) {
    auto it = map.find(seq);
    if (it == map.end()) return false;
    VideoUpPacket* p = it->second;
    deletePacketEnhancedInfos(*p);
    map.erase(it);
    checkReleasePacket(p);
    return true;
}

uint32_t VideoUpFlowQueue::updateIFrameSeq(uint32_t frameIndex) {
    uint32_t prev = m_latestIFrameIndex;
    if (prev == 0 || (frameIndex != prev && frameIndex - prev <= 0x7FFFFFFEu)) m_latestIFrameIndex = frameIndex;
    return prev;
}

void VideoUpFlowQueue::checkQueueSize(bool chatting, uint32_t now) {
    VideoRSFECSender* fec = m_sender != nullptr ? m_sender->getVideoRSFECSender() : nullptr;
    m_lengthSamples.add(sizeLocked() + (fec != nullptr ? fec->getRSFECQueueSize() : 0), now);
    VideoProxyConfig* cfg = uplink::videoProxyConfig();
    uint32_t t = cfg != nullptr ? cfg->getUpFlowQueueDropPacketThreshold(chatting) : 1500;
    uint32_t threshold = getThresholdSize(t, chatting ? 30 : 100);
    for (int n = 0; n < 10 && sizeLocked() >= threshold; ++n) {
        if (flowCtrlLog())
            Logger::m_instance.logger(2, "%s [debug] try to deleteFQ curQueueSize %u thresholdSize %u", kFlowTag,
                                      sizeLocked(), threshold);
        deletePacketsOnQueueOverLoad(now);
    }
    if (chatting && !m_iMap.empty()) checkIFrameDelay(now);
}

void VideoUpFlowQueue::checkIFrameDelay(uint32_t now) {
    VideoProxyConfig* cfg = uplink::videoProxyConfig();
    uint32_t maxDelay = cfg != nullptr ? cfg->getIFrameMaxSendDelay() : 0;
    if (maxDelay == 0) return;
    SendFlowMonitor* monitor = m_sender != nullptr ? m_sender->sendFlowMonitor() : nullptr;
    uint32_t bitRate = m_sender != nullptr ? m_sender->getHostBitRate() : 0;
    uint32_t bw = monitor != nullptr ? monitor->getLastAvgBandWidth(now, 1000, bitRate)
                                     : static_cast<uint32_t>(1.15 * bitRate / 8);
    // Nothing sent lately and no bit rate: the frame's send time is unknown,
    // so nothing is judged late.
    if (bw == 0) return;
    const VideoUpPacket& k = *m_iMap.rbegin()->second;
    uint32_t payload = cfg->getVideoPayloadSize();
    uint32_t sendTime = static_cast<uint32_t>(uint64_t{payload} * k.frameNum * 1000 / bw);
    uint32_t age = now - k.frameStamp;
    if (age + sendTime < maxDelay) return;
    uint32_t last = m_sender->getCurFrameLastPacketSeq();
    if (last == 0) return;
    uint32_t before = sizeLocked();
    uint32_t from = last + 2, to = k.frameFirstSeq - 2;
    uint32_t frameId = k.frameId;
    uint32_t n = deleteRangeFrames(from, to);
    if (n > 0)
        Logger::m_instance.logger(2,
                                  "%s delete video frame %u, bandWidth %u, time[%u + %u = %u > %u], seq[%u, %u], "
                                  "fqSize %u, delNum %u",
                                  kFlowTag, frameId, bw, age, sendTime, age + sendTime, maxDelay, from, to, before, n);
}

uint32_t VideoUpFlowQueue::deleteRangeFrames(uint32_t from, uint32_t to) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (from > to) return 0;
    uint32_t n = 0;
    VideoGlobalStatics* gs = VideoGlobalStatics::instance();
    for (PacketMap* m : {&m_bMap, &m_pMap, &m_iMap}) {
        auto it = m->lower_bound(from);
        while (it != m->end() && it->first <= to) {
            VideoUpPacket* p = it->second;
            deletePacketEnhancedInfos(*p);
            it = m->erase(it);
            onPacketDelete(p);
            ++n;
            if (gs != nullptr) gs->onFlowQueueDropFrame(m == &m_pMap);
        }
    }
    return n;
}

uint32_t VideoUpFlowQueue::deletePackets(PacketMap& map, PacketMap::iterator last) {
    const uint32_t first = last->second->frameFirstSeq;
    uint32_t n = 0;
    auto it = std::next(last);
    while (it != map.begin()) {
        auto prev = std::prev(it);
        if (prev->first < first) break;
        VideoUpPacket* p = prev->second;
        map.erase(prev);
        onPacketDelete(p);
        ++n;
    }
    return n;
}

uint32_t VideoUpFlowQueue::deletePackets(PacketMap& map, uint32_t firstSeq, uint32_t frameIndex) {
    uint32_t n = 0;
    auto it = map.lower_bound(firstSeq);
    while (it != map.end() && it->second->frameId == frameIndex) {
        VideoUpPacket* p = it->second;
        it = map.erase(it);
        onPacketDelete(p);
        ++n;
    }
    return n;
}

uint32_t VideoUpFlowQueue::tryDeleteLargestFrame(PacketMap& map, uint32_t type, Deleted& out) {
    if (map.empty()) return 0;
    auto last = std::prev(map.end());
    const VideoUpPacket& p = *last->second;
    out = Deleted{p.frameId, type, p.frameFirstSeq, p.frameLastSeq(), 0};
    deletePackets(map, last);
    return out.frameIndex;
}

VideoUpPacket* VideoUpFlowQueue::findEnhancedFirstStream(uint32_t frameIndex, PacketMap*& map) {
    map = nullptr;
    auto rec = m_svcEnhancedFrameInfos.find(frameIndex);
    if (rec == m_svcEnhancedFrameInfos.end()) {
        Logger::m_instance.logger(4, "%s cant find frameSeq %u", kSvcTag, frameIndex);
        return nullptr;
    }
    if ((map = getFlowPacketMap(rec->second.frameType)) == nullptr) {
        Logger::m_instance.logger(4, "%s cant find flowPacketMap frameSeq %u frameType %u", kSvcTag, frameIndex,
                                  rec->second.frameType);
        return nullptr;
    }
    auto it = map->find(rec->second.firstPacketSeq);
    if (it != map->end() && it->second->frameId == frameIndex) return it->second;
    Logger::m_instance.logger(4, "%s cant find PStreamData3 firstPacketSeq %u frameSeq %u", kSvcTag,
                              rec->second.firstPacketSeq, frameIndex);
    return nullptr;
}

void VideoUpFlowQueue::report(const Deleted& d, bool waitNextI, uint32_t now) {
    if (m_sender != nullptr)
        m_sender->onDeleFrameByFlowCtrl(d.frameIndex, static_cast<int32_t>(d.frameType), d.firstSeq, d.lastSeq,
                                        m_latestIFrameIndex, waitNextI, now, d.layer);
}

bool VideoUpFlowQueue::tryDeleteEnhancedLayer(Deleted& out) {
    for (auto layer = m_svcEnhancedTid2FrameInfo.rbegin(); layer != m_svcEnhancedTid2FrameInfo.rend(); ++layer) {
        if (layer->first == 0) return false;
        if (layer->second.empty()) {
            Logger::m_instance.logger(4, "%s layer %u frame empty %u", kSvcTag, layer->first,
                                      static_cast<unsigned>(m_svcEnhancedFrameInfos.size()));
            continue;
        }
        const uint8_t tid = layer->first;
        const uint32_t frameIndex = *layer->second.begin();
        PacketMap* map = nullptr;
        VideoUpPacket* firstPacket = findEnhancedFirstStream(frameIndex, map);
        auto dropIndex = [&] {
            m_svcEnhancedFrameInfos.erase(frameIndex);
            auto l = m_svcEnhancedTid2FrameInfo.find(tid);
            l->second.erase(frameIndex);
            if (l->second.empty()) m_svcEnhancedTid2FrameInfo.erase(l);
        };
        if (firstPacket == nullptr) {
            Logger::m_instance.logger(4, "%s err cant find frameSeq %u on layer %u", kSvcTag, frameIndex, tid);
            dropIndex();
            return false;
        }
        out.frameIndex = frameIndex;
        out.firstSeq = firstPacket->frameFirstSeq;
        out.lastSeq = firstPacket->frameLastSeq();
        out.frameType = firstPacket->frameType & 3u;
        out.layer = tid;
        deletePackets(*map, out.firstSeq, frameIndex);
        dropIndex();
        Logger::m_instance.logger(2, "%s erase frameSeq %u firstPacketSeq %u endPacket %u frameType %u", kSvcTag,
                                  out.frameIndex, out.firstSeq, out.lastSeq, out.frameType);
        return true;
    }
    return false;
}

bool VideoUpFlowQueue::tryDeletePFrame(Deleted& out) {
    for (auto it = m_pMap.rbegin(); it != m_pMap.rend(); ++it) {
        if (it->second->lastIFrameIndex >= m_latestIFrameIndex) continue;
        const VideoUpPacket& p = *it->second;
        out = {p.frameId, kTypeP, p.frameFirstSeq, p.frameLastSeq(), 0};
        deletePackets(m_pMap, std::prev(it.base()));
        return true;
    }
    return false;
}

void VideoUpFlowQueue::deletePacketsOnQueueOverLoad(uint32_t now) {
    Deleted d;
    if (tryDeleteEnhancedLayer(d) && d.frameIndex != 0) {
        report(d, false, now);
        return;
    }
    auto newest = [&](PacketMap& map, uint32_t type, bool wait) {
        Deleted n;
        if (tryDeleteLargestFrame(map, type, n) == 0) return false;
        report(n, wait, now);
        return true;
    };
    if (newest(m_bMap, kTypeB, false)) return;
    d = Deleted{};
    if (tryDeletePFrame(d) && d.frameIndex != 0) {
        report(d, false, now);
        return;
    }
    if (newest(m_pMap, kTypeP, true)) return;
    newest(m_iMap, kTypeI, true);
}

bool VideoUpFlowQueue::canSendFecPacket(bool chatting) {
    VideoProxyConfig* cfg = uplink::videoProxyConfig();
    if (cfg != nullptr && cfg->getRSFECType() == 4) return true;
    uint32_t t = cfg != nullptr ? cfg->getUpFlowQueueDisableFecThreshold(chatting) : 300;
    return getQueueSize() < getThresholdSize(t, chatting ? 10 : 30);
}

bool VideoUpFlowQueue::canIncreaseBitrate(bool chatting) {
    VideoProxyConfig* cfg = uplink::videoProxyConfig();
    VideoRSFECSender* fec = m_sender != nullptr ? m_sender->getVideoRSFECSender() : nullptr;
    uint32_t v = getQueueSize() + (fec != nullptr ? fec->getRSFECQueueSize() : 0);
    uint32_t t = cfg != nullptr ? cfg->getUpFlowQueueNoIncreaseThreshold(chatting) : 500;
    const uint32_t threshold = getThresholdSize(t, chatting ? 20 : 50);
    {
        std::lock_guard<std::recursive_mutex> g(m_lock);
        v = std::max(v, m_lengthSamples.getLatestMax(uplink::localTickCount(), 5000));
    }
    return v < threshold;
}

uint32_t VideoUpFlowQueue::getSvcOnlySendTZeroThreshold() {
    if (!isSvcStream()) return 0;
    AppConfig* app = uplink::appConfig();
    return app != nullptr ? static_cast<uint32_t>(0.7 * app->getCurCodeRate()) : 0;
}

void VideoUpFlowQueue::enterOnlyTidZero() {
    if (m_onlyTidZero == 1) return;
    m_onlyTidZero = 1;
    m_switchStamp = uplink::tickCount();
    dropAllEnhancedFrames("checkChangeToSendOnleyTZero");
    Logger::m_instance.logger(2, "%s switch to only send tid zero", kSvcTag);
}

void VideoUpFlowQueue::checkChangeToSendOnleyTZero() { enterOnlyTidZero(); }

void VideoUpFlowQueue::checkSwitchSvcState(uint32_t now) {
    VideoUploadStatics* u = m_sender != nullptr ? m_sender->uploadStatics() : nullptr;
    uint32_t loss = u != nullptr ? u->getUpLinkLossRate() : 0;
    if (m_onlyTidZero == 1) {
        checkSwitchSvcSendAllLayers(now);
    } else {
        MediaChatState* chat = MediaChatState::instance();
        if (loss >= 8 && chat != nullptr && chat->isVideoChatting()) {
            Logger::m_instance.logger(2, "%s videoChatting loss %u > %u", kSvcTag, loss, 8u);
            enterOnlyTidZero();
        }
    }
    Logger::m_instance.logger(2, "%s loss %u onlySendT0 %u", kSvcTag, loss, static_cast<unsigned>(m_onlyTidZero));
}

void VideoUpFlowQueue::checkSwitchSvcSendAllLayers(uint32_t now) {
    static uint32_t lastLog = 0;
    VideoUploadStatics* u = m_sender != nullptr ? m_sender->uploadStatics() : nullptr;
    uint32_t loss = u != nullptr ? u->getUpLinkLossRate() : 0;
    if (now - lastLog >= 10001) {
        Logger::m_instance.logger(2, "%s only send tid zero %u loss:%u", kSvcTag, static_cast<unsigned>(m_onlyTidZero),
                                  loss);
        lastLog = now;
    }
    if (m_onlyTidZero != 1 || now - m_switchStamp < 10000) return;
    uint32_t bitRate = m_sender != nullptr ? m_sender->getHostBitRate() : 0;
    AppConfig* app = uplink::appConfig();
    uint32_t thres = app != nullptr ? static_cast<uint32_t>(0.7 * app->getCurCodeRate()) : 0;
    if (loss <= 7 && bitRate > thres) {
        m_onlyTidZero = 0;
        m_switchStamp = now;
        Logger::m_instance.logger(2, "%s switch to send all frames", kSvcTag);
    }
    Logger::m_instance.logger(2, "%s only send tid zero %u bitRate %u thres %u", kSvcTag,
                              static_cast<unsigned>(m_onlyTidZero), bitRate, thres);
}

void VideoUpFlowQueue::dropAllEnhancedFrames(const char* reason) {
    uint32_t frames = 0;
    Deleted d;
    while (tryDeleteEnhancedLayer(d)) {
        report(d, false, uplink::localTickCount());
        ++frames;
    }
    Logger::m_instance.logger(2, "%s del tid > 0 frame queueSize %u from %s deleteCnt %u", kSvcTag, sizeLocked(),
                              reason, frames);
}

void VideoUpFlowQueue::getUploadAndResendList(std::vector<VideoUpPacket*>& upload,
                                              std::vector<VideoUpPacket*>& resend) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    Logger::m_instance.logger(2, "%s %u getUploadAndResendList I %u P %u B %u", kFlowTag, appId(),
                              static_cast<unsigned>(m_iMap.size()), static_cast<unsigned>(m_pMap.size()),
                              static_cast<unsigned>(m_bMap.size()));
    for (PacketMap* m : {&m_iMap, &m_pMap, &m_bMap}) getUploadAndResendListFromPacketQueue(*m, upload, resend);
}

void VideoUpFlowQueue::getUploadAndResendListFromPacketQueue(PacketMap& map, std::vector<VideoUpPacket*>& upload,
                                                             std::vector<VideoUpPacket*>& resend) {
    for (auto& [seq, p] : map) {
        (void)seq;
        (p->firstSendStamp != 0 ? resend : upload).push_back(p);
    }
    map.clear();
}

void VideoUpFlowQueue::cycleLogInfo(StrStream& s) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    s << "curQueSize " << getQueueSize() << " inCnt " << m_inCount.load() << " outCnt " << m_outCount.load()
      << " delCnt " << m_deleteCount.load() << " minDelay " << m_delaySamples.getMin(0) << " avgDelay "
      << m_delaySamples.getAverage(0) << " maxDelay " << m_delaySamples.getMax(0) << " isSvcStream "
      << (isSvcStream() ? 1u : 0u) << " m_svcDelEnhancePacketCount " << m_svcDelEnhancePacketCount;
    Logger::m_instance.logger(2, "cycleLogInfo() VideoUpFlowQueue cycle log, %s", s.str());
    {
        LogText t;
        *t << "IFramePktSize " << static_cast<uint32_t>(m_iMap.size()) << " PFramePktSize "
           << static_cast<uint32_t>(m_pMap.size()) << " BFramePktSize " << static_cast<uint32_t>(m_bMap.size());
        Logger::m_instance.logger(2, "%s %s", kSvcTag, t->str());
    }
    {
        LogText t;
        *t << "m_svcEnhancedTid2FrameInfo " << static_cast<uint32_t>(m_svcEnhancedTid2FrameInfo.size()) << " ";
        for (const auto& [tid, frames] : m_svcEnhancedTid2FrameInfo)
            *t << "svcTid " << static_cast<uint32_t>(tid) << " frameSetSize " << static_cast<uint32_t>(frames.size())
               << " ";
        Logger::m_instance.logger(2, "%s %s", kSvcTag, t->str());
    }
    {
        LogText t;
        *t << "svcEnhancedFrameInfos " << static_cast<uint32_t>(m_svcEnhancedFrameInfos.size());
        Logger::m_instance.logger(2, "%s %s", kSvcTag, t->str());
    }
    if (!m_pMap.empty()) {
        const uint32_t firstPFrame = m_pMap.begin()->second->frameId;
        for (const auto& [frameId, info] : m_svcEnhancedFrameInfos) {
            if (frameId >= firstPFrame) continue;
            LogText t;
            *t << "frameSeq " << frameId << " frameType " << info.frameType << " firstPktSeq " << info.firstPacketSeq
               << " pktSize " << static_cast<uint32_t>(info.seqs.size());
            Logger::m_instance.logger(2, "%s firstPFrame %u %s", kSvcTag, firstPFrame, t->str());
        }
    }
    m_inCount = m_outCount = m_deleteCount = m_svcDelEnhancePacketCount = 0;
    m_delaySamples.reset();
}

void VideoUpFlowQueue::reset() {
    Logger::m_instance.logger(2, "%s %u FlowQueue::reset", kFlowTag, appId());
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_latestIFrameIndex = 0;
    m_inCount = m_outCount = m_deleteCount = 0;
    m_delaySamples.reset();
    for (PacketMap* m : {&m_iMap, &m_pMap, &m_bMap}) freeNormalPackets(*m);
    m_svcEnhancedTid2FrameInfo.clear();
    m_svcEnhancedFrameInfos.clear();
    m_svcDelEnhancePacketCount = 0;
    m_onlyTidZero = 0;
    m_switchStamp = uplink::localTickCount();
}
