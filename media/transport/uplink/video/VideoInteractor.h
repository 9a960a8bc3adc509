#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "media/transport/bridge/TransRequestEvents.h"
#include "media/transport/bridge/TransRequests.h"
#include "media/transport/common/protocol/AnchorMsgs.h"
#include "media/transport/common/timer/TimerPool.h"
#include "media/transport/uplink/video/VideoInteractMsgs.h"

class IPublishModuleParent;

using StreamAttrMap = std::map<uint32_t, uint32_t>;

// The uplink's agent for live interaction: for every channel the user
// publishes into together with other anchors it sends the live video
// gateway a start request (seat, own streams, speakers, transcoding tasks,
// watched streams of other users), keeps it alive with a heart-beat (every
// 2 s until the gateway accepts, then every 6 s), turns the answers into
// notifications, folds them with the publish status of the own video and
// audio streams, and sends stop requests when the interaction ends, pauses
// or is rebuilt. Runs on the transport thread only: no lock.
class VideoInteractor {
public:
    static constexpr uint32_t kProbeHeartBeat = 2000;
    static constexpr uint32_t kConfirmedHeartBeat = 6000;
    static constexpr uint32_t kNoValue = 0xFFFFFFFF;

    explicit VideoInteractor(IPublishModuleParent* parent);
    virtual ~VideoInteractor();
    VideoInteractor(const VideoInteractor&) = delete;
    VideoInteractor& operator=(const VideoInteractor&) = delete;

    virtual void onLiveStartPublishRes(protocol::media::PLiveAnchorStartLiveRes& res);
    virtual void onLiveStopPublishRes(protocol::media::PLiveAnchorStopLiveRes& res);
    virtual void startPublishInLive(const std::string& channelId, const ChannelUserInfos& seat,
                                    const std::map<std::string, StreamAttrMap>& streams,
                                    const std::set<uint32_t>& speakers);
    virtual void stopPublishInLive(const std::string& channelId, const std::set<std::string>& streamNames,
                                   bool needReset);
    virtual void tryStopPublishInLive();
    virtual void setNeedCheckStream(uint32_t kind);
    virtual void updateCheckStreamStatus(uint32_t kind, uint32_t status);
    virtual void updatePublishStreamUrl(const std::set<std::string>& urls);
    virtual void updateTranscodingParams(const std::map<std::string, TranscodingParams>& tasks);
    virtual void updateOtherStreams(const QLiveStreamMap& streams);
    virtual void stopPublishSaveInteractInfo();
    virtual void startPublishByInteractInfo();
    virtual uint32_t getBaseLineUid() const { return baseLineUid; }

    // State, for the owner's status and for tests.
    bool interacting() const { return isInteracting; }
    const std::string& owner() const { return ownerChannelId; }
    uint32_t heartBeat() const { return heartBeatInterval; }
    const std::map<std::string, protocol::media::PLiveAnchorStartLive>& interactions() const { return interactMap; }
    const ITimerHandler* heartBeatHandler() const { return &heartBeatTimer; }
    uint32_t lastResult() const { return interactResult; }

    // Request assembly.
    void assembleUserInfo(const ChannelUserInfos& seat, protocol::media::PropertyMap& out);
    void assembleStreamDescript(const std::string& name, StreamAttrMap& attrs, protocol::media::PropertyMap& out);
    void assembleOtherStreamAttr(protocol::media::OtherUserStreams& out);
    void assembleChannelTranscoding(std::map<std::string, protocol::media::ChannelTranscoding>& out);
    void unfoldExtendInfo(protocol::media::PropertyMap& out, const std::map<std::string, std::string>& extendInfo);
    static std::string makePublishUrlStr(const std::set<std::string>& urls);
    void makePLiveAnchorStartLiveExtend(protocol::media::PropertyMap& out);
    void makePLiveAnchorStopLiveExtend(protocol::media::PropertyMap& out);
    uint64_t makePublishVersion();

private:
    bool checkStreamInfoChange(const protocol::media::PLiveAnchorStartLiveRes& res);
    void syncPublishStatus();
    void resetStatus();
    void onInteractHeartBeat();
    void updatePublishToStreamMgr(bool refreshOthers);
    template <class Request>
    void fillRequestHead(Request& req, const std::string& channelId);
    void restartHeartBeat(uint32_t interval);
    void stopHeartBeat();
    // The user key of a uid seated in a channel: the channel's hash in the
    // high 32 bits unless it is the user's own channel.
    static uint64_t userKey(uint64_t uid, const std::string& channel, uint32_t* hashOut = nullptr);

    IPublishModuleParent* parent;
    bool isInteracting = false;
    std::string ownerChannelId;
    uint32_t heartBeatInterval = 0;
    TimerHandler<VideoInteractor> heartBeatTimer;
    std::map<std::string, protocol::media::PLiveAnchorStartLive> interactMap;
    std::map<std::string, protocol::media::PLiveAnchorStartLiveRes> startLiveResMap;
    std::map<std::string, std::string> otherStreamChannels;
    std::set<std::string> publishStreamUrls;
    std::map<std::string, TranscodingParams> transcodingParams;
    std::map<std::string, StreamAttrMap> otherStreams;
    // Set on the transport thread; the render reports read it on the media
    // thread.
    std::atomic<uint32_t> baseLineUid{0};
    bool needCheckVideo = false;
    bool needCheckAudio = false;
    uint32_t videoStreamStatus = kNoValue;
    uint32_t audioStreamStatus = kNoValue;
    uint32_t interactResult = kNoValue;
    uint32_t versionSeq = 0;
};
