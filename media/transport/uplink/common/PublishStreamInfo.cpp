#include "media/transport/uplink/common/PublishStreamInfo.h"

#include "media/transport/info/UserInfo.h"
#include "media/transport/common/protocol/PLiveStreamConfig.h"

void PublishStreamInfo::resetPublishStreamInfo() {
    m_lastLiveStream = m_liveStream;
    m_lastDestGroups = m_destGroups;
    m_liveStream.resetLiveStreamInfo();
    m_publishAsStreamName = false;
    m_destGroups.clear();
}

bool PublishStreamInfo::getPublishStreamConfig(ConfigMap& configs) const {
    if (m_liveStream.getStreamName().empty() || m_liveStream.getStreamType() == 0) return false;
    protocol::media::PLiveStreamConfig& c = configs[m_liveStream.getStreamKey()];
    UserInfo* u = UserInfo::instance();
    c.properties[0] = m_liveStream.getPublishId();
    c.properties[1] = u != nullptr ? u->getUid() : 0;
    c.properties[2] = m_liveStream.getCodeRate();
    c.properties[3] = m_liveStream.getStreamType();
    return true;
}

bool PublishStreamInfo::getPublishGroupConfig(ConfigMap& configs) const {
    for (const auto& [name, group] : m_destGroups) {
        protocol::media::PLiveStreamConfig& c = configs[group.getGroupKey()];
        c.properties[2] = group.getCodeRate();
        c.properties[3] = 3;
    }
    return !m_destGroups.empty();
}

bool PublishStreamInfo::assambleProxyFetchStreamsInfo(ConfigMap& configs) const {
    bool a = getPublishStreamConfig(configs);
    bool b = getPublishGroupConfig(configs);
    return a || b;
}
