#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "media/transport/playout/IVideoPlayModuleParent.h"

// Latest merged metadata of every publisher of the channel (u16 keys to u32
// values) with defaults and unit conversion, and this client's own extra
// metadata and broadcast values.
class MetaDataHandler {
public:
    using LiveMeta = std::map<uint16_t, uint32_t>;

    explicit MetaDataHandler(IVideoPlayModuleParent* parent) : m_parent(parent) {}
    virtual ~MetaDataHandler() = default;

    void checkUpdateMetaDatasInLive(const std::set<uint64_t>& removed, const std::set<uint64_t>& added);
    void handlePublisherMetaDataInLive(uint64_t streamId, uint32_t sourceType, const LiveMeta& meta);
    void resetMetaDataHandler();

    uint32_t getPublisherCurBitRate(uint32_t uid);
    uint32_t getPublisherResolution(uint32_t uid);
    uint32_t getPublisherClientType(uint32_t uid);
    uint32_t getPublisherResendJitter(uint32_t uid);
    uint32_t getPublisherMicPos(uint32_t uid);
    uint32_t getPublisherEncodeType(uint32_t uid);
    uint32_t getStartPublishTime(uint32_t uid);
    uint32_t getCurPublishTime(uint32_t uid);
    uint32_t getStreamAliveStamp(uint32_t uid);
    uint32_t getPublisherFrameRate(uint32_t uid, uint64_t streamId);
    uint32_t getPublisherMaxFrameRate();
    uint32_t getPublisherTotalBitRate();
    uint32_t getVpResendLimit();
    static bool canUpdateBitRate(uint32_t sourceType) { return sourceType == 0 || sourceType == 2; }
    bool hasPublisher(uint32_t uid);

    void setMyMetaData(const std::map<uint8_t, uint32_t>& meta);
    void getMyMetaData(std::map<uint8_t, uint32_t>& out);
    void setMyExtraBrocadcastData(const std::map<uint32_t, uint32_t>& ints,
                                  const std::map<uint32_t, std::string>& strs);
    void getMyExtraBrocadcastData(std::map<uint32_t, uint32_t>& ints, std::map<uint32_t, std::string>& strs);
    static void setDefaultMetaDatas(std::map<uint8_t, uint32_t>& out);
    static void setDefaultMetaDatasInLive(LiveMeta& out);

private:
    uint32_t value(uint32_t uid, uint16_t key, uint32_t dflt);
    static uint32_t appId();

    IVideoPlayModuleParent* m_parent;
    std::recursive_mutex m_mutex;
    std::map<uint32_t, LiveMeta> m_liveMetaData;
    std::map<uint8_t, uint32_t> m_myMetaData;
    std::map<uint32_t, uint32_t> m_myExtraInts;
    std::map<uint32_t, std::string> m_myExtraStrs;
};

// Picks the video streams (metadata key 3 = 1) out of a channel's stream list.
class DLStreamConfiger {
public:
    using StreamMeta = std::map<uint64_t, std::map<uint16_t, uint32_t>>;
    virtual ~DLStreamConfiger() = default;
    void assembleMetaDataInLive(StreamMeta& in, StreamMeta& out);
};
