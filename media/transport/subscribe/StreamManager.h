#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "media/transport/common/protocol/AnchorMsgs.h"
#include "media/transport/subscribe/ISubscribeModuleParent.h"

// The anchor system's question which streams a channel carries, and the
// channel's map from numeric uid to string uid that the answer brings.
class StreamManager {
public:
    explicit StreamManager(ISubscribeModuleParent* parent) : m_parent(parent) {}
    virtual ~StreamManager() = default;

    virtual void onQueryChannelStreamsRes(protocol::media::PLiveQueryChannelStreamsRes& res);
    virtual void queryChannelStreams(const std::string& channelId, uint64_t appId, uint64_t fromUid);
    virtual void updateChannelUidMap(const std::map<std::string, std::map<uint32_t, std::string>>& map);

private:
    ISubscribeModuleParent* m_parent;
    std::map<std::string, std::map<uint32_t, std::string>> m_channelUidMap;
};
