#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Payload objects of the media notifications as the application side sees
// them; each is posted as a std::shared_ptr of its class.

struct VoltaneSize {
    double width = 0;
    double height = 0;
};

struct VoltaneStream {
    uint32_t appId = 0;
    std::string streamName;
    uint32_t speakerUid = 0;
    bool bVideo = false;
    uint32_t scaleMode = 0;
    std::string strUid;
    // The view that renders a subscribed video stream (the SDK's view
    // object, shared); the media engine gets its address.
    std::shared_ptr<void> toView;
    uint32_t lineSeq = 0xFFFFFFFFu;  // all bits set: no line chosen
};

struct VoltaneGroup {
    uint32_t appId = 0;
    std::string groupName;
};

struct VoltaneRunTimeInfo {
    uint32_t fps = 0;
    uint32_t bitRate = 0;
    VoltaneSize resolution;
    uint32_t audioBitRate = 0;
    int32_t quality = 0;
    uint32_t rtt = 0;
    uint32_t lossRate = 0;
    int32_t linkStatus = 0;
    uint32_t realBitrate = 0;
};

struct VoltaneNotificationPublishStatusInfo {
    std::string streamName;
    bool bVideo = false;
    int32_t status = 0;
};

struct VoltaneNotificationPublishRunTimeInfo {
    std::string streamName;
    bool bVideo = false;
    std::shared_ptr<VoltaneRunTimeInfo> info;
};

struct VoltaneNotificationPlayStatusInfo {
    std::shared_ptr<VoltaneStream> stream;
    int32_t status = 0;
};

struct VoltaneNotificationPlayRunTimeInfo {
    std::shared_ptr<VoltaneStream> stream;
    std::shared_ptr<VoltaneRunTimeInfo> info;
};

struct VoltaneNotificationAudioVolumeInfo {
    std::vector<uint32_t> actualSpeakerUidList;
    uint32_t volume = 0;
    uint32_t uid = 0;
    uint32_t pts = 0;
    uint32_t micVolume = 0;
};

// Type 105 posts an array of volume entries.
using VoltaneAudioVolumeInfoArray = std::vector<std::shared_ptr<VoltaneNotificationAudioVolumeInfo>>;

struct VoltaneNotificationBizAuthResInfo {
    std::shared_ptr<VoltaneStream> stream;
    std::shared_ptr<VoltaneGroup> group;  // null when the record names no group
    bool bPublish = false;
    uint32_t bizAuthResult = 0;
};

struct VoltaneNotificationSdkAuthResInfo {
    uint32_t appId = 0;
    uint32_t uid = 0;
    int32_t sdkAuthResult = 0;
};

struct VoltaneNotificationStringUidInfo {
    uint32_t uid = 0;
    std::string strUid;
    bool bAdd = false;
};

struct VoltaneNotificationAudioPlayDataInfo {
    uint32_t uid = 0;
    uint32_t duration = 0;
    uint32_t cpt = 0;
    uint32_t pts = 0;
    std::vector<uint8_t> data;
};

struct VoltaneNotificationAudioPlaySpectrumDataInfo {
    std::vector<uint8_t> data;
};

struct VoltaneNotificationAudioCapturePcmDataInfo {
    uint32_t sampleRate = 0;
    uint32_t channel = 0;
    std::vector<uint8_t> data;
};

struct VoltaneNotificationAudioRenderPcmDataInfo {
    uint32_t sampleRate = 0;
    uint32_t duration = 0;
    uint32_t channel = 0;
    std::vector<uint8_t> data;
};

struct VoltaneNotificationPublishChannelStreamInfo {
    std::string channelId;
    std::vector<std::shared_ptr<VoltaneStream>> streams;
};

struct VoltaneNotificationStreamNotify {
    std::string channelId;
    std::vector<std::shared_ptr<VoltaneStream>> streams;
};

struct VoltaneNotificationUserJoined {
    std::string uid;
};

struct VoltaneNotificationUserOffline {
    std::string uid;
    uint32_t reason = 0;
};

struct VoltaneNotificationJoinChannelStatus {
    std::string channelId;
    uint32_t status = 0;
};

struct VoltaneNotificationRtmpPublishStatusInfo {
    uint32_t appid = 0;
    int32_t status = 0;
};

struct VoltaneNotificationResolutionChangeInfo {
    std::shared_ptr<VoltaneStream> stream;
    VoltaneSize resolution;
};

struct VoltaneNotificationUserAppMsgDataInfo {
    std::vector<uint8_t> msgData;
    std::string strUid;
};

struct VoltaneNotificationAppMsgDataFailedStatusInfo {
    uint32_t failedStatus = 0;
};

struct VoltaneNotificationPublihserLossResult {
    uint32_t appid = 0;
    uint32_t result = 0;
};

struct VoltaneNotificationPublishChannelStatus {
    std::string channelId;
    int32_t status = 0;
};

struct VoltaneNotificationInitiateHttpsRequest {
    std::string reqUrl;
    uint32_t target = 0;
};

struct VoltaneNotificationNetworkStateChangedNotify {
    uint32_t status = 0;
};

struct VoltaneNotificationUserMuteAudio {
    std::string uid;
    uint32_t muted = 0;
};

struct VoltaneNotificationNetworkQuality {
    std::string uid;
    uint32_t txQuality = 0;
    uint32_t rxQuality = 0;
};

struct RoomStats {
    uint32_t txBitrate = 0;
    uint32_t rxBitrate = 0;
    uint32_t txAudioBitrate = 0;
    uint32_t rxAudioBitrate = 0;
    uint32_t txVideoBitrate = 0;
    uint32_t rxVideoBitrate = 0;
};

struct VoltaneNotificationRoomStatsNotify {
    std::shared_ptr<RoomStats> stats = std::make_shared<RoomStats>();
};

struct VoltaneNotificationRTMPStreamsStatusNotify {
    uint32_t action = 0;
    std::string url;
    std::string taskName;
    std::string channelId;
    uint64_t uid = 0;
};

struct VoltaneNotificationTransLinkStatus {
    int32_t status = 0;
};

struct VoltaneNotificationServiceLinkStatus {
    int32_t status = 0;
};

struct VoltaneNotificationAudioExtraInfo {
    uint32_t uid = 0;
    std::vector<uint8_t> extraInfo;
};

struct VoltaneNotificationSendAudioExtraInfoFailedStatus {
    uint32_t status = 0;
};

struct VoltaneNotificationVideoExtraInfo {
    uint32_t uid = 0;
    std::string strUid;
    std::vector<uint8_t> extraInfo;
};

struct VoltaneRect {
    double x = 0, y = 0, width = 0, height = 0;
};

struct VoltaneMixVideoInfo {
    std::string uid;
    VoltaneSize size;
    VoltaneRect crop;
    VoltaneRect layout;
    int32_t zOrder = 0;  // signed, as the mixer's order
    float alpha = 0;
};

struct VoltaneNotificationMixVideoExtraInfo {
    uint32_t uid = 0;
    std::vector<std::shared_ptr<VoltaneMixVideoInfo>> infos;
};

struct VoltaneMixAudioInfo {
    std::string uid;
    int32_t volume = 0;
};

struct VoltaneNotificationMixAudioExtraInfo {
    uint32_t uid = 0;
    std::vector<std::shared_ptr<VoltaneMixAudioInfo>> infos;
};

struct VoltaneStreamInfo {
    std::string streamName;
    uint32_t spkUid = 0;
    uint32_t appId = 0;
    std::map<uint32_t, uint32_t> streamConfig;
};

struct VoltaneStreamLineInfo {
    uint32_t lineSeq = 0;
    bool isCdn = false;
    std::vector<std::shared_ptr<VoltaneStreamInfo>> streamInfo;
};

struct VoltaneStreamLevelInfo {
    std::map<uint32_t, std::shared_ptr<VoltaneStreamLineInfo>> streamLine;
};

struct VoltaneNotificationStreamInfoStatus {
    uint32_t curLine = 0;
    std::string channelId;
    uint32_t status = 0;
    std::map<uint16_t, std::shared_ptr<VoltaneStreamLevelInfo>> streamLevel;
};
