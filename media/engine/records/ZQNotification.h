#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <list>
#include <set>
#include <tuple>

#include "media/engine/records/YStreamInfo.h"
#include "media/engine/records/ZQVolumeInfo.h"
#include "media/transport/common/utils/SEIUtility.h"

// Media notification records: each starts with its type and adds its own
// payload. A record belongs to whoever raises it and lives only during the
// notification callback; the callback copies what it keeps.
struct ZQNotification {
    explicit ZQNotification(uint32_t t = 0) : type(t) {}
    virtual ~ZQNotification() = default;
    uint32_t type;
};

using ZQNotificationCallBack = void (*)(ZQNotification*);

enum ZQNotificationType : uint32_t {
    kZQNotifyPublishStatus = 100,
    kZQNotifyPublishRunTimeInfo = 101,
    kZQNotifyPlayStatus = 102,
    kZQNotifyPlayRunTimeInfo = 103,
    kZQNotifyCaptureVolume = 104,
    kZQNotifyPlayVolume = 105,
    kZQNotifyBizAuthResult = 106,
    kZQNotifySdkAuthResult = 107,
    kZQNotifyNoPayload = 108,
    kZQNotifyStringUidMap = 109,
    kZQNotifyAudioPlayData = 110,
    kZQNotifyAudioPlaySpectrumData = 111,
    kZQNotifyAudioCapturePcmData = 112,
    kZQNotifyAudioRenderPcmData = 113,
    kZQNotifyJoinChannelStatus = 200,
    kZQNotifyStreamInfoStatus = 201,
    kZQNotifyRtmpPublishStatus = 202,
    kZQNotifyResolutionChange = 203,
    kZQNotifyUserAppMsgData = 204,
    kZQNotifyAppMsgDataFailedStatus = 205,
    kZQNotifyPublishLossResult = 206,
    kZQNotifyPublishChannelStatus = 207,
    kZQNotifyPublishChannelStreamInfo = 208,
    kZQNotifyInitiateHttpsRequest = 209,
    kZQNotifyStreamsNotify = 210,
    kZQNotifyNetworkStateChanged = 212,
    kZQNotifyUserMuteAudio = 213,
    kZQNotifyUserJoined = 214,
    kZQNotifyUserOffline = 215,
    kZQNotifyNetworkQuality = 216,
    kZQNotifyRoomStats = 217,
    kZQNotifyRTMPStreamsStatus = 218,
    kZQNotifyTransLinkStatus = 219,
    kZQNotifyServiceLinkStatus = 220,
    kZQNotifyAudioExtraInfo = 221,
    kZQNotifySendAudioExtraInfoFailedStatus = 222,
    kZQNotifyVideoExtraInfo = 223,
    kZQNotifyMixVideoExtraInfo = 224,
    kZQNotifyMixAudioExtraInfo = 225,
};

struct ZQRunTimeInfo {
    uint32_t fps = 0;
    uint32_t bitrate = 0;
    int32_t width = 0;
    uint32_t height = 0;
    uint32_t audioBitrate = 0;
    uint32_t quality = 0;
    uint32_t rtt = 0;
    uint32_t lossRate = 0;
    uint32_t linkStatus = 0;
    uint32_t realBitrate = 0;

    std::string toString() const;
};

struct ZQNotificationPublishStatus : ZQNotification {
    ZQNotificationPublishStatus() : ZQNotification(kZQNotifyPublishStatus) {}
    std::string streamName;
    bool bVideo = false;
    int32_t status = 0;
};

struct ZQNotificationPublishRunTimeInfo : ZQNotification {
    ZQNotificationPublishRunTimeInfo() : ZQNotification(kZQNotifyPublishRunTimeInfo) {}
    std::string streamName;
    bool bVideo = false;
    ZQRunTimeInfo info;
};

struct ZQNotificationPlayStatus : ZQNotification {
    ZQNotificationPlayStatus() : ZQNotification(kZQNotifyPlayStatus) {}
    YStreamInfo stream;
    uint32_t status = 0;
};

struct ZQNotificationPlayRunTimeInfo : ZQNotification {
    ZQNotificationPlayRunTimeInfo() : ZQNotification(kZQNotifyPlayRunTimeInfo) {}
    YStreamInfo stream;
    ZQRunTimeInfo info;
};

struct ZQNotificationCaptureVolume : ZQNotification {
    ZQNotificationCaptureVolume() : ZQNotification(kZQNotifyCaptureVolume) {}
    uint32_t volume = 0;
    uint32_t pts = 0;
    uint32_t micVolume = 0;
};

struct ZQNotificationPlayVolume : ZQNotification {
    ZQNotificationPlayVolume() : ZQNotification(kZQNotifyPlayVolume) {}
    std::map<uint32_t, ZQVolumeInfo> volumes;  // by numeric uid
};

struct ZQNotificationBizAuthResult : ZQNotification {
    ZQNotificationBizAuthResult() : ZQNotification(kZQNotifyBizAuthResult) {}
    YStreamInfo stream;
    YGroupInfo group;
    bool bPublish = false;
    uint32_t result = 0;
};

struct ZQNotificationSdkAuthResult : ZQNotification {
    ZQNotificationSdkAuthResult() : ZQNotification(kZQNotifySdkAuthResult) {}
    uint32_t appId = 0;
    uint32_t uid = 0;
    uint32_t result = 0;
};

struct ZQNotificationStringUidMap : ZQNotification {
    ZQNotificationStringUidMap() : ZQNotification(kZQNotifyStringUidMap) {}
    uint32_t uid = 0;
    std::string strUid;
    bool bAdd = false;
};

struct ZQNotificationAudioPlayData : ZQNotification {
    ZQNotificationAudioPlayData() : ZQNotification(kZQNotifyAudioPlayData) {}
    uint32_t uid = 0;
    uint32_t duration = 0;
    uint32_t cpt = 0;  // capture time
    uint32_t pts = 0;
    uint32_t codec = 0;  // also the 16-bit prefix of the payload's data
    uint32_t length = 0;
    const uint8_t* data = nullptr;  // borrowed
};

struct ZQNotificationAudioPlaySpectrumData : ZQNotification {
    ZQNotificationAudioPlaySpectrumData() : ZQNotification(kZQNotifyAudioPlaySpectrumData) {}
    uint32_t length = 0;
    const uint8_t* data = nullptr;
};

struct ZQNotificationAudioCapturePcmData : ZQNotification {
    ZQNotificationAudioCapturePcmData() : ZQNotification(kZQNotifyAudioCapturePcmData) {}
    uint32_t length = 0;
    uint32_t sampleRate = 0;
    uint32_t channel = 0;
    const uint8_t* data = nullptr;
};

struct ZQNotificationAudioRenderPcmData : ZQNotification {
    ZQNotificationAudioRenderPcmData() : ZQNotification(kZQNotifyAudioRenderPcmData) {}
    uint32_t length = 0;
    uint32_t duration = 0;
    uint32_t sampleRate = 0;
    uint32_t channel = 0;
    const uint8_t* data = nullptr;
};

// The stream list of a channel (types 208 and 210).
struct ZQNotificationStreamsNotify : ZQNotification {
    explicit ZQNotificationStreamsNotify(uint32_t t = kZQNotifyStreamsNotify) : ZQNotification(t) {}
    uint32_t appId = 0;
    std::string channelId;
    std::map<std::string, std::map<uint32_t, uint32_t>> streams;  // stream name -> attribute map
    std::map<std::string, std::string> uids;                      // stream name -> text uid

    bool operator<(const ZQNotificationStreamsNotify& o) const {
        return std::tie(type, appId, channelId, streams, uids) <
               std::tie(o.type, o.appId, o.channelId, o.streams, o.uids);
    }
};

// The push status of one RTMP output url of a transcoding task (type 218).
struct ZQNotificationRTMPStreamsStatus : ZQNotification {
    ZQNotificationRTMPStreamsStatus() : ZQNotification(kZQNotifyRTMPStreamsStatus) {}
    uint32_t status = 0;
    std::string url;
    std::string taskName;
    std::string channelId;
    uint64_t uid = 0;
};

struct ZQNotificationUserJoined : ZQNotification {
    ZQNotificationUserJoined() : ZQNotification(kZQNotifyUserJoined) {}
    std::string uid;
};

struct ZQNotificationUserOffline : ZQNotification {
    ZQNotificationUserOffline() : ZQNotification(kZQNotifyUserOffline) {}
    std::string uid;
    uint32_t reason = 0;
};

// A channel id with a status (types 200 and 207).
struct ZQNotificationChannelStatus : ZQNotification {
    explicit ZQNotificationChannelStatus(uint32_t t) : ZQNotification(t) {}
    std::string channelId;
    uint32_t status = 0;
};

// An application id with a status or result (types 202 and 206).
struct ZQNotificationAppStatus : ZQNotification {
    explicit ZQNotificationAppStatus(uint32_t t) : ZQNotification(t) {}
    uint32_t appId = 0;
    uint32_t status = 0;
};

// A single status value (types 205, 212, 219, 220 and 222).
struct ZQNotificationStatus : ZQNotification {
    explicit ZQNotificationStatus(uint32_t t) : ZQNotification(t) {}
    uint32_t status = 0;
};

struct ZQNotificationResolutionChange : ZQNotification {
    ZQNotificationResolutionChange() : ZQNotification(kZQNotifyResolutionChange) {}
    YStreamInfo stream;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct ZQNotificationUserAppMsgData : ZQNotification {
    ZQNotificationUserAppMsgData() : ZQNotification(kZQNotifyUserAppMsgData) {}
    std::string msg;  // any bytes
    std::string uid;
};

struct ZQNotificationInitiateHttpsRequest : ZQNotification {
    ZQNotificationInitiateHttpsRequest() : ZQNotification(kZQNotifyInitiateHttpsRequest) {}
    std::string reqUrl;
    uint32_t target = 0;
};

struct ZQNotificationUserMuteAudio : ZQNotification {
    ZQNotificationUserMuteAudio() : ZQNotification(kZQNotifyUserMuteAudio) {}
    std::string uid;
    uint32_t muted = 0;
};

struct ZQNotificationNetworkQuality : ZQNotification {
    ZQNotificationNetworkQuality() : ZQNotification(kZQNotifyNetworkQuality) {}
    std::string uid;
    uint32_t txQuality = 0;
    uint32_t rxQuality = 0;
};

struct ZQNotificationRoomStats : ZQNotification {
    ZQNotificationRoomStats() : ZQNotification(kZQNotifyRoomStats) {}
    uint32_t txBitrate = 0;
    uint32_t rxBitrate = 0;
    uint32_t txAudioBitrate = 0;
    uint32_t rxAudioBitrate = 0;
    uint32_t txVideoBitrate = 0;
    uint32_t rxVideoBitrate = 0;
};

struct ZQNotificationAudioExtraInfo : ZQNotification {
    ZQNotificationAudioExtraInfo() : ZQNotification(kZQNotifyAudioExtraInfo) {}
    uint32_t uid = 0;
    std::string extraInfo;
};

struct ZQNotificationVideoExtraInfo : ZQNotification {
    ZQNotificationVideoExtraInfo() : ZQNotification(kZQNotifyVideoExtraInfo) {}
    uint32_t uid = 0;
    std::string strUid;
    std::string extraInfo;
};

struct ZQNotificationMixVideoExtraInfo : ZQNotification {
    ZQNotificationMixVideoExtraInfo() : ZQNotification(kZQNotifyMixVideoExtraInfo) {}
    uint32_t uid = 0;
    std::list<MixVideoExtraInfo> infos;
};

struct ZQNotificationMixAudioExtraInfo : ZQNotification {
    ZQNotificationMixAudioExtraInfo() : ZQNotification(kZQNotifyMixAudioExtraInfo) {}
    uint32_t uid = 0;
    std::list<MixAudioExtraInfo> infos;
};

// One stream of a line of the stream-info status (type 201).
struct YStreamDetailInfo {
    std::string streamName;
    uint32_t uid = 0;
    std::string strUid;
    std::map<uint32_t, uint32_t> config;

    bool operator<(const YStreamDetailInfo& o) const {
        return std::tie(streamName, uid) < std::tie(o.streamName, o.uid);
    }
};

struct YStreamLineInfo {
    uint32_t lineSeq = 0;
    uint32_t extra1 = 0;
    uint32_t extra2 = 0;
    bool isCdn = false;
    uint8_t extraFlag = 0;
    std::set<YStreamDetailInfo> streams;
};

struct YStreamLevelInfo {
    std::map<uint32_t, YStreamLineInfo> lines;
};

struct ZQNotificationStreamInfoStatus : ZQNotification {
    ZQNotificationStreamInfoStatus() : ZQNotification(kZQNotifyStreamInfoStatus) {}
    uint32_t curLine = 0;
    uint32_t appId = 0;
    std::string channelId;
    uint32_t status = 0;
    std::map<uint16_t, YStreamLevelInfo> levels;
};
