#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>

// One stream of a channel: its identity and the numeric configuration the
// access point and proxies send for it.
class LiveStreamInfo {
public:
    enum ConfigKey : uint32_t {
        kPublishId = 1,
        kUid = 2,
        kStreamType = 3,  // 1 video, 2 audio
        kCodeRate = 4,
        kEncodeType = 5,
        kFrameRate = 11,
        kFrameWidth = 12,
        kFrameHeight = 13,
        kPairId = 16,
        kMinBuffer = 1006,
    };

    LiveStreamInfo();
    LiveStreamInfo(uint32_t appId, const std::string& streamName);

    void setAppId(uint32_t appId);
    void setStreamName(const std::string& name);
    void updateStreamKey();
    void setStreamId(uint64_t id) { m_streamId.value.store(id, std::memory_order_relaxed); }
    uint64_t getStreamId() const { return m_streamId.value.load(std::memory_order_relaxed); }
    uint32_t getAppId() const { return m_appId; }
    const std::string& getStreamName() const { return m_streamName; }
    const std::string& getStreamKey() const { return m_streamKey; }
    void setStreamIndex(uint32_t index);
    uint32_t getStreamIndex() const { return m_streamIndex.value.load(std::memory_order_relaxed); }

    void setRefStreamKeys(const std::set<std::string>& keys) { m_refStreamKeys = keys; }
    // The smallest referenced key; out unchanged when there is none.
    void getFirstRefStreamKey(std::string& out) const;

    void setLiveStreamConfigs(const std::map<uint32_t, uint32_t>& configs) { m_configs = configs; }
    void setLiveStreamConfigValue(uint32_t key, uint32_t value) { m_configs[key] = value; }
    // 0xFFFFFFFF when absent.
    uint32_t getLiveConfigValue(uint32_t key) const;
    // Adds the entries out does not have yet.
    void getLiveStreamConfig(std::map<uint32_t, uint32_t>& out) const;
    void getLiveStreamConfig(std::map<uint16_t, uint32_t>& out) const;

    uint32_t getUid() const;
    uint32_t getStreamType() const;
    uint32_t getCodeRate() const;
    uint32_t getPublishId() const;
    uint32_t getPairId() const;

    void resetLiveStreamInfo();
    void printLiveStreamInfo() const;

private:
    uint32_t valueOr(uint32_t key, uint32_t fallback) const;

    // Both are read by the video sender on the task thread while the
    // transport thread sets them (a publication's status gives the index, a
    // publication stop clears the id); the record itself is copied as a
    // value.
    template <typename T>
    struct Shared {
        std::atomic<T> value{0};
        Shared() = default;
        Shared(const Shared& o) : value(o.value.load(std::memory_order_relaxed)) {}
        Shared& operator=(const Shared& o) {
            value.store(o.value.load(std::memory_order_relaxed), std::memory_order_relaxed);
            return *this;
        }
    };
    Shared<uint32_t> m_streamIndex;
    uint32_t m_appId = 0;
    Shared<uint64_t> m_streamId;
    std::string m_streamName;
    std::string m_streamKey;
    std::map<uint32_t, uint32_t> m_configs;
    std::set<std::string> m_refStreamKeys;
};
