#include "media/transport/uplink/video/VideoRSFECSender.h"

#include "media/transport/bridge/TransRequests.h"
#include "media/transport/common/log/Logger.h"
#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/common/protocol/Sender.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/extend/handle/VideoGlobalStatics.h"
#include "media/transport/uplink/common/IPublishModuleParent.h"
#include "media/transport/uplink/common/PublishStreamInfo.h"
#include "media/transport/uplink/common/SendFlowMonitor.h"
#include "media/transport/uplink/common/UplinkPools.h"
#include "media/transport/uplink/common/UplinkSupport.h"
#include "media/transport/uplink/video/ReduceDelayRSFEC.h"
#include "media/transport/uplink/video/SelfDevelopFecSwitcher.h"
#include "media/transport/uplink/video/VideoSender.h"
#include "media/transport/uplink/video/VideoUplinkMsgs.h"
#include "media/transport/uplink/video/VideoUploadStaticsHooks.h"

using protocol::media::PLiveVideoSimpRSFECData;
using protocol::media::PLiveVideoSimpStreamDataUp;
using video_uplink::appId;

namespace {
const char* const kTag = "[VULFEC]";
}

VideoRSFECSender::VideoRSFECSender(VideoSender* sender)
    : m_sender(sender),
      m_switcher(std::make_unique<SelfDevelopFecSwitcher>(sender)),
      m_producer(std::make_unique<VideoRSFECProducer>()),
      m_reduceDelay(std::make_unique<ReduceDelayRSFEC>(sender)) {
    protocol::media::registerVideoUplinkPrintForms();
}

VideoRSFECSender::~VideoRSFECSender() {
    clearRSFecPacket();
    m_reduceDelay.reset();
    m_producer.reset();
    m_switcher.reset();
}

uint32_t VideoRSFECSender::fecType() {
    VideoProxyConfig* cfg = uplink::videoProxyConfig();
    return cfg != nullptr ? cfg->getRSFECType() : 0;
}

bool VideoRSFECSender::active() { return fecType() != 0 && m_fecEnabled && !m_sender->isSvcStream(); }

void VideoRSFECSender::setPacketInfo(const QVideoUploadData* frame, uint32_t now) {
    if (frame == nullptr || !active()) return;
    bool key = frame->frameType == 0 || frame->frameType == 4;
    {
        std::lock_guard<std::recursive_mutex> g(m_mutex);
        m_frameParams = key ? m_keyParams : m_deltaParams;
        m_minMediaPackets = m_frameParams.protectionRate > 80 ? 4 : 1;
    }
    VideoProxyConfig* cfg = uplink::videoProxyConfig();
    uint32_t payload = cfg != nullptr ? cfg->getVideoPayloadSize() : 932;
    video_stats::reportFrameToLossProtection(m_sender, key, frame->length, frame->length / payload + 1, now);
}

void VideoRSFECSender::buildSourceBlock(VideoUpPacket* p, std::string& out) {
    PublishStreamInfo* info = m_sender->publishStreamInfo();
    PLiveVideoSimpStreamDataUp* m = uplink_pools::take<PLiveVideoSimpStreamDataUp>();
    m->streamIndex = p->streamIndex;
    m->streamId = info->getLiveStream().getStreamId();
    m->appid = appId();
    m->uid = p->uid;
    m->seqNum = p->seqNum;
    m->frameType = p->frameType;
    m->frameId = p->frameId;
    m->flags = static_cast<uint16_t>(p->flags & 0x5100);
    m->frameNum = p->frameNum;
    m->stampc = 0;
    m->data.assign(p->data);
    m->extByte = p->extByte;
    m->extWord = p->extWord;
    m->extShort = p->extShort;
    m->svcInfo = p->svcInfo;
    m->fecInput = 1;
    out = mediaCore::Sender::protoToString(mediaUri::PLiveVideoSimpStreamDataUp, *m);
    m->fecInput = 0;
    uplink_pools::give(m);
}

void VideoRSFECSender::checkEncodeRSFEC(VideoUpPacket* p, uint32_t now, bool queue) {
    if (p == nullptr || !active() || p->streamIndex == 0) return;
    LinkModule* link = LinkModule::instance();
    if (link == nullptr || !link->isAvpLinkReady(0) || !link->isAvpLinkReady(1)) return;
    uint32_t type = fecType();
    if (type == 1 && m_groupParams.protectionRate < m_frameParams.protectionRate) m_groupParams = m_frameParams;
    if (m_sender->publishStreamInfo() == nullptr) return;
    buildSourceBlock(p, m_block);
    RsFecDataOut out;
    m_producer->addPacket(p->seqNum, m_block.data(), static_cast<uint16_t>(m_block.size()), out, now);
    switch (type) {
        case 1:
            checkEncodeRSFECByWebrtc(p->lastPacketOfFrame != 0, now, out);
            break;
        case 2:
            checkEncodeRSFECBySelfDevelop(out, now);
            break;
        case 3:
            checkEncodeRSFECByProxyCfg(out, now);
            break;
        case 4:
            m_reduceDelay->addVideoPacket(p->seqNum, now);
            checkEncodeRSFECByReduceDelay(out, now);
            break;
        default:
            break;
    }
    if (type != 4 && out.blocks.empty() && m_producer->isEncodeTimeout(now)) {
        Logger::m_instance.logger(2, "%s fec encode timeout", kTag);
        checkEncodeRSFECByTimeOut(out, now);
    }
    rsFECPacketProduced(out, now, queue);
}

int32_t VideoRSFECSender::webrtcParityCount(uint32_t n) const {
    int32_t r = m_groupParams.protectionRate;
    int32_t num = (static_cast<int32_t>(n) * r + 128) >> 8;
    if (num == 0 && r > 0) num = 1;
    return num;
}

void VideoRSFECSender::checkEncodeRSFECByWebrtc(bool frameEnd, uint32_t now, RsFecDataOut& out) {
    if (!frameEnd) return;
    ++m_framesInGroup;
    uint32_t n = m_producer->getVideoPacketsSize();
    int32_t num = webrtcParityCount(n);
    bool encode = static_cast<int32_t>(m_framesInGroup) == m_groupParams.maxFrames;
    if (!encode && n != 0) {
        int32_t r = m_groupParams.protectionRate;
        bool overheadBelowMax = static_cast<int32_t>(static_cast<uint32_t>(num) * 256u / n) - r < 50;
        uint32_t extra = static_cast<float>(n) / static_cast<float>(m_framesInGroup) >= 2.0f ? 1 : 0;
        bool enoughMedia = n >= m_minMediaPackets + extra;
        encode = overheadBelowMax && enoughMedia;
    }
    if (!encode) return;
    if (num != 0) m_producer->tryEncoder(out, now, num);
    m_producer->clearSourcePacket();
}

void VideoRSFECSender::checkEncodeRSFECBySelfDevelop(RsFecDataOut& out, uint32_t now) {
    VideoProxyConfig* cfg = uplink::videoProxyConfig();
    uint32_t n = m_producer->getVideoPacketsSize();
    if (cfg == nullptr || n < cfg->getFECSourcePacketNumPerGroup()) return;
    uint32_t m = m_switcher->getFecPacketNum(n);
    if (m != 0) m_producer->tryEncoder(out, now, static_cast<int>(m));
    m_producer->clearSourcePacket();
}

void VideoRSFECSender::checkEncodeRSFECByProxyCfg(RsFecDataOut& out, uint32_t now) {
    VideoProxyConfig* cfg = uplink::videoProxyConfig();
    uint32_t n = m_producer->getVideoPacketsSize();
    if (cfg == nullptr || n < cfg->getFECSourcePacketNumPerGroup()) return;
    uint32_t m = cfg->getFECPacketNumPerGroup();
    if (m != 0) m_producer->tryEncoder(out, now, static_cast<int>(m));
    m_producer->clearSourcePacket();
}

void VideoRSFECSender::checkEncodeRSFECByReduceDelay(RsFecDataOut& out, uint32_t now) {
    uint32_t m = 0;
    bool closed = m_reduceDelay->checkEncodeRSFEC(m);
    if (m != 0) m_producer->tryEncoder(out, now, static_cast<int>(m));
    if (closed) {
        m_producer->clearSourcePacket();
        m_reduceDelay->clearPacketIdToEncodedStamp();
    }
}

void VideoRSFECSender::checkEncodeRSFECByTimeOut(RsFecDataOut& out, uint32_t now) {
    uint32_t n = m_producer->getVideoPacketsSize();
    int32_t m = fecType() == 1 ? webrtcParityCount(n) : static_cast<int32_t>(m_switcher->getFecPacketNum(n));
    if (m != 0 && n != 0) m_producer->tryEncoder(out, now, m);
    m_producer->clearSourcePacket();
}

void VideoRSFECSender::rsFECPacketProduced(RsFecDataOut& out, uint32_t now, bool queue) {
    if (out.blocks.empty()) return;
    PublishStreamInfo* info = m_sender->publishStreamInfo();
    if (info == nullptr) return;
    m_groupParams = FecProtectionParams{};
    m_framesInGroup = 0;
    video_stats::addProducedRSFEC(m_sender, out.rddBlkCnt);
    uint64_t streamId = 0;
    if (AppIdInfo* a = AppIdInfo::instance()) streamId = a->getUploadStreamId();
    uint32_t index = info->getLiveStream().getStreamIndex();
    for (size_t i = 0; i < out.blocks.size(); ++i) {
        VideoRSFECData* r = uplink_pools::take<VideoRSFECData>();
        r->appid = appId();
        r->streamid = streamId;
        r->streamIndex = index;
        r->stampc = 0;
        r->firstSeq = out.firstSeq;
        r->oriBlkCnt = out.oriBlkCnt;
        r->rddBlkCnt = out.rddBlkCnt;
        r->curBlkId = static_cast<uint8_t>(out.oriBlkCnt + i);
        r->fecData.swap(out.blocks[i]);
        r->produceStamp = now;
        if (queue) {
            std::lock_guard<std::recursive_mutex> g(m_mutex);
            m_pendingQueue.push_back(r);
        } else {
            r->stampc = now;
            video_stats::addSendRSFEC(m_sender);
            sendVideoRSFECPacket(r, now);
            uplink_pools::give(r);
        }
    }
}

void VideoRSFECSender::sendVideoRSFECPacket(VideoRSFECData* r, uint32_t now) {
    VideoGlobalStatics* gs = VideoGlobalStatics::instance();
    if (gs != nullptr) gs->addPushToSendDelay(now - r->produceStamp);
    PLiveVideoSimpRSFECData* m = uplink_pools::take<PLiveVideoSimpRSFECData>();
    m->appid = r->appid;
    m->streamid = r->streamid;
    m->streamIndex = r->streamIndex;
    m->stampc = r->stampc;
    m->firstSeq = r->firstSeq;
    m->oriBlkCnt = r->oriBlkCnt;
    m->rddBlkCnt = r->rddBlkCnt;
    m->curBlkId = r->curBlkId;
    m->fecData.swap(r->fecData);
    LinkModule* link = LinkModule::instance();
    uint32_t bytes = link != nullptr ? link->sendMsg2Avp(mediaUri::PLiveVideoSimpRSFECData, *m, false) : 0;
    m->fecData.swap(r->fecData);
    uplink_pools::give(m);
    if (gs != nullptr) gs->addRSFECSend(bytes);
    video_stats::onSendRSFECPacket(m_sender, bytes, r->stampc, r->firstSeq, r->curBlkId, r->oriBlkCnt);
}

bool VideoRSFECSender::checkServerRecvGroupOnOldMod(uint32_t first, uint32_t last) {
    uint32_t visited = 0;
    for (uint32_t seq = first; seq <= last && visited < 256; seq += 2, ++visited)
        if (m_sender->isUnackPacket(seq)) return false;
    while (!m_pendingQueue.empty() && m_pendingQueue.front()->firstSeq == first) {
        uplink_pools::give(m_pendingQueue.front());
        m_pendingQueue.pop_front();
        video_stats::addNotSendRSFECForHasRecv(m_sender);
    }
    return true;
}

bool VideoRSFECSender::frontGroupMaySend() {
    if (m_pendingQueue.empty()) return false;
    VideoRSFECData* r = m_pendingQueue.front();
    uint32_t last = m_sender->getLastSendNormalPacketSeq();
    uint32_t end = r->groupLastSeq();
    if (last == 0 || last - end >= 0x7FFFFFFFu) return false;
    return !checkServerRecvGroupOnOldMod(r->firstSeq, end);
}

bool VideoRSFECSender::sendPendingRSFECPacket(uint32_t now) {
    if (!active()) return false;
    VideoRSFECData* r = nullptr;
    {
        std::lock_guard<std::recursive_mutex> g(m_mutex);
        if (!frontGroupMaySend() || m_pendingQueue.empty()) return false;
        r = m_pendingQueue.front();
        m_pendingQueue.pop_front();
    }
    r->stampc = now;
    video_stats::addSendRSFEC(m_sender);
    sendVideoRSFECPacket(r, now);
    uplink_pools::give(r);
    return true;
}

bool VideoRSFECSender::sendRSFECByFlowCtrl(uint32_t now, uint32_t& budget) {
    VideoRSFECData* r = nullptr;
    {
        std::lock_guard<std::recursive_mutex> g(m_mutex);
        if (!frontGroupMaySend() || m_pendingQueue.empty()) return false;
        uint32_t s = static_cast<uint32_t>(m_pendingQueue.front()->fecData.size());
        if (s == 0 || budget < s) return false;
        SendFlowMonitor* monitor = m_sender->sendFlowMonitor();
        if (monitor == nullptr || !monitor->canSendVideoPacket(s, now)) return false;
        r = m_pendingQueue.front();
        m_pendingQueue.pop_front();
        budget -= s;
        monitor->addSendFlow(s, now, false);
    }
    r->stampc = now;
    video_stats::addSendRSFEC(m_sender);
    sendVideoRSFECPacket(r, now);
    uplink_pools::give(r);
    return true;
}

void VideoRSFECSender::setEnableFecByFlowCtrl(bool enable) {
    if (m_fecEnabled == enable) return;
    m_fecEnabled = enable;
    if (!enable) clearRSFecPacket();
}

void VideoRSFECSender::deleteRSFECPacketByFlowCtrl(uint32_t from, uint32_t to) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    for (auto it = m_pendingQueue.begin(); it != m_pendingQueue.end();) {
        VideoRSFECData* r = *it;
        if (r->firstSeq > to) break;
        if (r->firstSeq >= from && r->groupLastSeq() <= to) {
            uplink_pools::give(r);
            it = m_pendingQueue.erase(it);
            video_stats::addNotSendRSFECForFlowCtrl(m_sender);
        } else {
            ++it;
        }
    }
}

uint32_t VideoRSFECSender::getRSFECQueueSize() {
    if (!active()) return 0;
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    return static_cast<uint32_t>(m_pendingQueue.size());
}

void VideoRSFECSender::setWebRTCProtectionParam(const FecProtectionParams& delta, const FecProtectionParams& key) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_deltaParams = delta;
    m_keyParams = key;
}

void VideoRSFECSender::clearRSFecPacket() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    if (m_pendingQueue.empty()) return;
    Logger::m_instance.logger(2, "%s %u clear RSFEC packet, size %u", "[upFlowCtrl]", appId(),
                              static_cast<uint32_t>(m_pendingQueue.size()));
    for (VideoRSFECData* r : m_pendingQueue) uplink_pools::give(r);
    m_pendingQueue.clear();
}

void VideoRSFECSender::reset() {
    {
        std::lock_guard<std::recursive_mutex> g(m_mutex);
        m_groupParams = m_keyParams = m_deltaParams = FecProtectionParams{};
        m_framesInGroup = 0;
        m_minMediaPackets = 1;
    }
    m_producer->reset();
    m_switcher->reset();
    m_reduceDelay->resetReduceDelayRSFEC();
    m_fecEnabled = true;
    clearRSFecPacket();
}

void VideoRSFECSender::updateUplinkRSFECParam() {
    VideoProxyConfig* cfg = uplink::videoProxyConfig();
    if (cfg != nullptr && cfg->getRSFECType() != 0)
        m_producer->setTimeout(cfg->getRSFECTimeoutInterval());
    else
        reset();
}
