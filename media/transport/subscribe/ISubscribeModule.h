#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "media/transport/bridge/TransRequests.h"
#include "media/transport/common/protocol/AnchorMsgs.h"
#include "media/transport/common/protocol/ApProtocolMsgs.h"
#include "media/transport/common/protocol/AvpControlMsgs.h"
#include "media/transport/common/protocol/StreamLineMsgs.h"
#include "media/transport/common/protocol/StreamStatusMsgs.h"
#include "media/transport/common/protocol/PLiveStreamConfig.h"

// The subscription half of the downlink as the downlink root and the audio
// half see it.
class ISubscribeModule {
public:
    virtual ~ISubscribeModule() = default;
    virtual void onJoinChannel(bool join, const std::string& channelId) = 0;
    virtual void onLiveSubscribeRes(protocol::media::PLiveSubscribeRes& res, uint32_t recvStamp) = 0;
    virtual void onLiveNotifyStreamStatus(protocol::media::PLiveNotifyStreamStatus& msg) = 0;
    virtual void onLiveStopStream(protocol::media::PLiveStopStream& msg) = 0;
    virtual void onLiveLoginAndSubscribeRes(protocol::media::PLiveLoginAndSubscribeTogetherRes& res, bool fromUdp,
                                            uint32_t recvStamp) = 0;
    virtual void onLiveLineInfoAvpResNotify(const std::map<std::string, StreamLineInfos>& lines) = 0;
    virtual void onLiveStreamLineInfoNotify(protocol::media::PLiveStreamLineInfoNotify& msg) = 0;
    virtual void onQueryChannelStreamsRes(protocol::media::PLiveQueryChannelStreamsRes& res) = 0;
    virtual bool aParseStreamIndexMappingInfo(uint32_t index, uint32_t& appId, uint32_t& streamIdHigh,
                                              uint64_t& streamId) = 0;
    virtual bool vParseStreamIndexMappingInfo(uint32_t index, uint32_t& appId, uint32_t& streamIdHigh,
                                              uint64_t& streamId) = 0;
    virtual bool getStreamIndexInfo(uint32_t& index, uint32_t appId, uint32_t streamIdHigh, uint64_t streamId) = 0;
    virtual bool getAudioStreamKeyByStreamId(uint64_t streamId, std::string& key) = 0;
    virtual bool getVideoStreamKeyByStreamId(uint64_t streamId, std::string& key) = 0;
    virtual bool getFrameRateByStreamId(uint64_t streamId, uint32_t& rate) = 0;
    virtual uint32_t getStatus(uint64_t streamId, uint16_t key, uint32_t defaultValue) = 0;
    virtual bool getChangedVideoStreamKeyByStreamId(uint64_t streamId, std::string& key) = 0;
    virtual void setSubscribeInfo(QLiveStreamMap& anchorStreams, QLiveGroupMap& anchorGroups,
                                  QLiveStreamMap& audienceStreams, QLiveGroupMap& audienceGroups) = 0;
    virtual void subscribeStreamByStreamKey(const std::string& key) = 0;
    virtual void resetMediaSubscriber() = 0;
    virtual void removeSubscribe(bool send) = 0;
    virtual void onLoginProxySuccess() = 0;
    virtual void onAppBackground(bool background) = 0;
    virtual void getSubscribeStreams(std::set<std::string>& keys) = 0;
    virtual bool assambleProxyFetchStreamsInfo(std::map<std::string, protocol::media::PLiveStreamConfig>& out) = 0;
    virtual void assambleStreamInfos(std::map<std::string, std::map<uint32_t, uint32_t>>& out) = 0;
    virtual void assambleGroupInfos(std::map<std::string, std::map<uint32_t, uint32_t>>& out) = 0;
    virtual void getAudioStreamKey(uint64_t streamId, std::string& key) = 0;
    virtual void getAudioGroupKey(uint64_t streamId, std::string& key) = 0;
    virtual bool getGroupKeyByLastStreamId(uint64_t streamId, std::string& key) = 0;
    virtual bool getStreamKeyByLastStreamId(uint64_t streamId, std::string& key) = 0;
    virtual void queryChannelStreams(const std::string& channelId, uint64_t appId, uint64_t fromUid) = 0;
    virtual void updateChannelUidMap(const std::map<std::string, std::map<uint32_t, std::string>>& map) = 0;
    virtual bool isValidStreamId(uint64_t streamId) = 0;
};
