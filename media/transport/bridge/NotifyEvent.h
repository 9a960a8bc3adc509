#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "media/transport/bridge/MediaEvent.h"
#include "media/transport/bridge/TransNotifyEvents.h"

// The one place where the transport tells the media engine that something
// happened. Each builder makes one event on its own stack, posts it through
// notify() and destroys it when notify returns; the media engine keeps a
// duplicate if it wants one. Builders whose container or string parameters
// are non-const references take them over and leave them empty. Runs on
// the raiser's thread and takes no lock.
class NotifyEvent {
public:
    using Handler = void (NotifyEvent::*)(IMediaEvent*);

    explicit NotifyEvent(ITransEngineCallBack* callback);
    virtual ~NotifyEvent();
    NotifyEvent(const NotifyEvent&) = delete;
    NotifyEvent& operator=(const NotifyEvent&) = delete;

    // A code with a local handler is answered here; anything else goes to
    // the media engine's callback (dropped when there is none).
    virtual int32_t notify(IMediaEvent* event);

    void initHandler();
    void addHandler(uint32_t code, Handler handler);
    void onSessionStatus(IMediaEvent* event);

    // Delivered to the media engine.
    void sendLog(uint32_t level, char* text);
    void notifrIvoduLinkQuality(uint32_t linkType, uint32_t direction, uint32_t appId, uint32_t uid,
                                uint32_t uplinkValue, uint32_t lossRate);
    void notifrIvoduLinkStatus(uint32_t linkType, uint32_t linkStatus, uint32_t appId, uint32_t id, uint32_t ip,
                               uint32_t port);
    void notifyDynamicBitRate(uint32_t appId, uint32_t uid, uint32_t bitrate);
    void notifyAppStatics(uint32_t kind, uint32_t uid, std::map<uint32_t, uint32_t>& stats,
                          std::map<uint64_t, QTransCallZQSdkStreamStat>& streamStats);
    void notifrIvoduQuality(uint32_t kind, uint32_t uid, uint32_t key, uint32_t value);
    void requestEncodeIFrame(uint32_t reason);
    void notifyLowDelayEncodeMode(uint32_t mode);
    void notifyAudioChatting(bool bChatting);
    void notifyUninstallSDK();
    void notifyPublisherPtsAdjustVal(uint32_t adjustValue);
    void notifySubscribeStatusInLive(std::string& streamName, uint32_t status);
    void notifyPublishStatusInLive(std::string& streamName, uint32_t status);
    void notifyAudioStreamStatusInLive(uint32_t appId, std::string& streamName, uint32_t status, uint32_t uid,
                                       std::vector<uint32_t>& actualUids);
    void notifrIvoduStreamStatusInLive(uint32_t appId, std::string& streamName, uint32_t status, uint64_t streamId,
                                       uint32_t extra);
    void notifyBizAuthResInLive(uint32_t value1, uint32_t value2, bool bPublish, const std::string& text1,
                                const std::string& text2, uint32_t bizAuthResult);
    void notifySdkAuthResInLive(uint32_t value1, uint32_t value2, uint32_t value3);
    void notifyStrUidMapInLive(uint32_t uid, const std::string& strUid, bool bAdd);
    void notifyUserAppMsgData(const std::string& uid, const std::string& data);
    void notifyAppMsgDataFailedStatus(uint32_t status);
    void notifyPublishChannelStatus(uint32_t appId, const std::string& channel, uint32_t status);
    void notifyPublishChannelStreamInfo(uint32_t appId, const std::string& channel,
                                        const std::map<std::string, std::map<uint32_t, uint32_t>>& streams);
    void notifyPublishRealBitrate(uint32_t bitrate);
    void notifyInitiateHttpsRequest(const std::string& url, uint32_t kind);
    void notifyServiceStreamsNotify(uint32_t appId, const std::string& channel,
                                    const std::map<std::string, std::map<uint32_t, uint32_t>>& streams,
                                    const std::map<std::string, std::string>& extra);
    void notifyTransRoomStats(const TransRoomStats& stats);
    void notifySendAudioExtraInfoFailedStatus(uint32_t status);
    void notifyAudioExtraInfo(uint32_t uid, const std::string& data);
    void notifrIvoduExtraInfo(std::list<VideoExtraInfo>& infos);
    void notifyMixVideoExtraInfo(uint32_t uid, std::list<MixVideoExtraInfo>& layouts);
    void notifyUserMuteAudio(const std::string& uid, uint32_t mute);
    void notifyUserJoined(const std::string& uid);
    void notifyUserOffline(const std::string& uid, uint32_t reason);
    void notifyNetWorkQuality(const std::string& uid, uint32_t txQuality, uint32_t rxQuality);
    void notifyNimboRsInLive(uint32_t serviceId, const std::string& data);

    // Posted, but the media engine keeps no copy of them.
    void notifyZQSdkTimeout(uint32_t count, uint32_t tick);
    void sendBroadcastByAp(uint32_t a, uint32_t b, uint32_t c, uint32_t d, std::string& data);
    bool getAudioDeviceStatus(uint32_t kind);
    void notifyAudioStreamStatus(uint32_t a, uint32_t b, uint32_t c);
    void notifrIvoduStreamStatus(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint64_t e, uint64_t f);
    void notifySpeakerStopMic(uint32_t uid, uint32_t value);
    void notifyAnchorBroadcast(uint32_t uid, uint64_t streamId, uint64_t groupId, std::map<uint32_t, uint32_t>& values,
                               std::map<uint32_t, std::string>& texts);
    void notifrIvoduPlayStatus(uint64_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f);
    void notifyLinkStatics(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f, uint32_t g);
    void notifyAudioState(uint32_t a, uint32_t b, uint32_t c);
    void notifyAudioPlayState(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f, uint32_t g);
    void notifyNoVideoEvent(uint64_t a, uint32_t b);
    void notifyPublishStatus(uint32_t status);
    void notifyAudioEncodeParas(int32_t a, uint32_t b);
    void notifrIvoduEncodeParas(int32_t a, uint32_t b, uint32_t c);
    void notifyStreamUnSubscribe(uint64_t a, uint64_t b);
    void notifyDecoderType(uint64_t a, uint64_t b, uint32_t c, uint32_t d);
    void notifyDecodeSlow(uint32_t a, uint64_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f, uint32_t g);
    void notifyBroadcatType(uint32_t appId, bool flag);
    void notifyAudioDiagnose(std::map<uint8_t, uint32_t>& results);
    void notifyForwardStatus(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
    void notifrIvoduPlayDelay(uint64_t a, uint32_t b);
    void notifyStreamLineInfoInLive(uint32_t a,
                                    const std::map<uint32_t, std::set<QTransCallZQSdkLiveStreamLineInfo>>& lines,
                                    uint32_t b);

    // No module calls these yet; they build and post like the others.
    void sendSignalProtocol(uint32_t a, uint32_t b, std::string& data);
    void notifyAudioLinkStatus(uint32_t linkType, uint32_t linkStatus, uint32_t ip, uint32_t port);
    void notifrIvoduArrive(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint64_t e, uint64_t f,
                           std::map<uint8_t, uint32_t>& extra);
    void notifyFlvProxyAddr(uint32_t a, uint32_t b, uint16_t port, const std::string& host);
    void notifyFlvHttpStatus(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
    void notifyChatText(std::list<ChatItem>& items);
    void notifyServerRecordInfo(uint32_t a, const std::string& b, const std::string& c);
    void notifyRtmpStatus(uint32_t appId, uint32_t status, const std::map<std::string, uint32_t>& values);
    void notifrIvoduAudienceConfig(const std::map<uint64_t, QTransCallZQSdkSpeakerStreamConfig>& configs);
    void notifrIvoduMetaData(uint64_t a, uint64_t b, uint32_t c, uint32_t d, uint32_t e,
                             const std::map<uint8_t, uint32_t>& values);
    void notifyPublishRtmpStatus(uint32_t a, uint32_t b);
    void notifyRtmpPublishInfo(std::map<std::string, std::string>& values);
    void notifyRtmpMetaData(uint64_t a, std::map<uint32_t, uint32_t>& values);
    void notifrIvoduEncodedFrame(VideoEncodedFrame& frame);
    void notifyLiveJoinChannelStatus(const std::string& channel, uint32_t status);
    void notifyLiveStreamInfoStatus(uint32_t a, uint32_t b, const std::string& name, uint32_t c,
                                    const std::map<uint16_t, QTransStreamLevelInfo>& levels,
                                    const std::map<uint32_t, QTransStreamLineBasicInfo>& lines);
    void notifyPublisherLossStatus(uint32_t a, uint32_t b);
    void notifyPlayerStateChange(const std::string& url, int32_t a, int32_t b);
    void notifyPlayerBufferingChange(const std::string& url, uint32_t a);
    void notifyPlayerTotalTime(const std::string& url, uint32_t a);
    void notifyPlayerPlayedTimeChange(const std::string& url, uint32_t a);
    void notifyPlayerCacheTimeChange(const std::string& url, uint32_t a);
    void notifyPlayerVideoSize(const std::string& url, uint32_t width, uint32_t height);
    void notifyPlayerVideoStreamStatus(const std::string& url, uint32_t a, uint32_t b, uint64_t c, uint64_t d);
    void notifyPlayerError(const std::string& url, uint32_t a, uint32_t b);

    ITransEngineCallBack* callback() const { return m_callback; }

private:
    template <class Event>
    void postPlayerValue(const std::string& url, uint32_t value);

    ITransEngineCallBack* m_callback;
    std::map<uint32_t, Handler> m_handlers;
};
