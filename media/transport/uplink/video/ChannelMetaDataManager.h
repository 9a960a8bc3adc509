#pragma once

#include <cstdint>
#include <map>
#include <mutex>

// One transcode level of the server-configured channels.
struct TransCodeConfig {
    uint32_t channelId = 0;
    uint32_t transcodeId = 0;
    uint32_t bitRate = 0;     // kbit/s; 0 leaves the metadata unchanged
    uint32_t resolution = 0;  // width << 16 | height
    uint32_t frameRate = 0;
    uint32_t fixedResolution = 0;
    bool keepSmaller = false;
};

using ChannelMetaMap = std::map<uint8_t, uint32_t>;
using ChannelMetaTable = std::map<uint32_t, ChannelMetaMap>;

// Which channel ids of an application carry the published stream and as
// what: the original channel, channels the server transcodes and copy
// channels of either; with each the metadata the speaker configuration
// announces for it. Getters copy, so nobody holds references into the
// tables while another thread replaces them.
class ChannelMetaDataManager {
public:
    static constexpr uint32_t kNoChannel = 0xFFFFFFFF;

    ChannelMetaDataManager() = default;
    virtual ~ChannelMetaDataManager() = default;

    // The application's description of its channels, channel id to
    // metadata; true when anything stored changed.
    bool setChannelMetaDataByApp(uint32_t appId, const ChannelMetaTable& channels);
    bool isAppConfigChannelMetaData(uint32_t appId);
    uint32_t getOriginalChannelId(uint32_t appId);
    void getOriginalChannelConfig(uint32_t appId, uint32_t channelId, ChannelMetaMap& out);
    void getTransChannelIds(uint32_t appId, ChannelMetaTable& out);
    void getCopyChannelIds(uint32_t appId, ChannelMetaTable& out);
    void getTranscodeLevelIdToConfig(uint32_t appId, std::map<uint32_t, TransCodeConfig>& out);
    // The server's transcode levels of an application, by level id.
    void setTranscodeLevelIdToConfig(uint32_t appId, const std::map<uint32_t, TransCodeConfig>& levels);
    void clearChannelMetaData();

private:
    void printChannelMetaData(uint32_t appId, const ChannelMetaTable& channels);
    bool setOriginalAndTransChannelMetaData(uint32_t appId, const ChannelMetaTable& channels);
    bool setCopyChannelMetaData(uint32_t appId, const ChannelMetaTable& channels);
    bool updateOrginalChannel(uint32_t appId, uint32_t originalId, const ChannelMetaTable& original);
    bool updateTransChannel(uint32_t appId, const ChannelMetaTable& trans);
    bool updateCopyChannel(uint32_t appId, const ChannelMetaTable& copies);

    std::recursive_mutex m_mutex;
    std::map<uint32_t, uint32_t> m_originalChannelIds;
    std::map<uint32_t, ChannelMetaTable> m_originalChannels;
    std::map<uint32_t, ChannelMetaTable> m_transChannels;
    std::map<uint32_t, ChannelMetaTable> m_copyChannels;
    std::map<uint32_t, std::map<uint32_t, TransCodeConfig>> m_transcodeLevels;
};

// Equal channel ids with the same keys and values.
bool isEqual(const ChannelMetaTable& a, const ChannelMetaTable& b);
