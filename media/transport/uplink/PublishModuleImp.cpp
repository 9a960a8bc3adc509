#include "media/transport/uplink/PublishModuleImp.h"

#include <cstdlib>

#include "media/transport/bridge/NotifyEvent.h"
#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/common/protocol/ProtocolPrinter.h"
#include "media/transport/common/utils/TimeSyncImp.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/extend/handle/PlayModule.h"
#include "media/transport/extend/handle/StatModule.h"
#include "media/transport/common/protocol/PLiveStreamConfig.h"
#include "media/transport/uplink/AudioPublishModule.h"
#include "media/transport/uplink/PublishStatSource.h"
#include "media/transport/uplink/common/PublishStreamInfo.h"
#include "media/transport/uplink/common/SendFlowMonitor.h"
#include "media/transport/uplink/common/UplinkMsgs.h"
#include "media/transport/uplink/common/UplinkSupport.h"
#include "media/transport/uplink/video/VideoInteractor.h"
#include "media/transport/uplink/video/VideoPublishModule.h"

using namespace protocol::media;

namespace {
const char* const kUploadTag = "[videoUpload]";

uint32_t myUid() {
    UserInfo* u = UserInfo::instance();
    return u != nullptr ? u->getUid() : 0;
}
uint64_t myUid64() {
    UserInfo* u = UserInfo::instance();
    uint64_t v = u != nullptr ? u->getUid64Bit() : 0;
    return v != 0 ? v : myUid();
}
uint32_t myAppId() {
    AppIdInfo* a = AppIdInfo::instance();
    return a != nullptr ? a->getAppId() : 0;
}
std::string myStringUid() {
    UserInfo* u = UserInfo::instance();
    return u != nullptr ? u->getNonEmptyStringUid() : std::string();
}
bool rtmpMode() {
    RuntimeStatus* r = RuntimeStatus::instance();
    return r != nullptr && r->isRtmpPublishMode();
}
bool inAnchorSys() {
    UserInfo* u = UserInfo::instance();
    return u != nullptr && u->isInAnchorSys();
}
NotifyEvent* notifier() { return handle_support::notifier(); }
uint32_t sendToAvp(uint32_t uri, const mediaSox::Marshallable& msg) {
    LinkModule* l = LinkModule::instance();
    return l != nullptr ? l->sendMsg2Avp(uri, msg, false) : 0;
}
PublishModule* makeImp(IPublishModuleCallback* callback) { return new PublishModuleImp(callback); }
}  // namespace

void PublishModuleImp::install() { PublishModule::setFactory(&makeImp); }

PublishModuleImp::PublishModuleImp(IPublishModuleCallback* callback) : PublishModule(callback) {
    protocol::media::registerUplinkPrintForms();
    m_audioPublishModule = std::make_unique<AudioPublishModule>(this);
    m_videoPublishModule = std::make_unique<VideoPublishModule>(this);
    m_videoInteractor = std::make_unique<VideoInteractor>(this);
    m_sendFlowMonitor = std::make_unique<SendFlowMonitor>();
    m_statSource = std::make_unique<PublishStatSource>(m_audioPublishModule.get());
}

PublishModuleImp::~PublishModuleImp() {
    m_statSource.reset();
    m_videoPublishModule->stopPublishVideoInLive();
    m_audioPublishModule->stopPublishAudioInLive();
    m_sendFlowMonitor.reset();
    m_videoInteractor.reset();
    m_videoPublishModule.reset();
    m_audioPublishModule.reset();
    Logger::m_instance.logger(2, "%u end of PublishModule destruction", myAppId());
}

void PublishModuleImp::init() { m_videoPublishModule->init(); }

void PublishModuleImp::onTaskRun(uint32_t now) {
    m_audioPublishModule->onTaskRun(now);
    m_videoPublishModule->onTaskRun(now);
}

void PublishModuleImp::onTimeout(uint32_t count, uint32_t now) {
    if (m_videoPublishModule->isPublishingVideo() || m_audioPublishModule->isAudioPublishing())
        cycleSendUserMsgData(now);
    m_audioPublishModule->onTimeout(count, now);
    m_videoPublishModule->onTimeout(count, now);
    m_sendFlowMonitor->onTimeOut(count, now);
    notifyNetworkQualityStatics(now);
}

void PublishModuleImp::onAudioConfigChange(const ConfigChangeMap& changes) {
    m_audioPublishModule->onAudioConfigChange(changes);
}
void PublishModuleImp::onLiveStartAudioPublish(QLiveStartAudioPublish* request) {
    Logger::m_instance.logger(2, "%s onLiveStartAudioPublish: %u %s, config.size=%u, group.size=%u.", "[audioUpload]",
                              request->appId, request->streamName.c_str(),
                              static_cast<uint32_t>(request->configs.size()),
                              static_cast<uint32_t>(request->groups.size()));
    m_videoInteractor->setNeedCheckStream(2);
    if (inAnchorSys()) {
        m_videoInteractor->setNeedCheckStream(2);
        m_audioPublishModule->onLiveStartAudioPublish(*request);
        if (LinkModule* l = LinkModule::instance()) l->checkStartAvpLink();
        startPublishAudioInLive();
        if (AudioGlobalStatics* g = AudioGlobalStatics::instance()) g->checkAudioDeviceStatus(false);
    } else {
        if (NotifyEvent* n = notifier()) n->notifyPublishStatusInLive(request->streamName, 4);
        Logger::m_instance.logger(2, "%s onLiveStartAudioPublish:%s not in anchor sys.", "[audioUpload]",
                                  request->streamName.c_str());
        m_videoInteractor->updateCheckStreamStatus(2, 4);
    }
}
void PublishModuleImp::startPublishAudioInLive() {
    m_audioPublishModule->startPublishAudioInLive();
    cycleSendUserMsgData(uplink::tickCount());
}
void PublishModuleImp::stopPublishAudioInLive() { m_audioPublishModule->stopPublishAudioInLive(); }
void PublishModuleImp::onAudioUploadData(QAudioUploadData* record) { m_audioPublishModule->onAudioUploadData(record); }
void PublishModuleImp::enableVad(bool enable) { m_audioPublishModule->enableVad(enable); }
void PublishModuleImp::startPublishVideoInLive(QLiveStartVideoPublish* request) {
    m_videoInteractor->setNeedCheckStream(1);
    m_videoPublishModule->startPublishVideoInLive(request);
    cycleSendUserMsgData(uplink::tickCount());
}
void PublishModuleImp::stopPublishVideoInLive() { m_videoPublishModule->stopPublishVideoInLive(); }
void PublishModuleImp::checkAudioFlowMode() { m_audioPublishModule->checkAudioFlowMode(); }
void PublishModuleImp::onJoinMedia() { m_sendFlowMonitor->resetSendFlowMonitor(); }
void PublishModuleImp::onLeaveMedia() {
    m_audioPublishModule->onLeaveChannel();
    m_videoPublishModule->onLeaveChannel();
    m_videoInteractor->tryStopPublishInLive();
}
void PublishModuleImp::stopPublishModule() { m_videoInteractor->tryStopPublishInLive(); }
void PublishModuleImp::onStartAudioUpload(uint32_t now) {
    if (AudioGlobalStatics* g = AudioGlobalStatics::instance()) g->onStartAudioUpload(now);
}
void PublishModuleImp::onStopAudioUpload(uint32_t now) {
    if (AudioGlobalStatics* g = AudioGlobalStatics::instance()) g->onStopAudioUpload(now);
}
void PublishModuleImp::onAppBackground(bool background) {
    if (AudioGlobalStatics* g = AudioGlobalStatics::instance()) g->addAudioGlobalError(30);
    if (AudioDLStaticsMgr* m = AudioDLStaticsMgr::instance()) m->onAppBackground(background);
}
void PublishModuleImp::switchInnerTransMode() {
    m_audioPublishModule->stopAudioUpload(false);
    m_videoPublishModule->stopPublishVideoInLive();
    m_videoInteractor->tryStopPublishInLive();
}
void PublishModuleImp::sendStopPublish() {
    m_videoInteractor->stopPublishSaveInteractInfo();
    m_audioPublishModule->sendStopPublishToAvp();
    m_videoPublishModule->sendStopPublishToAvp();
}
void PublishModuleImp::sendStartPublish() {
    m_videoInteractor->startPublishByInteractInfo();
    if (m_videoPublishModule->isPublishingVideo()) m_videoPublishModule->setStreamId(1);
    if (m_audioPublishModule->isAudioPublishing()) m_audioPublishModule->setStreamId(1);
}
void PublishModuleImp::updatePublishingStreamId(uint32_t uid) {
    m_videoPublishModule->sendStopPublishToAvp();
    m_audioPublishModule->sendStopPublishToAvp();
    LinkModule* l = LinkModule::instance();
    if (l != nullptr) l->closeAvpLink();
    if (UserInfo* u = UserInfo::instance()) u->setStringUidTransDone(uid);
    if (TimeSyncImp* t = TimeSyncImp::instance()) t->updateMyUid(uid);
    m_videoPublishModule->setStreamId(1);
    m_audioPublishModule->setStreamId(1);
    if (l != nullptr) l->openAvpLink();
}
void PublishModuleImp::addSendFlow(uint32_t bytes, uint32_t tick, bool audio) {
    m_sendFlowMonitor->addSendFlow(bytes, tick, audio);
}
uint32_t PublishModuleImp::getLastUploadAudioStamp() { return m_audioPublishModule->getLastUploadAudioStamp(); }
bool PublishModuleImp::isPublishingVideo() { return m_videoPublishModule->isPublishingVideo(); }

void PublishModuleImp::sendPacketInfo(QVideoUploadData* record) { m_videoPublishModule->sendPacketInfo(record); }
void PublishModuleImp::onUpdateEncoderInfo(QUpdateEncoderInfo* request) {
    m_videoPublishModule->onUpdateEncoderInfo(request);
}
void PublishModuleImp::updateVideoChattingState(bool chatting) {
    m_videoPublishModule->updateVideoChattingState(chatting);
}
void PublishModuleImp::onTcpPing(uint32_t rtt) { m_videoPublishModule->onTcpPing(rtt); }
void PublishModuleImp::onSendVideoStreamDownAck(uint32_t bytes, uint32_t now) {
    m_videoPublishModule->onSendVideoStreamDownAck(bytes, now);
}
bool PublishModuleImp::isBandWidthEnough() { return m_videoPublishModule->isBandWidthEnough(); }
uint32_t PublishModuleImp::getInitialBitRate(uint32_t flag, uint32_t maxBitRate) {
    return m_videoPublishModule->getInitialBitRate(flag, maxBitRate);
}
void PublishModuleImp::onSpeakerStreamCfgsRes(protocol::media::PSpeakerStreamConfigRes& res) {
    m_videoPublishModule->onSpeakerStreamCfgsRes(res);
}
void PublishModuleImp::onLiveStreamDataAck(protocol::media::PLiveVideoStreamDataAck& ack) {
    m_videoPublishModule->onLiveStreamDataAck(ack);
}
void PublishModuleImp::onLiveVideoSimpStreamDataUpAck(protocol::media::PLiveVideoSimpStreamDataUpAck& ack) {
    m_videoPublishModule->onLiveVideoSimpStreamDataUpAck(ack);
}
void PublishModuleImp::onLiveVideoSimpRSFecDataAck(protocol::media::PLiveVideoSimpRSFECDataAck& ack, uint32_t tick) {
    m_videoPublishModule->onLiveVideoSimpRSFecDataAck(ack, tick);
}
void PublishModuleImp::onLiveNotifyFullPathBandWidth(protocol::media::PLiveNotifyFullPathBandWidth& msg) {
    m_videoPublishModule->onLiveNotifyFullPathBandWidth(msg);
}
void PublishModuleImp::onVideoConfigChange(const ConfigChangeMap& changes) {
    m_videoPublishModule->onVideoConfigChange(changes);
}
void PublishModuleImp::onNotifyRtmpStream(uint32_t appId, uint32_t rtmpStream,
                                          std::map<std::string, std::string>& params) {
    // A switch meant for another application leaves ours as it is.
    if (appId != myAppId()) {
        Logger::m_instance.logger(2, "%s appId not the same appId %u %u in func %s", "[appIdInfo]", appId, myAppId(),
                                  "onNotifyRtmpStream");
        return;
    }
    if (AppIdInfo* a = AppIdInfo::instance()) a->setRtmpStream(rtmpStream != 0, params);
    m_videoPublishModule->sendNotifyRtmpStream();
}
void PublishModuleImp::onAppConfigUpdate(uint32_t key, uint32_t value) {
    m_videoPublishModule->onAppConfigUpdate(key, value);
}
void PublishModuleImp::setPublishConfig(uint32_t appId, const std::string& streamName,
                                        std::map<uint32_t, uint32_t>& configs) {
    m_videoPublishModule->setPublishConfig(appId, streamName, configs);
}
bool PublishModuleImp::isPublishingAudio() { return m_audioPublishModule->isAudioPublishing(); }
uint64_t PublishModuleImp::getAudioStreamId() { return m_audioPublishModule->getStreamId(); }
void PublishModuleImp::onCanForwardSpeak(PCanForwdSpeak& msg) {
    m_audioPublishModule->onCanForwardSpeak(msg.subSid, msg.result, msg.canSpeak);
}
void PublishModuleImp::onCanSpeak(bool canSpeak) { m_audioPublishModule->onCanSpeak(canSpeak); }
void PublishModuleImp::onLiveVoiceAck(PLiveAudioSAck& ack) { m_audioPublishModule->onLiveVoiceAck(ack); }
void PublishModuleImp::onLiveVoiceSimpAck(PLiveAudioSimpSAck& ack) { m_audioPublishModule->onLiveVoiceSimpAck(ack); }
void PublishModuleImp::setMergeLinkMediaParamInLive(PLiveMediaConfig& config) {
    m_audioPublishModule->setMergeLinkMediaParamInLive(config.streamConfig);
}
void PublishModuleImp::onLiveStartPublishRes(PLiveStartPublishRes& res) {
    m_audioPublishModule->onLiveRecvPublishStatus(res.streamKey, res.status, res.authStatus, true, res.streamIndex);
    m_videoPublishModule->onLiveRecvPublishStatus(res.streamKey, res.status, res.authStatus, true, res.streamIndex);
}
void PublishModuleImp::onLiveNotifyPublishStatusRes(PLiveNotifyPublishStatusRes& res) {
    m_audioPublishModule->onLiveRecvPublishStatus(res.streamKey, res.status, res.authStatus, false, 0xFFFFFFFFu);
    m_videoPublishModule->onLiveRecvPublishStatus(res.streamKey, res.status, res.authStatus, false, 0xFFFFFFFFu);
}
void PublishModuleImp::onLoginProxySuccess() {
    if (rtmpMode()) return;
    Logger::m_instance.logger(2, "%s %u onLoginProxySuccess", kUploadTag, myAppId());
    m_audioPublishModule->onLoginProxySuccess();
    m_videoPublishModule->onLoginProxySuccess();
    cycleSendUserMsgData(uplink::localTickCount());
}
void PublishModuleImp::notifyForwardConfig() {
    m_videoPublishModule->notifyForwardConfig();
    m_audioPublishModule->notifyForwardConfig();
}
void PublishModuleImp::getSyncRenderInfos(std::map<uint64_t, SyncRenderInfo>& out) {
    if (m_callback != nullptr) m_callback->getSyncRenderInfos(out);
}
void PublishModuleImp::onDuplicatedUid(uint32_t result) {
    if (m_callback != nullptr) m_callback->onDuplicatedUid(result);
}
uint64_t PublishModuleImp::getAudioPublishStreamId() { return m_audioPublishModule->getStreamId(); }
std::string PublishModuleImp::getAudioPublishStreamName() {
    return m_audioPublishModule->getPublishStreamInfo()->getLiveStream().getStreamName();
}
std::string PublishModuleImp::getAudioStreamKey() {
    return m_audioPublishModule->getPublishStreamInfo()->getLiveStream().getStreamKey();
}
std::string PublishModuleImp::getVideoStreamKey() {
    return m_videoPublishModule->getPublishStreamInfo()->getLiveStream().getStreamKey();
}
uint64_t PublishModuleImp::getVideoStreamId() { return m_videoPublishModule->getStreamId(); }
void PublishModuleImp::updateUplinkLossRate(uint32_t sent, uint32_t recv) {
    m_videoPublishModule->updateUplinkLossRate(sent, recv);
}
uint32_t PublishModuleImp::getUpLinkLossRate() { return m_videoPublishModule->getUpLinkLossRate(); }
uint32_t PublishModuleImp::getUpLinkRtt() { return m_videoPublishModule->getUpLinkRtt(); }
uint32_t PublishModuleImp::getUplinkTransportJitter() { return m_videoPublishModule->getUplinkTransportJitter(); }
void PublishModuleImp::preparVideoSpeakerQualityData(std::map<uint32_t, uint32_t>& common,
                                                     PLiveQualityStatistics& record, bool final, uint32_t now) {
    m_videoPublishModule->preparVideoSpeakerQualityData(common, record, final, now);
}
void PublishModuleImp::getVideoPublishGroupInfo(std::string& streamName, std::map<std::string, LiveGroupInfo>& groups) {
    m_videoPublishModule->getVideoPublishGroupInfo(streamName, groups);
}
uint32_t PublishModuleImp::getVideoPublishingBitRate() { return m_videoPublishModule->getBitRate(); }
uint32_t PublishModuleImp::getCameraSwitchTimes() { return m_videoPublishModule->getCameraSwitchTimes(); }
void PublishModuleImp::getStr20sSettingCodeRate(std::string& out) {
    m_videoPublishModule->getStr20sSettingCodeRate(out);
}

bool PublishModuleImp::assambleProxyFetchStreamsInfo(std::map<std::string, PLiveStreamConfig>& out) {
    if (PublishStreamInfo* a = m_audioPublishModule->getPublishStreamInfo()) a->assambleProxyFetchStreamsInfo(out);
    if (PublishStreamInfo* v = m_videoPublishModule->getPublishStreamInfo()) v->assambleProxyFetchStreamsInfo(out);
    return true;
}

void PublishModuleImp::cycleSendUserMsgData(uint32_t now) {
    if (rtmpMode()) return;
    if (m_lastUserMsgTime != 0 && !TimeUtils::isAtOrAfter(now, m_lastUserMsgTime + 3000)) return;
    m_lastUserMsgTime = now;
    PLiveUserMsgData msg;
    msg.streamId = 0;
    msg.appId = myAppId();
    msg.uid = myUid();
    std::string strUid = myStringUid();
    msg.strDatas[kLiveUserMsgStringUid] = strUid;
    msg.strDatas[msg.uid] = strUid;
    if (m_audioPublishModule->isAudioPublishing()) {
        msg.streamId = m_audioPublishModule->getStreamId();
        m_audioPublishModule->getUserMsgData(msg.intDatas);
        TimeSyncImp* t = TimeSyncImp::instance();
        if (t != nullptr && t->isFinishSync(msg.uid)) {
            uint32_t a = 0, b = 0;
            t->getNtpInfoByUid(msg.uid, a, b);
            msg.intDatas[10] = a;
            msg.intDatas[11] = b;
        }
        sendToAvp(mediaUri::PLiveUserMsgData, msg);
    }
    if (m_videoPublishModule->isPublishingVideo()) {
        msg.streamId = m_videoPublishModule->getStreamId();
        sendToAvp(mediaUri::PLiveUserMsgData, msg);
    }
}

void PublishModuleImp::checkInvalidUplinkRtt(uint32_t rtt, uint32_t now) {
    uint32_t max = m_rttHistory.getMax(0);
    if (max == 0 || (rtt <= max + 500 && !(max > 50 && rtt > 5 * max))) {
        m_rttHistory.add(rtt, now);
        m_videoPublishModule->onAckRtt(now - rtt, rtt);
        return;
    }
    m_burstChangeChecker.addInvalid(rtt, now);
    if (!m_burstChangeChecker.isBurstUnderWay() || m_burstChangeChecker.size() <= 10) {
        Logger::m_instance.logger(2, "%u recv invalid up link rtt, max %u, rtt %u, consistantNum %u", myAppId(), max,
                                  rtt, static_cast<uint32_t>(m_burstChangeChecker.size()));
        return;
    }
    std::deque<uint32_t> values;
    m_burstChangeChecker.getInvalidValues(values);
    for (uint32_t v : values) {
        m_rttHistory.add(v, now);
        m_videoPublishModule->onAckRtt(now - v, v);
    }
    m_burstChangeChecker.clear();
}

uint32_t PublishModuleImp::gradeOf(uint32_t loss, uint32_t srtt, uint32_t deltaRtt) {
    uint32_t rtt = srtt > deltaRtt ? srtt : deltaRtt;
    if (loss > 19 || rtt > 599) return 5;
    if (loss > 4 || rtt > 299) return 4;
    if ((loss >= 1 && loss <= 4) || (rtt >= 100 && rtt <= 299)) return 3;
    if (rtt >= 50 && rtt <= 99) return 2;
    return 1;
}

void PublishModuleImp::notifyNetworkQualityStatics(uint32_t now) {
    bool publishing = m_audioPublishModule->isAudioPublishing() || m_videoPublishModule->isPublishingVideo();
    if (!inAnchorSys() || !publishing) {
        m_lastNetworkQualityTime = 0;
        return;
    }
    if (m_lastNetworkQualityTime == 0) m_lastNetworkQualityTime = now;
    if (now - m_lastNetworkQualityTime < 5000) return;
    m_lastNetworkQualityTime = now;
    if (!m_avpLinkConnected) {
        if (NotifyEvent* n = notifier()) n->notifyNetWorkQuality("0", 6, 6);
        return;
    }
    uint32_t upLoss = 0, upSrtt = 0, upDelta = 0, dnLoss = 0, dnSrtt = 0, dnDelta = 0;
    if (m_videoPublishModule->isPublishingVideo())
        m_videoPublishModule->getNetworkQualityStatics(upLoss, upSrtt, upDelta);
    else
        m_audioPublishModule->getNetworkQualityStatics(upLoss, upSrtt, upDelta);
    if (m_callback != nullptr) m_callback->getPlayNetworkQualityStatics(dnLoss, dnSrtt, dnDelta);
    uint32_t tx = gradeOf(upLoss, upSrtt, upDelta);
    uint32_t rx = gradeOf(dnLoss, dnSrtt, dnDelta);
    Logger::m_instance.logger(2,
                              "media manager live media link network quality statics.(uplinkLossRate %u%%, "
                              "upSmoothRtt %u, upDeltaRtt %u, dnlinkLossRate %u%%, downSmoothRtt %u, downDeltaRtt %u, "
                              "txQuality %u, rxQuality %u)",
                              upLoss, upSrtt, upDelta, dnLoss, dnSrtt, dnDelta, tx, rx);
    sendUserBroadCastData({{22, tx}, {23, rx}}, {});
    if (NotifyEvent* n = notifier()) n->notifyNetWorkQuality("0", tx, rx);
}

void PublishModuleImp::collectGroupKeys(std::set<std::string>& keys, bool withStreamKeys) {
    for (PublishStreamInfo* info :
         {m_videoPublishModule->getPublishStreamInfo(), m_audioPublishModule->getPublishStreamInfo()}) {
        if (info == nullptr) continue;
        for (const auto& [name, group] : info->getDestGroups()) keys.insert(group.getGroupKey());
        if (withStreamKeys && !info->getLiveStream().getStreamName().empty())
            keys.insert(std::to_string(myAppId()) + "_" + info->getLiveStream().getStreamName());
    }
    if (m_callback != nullptr) {
        std::map<std::string, std::map<uint32_t, uint32_t>> groups;
        m_callback->assambleGroupInfos(groups);
        for (const auto& [key, values] : groups) keys.insert(key);
    }
}

void PublishModuleImp::sendUserAppMsgData(std::string& data, const std::set<std::string>& extraGroups) {
    // A message that cannot go out is reported and not sent: without a
    // successful audio publish, or beyond two messages a second.
    if (!m_audioPublishModule->isPublishAudioStatusSucc()) {
        Logger::m_instance.logger(2, "SendUserAppMsgData failed, since no AudioPublish");
        if (NotifyEvent* n = notifier()) n->notifyAppMsgDataFailedStatus(3);
        return;
    }
    uint32_t now = currentTick();
    if (m_appMsgWindowStart == 0) m_appMsgWindowStart = now;
    ++m_appMsgCount;
    if (m_appMsgCount >= 3 && uplink::isAfter(m_appMsgWindowStart + 1000, now)) {
        Logger::m_instance.logger(2, "SendUserAppMsgData failed, since send times larger than 2 in 1s, times:%u",
                                  m_appMsgCount);
        if (NotifyEvent* n = notifier()) n->notifyAppMsgDataFailedStatus(1);
        return;
    }
    if (uplink::isAfter(now, m_appMsgWindowStart + 1000)) {
        m_appMsgCount = 1;
        m_appMsgWindowStart = now;
    }
    PLiveUserAppMsgData msg;
    msg.appId = myAppId();
    msg.uid = myUid();
    msg.uid64 = myUid64();
    msg.data = data;
    msg.stringUid = myStringUid();
    msg.version = now;
    collectGroupKeys(msg.groupKeys, false);
    msg.groupKeys.insert(extraGroups.begin(), extraGroups.end());
    if (msg.groupKeys.empty()) {
        Logger::m_instance.logger(2, "SendUserAppMsgData failed, since groupKeys is null");
        return;
    }
    if (std::rand() % 100 <= 50)
        Logger::m_instance.logger(2, "PublishModule:sendUserAppMsgData uid %llu groupKeySize %u dataSize %u",
                                  static_cast<unsigned long long>(msg.uid64),
                                  static_cast<uint32_t>(msg.groupKeys.size()), static_cast<uint32_t>(data.size()));
    sendToAvp(mediaUri::PLiveUserAppMsgData, msg);
}

void PublishModuleImp::doSendUserBroadCastData(PLiveUserBroadCastData& msg, uint32_t uri,
                                               const std::map<uint16_t, uint32_t>& ints,
                                               const std::map<uint32_t, std::string>& strings) {
    msg.appId = myAppId();
    msg.uid = myUid();
    msg.uid64 = myUid64();
    msg.intDatas = ints;
    msg.strDatas = strings;
    msg.stringUid = myStringUid();
    msg.version = currentTick();
    collectGroupKeys(msg.groupKeys, true);
    if (msg.groupKeys.empty()) {
        Logger::m_instance.logger(2, "sendUserBroadCastData failed, since groupKeys is null");
        return;
    }
    sendToAvp(uri, msg);
}

void PublishModuleImp::sendUserBroadCastData(const std::map<uint16_t, uint32_t>& ints,
                                             const std::map<uint32_t, std::string>& strings) {
    PLiveUserBroadCastData msg;
    doSendUserBroadCastData(msg, mediaUri::PLiveUserBroadCastData, ints, strings);
}

void PublishModuleImp::sendUserBroadCastDataUdp(const std::map<uint16_t, uint32_t>& ints,
                                                const std::map<uint32_t, std::string>& strings) {
    PLiveUserBroadCastDataUDP msg;
    doSendUserBroadCastData(msg, mediaUri::PLiveUserBroadCastDataUDP, ints, strings);
}

void PublishModuleImp::sendAudioExtraInfo(std::string& data) {
    if (!m_audioPublishModule->isPublishAudioStatusSucc()) {
        Logger::m_instance.logger(2, "sendAudioExtraInfo failed, since no AudioPublish");
        if (NotifyEvent* n = notifier()) n->notifySendAudioExtraInfoFailedStatus(6);
        return;
    }
    uint32_t now = currentTick();
    if (m_lastAudioExtraInfoTime != 0 && now - m_lastAudioExtraInfoTime <= 99) {
        Logger::m_instance.logger(2, "sendAudioExtraInfo failed, since too high frequency");
        if (NotifyEvent* n = notifier()) n->notifySendAudioExtraInfoFailedStatus(3);
        return;
    }
    m_lastAudioExtraInfoTime = now;
    sendUserBroadCastDataUdp({{24, m_audioPublishModule->getLastUploadAudioCapStamp()}}, {{65537, data}});
}

bool PublishModuleImp::sendAudioFilePlayerInfo(int currentMs) {
    uint32_t now = uplink::tickCount();
    Logger::m_instance.logger(2, "chorus: PublishModule::sendAudioFilePlayerInfo currentMs[%d], now[%u]", currentMs,
                              now);
    PLiveUser2ServerData msg;
    msg.uid = myUid();
    msg.appid = myAppId();
    msg.user2ServerDataUint[1] = now;
    msg.user2ServerDataUint[2] = static_cast<uint64_t>(static_cast<int64_t>(currentMs));
    msg.streamId = m_videoPublishModule->getStreamId();
    msg.streamName = m_videoPublishModule->getPublishStreamInfo()->getLiveStream().getStreamName();
    sendToAvp(mediaUri::PLiveUser2ServerData, msg);
    ProtocolPrinter::printProtocol("chorus: ", mediaUri::PLiveUser2ServerData, msg, true, false);
    msg.streamId = m_audioPublishModule->getStreamId();
    msg.streamName = getAudioPublishStreamName();
    sendToAvp(mediaUri::PLiveUser2ServerData, msg);
    ProtocolPrinter::printProtocol("chorus: ", mediaUri::PLiveUser2ServerData, msg, true, false);
    return true;
}

void PublishModuleImp::checkAvpProxyLists(PLiveGetAccessProxyRes& res, const std::set<std::string>& subscribedStreams) {
    PublishStreamInfo* audio = m_audioPublishModule->getPublishStreamInfo();
    std::string audioKey = audio->getLiveStream().getStreamKey();
    std::string videoKey = getVideoStreamKey();
    std::set<std::string> audioGroups;
    for (const auto& [name, group] : audio->getDestGroups()) audioGroups.insert(name);
    for (auto it = res.proxyInfos.begin(); it != res.proxyInfos.end();) {
        const std::string& key = it->first;
        if (subscribedStreams.count(key) != 0 || key == audioKey || key == videoKey || audioGroups.count(key) != 0) {
            ++it;
            continue;
        }
        Logger::m_instance.logger(2, "%s erase not in request proxy info, pubGroupSize:%u streamKey:%s",
                                  "[mediaProxyFetch]", static_cast<uint32_t>(audioGroups.size()), key.c_str());
        it = res.proxyInfos.erase(it);
    }
}

namespace {
// The start request as its line shows it: the channel, the publisher's
// place in it, every stream with its settings and the speakers.
std::string startPublishText(const QLiveStartPublish& r) {
    std::string t = "appid:" + std::to_string(r.appid) + ", channelid:" + r.channelid + ", ChannelUserInfos:[" +
                    r.userInfos.ToString() + "], m_streams:";
    for (const auto& [key, cfg] : r.m_streams) {
        t += "[" + key + ":";
        for (const auto& [k, v] : cfg) t += "[" + std::to_string(k) + ":" + std::to_string(v) + "]";
        t += "], ";
    }
    t += "], m_speakers:[";
    for (uint32_t uid : r.m_speakers) t += std::to_string(uid) + ", ";
    return t + "].";
}
}  // namespace

void PublishModuleImp::onLiveStartPublish(QLiveStartPublish* request) {
    Logger::m_instance.logger(
        2, "chorus: %s uid:%u, onLiveStartPublish: %u %s, streams.size=%u, speaker.size=%u, QLiveStartPublish:%s.",
        kUploadTag, myUid(), request->appid, request->channelid.c_str(),
        static_cast<uint32_t>(request->m_streams.size()), static_cast<uint32_t>(request->m_speakers.size()),
        startPublishText(*request).c_str());
    if (inAnchorSys())
        m_videoInteractor->startPublishInLive(request->channelid, request->userInfos, request->m_streams,
                                              request->m_speakers);
    else
        Logger::m_instance.logger(2, "chorus: %s onLiveStartPublish:%s not in anchor sys.", kUploadTag,
                                  request->channelid.c_str());
}

void PublishModuleImp::onLiveStopPublish(QLiveStopPublish* request) {
    Logger::m_instance.logger(2, "%s onLiveStopPublish : %u %s %u", kUploadTag, request->appId,
                              request->channelId.c_str(), static_cast<uint32_t>(request->streamNames.size()));
    m_videoInteractor->stopPublishInLive(request->channelId, request->streamNames, true);
}

void PublishModuleImp::updatePublishStreamUrl(std::set<std::string>& urls) {
    m_videoInteractor->updatePublishStreamUrl(urls);
}
void PublishModuleImp::updateTranscodingParams(std::map<std::string, TranscodingParams>& params) {
    m_videoInteractor->updateTranscodingParams(params);
}
void PublishModuleImp::updateOtherStreams(QLiveStreamMap& streams) { m_videoInteractor->updateOtherStreams(streams); }
uint32_t PublishModuleImp::getBaseLineUid() { return m_videoInteractor->getBaseLineUid(); }
void PublishModuleImp::onLiveAnchorStartPublishRes(protocol::media::PLiveAnchorStartLiveRes& res) {
    m_videoInteractor->onLiveStartPublishRes(res);
}
void PublishModuleImp::onLiveAnchorStopPublishRes(protocol::media::PLiveAnchorStopLiveRes& res) {
    m_videoInteractor->onLiveStopPublishRes(res);
}

void PublishModuleImp::onLiveAnchorSystemSwitch(bool toAnchor) {
    if (!toAnchor) {
        PublishStreamInfo* v = m_videoPublishModule->getPublishStreamInfo();
        if (m_videoPublishModule->isPublishingVideo() && !v->getLiveStream().getStreamName().empty()) {
            std::string name = v->getLiveStream().getStreamName();
            m_videoPublishModule->stopPublishVideoInLive();
            m_videoInteractor->updateCheckStreamStatus(1, 4);
            v->resetPublishStreamInfo();
            if (NotifyEvent* n = notifier()) n->notifyPublishStatusInLive(name, 4);
            Logger::m_instance.logger(2, "%s onLiveAnchorSystemSwitch:%s not in anchor system, stop publish",
                                      "[anchorSysSwitch]", name.c_str());
        }
        PublishStreamInfo* a = m_audioPublishModule->getPublishStreamInfo();
        if (m_audioPublishModule->isAudioPublishing() && !a->getLiveStream().getStreamName().empty()) {
            std::string name = a->getLiveStream().getStreamName();
            m_audioPublishModule->stopPublishAudioInLive();
            m_videoInteractor->updateCheckStreamStatus(2, 4);
            a->resetPublishStreamInfo();
            if (NotifyEvent* n = notifier()) n->notifyPublishStatusInLive(name, 4);
            Logger::m_instance.logger(2, "%s onLiveAnchorSystemSwitch:%s not in anchor system, stop publish",
                                      "[anchorSysSwitch]", name.c_str());
        }
        Logger::m_instance.logger(2, "onLiveAnchorSystemSwitch: anchor -> audience, stop publish first");
    }
    UserInfo* u = UserInfo::instance();
    if (u != nullptr && u->isMediaJoined()) {
        // A new role starts the first-media measurements again.
        const uint32_t now = uplink::tickCount();
        if (FirstAudioStatics* a = FirstAudioStatics::instance()) a->startFirstMediaStatics(now, false, 7);
        if (FirstVideoStatics* v = FirstVideoStatics::instance()) v->startFirstMediaStatics(now, false, 7);
        if (AudioGlobalStatics* g = AudioGlobalStatics::instance()) g->startFirstStatics(now);
        if (FirstVideoStatics* v = FirstVideoStatics::instance()) v->setProxyFetchTime(now);
        ConfigModule* c = ConfigModule::instance();
        if (c != nullptr && c->video() != nullptr) c->video()->resetFastAccess();
    }
}

void PublishModuleImp::onAppReqBrocastMetadata() {
    uint32_t now = uplink::tickCount();
    MediaChatState* c = MediaChatState::instance();
    bool uploading = c != nullptr && c->isVideoUploading();
    Logger::m_instance.logger(2, "%s %u onAppReqBrocastMetadata isPublishing %u lastReq %u now %u", kUploadTag,
                              myAppId(), uploading ? 1u : 0u, m_lastMetadataReqTime, now);
    if (rtmpMode() || !uploading) return;
    if (m_lastMetadataReqTime != 0 && now - m_lastMetadataReqTime < 1000) return;
    m_lastMetadataReqTime = now;
    m_audioPublishModule->sendNotifyStream(now);
    m_videoPublishModule->sendNotifyStream(now);
}

void PublishModuleImp::resetPublishModule() {
    m_sendFlowMonitor->resetSendFlowMonitor();
    m_audioPublishModule->resetAudioPublishModule();
    m_burstChangeChecker.clear();
}
