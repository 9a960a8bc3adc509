#pragma once

#include <memory>

#include "media/transport/subscribe/GroupSubscriber.h"
#include "media/transport/subscribe/ISubscribeModule.h"
#include "media/transport/subscribe/ISubscribeModuleParent.h"
#include "media/transport/subscribe/StreamManager.h"
#include "media/transport/subscribe/StreamSubscriber.h"

// The subscription half of the downlink: routes each request and answer to
// its workers (groups, streams, channel-stream query) and forwards their
// calls to the audio and video halves.
class SubscribeModule : public ISubscribeModule, public ISubscribeModuleParent {
public:
    explicit SubscribeModule(IPlayModuleParent* parent);
    ~SubscribeModule() override;

    void onJoinChannel(bool join, const std::string& channelId) override;
    void onLiveSubscribeRes(protocol::media::PLiveSubscribeRes& res, uint32_t recvStamp) override;
    void onLiveNotifyStreamStatus(protocol::media::PLiveNotifyStreamStatus& msg) override;
    void onLiveStopStream(protocol::media::PLiveStopStream& msg) override;
    void onLiveLoginAndSubscribeRes(protocol::media::PLiveLoginAndSubscribeTogetherRes& res, bool fromUdp,
                                    uint32_t recvStamp) override;
    void onLiveLineInfoAvpResNotify(const std::map<std::string, StreamLineInfos>& lines) override;
    void onLiveStreamLineInfoNotify(protocol::media::PLiveStreamLineInfoNotify&) override {}
    void onQueryChannelStreamsRes(protocol::media::PLiveQueryChannelStreamsRes& res) override;
    bool aParseStreamIndexMappingInfo(uint32_t index, uint32_t& appId, uint32_t& high, uint64_t& id) override;
    bool vParseStreamIndexMappingInfo(uint32_t index, uint32_t& appId, uint32_t& high, uint64_t& id) override;
    bool getStreamIndexInfo(uint32_t& index, uint32_t appId, uint32_t high, uint64_t id) override;
    bool getAudioStreamKeyByStreamId(uint64_t id, std::string& key) override;
    bool getVideoStreamKeyByStreamId(uint64_t id, std::string& key) override;
    bool getFrameRateByStreamId(uint64_t id, uint32_t& rate) override;
    uint32_t getStatus(uint64_t id, uint16_t key, uint32_t dflt) override;
    bool getChangedVideoStreamKeyByStreamId(uint64_t id, std::string& key) override;
    void setSubscribeInfo(QLiveStreamMap& anchorStreams, QLiveGroupMap& anchorGroups, QLiveStreamMap& audienceStreams,
                          QLiveGroupMap& audienceGroups) override;
    void subscribeStreamByStreamKey(const std::string& key) override;
    void resetMediaSubscriber() override;
    void removeSubscribe(bool send) override;
    void onLoginProxySuccess() override;
    void onAppBackground(bool background) override;
    void getSubscribeStreams(std::set<std::string>& keys) override;
    bool assambleProxyFetchStreamsInfo(std::map<std::string, protocol::media::PLiveStreamConfig>& out) override;
    void assambleStreamInfos(std::map<std::string, std::map<uint32_t, uint32_t>>& out) override;
    void assambleGroupInfos(std::map<std::string, std::map<uint32_t, uint32_t>>& out) override;
    void getAudioStreamKey(uint64_t id, std::string& key) override;
    void getAudioGroupKey(uint64_t id, std::string& key) override;
    bool getGroupKeyByLastStreamId(uint64_t id, std::string& key) override;
    bool getStreamKeyByLastStreamId(uint64_t id, std::string& key) override;
    void queryChannelStreams(const std::string& channelId, uint64_t appId, uint64_t fromUid) override;
    void updateChannelUidMap(const std::map<std::string, std::map<uint32_t, std::string>>& map) override;
    bool isValidStreamId(uint64_t id) override;

    // ISubscribeModuleParent.
    void updateAudioReceiverStreamIndex() override;
    void deleteAudioReceiverByStreamid(uint64_t id) override;
    void addAudioReceiverByStreamId(uint64_t id, uint32_t appId) override;
    void deleteStreamIdsInLive(const std::set<uint64_t>& ids) override;
    void onStreamIdToStatusInLive(const std::map<uint64_t, std::map<uint16_t, uint32_t>>& status,
                                  const std::set<uint64_t>& removed, const std::set<uint64_t>& added) override;
    void setStreamFastAccessInfoInLive(const std::set<uint64_t>& ids,
                                       std::map<uint64_t, std::map<uint16_t, uint32_t>>& status) override;
    void subscribeStreamByApp(uint64_t id, bool a, bool b) override;
    void updateStreamKey(uint64_t id, const std::string& key) override;
    void onDuplicatedUid(uint32_t reason) override;
    IPlayModuleParent* parent() override { return m_parent; }

    // The stream line report (event 2004) of the given source.
    void handleLiveStreamLineInfo(const std::map<std::string, StreamLineInfos>& lines, uint32_t source);
    GroupSubscriber& groups() { return *m_groupSubscriber; }
    StreamSubscriber& streams() { return *m_streamSubscriber; }

private:
    IPlayModuleParent* m_parent;
    std::unique_ptr<StreamManager> m_streamManager;
    std::unique_ptr<GroupSubscriber> m_groupSubscriber;
    std::unique_ptr<StreamSubscriber> m_streamSubscriber;
};
