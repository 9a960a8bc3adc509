#pragma once

#include <map>
#include <string>

#include "media/transport/common/streaminfo/LiveGroupInfo.h"
#include "media/transport/common/streaminfo/LiveStreamInfo.h"

namespace protocol::media {
struct PLiveStreamConfig;
}

// What a publisher keeps about the one stream it publishes: the stream, the
// groups it goes into, and both as they were when publishing last stopped.
// Also the stream's and groups' entries of the proxy-list request.
class PublishStreamInfo {
public:
    using ConfigMap = std::map<std::string, protocol::media::PLiveStreamConfig>;

    PublishStreamInfo() = default;
    PublishStreamInfo(uint32_t appId, const std::string& streamName) : m_liveStream(appId, streamName) {}

    LiveStreamInfo& getLiveStream() { return m_liveStream; }
    const LiveStreamInfo& getLiveStream() const { return m_liveStream; }
    LiveStreamInfo& getLastLiveStream() { return m_lastLiveStream; }
    std::map<std::string, LiveGroupInfo>& getDestGroups() { return m_destGroups; }
    const std::map<std::string, LiveGroupInfo>& getDestGroups() const { return m_destGroups; }
    std::map<std::string, LiveGroupInfo>& getLastDestGroups() { return m_lastDestGroups; }
    bool isPublishAsStreamName() const { return m_publishAsStreamName; }
    void setPublishAsStreamName(bool v) { m_publishAsStreamName = v; }

    void setDestGroup(const std::string& name, const LiveGroupInfo& group) { m_destGroups[name] = group; }
    void resetPublishStreamInfo();

    bool assambleProxyFetchStreamsInfo(ConfigMap& configs) const;
    bool getPublishStreamConfig(ConfigMap& configs) const;
    bool getPublishGroupConfig(ConfigMap& configs) const;

private:
    LiveStreamInfo m_liveStream;
    bool m_publishAsStreamName = false;
    std::map<std::string, LiveGroupInfo> m_destGroups;
    LiveStreamInfo m_lastLiveStream;
    std::map<std::string, LiveGroupInfo> m_lastDestGroups;
};
