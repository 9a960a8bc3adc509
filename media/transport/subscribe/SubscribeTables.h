#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "media/transport/common/streaminfo/LiveGroupInfo.h"
#include "media/transport/common/streaminfo/LiveStreamInfo.h"
#include "media/transport/common/protocol/PLiveStreamConfig.h"

using StatusMap = std::map<uint64_t, std::map<uint16_t, uint32_t>>;
using KeyCfgMap = std::map<std::string, std::map<uint32_t, uint32_t>>;

struct StreamIndexMappingInfo {
    uint64_t streamId = 0;
    uint32_t streamIdHigh = 0;
    uint32_t appId = 0;
    bool operator==(const StreamIndexMappingInfo& o) const {
        return streamId == o.streamId && streamIdHigh == o.streamIdHigh && appId == o.appId;
    }
};

struct StreamIdMappingInfo {
    uint32_t stamp = 0;
    std::string key;
};

// What a group table and a stream table share: the server's per-stream
// status, the stream-index mapping and the stream ids seen lately (the 19
// newest by report time).
class SubscribeTableBase {
public:
    static constexpr size_t kLastIdsBound = 20;

    // Takes the notice's status whole, in the nodes already held: every
    // notice repeats the same streams with the same keys.
    void updateStatus(const StatusMap& status);
    uint32_t getStatus(uint64_t id, uint16_t key, uint32_t dflt) const;
    bool parseStreamIndexMappingInfo(uint32_t index, uint32_t& appId, uint32_t& streamIdHigh, uint64_t& streamId) const;
    // Records when an id was last reported; keeps the 19 newest.
    void addToStreamIdMapping(uint64_t id, const std::string& key, uint32_t stamp) {
        m_lastStreamIds[id] = StreamIdMappingInfo{stamp, key};
        updateStreamIdMapping();
    }
    void updateStreamIdMapping();
    bool getKeyByLastStreamId(uint64_t id, std::string& key) const;
    // A copy: the mapping is rebuilt on the transport thread while the
    // media task's resend requests look indexes up.
    std::map<uint32_t, StreamIndexMappingInfo> indexMapping() const {
        std::lock_guard<std::mutex> g(m_indexLock);
        return m_indexMapping;
    }
    size_t lastStreamIdCount() const { return m_lastStreamIds.size(); }
    static void compareStreamChanges(const std::set<uint64_t>& oldSet, const std::set<uint64_t>& newSet,
                                     std::set<uint64_t>& added, std::set<uint64_t>& removed);

protected:
    // Rebuilds the index mapping from the status; sends the index notice
    // for every new or changed entry. `qualifies` decides the entries and
    // `appIdOf` their app id.
    template <class Q, class A>
    void rebuildIndexMapping(const StatusMap& status, Q qualifies, A appIdOf, bool videoTag);

    StatusMap m_streamStatus;
    void clearIndexMapping() {
        std::lock_guard<std::mutex> g(m_indexLock);
        m_indexMapping.clear();
    }

    mutable std::mutex m_indexLock;  // m_indexMapping
    std::map<uint32_t, StreamIndexMappingInfo> m_indexMapping;
    std::map<uint64_t, StreamIdMappingInfo> m_lastStreamIds;
};

// The broadcast groups of one system (anchor or audience).
class GroupSubscribeInfo : public SubscribeTableBase {
public:
    void resetGroupSubscribeInfo();
    bool getGroupKeyByLastStreamId(uint64_t id, std::string& key) const { return getKeyByLastStreamId(id, key); }
    void updateGroups(const std::map<std::string, LiveGroupInfo>& groups);
    void deleteGroupInfo(const std::string& key);
    bool checkStreamKey(const std::string& key);
    bool getGroupInfo(const std::string& key, LiveGroupInfo& out);
    uint32_t getStreamType(const std::string& key);
    void assambleGroupInfos(KeyCfgMap& out);
    void getGroupKeys(std::set<std::string>& out);
    void setSubscribeRes(const std::string& key, uint32_t result);
    void resetGroupStreamId(const std::string& key);
    void updateGroupStreamId(const std::map<std::string, std::set<uint64_t>>& reported, std::set<uint64_t>& added,
                             std::set<uint64_t>& removed);
    void updateStreamIndexToMappingInfo(const StatusMap& status);
    bool getAudioStreamKeyByStreamId(uint64_t id, std::string& out);
    void getAudioGroupKey(uint64_t id, std::string& out);
    uint32_t getAudioStreamAppidByStreamId(uint64_t id);
    bool assambleProxyFetchStreamsInfo(std::map<std::string, protocol::media::PLiveStreamConfig>& out) {
        return getAllLoginGroupConifg(out);
    }
    // Every group with its code rate, marked as a group; false when none.
    bool getAllLoginGroupConifg(std::map<std::string, protocol::media::PLiveStreamConfig>& out);

private:
    std::recursive_mutex m_mutex;
    std::map<std::string, LiveGroupInfo> m_groups;
};

// The single streams of one system (anchor or audience).
class StreamSubscribeInfo : public SubscribeTableBase {
public:
    virtual ~StreamSubscribeInfo() = default;
    void resetStreamSubscribeInfo();
    bool getStreamKeyByLastStreamId(uint64_t id, std::string& key) const { return getKeyByLastStreamId(id, key); }
    void updateStreams(const std::map<std::string, LiveStreamInfo>& streams);
    void deleteStreamInfo(const std::string& key);
    bool checkStreamKey(const std::string& key);
    bool getStreamInfo(const std::string& key, LiveStreamInfo& out);
    uint32_t getStreamType(const std::string& key);
    uint64_t getStreamIdByStreamKey(const std::string& key);
    void resetStreamStreamId(const std::string& key);
    void setSubscribeRes(const std::string& key, uint32_t result);
    bool getKeyToCfgByStreamKey(const std::string& key, KeyCfgMap& out);
    void assambleStreamInfos(KeyCfgMap& out);
    void getStreamKeys(std::set<std::string>& out);
    void updateStreamStreamId(const std::map<std::string, std::set<uint64_t>>& reported,
                              std::map<uint64_t, std::string>& newIds, std::set<uint64_t>& videoAdded,
                              std::set<uint64_t>& videoRemoved, std::set<uint64_t>& audioAdded,
                              std::set<uint64_t>& audioRemoved);
    void updateStreamIndexToMappingInfo(const StatusMap& status);
    uint32_t getAudioStreamAppidByStreamId(uint64_t id);
    uint32_t getStreamAppidByStreamId(uint64_t id);
    bool getAudioStreamKeyByStreamId(uint64_t id, std::string& key);
    bool getVideoStreamKeyByStreamId(uint64_t id, std::string& key);
    void getAudioStreamKey(uint64_t id, std::string& key);
    bool getChangedVideoStreamKeyByStreamId(uint64_t id, std::string& key);
    bool getStreamIndexInfo(uint32_t& index, uint32_t appId, uint32_t streamIdHigh, uint64_t streamId);
    bool getFrameRateByStreamId(uint64_t id, uint32_t& rate);
    // The video streams, and only without any the audio streams.
    bool assambleProxyFetchStreamsInfo(std::map<std::string, protocol::media::PLiveStreamConfig>& out);
    bool getAllVideoStreamConfig(std::map<std::string, protocol::media::PLiveStreamConfig>& out);
    bool getAllAudioStreamConfig(std::map<std::string, protocol::media::PLiveStreamConfig>& out);

private:
    bool streamConfigOfType(uint32_t type, std::map<std::string, protocol::media::PLiveStreamConfig>& out);
    bool keyOfType(uint64_t id, uint32_t type, std::string& key, bool last);

    std::recursive_mutex m_mutex;
    std::map<std::string, LiveStreamInfo> m_streams;
    std::map<std::string, LiveStreamInfo> m_changedStreams;
};
