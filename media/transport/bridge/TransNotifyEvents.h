#pragma once

// Payloads of the notifications the transport raises to the media engine.
// Field comments give the builder argument that fills the field where it is
// not the obvious one; fields named valueN have no fixed meaning.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "media/transport/bridge/MediaEvent.h"
#include "media/transport/common/protocol/Marshallable.h"
#include "media/transport/common/utils/SEIUtility.h"

// ---- records nested in payloads ----

struct QTransCallZQSdkStreamStat {
    std::map<uint32_t, uint32_t> stats;
};

struct TransRoomStats {
    uint32_t values[6] = {};
};

struct ChatItem {
    uint32_t values[4] = {};
    std::string text;
};

struct QTransCallZQSdkChannelConfig {
    uint32_t values[2] = {};
    std::map<uint32_t, uint32_t> config;
};

struct QTransCallZQSdkSpeakerStreamConfig {
    uint32_t values[2] = {};
    std::map<uint32_t, QTransCallZQSdkChannelConfig> channels;
};

// Ordered by name alone, byte-wise (a shorter common prefix first).
struct QTransCallZQSdkLiveStreamLineInfo {
    std::string name;
    std::set<uint32_t> uids;
    bool operator<(const QTransCallZQSdkLiveStreamLineInfo& o) const { return name < o.name; }
};

// Ordered by name, then by index.
struct QTransStreamInfo {
    std::string name;
    uint32_t index = 0;
    std::string text1;
    std::map<uint32_t, uint32_t> values;
    std::string text2;
    bool operator<(const QTransStreamInfo& o) const {
        if (name != o.name) return name < o.name;
        return index < o.index;
    }
};

struct QTransStreamLineInfo {
    std::set<QTransStreamInfo> streams;
    std::string name;
};

struct QTransStreamLevelInfo {
    std::map<uint32_t, QTransStreamLineInfo> lines;
};

struct QTransStreamLineBasicInfo {
    uint32_t value1 = 0;
    uint32_t value2 = 0;
    uint32_t value3 = 0;
    uint8_t value4 = 0;
    uint8_t value5 = 0;
    std::string text;
};

// An encoded video frame as a marshalled record: ten u32 values, one u64
// and two u32-length strings.
struct VideoEncodedFrame : public mediaSox::Marshallable {
    uint32_t values[10] = {};
    uint64_t value64 = 0;
    std::string text1;
    std::string text2;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

// ---- notifications the media engine keeps (they have duplicates) ----

// 1002: one transport log line. The text is borrowed from the raiser; a
// duplicate owns a copy.
struct QTransCallZQSdkLogText : public IMediaEvent {
    static constexpr uint32_t kCode = 1002;
    QTransCallZQSdkLogText() : IMediaEvent(kCode) {}
    IMediaEvent* createDup() override;
    void deleteDup() override;
    uint32_t level = 0;
    char* text = nullptr;
};

struct QTransCallZQSdkLinkLossRate : DupMediaEvent<QTransCallZQSdkLinkLossRate, 1004> {
    uint32_t linkType = 0;
    uint32_t direction = 0;
    uint32_t appId = 0;
    uint32_t uid = 0;
    uint32_t lossRate = 0;     // argument 6
    uint32_t uplinkValue = 0;  // argument 5
};

struct QTransCallZQSdkLinkStatus : DupMediaEvent<QTransCallZQSdkLinkStatus, 1006> {
    uint32_t linkType = 0;
    uint32_t linkStatus = 0;  // 0 opening, 1 logged in, 2 closed
    uint32_t appId = 0;
    uint32_t ip = 0;    // argument 5
    uint16_t port = 0;  // argument 6
    uint32_t id = 0;    // argument 4
};

struct QTransCallZQSdkDynamicBitrate : DupMediaEvent<QTransCallZQSdkDynamicBitrate, 1025> {
    uint32_t appId = 0;
    uint32_t uid = 0;
    uint32_t bitrate = 0;
};

struct QTransCallZQSdkVideoStatToApp : DupMediaEvent<QTransCallZQSdkVideoStatToApp, 1028> {
    uint32_t kind = 0;
    uint32_t uid = 0;
    std::map<uint32_t, uint32_t> stats;
    std::map<uint64_t, QTransCallZQSdkStreamStat> streamStats;
};

struct QTransCallZQSdkRtmpPublishStatus : DupMediaEvent<QTransCallZQSdkRtmpPublishStatus, 1043> {
    uint32_t value1 = 0;
    uint32_t value2 = 0;
};

struct QTransCallZQSdkVideoRequestIFrame : DupMediaEvent<QTransCallZQSdkVideoRequestIFrame, 1045> {};

struct QTransCallZQSdkLowDelayEncodeMode : DupMediaEvent<QTransCallZQSdkLowDelayEncodeMode, 1046> {
    uint32_t mode = 0;
};

struct QTransCallZQSdkAudioChatting : DupMediaEvent<QTransCallZQSdkAudioChatting, 1052> {
    bool bChatting = false;
};

// 1054: the duplicate takes the map over.
struct QTransCallZQSdkUninstallSDK : DupMediaEvent<QTransCallZQSdkUninstallSDK, 1054> {
    IMediaEvent* createDup() override;
    std::map<uint32_t, uint32_t> extra;
};

struct QTransCallZQSdkPublisherPtsAdjustVal : DupMediaEvent<QTransCallZQSdkPublisherPtsAdjustVal, 1055> {
    uint32_t adjustValue = 0;
};

struct QTransCallZQSdkLiveSubscribeStatus : DupMediaEvent<QTransCallZQSdkLiveSubscribeStatus, 2000> {
    uint32_t appId = 0;
    std::string streamName;
    uint32_t status = 0;
};

struct QTransCallZQSdkLivePublishStatus : DupMediaEvent<QTransCallZQSdkLivePublishStatus, 2001> {
    std::string streamName;
    uint32_t status = 0;
};

struct QTransCallZQSdkLiveAudioStreamStatus : DupMediaEvent<QTransCallZQSdkLiveAudioStreamStatus, 2002> {
    uint32_t appId = 0;
    std::string streamName;
    uint32_t status = 0;
    uint32_t uid = 0;
    std::vector<uint32_t> actualUids;
};

struct QTransCallZQSdkLiveVideoStreamStatus : DupMediaEvent<QTransCallZQSdkLiveVideoStreamStatus, 2003> {
    uint32_t appId = 0;
    std::string streamName;
    uint32_t status = 0;  // 1 stream information, 2 play started, 3 closed
    uint64_t streamId = 0;
    uint32_t extra = 0;
};

struct QTransCallZQSdkBizAuthResNotify : DupMediaEvent<QTransCallZQSdkBizAuthResNotify, 2005> {
    uint32_t value1 = 0;
    uint32_t value2 = 0;
    bool bPublish = false;
    std::string text1;
    std::string text2;
    uint32_t bizAuthResult = 0;
};

struct QTransCallZQSdkSDKAuthResNotify : DupMediaEvent<QTransCallZQSdkSDKAuthResNotify, 2006> {
    uint32_t value1 = 0;
    uint32_t value2 = 0;
    uint32_t value3 = 0;
};

struct QTransCallZQSdkLiveStrUidMap : DupMediaEvent<QTransCallZQSdkLiveStrUidMap, 2007> {
    uint32_t uid = 0;
    std::string strUid;
    bool bAdd = true;
};

struct QTransCallZQSdkJoinChannelStatus : DupMediaEvent<QTransCallZQSdkJoinChannelStatus, 2100> {
    std::string channel;
    uint32_t status = 0;
};

// 2101: both maps copied when built, taken over by the duplicate.
struct QTransCallZQSdkStreamInfoStatus : DupMediaEvent<QTransCallZQSdkStreamInfoStatus, 2101> {
    IMediaEvent* createDup() override;
    uint32_t value1 = 0;
    uint32_t value2 = 0;
    std::string name;
    uint32_t value3 = 0;
    std::map<uint16_t, QTransStreamLevelInfo> levels;
    std::map<uint32_t, QTransStreamLineBasicInfo> lines;
};

struct QTransCallZQSdkUserAppMsgData : DupMediaEvent<QTransCallZQSdkUserAppMsgData, 2102> {
    std::string uid;
    std::string data;
};

struct QTransCallZQSdkAppMsgDataFailedStatus : DupMediaEvent<QTransCallZQSdkAppMsgDataFailedStatus, 2103> {
    uint32_t status = 0;
};

struct QTransCallZQSdkPublisherLossNotify : DupMediaEvent<QTransCallZQSdkPublisherLossNotify, 2104> {
    uint32_t value1 = 0;
    uint32_t value2 = 0;
};

struct QTransCallZQSdkPublishChannelStatus : DupMediaEvent<QTransCallZQSdkPublishChannelStatus, 2105> {
    uint32_t appId = 0;
    std::string channel;
    uint32_t status = 0;
};

// 2106: the map is copied when built and taken over by the duplicate.
struct QTransCallZQSdkPublishChannelStreamInfo : DupMediaEvent<QTransCallZQSdkPublishChannelStreamInfo, 2106> {
    IMediaEvent* createDup() override;
    uint32_t appId = 0;
    std::string channel;
    std::map<std::string, std::map<uint32_t, uint32_t>> streams;
};

struct QTransCallZQSdkPublishRealBitrate : DupMediaEvent<QTransCallZQSdkPublishRealBitrate, 2107> {
    uint32_t bitrate = 0;
};

struct QTransCallZQSdkInitiateHttpsRequest : DupMediaEvent<QTransCallZQSdkInitiateHttpsRequest, 2108> {
    std::string url;
    uint32_t kind = 1;
};

// 2109: both maps copied when built, taken over by the duplicate.
struct QTransCallZQSdkServiceStreamsNotify : DupMediaEvent<QTransCallZQSdkServiceStreamsNotify, 2109> {
    IMediaEvent* createDup() override;
    uint32_t appId = 0;
    std::string channel;
    std::map<std::string, std::map<uint32_t, uint32_t>> streams;
    std::map<std::string, std::string> extra;
};

struct QTransCallZQSdkRoomStatsNotify : DupMediaEvent<QTransCallZQSdkRoomStatsNotify, 2110> {
    TransRoomStats stats;
};

struct QTransCallZQSdkSendAudioExtraInfoFailedStatus
    : DupMediaEvent<QTransCallZQSdkSendAudioExtraInfoFailedStatus, 2111> {
    uint32_t status = 0;
};

struct QTransCallZQSdkAudioExtraInfo : DupMediaEvent<QTransCallZQSdkAudioExtraInfo, 2112> {
    uint32_t uid = 0;
    std::string data;
};

struct QTransCallZQSdkVideoExtraInfo : DupMediaEvent<QTransCallZQSdkVideoExtraInfo, 2113> {
    uint32_t uid = 0;
    std::string text;
    std::string data;
};

struct QTransCallZQSdkMixVideoExtraInfo : DupMediaEvent<QTransCallZQSdkMixVideoExtraInfo, 2114> {
    uint32_t uid = 0;
    std::list<MixVideoExtraInfo> layouts;
};

// The volumes of a mixed audio stream's speakers, from its side data.
struct QTransCallZQSdkMixAudioExtraInfo : DupMediaEvent<QTransCallZQSdkMixAudioExtraInfo, 2115> {
    uint32_t uid = 0;
    std::list<MixAudioExtraInfo> infos;
};

struct QTransCallZQSdkUserMuteAudio : DupMediaEvent<QTransCallZQSdkUserMuteAudio, 2201> {
    std::string uid;
    uint32_t mute = 0;
};

struct QTransCallZQSdkUserJoined : DupMediaEvent<QTransCallZQSdkUserJoined, 2202> {
    std::string uid;
};

struct QTransCallZQSdkUserOffline : DupMediaEvent<QTransCallZQSdkUserOffline, 2203> {
    std::string uid;
    uint32_t reason = 0;
};

struct QTransCallZQSdkNetworkQuality : DupMediaEvent<QTransCallZQSdkNetworkQuality, 2204> {
    std::string uid;
    uint32_t txQuality = 0;
    uint32_t rxQuality = 0;
};

struct QTransCallZQSdkNimboResNotify : DupMediaEvent<QTransCallZQSdkNimboResNotify, 3010> {
    uint32_t serviceId = 0;
    std::string data;
};

// ---- notifications without duplicates (the media engine declines them) ----

struct QTransCallZQSdkOnTimeOut : PlainMediaEvent<1000> {
    uint32_t count = 0;
    uint32_t tick = 0;
};

struct QTransCallZQSdkSignalProtocol : PlainMediaEvent<1001> {
    uint32_t value1 = 0;
    uint32_t value2 = 0;
    std::string data;
};

struct QTransCallZQSdkSignalBroadcast : PlainMediaEvent<1003> {
    uint32_t value1 = 0;  // argument 4
    uint32_t value2 = 0;  // argument 1
    uint32_t value3 = 0;  // argument 2
    uint32_t value4 = 0;  // argument 3
    std::string data;
};

// 1005: answered inside the transport.
struct QTransCallZQSdkSessionStatus : PlainMediaEvent<1005> {
    uint32_t kind = 0;
    bool answer = false;
};

struct QTransCallZQSdkStreamStatus : PlainMediaEvent<1007> {
    uint32_t value1 = 0;
    uint32_t value2 = 0;
    uint32_t value3 = 0;
    uint32_t value4 = 0;
    uint64_t value5 = 0;
    uint64_t value6 = 0;
    std::map<uint8_t, uint32_t> extra;
};

struct QTransCallZQSdkSpeakerMicStatus : PlainMediaEvent<1008> {
    uint32_t stop = 1;
    uint32_t uid = 0;
    uint32_t value = 0;
};

struct QTransCallZQSdkAnchorBroadCast : PlainMediaEvent<1010> {
    uint32_t value1 = 0;
    uint64_t value3 = 0;
    uint64_t value2 = 0;
    std::map<uint32_t, uint32_t> values;
    std::map<uint32_t, std::string> texts;
};

struct QTransCallZQSdkVideoFrameLoss : PlainMediaEvent<1011> {
    uint64_t value1 = 0;
    uint32_t value2 = 0, value3 = 0, value4 = 0, value5 = 0, value6 = 0;
};

struct QTransCallZQSdkFlvProxyAddr : PlainMediaEvent<1012> {
    uint32_t value1 = 0;
    uint32_t value2 = 0;
    uint16_t port = 0;
    std::string host;
};

struct QTransCallZQSdkFlvHttpStatus : PlainMediaEvent<1013> {
    uint32_t value4 = 0;
    uint32_t value1 = 0;
    uint32_t value2 = 0;
    uint32_t value3 = 0;
};

struct QTransCallZQSdkLinkStatics : PlainMediaEvent<1014> {
    uint32_t values[7] = {};
};

struct QTransCallZQSdkAudioState : PlainMediaEvent<1015> {
    uint32_t value3 = 0;
    uint32_t value1 = 0;
    uint32_t value2 = 0;
};

struct QTransCallZQSdkAudioPlayState : PlainMediaEvent<1018> {
    uint32_t values[7] = {};
};

struct QTransCallZQSdkVideoState : PlainMediaEvent<1022> {
    uint64_t value1 = 0;
    uint32_t value2 = 0;
};

struct QTransCallZQSdkVideoPublishStatus : PlainMediaEvent<1023> {
    uint32_t status = 0;
};

struct QTransCallZQSdkEncodeParams : PlainMediaEvent<1024> {
    int32_t value1 = 0;
    uint32_t value2 = 0, value3 = 0, value4 = 0, value5 = 0, value6 = 0;
};

struct QTransCallZQSdkChatText : PlainMediaEvent<1026> {
    std::list<ChatItem> items;
};

struct QTransCallZQSdkServerRecordRes : PlainMediaEvent<1027> {
    uint32_t value1 = 0;
    std::string text1;
    std::string text2;
};

struct QTransCallZQSdkStreamUnsubscribe : PlainMediaEvent<1033> {
    uint64_t value1 = 0;
    uint64_t value2 = 0;
};

struct QTransCallZQSdkVideoDecoderSelected : PlainMediaEvent<1034> {
    uint64_t value1 = 0;
    uint64_t value2 = 0;
    uint32_t value3 = 0;
    uint32_t value4 = 0;
};

struct QTransCallZQSdkDecodeSlow : PlainMediaEvent<1035> {
    uint32_t value1 = 0;
    uint32_t value3 = 0, value4 = 0, value5 = 0, value6 = 0, value7 = 0;
    uint64_t value2 = 0;
};

struct QTransCallZQSdkRtmpStreamRes : PlainMediaEvent<1036> {
    uint32_t appId = 0;
    uint16_t status = 0;
    std::map<std::string, uint32_t> values;
};

struct QTransCallZQSdkNotifyBroadcastGroup : PlainMediaEvent<1037> {
    uint32_t value1 = 0;
    bool flag = false;
};

struct QTransCallZQSdkNotifyStreamConfig : PlainMediaEvent<1038> {
    std::map<uint64_t, QTransCallZQSdkSpeakerStreamConfig> configs;
};

struct QTransCallZQSdkVideoMetaData : PlainMediaEvent<1039> {
    uint32_t value3 = 0;
    uint64_t value2 = 0;
    uint64_t value1 = 0;
    uint32_t value4 = 0;
    uint32_t value5 = 0;
    std::map<uint8_t, uint32_t> values;
};

struct QTransCallZQSdkAudioDiagnose : PlainMediaEvent<1042> {
    std::map<uint8_t, uint32_t> results;
};

struct QTransCallZQSdkForwardStatus : PlainMediaEvent<1044> {
    uint32_t value4 = 0;
    uint32_t value1 = 0;
    uint32_t value2 = 0;
    uint32_t value3 = 0;
};

struct QTransCallZQSdkRtmpPublishInfo : PlainMediaEvent<1047> {
    std::map<std::string, std::string> values;
};

struct QTransCallZQSdkRtmpMetaData : PlainMediaEvent<1050> {
    uint64_t value1 = 0;
    std::map<uint32_t, uint32_t> values;
};

struct QTransCallZQSdkVideoEncodedFrame : PlainMediaEvent<1051> {
    VideoEncodedFrame frame;
};

struct QTransCallZQSdkVideoPlayDelay : PlainMediaEvent<1053> {
    uint32_t value2 = 0;
    uint64_t value1 = 0;
};

struct QTransCallZQSdkInvokeNotifyStreamLineInfo : PlainMediaEvent<2004> {
    uint32_t value1 = 0;
    std::map<uint32_t, std::set<QTransCallZQSdkLiveStreamLineInfo>> lines;
    uint32_t value2 = 0;
};

// 4100 to 4107: the player notifications, a URL followed by the numbers of
// each kind.
template <uint32_t Code>
struct QTransCallPlayerEvent : PlainMediaEvent<Code> {
    std::string url;
};
struct QTransCallPlayerStateChange : QTransCallPlayerEvent<4100> {
    int32_t value1 = 0;
    int32_t value2 = 0;
};
template <uint32_t Code>
struct QTransCallPlayerValueEvent : QTransCallPlayerEvent<Code> {
    uint32_t value = 0;
};
using QTransCallPlayerBufferingChange = QTransCallPlayerValueEvent<4101>;
using QTransCallPlayerTotalTime = QTransCallPlayerValueEvent<4102>;
using QTransCallPlayerPlayedTimeChange = QTransCallPlayerValueEvent<4103>;
using QTransCallPlayerCacheTimeChange = QTransCallPlayerValueEvent<4104>;
struct QTransCallPlayerVideoSize : QTransCallPlayerEvent<4105> {
    uint32_t width = 0;
    uint32_t height = 0;
};
struct QTransCallPlayerVideoStreamStatus : QTransCallPlayerEvent<4106> {
    uint32_t value1 = 0;
    uint32_t value2 = 0;
    uint64_t value3 = 0;
    uint64_t value4 = 0;
};
struct QTransCallPlayerError : QTransCallPlayerEvent<4107> {
    uint32_t value1 = 0;
    uint32_t value2 = 0;
};
