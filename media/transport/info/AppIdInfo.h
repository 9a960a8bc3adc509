#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

// The application this client belongs to and the group and streams it takes
// part in. Needs UserInfo to exist (it reads the sub-sid).
class AppIdInfo {
public:
    static void create();
    static void release();
    static AppIdInfo* instance();

    virtual ~AppIdInfo() = default;

    void setAppId(uint32_t appId);
    void setAppIdAndGroupId(uint32_t appId);
    void setSubSid(uint32_t subSid);
    void setGroupId(uint64_t id) { m_groupId = id; }
    uint64_t getGroupId() const { return m_groupId; }
    uint32_t getAppId() const { return m_appId; }
    uint32_t getOldAppId() const { return m_appId; }
    uint32_t getChannelId() const { return m_channelId; }
    void updateBroadcastGroup(uint32_t subSid);
    void getBroadcastGroup(std::string& out);

    bool checkAppId(uint32_t appId, const char* func) const;
    bool checkChannelId(uint32_t channelId, const char* func) const;
    bool checkBroadcastGroup(const std::string& group, const char* func);
    bool checkUidAndAppId(uint32_t uid, uint32_t appId) const;

    void setStreamIds(const std::set<uint64_t>& ids);
    void setStreamIdsInLive(const std::set<uint64_t>& added, const std::set<uint64_t>& removed);
    void getStreamIds(std::set<uint64_t>& out);
    bool isValidPublisher(uint32_t uid);
    void getPublisherUids(std::set<uint32_t>& out);
    void setUploadStreamId(uint64_t id) { m_uploadStreamId = id; }
    uint64_t getUploadStreamId() const { return m_uploadStreamId; }
    void setLastUploadStreamId(uint64_t id) { m_lastUploadStreamId = id; }
    uint64_t getLastUploadStreamId() const { return m_lastUploadStreamId; }
    void setStreamKeyToStreamId(const std::map<uint64_t, uint64_t>& map);
    uint64_t getStreamIdByStreamKey(uint64_t key);

    void setRtmpStream(bool on, const std::map<std::string, std::string>& cdn);
    uint32_t getRtmpStatus() const { return m_rtmpStatus; }
    void getRtmpCdn(std::map<std::string, std::string>& out);

    void resetAppIdInfo();

protected:
    AppIdInfo();

private:
    std::atomic<uint32_t> m_appId{0};
    std::atomic<uint32_t> m_channelId{0};
    std::atomic<uint64_t> m_groupId{0};
    std::atomic<uint64_t> m_uploadStreamId{0};
    std::atomic<uint64_t> m_lastUploadStreamId{0};
    std::atomic<uint32_t> m_rtmpStatus{0xFFFFFFFFu};

    std::recursive_mutex m_mutex;  // guards the containers and the group key
    std::string m_broadcastGroup;
    std::set<uint64_t> m_streamIds;
    std::map<uint64_t, uint64_t> m_streamKeyToStreamId;
    std::map<std::string, std::string> m_rtmpCdn;
};
