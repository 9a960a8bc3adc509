#include "media/transport/uplink/AudioPublishModule.h"

#include "media/transport/bridge/NotifyEvent.h"
#include "media/transport/common/protocol/AudioStreamMsgs.h"
#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/common/streaminfo/StreamInfoHelper.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/uplink/AudioForwardManager.h"
#include "media/transport/uplink/AudioRawPacket.h"
#include "media/transport/uplink/AudioUploadPreparer.h"
#include "media/transport/uplink/AudioUploadResender.h"
#include "media/transport/uplink/AudioUploader.h"
#include "media/transport/uplink/common/IPublishModuleParent.h"
#include "media/transport/uplink/common/PublishStreamInfo.h"
#include "media/transport/uplink/SpeakingChecker.h"
#include "media/transport/uplink/common/UplinkMsgs.h"
#include "media/transport/uplink/common/UplinkPools.h"
#include "media/transport/uplink/common/UplinkSupport.h"

using namespace protocol::media;

namespace {
const char* const kUploadTag = "[videoUpload]";
const char* const kQualityTag = "[audioQuality]";

// The process-wide pools: a module makes each one that is not there yet
// and, when it goes, takes all five with it (one transport per process).
void acquirePools() {
    uplink_pools::create<AudioRawPacket>(200, 600);
    uplink_pools::create<PLiveAudioRSFecData>(200, 600);
    uplink_pools::create<PLiveAudioStreamDataUp>(200, 600);
    uplink_pools::create<PLiveAudioSimpStreamDataUp>(200, 600);
    uplink_pools::create<PLiveAudioSimpRSFecData>(200, 600);
}

void releasePools() {
    uplink_pools::destroy<PLiveAudioSimpRSFecData>();
    uplink_pools::destroy<PLiveAudioSimpStreamDataUp>();
    uplink_pools::destroy<PLiveAudioStreamDataUp>();
    uplink_pools::destroy<PLiveAudioRSFecData>();
    uplink_pools::destroy<AudioRawPacket>();
}

uint32_t myUid() {
    UserInfo* u = UserInfo::instance();
    return u != nullptr ? u->getUid() : 0;
}
uint32_t myAppId() {
    AppIdInfo* a = AppIdInfo::instance();
    return a != nullptr ? a->getAppId() : 0;
}
bool rtmpMode() {
    RuntimeStatus* r = RuntimeStatus::instance();
    return r != nullptr && r->isRtmpPublishMode();
}
bool h5PullOn() {
    VideoProxyConfig* v = uplink::videoProxyConfig();
    return v != nullptr && v->isAudienceUseH5PullStreamFunc();
}
bool changed(const ConfigChangeMap& c, uint32_t key) { return c.count(key) != 0; }
}  // namespace

AudioPublishModule::AudioPublishModule(IPublishModuleParent* parent) : m_parent(parent) {
    acquirePools();
    m_uploader = std::make_unique<AudioUploader>(this);
    m_streamInfo = std::make_unique<PublishStreamInfo>();
    m_forwardManager = std::make_unique<AudioForwardManager>(this);
}

AudioPublishModule::~AudioPublishModule() {
    m_forwardManager.reset();
    m_streamInfo.reset();
    m_uploader.reset();
    releasePools();
}

void AudioPublishModule::resetAudioPublishModule() { m_streamInfo->resetPublishStreamInfo(); }
void AudioPublishModule::destroy() { m_uploader->stopAudioUploader(true); }
void AudioPublishModule::onTaskRun(uint32_t now) { m_uploader->onTaskRun(now); }
void AudioPublishModule::onAudioUploadData(QAudioUploadData* frame) { m_uploader->onAudioUploadData(frame); }
void AudioPublishModule::onCanSpeak(bool on) { m_uploader->getSpeakingChecker()->onCanSpeak(on); }
void AudioPublishModule::onCanForwardSpeak(uint32_t subSid, uint32_t result, uint8_t flag) {
    m_forwardManager->onCanForwardSpeak(subSid, result, flag);
}
void AudioPublishModule::stopAudioUpload(bool keep) { m_uploader->stopAudioUploader(keep); }
void AudioPublishModule::regetBigDataCycleStaticsTime(uint32_t& s, uint32_t& l) {
    m_uploader->regetBigDataCycleStaticsTime(s, l);
}
void AudioPublishModule::setEnableCheckSum(bool on) { m_uploader->setEnableCheckSum(on); }
void AudioPublishModule::setEnableKeyFlag(bool on) { m_uploader->setEnableKeyFlag(on ? 1 : 0); }
void AudioPublishModule::setRsFecParam(uint32_t a, uint32_t b, uint32_t c) { m_uploader->setRsFecParam(a, b, c); }
void AudioPublishModule::checkEnableSendMute() { m_uploader->getAudioUploadPreparer()->checkEnableSendMute(); }
void AudioPublishModule::enableVad(bool on) { m_uploader->getAudioUploadPreparer()->enableVad(on); }
void AudioPublishModule::setFramesPerPkt(uint8_t a, uint8_t b, uint8_t c) {
    m_uploader->getAudioUploadPreparer()->setFramesPerPkt(a, b, c);
}
void AudioPublishModule::setMergeLinkMediaParamInLive(const std::map<uint32_t, uint32_t>& params) {
    m_uploader->getAudioUploadResender()->setMergeLinkMediaParamInLive(params);
}
void AudioPublishModule::sendForwardCfgToProxy(bool stop) { m_forwardManager->sendForwardCfgToProxy(stop); }
bool AudioPublishModule::isEnableCheckSum() const { return m_uploader->isEnableCheckSum(); }
bool AudioPublishModule::isRsFecEnable() const { return m_uploader->isRsFecEnable(); }
bool AudioPublishModule::isCanSpeak() const { return m_uploader->getSpeakingChecker()->isCanSpeak(); }
bool AudioPublishModule::isUploadAudioRecently() const { return m_uploader->isUploadAudioRecently(); }
uint32_t AudioPublishModule::getLastUploadAudioStamp() const { return m_uploader->getLastUploadAudioStamp(); }
uint32_t AudioPublishModule::getLastUploadAudioCapStamp() const { return m_uploader->getLastUploadAudioCapStamp(); }
uint32_t AudioPublishModule::getFrameDuration() const {
    return m_uploader->getAudioUploadPreparer()->getFrameDuration();
}
uint32_t AudioPublishModule::getAudioCodeoType() const {
    return m_uploader->getAudioUploadPreparer()->getAudioCodeoType();
}
uint8_t AudioPublishModule::getAudioFramesPerPacket() const {
    return m_uploader->getAudioUploadPreparer()->getFramesPerPacket();
}
uint64_t AudioPublishModule::getStreamId() const { return m_streamInfo->getLiveStream().getStreamId(); }
void AudioPublishModule::getAudioPublishGroupInfo(std::string& name, std::map<std::string, LiveGroupInfo>& groups) {
    name = m_streamInfo->getLiveStream().getStreamName();
    groups = m_streamInfo->getDestGroups();
}
void AudioPublishModule::getLastAudioPublishInfo(uint64_t& id, std::string& name,
                                                 std::map<std::string, LiveGroupInfo>& groups) {
    id = m_streamInfo->getLastLiveStream().getStreamId();
    name = m_streamInfo->getLastLiveStream().getStreamName();
    groups = m_streamInfo->getLastDestGroups();
}
bool AudioPublishModule::setForward(uint32_t a, uint32_t s, uint32_t ss, uint32_t au) {
    return m_forwardManager->setForward(a, s, ss, au);
}
bool AudioPublishModule::delForward(uint32_t a, uint32_t s, uint32_t ss) {
    return m_forwardManager->delForward(a, s, ss);
}
bool AudioPublishModule::isNeedDel(uint32_t a, uint32_t s, uint32_t ss, uint32_t k) {
    return m_forwardManager->isNeedDel(a, s, ss, k);
}
bool AudioPublishModule::isEnableSidForward(uint32_t au) { return m_forwardManager->isEnableSidForward(au); }
bool AudioPublishModule::isNeedForward() { return m_forwardManager->isNeedForward(); }
void AudioPublishModule::getSidForwardCount(uint32_t& c, uint32_t& o) { m_forwardManager->getSidForwardCount(c, o); }
void AudioPublishModule::getUserMsgData(std::map<uint16_t, uint32_t>& values) {
    m_uploader->getSpeakingChecker()->getUserMsgData(values);
}

void AudioPublishModule::getNetworkQualityStatics(uint32_t& loss, uint32_t& rtt, uint32_t& rttVar) {
    AudioGlobalStatics* g = AudioGlobalStatics::instance();
    loss = g != nullptr ? g->getUplinkLossRate() : 0;
    rtt = m_uploader->getAudioUploadResender()->getSmoothRtt();
    rttVar = m_uploader->getAudioUploadResender()->getSmoothRttVar();
}

uint64_t AudioPublishModule::generateStreamId() const {
    uint64_t id = (static_cast<uint64_t>(myUid()) << 32) | uplink::tickCount();
    AppIdInfo* a = AppIdInfo::instance();
    if (a != nullptr && id == a->getLastUploadStreamId()) ++id;
    return id;
}

void AudioPublishModule::setStreamId(uint32_t mode) {
    if (mode == 2) {
        m_streamInfo->getLiveStream().setStreamId(0xFFFFFFFFFFFFFFFFull);
        return;
    }
    uint64_t id = generateStreamId();
    if (AppIdInfo* a = AppIdInfo::instance()) a->setLastUploadStreamId(id);
    m_streamInfo->getLiveStream().setStreamId(id);
}

void AudioPublishModule::setStreamIndex(uint32_t index) { m_streamInfo->getLiveStream().setStreamIndex(index); }

void AudioPublishModule::onLiveStartAudioPublish(const QLiveStartAudioPublish& request) {
    m_streamInfo->setPublishAsStreamName(request.publishAsStreamName);
    uint32_t appId = request.appId != 0 ? request.appId : myAppId();
    LiveStreamInfo& live = m_streamInfo->getLiveStream();
    live.setAppId(appId);
    live.setStreamName(request.streamName);
    live.setLiveStreamConfigs(request.configs);
    for (const std::string& name : request.groups) {
        LiveGroupInfo group(appId, name);
        m_streamInfo->setDestGroup(group.getGroupKey(), group);
    }
}

void AudioPublishModule::startPublishAudioInLive() {
    if (m_publishing != 0) return;
    setStreamId(1);
    notifyStartPublish(uplink::tickCount());
    m_lastStatus = 0;
    m_publishing = 1;
    m_uploader->startAudioUploader();
}

void AudioPublishModule::notifyStartPublish(uint32_t now) {
    if (RuntimeStatus* r = RuntimeStatus::instance()) r->setPublishMode(1);
    sendStartPublish();
    sendSpeakerStreamConfigInLive();
    notifyForwardConfig();
    m_lastNotifyStamp = now;
}

void AudioPublishModule::sendStartPublish() {
    const LiveStreamInfo& live = m_streamInfo->getLiveStream();
    PLiveStartPublish msg;
    msg.speakeruid = myUid();
    msg.appid = myAppId();
    msg.isPublishAsName = m_streamInfo->isPublishAsStreamName() ? 1 : 0;
    msg.streamid = live.getStreamId();
    msg.streamKey = live.getStreamKey();
    for (const auto& [name, group] : m_streamInfo->getDestGroups()) msg.groupKey.insert(group.getGroupKey());
    live.getLiveStreamConfig(msg.config);
    if (LinkModule* l = LinkModule::instance()) l->sendMsg2Avp(mediaUri::PLiveStartPublish, msg, false);
}

void AudioPublishModule::sendStopPublish() {
    const LiveStreamInfo& live = m_streamInfo->getLiveStream();
    PLiveStopPublishStream msg;
    msg.speakuid = myUid();
    msg.appid = myAppId();
    msg.streamId = live.getStreamId();
    msg.streamKey = live.getStreamKey();
    for (const auto& [name, group] : m_streamInfo->getDestGroups()) msg.groupKey.insert(group.getGroupKey());
    if (LinkModule* l = LinkModule::instance()) l->sendMsg2Avp(mediaUri::PLiveStopPublishStream, msg, false);
}

void AudioPublishModule::sendSpeakerStreamConfigInLive() {
    const LiveStreamInfo& live = m_streamInfo->getLiveStream();
    if (live.getStreamId() == 0xFFFFFFFFFFFFFFFFull) return;
    PLiveNotifyPublishStatus msg;
    msg.appid = myAppId();
    msg.speakuid = myUid();
    msg.streamKey = live.getStreamKey();
    msg.streamId = live.getStreamId();
    live.getLiveStreamConfig(msg.status);
    if (LinkModule* l = LinkModule::instance()) l->sendMsg2Avp(mediaUri::PLiveNotifyPublishStatus, msg, false);
}

void AudioPublishModule::stopPublishAudioInLive() {
    if (m_publishing != 0) {
        if (m_parent != nullptr) m_parent->sendUserBroadCastData({{21, 1}}, {});
        sendStopPublish();
        setStreamId(2);
        m_publishing = 0;
        m_uploader->stopAudioUploader(true);
        m_statusOk = 0;
        m_firstOkPending = 1;
        m_lastStatus = 0;
    }
    m_streamInfo->resetPublishStreamInfo();
}

void AudioPublishModule::onLiveRecvPublishStatus(const std::string& key, uint32_t status, uint8_t authStatus,
                                                 bool fromStart, uint32_t streamIndex) {
    if (key != m_streamInfo->getLiveStream().getStreamKey()) return;
    bool ok = status == 200 && authStatus == 0;
    m_statusOk = ok ? 1 : 0;
    if (streamIndex != 0xFFFFFFFFu) setStreamIndex(streamIndex);
    // Only the low byte is kept: a code whose low byte is 200 (456 among
    // them) later counts as a successful publish for the notify cycle and
    // the application messages, while statusOk stays clear.
    m_lastStatus = static_cast<uint8_t>(status);
    if (!ok) {
        uint32_t appId = 0;
        std::string name;
        StreamInfoHelper::parseKey(key, appId, name);
        if (NotifyEvent* n = handle_support::notifier()) n->notifyPublishStatusInLive(name, status == 200 ? 3 : 2);
        Logger::m_instance.logger(3, "%s %s(type:%u) fail to publish status %u authStatus %hhu", kUploadTag,
                                  key.c_str(), 2u, status, authStatus);
        return;
    }
    if (!fromStart) return;
    if (m_lastStatus == 200 && m_firstOkPending != 0) {
        m_firstOkPending = 0;
        if (m_parent != nullptr) m_parent->sendUserBroadCastData({{21, 0}}, {});
    }
    sendNotifyStream(uplink::tickCount());
    if (h5PullOn() && m_publishing != 0) sendRegisterPublishReq();
}

void AudioPublishModule::onTimeout(uint32_t tick, uint32_t now) {
    m_uploader->onTimeout(tick, now);
    if (m_uploader->isAudioUploading() && !rtmpMode() && (m_lastNotifyStamp == 0 || now - m_lastNotifyStamp >= 5000))
        sendNotifyStream(now);
    onStreamHeartBeat(tick);
}

void AudioPublishModule::onStreamHeartBeat(uint32_t tick) {
    if (tick % 5 != 0 || m_statusOk == 0 || !h5PullOn() || m_publishing == 0) return;
    sendGatewayMessage(mediaUri::PSrvStreamHeartBeatReq);
    Logger::m_instance.logger(2, "%s ", "onStreamHeartBeat");
}

void AudioPublishModule::sendRegisterPublishReq() {
    sendGatewayMessage(mediaUri::PSrvMajorRegisterReq);
    Logger::m_instance.logger(2, "%s ", "sendRegisterPublishReq");
}

void AudioPublishModule::sendGatewayMessage(uint32_t uri) {
    UserInfo* u = UserInfo::instance();
    PSrvStreamRegisterBody msg;
    msg.appId = myAppId();
    msg.modeTag = rtmpMode() ? 713 : 0;
    msg.sid = u != nullptr ? u->getSid() : 0;
    msg.subSid = u != nullptr ? u->getSubSid() : 0;
    msg.stamp1 = uplink::tickCount();
    msg.stamp2 = uplink::tickCount();
    std::map<std::string, std::string> ordered;
    for (const auto& [name, group] : m_streamInfo->getDestGroups()) ordered[group.getGroupKey()] = group.getGroupKey();
    for (const auto& [key, value] : ordered) msg.streamProps.push_back({{"stream_group", key}});
    if (LinkModule* l = LinkModule::instance()) l->sendMsg2SmGateWay(uri, msg, false);
}

void AudioPublishModule::sendNotifyStream(uint32_t now) {
    if (m_publishing != 0) {
        if (m_lastStatus == 200)
            sendSpeakerStreamConfigInLive();
        else
            Logger::m_instance.logger(2, "%s audio stream publish status is not succ", kUploadTag);
    }
    m_lastNotifyStamp = now;
    notifyForwardConfig();
}

void AudioPublishModule::notifyForwardConfig() {
    if (m_forwardManager->isNeedForward() && m_publishing != 0) sendForwardCfgToProxy(false);
}

void AudioPublishModule::onLoginProxySuccess() {
    if (m_publishing != 0) notifyStartPublish(uplink::tickCount());
}

void AudioPublishModule::sendStopPublishToAvp() {
    if (m_publishing != 0) sendStopPublish();
}

void AudioPublishModule::onLeaveChannel() {
    // The upload window closes now, with what this stretch sent, before
    // the uploader lets go of its state.
    if (AudioGlobalStatics* g = AudioGlobalStatics::instance()) {
        uint32_t now = uplink::tickCount();
        g->onStopAudioUpload(now);
        g->checkAudioUpload20sStatics(now, true);
    }
    stopPublishAudioInLive();
}

void AudioPublishModule::onLiveVoiceAck(PLiveAudioSAck& ack) {
    uint64_t local = getStreamId();
    if (ack.streamId != local) {
        Logger::m_instance.logger(2, "%s recv audio ack unmatch:local %u-%u, res %u-%u ", "[audioUpload]",
                                  static_cast<uint32_t>(local >> 32), static_cast<uint32_t>(local),
                                  static_cast<uint32_t>(ack.streamId >> 32), static_cast<uint32_t>(ack.streamId));
        return;
    }
    m_uploader->onLiveVoiceAck(ack, uplink::tickCount());
}

void AudioPublishModule::onLiveVoiceSimpAck(PLiveAudioSimpSAck& ack) {
    uint32_t index = m_streamInfo->getLiveStream().getStreamIndex();
    if (ack.streamIndex != index) {
        Logger::m_instance.logger(2, "%s recv audio ack, streamIndex unmatch:local %u, res %u", "[audioUpload]", index,
                                  ack.streamIndex);
        return;
    }
    ack.streamId = getStreamId();
    m_uploader->onLiveVoiceSimpAck(ack, uplink::tickCount());
}

void AudioPublishModule::onAudioConfigChange(const ConfigChangeMap& changes) {
    checkAudioQualitySwitch(changes);
    checkRsFecParam(changes);
    checkFramesPerPkt(changes);
    checkEnableSidForward(changes);
}

// Step tests of the quality switch: a change of the new-style quality flag
// (bit 7 of key 16) leaves the quality alone; only a change of key 24 may
// switch it.
bool AudioPublishModule::isNewAudioQualityChanged(const ConfigChangeMap& changes) {
    auto k16 = changes.find(16);
    return k16 != changes.end() && ((k16->second.oldValue ^ k16->second.newValue) & 128u) != 0;
}

bool AudioPublishModule::isOldAudioQualityChanged(const ConfigChangeMap& changes) { return changes.count(24) != 0; }

// Whether the proxy's quality may replace the current one; logs why not.
bool AudioPublishModule::canChangeToServerConfigAudioQuality(uint32_t proxyQuality, uint32_t current,
                                                             uint32_t appQuality) {
    if (proxyQuality == 0xFFFFFFFFu) {
        Logger::m_instance.logger(2, "%s proxy config default audio quality.", kQualityTag);
        return false;
    }
    if (proxyQuality == current) {
        Logger::m_instance.logger(2, "%s proxy config audio quality same as current audio quality.", kQualityTag);
        return false;
    }
    if (appQuality == current && current == 2) {
        Logger::m_instance.logger(2, "%s app config audio quality silk.", kQualityTag);
        return false;
    }
    if (appQuality != 5 && appQuality != 7) {
        Logger::m_instance.logger(2, "%s app config audio quality %u.", kQualityTag, appQuality);
        return false;
    }
    return true;
}

void AudioPublishModule::checkAudioQualitySwitch(const ConfigChangeMap& changes) {
    if (rtmpMode()) {
        Logger::m_instance.logger(2, "%s in rtmp publish mode, not change audio quality.", "[rtmpPublish]");
        return;
    }
    if (isNewAudioQualityChanged(changes) || !isOldAudioQualityChanged(changes)) return;
    auto k24 = changes.find(24);
    AppConfig* app = uplink::appConfig();
    uint32_t appQuality = app != nullptr ? app->getAppConfigAudioQuality() : 2;
    uint32_t current = app != nullptr ? app->getAudioQuality() : 2;
    uint32_t target;
    if (k24->second.oldValue == 0xFFFFFFFFu) {
        if (appQuality == current) return;
        target = appQuality;
    } else {
        AudioProxyConfig* a = uplink::audioProxyConfig();
        uint32_t proxyQuality = a != nullptr ? static_cast<uint32_t>(a->getAudioQuality()) : 0xFFFFFFFFu;
        if (!canChangeToServerConfigAudioQuality(proxyQuality, current, appQuality)) return;
        target = proxyQuality;
    }
    Logger::m_instance.logger(2, "%s change audio quality from %u to %u.", kQualityTag, current, target);
    if (app != nullptr) app->setAudioQuality(target);
    MediaChatState* c = MediaChatState::instance();
    if (c != nullptr && c->isAudioUploading())
        if (NotifyEvent* n = handle_support::notifier()) n->notifyAudioEncodeParas(1, target);
}

void AudioPublishModule::checkRsFecParam(const ConfigChangeMap& changes) {
    if (!changed(changes, 20) && !changed(changes, 21) && !changed(changes, 36)) return;
    AudioProxyConfig* a = uplink::audioProxyConfig();
    auto pick = [&](uint32_t key, uint32_t configured) {
        auto it = changes.find(key);
        return it != changes.end() ? it->second.newValue : configured;
    };
    setRsFecParam(pick(20, a != nullptr ? a->getRsFecMAndLoss() : 0), pick(21, a != nullptr ? a->getRsFecMAndN() : 0),
                  pick(36, a != nullptr ? a->getRsFecRttThreshold() : 0));
}

void AudioPublishModule::checkFramesPerPkt(const ConfigChangeMap& changes) {
    if (!changed(changes, 2) && !changed(changes, 3) && !changed(changes, 4)) return;
    AudioProxyConfig* a = uplink::audioProxyConfig();
    auto pick = [&](uint32_t key, uint32_t configured) {
        auto it = changes.find(key);
        return static_cast<uint8_t>(it != changes.end() ? it->second.newValue : configured);
    };
    setFramesPerPkt(pick(2, a != nullptr ? a->getAssembleFrameNum() : 0),
                    pick(3, a != nullptr ? a->getAssembleQualityFrameNum() : 0),
                    pick(4, a != nullptr ? a->getFrameTransMode() : 0));
}

void AudioPublishModule::checkAudioFlowMode() {
    uint32_t mode = 1;
    if (AudioConfig* a = uplink::audioConfig()) {
        RuntimeStatus* rs = RuntimeStatus::instance();
        mode = a->getAudioFlowMode(rs != nullptr ? rs->getChannelProfile() : 0);
    }
    enableVad(mode == 3);
    checkEnableSendMute();
}

void AudioPublishModule::cycleSendNotifyStream(uint32_t now) {
    if (m_lastNotifyStamp == 0 || now - m_lastNotifyStamp >= 5000) sendNotifyStream(now);
}

void AudioPublishModule::checkAudioFlowMode(const ConfigChangeMap& changes) {
    if (changed(changes, 16)) checkAudioFlowMode();
}

void AudioPublishModule::checkEnableSidForward(const ConfigChangeMap& changes) {
    auto it = changes.find(16);
    if (it != changes.end() && ((it->second.oldValue ^ it->second.newValue) & (1u << 10)) != 0) notifyForwardConfig();
}

void AudioPublishModule::checkEnableCheckSum(const ConfigChangeMap& changes) {
    auto it = changes.find(16);
    if (it != changes.end() && ((it->second.oldValue ^ it->second.newValue) & (1u << 15)) != 0)
        setEnableCheckSum(((it->second.newValue >> 15) & 1u) != 0);
}
