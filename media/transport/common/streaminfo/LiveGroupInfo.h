#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

// A broadcast group of a channel: its key, configuration and member streams.
class LiveGroupInfo {
public:
    LiveGroupInfo() = default;  // empty key
    LiveGroupInfo(uint32_t appId, const std::string& groupName);

    void setAppId(uint32_t appId);
    void setGroupName(const std::string& name);
    void updateGroupKey();
    uint32_t getAppId() const { return m_appId; }
    const std::string& getGroupName() const { return m_groupName; }
    const std::string& getGroupKey() const { return m_groupKey; }

    void setStreamIds(const std::set<uint64_t>& ids) { m_streamIds = ids; }
    void getStreamIds(std::set<uint64_t>& out) const { out = m_streamIds; }
    bool checkStreamId(uint64_t id) const { return m_streamIds.count(id) != 0; }

    // Adds only keys the group does not have yet.
    void setLiveGroupConfigs(const std::map<uint32_t, uint32_t>& configs);
    void setLiveGroupConfigValue(uint32_t key, uint32_t value) { m_configs[key] = value; }
    void getLiveGroupConfigs(std::map<uint32_t, uint32_t>& out) const;

    uint32_t getStreamType() const;  // 2 (audio) when absent
    uint32_t getCodeRate() const;

    void resetLiveGroupInfo();
    void printLiveGroupInfo() const;

private:
    uint32_t m_appId = 0;
    std::string m_groupName;
    std::string m_groupKey;
    std::map<uint32_t, uint32_t> m_configs;
    std::set<uint64_t> m_streamIds;
};
