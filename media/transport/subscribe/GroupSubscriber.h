#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "media/transport/bridge/TransRequests.h"
#include "media/transport/common/protocol/AvpControlMsgs.h"
#include "media/transport/common/protocol/StreamLineMsgs.h"
#include "media/transport/common/protocol/StreamStatusMsgs.h"
#include "media/transport/subscribe/ISubscribeModuleParent.h"
#include "media/transport/subscribe/SubscribeTables.h"

// The room's audio broadcast groups: works out what a request changed,
// subscribes and unsubscribes at the proxy (and at the subscribe-manager
// service), and digests the answers into audio receivers and stream indexes.
class GroupSubscriber {
public:
    explicit GroupSubscriber(ISubscribeModuleParent* parent) : m_parent(parent) {}
    virtual ~GroupSubscriber() = default;

    void setSubscribeInfo(bool anchor, QLiveGroupMap& anchorGroups, QLiveGroupMap& audienceGroups);
    void setSubscribe(QLiveGroupMap& groups, bool anchorTable, bool active);
    void onLiveSubscribeRes(protocol::media::PLiveSubscribeRes& res, uint32_t recvStamp);
    void onLiveLoginAndSubscribeRes(protocol::media::PLiveLoginAndSubscribeTogetherRes& res, bool fromUdp,
                                    uint32_t recvStamp);
    void onLiveNotifyStreamStatus(protocol::media::PLiveNotifyStreamStatus& msg);
    void onLiveStopStream(protocol::media::PLiveStopStream& msg);
    void onLoginProxySuccess() { resubscribeAfterLoginSucc(); }
    void resubscribeAfterLoginSucc();
    void removeSubscribe(bool send);
    void resetMediaSubscriber();
    uint32_t getStatus(uint64_t id, uint16_t key, uint32_t dflt);
    GroupSubscribeInfo& table();
    GroupSubscribeInfo& table(bool anchor) { return anchor ? m_anchor : m_audience; }
    GroupSubscribeInfo& getGroupSubscribeInfo(bool anchor) { return table(anchor); }
    // Steps of a request, also usable on their own: which group keys are
    // new, kept, dropped; the kept and new records into the named table.
    static void compareGroupKeys(const KeyCfgMap& fresh, KeyCfgMap& old, KeyCfgMap& added, KeyCfgMap& remain,
                                 KeyCfgMap& deleted);
    void updateSubscribeInfo(const KeyCfgMap& remain, KeyCfgMap& added, bool anchorTable);
    // The audio receivers of streams that came or went in a status push.
    void deleteAudioReceiverByStreamIdInLive(const std::set<uint64_t>& ids);
    void addAudioReceiverByStreamIdInLive(const std::set<uint64_t>& ids);
    const std::set<std::string>& notifiedNames() const { return m_notifiedNames; }
    // Only a request's own removal (source 1) drops the groups' records.
    void onRemoveStreams(const KeyCfgMap& groups, bool anchorTable, uint32_t source) {
        if (source != 1) return;
        for (const auto& [key, cfg] : groups) table(anchorTable).deleteGroupInfo(key);
    }
    uint32_t getFastAccessInterval();

    // The current table's look-ups, and those of the table `anchor` names.
    bool parseStreamIndexMappingInfo(uint32_t index, uint32_t& appId, uint32_t& streamIdHigh, uint64_t& streamId) {
        return table().parseStreamIndexMappingInfo(index, appId, streamIdHigh, streamId);
    }
    bool getAudioStreamKeyByStreamId(uint64_t id, std::string& out) {
        return table().getAudioStreamKeyByStreamId(id, out);
    }
    bool getGroupKeyByLastStreamId(uint64_t id, std::string& key) { return table().getGroupKeyByLastStreamId(id, key); }
    bool getGroupInfo(const std::string& key, LiveGroupInfo& out) { return table().getGroupInfo(key, out); }
    uint32_t getAudioStreamAppidByStreamId(uint64_t id) { return table().getAudioStreamAppidByStreamId(id); }
    void getGroupKeys(bool anchor, std::set<std::string>& out) { table(anchor).getGroupKeys(out); }
    bool assambleProxyFetchStreamsInfo(bool anchor, std::map<std::string, protocol::media::PLiveStreamConfig>& out) {
        return table(anchor).assambleProxyFetchStreamsInfo(out);
    }
    void assambleGroupInfos(bool anchor, KeyCfgMap& out) { table(anchor).assambleGroupInfos(out); }
    void getAudioGroupKey(bool anchor, uint64_t id, std::string& out) { table(anchor).getAudioGroupKey(id, out); }

private:
    void recvSubscribeRes(bool subscribe, const std::map<std::string, protocol::media::PLiveStreamResInfo>& results);
    void trySubscribeInLive(KeyCfgMap& groups, bool reset);
    void tryRemoveSubscribeInLive(const KeyCfgMap& groups);
    void sendSubscribeGroupToSmServer(const KeyCfgMap& groups, bool subscribe);
    static void getGroupKeyToInfos(GroupSubscribeInfo& t, const KeyCfgMap& remain, KeyCfgMap& added,
                                   std::map<std::string, LiveGroupInfo>& records);

    ISubscribeModuleParent* m_parent;
    GroupSubscribeInfo m_anchor;
    GroupSubscribeInfo m_audience;
    std::set<std::string> m_notifiedNames;
};
