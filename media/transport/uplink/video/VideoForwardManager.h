#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "media/transport/common/protocol/AvpControlMsgs.h"
#include "media/transport/uplink/common/UplinkMsgs.h"
#include "media/transport/uplink/video/ChannelMetaDataManager.h"

class VideoPublishModule;

// One sub-channel the proxy forwards the published video into.
struct VideoForwardInfo {
    uint32_t status = 0xFFFFFFFF;  // last status reported; none before the proxy answered
    uint32_t appId = 0;
    uint32_t sid = 0;
    uint32_t subSid = 0;
    uint32_t publishId = 0;
    uint64_t streamId = 0xFFFFFFFFFFFFFFFFull;  // all ones: to be generated
};

// The sub-channels the proxy should forward the local user's published video
// into, each with its own forward stream id and channel configuration; the
// set goes to the proxy as one forward configuration whose per-target
// versions rise only when a target's configuration changes, and the state
// of every target reaches the application as a forward status.
class VideoForwardManager {
public:
    static constexpr uint64_t kNoStream = 0xFFFFFFFFFFFFFFFFull;

    explicit VideoForwardManager(VideoPublishModule* module);
    virtual ~VideoForwardManager();
    VideoForwardManager(const VideoForwardManager&) = delete;
    VideoForwardManager& operator=(const VideoForwardManager&) = delete;

    bool setForward(uint32_t appId, uint32_t sid, uint32_t subSid);
    bool delForward(uint32_t appId, uint32_t sid, uint32_t subSid);
    bool isNeedDel(uint32_t appId, uint32_t sid, uint32_t subSid, uint32_t x);
    bool isNeedForward();
    bool isEnableSidForward();
    bool isSidForwarding();
    void notifyNotSupportForward();
    uint64_t generateForwardStreamId();
    bool checkStreamId(uint64_t id);
    void resetStreamId();
    void resetForwardConfig();
    void resetLastForwardCfg();
    void setChannelMetaDataByApp(uint32_t appId, uint32_t sid, uint32_t subSid, const ChannelMetaTable& metaData);
    void sendForwardCfgToVp(bool stop);
    void onSpeakerStreamCfgsRes(const protocol::media::PSpeakerStreamConfigRes& res);

    // Copies for the owner's status and for tests.
    protocol::media::PSidForwardConfig lastForwardConfig();
    std::map<std::string, VideoForwardInfo> forwards();

private:
    void assembleChannelCfgs(std::map<uint32_t, protocol::media::PSidForwardTargetConfig>& targets);
    void checkIndexForwardConfig(protocol::media::PSidForwardConfig& cfg);
    void notifyStatus(uint32_t appId, uint32_t publishId, uint32_t subSid, uint32_t status);

    VideoPublishModule* m_module;
    std::recursive_mutex m_mutex;
    std::map<std::string, std::unique_ptr<VideoForwardInfo>> m_forwards;
    std::map<std::string, std::unique_ptr<ChannelMetaDataManager>> m_metaDataManagers;
    protocol::media::PSidForwardConfig m_lastConfig;
};
