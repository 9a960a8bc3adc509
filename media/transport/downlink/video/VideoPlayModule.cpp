#include "media/transport/downlink/video/VideoPlayModule.h"

#include <algorithm>
#include <iterator>
#include <list>
#include <vector>

#include "media/transport/bridge/NotifyEvent.h"
#include "media/transport/common/memory/MemPacketPool.h"
#include "media/transport/common/protocol/VideoStreamMsgs.h"
#include "media/transport/common/utils/FrameUtils.h"
#include "media/transport/common/type/StrStream.h"
#include "media/transport/common/tools/PooledStrStream.h"
#include "media/transport/common/utils/TimeSyncImp.h"
#include "media/transport/common/protocol/LinkStatMsgs.h"
#include "media/transport/common/protocol/StreamStatusMsgs.h"
#include "media/transport/config/VideoConfig.h"
#include "media/transport/config/VideoProxyConfig.h"
#include "media/transport/downlink/AudioStreamHandler.h"
#include "media/transport/downlink/AudioVideoConnector.h"
#include "media/transport/bridge/InvokeSDK.h"
#include "media/transport/downlink/DownlinkSupport.h"
#include "media/transport/downlink/PlayModuleImp.h"
#include "media/transport/info/RTOCalculator.h"
#include "media/transport/downlink/video/VideoDownlinkMsgs.h"
#include "media/transport/downlink/video/VideoFrameInfo.h"
#include "media/transport/downlink/video/VideoResendTrace.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/playout/FrameBoundaryWrapper.h"
#include "media/transport/extend/handle/HandlerSupport.h"
#include "media/transport/extend/handle/StatModule.h"
#include "media/transport/extend/handle/VideoGlobalStatics.h"
#include "media/transport/info/MediaChatState.h"
#include "media/transport/info/RuntimeStatus.h"
#include "media/transport/subscribe/ISubscribeModule.h"

using protocol::media::PStreamData2;
using protocol::media::PStreamData3;

namespace {
constexpr uint32_t kPoolMin = 200;
constexpr uint32_t kPoolMax = 600;
constexpr const char* kSubscribeTag = "[subscribe]";
constexpr const char* kThreadJoin = "[threadJoin]";

uint32_t hi(uint64_t id) { return static_cast<uint32_t>(id >> 32); }
uint32_t lo(uint64_t id) { return static_cast<uint32_t>(id); }
const char* tf(bool b) { return b ? "true" : "false"; }

template <class T>
void makePool() {
    if (MemPacketPool<T>::m_pInstance == nullptr)
        MemPacketPool<T>::m_pInstance = new MemPacketPool<T>(kPoolMin, kPoolMax);
}
template <class T>
void dropPool() {
    delete MemPacketPool<T>::m_pInstance;
    MemPacketPool<T>::m_pInstance = nullptr;
}

std::unique_ptr<IVideoDownlink> makeVideoDownlink(IPlayModuleParent* parent) {
    return std::make_unique<VideoPlayModule>(parent);
}

// Read when no configuration module exists (tests without an engine).
const VideoProxyConfig& fallbackConfig() {
    static VideoProxyConfig config;
    return config;
}

bool isFlv() {
    RuntimeStatus* r = RuntimeStatus::instance();
    return r != nullptr && r->isFlvMode();
}

uint32_t metaValue(const std::map<uint16_t, uint32_t>& m, uint16_t key, uint32_t dflt) {
    auto it = m.find(key);
    return it == m.end() ? dflt : it->second;
}
}  // namespace

void VideoPlayModule::install() {
    PlayModuleImp::install();
    PlayModuleImp::setVideoDownlinkFactory(&makeVideoDownlink);
}

VideoPlayModule::VideoPlayModule(IPlayModuleParent* parent) : m_parent(parent) {
    setStats(IVideoDownlinkStats::processStats());
    protocol::media::registerVideoDownlinkPrintForms();
    createPools();
    m_recv = std::make_unique<VideoRecvModule>(this);
    // At most 1000 requests per 20 s and 100 per second until the first
    // budget computation.
    m_resendLimit.setResendLimit(1000, 100);
}

VideoPlayModule::~VideoPlayModule() {
    clearStreamManagers();
    if (m_parent != nullptr) m_parent->checkChattingStateOnDownload(false, false);
    {
        std::unique_lock<std::shared_mutex> w(m_managerLock);
        m_stopManagers.clear();
    }
    m_recv.reset();
    releasePools();
    Logger::m_instance.logger(2, "%u end of VideoPlayModule destruction", appId());
}

void VideoPlayModule::createPools() {
    using namespace protocol::media;
    makePool<VideoFrameInfo>();
    makePool<PStreamData2>();
    makePool<PStreamData3>();
    makePool<PLiveVideoStreamDataDown>();
    makePool<PLiveVideoFastAccess>();
    makePool<PLiveVideoSimpStreamDataDown>();
    makePool<PLiveVideoSimpFastAccess>();
    makePool<FrameBoundary>();
    makePool<ResendTraceItem>();
}

// All nine go with the downlink, whoever made them: one transport runs per
// process, and the uplink that shares the stream-data pool goes first.
void VideoPlayModule::releasePools() {
    using namespace protocol::media;
    dropPool<ResendTraceItem>();
    dropPool<FrameBoundary>();
    dropPool<PLiveVideoFastAccess>();
    dropPool<PLiveVideoStreamDataDown>();
    dropPool<PLiveVideoSimpStreamDataDown>();
    dropPool<PLiveVideoSimpFastAccess>();
    dropPool<PStreamData3>();
    dropPool<PStreamData2>();
    dropPool<VideoFrameInfo>();
}

// ---------------------------------------------------------------- ticks

void VideoPlayModule::onTimeout(uint32_t count, uint32_t now) {
    if (!isFlv()) {
        printDownlinkResendParameters(count);
        m_resendLimit.onTimeout(count, now);
        if (count % 20 == 0) resetResendLimit();
    }
    // The receive module's tick runs before and after the managers'.
    m_recv->onTimeout(count, now);
    for (auto& [id, m] : m_managers) m->onTimeout(count, now);
    m_recv->onTimeout(count, now);
    checkStopStreamManagers();
}

void VideoPlayModule::printDownlinkResendParameters(uint32_t count) {
    if (count % 30 != 0) return;
    const VideoProxyConfig& c = videoConfig();
    PooledStrStream text;
    m_resendLimit.toStr(*text, 20);
    Logger::m_instance.logger(
        2, "%s %u resend status totalBR %u fps %u resend %u alive %u ignoreAlive %s isVpLimit %s %d, limit %d %d %s",
        "[VDLRS]", appId(), m_meta.getPublisherTotalBitRate(), m_meta.getPublisherMaxFrameRate(),
        m_resendLimit.getLatestResendNum(20), getMaxAliveTime(), tf(c.isIgnoreDownlinkResendAlive()),
        tf(c.isEnableVpResendLimit()), static_cast<int>(m_meta.getVpResendLimit()),
        static_cast<int>(c.getTwentySecondDownlinkResendLimit()), static_cast<int>(c.getOneSecondDownlinkResendLimit()),
        text->str());
}

void VideoPlayModule::onTaskRun(uint32_t now) {
    m_resendLimit.updateMonitorInfo(now);
    m_recv->onTaskRun(now);
    // Under the read lock: the transport thread takes a manager out, stops
    // and resets it only once no tick is running on it. A tick takes jitter
    // buffers' locks, so nothing that holds one may take this lock: the
    // stream count they ask for is m_managerCount.
    std::shared_lock<std::shared_mutex> r(m_managerLock);
    for (auto& [id, m] : m_managers) m->onTaskRun(now);
}

std::vector<comptr<VideoPlayHandler>> VideoPlayModule::managersSnapshot() {
    std::vector<comptr<VideoPlayHandler>> out;
    managersSnapshot(out);
    return out;
}

void VideoPlayModule::managersSnapshot(std::vector<comptr<VideoPlayHandler>>& out) {
    out.clear();
    std::shared_lock<std::shared_mutex> r(m_managerLock);
    out.reserve(m_managers.size());
    for (auto& [id, m] : m_managers) out.push_back(m);
}

// ---------------------------------------------------------------- resend budget

uint32_t VideoPlayModule::getVideoPacketNum() {
    uint32_t bitRate = m_meta.getPublisherTotalBitRate();
    uint32_t frameRate = m_meta.getPublisherMaxFrameRate();
    return bitRate / (932 * 8) + std::max(frameRate + 5, 15u);
}

void VideoPlayModule::resetResendLimit() {
    uint32_t n = getVideoPacketNum();
    uint32_t loss = std::min(m_stats->getLatestDownlinkLossRate(), 6000u);
    uint32_t base = 20 * n;
    auto g = static_cast<uint32_t>((static_cast<double>(loss) / (10000 - loss) + 0.05) * base);
    uint32_t twenty = std::max(base, g);
    uint32_t one = twenty / 10;
    const VideoProxyConfig& c = videoConfig();
    if (c.isEnableVpResendLimit()) {
        uint32_t vp = m_meta.getVpResendLimit();
        twenty = std::min(twenty, vp);
        one = std::min(one, vp / 10);
    }
    twenty = std::min(twenty, c.getTwentySecondDownlinkResendLimit());
    one = std::min(one, c.getOneSecondDownlinkResendLimit());
    m_resendLimit.setResendLimit(twenty, one);
}

void VideoPlayModule::onVideoConfigChange(const ConfigChangeMap& changes) {
    // Keys 94 and 136 choose the decoder: every stream's decoder hears it.
    if (changes.count(94) != 0 || changes.count(136) != 0) {
        const bool refactored = videoConfig().isUseRefactorDecoder();
        for (auto& m : managersSnapshot()) m->onNotifyDecoderChanged(refactored);
    }
    resetResendLimit();
    m_recv->updatePacketSeqGap(getVideoPacketNum());
}

// ---------------------------------------------------------------- round trips, speakers, rendering

bool VideoPlayModule::checkInvalidDownlinkRtt(uint32_t rtt, uint32_t now) {
    m_recv->updateNewRTO(now - rtt, now);
    return true;
}

void VideoPlayModule::onDownlinkRttSample(uint32_t rtt, uint32_t now, bool tcp) {
    // The sample is the channel's own; the downlink's estimate takes it only
    // from the channel that carries the data (TCP counts only while UDP is
    // down).
    LinkModule* lm = LinkModule::instance();
    ILinkBase* link = lm != nullptr ? lm->avpLinkBase(tcp ? 0 : 1) : nullptr;
    if (link != nullptr) lm->onAvpPingRtt(link, rtt, now);
    if (lm != nullptr && !lm->isValidDataChannel(link)) return;
    if (m_parent != nullptr) m_parent->checkInvalidDownlinkRtt(rtt, now);
}

void VideoPlayModule::setViewerRtt(uint32_t rtt) {
    for (auto& [id, m] : m_managers) m->getVideoStreamHolder()->getJitterBuffer().setViewerRtt(rtt);
}

std::shared_ptr<VideoPacketHandler> VideoPlayModule::getPacketHandler(uint64_t streamId) {
    return m_recv->getVideoPacketHandler(streamId);
}

void VideoPlayModule::dumpVideoResendTraceInfo(uint64_t streamId, StrStream& out) {
    if (auto h = m_recv->getVideoPacketHandler(streamId)) h->dumpVideoResendTraceInfo(out);
}

void VideoPlayModule::dumpPacketSeqInfo(uint64_t streamId, StrStream& out) {
    if (auto h = m_recv->getVideoPacketHandler(streamId)) h->dumpPacketSeqInfo(out);
}

std::string VideoPlayModule::dumpVideoResendTraceInfo(uint64_t streamId) {
    StrStream out;
    dumpVideoResendTraceInfo(streamId, out);
    return out.str();
}

std::string VideoPlayModule::dumpPacketSeqInfo(uint64_t streamId) {
    StrStream out;
    dumpPacketSeqInfo(streamId, out);
    return out.str();
}

void VideoPlayModule::onLiveVideoSyncSpeakerTime(protocol::media::PLiveVideoSyncSpeakerTime& m) {
    Logger::m_instance.logger(
        2,
        "%s %u recv PLiveVideoSyncSpeakerTime, speaker %u, sync time info %u-%u, size: %u, codeRate %ukbps, minBw %u,streamStatus size:%u, metaDatasSize:%u",
        "[timeSync]", appId(), m.uid, m.localTime, m.osTime, static_cast<uint32_t>(m.streamIds.size()), m.codeRate,
        m.minBw, static_cast<uint32_t>(m.streamStatus.size()), static_cast<uint32_t>(m.metaDatas.size()));
    for (auto& [id, unused] : m.streamIds) {
        std::map<uint16_t, uint32_t>& entry = m.streamStatus[id];
        entry[2005] = uint32_t{m.codeRate} * 1000;
        m_meta.handlePublisherMetaDataInLive(id, 2, entry);
        if (auto h = m_recv->getVideoPacketHandler(id)) h->onRecvPublisherMetaData();
    }
    if (TimeSyncImp* t = TimeSyncImp::instance()) t->setNtpInfoByUid(m.uid, m.localTime, m.osTime, tick());
}

void VideoPlayModule::onLiveP2pVideoPing(protocol::media::PLiveP2PVideoPing& ping) {
    if (ping.measureType != 1 || ping.hops.empty()) {
        Logger::m_instance.logger(2, "recv invalid type p2pping: %u %u", ping.measureType,
                                  static_cast<uint32_t>(ping.hops.size()));
        return;
    }
    LinkModule* lm = LinkModule::instance();
    AvpLinkStaticsGeneral* general = lm != nullptr ? lm->avpLinkStaticsGeneral() : nullptr;
    uint32_t rtt = general != nullptr ? general->getPingRtt() : 0;
    ping.hops.back().value = rtt;
    uint32_t first = ping.hops.front().value;
    uint32_t senderRtt = first & 0xFFFF;
    uint32_t uplinkDelay = first >> 16;
    ping.hops.front().value = senderRtt;
    uint32_t rttSum = 0;
    for (const auto& h : ping.hops) rttSum += h.value;
    m_stats->onP2pRtt(ping.streamId, (uint64_t{ping.uid} << 32) | ping.serial, rtt, rttSum);
    if (auto h = m_recv->getVideoPacketHandler(ping.streamId)) h->updateRttInfo(senderRtt, rtt);
    if (ping.serial % 10 == 1)
        Logger::m_instance.logger(
            2, "%u recv p2pVideoPing, uid %u senderRtt %u receiverRtt %u rttSum %u uplinkTransportDelay %u", appId(),
            ping.uid, senderRtt, rtt, rttSum, uplinkDelay);
}

void VideoPlayModule::getRenderStamp(std::vector<VideoRenderNotify>& notes) {
    UserInfo* u = downlink::user();
    if (u == nullptr || !u->isMediaJoined()) {
        Logger::m_instance.logger(2, "dravik download getRenderStamp not g_pUserInfo->isChannelJoined()");
        return;
    }
    std::shared_lock<std::shared_mutex> r(m_managerLock);
    if (m_managers.empty()) {
        Logger::m_instance.logger(2, "dravik error download dravik get empty getStreamManagers.");
        return;
    }
    uint32_t base = m_parent != nullptr ? m_parent->getBaseLineUid() : 0;
    uint32_t now = tick();
    VideoPlayHandler* chosen = nullptr;
    for (auto it = notes.rbegin(); it != notes.rend(); ++it) {
        if (chosen == nullptr) {
            auto found = m_managers.find(it->streamId);
            if (found == m_managers.end()) continue;
            if (hi(it->streamId) != base) return;
            chosen = found->second.get();
            chosen->setLatestPts(it->pts);
            chosen->setLatestRenderStamp(it->renderStamp);
        }
        // The play side keeps 32-bit stamps: the difference wraps as theirs does.
        chosen->addDeltaPtsAndRender(static_cast<uint32_t>(it->renderStamp) - static_cast<uint32_t>(it->pts), now);
    }
}

void VideoPlayModule::notifrIvoduRenderEvent(std::vector<VideoRenderNotify>& notes) {
    getRenderStamp(notes);
    for (const VideoRenderNotify& n : notes) {
        comptr<VideoPlayHandler> m = getStreamManager(n.streamId);
        if (!m) continue;
        m->onVideoRenderEvent(n.renderStamp);
        m->getDecodeThread().notifrIvoduRenderEvent(n.pts, n.renderStamp, n.decodedStamp, n.discard);
    }
}

void VideoPlayModule::getSyncRenderInfos(std::map<uint64_t, SyncRenderInfo>& out) {
    out.clear();
    uint32_t now = tick();
    std::shared_lock<std::shared_mutex> r(m_managerLock);
    for (auto& [id, m] : m_managers) {
        SyncRenderInfo& info = out[id];
        info.renderStamp = m->getLatestPts() + m->getDeltaPtsAndRender(now);
        info.captureStamp = m->getLatestPts();
    }
}

// ---------------------------------------------------------------- packets and frames

void VideoPlayModule::onRecvPacket3(PStreamData3* record, ILinkBase* link) {
    m_recv->onRecvPacket3(record, record != nullptr && link != nullptr && record->recv.linkKind1 != 0);
}

void VideoPlayModule::onLiveVideoFastAccess(protocol::media::PLiveVideoFastAccess* m, ILinkBase* link) {
    if (m == nullptr) return;
    bool tcp = link != nullptr && m->recv.linkKind1 != 0;
    m_recv->onLiveVideoFastAccess(*m, tcp);
}

void VideoPlayModule::onLiveVideoSimpStreamDataDown(protocol::media::PLiveVideoSimpStreamDataDown* m, ILinkBase* link) {
    if (m == nullptr) return;
    m_recv->onLiveVideoSimpStreamDataDown(*m, link != nullptr && m->recv.linkKind1 != 0);
}

void VideoPlayModule::onLiveVideoSimpFastAccess(protocol::media::PLiveVideoSimpFastAccess* m, ILinkBase* link) {
    if (m == nullptr) return;
    m_recv->onLiveVideoSimpFastAccess(*m, link != nullptr && m->recv.linkKind1 != 0);
}

void VideoPlayModule::onLiveResendStreamDataFailAck(protocol::media::PLiveResendStreamDataFailAck& ack) {
    if (auto h = m_recv->getVideoPacketHandler(ack.streamId)) h->onLiveResendStreamDataFailAck(ack);
}

void VideoPlayModule::onLiveSimpResendStreamDataFailAck(protocol::media::PLiveSimpResendStreamDataFailAck& ack) {
    uint32_t app = 0, uid = 0;
    if (!parseStreamIndexMappingInfo(ack.streamIndex, app, uid, ack.streamId)) return;
    protocol::media::PLiveResendStreamDataFailAck full;
    full.failReason = ack.failReason;
    full.seqNums.swap(ack.seqNums);
    full.streamId = ack.streamId;
    onLiveResendStreamDataFailAck(full);
}

uint32_t VideoPlayModule::getFrameFirstPacketSeq(uint64_t streamId, uint32_t frameId) {
    comptr<VideoPlayHandler> m = getStreamManager(streamId);
    return m ? m->getFrameBoundary().getFrameFirstPacketSeq(frameId) : 0;
}

bool VideoPlayModule::hasAssembleFrames(uint64_t streamId, uint32_t from, uint32_t to) {
    comptr<VideoPlayHandler> m = getStreamManager(streamId);
    return m && m->getFrameBoundary().hasAssembleFrames(from, to);
}

void VideoPlayModule::onFrameLoss(uint64_t streamId, uint32_t firstLost, uint32_t received, uint32_t now) {
    if (auto h = m_recv->getVideoPacketHandler(streamId)) h->onFrameLoss(firstLost, received, now);
}

uint32_t VideoPlayModule::getLastCheckSeq(uint64_t streamId) {
    auto h = m_recv->getVideoPacketHandler(streamId);
    return h ? h->getLastCheckSeq() : 0;
}

uint32_t VideoPlayModule::getSmoothRtt() {
    RTOCalculator* r = RTOCalculator::instance();
    return r != nullptr ? r->getSmoothRtt() : 0;
}

bool VideoPlayModule::isLoginAndSubscribeMode() {
    VideoConfig* v = downlink::videoConfig();
    return v != nullptr && v->isLoginAndSubscribeMode();
}

bool VideoPlayModule::isFlvMode() { return isFlv(); }

bool VideoPlayModule::isStreamSubscribed(uint64_t streamId) {
    comptr<VideoPlayHandler> m = getStreamManager(streamId);
    return m && (m->hasSubscribe() || downlink::subscribeType() == 2);
}

// The stream's manager looked up once for a packet's three questions.
IVideoRecvModuleParent::StreamIntake VideoPlayModule::streamIntake(uint64_t streamId) {
    StreamIntake in;
    comptr<VideoPlayHandler> m = getStreamManager(streamId);
    in.managed = static_cast<bool>(m);
    if (in.managed) in.subscribed = m->hasSubscribe() || downlink::subscribeType() == 2;
    if (in.subscribed) in.bitRate = m->getBitRate();
    return in;
}

void VideoPlayModule::onSubscribeStreamRes(uint64_t streamId, uint32_t beginSeq, uint32_t endSeq) {
    if (auto h = m_recv->getVideoPacketHandler(streamId)) h->onSubscribeStreamRes(beginSeq, endSeq);
}

void VideoPlayModule::resetFastAccessInterval(uint64_t streamId, uint32_t interval) {
    if (auto h = m_recv->getVideoPacketHandler(streamId)) h->resetFastAccessInterval(interval);
}

void VideoPlayModule::onFastAccessFinish(uint64_t streamId) {
    if (auto h = m_recv->getVideoPacketHandler(streamId)) h->onFastAccessFinish();
}

void VideoPlayModule::notifyVideoExtraInfo(std::vector<VideoExtraInfo>& infos) {
    if (infos.empty()) return;
    if (NotifyEvent* n = downlink::notifier()) {
        std::list<VideoExtraInfo> list(std::make_move_iterator(infos.begin()), std::make_move_iterator(infos.end()));
        n->notifrIvoduExtraInfo(list);
    }
}

void VideoPlayModule::notifyMixVideoExtraInfo(uint32_t uid, std::vector<MixVideoExtraInfo>& layouts) {
    if (layouts.empty()) return;
    if (NotifyEvent* n = downlink::notifier()) {
        std::list<MixVideoExtraInfo> list(layouts.begin(), layouts.end());
        n->notifyMixVideoExtraInfo(uid, list);
    }
}

void VideoPlayModule::onTransRun(uint32_t now) {
    bool releaseDue = false;
    for (auto& [id, m] : m_managers) {
        m->onTransRun(now);
        if (m->isPlayStartReleaseDue(now)) releaseDue = true;
    }
    // The A/B test's hold is over for every stream at once: its notices go.
    if (releaseDue) onCallBackPlayStart();
}

void VideoPlayModule::onTransStop() {
    for (auto& [id, m] : m_managers) m->onTransStop();
}

void VideoPlayModule::stopDecodeThreads() {
    for (auto& m : managersSnapshot()) m->stopThreads();
}

void VideoPlayModule::onLiveVideoBroadcast2(protocol::media::PLiveVideoBroadcast2& msg) {
    if (comptr<VideoPlayHandler> m = getStreamManager(msg.streamId))
        m->getViewerLossNotifier().onLiveVideoBroadcast2(msg);
}

bool VideoPlayModule::checkSubscribedStreamsLossResult(uint32_t& result) {
    bool networkOk = m_stats->isMyNetworkStatusOk(tick());
    bool asked = false;
    // Asked from the statistics' thread while the transport thread changes
    // the stream set: the walk goes over a copy taken under the read lock.
    for (auto& m : managersSnapshot()) {
        if (!m->isAppSubcribe()) continue;
        asked = true;
        result = m->getViewerLossNotifier().getLossNotifyResult(networkOk, tick());
        m->getViewerLossNotifier().resetLossInfo();
        if (result != 0) break;
    }
    return asked;
}

void VideoPlayModule::onUplinkLossInfo(uint32_t sent, uint32_t received, uint32_t c) {
    m_stats->updateUplinkLossInfo(std::max(sent, received), std::max(sent, received) - received, c);
    m_recv->onUplinkLossInfo(sent, received);
}

void VideoPlayModule::onDownlinkLossInfo(uint32_t sent, uint32_t received, uint32_t c) {
    m_stats->updateDownlinkLossInfo(std::max(sent, received), std::max(sent, received) - received, c);
    m_recv->onDownlinkLossInfo(sent, received);
}

void VideoPlayModule::onRecvSpeakerUplinkStatics(uint64_t streamId, uint32_t sent, uint32_t received, uint32_t rtt) {
    if (auto h = m_recv->getVideoPacketHandler(streamId))
        h->getVideoReceiver().onRecvSpeakerUplinkStatics(sent, received, rtt);
}

bool VideoPlayModule::parseStreamIndexMappingInfo(uint32_t index, uint32_t& app, uint32_t& uid, uint64_t& streamId) {
    ISubscribeModule* s = m_parent != nullptr ? m_parent->subscribe() : nullptr;
    return s != nullptr && s->vParseStreamIndexMappingInfo(index, app, uid, streamId);
}

void VideoPlayModule::setFrameSink(FrameSink sink) {
    std::lock_guard<std::mutex> g(m_lock);
    m_sink = std::move(sink);
}

void VideoPlayModule::processVideoFrame(AVframe& frame, uint32_t packetCount, uint8_t streamSource) {
    ++m_frames;
    if (comptr<VideoPlayHandler> m = getStreamManager(frame.streamId)) {
        m->updateStreamSource(streamSource);
        m->onRecvVideoFrame(frame, tick(), streamSource, packetCount);  // takes the buffer
        m->getDecodeThread().wakeUp();
        return;
    }
    FrameSink sink;
    {
        std::lock_guard<std::mutex> g(m_lock);
        sink = m_sink;
    }
    if (sink) {
        sink(frame, packetCount);
        return;
    }
    if (FrameUtils* fu = FrameUtils::instance()) fu->releaseAVframe(frame);
}

// ---------------------------------------------------------------- stream set

comptr<VideoPlayHandler> VideoPlayModule::getStreamManager(uint64_t streamId) {
    std::shared_lock<std::shared_mutex> r(m_managerLock);
    auto it = m_managers.find(streamId);
    return it == m_managers.end() ? comptr<VideoPlayHandler>() : it->second;
}

void VideoPlayModule::onStreamIdToStatusInLive(const std::map<uint64_t, std::map<uint16_t, uint32_t>>& status,
                                               const std::set<uint64_t>& removed, const std::set<uint64_t>& added) {
    DLStreamConfiger::StreamMeta in = status, meta;
    m_configer.assembleMetaDataInLive(in, meta);
    // A notice without any video stream changes nothing, not even removals.
    if (meta.empty()) return;
    VideoConfig* vc = downlink::videoConfig();
    if (vc != nullptr) vc->setStreamStamp(0);
    if (AppIdInfo* a = AppIdInfo::instance()) a->setStreamIdsInLive(added, removed);
    m_notifier.tryNotifrIvoduStreamCloseInLive(removed, false);
    m_meta.checkUpdateMetaDatasInLive(removed, added);
    if (!removed.empty() && m_parent != nullptr) m_parent->onVideoStreamChange(removed, false);
    for (uint64_t id : removed) {
        innerSubscribeStream(id, false);
        deleteStreamManager(id);
    }
    resubscribeOldStreams();
    if (vc != nullptr) vc->handleMetaDatasInLive(meta, added);
    addNewStreamsInLive(added, meta);
    m_stats->setRecvStreamId();
    m_stats->onRecvStreamIds(tick());
    resetResendLimit();
    m_recv->updatePacketSeqGap(getVideoPacketNum());
}

void VideoPlayModule::resubscribeOldStreams() {
    LinkModule* lm = LinkModule::instance();
    if (lm == nullptr || !lm->isAvpRelogin()) return;
    VideoConfig* vc = downlink::videoConfig();
    if (vc != nullptr && vc->getSubscribeType() == 1) subscribeCurrentStreamIdsFromServer();
    lm->setAvpRelogin(false);
    lm->setAvpProxySwitch(false);
}

void VideoPlayModule::subscribeCurrentStreamIdsFromServer() {
    for (auto& [id, m] : m_managers) {
        if (!m->hasSubscribe()) continue;
        m->setSubscribeStatus(false);
        m->changeSubscribeStatus(true);
        if (auto h = m_recv->getVideoPacketHandler(id)) h->getNormalSeqRange().reset();
    }
}

void VideoPlayModule::deleteStreamIdsInLive(const std::set<uint64_t>& removed) {
    if (removed.empty()) return;
    if (AppIdInfo* a = AppIdInfo::instance()) a->setStreamIdsInLive({}, removed);
    m_notifier.tryNotifrIvoduStreamCloseInLive(removed, true);
    m_meta.checkUpdateMetaDatasInLive(removed, {});
    if (m_parent != nullptr) m_parent->onVideoStreamChange(removed, false);
    for (uint64_t id : removed) {
        innerSubscribeStream(id, false);
        deleteStreamManager(id);
    }
    std::lock_guard<std::mutex> g(m_lock);
    for (uint64_t id : removed) m_keys.erase(id);
}

void VideoPlayModule::addNewStreamsInLive(const std::set<uint64_t>& added,
                                          const std::map<uint64_t, std::map<uint16_t, uint32_t>>& metadata) {
    if (added.empty()) return;
    if (m_parent != nullptr) m_parent->onVideoStreamChange(added, true);
    for (uint64_t id : added) {
        auto it = metadata.find(id);
        if (it == metadata.end()) {
            Logger::m_instance.logger(
                2, "%s bug in fuc VideoPlayModule::addNewStreamsInLive, not meta data streamId:%u-%u", kSubscribeTag,
                hi(id), lo(id));
            continue;
        }
        m_notifier.notifyAppStreamInfoInLive(id, it->second);
        createStreamManager(id, metaValue(it->second, 1, 0));
        m_recv->movePendingPackets(id);
    }
}

comptr<VideoPlayHandler> VideoPlayModule::createStreamManager(uint64_t streamId, uint32_t publisherId) {
    if (comptr<VideoPlayHandler> m = getStreamManager(streamId)) return m;
    comptr<VideoPlayHandler> m(new VideoPlayHandler(this, streamId, publisherId));
    VideoConfig* vc = downlink::videoConfig();
    if (!m_firstStreamsReady && vc != nullptr && vc->isFastPlayHightQualityMode()) {
        RuntimeStatus* r = RuntimeStatus::instance();
        if ((r != nullptr && r->isMergeLinkMode()) || !isAvpLinkReady(false)) m->setWaitParnerJitter(true);
    }
    {
        std::unique_lock<std::shared_mutex> w(m_managerLock);
        m_managers[streamId] = m;
        m_managerCount = static_cast<uint32_t>(m_managers.size());
    }
    m_recv->createVideoPacketHandler(streamId, publisherId);
    if (m_parent != nullptr) m_parent->checkChattingStateOnDownload(false, true);
    return m;
}

bool VideoPlayModule::isDecodeThreadJoined(VideoPlayHandler& m) { return m.getDecodeThread().isThreadJoinSucc(); }

void VideoPlayModule::deleteStreamManager(uint64_t streamId) {
    comptr<VideoPlayHandler> m;
    {
        std::unique_lock<std::shared_mutex> w(m_managerLock);
        auto it = m_managers.find(streamId);
        if (it == m_managers.end()) return;
        m = std::move(it->second);
        m_managers.erase(it);
        m_managerCount = static_cast<uint32_t>(m_managers.size());
    }
    m_recv->deleteVideoPacketHandler(streamId);
    m->stopThreads();
    m->resetVideoPlayInfo();
    if (isCheckThreadJoin() && !isDecodeThreadJoined(*m)) {
        std::unique_lock<std::shared_mutex> w(m_managerLock);
        addStopStreamManager(streamId, m);
    }
    bool empty;
    {
        std::shared_lock<std::shared_mutex> r(m_managerLock);
        empty = m_managers.empty();
    }
    if (empty && m_parent != nullptr) m_parent->checkChattingStateOnDownload(false, false);
}

void VideoPlayModule::addStopStreamManager(uint64_t streamId, comptr<VideoPlayHandler> manager) {
    Logger::m_instance.logger(2, "%s streamId %u - %u add stop stream manager", kThreadJoin, hi(streamId),
                              lo(streamId));
    m_stopManagers[streamId] = std::move(manager);
    m_stats->setDecodeThreadJoinFail(true);
}

void VideoPlayModule::checkStopStreamManagers() {
    std::unique_lock<std::shared_mutex> w(m_managerLock);
    for (auto it = m_stopManagers.begin(); it != m_stopManagers.end();) {
        if (!isDecodeThreadJoined(*it->second)) {
            ++it;
            continue;
        }
        Logger::m_instance.logger(2, "%s streamId %u - %u delete stop stream manager", kThreadJoin, hi(it->first),
                                  lo(it->first));
        it = m_stopManagers.erase(it);
    }
}

size_t VideoPlayModule::stopStreamManagerCount() {
    std::shared_lock<std::shared_mutex> r(m_managerLock);
    return m_stopManagers.size();
}

void VideoPlayModule::tellConnector(uint64_t streamId, bool subscribe) {
    AudioVideoConnector* c = m_parent != nullptr ? m_parent->audioVideoConnector() : nullptr;
    if (c == nullptr) return;
    if (subscribe)
        c->onStartSubscribeVideo(appId(), streamId);
    else
        c->onStopSubscribeVideo(appId(), streamId);
    // The connector may have tied or untied the publisher's audio: the
    // stream keeps the audio synchronised with it now.
    if (comptr<VideoPlayHandler> m = getStreamManager(streamId)) m->refreshSyncAudio();
}

bool VideoPlayModule::innerSubscribeStream(uint64_t streamId, bool subscribe) {
    comptr<VideoPlayHandler> m = getStreamManager(streamId);
    if (!m) {
        Logger::m_instance.logger(2, "%s %u faild to subscribe video, streamId:%u-%u", kSubscribeTag, appId(),
                                  hi(streamId), lo(streamId));
        return false;
    }
    if (!m->changeSubscribeStatus(subscribe)) return false;
    tellConnector(streamId, subscribe);
    return true;
}

void VideoPlayModule::subscribeStreamByApp(uint64_t streamId, bool subscribe, bool autoSubscribe) {
    Logger::m_instance.logger(2, "%s %u subscribeStreamByApp, streamId:%u-%u %s, autoSubscribe %s", kSubscribeTag,
                              appId(), hi(streamId), lo(streamId), tf(subscribe), tf(autoSubscribe));
    m_notifier.setAppSubcribeStatus(streamId, subscribe);
    comptr<VideoPlayHandler> m = getStreamManager(streamId);
    if (!m) {
        Logger::m_instance.logger(2, "%s %u faild to subscribeStreamByApp, streamId:%u-%u", kSubscribeTag, appId(),
                                  hi(streamId), lo(streamId));
        return;
    }
    if (subscribe) {
        m_appSubscribed = true;
        m_stats->onAppSubscribe(tick());
    }
    m->setAppSubcribeStatus(subscribe);
    if (m->changeSubscribeStatus(subscribe)) tellConnector(streamId, subscribe);
}

void VideoPlayModule::setStreamFastAccessInfoInLive(const std::set<uint64_t>& streams,
                                                    std::map<uint64_t, std::map<uint16_t, uint32_t>>& status) {
    for (uint64_t id : streams) {
        auto st = status.find(id);
        if (st == status.end()) continue;
        std::map<uint16_t, uint32_t>& meta = st->second;
        uint32_t mode = metaValue(meta, 1005, 0);
        if (mode == 0) continue;
        comptr<VideoPlayHandler> m = getStreamManager(id);
        if (!m) continue;
        m->setFrameRate(metaValue(meta, 2002, 23));
        // The keys read here are left in the caller's map, 0 where missing.
        const uint32_t interval = meta[1006];
        const uint32_t beginSeq = meta[1007], endSeq = meta[1008];
        uint32_t first = meta[1009], last = meta[1010];
        if (last == 0) last = first + interval;
        m_stats->setFastAccessMode(mode);
        m->onSubscribeStream3(beginSeq, endSeq);
        if (first != 0 && last != 0) m->onRecvFastAccessStampInfo(first, last);
        bool hq = false;
        VideoConfig* vc = downlink::videoConfig();
        if (vc != nullptr && interval >= vc->getFastAccessInterval() && vc->isFastPlayHightQualityMode()) {
            // The speaker's audio decides when it is there: both halves of
            // his stream must play their burst alike.
            IAudioDownlink* audio = m_parent != nullptr ? m_parent->audioPlay() : nullptr;
            IAudioStreamHandler* h = audio != nullptr ? audio->getAudioStreamHandler(hi(id)) : nullptr;
            if (h != nullptr) {
                hq = h->getAudioEnableFPHQMode(id);
                h->release();
            } else {
                hq = interval - vc->getFastAccessInterval() < 6000;
            }
        }
        m->getVideoStreamHolder()->getJitterBuffer().setEnableFastPlayHighQualityMode(hq);
        Logger::m_instance.logger(
            2, "%s video fastAccess mode is %u(%s), fastAccess interval %u, firstDts %u, lastDts %u, duration %u",
            kSubscribeTag, mode, mode == 2 ? "pull" : "push", interval, first, last, last - first);
    }
}

void VideoPlayModule::clearStreamManagers() {
    // The managers leave the map under the write lock and are stopped
    // outside it: stopping reaches the receive module's handlers, whose
    // lock the media task holds while it looks managers up.
    std::map<uint64_t, comptr<VideoPlayHandler>> leaving;
    {
        std::unique_lock<std::shared_mutex> w(m_managerLock);
        leaving.swap(m_managers);
        m_managerCount = 0;
    }
    std::set<uint64_t> ids;
    for (auto& [id, m] : leaving) {
        m->stopThreads();
        m->resetVideoPlayInfo();
        ids.insert(id);
        if (isCheckThreadJoin() && !isDecodeThreadJoined(*m)) {
            std::unique_lock<std::shared_mutex> w(m_managerLock);
            addStopStreamManager(id, m);
        }
    }
    if (m_parent != nullptr) m_parent->onVideoStreamChange(ids, false);
    m_recv->deleteAllVideoPacketHandler();
}

void VideoPlayModule::notifyAllStreamClosed() {
    std::set<uint64_t> ids;
    for (auto& [id, m] : m_managers) {
        Logger::m_instance.logger(2, "%s %u notifyAllStreamClosed, notify stream close %u %u", kSubscribeTag, appId(),
                                  hi(id), lo(id));
        ids.insert(id);
    }
    if (ids.empty()) return;
    AppIdInfo* a = AppIdInfo::instance();
    m_notifier.tryNotifrIvoduStreamClose(a != nullptr ? a->getGroupId() : 0, ids);
}

void VideoPlayModule::stopAllSubscribe() {
    notifyAllStreamClosed();
    for (auto& [id, m] : m_managers) {
        if (m->changeSubscribeStatus(false)) tellConnector(id, false);
        m->stopThreads();
    }
    if (AppIdInfo* a = AppIdInfo::instance()) a->setStreamIds({});
    m_resendLimit.reset();
    m_recv->resetPendingPacket();
    m_notifier.reset();
    m_appSubscribed = false;
    setFirstStreamsReady(false);
    clearStreamManagers();
    if (m_parent != nullptr) m_parent->checkChattingStateOnDownload(false, false);
}

void VideoPlayModule::stopVideoPlayModule() {
    stopAllSubscribe();
    m_meta.resetMetaDataHandler();
}

void VideoPlayModule::onJoinMedia() { startVideoPlayModule(false, true, 1); }

void VideoPlayModule::startVideoPlayModule(bool fetch, bool join, uint32_t startReason) {
    Logger::m_instance.logger(2, "%u video manager start, fetch %s bJoin %s", appId(), tf(fetch), tf(join));
    m_stats->startFirstMediaStatics(tick(), join, startReason);
    if (fetch) {
        if (LinkModule* lm = LinkModule::instance()) {
            lm->stopAvpLinkManager();
            lm->startAvpLinkManager();
        }
    } else if (FirstVideoStatics* first = FirstVideoStatics::instance()) {
        first->setProxyFetchTime(tick());
    }
    if (VideoConfig* vc = downlink::videoConfig()) vc->resetFastAccess();
}

void VideoPlayModule::onLeaveMedia() {
    Logger::m_instance.logger(2, "video manager send statics when leave");
    m_stats->onLeaveMedia(tick());
    stopVideoPlayModule();
    m_meta.resetMetaDataHandler();
}

void VideoPlayModule::onMediaDelete() {
    Logger::m_instance.logger(2, "%u videoManager onMediaDelete", appId());
    setFirstStreamsReady(false);
    if (VideoConfig* vc = downlink::videoConfig()) vc->resetFastAccess();
}

void VideoPlayModule::setFirstStreamsReady(bool ready) {
    if (m_firstStreamsReady.exchange(ready) == ready) return;
    Logger::m_instance.logger(2, "%s %u set first streams ready %s", "[avSync]", appId(), tf(ready));
}

// ---------------------------------------------------------------- switches

void VideoPlayModule::onAppBackground(bool background) {
    if (background) {
        uint32_t now = tick();
        for (auto& [id, m] : m_managers) {
            if (!m->hasSubscribe()) continue;
            m->getVideoSenceQuality().setBGIgnoreBadQualityStamp(now);
            m->getRenderSenceQuality().setBGIgnoreBadQualityStamp(now);
            Logger::m_instance.logger(2, "%s %u-%u stream manager set background ignore bad quality, now %u",
                                      "[videoSenceQuality]", hi(id), lo(id), now);
        }
    }
    // The video statistics hear both directions.
    if (VideoGlobalStatics* g = VideoGlobalStatics::instance()) g->onAppBackGround(background);
    if (VideoStatics* v = handle_support::videoStatics())
        if (VideoErrorChecker* e = v->getVideoErrorChecker()) e->checkInBackground(background);
}

void VideoPlayModule::onSwitchAppLowLate(bool on) {
    for (auto& [id, m] : m_managers) m->onNotifyAutoLowlateEvent(on);
    onFastPlayModeChannge();
}

void VideoPlayModule::onFastPlayModeChannge() {
    VideoConfig* vc = downlink::videoConfig();
    if (vc != nullptr && vc->isFastPlayHightQualityMode()) return;
    for (auto& [id, m] : m_managers) m->updateFastPlayHQMode(false);
}

void VideoPlayModule::switchDecoderType() {
    for (auto& [id, m] : m_managers) m->switchDecoderType();
}

void VideoPlayModule::onCheckThreadJoinChanged(bool check) {
    for (auto& [id, m] : m_managers) m->onCheckThreadJoinChanged(check);
}

void VideoPlayModule::setSpeakerRtt(uint32_t uid, uint32_t rtt) {
    for (auto& [id, m] : m_managers)
        if (hi(id) == uid) m->getVideoStreamHolder()->getJitterBuffer().setSpeakerRtt(rtt);
}

void VideoPlayModule::setPacketLossStatus(bool lost, uint32_t value) {
    for (auto& [id, m] : m_managers) m->getVideoStreamHolder()->getJitterBuffer().setPacketLossStatus(lost, value);
}

void VideoPlayModule::enableMediaFastHighQualityMode(bool on) {
    for (auto& [id, m] : m_managers) {
        if (on)
            m->updateFastPlayHQMode(true);
        else
            m->setWaitParnerJitter(false);
    }
    if (on) m_stats->setMediaFastHighPlayMode(true);
}

void VideoPlayModule::onCallBackPlayStart() {
    std::shared_lock<std::shared_mutex> r(m_managerLock);
    for (auto& [id, m] : m_managers) m->onCallBackPlayStart();
}

void VideoPlayModule::prepareReopen() {
    Logger::m_instance.logger(2, "%u videoManager prepareReopen", appId());
    if (VideoConfig* vc = downlink::videoConfig()) {
        if (vc->getSubscribeType() != 1) {
            Logger::m_instance.logger(2, "%s switch to server mode", "[p2pSwitch]");
            vc->setSupportServerCycleDetect(false);
            vc->setSubscribeType(1);
        }
        vc->resetFastAccess();
    }
    setFirstStreamsReady(false);
}

// ---------------------------------------------------------------- queries

bool VideoPlayModule::isStreamIdSubscribed(uint64_t streamId) { return static_cast<bool>(getStreamManager(streamId)); }

uint32_t VideoPlayModule::getVideoStreamSize() { return m_managerCount.load(); }

bool VideoPlayModule::hasSubscribed() {
    std::shared_lock<std::shared_mutex> r(m_managerLock);
    return std::any_of(m_managers.begin(), m_managers.end(), [](auto& kv) { return kv.second->isSubscribeRes(); });
}

bool VideoPlayModule::hasSubscribeStreams() {
    std::shared_lock<std::shared_mutex> r(m_managerLock);
    return std::any_of(m_managers.begin(), m_managers.end(), [](auto& kv) { return kv.second->isAppSubcribe(); });
}

bool VideoPlayModule::isStillInFastAccessStatus() {
    std::shared_lock<std::shared_mutex> r(m_managerLock);
    return std::any_of(m_managers.begin(), m_managers.end(), [](auto& kv) {
        return kv.second->getVideoStreamHolder()->getJitterBuffer().getFirstNormalIFrameId() == 0;
    });
}

comptr<VideoStreamHandler> VideoPlayModule::makeView(const comptr<VideoPlayHandler>& manager,
                                                     std::shared_ptr<VideoPacketHandler> packets) {
    if (!manager || !packets) return {};
    return comptr<VideoStreamHandler>(new VideoStreamHandler(manager, std::move(packets)));
}

comptr<VideoStreamHandler> VideoPlayModule::getStreamHandler(uint64_t streamId) {
    return makeView(getStreamManager(streamId), m_recv->getVideoPacketHandler(streamId));
}

comptr<VideoStreamHandler> VideoPlayModule::getOneStreamHandler() {
    comptr<VideoPlayHandler> m;
    {
        std::shared_lock<std::shared_mutex> r(m_managerLock);
        if (m_managers.empty()) return {};
        m = m_managers.begin()->second;
    }
    return makeView(m, m_recv->getVideoPacketHandler(m->getStreamId()));
}

comptr<VideoStreamHandler> VideoPlayModule::getStreamHandlerByUid(uint32_t uid) {
    comptr<VideoPlayHandler> m;
    {
        std::shared_lock<std::shared_mutex> r(m_managerLock);
        for (auto& [id, h] : m_managers)
            if (hi(id) == uid) m = h;
    }
    if (!m) return {};
    return makeView(m, m_recv->getVideoPacketHandlerByUid(uid));
}

void VideoPlayModule::getStreamHandlers(std::map<uint64_t, comptr<VideoStreamHandler>>& out) {
    for (auto& m : managersSnapshot())
        if (auto view = makeView(m, m_recv->getVideoPacketHandler(m->getStreamId()))) out[m->getStreamId()] = view;
}

void VideoPlayModule::getSyncVideoStreams(const SyncVideoTake& take) {
    // The syncer reads the streams every pass. The snapshot's room is kept
    // by the thread (given back empty: it holds no stream between calls),
    // and each view is made inside its reference's own block, which
    // destroys it: the view is never counted on its own there.
    static thread_local std::vector<comptr<VideoPlayHandler>> kept;
    std::vector<comptr<VideoPlayHandler>> managers;
    managers.swap(kept);
    managersSnapshot(managers);
    for (auto& m : managers) {
        std::shared_ptr<VideoPacketHandler> packets = m_recv->getVideoPacketHandler(m->getStreamId());
        if (!packets) continue;
        take(m->getStreamId(), std::make_shared<VideoStreamHandler>(m, std::move(packets)));
    }
    managers.clear();
    if (managers.capacity() > kept.capacity()) managers.swap(kept);
}

IVideoDownlink::SyncVideoRef VideoPlayModule::getSyncVideoStream(uint64_t streamId) {
    comptr<VideoPlayHandler> m = getStreamManager(streamId);
    if (!m) return nullptr;
    std::shared_ptr<VideoPacketHandler> packets = m_recv->getVideoPacketHandler(streamId);
    if (!packets) return nullptr;
    return std::make_shared<VideoStreamHandler>(std::move(m), std::move(packets));
}

namespace {

VideoStreamStatInfo statInfoOf(uint64_t id, VideoStreamHandler& h) {
    VideoStreamStatInfo info;
    info.streamId = id;
    info.speakerUid = h.getSpeakerUid();
    info.publisherId = h.getPublisherId();
    h.getStreamOrGroupKey(info.streamOrGroupKey);
    info.recvSubscribeRes = h.recvSubscribeRes();
    info.appSubscribe = h.isAppSubcribe();
    IVideoDecoder* decoder = h.getVideoDecoder();
    info.hasDecoder = decoder != nullptr;
    info.decodeType = decoder != nullptr ? decoder->getDecodeType() : 0;
    h.getStreamKey(info.streamKey);
    h.getGroupKey(info.groupKey);
    info.fromWhere = h.getFromWhere();
    info.recvFastAccessInterv = h.getRecvFastAccessInterv();
    return info;
}

}  // namespace

void VideoPlayModule::getVideoStreams(std::vector<VideoStreamStatInfo>& out) {
    std::map<uint64_t, comptr<VideoStreamHandler>> handlers;
    getStreamHandlers(handlers);
    for (auto& [id, h] : handlers) out.push_back(statInfoOf(id, *h));
}

bool VideoPlayModule::getOneVideoStream(VideoStreamStatInfo& out) {
    comptr<VideoStreamHandler> h = getOneStreamHandler();
    if (!h) return false;
    out = statInfoOf(h->getStreamId(), *h);
    return true;
}

bool VideoPlayModule::getVideoStream(uint64_t streamId, VideoStreamStatInfo& out) {
    comptr<VideoStreamHandler> h = getStreamHandler(streamId);
    if (!h) return false;
    out = statInfoOf(streamId, *h);
    return true;
}

uint32_t VideoPlayModule::assambleStreamErrorType(uint64_t streamId, std::map<uint32_t, uint32_t>& first,
                                                  std::map<uint32_t, uint32_t>& second) {
    comptr<VideoStreamHandler> h = getStreamHandler(streamId);
    return h ? h->assambleStreamErrorType(first, second) : 0;
}

bool VideoPlayModule::getStreamSyncInfo(uint64_t streamId, uint32_t& minBuffer, bool& partnerFastPlayHQ) {
    minBuffer = 0;
    partnerFastPlayHQ = false;
    comptr<VideoPlayHandler> m = getStreamManager(streamId);
    if (!m) return false;
    minBuffer = m->getMinBuffer();
    partnerFastPlayHQ = m->getVideoStreamHolder()->getJitterBuffer().enablePartnerFastPlayHighQuality();
    return true;
}

bool VideoPlayModule::getBufferPlayTimeByUid(uint32_t uid, uint32_t now, uint32_t& ms) {
    ms = 0;
    comptr<VideoStreamHandler> v = getStreamHandlerByUid(uid);
    if (!v) return false;
    ms = v->getBufferPlayTime(now);
    return true;
}

void VideoPlayModule::updatePartnerJitterBufferInfo(uint32_t, uint64_t streamId, uint32_t value) {
    if (comptr<VideoStreamHandler> v = getStreamHandler(streamId)) v->updatePartnerJitterBufferInfo(value);
}

void VideoPlayModule::setAVSync(uint32_t, uint64_t streamId, bool on) {
    if (comptr<VideoPlayHandler> m = getStreamManager(streamId))
        m->getVideoStreamHolder()->getJitterBuffer().setAVSync(on);
}

void VideoPlayModule::onDeleteAudioReceiver(uint64_t streamId) {
    if (comptr<VideoPlayHandler> m = getStreamManager(streamId))
        m->getVideoStreamHolder()->getJitterBuffer().setAVSync(false);
}

void VideoPlayModule::accelerateUpdataExtJitter(uint32_t jitter, uint32_t app, uint64_t streamId) {
    if (app != appId()) return;
    if (comptr<VideoPlayHandler> m = getStreamManager(streamId))
        m->getAVSyncChecker().accelerateUpdateExternalJitter(jitter);
}

// ---------------------------------------------------------------- keys

void VideoPlayModule::updateStreamKey(uint64_t streamId, const std::string& key) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_keys[streamId] = key;
    }
    if (comptr<VideoPlayHandler> m = getStreamManager(streamId)) m->updateStreamKey(key);
}

bool VideoPlayModule::getVideoStreamKeyByStreamId(uint64_t streamId, std::string& key) {
    ISubscribeModule* s = m_parent != nullptr ? m_parent->subscribe() : nullptr;
    return s != nullptr && s->getVideoStreamKeyByStreamId(streamId, key);
}

// The key a video stream id was known under before the server's last report:
// a stream replaced by a new id is still closed under its old name.
bool VideoPlayModule::getChangedVideoStreamKeyByStreamId(uint64_t streamId, std::string& key) {
    ISubscribeModule* s = m_parent != nullptr ? m_parent->subscribe() : nullptr;
    return s != nullptr && s->getChangedVideoStreamKeyByStreamId(streamId, key);
}

bool VideoPlayModule::getFrameRateByStreamId(uint64_t streamId, uint32_t& rate) {
    ISubscribeModule* s = m_parent != nullptr ? m_parent->subscribe() : nullptr;
    return s != nullptr && s->getFrameRateByStreamId(streamId, rate);
}

void VideoPlayModule::getStreamOrGroupKey(uint64_t streamId, std::string& out) {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_keys.find(streamId);
    out = it == m_keys.end() ? std::string() : it->second;
}

void VideoPlayModule::subscribeStreamByStreamKey(const std::string& key) {
    if (ISubscribeModule* s = m_parent != nullptr ? m_parent->subscribe() : nullptr) s->subscribeStreamByStreamKey(key);
}

void VideoPlayModule::notifyStreamPlayStart(uint32_t appId, const std::string& name, uint64_t streamId) {
    std::string streamName = name;
    if (NotifyEvent* n = downlink::notifier()) n->notifrIvoduStreamStatusInLive(appId, streamName, 2, streamId, 0);
}

void VideoPlayModule::notifyPlayDelay(uint64_t streamId, uint32_t delay) {
    if (NotifyEvent* n = downlink::notifier()) n->notifrIvoduPlayDelay(streamId, delay);
}

void VideoPlayModule::notifyDecoderType(uint64_t groupId, uint64_t streamId, uint32_t decodeType, uint32_t codecType) {
    if (NotifyEvent* n = downlink::notifier()) n->notifyDecoderType(groupId, streamId, decodeType, codecType);
}

void VideoPlayModule::notifyStreamUnSubscribe(uint64_t groupId, uint64_t streamId) {
    if (NotifyEvent* n = downlink::notifier()) n->notifyStreamUnSubscribe(groupId, streamId);
}

void VideoPlayModule::notifyDecodeSlow(uint64_t streamId, uint32_t bitRate, uint32_t frameRate, uint32_t decodeRate,
                                       uint32_t reportA, uint32_t reportB) {
    if (NotifyEvent* n = downlink::notifier())
        n->notifyDecodeSlow(0, streamId, bitRate, frameRate, decodeRate, reportA, reportB);
}

uint32_t VideoPlayModule::getABTestConfig(uint32_t key, uint32_t def) {
    ConfigModule* m = ConfigModule::instance();
    ABTestConfig* ab = m != nullptr ? m->abTest() : nullptr;
    return ab != nullptr ? ab->getConfig(key, def) : def;
}

void VideoPlayModule::setIsSaveCallBack(bool save) {
    if (m_parent != nullptr) m_parent->setIsSaveCallBack(save);
}

// ---------------------------------------------------------------- what the managers ask

void VideoPlayModule::setDecoderFactory(DecoderFactory make, DecoderRelease release) {
    std::lock_guard<std::mutex> g(m_lock);
    m_makeDecoder = std::move(make);
    m_releaseDecoder = std::move(release);
}

IVideoDecoder* VideoPlayModule::createVideoDecoder(uint64_t streamId) {
    DecoderFactory make;
    {
        std::lock_guard<std::mutex> g(m_lock);
        make = m_makeDecoder;
    }
    if (make) return make(streamId);
    // Without a factory of its own the stream's decoder comes from the media
    // engine through the bridge; without an engine there is none, and frames
    // pass the decode step undecoded.
    if (InvokeSDK* sdk = downlink::engineCodecs()) return sdk->createVideoDecoder(streamId);
    Logger::m_instance.logger(2, "%s %u no video decoder for stream %u-%u", "[videoPlay]", appId(), hi(streamId),
                              lo(streamId));
    return nullptr;
}

void VideoPlayModule::releaseVideoDecoder(IVideoDecoder* decoder) {
    if (decoder == nullptr) return;
    DecoderRelease release;
    {
        std::lock_guard<std::mutex> g(m_lock);
        release = m_releaseDecoder;
    }
    if (release)
        release(decoder);
    else if (InvokeSDK* sdk = downlink::engineCodecs())
        sdk->releaseVideoDecoder(decoder);
}

bool VideoPlayModule::isCheckThreadJoin() {
    UserInfo* u = downlink::user();
    return u == nullptr || u->isCheckThreadJoin();
}

SyncAudioRef VideoPlayModule::getSyncAudioRecvHandler(uint64_t streamId) {
    IAudioDownlink* audio = m_parent != nullptr ? m_parent->audioPlay() : nullptr;
    IAudioStreamHandler* h = audio != nullptr ? audio->getSyncAudioStreamHandler(streamId) : nullptr;
    if (h == nullptr) return {};
    // The wrapper comes with one reference, ours: the last copy gives it back.
    return SyncAudioRef(h, [h](IAudioStreamHandler*) { h->release(); });
}

void VideoPlayModule::resetPacketHandler(uint64_t streamId) {
    if (auto h = m_recv->getVideoPacketHandler(streamId)) h->resetPacketHandler();
}

uint32_t VideoPlayModule::getLastDecodedFrameId(uint64_t streamId) {
    comptr<VideoPlayHandler> m = getStreamManager(streamId);
    return m ? m->getLastDecodedFrameId() : 0;
}

uint32_t VideoPlayModule::getLastDecodedFrameMaxPacketSeq(uint64_t streamId) {
    comptr<VideoPlayHandler> m = getStreamManager(streamId);
    return m ? m->getLastDecodedFrameMaxPacketSeq() : 0;
}

uint32_t VideoPlayModule::getBitRate(uint64_t streamId) {
    comptr<VideoPlayHandler> m = getStreamManager(streamId);
    return m ? m->getBitRate() : 0;
}

uint32_t VideoPlayModule::getDecodeRequireFrameId(uint64_t streamId, uint32_t lookahead, uint32_t now) {
    comptr<VideoPlayHandler> m = getStreamManager(streamId);
    return m ? m->getDecodeRequireFrameId(lookahead, now) : 0;
}

uint32_t VideoPlayModule::getFrameLastPacketSeq(uint64_t streamId, uint32_t frameId) {
    comptr<VideoPlayHandler> m = getStreamManager(streamId);
    return m ? m->getFrameLastPacketSeq(frameId) : 0;
}

uint32_t VideoPlayModule::getEstimateCaptureStamp(uint64_t streamId, uint32_t frameId) {
    comptr<VideoPlayHandler> m = getStreamManager(streamId);
    return m ? m->getEstimateCaptureStamp(frameId) : 0xFFFFFFFFu;
}

uint32_t VideoPlayModule::getDecodeDelta(uint64_t streamId) {
    comptr<VideoPlayHandler> m = getStreamManager(streamId);
    if (!m) return 0;
    // Unknown (0) until the buffer has established one.
    return m->getVideoStreamHolder()->getJitterBuffer().establishedDecodeDelta();
}

void VideoPlayModule::updateSpeakerLossInfo(uint64_t streamId, uint32_t sent, uint32_t recv) {
    if (comptr<VideoPlayHandler> m = getStreamManager(streamId))
        m->getViewerLossNotifier().updateSpeakerLossInfo(sent, recv);
}

void VideoPlayModule::updateSpeakerRtt(uint64_t streamId, uint32_t rtt) {
    if (comptr<VideoPlayHandler> m = getStreamManager(streamId)) m->getViewerLossNotifier().updateSpeakerRtt(rtt);
}

uint32_t VideoPlayModule::getStreamIndex(uint64_t streamId) {
    LinkModule* links = LinkModule::instance();
    if (links == nullptr || !links->getAvpVideoStreamIndexSupport()) return 0;
    ISubscribeModule* s = m_parent != nullptr ? m_parent->subscribe() : nullptr;
    uint32_t index = 0;
    if (s == nullptr || !s->getStreamIndexInfo(index, appId(), static_cast<uint32_t>(streamId >> 32), streamId))
        return 0;
    return index;
}

uint32_t VideoPlayModule::getSaveAliveTime(uint64_t streamId) {
    // How long a packet is still worth asking for: what the stream's jitter
    // buffer keeps; with no playout (yet) nothing bounds it.
    comptr<VideoPlayHandler> m = getStreamManager(streamId);
    if (!m) return 0xFFFFFFFFu;
    return m->getVideoStreamHolder()->getJitterBuffer().getSaveAliveTime();
}

uint32_t VideoPlayModule::getResendTimes(uint32_t n) {
    StatModule* s = StatModule::instance();
    VideoStatics* v = s != nullptr ? s->video() : nullptr;
    VideoLinkQuality* q = v != nullptr ? v->getVideoLinkQuality() : nullptr;
    return q != nullptr ? q->getResendTimes(n) : 0;
}

void VideoPlayModule::updateResendJitter(uint64_t streamId, uint32_t jitter) {
    if (comptr<VideoPlayHandler> m = getStreamManager(streamId))
        m->getVideoStreamHolder()->getJitterBuffer().updateResendJitter(jitter);
}

void VideoPlayModule::setMinAliveTime(uint32_t ms) {
    if (RTOCalculator* r = RTOCalculator::instance()) r->setMinAliveTime(ms);
}

// ---------------------------------------------------------------- links and clocks

const VideoProxyConfig& VideoPlayModule::videoConfig() {
    VideoConfig* v = downlink::videoConfig();
    return v != nullptr && v->proxy() != nullptr ? *v->proxy() : fallbackConfig();
}

uint32_t VideoPlayModule::tick() { return downlink::now(); }
uint32_t VideoPlayModule::ownUid() { return downlink::ownUid(); }
uint32_t VideoPlayModule::appId() { return downlink::ownAppId(); }

uint32_t VideoPlayModule::sendMsg2Avp(uint32_t uri, const mediaSox::Marshallable& msg) {
    LinkModule* lm = LinkModule::instance();
    return lm != nullptr ? lm->sendMsg2Avp(uri, msg, false) : 0;
}

uint32_t VideoPlayModule::sendMsg2AvpOn(uint32_t uri, const mediaSox::Marshallable& msg, bool udp) {
    LinkModule* lm = LinkModule::instance();
    return lm != nullptr ? lm->sendMsg2Avp(uri, msg, udp) : 0;
}

bool VideoPlayModule::isUdpCloseRecently(uint32_t now) {
    LinkModule* lm = LinkModule::instance();
    return lm != nullptr && lm->isAvpLinkUdpCloseRecently(now);
}

bool VideoPlayModule::isAvpLinkReady(bool udp) {
    LinkModule* lm = LinkModule::instance();
    return lm != nullptr && lm->isAvpLinkReady(udp ? 1 : 0);
}

bool VideoPlayModule::isUdpRecvTimeout() {
    LinkModule* lm = LinkModule::instance();
    AvpLinkStaticsGeneral* general = lm != nullptr ? lm->avpLinkStaticsGeneral() : nullptr;
    return general != nullptr && general->isUdpRecvTimeout();
}

bool VideoPlayModule::isUplinkBandwidthShort() {
    MediaChatState* chat = MediaChatState::instance();
    return chat != nullptr && chat->isVideoUploading() && m_parent != nullptr && !m_parent->isBandWidthEnough();
}

bool VideoPlayModule::canSendDownlinkResend(uint32_t) { return m_resendLimit.canSendDownlinkResend(tick()); }

uint32_t VideoPlayModule::getDownlinkRTO() {
    RTOCalculator* r = RTOCalculator::instance();
    return r != nullptr ? r->getDownlinkRTO() : 80;
}

uint32_t VideoPlayModule::getDevRttVar() {
    RTOCalculator* r = RTOCalculator::instance();
    return r != nullptr ? r->getDevRttVar() : 20;
}

uint32_t VideoPlayModule::getMaxAliveTime() {
    RTOCalculator* r = RTOCalculator::instance();
    return r != nullptr ? r->getMaxAliveTime() : 5000;
}
