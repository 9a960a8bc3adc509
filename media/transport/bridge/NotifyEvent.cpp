#include "media/transport/bridge/NotifyEvent.h"

#include <utility>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/utils/TimeUtils.h"
#include "media/transport/info/MediaChatState.h"

namespace {
constexpr const char* kCallBackTag = "[callBack]";

uint32_t tickNow() {
    TimeUtils* t = TimeUtils::instance();
    return t != nullptr ? t->getTickCount() : TimeUtils::readTick();
}
}  // namespace

NotifyEvent::NotifyEvent(ITransEngineCallBack* callback) : m_callback(callback) { initHandler(); }

NotifyEvent::~NotifyEvent() {
    m_callback = nullptr;
    m_handlers.clear();
}

void NotifyEvent::initHandler() { addHandler(QTransCallZQSdkSessionStatus::kCode, &NotifyEvent::onSessionStatus); }

void NotifyEvent::addHandler(uint32_t code, Handler handler) { m_handlers[code] = handler; }

int32_t NotifyEvent::notify(IMediaEvent* event) {
    auto it = m_handlers.find(event->code);
    if (it != m_handlers.end()) {
        (this->*(it->second))(event);
        return 0;
    }
    if (m_callback == nullptr) return 0;
    return m_callback->notify(event);
}

void NotifyEvent::onSessionStatus(IMediaEvent* event) {
    auto* e = static_cast<QTransCallZQSdkSessionStatus*>(event);
    switch (e->kind) {
        case 1:
            e->answer = true;
            break;
        case 2:
            e->answer = MediaChatState::instance()->isAudioUploading();
            break;
        case 0:
        case 3:
            e->answer = false;
            break;
        default:
            break;  // left as built
    }
}

// ---- delivered to the media engine ----

void NotifyEvent::sendLog(uint32_t level, char* text) {
    QTransCallZQSdkLogText e;
    e.level = level;
    e.text = text;
    notify(&e);
}

void NotifyEvent::notifrIvoduLinkQuality(uint32_t linkType, uint32_t direction, uint32_t appId, uint32_t uid,
                                         uint32_t uplinkValue, uint32_t lossRate) {
    QTransCallZQSdkLinkLossRate e;
    e.linkType = linkType;
    e.direction = direction;
    e.appId = appId;
    e.uid = uid;
    e.uplinkValue = uplinkValue;
    e.lossRate = lossRate;
    notify(&e);
}

void NotifyEvent::notifrIvoduLinkStatus(uint32_t linkType, uint32_t linkStatus, uint32_t appId, uint32_t id,
                                        uint32_t ip, uint32_t port) {
    QTransCallZQSdkLinkStatus e;
    e.linkType = linkType;
    e.linkStatus = linkStatus;
    e.appId = appId;
    e.id = id;
    e.ip = ip;
    e.port = static_cast<uint16_t>(port);
    notify(&e);
}

void NotifyEvent::notifyDynamicBitRate(uint32_t appId, uint32_t uid, uint32_t bitrate) {
    QTransCallZQSdkDynamicBitrate e;
    e.appId = appId;
    e.uid = uid;
    e.bitrate = bitrate;
    notify(&e);
}

void NotifyEvent::notifyAppStatics(uint32_t kind, uint32_t uid, std::map<uint32_t, uint32_t>& stats,
                                   std::map<uint64_t, QTransCallZQSdkStreamStat>& streamStats) {
    QTransCallZQSdkVideoStatToApp e;
    e.kind = kind;
    e.uid = uid;
    e.stats.swap(stats);
    e.streamStats.swap(streamStats);
    notify(&e);
}

void NotifyEvent::notifrIvoduQuality(uint32_t kind, uint32_t uid, uint32_t key, uint32_t value) {
    QTransCallZQSdkVideoStatToApp e;
    e.kind = kind;
    e.uid = uid;
    e.stats[key] = value;
    notify(&e);
}

void NotifyEvent::requestEncodeIFrame(uint32_t reason) {
    Logger::m_instance.logger(2, "%s request encode I frame immediately %u", "[videoUpload]", reason);
    QTransCallZQSdkVideoRequestIFrame e;
    notify(&e);
}

void NotifyEvent::notifyLowDelayEncodeMode(uint32_t mode) {
    QTransCallZQSdkLowDelayEncodeMode e;
    e.mode = mode;
    notify(&e);
}

void NotifyEvent::notifyAudioChatting(bool bChatting) {
    Logger::m_instance.logger(2, "%s notifyAudioChatting, bChatting %hhu.", "[audioQuality]",
                              static_cast<unsigned char>(bChatting));
    QTransCallZQSdkAudioChatting e;
    e.bChatting = bChatting;
    notify(&e);
}

void NotifyEvent::notifyUninstallSDK() {
    QTransCallZQSdkUninstallSDK e;
    notify(&e);
}

void NotifyEvent::notifyPublisherPtsAdjustVal(uint32_t adjustValue) {
    QTransCallZQSdkPublisherPtsAdjustVal e;
    e.adjustValue = adjustValue;
    notify(&e);
}

void NotifyEvent::notifySubscribeStatusInLive(std::string& streamName, uint32_t status) {
    Logger::m_instance.logger(2, "%s notifySubscribeStatusInLive streamName=%s, status=%u", kCallBackTag,
                              streamName.c_str(), status);
    QTransCallZQSdkLiveSubscribeStatus e;
    e.streamName = streamName;
    e.status = status;
    notify(&e);
}

void NotifyEvent::notifyPublishStatusInLive(std::string& streamName, uint32_t status) {
    Logger::m_instance.logger(2, "%s notifyPublishStatusInLive streamName=%s, status=%u", kCallBackTag,
                              streamName.c_str(), status);
    QTransCallZQSdkLivePublishStatus e;
    e.streamName = streamName;
    e.status = status;
    notify(&e);
}

void NotifyEvent::notifyAudioStreamStatusInLive(uint32_t appId, std::string& streamName, uint32_t status, uint32_t uid,
                                                std::vector<uint32_t>& actualUids) {
    Logger::m_instance.logger(2,
                              "%s notifyAudioStreamStatusInLive appid:%u streamName:%s status=%u, uid:%u actualUids "
                              "size:%u now %u",
                              kCallBackTag, appId, streamName.c_str(), status, uid,
                              static_cast<unsigned>(actualUids.size()), tickNow());
    QTransCallZQSdkLiveAudioStreamStatus e;
    e.appId = appId;
    e.streamName = streamName;
    e.status = status;
    e.uid = uid;
    e.actualUids = actualUids;
    notify(&e);
}

void NotifyEvent::notifrIvoduStreamStatusInLive(uint32_t appId, std::string& streamName, uint32_t status,
                                                uint64_t streamId, uint32_t extra) {
    Logger::m_instance.logger(2, "%s notifrIvoduStreamStatusInLive appid:%u, streamName:%s, streamid:%u-%u, status:%u",
                              kCallBackTag, appId, streamName.c_str(), static_cast<uint32_t>(streamId >> 32),
                              static_cast<uint32_t>(streamId), status);
    QTransCallZQSdkLiveVideoStreamStatus e;
    e.appId = appId;
    e.streamName = streamName;
    e.status = status;
    e.streamId = streamId;
    e.extra = extra;
    notify(&e);
}

void NotifyEvent::notifyBizAuthResInLive(uint32_t value1, uint32_t value2, bool bPublish, const std::string& text1,
                                         const std::string& text2, uint32_t bizAuthResult) {
    QTransCallZQSdkBizAuthResNotify e;
    e.value1 = value1;
    e.value2 = value2;
    e.bPublish = bPublish;
    e.text1 = text1;
    e.text2 = text2;
    e.bizAuthResult = bizAuthResult;
    notify(&e);
}

void NotifyEvent::notifySdkAuthResInLive(uint32_t value1, uint32_t value2, uint32_t value3) {
    QTransCallZQSdkSDKAuthResNotify e;
    e.value1 = value1;
    e.value2 = value2;
    e.value3 = value3;
    notify(&e);
}

void NotifyEvent::notifyStrUidMapInLive(uint32_t uid, const std::string& strUid, bool bAdd) {
    Logger::m_instance.logger(2, "%s notifyStrUidMapInLive uid %u, strUid %s, bAdd %u.", kCallBackTag, uid,
                              strUid.c_str(), static_cast<unsigned>(bAdd));
    QTransCallZQSdkLiveStrUidMap e;
    e.uid = uid;
    e.strUid = strUid;
    e.bAdd = bAdd;
    notify(&e);
}

void NotifyEvent::notifyUserAppMsgData(const std::string& uid, const std::string& data) {
    QTransCallZQSdkUserAppMsgData e;
    e.uid = uid;
    e.data = data;
    notify(&e);
}

void NotifyEvent::notifyAppMsgDataFailedStatus(uint32_t status) {
    QTransCallZQSdkAppMsgDataFailedStatus e;
    e.status = status;
    notify(&e);
}

void NotifyEvent::notifyPublishChannelStatus(uint32_t appId, const std::string& channel, uint32_t status) {
    QTransCallZQSdkPublishChannelStatus e;
    e.appId = appId;
    e.channel = channel;
    e.status = status;
    notify(&e);
}

void NotifyEvent::notifyPublishChannelStreamInfo(uint32_t appId, const std::string& channel,
                                                 const std::map<std::string, std::map<uint32_t, uint32_t>>& streams) {
    QTransCallZQSdkPublishChannelStreamInfo e;
    e.appId = appId;
    e.channel = channel;
    e.streams = streams;
    notify(&e);
}

void NotifyEvent::notifyPublishRealBitrate(uint32_t bitrate) {
    QTransCallZQSdkPublishRealBitrate e;
    e.bitrate = bitrate;
    notify(&e);
}

void NotifyEvent::notifyInitiateHttpsRequest(const std::string& url, uint32_t kind) {
    QTransCallZQSdkInitiateHttpsRequest e;
    e.url = url;
    e.kind = kind;
    notify(&e);
}

void NotifyEvent::notifyServiceStreamsNotify(uint32_t appId, const std::string& channel,
                                             const std::map<std::string, std::map<uint32_t, uint32_t>>& streams,
                                             const std::map<std::string, std::string>& extra) {
    QTransCallZQSdkServiceStreamsNotify e;
    e.appId = appId;
    e.channel = channel;
    e.streams = streams;
    e.extra = extra;
    notify(&e);
}

void NotifyEvent::notifyTransRoomStats(const TransRoomStats& stats) {
    QTransCallZQSdkRoomStatsNotify e;
    e.stats = stats;
    notify(&e);
}

void NotifyEvent::notifySendAudioExtraInfoFailedStatus(uint32_t status) {
    QTransCallZQSdkSendAudioExtraInfoFailedStatus e;
    e.status = status;
    notify(&e);
}

void NotifyEvent::notifyAudioExtraInfo(uint32_t uid, const std::string& data) {
    QTransCallZQSdkAudioExtraInfo e;
    e.uid = uid;
    e.data = data;
    notify(&e);
}

void NotifyEvent::notifrIvoduExtraInfo(std::list<VideoExtraInfo>& infos) {
    for (VideoExtraInfo& info : infos) {
        QTransCallZQSdkVideoExtraInfo e;
        e.uid = info.uid;
        e.text = std::move(info.strUid);
        e.data = std::move(info.extraInfo);
        info.strUid.clear();
        info.extraInfo.clear();
        notify(&e);
    }
}

void NotifyEvent::notifyMixVideoExtraInfo(uint32_t uid, std::list<MixVideoExtraInfo>& layouts) {
    QTransCallZQSdkMixVideoExtraInfo e;
    e.uid = uid;
    e.layouts.swap(layouts);
    notify(&e);
}

void NotifyEvent::notifyUserMuteAudio(const std::string& uid, uint32_t mute) {
    QTransCallZQSdkUserMuteAudio e;
    e.uid = uid;
    e.mute = mute;
    notify(&e);
}

void NotifyEvent::notifyUserJoined(const std::string& uid) {
    QTransCallZQSdkUserJoined e;
    e.uid = uid;
    notify(&e);
}

void NotifyEvent::notifyUserOffline(const std::string& uid, uint32_t reason) {
    QTransCallZQSdkUserOffline e;
    e.uid = uid;
    e.reason = reason;
    notify(&e);
}

void NotifyEvent::notifyNetWorkQuality(const std::string& uid, uint32_t txQuality, uint32_t rxQuality) {
    QTransCallZQSdkNetworkQuality e;
    e.uid = uid;
    e.txQuality = txQuality;
    e.rxQuality = rxQuality;
    notify(&e);
}

void NotifyEvent::notifyNimboRsInLive(uint32_t serviceId, const std::string& data) {
    QTransCallZQSdkNimboResNotify e;
    e.serviceId = serviceId;
    e.data = data;
    notify(&e);
}

// ---- posted without a copy at the media engine ----

void NotifyEvent::notifyZQSdkTimeout(uint32_t count, uint32_t tick) {
    QTransCallZQSdkOnTimeOut e;
    e.count = count;
    e.tick = tick;
    notify(&e);
}

void NotifyEvent::sendBroadcastByAp(uint32_t a, uint32_t b, uint32_t c, uint32_t d, std::string& data) {
    QTransCallZQSdkSignalBroadcast e;
    e.value2 = a;
    e.value3 = b;
    e.value4 = c;
    e.value1 = d;
    e.data.swap(data);
    notify(&e);
}

bool NotifyEvent::getAudioDeviceStatus(uint32_t kind) {
    QTransCallZQSdkSessionStatus e;
    e.kind = kind;
    notify(&e);
    return e.answer;
}

void NotifyEvent::notifyAudioStreamStatus(uint32_t a, uint32_t b, uint32_t c) {
    QTransCallZQSdkStreamStatus e;
    e.value1 = a;
    e.value2 = b;
    e.value3 = c;
    notify(&e);
}

void NotifyEvent::notifrIvoduStreamStatus(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint64_t e5, uint64_t f) {
    QTransCallZQSdkStreamStatus e;
    e.value1 = a;
    e.value2 = b;
    e.value3 = c;
    e.value4 = d;
    e.value5 = e5;
    e.value6 = f;
    notify(&e);
}

void NotifyEvent::notifySpeakerStopMic(uint32_t uid, uint32_t value) {
    QTransCallZQSdkSpeakerMicStatus e;
    e.stop = 1;
    e.uid = uid;
    e.value = value;
    notify(&e);
}

void NotifyEvent::notifyAnchorBroadcast(uint32_t uid, uint64_t streamId, uint64_t groupId,
                                        std::map<uint32_t, uint32_t>& values, std::map<uint32_t, std::string>& texts) {
    QTransCallZQSdkAnchorBroadCast e;
    e.value1 = uid;
    e.value2 = streamId;
    e.value3 = groupId;
    e.values.swap(values);
    e.texts.swap(texts);
    notify(&e);
}

void NotifyEvent::notifrIvoduPlayStatus(uint64_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e5, uint32_t f) {
    QTransCallZQSdkVideoFrameLoss e;
    e.value1 = a;
    e.value2 = b;
    e.value3 = c;
    e.value4 = d;
    e.value5 = e5;
    e.value6 = f;
    notify(&e);
}

void NotifyEvent::notifyLinkStatics(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e5, uint32_t f,
                                    uint32_t g) {
    QTransCallZQSdkLinkStatics e;
    uint32_t v[7] = {a, b, c, d, e5, f, g};
    for (int i = 0; i < 7; ++i) e.values[i] = v[i];
    notify(&e);
}

void NotifyEvent::notifyAudioState(uint32_t a, uint32_t b, uint32_t c) {
    QTransCallZQSdkAudioState e;
    e.value1 = a;
    e.value2 = b;
    e.value3 = c;
    notify(&e);
}

void NotifyEvent::notifyAudioPlayState(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e5, uint32_t f,
                                       uint32_t g) {
    QTransCallZQSdkAudioPlayState e;
    uint32_t v[7] = {a, b, c, d, e5, f, g};
    for (int i = 0; i < 7; ++i) e.values[i] = v[i];
    notify(&e);
}

void NotifyEvent::notifyNoVideoEvent(uint64_t a, uint32_t b) {
    QTransCallZQSdkVideoState e;
    e.value1 = a;
    e.value2 = b;
    notify(&e);
}

void NotifyEvent::notifyPublishStatus(uint32_t status) {
    QTransCallZQSdkVideoPublishStatus e;
    e.status = status;
    notify(&e);
}

void NotifyEvent::notifyAudioEncodeParas(int32_t a, uint32_t b) {
    QTransCallZQSdkEncodeParams e;
    e.value1 = a;
    e.value6 = b;
    notify(&e);
}

void NotifyEvent::notifrIvoduEncodeParas(int32_t a, uint32_t b, uint32_t c) {
    QTransCallZQSdkEncodeParams e;
    e.value1 = a;
    e.value2 = b;
    e.value3 = c;
    notify(&e);
}

void NotifyEvent::notifyStreamUnSubscribe(uint64_t a, uint64_t b) {
    QTransCallZQSdkStreamUnsubscribe e;
    e.value1 = a;
    e.value2 = b;
    notify(&e);
}

void NotifyEvent::notifyDecoderType(uint64_t a, uint64_t b, uint32_t c, uint32_t d) {
    QTransCallZQSdkVideoDecoderSelected e;
    e.value1 = a;
    e.value2 = b;
    e.value3 = c;
    e.value4 = d;
    notify(&e);
}

void NotifyEvent::notifyDecodeSlow(uint32_t a, uint64_t b, uint32_t c, uint32_t d, uint32_t e5, uint32_t f,
                                   uint32_t g) {
    QTransCallZQSdkDecodeSlow e;
    e.value1 = a;
    e.value2 = b;
    e.value3 = c;
    e.value4 = d;
    e.value5 = e5;
    e.value6 = f;
    e.value7 = g;
    notify(&e);
}

void NotifyEvent::notifyBroadcatType(uint32_t appId, bool flag) {
    QTransCallZQSdkNotifyBroadcastGroup e;
    e.value1 = appId;
    e.flag = flag;
    notify(&e);
}

void NotifyEvent::notifyAudioDiagnose(std::map<uint8_t, uint32_t>& results) {
    QTransCallZQSdkAudioDiagnose e;
    e.results.swap(results);
    notify(&e);
}

void NotifyEvent::notifyForwardStatus(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    QTransCallZQSdkForwardStatus e;
    e.value1 = a;
    e.value2 = b;
    e.value3 = c;
    e.value4 = d;
    notify(&e);
}

void NotifyEvent::notifrIvoduPlayDelay(uint64_t a, uint32_t b) {
    QTransCallZQSdkVideoPlayDelay e;
    e.value1 = a;
    e.value2 = b;
    notify(&e);
}

void NotifyEvent::notifyStreamLineInfoInLive(
    uint32_t a, const std::map<uint32_t, std::set<QTransCallZQSdkLiveStreamLineInfo>>& lines, uint32_t b) {
    QTransCallZQSdkInvokeNotifyStreamLineInfo e;
    e.value1 = a;
    e.lines = lines;
    e.value2 = b;
    notify(&e);
}

// ---- not called by any module yet ----

void NotifyEvent::sendSignalProtocol(uint32_t a, uint32_t b, std::string& data) {
    QTransCallZQSdkSignalProtocol e;
    e.value1 = a;
    e.value2 = b;
    e.data.swap(data);
    notify(&e);
}

void NotifyEvent::notifyAudioLinkStatus(uint32_t linkType, uint32_t linkStatus, uint32_t ip, uint32_t port) {
    QTransCallZQSdkLinkStatus e;
    e.linkType = linkType;
    e.linkStatus = linkStatus;
    e.ip = ip;
    e.port = static_cast<uint16_t>(port);
    notify(&e);
}

void NotifyEvent::notifrIvoduArrive(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint64_t e5, uint64_t f,
                                    std::map<uint8_t, uint32_t>& extra) {
    QTransCallZQSdkStreamStatus e;
    e.value1 = a;
    e.value2 = b;
    e.value3 = c;
    e.value4 = d;
    e.value5 = e5;
    e.value6 = f;
    e.extra.swap(extra);
    notify(&e);
}

void NotifyEvent::notifyFlvProxyAddr(uint32_t a, uint32_t b, uint16_t port, const std::string& host) {
    QTransCallZQSdkFlvProxyAddr e;
    e.value1 = a;
    e.value2 = b;
    e.port = port;
    e.host = host;
    notify(&e);
}

void NotifyEvent::notifyFlvHttpStatus(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    QTransCallZQSdkFlvHttpStatus e;
    e.value1 = a;
    e.value2 = b;
    e.value3 = c;
    e.value4 = d;
    notify(&e);
}

void NotifyEvent::notifyChatText(std::list<ChatItem>& items) {
    QTransCallZQSdkChatText e;
    e.items.swap(items);
    notify(&e);
}

void NotifyEvent::notifyServerRecordInfo(uint32_t a, const std::string& b, const std::string& c) {
    QTransCallZQSdkServerRecordRes e;
    e.value1 = a;
    e.text1 = b;
    e.text2 = c;
    notify(&e);
}

void NotifyEvent::notifyRtmpStatus(uint32_t appId, uint32_t status, const std::map<std::string, uint32_t>& values) {
    Logger::m_instance.logger(2, "%s notifyRtmpStatus appId = %u, status = %u", "[rtmpStream]", appId,
                              static_cast<unsigned>(static_cast<uint16_t>(status)));
    QTransCallZQSdkRtmpStreamRes e;
    e.appId = appId;
    e.status = static_cast<uint16_t>(status);
    e.values = values;
    notify(&e);
}

void NotifyEvent::notifrIvoduAudienceConfig(const std::map<uint64_t, QTransCallZQSdkSpeakerStreamConfig>& configs) {
    QTransCallZQSdkNotifyStreamConfig e;
    e.configs = configs;
    notify(&e);
}

void NotifyEvent::notifrIvoduMetaData(uint64_t a, uint64_t b, uint32_t c, uint32_t d, uint32_t e5,
                                      const std::map<uint8_t, uint32_t>& values) {
    QTransCallZQSdkVideoMetaData e;
    e.value1 = a;
    e.value2 = b;
    e.value3 = c;
    e.value4 = d;
    e.value5 = e5;
    e.values = values;
    notify(&e);
}

void NotifyEvent::notifyPublishRtmpStatus(uint32_t a, uint32_t b) {
    QTransCallZQSdkRtmpPublishStatus e;
    e.value1 = a;
    e.value2 = b;
    notify(&e);
}

void NotifyEvent::notifyRtmpPublishInfo(std::map<std::string, std::string>& values) {
    QTransCallZQSdkRtmpPublishInfo e;
    e.values.swap(values);
    notify(&e);
}

void NotifyEvent::notifyRtmpMetaData(uint64_t a, std::map<uint32_t, uint32_t>& values) {
    QTransCallZQSdkRtmpMetaData e;
    e.value1 = a;
    e.values.swap(values);
    notify(&e);
}

void NotifyEvent::notifrIvoduEncodedFrame(VideoEncodedFrame& frame) {
    QTransCallZQSdkVideoEncodedFrame e;
    for (int i = 0; i < 10; ++i) e.frame.values[i] = frame.values[i];
    e.frame.value64 = frame.value64;
    e.frame.text1.swap(frame.text1);
    e.frame.text2.swap(frame.text2);
    notify(&e);
}

void NotifyEvent::notifyLiveJoinChannelStatus(const std::string& channel, uint32_t status) {
    QTransCallZQSdkJoinChannelStatus e;
    e.channel = channel;
    e.status = status;
    notify(&e);
}

void NotifyEvent::notifyLiveStreamInfoStatus(uint32_t a, uint32_t b, const std::string& name, uint32_t c,
                                             const std::map<uint16_t, QTransStreamLevelInfo>& levels,
                                             const std::map<uint32_t, QTransStreamLineBasicInfo>& lines) {
    QTransCallZQSdkStreamInfoStatus e;
    e.value1 = a;
    e.value2 = b;
    e.name = name;
    e.value3 = c;
    e.levels = levels;
    e.lines = lines;
    notify(&e);
}

void NotifyEvent::notifyPublisherLossStatus(uint32_t a, uint32_t b) {
    QTransCallZQSdkPublisherLossNotify e;
    e.value1 = a;
    e.value2 = b;
    notify(&e);
}

void NotifyEvent::notifyPlayerStateChange(const std::string& url, int32_t a, int32_t b) {
    QTransCallPlayerStateChange e;
    e.url = url;
    e.value1 = a;
    e.value2 = b;
    notify(&e);
}

template <class Event>
void NotifyEvent::postPlayerValue(const std::string& url, uint32_t value) {
    Event e;
    e.url = url;
    e.value = value;
    notify(&e);
}

void NotifyEvent::notifyPlayerBufferingChange(const std::string& url, uint32_t a) {
    postPlayerValue<QTransCallPlayerBufferingChange>(url, a);
}
void NotifyEvent::notifyPlayerTotalTime(const std::string& url, uint32_t a) {
    postPlayerValue<QTransCallPlayerTotalTime>(url, a);
}
void NotifyEvent::notifyPlayerPlayedTimeChange(const std::string& url, uint32_t a) {
    postPlayerValue<QTransCallPlayerPlayedTimeChange>(url, a);
}
void NotifyEvent::notifyPlayerCacheTimeChange(const std::string& url, uint32_t a) {
    postPlayerValue<QTransCallPlayerCacheTimeChange>(url, a);
}

void NotifyEvent::notifyPlayerVideoSize(const std::string& url, uint32_t width, uint32_t height) {
    QTransCallPlayerVideoSize e;
    e.url = url;
    e.width = width;
    e.height = height;
    notify(&e);
}

void NotifyEvent::notifyPlayerVideoStreamStatus(const std::string& url, uint32_t a, uint32_t b, uint64_t c,
                                                uint64_t d) {
    QTransCallPlayerVideoStreamStatus e;
    e.url = url;
    e.value1 = a;
    e.value2 = b;
    e.value3 = c;
    e.value4 = d;
    notify(&e);
}

void NotifyEvent::notifyPlayerError(const std::string& url, uint32_t a, uint32_t b) {
    QTransCallPlayerError e;
    e.url = url;
    e.value1 = a;
    e.value2 = b;
    notify(&e);
}
