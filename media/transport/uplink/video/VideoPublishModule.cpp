#include "media/transport/uplink/video/VideoPublishModule.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "media/transport/bridge/BridgeModule.h"
#include "media/transport/bridge/NotifyEvent.h"
#include "media/transport/common/log/Logger.h"
#include "media/transport/common/net/MediaUtils.h"
#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/common/streaminfo/StreamInfoHelper.h"
#include "media/transport/common/tools/DistributionLogger.h"
#include "media/transport/common/tools/PooledStrStream.h"
#include "media/transport/common/utils/AVUtils.h"
#include "media/transport/common/utils/FrameUtils.h"
#include "media/transport/common/utils/TimeSyncImp.h"
#include "media/transport/common/protocol/LinkStatMsgs.h"
#include "media/transport/common/protocol/StreamStatusMsgs.h"
#include "media/transport/extend/handle/PlayModule.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/extend/handle/StatModule.h"
#include "media/transport/extend/handle/VideoGlobalStatics.h"
#include "media/transport/uplink/common/IPublishModuleParent.h"
#include "media/transport/uplink/common/SendFlowMonitor.h"
#include "media/transport/uplink/common/UplinkPools.h"
#include "media/transport/uplink/common/UplinkSupport.h"
#include "media/transport/uplink/video/VideoInteractor.h"
#include "media/transport/uplink/video/BandWidthEstimator.h"
#include "media/transport/uplink/video/BandWidthManager.h"
#include "media/transport/uplink/video/ChannelMetaDataManager.h"
#include "media/transport/uplink/video/FECStatistics.h"
#include "media/transport/uplink/video/FullPathBandWidthEstimator.h"
#include "media/transport/uplink/video/PublishMetaDataHandler.h"
#include "media/transport/uplink/video/PublishRateCalctor.h"
#include "media/transport/uplink/video/PublisherLossNotifier.h"
#include "media/transport/uplink/video/ULStreamConfiger.h"
#include "media/transport/links/base/LinkBaseStatics.h"
#include "media/transport/uplink/video/VideoDropFrameHelper.h"
#include "media/transport/uplink/video/VideoForwardManager.h"
#include "media/transport/uplink/video/VideoRSFECSender.h"
#include "media/transport/uplink/video/VideoSender.h"
#include "media/transport/uplink/video/VideoUpLossRateCalctor.h"
#include "media/transport/uplink/video/VideoUplinkMsgs.h"
#include "media/transport/uplink/video/VideoUploadPreparer.h"
#include "media/transport/uplink/video/VideoUploadStatics.h"
#include "media/transport/uplink/video/VideoPublishStatusStatics.h"
#include "media/transport/uplink/video/media_opt_util.h"

using namespace protocol::media;
using video_uplink::appId;
using video_uplink::isAfter;

namespace {
const char* const kUploadTag = "[videoUpload]";
const char* const kBitRateTag = "[videoBitRate]";
constexpr uint64_t kNoStream = 0xFFFFFFFFFFFFFFFFull;

NotifyEvent* notifier() {
    BridgeModule* b = BridgeModule::instance();
    return b != nullptr ? b->notify() : nullptr;
}
uint32_t myUid() {
    UserInfo* u = UserInfo::instance();
    return u != nullptr ? u->getUid() : 0;
}
bool rtmpMode() {
    RuntimeStatus* r = RuntimeStatus::instance();
    return r != nullptr && r->isRtmpPublishMode();
}
bool useCRControl() {
    AppConfig* a = uplink::appConfig();
    return a != nullptr && a->isUseCRControl();
}
uint32_t configOr0(const LiveStreamInfo& live, uint32_t key) {
    uint32_t v = live.getLiveConfigValue(key);
    return v == 0xFFFFFFFFu ? 0 : v;
}
}  // namespace

VideoPublishModule::VideoPublishModule(IPublishModuleParent* parent) : m_parent(parent) {
    uint32_t now = uplink::tickCount();
    // The four pools the uplink shares go with this module, whoever made
    // them: the engine's bridge makes the frame records' pool first, and it
    // takes and gives back records one by one once the pool is gone (the
    // engine stops the encoder's callbacks and the task thread before it
    // deletes the uplink, so no record is in flight then).
    uplink_pools::create<QVideoUploadData>(200, 600);
    uplink_pools::create<PLiveVideoStreamDataUp>(200, 600);
    uplink_pools::create<PLiveVideoSimpStreamDataUp>(200, 600);
    uplink_pools::create<VideoRSFECData>(200, 600);
    // The packet and compact parity pools are this module's only when it
    // made them.
    m_createdPools.packets = uplink_pools::create<VideoUpPacket>(200, 2000);
    m_createdPools.simpParity = uplink_pools::create<PLiveVideoSimpRSFECData>(16, 64);
    VideoIFrameWaiter::create();
    m_metaData = std::make_unique<PublishMetaDataHandler>();
    m_channelMetaData = std::make_unique<ChannelMetaDataManager>();
    m_uploadStatics = std::make_unique<VideoUploadStatics>(this);
    m_distLogger = std::make_unique<DistributionLogger>(1000, 6);
    m_sender = std::make_unique<VideoSender>(this);
    m_preparer = std::make_unique<VideoUploadPreparer>(this);
    m_bandWidthManager = std::make_unique<BandWidthManager>(this);
    m_lossProtection = std::make_unique<VCMLossProtectionLogic>(now);
    m_fecStatistics = std::make_unique<FECStatistics>(this);
    m_lossNotifier = std::make_unique<PublisherLossNotifier>(this);
    m_statusStatics = std::make_unique<VideoPublishStatusStatics>(this);
    m_forwardManager = std::make_unique<VideoForwardManager>(this);
}

VideoPublishModule::~VideoPublishModule() {
    if (m_publishing) {
        sendStopPublishToAvp();
        stopPublishVideo();
        resetPublishParameters();
    }
    m_statusStatics.reset();
    m_lossNotifier.reset();
    m_fecStatistics.reset();
    m_lossProtection.reset();
    m_bandWidthManager.reset();
    m_preparer.reset();
    m_sender.reset();
    m_distLogger.reset();
    m_uploadStatics.reset();
    m_channelMetaData.reset();
    m_metaData.reset();
    m_forwardManager.reset();
    VideoIFrameWaiter::release();
    if (m_createdPools.simpParity) uplink_pools::destroy<PLiveVideoSimpRSFECData>();
    if (m_createdPools.packets) uplink_pools::destroy<VideoUpPacket>();
    uplink_pools::destroy<VideoRSFECData>();
    uplink_pools::destroy<PLiveVideoSimpStreamDataUp>();
    uplink_pools::destroy<PLiveVideoStreamDataUp>();
    uplink_pools::destroy<QVideoUploadData>();
    Logger::m_instance.logger(2, "%u end of VideoPublishModule destruction", appId());
}

void VideoPublishModule::init() {
    m_sender->createVideoSendPolicy();
    m_bandWidthManager->init();
    m_p2pPingSeq = 0;
}

// ---- Stream id, start and stop ----

void VideoPublishModule::setStreamId(uint32_t action) {
    AppIdInfo* app = AppIdInfo::instance();
    LiveStreamInfo& live = m_info.getLiveStream();
    if (action == 2) {
        m_bandWidthManager->getFullPathBandWidthEstimator()->onStreamStop(live.getStreamId());
        live.setStreamId(kNoStream);
        if (app != nullptr) app->setUploadStreamId(kNoStream);
        return;
    }
    uint64_t id = (uint64_t{myUid()} << 32) | uplink::tickCount();
    if (app != nullptr && id == app->getLastUploadStreamId()) ++id;
    if (app != nullptr) {
        app->setLastUploadStreamId(id);
        app->setUploadStreamId(id);
    }
    live.setStreamId(id);
    m_bandWidthManager->getFullPathBandWidthEstimator()->onStreamPublish(id);
}

void VideoPublishModule::loadPublishParameters() {
    const LiveStreamInfo& live = m_info.getLiveStream();
    m_bitRate = configOr0(live, LiveStreamInfo::kCodeRate) * 1000;
    m_frameRate = configOr0(live, LiveStreamInfo::kFrameRate);
    m_width = configOr0(live, LiveStreamInfo::kFrameWidth);
    m_height = configOr0(live, LiveStreamInfo::kFrameHeight);
    m_encodeType = configOr0(live, LiveStreamInfo::kEncodeType);
    m_publishId = configOr0(live, LiveStreamInfo::kPublishId);
    m_notifiedBitRate = m_bitRate;
    m_publishMode = 0;
}

void VideoPublishModule::resetPublishParameters() {
    m_publishId = 0;
    m_svc = false;
    m_encodeType = 0;
    m_bitRate = m_frameRate = m_width = m_height = 0;
    m_notifiedBitRate = m_publishMode = 0;
    m_info.resetPublishStreamInfo();
}

void VideoPublishModule::startPublishVideoInLive(QLiveStartVideoPublish* request) {
    if (request == nullptr) return;
    Logger::m_instance.logger(2, "%s onLiveStartVideoPublish: %u %s, config.size=%u, group.size=%u.", kUploadTag,
                              request->appId, request->streamName.c_str(),
                              static_cast<uint32_t>(request->configs.size()),
                              static_cast<uint32_t>(request->groups.size()));
    UserInfo* user = UserInfo::instance();
    if (user == nullptr || !user->isInAnchorSys()) {
        if (NotifyEvent* n = notifier()) n->notifyPublishStatusInLive(request->streamName, 4);
        Logger::m_instance.logger(10, "%s onLiveStartVideoPublish:%s not in anchor sys.", kUploadTag,
                                  request->streamName.c_str());
        VideoInteractor* vi = m_parent != nullptr ? m_parent->getVideoInteractor() : nullptr;
        if (vi != nullptr) vi->updateCheckStreamStatus(1, 4);
        return;
    }
    uint32_t app = request->appId != 0 ? request->appId : appId();
    m_info.setPublishAsStreamName(request->publishAsStreamName);
    LiveStreamInfo& live = m_info.getLiveStream();
    live.setAppId(app);
    live.setStreamName(request->streamName);
    live.setLiveStreamConfigs(request->configs);
    for (const std::string& name : request->groups) {
        LiveGroupInfo group(app, name);
        m_info.setDestGroup(group.getGroupKey(), group);
    }
    if (LinkModule* l = LinkModule::instance()) l->checkStartAvpLink();
    if (m_publishing) return;
    loadPublishParameters();
    startPublishVideo();
}

void VideoPublishModule::startPublishVideo() {
    m_sender->onCodeRateChanged(false);
    m_lossProtection->updateResolution(static_cast<uint16_t>(m_width.load()), static_cast<uint16_t>(m_height.load()));
    m_preparer->resetSeqInfo();
    m_uploadStatics->resetVideoSeq();
    if (VideoIFrameWaiter* w = VideoIFrameWaiter::instance()) w->resetVideoIFrameWaiter();
    setStreamId(1);
    m_publishing = true;
    m_expectFirstIFrame = true;
    m_ready = false;
    m_publishStatus = 0;
    m_authResult = 255;
    m_sender->reset();
    if (SendFlowMonitor* m = m_parent != nullptr ? m_parent->getSendFlowMonitor() : nullptr) m->resetSendFlowMonitor();
    m_sender->setLastSendPacketStamp(0);
    m_sender->updateVideoSendInterval();
    uint32_t now = uplink::tickCount();
    if (VideoGlobalStatics* gs = VideoGlobalStatics::instance()) gs->onStartPublish(now);
    m_statusStatics->onStartPublish(now);
    updateCodeRateControl();
    if (!rtmpMode()) announceStart(now);
    m_bandWidthManager->onPublishStatusChange();
    m_bandWidthManager->reset();
    m_distLogger->reset();
    m_lossNotifier->resetPublisherLossNotifier();
    {
        std::lock_guard<std::recursive_mutex> g(m_sender->mutex());
        m_sender->getPublishRateCalctor()->resetPublishRateCalctor();
    }
    ConfigModule* c = ConfigModule::instance();
    if (c != nullptr && c->video() != nullptr) c->video()->updateP2pSwitch();
}

void VideoPublishModule::announceStart(uint32_t now) {
    if (RuntimeStatus* r = RuntimeStatus::instance()) r->setPublishMode(1);
    sendStartPublishInLive();
    sendSpeakerStreamConfigInLive();
    sendSpeakerStreamConfig();
    notifyForwardConfig();
    m_lastNotifyStamp = now;
}

void VideoPublishModule::notifyForwardConfig() {
    if (m_forwardManager->isNeedForward() && m_forwardManager->isEnableSidForward() && m_publishing)
        m_forwardManager->sendForwardCfgToVp(false);
}

void VideoPublishModule::stopPublishVideoInLive() {
    if (!m_publishing) return;
    sendStopPublishToAvp();
    stopPublishVideo();
    resetPublishParameters();
}

void VideoPublishModule::sendStopPublishToAvp() {
    if (!m_publishing) return;
    const LiveStreamInfo& live = m_info.getLiveStream();
    PLiveStopPublishStream msg;
    msg.speakuid = myUid();
    msg.appid = appId();
    msg.streamId = live.getStreamId();
    msg.streamKey = live.getStreamKey();
    for (const auto& [name, group] : m_info.getDestGroups()) msg.groupKey.insert(group.getGroupKey());
    if (LinkModule* l = LinkModule::instance()) l->sendMsg2Avp(mediaUri::PLiveStopPublishStream, msg, false);
    const uint32_t now = uplink::tickCount();
    // The last upload report of the stream goes out while its figures are still there.
    StatModule* stat = StatModule::instance();
    VideoStatics* video = stat != nullptr ? stat->video() : nullptr;
    if (VideoQualityStatics* q = video != nullptr ? video->getQualityStatics() : nullptr) q->onStopPublishInLive(now);
    Logger::m_instance.logger(2, "%s PublishManager::sendStopPublishInLive time[%u].", kUploadTag, now);
}

void VideoPublishModule::stopPublishVideo() {
    m_codeRateChanges = 0;
    m_prepareFailures = 0;
    m_lastNotifyStamp = 0;
    // The next stream's first cycle reports at once, however soon it starts.
    m_lastUser2ServerStamp = 0;
    setStreamId(2);
    if (VideoGlobalStatics* gs = VideoGlobalStatics::instance()) {
        gs->onStopPublish();
        gs->setFirstFrameTime(0xFFFFFFFFu);
        gs->setRequestIFrameTime(0xFFFFFFFFu);
        gs->setFirstIFrameTime(0xFFFFFFFFu);
    }
    m_statusStatics->onStopPublish();
    if (VideoIFrameWaiter* w = VideoIFrameWaiter::instance()) w->resetVideoIFrameWaiter();
    m_publishing = false;
    m_authResult = 255;
    m_expectFirstIFrame = true;
    m_pendingLiveStatus = true;
    m_firstFrameRecorded = false;
    m_ready = false;
    m_publishStatus = 0;
    m_sender->reset();
    m_preparer->resetSeqInfo();
    m_uploadStatics->reset();
    m_bandWidthManager->onPublishStatusChange();
    m_bandWidthManager->reset();
    m_burst.clear();
    // The next start sends every target as new, with fresh stream ids; the
    // stream is marked stopped before the targets let go of theirs.
    m_forwardManager->resetStreamId();
    m_lastSpeakerConfig = PSpeakerStreamConfig();
    m_forwardManager->resetLastForwardCfg();
    ConfigModule* c = ConfigModule::instance();
    if (c != nullptr && c->video() != nullptr) c->video()->setFetchVideoProxyType(3);
    if (!rtmpMode())
        if (RuntimeStatus* r = RuntimeStatus::instance()) r->setPublishMode(0);
    if (c != nullptr && c->video() != nullptr) c->video()->updateP2pSwitch();
}

void VideoPublishModule::onLeaveChannel() {
    m_channelMetaData->clearChannelMetaData();
    stopPublishVideoInLive();
    m_metaData->resetMetaDataHandler();
}

// ---- Publish status and announcements ----

void VideoPublishModule::onLiveRecvPublishStatus(const std::string& streamKey, uint32_t status, uint8_t authStatus,
                                                 bool notifyStream, uint32_t streamIndex) {
    LiveStreamInfo& live = m_info.getLiveStream();
    if (streamKey != live.getStreamKey()) return;
    m_authResult = authStatus;
    m_ready = status == 200 && authStatus == 0;
    if (streamIndex != 0xFFFFFFFFu) live.setStreamIndex(streamIndex);
    m_publishStatus = static_cast<uint8_t>(status);
    if (!m_ready) {
        uint32_t code = status == 200 ? 3 : 2;
        uint32_t app = 0;
        std::string name;
        StreamInfoHelper::parseKey(streamKey, app, name);
        if (NotifyEvent* n = notifier()) n->notifyPublishStatusInLive(name, code);
        VideoInteractor* vi = m_parent != nullptr ? m_parent->getVideoInteractor() : nullptr;
        if (vi != nullptr) vi->updateCheckStreamStatus(1, code);
        Logger::m_instance.logger(3, "%s %s(type:%u) fail to publish status %u authStatus %hhu", kUploadTag,
                                  streamKey.c_str(), 1u, status, authStatus);
        return;
    }
    if (notifyStream) sendNotifyStream(uplink::tickCount());
}

void VideoPublishModule::sendNotifyStream(uint32_t now) {
    if (m_publishing) {
        if (m_publishStatus == 200) {
            sendSpeakerStreamConfigInLive();
            sendSpeakerStreamConfig();
        } else {
            Logger::m_instance.logger(2, "%s video stream publish status is not succ", kUploadTag);
        }
    }
    m_lastNotifyStamp = now;
    notifyForwardConfig();
}

void VideoPublishModule::onLoginProxySuccess() {
    if (m_publishing) announceStart(uplink::tickCount());
}

void VideoPublishModule::sendNotifyRtmpStream() {
    if (!m_publishing) return;
    AppIdInfo* app = AppIdInfo::instance();
    if (app == nullptr || app->getRtmpStatus() == 0xFFFFFFFFu) return;
    PRTMPNotifyStream msg;
    UserInfo* user = UserInfo::instance();
    msg.uid = myUid();
    msg.appId = app->getAppId();
    msg.sid = user != nullptr ? user->getSid() : 0;
    msg.subSid = user != nullptr ? user->getSubSid() : 0;
    msg.rtmpStatus = app->getRtmpStatus();
    app->getRtmpCdn(msg.cdn);
    Logger::m_instance.logger(2, "%s VideoPublishModule sendNotifyRtmpStream. appId = %u, bStart = %s", "[rtmpStream]",
                              app->getAppId(), app->getRtmpStatus() != 0 ? "true" : "false");
    if (LinkModule* l = LinkModule::instance()) l->sendMsg2Avp(mediaUri::PRTMPNotifyStream, msg, false);
}

void VideoPublishModule::assembleMetaDatas(std::map<uint8_t, uint32_t>& out) {
    // The defaults first, so that the handler's default keys other than the
    // module's own (17, 255) go out as the handler has them.
    PublishMetaDataHandler::setDefaultMetaDatas(out);
    std::map<uint8_t, uint32_t> mine;
    m_metaData->getMyMetaData(mine);
    for (auto& [k, v] : mine) out[k] = v;
    AppConfig* app = uplink::appConfig();
    VideoProxyConfig* proxy = uplink::videoProxyConfig();
    ConfigModule* c = ConfigModule::instance();
    VideoConfig* video = c != nullptr ? c->video() : nullptr;
    UserInfo* user = UserInfo::instance();
    AppIdInfo* ids = AppIdInfo::instance();
    uint32_t total = app != nullptr ? app->getTotalCodeRate() : 0;
    out[7] = m_notifiedBitRate;
    out[8] = proxy != nullptr ? proxy->getMobilePublishMinBitRate() : 300000;
    out[9] = total;
    out[10] = total;
    out[11] = m_width * 65536 + m_height;
    out[12] = m_frameRate;
    out[16] = static_cast<uint32_t>(ids != nullptr ? ids->getUploadStreamId() : 0);
    out[36] = user != nullptr ? user->getSid() : 0;
    out[38] = video != nullptr ? video->getPublisherMaxBitRate() : 0;
    out[39] = appId();
    out[42] = MediaUtils::GetClientType();
    out[46] = m_encodeType;
    out[47] = 0;
    out[49] = 0;
    out[50] = 0;
    out[101] = m_publishMode;
}

bool VideoPublishModule::compareSpeakerConfig(PSpeakerStreamConfig& a, const PSpeakerStreamConfig& b) {
    auto& am = a.metaInfo.metaDatas;
    const auto& bm = b.metaInfo.metaDatas;
    auto it = bm.find(54);
    // The version is not content: a takes b's (0 when b has none), so a
    // last configuration without a version never equals a new one.
    am[54] = it != bm.end() ? it->second : 0;
    if (am != bm) return false;
    if (a.channelConfigs.size() != b.channelConfigs.size()) return false;
    auto ib = b.channelConfigs.begin();
    for (auto ia = a.channelConfigs.begin(); ia != a.channelConfigs.end(); ++ia, ++ib)
        if (ia->first != ib->first || ia->second.configs != ib->second.configs) return false;
    return true;
}

void VideoPublishModule::checkIndexSpeakerConfig(PSpeakerStreamConfig& cfg) {
    if (compareSpeakerConfig(cfg, m_lastSpeakerConfig)) return;
    auto it = m_lastSpeakerConfig.metaInfo.metaDatas.find(54);
    uint32_t version = it != m_lastSpeakerConfig.metaInfo.metaDatas.end() ? it->second + 1 : 1;
    cfg.metaInfo.metaDatas[54] = version;
    Logger::m_instance.logger(2, "%s SpearkerConfig update ver to %u", kUploadTag, version);
    m_lastSpeakerConfig = cfg;
}

void VideoPublishModule::sendSpeakerStreamConfig() {
    std::map<uint8_t, uint32_t> meta;
    assembleMetaDatas(meta);
    LogText text;
    *text << "rawMetaDatas[";
    for (const auto& [k, v] : meta) *text << static_cast<unsigned int>(k) << "-" << v << " ";
    *text << "]";
    Logger::m_instance.logger(2, "anchor send config: %s", text->str());
    PSpeakerStreamConfig cfg;
    UserInfo* user = UserInfo::instance();
    AppIdInfo* ids = AppIdInfo::instance();
    cfg.uid = myUid();
    cfg.subSid = user != nullptr ? user->getSubSid() : 0;
    cfg.appId = appId();
    cfg.publishId = m_publishId;
    cfg.streamId = ids != nullptr ? ids->getUploadStreamId() : 0;
    cfg.metaInfo.reserved = 0;
    for (const auto& [k, v] : meta) cfg.metaInfo.metaDatas[k] = v;
    LogText channels;
    ULStreamConfiger::assembleChannelCfgs(cfg.channelConfigs, meta, *m_channelMetaData, *channels);
    checkIndexSpeakerConfig(cfg);
    if (LinkModule* l = LinkModule::instance()) l->sendMsg2Avp(mediaUri::PSpeakerStreamConfig, cfg, false);
    Logger::m_instance.logger(2,
                              "%s %u send stream config %u-%u, bitRate %u fps %u channelConfigs size %u, Publishid:%u "
                              "channelIds[%s",
                              kUploadTag, appId(), static_cast<uint32_t>(cfg.streamId >> 32),
                              static_cast<uint32_t>(cfg.streamId), meta[7], m_frameRate.load(),
                              static_cast<uint32_t>(cfg.channelConfigs.size()), m_publishId, channels->str());
}

void VideoPublishModule::onSpeakerStreamCfgsRes(PSpeakerStreamConfigRes& res) {
    Logger::m_instance.logger(
        2, "%s %u %u %u recv speaker stream configure res.(publishid %u streamid 0x%llx pubstatus %u auth %hhu->%hhu)",
        kUploadTag, res.appId, res.uid, res.subSid, res.publishId, static_cast<unsigned long long>(res.streamId),
        res.pubStatus, m_authResult.load(), res.auth);
    AppIdInfo* ids = AppIdInfo::instance();
    if (ids == nullptr || res.streamId != ids->getUploadStreamId()) {
        m_forwardManager->onSpeakerStreamCfgsRes(res);  // a forwarded channel's
        return;
    }
    m_authResult = res.auth;
    m_ready = res.pubStatus == 200;
    if (res.pubStatus == 200) return;
    Logger::m_instance.logger(3, "%s fail to publish, status %u publishId %u;", kUploadTag, res.pubStatus,
                              res.publishId);
    if (NotifyEvent* n = notifier()) n->notifyPublishStatus(0);
    // Each refusal is answered by one new send, so the exchange runs at the
    // pace of the proxy's answers.
    sendSpeakerStreamConfig();
}

void VideoPublishModule::assembleVideoMetaDatasInLive(std::map<uint16_t, uint32_t>& out) {
    AppConfig* app = uplink::appConfig();
    ConfigModule* c = ConfigModule::instance();
    VideoConfig* video = c != nullptr ? c->video() : nullptr;
    out[2004] = static_cast<uint32_t>(getStreamId());
    out[2005] = m_notifiedBitRate;
    out[2007] = video != nullptr ? video->getPublisherMaxBitRate() : 0;
    out[2008] = MediaUtils::GetClientType();
    out[2011] = app != nullptr ? app->getTotalCodeRate() : 0;
}

void VideoPublishModule::sendStartPublishInLive() {
    const LiveStreamInfo& live = m_info.getLiveStream();
    PLiveStartPublish msg;
    msg.speakeruid = myUid();
    msg.appid = appId();
    msg.isPublishAsName = m_info.isPublishAsStreamName() ? 1 : 0;
    msg.streamid = live.getStreamId();
    msg.streamKey = live.getStreamKey();
    for (const auto& [name, group] : m_info.getDestGroups()) msg.groupKey.insert(group.getGroupKey());
    assembleVideoMetaDatasInLive(msg.config);
    live.getLiveStreamConfig(msg.config);
    if (LinkModule* l = LinkModule::instance()) l->sendMsg2Avp(mediaUri::PLiveStartPublish, msg, false);
}

void VideoPublishModule::sendSpeakerStreamConfigInLive() {
    const LiveStreamInfo& live = m_info.getLiveStream();
    if (live.getStreamId() == kNoStream) return;
    PLiveNotifyPublishStatus msg;
    msg.appid = appId();
    msg.speakuid = myUid();
    msg.streamKey = live.getStreamKey();
    msg.streamId = live.getStreamId();
    assembleVideoMetaDatasInLive(msg.status);
    live.getLiveStreamConfig(msg.status);
    if (LinkModule* l = LinkModule::instance()) l->sendMsg2Avp(mediaUri::PLiveNotifyPublishStatus, msg, false);
}

// ---- Ticks ----

void VideoPublishModule::onTimeout(uint32_t count, uint32_t now) {
    if (m_publishing) {
        if (!rtmpMode() && (m_lastNotifyStamp == 0 || now - m_lastNotifyStamp >= 5000)) sendNotifyStream(now);
        cycleSendUser2ServerData(now);
        m_lossNotifier->onTimeout(now);
        m_sender->onTimeout(count, now);
        m_uploadStatics->onTimeout(now);
        m_statusStatics->onTimeOut(count, now);
        m_bandWidthManager->onTimeout(count, now);
        VCMLossProtectionLogic::Inputs in;
        in.bandwidth = m_bandWidthManager->getBandWidthEstimator()->getBandWidth();
        in.rtt = m_sender->getSmoothRtt();
        VideoLinkQuality* q = video_uplink::linkQuality();
        in.loss = q != nullptr ? static_cast<float>(q->getUplinkLossRate(200)) : 0.0f;
        in.frameRate = m_frameRate;
        m_lossProtection->checkNetWorkStatus(in, now, m_sender.get());
        m_fecStatistics->calcFlows();
        m_fecStatistics->showInfo(count, m_bandWidthManager->getBandWidthEstimator()->getBandWidth());
        checkCurrentCodeRate(now);
        LogText text;
        if (m_distLogger->checkCycle(*text, now)) printDistribution(*text, now);
        if (NotifyEvent* n = notifier()) n->notifyPublishRealBitrate(m_statusStatics->getDurationAckFlow());
        sendSpeakerTimeInfo(count, now);
        sendP2pVideoPing(count);
    }
    checkLowDelayHold(now);
    ++m_handledTicks;
}

void VideoPublishModule::onTaskRun(uint32_t now) {
    if (!m_publishing) return;
    m_sender->onTaskRun(now);
    m_uploadStatics->calcUnAckResentByMaxDelay(now);
}

// Called when the distribution had a line due; its text is empty while the
// log is silent, and the counts start again either way.
void VideoPublishModule::printDistribution(StrStream& text, uint32_t now) {
    if (!text.empty())
        Logger::m_instance.logger(2, "%s %u codeRateChange %u preFailCnt %u %s now %u", kUploadTag, appId(),
                                  m_codeRateChanges.load(), m_prepareFailures.load(), text.str(), now);
    m_codeRateChanges = 0;
    m_prepareFailures = 0;
}

// ---- The upload path ----

void VideoPublishModule::releaseFrame(QVideoUploadData* frame) {
    AVUtils::freeBuffer(frame->data);
    frame->data = nullptr;
}

bool VideoPublishModule::isVideoChannelReady() {
    LinkModule* l = LinkModule::instance();
    return l != nullptr && (l->isAvpLinkReady(0) || l->isAvpLinkReady(1));
}

void VideoPublishModule::sendPacketInfo(QVideoUploadData* frame) {
    if (frame == nullptr) return;
    if (!m_svc && frame->svcTid != 0) {
        m_svc = true;
        Logger::m_instance.logger(2, "streamId %lu isSvcStream %u", static_cast<unsigned long>(getStreamId()), 1u);
    }
    if (FrameUtils* fu = FrameUtils::instance()) fu->addAllocNonMemPoolBufferCnt(1);
    UserInfo* user = UserInfo::instance();
    VideoIFrameWaiter* waiter = VideoIFrameWaiter::instance();
    if (user == nullptr || !user->isMediaJoined() || (waiter != nullptr && waiter->checkWaitIFrame(frame, this))) {
        releaseFrame(frame);
        return;
    }
    if (rtmpMode()) {
        releaseFrame(frame);
        return;
    }
    if (frame->appId != appId()) {
        if (std::rand() % 200 == 0)
            Logger::m_instance.logger(2, "%s appId not the same appId %u %u in func %s", "[appIdInfo]", frame->appId,
                                      appId(), "sendPacketInfo");
        releaseFrame(frame);
        return;
    }
    uint32_t now = uplink::tickCount();
    statEncoderOutput(frame, now);
    if (!m_firstFrameRecorded.exchange(true))
        if (VideoGlobalStatics* gs = VideoGlobalStatics::instance()) gs->setFirstFrameTime(now);
    if (!m_publishing) {
        releaseFrame(frame);
        return;
    }
    if (!checkFirstIFrame(frame, now)) return;
    innerSendPacketInfo(frame, now);
}

bool VideoPublishModule::checkFirstIFrame(QVideoUploadData* frame, uint32_t now) {
    if (!m_expectFirstIFrame) return true;
    if (!isVideoChannelReady()) {
        if (VideoIFrameWaiter* w = VideoIFrameWaiter::instance()) w->setWaitIFrame(kWaitChannelNotReady, now);
        releaseFrame(frame);
        return false;
    }
    FrameUtils* fu = FrameUtils::instance();
    bool key = fu != nullptr ? fu->isVideoKeyFrame(frame->frameType) : (frame->frameType == 0 || frame->frameType == 4);
    if (!key) {
        // The stream starts with the encoder's next key frame.
        releaseFrame(frame);
        return false;
    }
    VideoGlobalStatics* gs = VideoGlobalStatics::instance();
    uint32_t start = gs != nullptr ? gs->getStartPublishTime() : 0;
    if (gs != nullptr) gs->setFirstIFrameTime(now);
    Logger::m_instance.logger(2, "%s Upload First IFrame Time %u,PublishTime %u, PublishToFirstIFrame %u.", kUploadTag,
                              now, start, now - start);
    m_expectFirstIFrame = false;
    m_bandWidthManager->setSwitchStamp(now);
    return true;
}

void VideoPublishModule::innerSendPacketInfo(QVideoUploadData* frame, uint32_t now) {
    m_sender->getVideoRSFECSender()->setPacketInfo(frame, now);
    // A start or stop on the transport thread may renumber (+1000) between
    // this read and the preparing; the number read still sorts like the
    // packets' own among every frame number the drop helper and the flow
    // queue keep, as no frame was numbered between the two.
    uint32_t frameIndex = m_preparer->getFrameIndex();
    VideoPacketList packets;
    m_preparer->prepare(frame, packets, now);
    if (packets.empty()) {
        ++m_prepareFailures;
        return;
    }
    updateFrameFrameBoundaryInfo(frameIndex, *packets.front(), now);
    for (VideoUpPacket* p : packets) m_statusStatics->onVideoPacketIn(p->seqNum, p->frameStamp, now);
    m_sender->pushVideoToSendQueue(packets, now);
}

void VideoPublishModule::updateFrameFrameBoundaryInfo(uint32_t frameIndex, const VideoUpPacket& first, uint32_t now) {
    FrameUtils* fu = FrameUtils::instance();
    uint32_t type = fu != nullptr ? fu->getVideoFrameTypeFromPackType(first.frameType, 0) : (first.frameType & 3u);
    bool key = fu != nullptr ? fu->isVideoKeyFrame(type) : type == 0;
    if (key) {
        std::lock_guard<std::recursive_mutex> g(m_sender->mutex());
        if (VideoSendPolicy* p = m_sender->getVideoSendPolicy()) p->updateIFrameSeq(frameIndex);
    }
    uint32_t firstSeq = first.frameFirstSeq;
    uint32_t last = firstSeq + 2u * first.frameNum - 2u;
    m_sender->getVideoDropFrameHelper()->updateFrameInfo(frameIndex, key, firstSeq, last);
    m_sender->getVideoUpLossRateCalctor()->onPacketBeforeSend(firstSeq, last, now);
}

void VideoPublishModule::statEncoderOutput(QVideoUploadData* frame, uint32_t now) {
    LogText text;
    if (m_distLogger->addIn(*text, m_preparer->getFrameIndex(), now)) printDistribution(*text, now);
    if (VideoGlobalStatics* gs = VideoGlobalStatics::instance()) gs->addEncodeFlow(frame->length * 8, now);
    m_uploadStatics->addEncodeFlow(frame->length);
    m_uploadStatics->addSendFrameInfo(now - frame->pts);
    m_uploadStatics->setEncodeStamp(frame->pts, now, frame->dts);
    m_lossNotifier->onUploadFrame(frame->pts);
}

void VideoPublishModule::statFrameDiscardForFlowCtrl(QVideoUploadData* frame, uint32_t now) {
    uint32_t first = 0, last = 0;
    // Reserving the numbers retypes an I frame as the P frame it travels as:
    // it is reported and counted with that type.
    m_preparer->prepareForDropFrame(frame, first, last);
    const uint32_t type = frame->frameType;
    m_sender->getVideoUpLossRateCalctor()->onDelPacketsByFlowCtrl(first, last, now);
    Logger::m_instance.logger(2, "%s stat discard frame %u frameType %u packetSeqRange[%u %u].", "[upFlowCtrl]",
                              m_preparer->getFrameIndex(), type, first, last);
    FrameUtils* fu = FrameUtils::instance();
    const uint32_t pType = fu != nullptr ? fu->getPFrameType() : 1;
    if (VideoGlobalStatics* gs = VideoGlobalStatics::instance()) gs->onFlowQueueDropFrame(type == pType);
    m_lossNotifier->addDropFrameCnt();
    std::lock_guard<std::recursive_mutex> g(m_sender->mutex());
    m_sender->getPublishRateCalctor()->onPacketDelete(first, last, now);
}

// ---- Acknowledgements and code rate ----

void VideoPublishModule::onLiveStreamDataAck(PLiveVideoStreamDataAck& ack) {
    if (!m_publishing) return;
    uint64_t local = getStreamId();
    if (ack.streamId != local) {
        Logger::m_instance.logger(2, "%s recv video ack unmatch:local %u-%u, res %u-%u ", kUploadTag,
                                  static_cast<uint32_t>(local >> 32), static_cast<uint32_t>(local),
                                  static_cast<uint32_t>(ack.streamId >> 32), static_cast<uint32_t>(ack.streamId));
        return;
    }
    handleAck(ack.seqNum, ack.stampc, ack.recvStats, ack.extentRecvStatus, ack.pkgStep, ack.bandWidth,
              ack.incomingBitRate, ack.type);
}

void VideoPublishModule::onLiveVideoSimpStreamDataUpAck(PLiveVideoSimpStreamDataUpAck& ack) {
    if (!m_publishing) return;
    uint32_t index = m_info.getLiveStream().getStreamIndex();
    if (index == 0 || index != ack.streamIndex) {
        Logger::m_instance.logger(2, "%s recv video ack streamIndex unmatch:local %u, res %u ", kUploadTag, index,
                                  ack.streamIndex);
        return;
    }
    ack.streamId = getStreamId();
    handleAck(ack.seqNum, ack.stampc, ack.recvStats, ack.extentRecvStatus, ack.pkgStep, ack.bandWidth,
              ack.incomingBitRate, ack.type);
}

void VideoPublishModule::handleAck(uint32_t seq, uint32_t stampc, uint8_t recvStats, uint64_t extent, uint8_t pkgStep,
                                   uint32_t bandWidth, uint32_t incoming, uint8_t type) {
    if (m_pendingLiveStatus) {
        std::string name = m_info.getLiveStream().getStreamName();
        if (NotifyEvent* n = notifier()) n->notifyPublishStatusInLive(name, 0);
        VideoInteractor* vi = m_parent != nullptr ? m_parent->getVideoInteractor() : nullptr;
        if (vi != nullptr) vi->updateCheckStreamStatus(1, 0);
        m_pendingLiveStatus = false;
    }
    uint32_t now = uplink::localTickCount();
    m_sender->onLiveRecvVideoAck(seq, recvStats, extent, pkgStep, now);
    VideoGlobalStatics* gs = VideoGlobalStatics::instance();
    if (gs != nullptr) gs->addAckCount();
    uint32_t rtt = now - stampc;
    if (rtt > 60000) return;
    if (gs != nullptr) gs->updateRtt(rtt);
    checkInvalidUplinkRtt(rtt, now);
    if (type == 0) {
        m_bandWidthManager->onRecvStreamDataAck(bandWidth, incoming, rtt, now, seq, stampc, recvStats, extent, pkgStep);
    } else {
        VideoProxyConfig* cfg = uplink::videoProxyConfig();
        if (cfg != nullptr && cfg->getBandWidthEstimateMode() == 3)
            m_bandWidthManager->onRecvStreamDataAckByRecover(seq, stampc);
    }
}

void VideoPublishModule::checkInvalidUplinkRtt(uint32_t rtt, uint32_t now) {
    uint32_t max = m_rttWindow.getMax(0);
    bool valid = max == 0 || (rtt <= max + 500 && !(max > 50 && rtt > 5 * max));
    if (valid) {
        m_rttWindow.add(rtt, now);
        m_sender->onAckRtt(now - rtt, rtt);
        return;
    }
    m_burst.addInvalid(rtt, now);
    if (m_burst.isBurstUnderWay() && m_burst.size() > 10) {
        std::deque<uint32_t> held;
        m_burst.getInvalidValues(held);
        for (uint32_t v : held) {
            m_rttWindow.add(v, now);
            m_sender->onAckRtt(now - v, v);
        }
        m_burst.clear();
        return;
    }
    Logger::m_instance.logger(2, "%u recv invalid up link rtt, max %u, rtt %u, consistantNum %u", appId(), max, rtt,
                              static_cast<uint32_t>(m_burst.size()));
}

void VideoPublishModule::onAckRtt(uint32_t sendStamp, uint32_t rtt) { m_sender->onAckRtt(sendStamp, rtt); }

void VideoPublishModule::onLiveVideoSimpRSFecDataAck(PLiveVideoSimpRSFECDataAck& ack, uint32_t now) {
    m_bandWidthManager->onRecvRSFecDataAck(now - ack.stampc, now, ack.firstSeq, ack.stampc, ack.recvStats, ack.curBlkId,
                                           ack.oriBlkCnt);
}

void VideoPublishModule::getVideoPublishGroupInfo(std::string& name, std::map<std::string, LiveGroupInfo>& groups) {
    name = m_info.getLiveStream().getStreamName();
    groups = m_info.getDestGroups();
}

uint32_t VideoPublishModule::getCameraSwitchTimes() { return m_uploadStatics->getCameraSwitchTimes(); }

void VideoPublishModule::updateUplinkLossRate(uint32_t sent, uint32_t recv) {
    m_uploadStatics->updateUplinkLossRate(sent, recv);
}
uint32_t VideoPublishModule::getUpLinkLossRate() { return m_uploadStatics->getUpLinkLossRate(); }
uint32_t VideoPublishModule::getUpLinkRtt() { return m_uploadStatics->getUpLinkRtt(); }
uint32_t VideoPublishModule::getUplinkTransportJitter() { return m_sender->getUplinkTransportJitter(); }
void VideoPublishModule::getStr20sSettingCodeRate(std::string& out) { m_uploadStatics->getStr20sSettingCodeRate(out); }

void VideoPublishModule::onLiveNotifyFullPathBandWidth(PLiveNotifyFullPathBandWidth& msg) {
    m_bandWidthManager->getFullPathBandWidthEstimator()->onLiveNotifyFullPathBandWidth(msg);
}

void VideoPublishModule::onTcpPing(uint32_t rtt) { m_bandWidthManager->onTcpPing(rtt); }

void VideoPublishModule::onSendVideoStreamDownAck(uint32_t bytes, uint32_t now) {
    m_bandWidthManager->onSendVideoStreamDownAck(bytes, now);
}

bool VideoPublishModule::isBandWidthEnough() {
    return m_bandWidthManager->getBandWidthEstimator()->isBandWidthEnough();
}

void VideoPublishModule::onUpdateEncoderInfo(QUpdateEncoderInfo* info) {
    if (info == nullptr) return;
    Logger::m_instance.logger(2, "%s onUpdateEncoderInfo bitRate %u frameRate %u width %u height %u", kUploadTag,
                              info->bitRate, info->frameRate, info->width, info->height);
    m_frameRate = info->frameRate;
    m_width = info->width;
    m_height = info->height;
}

void VideoPublishModule::getNetworkQualityStatics(uint32_t& loss, uint32_t& rtt, uint32_t& rttVar) {
    loss = m_uploadStatics->getUpLinkLossRate();
    rtt = m_sender->getSmoothRtt();
    rttVar = m_sender->getSmoothRttVar();
}

void VideoPublishModule::updateCodeRateControl() {
    if (!useCRControl()) {
        Logger::m_instance.logger(2, "%s updateCodeRateControl don't use BitRateEstimator control", kBitRateTag);
        return;
    }
    uint32_t min = 0, max = 0, cur = 0;
    ConfigModule* c = ConfigModule::instance();
    if (c != nullptr && c->video() != nullptr) c->video()->getCodeRateControlVals(min, max, cur);
    m_bandWidthManager->setBitRateLevel(min, max, cur);
    switchCodeRate(cur);
    Logger::m_instance.logger(2, "%s updateCodeRateControl max %u, min %u cur %u", kBitRateTag, max, min, cur);
}

void VideoPublishModule::switchCodeRate(uint32_t bitRate) {
    if (rtmpMode() || !useCRControl()) return;
    Logger::m_instance.logger(2, "%s switchCodeRate to %u", kBitRateTag, bitRate);
    uint32_t kbps = bitRate / 1000;
    if (NotifyEvent* n = notifier()) {
        n->notifrIvoduEncodeParas(0, kbps, m_frameRate);
        n->notifyDynamicBitRate(appId(), myUid(), kbps);
    }
    if (bitRate == m_bitRate) return;
    m_bitRate = bitRate;
    m_sender->onCodeRateChanged(true);
    ++m_codeRateChanges;
    m_uploadStatics->addCoderateChangeTime();
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_detectedBitRate = kbps;
    Logger::m_instance.logger(2, "%s setDetectBitRate:%u", kUploadTag, m_detectedBitRate);
}

void VideoPublishModule::checkCurrentCodeRate(uint32_t now) {
    m_lossNotifier->updateCurEncodeBitRate(m_bitRate);
    m_bandWidthManager->checkCurrentCodeRate(now);
    m_uploadStatics->updateCurEncodeBitRate(m_bitRate);
    if (SendFlowMonitor* m = m_parent != nullptr ? m_parent->getSendFlowMonitor() : nullptr)
        m->updateExpectFlowItem(m_bitRate, m_fecStatistics->getResendAndFECToNormalFlowRatio());
    if (m_lastCodeRateCheck == 0) {
        m_lastCodeRateCheck = now;
    } else if (now - m_lastCodeRateCheck >= 2000) {
        switchCodeRate(m_bitRate);
        m_lastCodeRateCheck = now;
    }
}

uint32_t VideoPublishModule::getInitialBitRate(uint32_t flag, uint32_t maxBitRate) {
    uint32_t candidate = static_cast<uint32_t>(maxBitRate * (flag != 0 ? 0.5 : 0.7));
    uint32_t detected = 0;
    {
        std::lock_guard<std::recursive_mutex> g(m_mutex);
        detected = m_detectedBitRate;
    }
    uint32_t result = detected != 0 && detected < candidate ? detected : candidate;
    Logger::m_instance.logger(2, "%s start publish:%u  %u  %u get initial bitrate %u", kUploadTag, flag, maxBitRate,
                              detected, result);
    return result;
}

void VideoPublishModule::updateVideoChattingState(bool chatting) {
    Logger::m_instance.logger(2, "%s video chatting state change to %hhu.", "[mediaChat]",
                              static_cast<unsigned char>(chatting ? 1 : 0));
    m_uploadStatics->onNotifyConversationChanged();
    m_bandWidthManager->resetLowlateBWInfo();
    VideoProxyConfig* cfg = uplink::videoProxyConfig();
    if (cfg != nullptr && cfg->isDisableLowDelayEncode()) return;
    if (chatting) {
        m_lowDelayHoldStart = 0;
        Logger::m_instance.logger(2, "%s change encodeMode from normal to lowDelay", kUploadTag);
        if (NotifyEvent* n = notifier()) n->notifyLowDelayEncodeMode(1);
    } else {
        m_lowDelayHoldStart = uplink::tickCount();
        if (m_lowDelayHoldStart == 0) m_lowDelayHoldStart = 1;
    }
}

void VideoPublishModule::checkLowDelayHold(uint32_t now) {
    if (m_lowDelayHoldStart == 0) return;
    UserInfo* u = UserInfo::instance();
    uint32_t hold = u != nullptr && u->isEnableLowLatency() ? 30000 : 10000;
    uint32_t end = m_lowDelayHoldStart + hold;
    if (isAfter(end, now)) return;
    Logger::m_instance.logger(2, "%s change encodeMode from lowDelay to normal", kUploadTag);
    if (NotifyEvent* n = notifier()) n->notifyLowDelayEncodeMode(0);
    m_lowDelayHoldStart = 0;
}

// ---- Configuration changes ----

void VideoPublishModule::onCodeRateControlChange() {
    Logger::m_instance.logger(2, "%s onCodeRateControlChange", kBitRateTag);
    updateCodeRateControl();
    m_bandWidthManager->onPublishStatusChange();
}

void VideoPublishModule::onVideoConfigChange(const ConfigChangeMap& changes) {
    // One change of the minimum bit rate runs the step once.
    if (changes.count(98) != 0 && m_publishing) onCodeRateControlChange();
    if (changes.count(49) != 0) updateCodeRateControl();
    auto k65 = changes.find(65);
    if (k65 != changes.end() && ((k65->second.oldValue ^ k65->second.newValue) & 0x8u) != 0)
        m_sender->onCodeRateChanged(false);
    auto k94 = changes.find(94);
    if (k94 != changes.end() && ((k94->second.oldValue ^ k94->second.newValue) & 0x1u) != 0)
        m_sender->onVideoSendPolicyChanged();
    checkPublisherPtsAdjustVal(changes);
}

bool VideoPublishModule::isRightPhoneInfo(const std::string& name) {
    if (name.empty()) return true;
    UserInfo* u = UserInfo::instance();
    std::string info = u != nullptr ? u->getPhoneInfo() : std::string();
    for (char& c : info) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return info.find(name) != std::string::npos;
}

void VideoPublishModule::checkPublisherPtsAdjustVal(const ConfigChangeMap& changes) {
    AppConfig* app = uplink::appConfig();
    NotifyEvent* n = notifier();
    auto adjust = [&](uint32_t key, const char* upperMaker, const char* lowerMaker) {
        auto it = changes.find(key);
        if (it == changes.end()) return;
        uint32_t d = it->second.oldValue ^ it->second.newValue;
        // The upper half is a signed 16-bit adjustment.
        uint32_t value = static_cast<uint32_t>(static_cast<int32_t>(it->second.newValue) >> 16);
        if (d >= 65536 && isRightPhoneInfo(upperMaker) && n != nullptr) n->notifyPublisherPtsAdjustVal(value);
        if ((d & 0xFFFFu) != 0 && isRightPhoneInfo(lowerMaker) && n != nullptr) n->notifyPublisherPtsAdjustVal(value);
    };
    adjust(app != nullptr && app->isCaptureScreen() ? 433 : 145, "oppo", "vivo");
    adjust(434, "xiaomi", "huawei");
}

void VideoPublishModule::onAppConfigUpdate(uint32_t key, uint32_t value) {
    (void)value;
    if ((key == 314 || key == 311) && m_publishing) onCodeRateControlChange();
}

void VideoPublishModule::setPublishConfig(uint32_t appId, const std::string& streamName,
                                          std::map<uint32_t, uint32_t>& configs) {
    (void)appId, (void)streamName;
    m_info.getLiveStream().setLiveStreamConfigs(configs);
    loadPublishParameters();
    if (m_ready) sendSpeakerStreamConfigInLive();
}

// ---- Publisher broadcast ----

void VideoPublishModule::sendBroadcastMsg(uint32_t now) {
    PLiveVideoBroadcast2 msg;
    msg.uid = myUid();
    msg.appid = appId();
    msg.streamId = getStreamId();
    m_metaData->getMyExtraBrocadcastData(msg.intData, msg.strData);
    UserInfo* user = UserInfo::instance();
    msg.strData[200] = user != nullptr ? user->getPhoneInfo() : std::string();
    msg.intData[201] = m_uploadStatics->getPublishBitRate();
    msg.intData[202] = user != nullptr ? user->getNetState() : 0;
    msg.intData[203] = m_uploadStatics->getPublishFrameRate();
    msg.intData[204] = m_uploadStatics->getPublishBitRate();
    msg.intData[205] = m_width * 65536 + m_height;
    msg.intData[206] = m_lossNotifier->rgetDropFrameCnt5s();
    {
        std::lock_guard<std::recursive_mutex> g(m_sender->mutex());
        msg.intData[207] = m_sender->getPublishRateCalctor()->getPublishRate();
    }
    VideoGlobalStatics* gs = VideoGlobalStatics::instance();
    msg.intData[208] = gs != nullptr ? gs->rgetAppBackGroundTims5s() : 0;
    msg.intData[209] = m_lossNotifier->getMaxCaptureGap(now);
    msg.intData[210] = m_lossNotifier->getMinFrameRate();
    LinkModule* link = LinkModule::instance();
    uint32_t disconnect = 0;
    for (uint32_t channel : {0u, 1u}) {
        LinkBaseStatics* st = link != nullptr ? link->avpLinkStaticsOf(channel) : nullptr;
        if (st != nullptr) disconnect = std::max(disconnect, st->rgetDisconnectTotalTime5s(now));
    }
    msg.intData[211] = disconnect;
    if (link != nullptr) link->sendMsg2Avp(mediaUri::PLiveVideoBroadcast2, msg, false);
}

// ---- Periodic reports ----

uint32_t VideoPublishModule::resendJitter() {
    uint32_t j = m_sender->getUplinkTransportJitter();
    VideoProxyConfig* cfg = uplink::videoProxyConfig();
    uint32_t r = cfg != nullptr ? cfg->getUplinkResendJitterRedundancy() : 40;
    // A real division: with redundancy 50 and jitter 40 the second term is 60.
    uint32_t byRedundancy = static_cast<uint32_t>((r / 100.0 + 1.0) * j);
    return std::max(m_sender->getUplinkRTO() + j, byRedundancy);
}

void VideoPublishModule::sendSpeakerTimeInfo(uint32_t count, uint32_t now) {
    if (count % 3 != 0 || !m_publishing) return;
    TimeSyncImp* ts = TimeSyncImp::instance();
    uint32_t uid = myUid();
    if (ts == nullptr || !ts->isFinishSync(uid)) return;
    PLiveVideoSyncSpeakerTime msg;
    msg.uid = uid;
    msg.appid = appId();
    ts->getNtpInfoByUid(uid, msg.localTime, msg.osTime);
    msg.codeRate = static_cast<uint16_t>(m_bitRate / 1000);
    (void)now;  // acks are stamped with the local tick
    bool alive = m_uploadStatics->isRecvAckRecently(1500, uplink::localTickCount());
    uint32_t jitter = resendJitter();
    msg.metaDatas[223] = alive ? 1 : 0;
    msg.metaDatas[229] = jitter;
    msg.streamName = m_info.getLiveStream().getStreamName();
    msg.streamIds[getStreamId()] = 0;
    if (LinkModule* l = LinkModule::instance()) l->sendMsg2Avp(mediaUri::PLiveVideoSyncSpeakerTime, msg, false);
    Logger::m_instance.logger(2, "%s %u send live ntptime to proxy, localtime %u, osTime %u, resendJitter %u %s",
                              "[timeSync]", appId(), msg.localTime, msg.osTime, jitter,
                              alive ? "video alive" : "video not alive");
}

void VideoPublishModule::sendP2pVideoPing(uint32_t count) {
    if (count % 3 != 0 || !m_publishing) return;
    ++m_p2pPingSeq;
    LinkModule* link = LinkModule::instance();
    AvpLinkStaticsGeneral* st = link != nullptr ? link->avpLinkStaticsGeneral() : nullptr;
    uint32_t rtt = std::min(st != nullptr ? st->getPingRtt() : 0u, 65535u);
    uint32_t jitter = std::min(m_sender->getUplinkTransportJitter(), 65535u);
    PLiveP2PVideoPing msg;
    msg.uid = myUid();
    msg.appid = appId();
    msg.streamId = getStreamId();
    msg.serial = m_p2pPingSeq;
    msg.measureType = 1;
    PLiveMeasureValueType hop;
    hop.hopId = 0;
    hop.value = jitter * 65536 + rtt;
    msg.hops.push_back(hop);
    msg.streamKey = m_info.getLiveStream().getStreamKey();
    if (link != nullptr) link->sendMsg2Avp(mediaUri::PLiveP2PVideoPing, msg, false);
    if (m_p2pPingSeq % 10 == 1)
        Logger::m_instance.logger(2, "%u send live p2pVideoPing to VideoProxy, rtt %u, rttDelta %u", appId(), rtt,
                                  jitter);
    m_uploadStatics->updateUplinkRtt(rtt);
}

void VideoPublishModule::cycleSendUser2ServerData(uint32_t now) {
    uint32_t uid = myUid();
    if (rtmpMode()) {
        Logger::m_instance.logger(2, "%s %u no user-to-server report in RTMP publish mode", kUploadTag, uid);
        return;
    }
    if (m_lastUser2ServerStamp != 0 && isAfter(m_lastUser2ServerStamp + 3000, now)) return;
    m_lastUser2ServerStamp = now;
    if (m_parent == nullptr) return;
    std::map<uint64_t, SyncRenderInfo> infos;
    m_parent->getSyncRenderInfos(infos);
    if (infos.empty()) {
        Logger::m_instance.logger(2, "%s %u render info map is empty", kUploadTag, uid);
        return;
    }
    uint64_t audioId = m_parent->getAudioPublishStreamId();
    std::string audioName = m_parent->getAudioPublishStreamName();
    VideoInteractor* vi = m_parent->getVideoInteractor();
    uint32_t baseLine = vi != nullptr ? vi->getBaseLineUid() : 0;
    LinkModule* link = LinkModule::instance();
    for (const auto& [streamId, info] : infos) {
        uint32_t renderUid = static_cast<uint32_t>(streamId >> 32);
        if (renderUid != baseLine) {
            Logger::m_instance.logger(2, "%s %u base line uid %u, render stream uid %u", kUploadTag, uid, baseLine,
                                      renderUid);
            continue;
        }
        if (info.renderStamp == 0 || info.captureStamp == 0) continue;
        PLiveUser2ServerData msg;
        msg.uid = uid;
        msg.appid = appId();
        msg.user2ServerDataUint[1] = info.renderStamp;
        msg.user2ServerDataUint[2] = info.captureStamp;
        msg.streamId = getStreamId();
        msg.streamName = m_info.getLiveStream().getStreamName();
        if (link != nullptr) link->sendMsg2Avp(mediaUri::PLiveUser2ServerData, msg, false);
        msg.streamId = audioId;
        msg.streamName = audioName;
        if (link != nullptr) link->sendMsg2Avp(mediaUri::PLiveUser2ServerData, msg, false);
    }
}

void VideoPublishModule::preparVideoSpeakerQualityData(std::map<uint32_t, uint32_t>& extra,
                                                       PLiveQualityStatistics& stats, bool flag, uint32_t now) {
    uint32_t unacked = m_uploadStatics->getUnAckCount();
    UserInfo* user = UserInfo::instance();
    AppConfig* app = uplink::appConfig();
    ConfigModule* c = ConfigModule::instance();
    ABTestConfig* ab = c != nullptr ? c->abTest() : nullptr;
    MediaChatState* chat = MediaChatState::instance();
    VideoGlobalStatics* gs = VideoGlobalStatics::instance();
    const LiveStreamInfo& live = m_info.getLiveStream();
    extra[915] = user != nullptr && user->isVipUser() ? 1 : 0;
    extra[926] = user != nullptr && user->getServiceType() == 4 ? 1 : 0;
    auto& first = stats.first;
    auto& second = stats.second;
    first[813] = user != nullptr ? user->getNetState() : 0;
    first[814] = ab != nullptr ? ab->getConfig(10, 0xFFFFFFFFu) : 0xFFFFFFFFu;
    first[389] = m_uploadStatics->getCodeRateChangeTimes();
    first[55] = m_uploadStatics->getCaptureCount();
    first[77] = m_uploadStatics->getCameraSwitchTimes();
    uint32_t start = gs != nullptr ? gs->getStartPublishTime() : 0;
    first[120] = start;
    first[130] = now - start;
    first[113] = gs != nullptr ? gs->getFirstFrameIntervalTime() : 0;
    first[114] = gs != nullptr ? gs->getRequestIFrameIntervalTime() : 0;
    first[115] = gs != nullptr ? gs->getFirstIFrameIntervalTime() : 0;
    first[117] =
        m_uploadStatics->isConversationChangedIn20s() ? 0 : (chat != nullptr && chat->isVideoChatting() ? 1 : 0);
    first[125] = app != nullptr ? app->getVideoEncoderType() : 0;
    uint32_t ranges = m_uploadStatics->getSendSeqRangeCount();
    first[100] =
        ranges > 0 && unacked <= ranges ? static_cast<uint32_t>(uint64_t{ranges - unacked} * 100 / ranges) : 100;
    second[4] = unacked;
    second[98] = m_uploadStatics->getNewStatUnackCount();
    second[359] = m_height;
    second[360] = m_width;
    second[102] = m_width * 65536 + m_height;
    second[112] = m_uploadStatics->getSettingEncodeCodeRateAvg();
    second[6] = m_bitRate;
    second[111] = m_authResult;
    second[116] = m_statusStatics->statusCode();
    // The configuration as the stream holds it: an absent value is all ones.
    second[76] = live.getLiveConfigValue(LiveStreamInfo::kCodeRate);
    second[101] = live.getLiveConfigValue(LiveStreamInfo::kFrameRate);
    second[128] = live.getLiveConfigValue(LiveStreamInfo::kFrameWidth) * 65536 +
                  live.getLiveConfigValue(LiveStreamInfo::kFrameHeight);
    second[103] = m_encodeType;
    stats.text = user != nullptr ? user->getPhoneInfo() : std::string();
    if (gs != nullptr) {
        gs->assembleSpeakerQualityStatics(first, second, flag, now);
        gs->resetSenderInfo();
    }
    m_uploadStatics->resetSpeakerStatics();
    m_statusStatics->resetVideoPublishStatusStaticsCycle(now);
}
