#include "media/transport/extend/handle/RequestHandler.h"

#include <set>

#include "media/transport/bridge/BridgeModule.h"
#include "media/transport/bridge/RequestPools.h"
#include "media/transport/common/log/Logger.h"
#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/common/utils/FrameUtils.h"
#include "media/transport/common/utils/TimeSyncImp.h"
#include "media/transport/config/ConfigModule.h"
#include "media/transport/extend/handle/AudioGlobalStatics.h"
#include "media/transport/extend/handle/HandlerSupport.h"
#include "media/transport/extend/handle/ITransEngineExtend.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/extend/handle/PlayModule.h"
#include "media/transport/extend/handle/PublishModule.h"
#include "media/transport/extend/handle/RequestMsgs.h"
#include "media/transport/extend/handle/StatModule.h"
#include "media/transport/extend/handle/StatusHandler.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/info/MediaChatState.h"
#include "media/transport/info/RuntimeStatus.h"
#include "media/transport/info/UserInfo.h"

namespace {

constexpr uint32_t kNoLine = 0xFFFFFFFFu;

UserInfo& user() { return *UserInfo::instance(); }
bool joined() { return UserInfo::instance() != nullptr && UserInfo::instance()->isMediaJoined(); }
uint32_t appId() { return AppIdInfo::instance() != nullptr ? AppIdInfo::instance()->getAppId() : 0; }
NotifyEvent* notifier() {
    BridgeModule* b = BridgeModule::instance();
    return b != nullptr ? b->notify() : nullptr;
}

void freeMedia(uint8_t*& data) {
    if (data == nullptr) return;
    if (FrameUtils* f = FrameUtils::instance()) {
        f->freeBuffer(data, false, false);
    } else {
        delete[] data;
    }
    data = nullptr;
}

}  // namespace

#define PLAY (m_engine != nullptr ? m_engine->playDelegate() : nullptr)
#define PUBLISH (m_engine != nullptr ? m_engine->publishDelegate() : nullptr)
#define STATUS (m_engine != nullptr ? m_engine->statusHandler() : nullptr)

RequestHandler::RequestHandler(ITransEngineExtend* engine) : m_engine(engine) {
    m_handlers[QSwitchVoice::kCode] = &RequestHandler::onSwitchMute;
    m_handlers[QAudioUploadData::kCode] = &RequestHandler::onAudioUploadData;
    m_handlers[QVideoUploadData::kCode] = &RequestHandler::onVideoUploadData;
    m_handlers[QVideoRenderInfo::kCode] = &RequestHandler::onVideoRenderInfo;
    m_handlers[QNotifyRtmpStream::kCode] = &RequestHandler::onNotifyRtmpStream;
    m_handlers[QUpdateEncoderInfo::kCode] = &RequestHandler::onUpdateEncoderInfo;
    m_handlers[QJoinMediaStatus::kCode] = &RequestHandler::onJoinMediaStatus;
    m_handlers[QAppBackground::kCode] = &RequestHandler::onAppBackground;
    m_handlers[QNetworkStateChange::kCode] = &RequestHandler::onNetworkTypeChange;
    m_handlers[QSetAppConfig::kCode] = &RequestHandler::onSetAppConfig;
    m_handlers[QMediaUploadStatus::kCode] = &RequestHandler::onMediaStatus;
    m_handlers[QEnableVad::kCode] = &RequestHandler::onEnableVad;
    m_handlers[QLiveSetAppInfo::kCode] = &RequestHandler::onLiveSetAppInfo;
    m_handlers[QLiveSetSubscribeInfo::kCode] = &RequestHandler::onLiveSetSubscribeInfo;
    m_handlers[QLiveSwitchAnchorSys::kCode] = &RequestHandler::onLiveSwitchAnchorSys;
    m_handlers[QLiveStartVideoPublish::kCode] = &RequestHandler::onLiveStartVideoPublish;
    m_handlers[QLiveStartAudioPublish::kCode] = &RequestHandler::onLiveStartAudioPublish;
    m_handlers[QLiveSetPublishConfig::kCode] = &RequestHandler::onLiveSetPublishConfig;
    m_handlers[QLiveStopVideoPublish::kCode] = &RequestHandler::onLiveStopVideoPublish;
    m_handlers[QLiveStopAudioPublish::kCode] = &RequestHandler::onLiveStopAudioPublish;
    m_handlers[QLiveUpdateToken::kCode] = &RequestHandler::onLiveUpdateToken;
    m_handlers[QLiveSetAreaType::kCode] = &RequestHandler::onLiveSetAreaType;
    m_handlers[QLiveSetChannelProfile::kCode] = &RequestHandler::onLiveSetChannelProfile;
    m_handlers[QLiveStartPublish::kCode] = &RequestHandler::onLiveStartPublish;
    m_handlers[QLiveStopPublish::kCode] = &RequestHandler::onLiveStopPublish;
    m_handlers[QLiveSetNimboConfig::kCode] = &RequestHandler::onLiveSetNimboConfig;
    m_handlers[QLiveTransformStringUid::kCode] = &RequestHandler::onTransformStringUid;
    m_handlers[QLiveSetChannelName::kCode] = &RequestHandler::onLiveSetChannelName;
    m_handlers[QLiveSetHttpsResponse::kCode] = &RequestHandler::onLiveSetHttpsResponse;
    m_handlers[QLiveUpdatePublishStreamUrl::kCode] = &RequestHandler::onLiveUpdatePublishStreamUrl;
    m_handlers[QLiveUpdateTranscodingParams::kCode] = &RequestHandler::onLiveUpdateTranscodingParams;
    m_handlers[QLiveSetQuerySubscribeStream::kCode] = &RequestHandler::onLiveSetQuerySubscribeStream;
    m_handlers[QLiveQueryChannelStreams::kCode] = &RequestHandler::onLiveQueryChannelStreams;
    m_handlers[QLiveUpdateChannelUidMap::kCode] = &RequestHandler::onLiveUpdateChannelUidMap;
    // The stream manager's report that the own string uid is in use
    // elsewhere starts the same recovery as the proxy's reports.
    m_handlers[QLiveDuplicatedUidFromStreamMgr::kCode] = &RequestHandler::onLiveDuplicatedUidFromStreamMgr;
    m_handlers[QLiveJoinChannel::kCode] = &RequestHandler::onLiveJoinChannel;
    m_handlers[QLiveUserAppMsgData::kCode] = &RequestHandler::onLiveSendUserAppMsgData;
    m_handlers[QLiveSendAudioExtraInfo::kCode] = &RequestHandler::onLiveSendAudioExtraInfo;
}

RequestHandler::~RequestHandler() {
    m_handlers.clear();
    m_engine = nullptr;
}

void RequestHandler::handle(IRequest* request) {
    if (request == nullptr) return;
    uint32_t start = handle_support::tickCount();
    m_flow.addFlowInfo(request->requestCode, 0, 0, true);
    if (m_flow.isReady(handle_support::localTickCount())) m_flow.printTimes("[request]", start);
    auto it = m_handlers.find(request->requestCode);
    if (it == m_handlers.end()) {
        Logger::m_instance.logger(2, "failed to find request handler for %u", request->requestCode);
    } else {
        (this->*(it->second))(request);
    }
    uint32_t elapsed = handle_support::tickCount() - start;
    if (elapsed > 50)
        Logger::m_instance.logger(2, "TimeTest in func %s %u time:%u", "handle", request->requestCode, elapsed);
}

// ---- per-frame records (task thread) ----

void RequestHandler::onAudioUploadData(IRequest* r) {
    auto* rec = static_cast<QAudioUploadData*>(r);
    if (FrameUtils* f = FrameUtils::instance()) f->addAllocNonMemPoolBufferCnt(1);
    MediaChatState* chat = MediaChatState::instance();
    if (joined() && chat != nullptr && chat->isAudioUploading()) {
        if (PublishModule* p = PUBLISH) p->onAudioUploadData(rec);
    }
    // A frame nobody took over (not joined, not uploading) gives its buffer back.
    freeMedia(rec->data);
    request_pools::giveBack(rec);
}

void RequestHandler::onVideoUploadData(IRequest* r) {
    auto* rec = static_cast<QVideoUploadData*>(r);
    if (PublishModule* p = PUBLISH) p->sendPacketInfo(rec);
    freeMedia(rec->data);
    request_pools::giveBack(rec);
}

void RequestHandler::onVideoRenderInfo(IRequest* r) {
    auto* rec = static_cast<QVideoRenderInfo*>(r);
    if (joined()) {
        if (PlayModule* p = PLAY) p->notifrIvoduRenderEvent(rec->renderNotifies);
    } else {
        Logger::m_instance.logger(2, "onVideoRenderInfo drop %u render notices, media not joined",
                                  static_cast<unsigned>(rec->renderNotifies.size()));
    }
    request_pools::giveBack(rec);
}

// ---- transport-thread records ----

void RequestHandler::onSwitchMute(IRequest* r) {
    auto* q = static_cast<QSwitchVoice*>(r);
    if (ConfigModule* c = ConfigModule::instance()) c->audio()->onMuteAudio(q->mute, q->fromApp);
    if (AudioGlobalStatics* a = AudioGlobalStatics::instance()) a->onMuteAudio(q->mute, q->fromApp);
    if (AudioDLStaticsMgr* m = AudioDLStaticsMgr::instance()) m->onMuteAudio(q->mute, q->fromApp);
}

void RequestHandler::onNotifyRtmpStream(IRequest* r) {
    auto* q = static_cast<QNotifyRtmpStream*>(r);
    if (!joined() || q->appId == 0) return;
    if (PublishModule* p = PUBLISH) p->onNotifyRtmpStream(q->appId, q->rtmpStream, q->rtmpParams);
}

void RequestHandler::onUpdateEncoderInfo(IRequest* r) {
    if (!joined()) return;
    if (PublishModule* p = PUBLISH) p->onUpdateEncoderInfo(static_cast<QUpdateEncoderInfo*>(r));
}

void RequestHandler::onJoinMediaStatus(IRequest* r) {
    if (static_cast<QJoinMediaStatus*>(r)->joined) {
        onJoinMedia();
    } else {
        onLeaveMedia();
    }
}

void RequestHandler::onAppBackground(IRequest* r) {
    bool bg = static_cast<QAppBackground*>(r)->inBackground;
    user().setInBackGround(bg);
    if (joined())
        if (StatusHandler* s = STATUS) s->onAppBackground(bg);
}

void RequestHandler::onNetworkTypeChange(IRequest*) {
    if (joined())
        if (StatusHandler* s = STATUS) s->onNetworkTypeChange();
}

void RequestHandler::onSetAppConfig(IRequest* r) {
    auto* q = static_cast<QSetAppConfig*>(r);
    if (ConfigModule* c = ConfigModule::instance()) c->app()->setAppConfig(q->configKey, q->configValue);
    checkAppConfigUpdate(q->configKey, q->configValue);
}

void RequestHandler::onMediaStatus(IRequest* r) {
    auto* q = static_cast<QMediaUploadStatus*>(r);
    if (joined())
        if (StatusHandler* s = STATUS) s->onMediaStartStopEvent(q->isAudio, q->isStart);
}

void RequestHandler::onEnableVad(IRequest* r) {
    if (PublishModule* p = PUBLISH) p->enableVad(static_cast<QEnableVad*>(r)->enable);
}

void RequestHandler::onLiveSetAppInfo(IRequest* r) {
    auto* q = static_cast<QLiveSetAppInfo*>(r);
    Logger::m_instance.logger(2, "%s onLiveSetAppInfo : appid=%u->%u, scenceId=%u.", "[transModeSwitch]", appId(),
                              q->appId, q->sceneId);
    user().setSceneId(q->sceneId);
    if (AppIdInfo* a = AppIdInfo::instance()) a->setAppIdAndGroupId(q->appId);
}

void RequestHandler::onLiveSetSubscribeInfo(IRequest* r) {
    auto* q = static_cast<QLiveSetSubscribeInfo*>(r);
    if (PlayModule* p = PLAY)
        p->setSubscribeInfo(q->anchorStreams, q->anchorGroups, q->audienceStreams, q->audienceGroups);
}

void RequestHandler::onLiveSwitchAnchorSys(IRequest* r) {
    bool wanted = static_cast<QLiveSwitchAnchorSys*>(r)->isAnchor;
    bool current = user().isInAnchorSys();
    Logger::m_instance.logger(2, "%s checkSwitchToAnchorSystem:%s:%s", "[anchorSysSwitch]",
                              current ? "anchor" : "audience", wanted ? "anchor" : "audience");
    if (wanted == current) {
        LinkModule* l = LinkModule::instance();
        if (joined() && l != nullptr && !l->isAvpLinkReady(0)) l->startAvpLinkManager();
        return;
    }
    if (StatusHandler* s = STATUS) s->onLiveAnchorSystemSwitch(wanted);
}

void RequestHandler::onLiveStartVideoPublish(IRequest* r) {
    if (PublishModule* p = PUBLISH) p->startPublishVideoInLive(static_cast<QLiveStartVideoPublish*>(r));
}

void RequestHandler::onLiveStartAudioPublish(IRequest* r) {
    if (PublishModule* p = PUBLISH) p->onLiveStartAudioPublish(static_cast<QLiveStartAudioPublish*>(r));
}

void RequestHandler::onLiveSetPublishConfig(IRequest* r) {
    auto* q = static_cast<QLiveSetPublishConfig*>(r);
    if (PublishModule* p = PUBLISH) p->setPublishConfig(q->appId, q->streamName, q->configs);
}

void RequestHandler::onLiveStopVideoPublish(IRequest* r) {
    auto* q = static_cast<QLiveStopVideoPublish*>(r);
    Logger::m_instance.logger(2, "%s onLiveStopVideoPublish : %u %s", "[videoUpload]", q->appId, q->streamName.c_str());
    if (PublishModule* p = PUBLISH) p->stopPublishVideoInLive();
}

void RequestHandler::onLiveStopAudioPublish(IRequest* r) {
    auto* q = static_cast<QLiveStopAudioPublish*>(r);
    Logger::m_instance.logger(2, "%s onLiveStopAudioPublish : %u %s", "[audioUpload]", q->appId, q->streamName.c_str());
    if (PublishModule* p = PUBLISH) p->stopPublishAudioInLive();
}

void RequestHandler::onLiveUpdateToken(IRequest* r) {
    auto* q = static_cast<QLiveUpdateToken*>(r);
    LinkModule* l = LinkModule::instance();
    if (l != nullptr) l->setAvpToken(q->token, q->extra);  // the next proxy login uses it
    if (!joined()) {
        Logger::m_instance.logger(2, "UpdateToken failed, since channel is not join");
        return;
    }
    if (q->token.empty()) {
        Logger::m_instance.logger(2, "UpdateToken failed, since token size is Zero");
        return;
    }
    protocol::media::PLiveUpdateToken msg;
    msg.appid = appId();
    msg.uid = user().getUid();
    msg.token = q->token;
    msg.bizAuthExtInfo = q->extra;
    if (l != nullptr) l->sendMsg2Avp(mediaUri::PLiveUpdateToken, msg, false);
}

void RequestHandler::onLiveSetAreaType(IRequest* r) {
    if (LinkModule* l = LinkModule::instance()) l->switchArea(static_cast<QLiveSetAreaType*>(r)->areaType);
}

void RequestHandler::onLiveSetChannelProfile(IRequest* r) {
    if (RuntimeStatus* s = RuntimeStatus::instance())
        s->setChannelProfile(static_cast<QLiveSetChannelProfile*>(r)->channelProfile);
    if (PublishModule* p = PUBLISH) p->checkAudioFlowMode();
}

void RequestHandler::onLiveStartPublish(IRequest* r) {
    if (PublishModule* p = PUBLISH) p->onLiveStartPublish(static_cast<QLiveStartPublish*>(r));
}

void RequestHandler::onLiveStopPublish(IRequest* r) {
    if (PublishModule* p = PUBLISH) p->onLiveStopPublish(static_cast<QLiveStopPublish*>(r));
}

void RequestHandler::onLiveSetNimboConfig(IRequest* r) {
    auto* q = static_cast<QLiveSetNimboConfig*>(r);
    if (ConfigModule* c = ConfigModule::instance())
        c->onLiveSetNimboConfig(static_cast<int>(q->configType), q->configs);
}

void RequestHandler::onTransformStringUid(IRequest* r) {
    strUidTransReq(static_cast<QLiveTransformStringUid*>(r)->strUid);
}

void RequestHandler::onLiveSetChannelName(IRequest* r) {
    auto* q = static_cast<QLiveSetChannelName*>(r);
    Logger::m_instance.logger(2, "onLiveSetChannelName : channelName=%s", q->channelName.c_str());
    user().setChannelName(q->channelName);
}

void RequestHandler::onLiveSetHttpsResponse(IRequest* r) {
    auto* q = static_cast<QLiveSetHttpsResponse*>(r);
    Logger::m_instance.logger(
        2, "onLiveSetHttpsResponse, reqUrl=%s, response.size=%u, statusCode=%u, errCode=%d, target = %u",
        q->reqUrl.c_str(), static_cast<unsigned>(q->response.size()), q->statusCode, q->errCode, q->target);
    if (q->target != 1) return;
    if (LinkModule* l = LinkModule::instance())
        l->onProxyFetchedUsingHttps(q->reqUrl, q->response, q->statusCode, q->errCode);
}

void RequestHandler::onLiveUpdatePublishStreamUrl(IRequest* r) {
    auto* q = static_cast<QLiveUpdatePublishStreamUrl*>(r);
    Logger::m_instance.logger(2, "onLiveUpdatePublishStreamUrl , srcUrls %u", static_cast<unsigned>(q->srcUrls.size()));
    if (PublishModule* p = PUBLISH) p->updatePublishStreamUrl(q->srcUrls);
}

void RequestHandler::onLiveUpdateTranscodingParams(IRequest* r) {
    auto* q = static_cast<QLiveUpdateTranscodingParams*>(r);
    Logger::m_instance.logger(2, "chorus: onLiveUpdateTranscodingParams size %u",
                              static_cast<unsigned>(q->transcodingParams.size()));
    if (PublishModule* p = PUBLISH) p->updateTranscodingParams(q->transcodingParams);
}

void RequestHandler::onLiveSetQuerySubscribeStream(IRequest* r) {
    if (PublishModule* p = PUBLISH) p->updateOtherStreams(static_cast<QLiveSetQuerySubscribeStream*>(r)->streams);
}

void RequestHandler::onLiveQueryChannelStreams(IRequest* r) {
    PlayModule* p = PLAY;
    if (p == nullptr) return;
    for (const std::string& name : static_cast<QLiveQueryChannelStreams*>(r)->channels) {
        std::string channel = name;
        p->queryChannelStreams(channel, appId(), user().getUid());
    }
}

void RequestHandler::onLiveUpdateChannelUidMap(IRequest* r) {
    if (PlayModule* p = PLAY) p->updateChannelUidMap(static_cast<QLiveUpdateChannelUidMap*>(r)->channelUidMap);
}

void RequestHandler::onLiveDuplicatedUidFromStreamMgr(IRequest* r) {
    Logger::m_instance.logger(2, "%s duplicated string uid %s reported by the stream manager", "[videoUpload]",
                              static_cast<QLiveDuplicatedUidFromStreamMgr*>(r)->strUid.c_str());
    if (StatusHandler* s = STATUS) s->onDuplicatedUid(3);
}

void RequestHandler::onLiveJoinChannel(IRequest* r) {
    auto* q = static_cast<QLiveJoinChannel*>(r);
    if (PlayModule* p = PLAY) p->onJoinChannel(q->join, q->channelId);
}

void RequestHandler::onLiveSendUserAppMsgData(IRequest* r) {
    auto* q = static_cast<QLiveUserAppMsgData*>(r);
    if (!joined()) {
        Logger::m_instance.logger(2, "SendUserAppMsgData failed, since channel is not join");
        return;
    }
    if (!user().isInAnchorSys()) {
        Logger::m_instance.logger(2, "SendUserAppMsgData failed, since not in anchor sys");
        return;
    }
    if (q->userData.empty()) {
        Logger::m_instance.logger(2, "SendUserAppMsgData failed, since userData size is Zero");
        return;
    }
    if (q->userData.size() > kMaxUserData) {
        Logger::m_instance.logger(2, "SendUserAppMsgData failed, since userData size larger than 200Byte, size:%u",
                                  static_cast<unsigned>(q->userData.size()));
        if (NotifyEvent* n = notifier()) n->notifyAppMsgDataFailedStatus(2);
        return;
    }
    std::set<std::string> groupKeys;
    if (PlayModule* p = PLAY) p->getAllGroupKeys(groupKeys);
    if (PublishModule* p = PUBLISH) p->sendUserAppMsgData(q->userData, groupKeys);
}

void RequestHandler::onLiveSendAudioExtraInfo(IRequest* r) {
    auto* q = static_cast<QLiveSendAudioExtraInfo*>(r);
    auto refuse = [](uint32_t code, const char* line, size_t size) {
        Logger::m_instance.logger(2, line, static_cast<unsigned>(size));
        if (NotifyEvent* n = notifier()) n->notifySendAudioExtraInfoFailedStatus(code);
    };
    if (!joined()) return refuse(5, "onLiveSendAudioExtraInfo failed, since channel is not join", 0);
    if (!user().isInAnchorSys()) return refuse(4, "onLiveSendAudioExtraInfo failed, since not in anchor sys", 0);
    if (q->extraInfo.empty()) return refuse(1, "onLiveSendAudioExtraInfo failed, since extraInfo size is Zero", 0);
    if (q->extraInfo.size() > kMaxUserData)
        return refuse(2, "onLiveSendAudioExtraInfo failed, since extraInfo size larger than 200Byte, size:%u",
                      q->extraInfo.size());
    if (PublishModule* p = PUBLISH) p->sendAudioExtraInfo(q->extraInfo);
}

// ---- join, leave and application settings ----

void RequestHandler::onJoinMedia() {
    if (joined()) {
        Logger::m_instance.logger(10, "SwitchHandler onJoinMedia already joined, uid %u sid %u", user().getUid(),
                                  user().getSid());
        return;
    }
    Logger::m_instance.logger(10, "SwitchHandler onJoinMedia uid %u sid %u", user().getUid(), user().getSid());
    if (ConfigModule* c = ConfigModule::instance()) {
        uint32_t mode = c->app()->getConfigValue(307, 0xFFFFFFFFu);
        if (mode != 0xFFFFFFFFu) user().setLoginModle(mode);
    }
    user().setMediaJoined(true);
    if (m_engine != nullptr) {
        m_engine->startTimer();
        // The room's thread intervals again: the synchronous half of this
        // join restores them only when it finds the media left, and a leave
        // whose queued half ran after it (a leave and a join in quick
        // succession) has slowed them since; the task thread would then
        // sleep two minutes at a time while the uplink's frames wait for it.
        m_engine->recoverThreadsInterval();
    }
    if (TimeSyncImp* t = TimeSyncImp::instance()) t->resetServerTimeSync();
    if (LinkModule* l = LinkModule::instance()) l->onJoinMedia();
    if (PlayModule* p = PLAY) p->onJoinMedia();
    if (PublishModule* p = PUBLISH) p->onJoinMedia();
    user().setCurLineSeq(kNoLine);
}

void RequestHandler::onLeaveMedia() {
    if (!joined()) {
        Logger::m_instance.logger(10, "SwitchHandler onLeaveMedia already leaved, uid %u sid %u", user().getUid(),
                                  user().getSid());
        return;
    }
    Logger::m_instance.logger(10, "SwitchHandler onLeaveMedia uid %u sid %u", user().getUid(), user().getSid());
    user().setMediaJoined(false);
    user().removeAnchorMapUid(user().getChannelName());
    if (MediaChatState* s = MediaChatState::instance()) s->resetMediaChatState();
    uint32_t stamp = handle_support::tickCount();
    if (AudioGlobalStatics* a = AudioGlobalStatics::instance()) a->prepareGlobalStatics(stamp, true);
    if (PlayModule* p = PLAY) p->onLeaveMedia();
    if (PublishModule* p = PUBLISH) p->onLeaveMedia();
    if (FirstAudioStatics* f = FirstAudioStatics::instance()) {
        f->setLeaveChannelStamp(stamp);
        f->onLeaveMedia();
    }
    if (StatusHandler* s = STATUS) s->onLeaveMedia();
    if (TimeSyncImp* t = TimeSyncImp::instance()) t->resetServerTimeSync();
    if (StatModule* sm = StatModule::instance())
        if (StatCallbacker* cb = sm->callbacker()) cb->stopStatCallbacker();
    if (m_engine != nullptr) {
        m_engine->stopTimer();
        m_engine->slowerThreadsInterval();
    }
    if (LinkModule* l = LinkModule::instance()) l->onLeaveMedia();
    if (RuntimeStatus* rs = RuntimeStatus::instance()) rs->updateMediaTransMode(1);
    user().setCurLineSeq(kNoLine);
    if (VideoStatics* v = handle_support::videoStatics()) v->resetVideoStatics();
}

void RequestHandler::checkAppConfigUpdate(uint32_t key, uint32_t value) {
    if (!joined()) return;
    Logger::m_instance.logger(2, "check: configKey=%d, newVal=%d", static_cast<int>(key), static_cast<int>(value));
    if (PublishModule* p = PUBLISH) p->onAppConfigUpdate(key, value);
    switch (key) {
        case 302:
            if (PlayModule* p = PLAY) p->switchDecoderType();
            break;
        case 307:
            user().setLoginModle(value);
            break;
        case 333:
            if (PlayModule* p = PLAY) p->onFastPlayModeChannge();
            break;
        case 335:
            Logger::m_instance.logger(2, "%s switchVipMode %u", "[request]", value);
            if (value == 0) {
                Logger::m_instance.logger(2, "%s switchVipMode vip to nonVip, do nothing", "[request]");
            } else if (LinkModule* l = LinkModule::instance()) {
                l->checkIfNeedToFetchAvpProxyInVipMode();
            }
            break;
        case 339:
            if (value != 0)
                if (PublishModule* p = PUBLISH) p->onAppReqBrocastMetadata();
            break;
        case 344:
            switchAppLowLate(value != 0);
            break;
        default:
            break;
    }
}

void RequestHandler::switchAppLowLate(bool on) {
    if (on == user().isAppLowLate()) return;
    user().setAppLowLate(on);
    if (!user().isLowLatencyModeAuto() && !user().isLoginLowLantency())
        if (StatusHandler* s = STATUS) s->onSwitchAppLowLate(on);
}

void RequestHandler::strUidTransReq(const std::string& strUid) {
    protocol::media::StrUidTransReq body;
    body.strUid = strUid;
    body.appId = std::to_string(appId());
    mediaSox::Buffer buf;
    mediaSox::Pack pack(buf);
    body.marshal(pack);

    protocol::media::PSCI_RouteRequest req;
    req.uid64 = user().getUid64Bit();
    req.appId = appId();
    req.serverName = "QarnApp_PrynUidTransServer";
    req.funcName = "PrynUidTrans";
    req.payload.assign(pack.data() != nullptr ? pack.data() : "", pack.size());
    req.headers["Content-Type"] = "application/zq-raw";
    Logger::m_instance.logger(2, "send string uid trans request, strUid %s, uid64bit %llu, uid %u", strUid.c_str(),
                              static_cast<unsigned long long>(req.uid64), user().getUid());
    if (LinkModule* l = LinkModule::instance()) l->sendMsg2Vg(mediaUri::PSCI_RouteRequest, req, true);
}

#undef PLAY
#undef PUBLISH
#undef STATUS
