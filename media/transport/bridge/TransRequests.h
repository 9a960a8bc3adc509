#pragma once

// The request records the request buffer makes from request events: heap
// objects (or pooled ones for per-frame data) that wait in a thread's queue
// and are handled by the request code they carry.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "media/transport/bridge/TransRequestEvents.h"

class IRequest {
public:
    explicit IRequest(uint32_t code) : requestCode(code) {}
    virtual ~IRequest() = default;
    uint32_t requestCode;
};

// Transport forms of the subscription entries: same fields. The
// subscription knows a stream by its key (application id and name) alone,
// so its stream entries stay ordered by name: one per key.
struct QLiveStreamInfo {
    std::string channelId;
    std::string streamName;
    std::map<uint32_t, uint32_t> config;
    bool operator<(const QLiveStreamInfo& o) const { return streamName < o.streamName; }
};

struct QLiveloginGroupInfo {
    std::string loginGroup;
    std::map<uint32_t, uint32_t> config;
    bool operator<(const QLiveloginGroupInfo& o) const { return loginGroup < o.loginGroup; }
};

using QLiveStreamMap = std::map<uint32_t, std::set<QLiveStreamInfo>>;
using QLiveGroupMap = std::map<uint32_t, std::set<QLiveloginGroupInfo>>;

template <uint32_t Code>
struct QRequest : IRequest {
    static constexpr uint32_t kCode = Code;
    QRequest() : IRequest(Code) {}
};

struct QSwitchVoice : QRequest<3> {
    bool mute = false;
    bool fromApp = false;
};

// Per-frame records come from pools. The media buffer is not owned by the
// record: the uplink takes it over (and clears the pointer) while handling.
struct QAudioUploadData : QRequest<5> {
    uint32_t codecType = 0;
    uint32_t ssrc = 0;
    uint8_t* data = nullptr;
    uint32_t length = 0;
    uint32_t encodeTick = 0;
    uint32_t captureStamp = 0;
    bool active = true;
    uint32_t bitrate = 0;
    void reset() {
        codecType = ssrc = length = encodeTick = captureStamp = bitrate = 0;
        data = nullptr;
        active = true;
    }
};

struct QVideoUploadData : QRequest<1006> {
    uint32_t appId = 0;
    uint8_t* data = nullptr;
    uint32_t length = 0;
    uint32_t frameType = 0;
    uint32_t pts = 0;
    uint32_t dts = 0;
    uint8_t svcTid = 0;
    uint8_t svcSid = 0;
    void reset() {
        appId = length = frameType = pts = dts = 0;
        data = nullptr;
        svcTid = svcSid = 0;
    }
};

struct QVideoRenderInfo : QRequest<1020> {
    std::vector<VideoRenderNotify> renderNotifies;
    void reset() { renderNotifies.clear(); }  // keeps the capacity
};

struct QNotifyRtmpStream : QRequest<1021> {
    uint32_t appId = 0;
    bool rtmpStream = false;
    std::map<std::string, std::string> rtmpParams;
};

struct QUpdateEncoderInfo : QRequest<1026> {
    uint32_t encoderTag = 0;
    uint32_t bitRate = 0;
    uint32_t frameRate = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct QJoinMediaStatus : QRequest<2000> {
    bool joined = false;
};

struct QAppBackground : QRequest<2003> {
    bool inBackground = false;
};

struct QNetworkStateChange : QRequest<2004> {
    uint32_t netState = 0;
};

struct QSetAppConfig : QRequest<2006> {
    uint32_t configKey = 0;
    uint32_t configValue = 0;
};

struct QMediaUploadStatus : QRequest<2015> {
    bool isAudio = false;
    bool isStart = false;
};

struct QEnableVad : QRequest<2019> {
    bool enable = false;
};

struct QLiveSetAppInfo : QRequest<3000> {
    uint32_t appId = 0;
    uint32_t sceneId = 0;
};

struct QLiveSetSubscribeInfo : QRequest<3001> {
    QLiveStreamMap anchorStreams;
    QLiveGroupMap anchorGroups;
    QLiveStreamMap audienceStreams;
    QLiveGroupMap audienceGroups;
};

struct QLiveSwitchAnchorSys : QRequest<3003> {
    bool isAnchor = false;
};

template <uint32_t Code>
struct QLiveStartPublishOf : QRequest<Code> {
    uint32_t appId = 0;
    bool publishAsStreamName = true;
    std::string streamName;
    std::map<uint32_t, uint32_t> configs;
    std::set<std::string> groups;
};
using QLiveStartVideoPublish = QLiveStartPublishOf<3004>;
using QLiveStartAudioPublish = QLiveStartPublishOf<3005>;

struct QLiveSetPublishConfig : QRequest<3006> {
    uint32_t appId = 0;
    std::string streamName;
    std::map<uint32_t, uint32_t> configs;
};

template <uint32_t Code>
struct QLiveStopPublishOf : QRequest<Code> {
    uint32_t appId = 0;
    std::string streamName;
};
using QLiveStopVideoPublish = QLiveStopPublishOf<3007>;
using QLiveStopAudioPublish = QLiveStopPublishOf<3008>;

struct QLiveUpdateToken : QRequest<3013> {
    std::string token;
    std::string extra;
};

struct QLiveSetAreaType : QRequest<3015> {
    uint32_t areaType = 0;
};

struct QLiveSetChannelProfile : QRequest<3017> {
    uint32_t channelProfile = 0;
};

struct QLiveStartPublish : QRequest<3020> {
    uint32_t appid = 0;
    std::string channelid;
    ChannelUserInfos userInfos;
    std::map<std::string, std::map<uint32_t, uint32_t>> m_streams;
    std::set<uint32_t> m_speakers;
};

struct QLiveStopPublish : QRequest<3021> {
    uint32_t appId = 0;
    std::string channelId;
    std::set<std::string> streamNames;
};

struct QLiveSetNimboConfig : QRequest<3022> {
    uint32_t configType = 0;
    std::map<uint32_t, uint32_t> configs;
};

struct QLiveTransformStringUid : QRequest<3023> {
    std::string strUid;
};

struct QLiveSetChannelName : QRequest<3024> {
    std::string channelName;
};

struct QLiveSetHttpsResponse : QRequest<3025> {
    std::string reqUrl;
    std::string response;
    uint32_t statusCode = 0;
    int32_t errCode = 0;
    uint32_t target = 1;
};

struct QLiveUpdatePublishStreamUrl : QRequest<3026> {
    std::set<std::string> srcUrls;
};

struct QLiveUpdateTranscodingParams : QRequest<3027> {
    std::map<std::string, TranscodingParams> transcodingParams;
};

struct QLiveSetQuerySubscribeStream : QRequest<3028> {
    QLiveStreamMap streams;
};

struct QLiveQueryChannelStreams : QRequest<3029> {
    std::set<std::string> channels;
};

struct QLiveUpdateChannelUidMap : QRequest<3030> {
    std::map<std::string, std::map<uint32_t, std::string>> channelUidMap;
};

struct QLiveDuplicatedUidFromStreamMgr : QRequest<3031> {
    std::string strUid;
};

struct QLiveJoinChannel : QRequest<3100> {
    bool join = false;
    std::string channelId;
};

struct QLiveUserAppMsgData : QRequest<3101> {
    std::string userData;
};

struct QLiveSendAudioExtraInfo : QRequest<3102> {
    std::string extraInfo;
};
