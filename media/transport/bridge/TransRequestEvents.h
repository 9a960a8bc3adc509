#pragma once

// The request events the media engine builds on its own stack and hands to
// ITransEngine::call, and the synchronous calls the transport makes into
// the media engine. Each is valid only during that call.
#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "media/transport/bridge/MediaEvent.h"

struct AVframe;
class IVideoDecoder;
class IAudioDecoder;

// ---- records carried by request events ----

// A stream of the media engine's subscription lists, ordered by name
// (byte-wise) alone: a channel's stream list and the transport's
// subscription know one stream per name, so a set holds one entry per name
// and the first one inserted stays, whatever its media kind (attribute 3:
// 1 video, 2 audio).
struct QTransLiveStreamInfo {
    static constexpr uint32_t kMediaKindKey = 3;
    std::string channelId;
    std::string streamName;
    std::map<uint32_t, uint32_t> config;
    uint32_t mediaKind() const {
        auto it = config.find(kMediaKindKey);
        return it == config.end() ? 0 : it->second;
    }
    bool operator<(const QTransLiveStreamInfo& o) const { return streamName < o.streamName; }
};

// A login group of the media engine's subscription lists, ordered by name.
struct QTransLiveGroupInfo {
    std::string loginGroup;
    std::map<uint32_t, uint32_t> config;
    bool operator<(const QTransLiveGroupInfo& o) const { return loginGroup < o.loginGroup; }
};

// One render notice of the video renderer, passed through to the play side.
// Its stamps are the millisecond ticks the play side counts in; the
// frame's pts is the one the transport gave it.
struct VideoRenderNotify {
    uint64_t userGroupid = 0;  // the view's user group; the media engine puts its application id here
    uint64_t streamId = 0;
    uint64_t pts = 0;
    uint64_t renderStamp = 0;   // tick count when the picture was shown
    uint32_t decodedStamp = 0;  // tick count when the picture was decoded, 0 when unknown
    bool discard = false;       // the picture was dropped, not shown
};

struct TranscodingUser {
    std::string uid;         // the set's order key
    std::string channelId;   // the channel the user sits in
    bool bStandard = false;  // this user's picture is the base line of the mix
    uint32_t layoutX = 0, layoutY = 0, layoutW = 0, layoutH = 0, zOrder = 0;
    bool bCrop = false;
    uint32_t cropX = 0, cropY = 0, cropW = 0, cropH = 0;
    float alpha = 0.0f;
    bool operator<(const TranscodingUser& o) const { return uid < o.uid; }
};

struct TranscodingParams {
    std::string avConfig;              // the task's audio/video configuration text
    std::set<std::string> streamUrls;  // where the transcoded output goes
    std::set<TranscodingUser> users;
    std::map<std::string, std::string> extendInfo;
};

// The publisher's place in a channel layout.
struct ChannelUserInfos {
    std::string channelId;
    uint8_t owner = 0;
    uint8_t uniq = 0;
    uint32_t micNo = 0;
    uint32_t layoutX = 0, layoutY = 0, layoutW = 0, layoutH = 0;
    uint32_t globalW = 0, globalH = 0;
    uint32_t quality = 0;
    std::string ToString() const;
};

// ---- request events, by code ----

struct QZQSdkCallOnMediaStatus : PlainMediaEvent<2> {
    bool isAudio = false;
    bool isStart = false;
};

struct QZQSdkCallTransSwitchMute : PlainMediaEvent<6> {
    int32_t reason = 0;  // 1: an audio device interruption
    bool mute = false;
};

struct QZQSdkCallTransSetDecodeDelay : PlainMediaEvent<9> {
    uint32_t kind = 0;  // 1: decode delay
    uint32_t delayMs = 0;
    uint32_t appId = 0;
    uint64_t reserved = 0;
    uint64_t streamId = 0;
};

struct QZQSdkCallTransCalcVolume : PlainMediaEvent<10> {
    const int16_t* samples = nullptr;
    uint32_t sampleCount = 0;
    uint32_t volume = 0;  // out
};

struct QZQSdkCallTransSwitchMuteByUid : PlainMediaEvent<12> {
    uint32_t uid = 0;
    bool mute = false;
};

struct QZQSdkCallTransUploadAudioData : PlainMediaEvent<15> {
    const uint8_t* data = nullptr;  // borrowed
    uint32_t codecType = 0;
    uint32_t ssrc = 0;
    uint32_t length = 0;
    uint32_t encodeTick = 0;
    uint32_t captureStamp = 0;
    bool active = true;
    uint32_t bitrate = 0;
};

struct QZQSdkCallTransUploadVideoData : PlainMediaEvent<21> {
    uint32_t appId = 0;
    uint32_t pts = 0;
    uint32_t dts = 0;
    uint32_t length = 0;
    uint32_t frameType = 0;
    const uint8_t* data = nullptr;  // borrowed
    uint8_t svcTid = 0;
    uint8_t svcSid = 0;
};

struct QZQSdkCallTransSetAppConfig : PlainMediaEvent<36> {
    uint32_t configKey = 0;
    uint32_t configValue = 0;
};

struct QZQSdkCallTransNetworkStateChange : PlainMediaEvent<38> {
    uint32_t netState = 0;
};

struct QZQSdkCallTransAppBackground : PlainMediaEvent<39> {
    bool inBackground = false;
};

struct QZQSdkCallTransNofiyJoinMeidaStatus : PlainMediaEvent<42> {
    bool joined = false;
};

struct QZQSdkCallTransNotifyRtmpStream : PlainMediaEvent<45> {
    uint32_t appId = 0;
    bool rtmpStream = false;
    std::map<std::string, std::string> rtmpParams;
};

struct QZQSdkCallTransNotifrIvoduRenderEvent : PlainMediaEvent<46> {
    std::vector<VideoRenderNotify> renderNotifies;
};

struct QZQSdkCallTransUpdateEncoderInfo : PlainMediaEvent<53> {
    uint32_t encoderTag = 0;
    uint32_t bitRate = 0;
    uint32_t frameRate = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct QZQSdkCallTransSetPublishRtmpParam : PlainMediaEvent<55> {
    bool enable = false;
    std::string url;
    std::string playPath;
};

struct QZQSdkCallTransGetInitialBitRate : PlainMediaEvent<56> {
    uint32_t startPublish = 0;
    uint32_t requestedBitRate = 0;
    uint32_t initialBitRate = 0;  // out
};

struct QZQSdkCallTransPullOneAudioFrame : PlainMediaEvent<63> {
    bool pullFlag = false;
    uint32_t uid = 0;
    uint32_t pullParam = 0;
    bool accelerate = false;  // out
    double accelerateDoneMs = 0;
    AVframe* frame = nullptr;  // filled in place
};

struct QZQSdkCallTransSwitchMuteByStrUid : PlainMediaEvent<64> {
    bool mute = false;
    std::string strUid;
};

struct QZQSdkCallTransEnableVad : PlainMediaEvent<65> {
    bool enable = false;
};

struct QZQSdkCallTransGetVideoDecodeLowlate : PlainMediaEvent<102> {
    bool lowLatencyDecode = false;  // out
};

struct QZQSdkCallTransLiveSetAppInfo : PlainMediaEvent<500> {
    uint32_t appId = 0;
    uint32_t sceneId = 0;
};

struct QZQSdkCallTransLiveSetSubscribeInfo : PlainMediaEvent<501> {
    std::map<uint32_t, std::set<QTransLiveStreamInfo>> anchorStreams;
    std::map<uint32_t, std::set<QTransLiveGroupInfo>> anchorGroups;
    std::map<uint32_t, std::set<QTransLiveStreamInfo>> audienceStreams;
    std::map<uint32_t, std::set<QTransLiveGroupInfo>> audienceGroups;
};

struct QZQSdkCallTransLiveSwitchAnchorSys : PlainMediaEvent<503> {
    bool isAnchor = false;
};

template <uint32_t Code>
struct QZQSdkCallTransLiveStartPublishOf : PlainMediaEvent<Code> {
    uint32_t appId = 0;
    std::string streamName;
    bool publishAsStreamName = true;
    std::set<std::string> groups;
    std::map<uint32_t, uint32_t> configs;
};
using QZQSdkCallTransLiveStartVideoPublish = QZQSdkCallTransLiveStartPublishOf<504>;
using QZQSdkCallTransLiveStartAudioPublish = QZQSdkCallTransLiveStartPublishOf<505>;

struct QZQSdkCallTransLiveSetPublishConfig : PlainMediaEvent<506> {
    uint32_t appId = 0;
    std::string streamName;
    std::map<uint32_t, uint32_t> configs;
};

template <uint32_t Code>
struct QZQSdkCallTransLiveStopPublishOf : PlainMediaEvent<Code> {
    uint32_t appId = 0;
    std::string streamName;
};
using QZQSdkCallTransLiveStopVideoPublish = QZQSdkCallTransLiveStopPublishOf<507>;
using QZQSdkCallTransLiveStopAudioPublish = QZQSdkCallTransLiveStopPublishOf<508>;

struct QZQSdkCallTransLiveUpdateToken : PlainMediaEvent<513> {
    std::string token;
    std::string extra;
};

struct QZQSdkCallTransLiveSetAreaType : PlainMediaEvent<515> {
    uint32_t areaType = 0;
};

struct QZQSdkCallTransLiveSetChannelProfile : PlainMediaEvent<516> {
    uint32_t channelProfile = 0;
};

struct QZQSdkCallTransLiveStartPublish : PlainMediaEvent<520> {
    uint32_t appid = 0;
    std::string channelid;
    ChannelUserInfos userInfos;
    uint64_t version = 0;  // of the publisher's layout
    std::map<std::string, std::map<uint32_t, uint32_t>> m_streams;
    std::set<uint32_t> m_speakers;
};

struct QZQSdkCallTransLiveStopPublish : PlainMediaEvent<521> {
    uint32_t appId = 0;
    std::string channelId;
    std::set<std::string> streamNames;
};

struct QZQSdkCallTransLiveJoinChannel : PlainMediaEvent<600> {
    bool join = false;
    std::string channelId;
};

struct QZQSdkCallTransUserAppMsgData : PlainMediaEvent<601> {
    std::string userData;
};

struct QZQSdkCallTransLiveSetHttpsResponse : PlainMediaEvent<602> {
    std::string reqUrl;
    std::string response;
    uint32_t statusCode = 0;
    int32_t errCode = 0;
    uint32_t target = 1;
};

struct QZQSdkCallTransLiveSetNimboConfig : PlainMediaEvent<605> {
    uint32_t configType = 0;  // 1 global, 2 audio, 3 video
    std::map<uint32_t, uint32_t> configs;
};

struct QZQSdkCallTransLiveSetChannelName : PlainMediaEvent<606> {
    std::string channelName;
};

struct QZQSdkCallTransLiveTransformStringUid : PlainMediaEvent<607> {
    std::string strUid;
};

struct QZQSdkCallTransUpdatePublishStreamUrl : PlainMediaEvent<608> {
    std::set<std::string> srcUrls;
};

struct QZQSdkCallTransUpdateTranscodingParams : PlainMediaEvent<609> {
    std::map<std::string, TranscodingParams> transcodingParams;
};

struct QZQSdkCallTransSetQuerySubscribeStream : PlainMediaEvent<610> {
    std::map<uint32_t, std::set<QTransLiveStreamInfo>> streams;
};

struct QZQSdkCallTransQueryChannelStreams : PlainMediaEvent<611> {
    std::set<std::string> channels;
};

struct QZQSdkCallTransUpdateChannelUidMapping : PlainMediaEvent<612> {
    std::map<std::string, std::map<uint32_t, std::string>> channelUidMap;
};

struct QZQSdkCallTransDuplicatedUidFromStreamMgr : PlainMediaEvent<613> {
    std::string strUid;
};

struct QZQSdkCallTransSendAudioExtraInfo : PlainMediaEvent<614> {
    std::string extraInfo;
};

struct QZQSdkCallTransAudioFilePlayerInfo : PlainMediaEvent<615> {
    int32_t info = 0;
    int32_t currentMs = 0;
    int32_t totalMs = 0;
};

struct QPlayerCallTransMuteLiveAudio : PlainMediaEvent<4001> {
    bool mute = false;
};

// ---- synchronous calls into the media engine (codes 3000 to 3009) ----

struct QTransCallZQSdkInvokeGetAudioFrameDuration : PlainMediaEvent<3000> {
    int32_t netCodec = 0;
    uint32_t durationMs = 0;  // out
};

struct QTransCallZQSdkInvokeGetAudioDataDuration : PlainMediaEvent<3001> {
    int32_t netCodec = 0;
    uint32_t durationMs = 0;  // out
    const void* data = nullptr;
    uint32_t dataLen = 0;
};

struct QTransCallZQSdkInvokeGetAudioDataFrameLen : PlainMediaEvent<3002> {
    int32_t netCodec = 0;
    const void* data = nullptr;
    uint32_t dataLen = 0;
    uint32_t frameLen = 0;  // out
};

struct QTransCallZQSdkInvokeGetAudioSupportCodec : PlainMediaEvent<3003> {
    std::vector<uint32_t> codecs;  // out
};

struct QTransCallZQSdkInvokeIsSupportCodec : PlainMediaEvent<3004> {
    int32_t netCodec = 0;
    bool answerYes = false;
    bool supported = false;  // out
};

struct QTransCallZQSdkInvokeGetLogFileInfo : PlainMediaEvent<3005> {
    std::string logPath;
    std::string logFileName;
    std::list<std::string> logFiles;
};

struct QTransCallZQSdkInvokeCreateVideoDecoder : PlainMediaEvent<3006> {
    std::string name;
    uint64_t streamId = 0;
    IVideoDecoder* decoder = nullptr;  // out
};

struct QTransCallZQSdkInvokeDeleteVideoDecoder : PlainMediaEvent<3007> {
    IVideoDecoder* decoder = nullptr;
};

struct QTransCallZQSdkInvokeGetAudioStatvoStatInfo : PlainMediaEvent<3008> {
    uint32_t kind = 0;  // 1 capture and encode, 2 render, 3 one stream's decode
    uint32_t streamKey = 0;
    char* text = nullptr;  // out, owned by the media engine
    int32_t textLen = 0;   // out
};

struct QTransCallZQSdkInvokeGetVideoStatvoStatInfo : PlainMediaEvent<3009> {
    uint32_t kind = 0;  // 1 publisher encode, 2 viewer decode
    uint64_t streamId = 0;
    char* buffer = nullptr;
    uint32_t* len = nullptr;  // in: buffer size, out: text length
};
