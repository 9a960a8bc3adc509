#include "media/transport/common/streaminfo/LiveGroupInfo.h"

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/streaminfo/StreamInfoHelper.h"
#include "media/transport/common/tools/PooledStrStream.h"

LiveGroupInfo::LiveGroupInfo(uint32_t appId, const std::string& groupName) : m_appId(appId), m_groupName(groupName) {
    updateGroupKey();
}

void LiveGroupInfo::setAppId(uint32_t appId) {
    m_appId = appId;
    updateGroupKey();
}

void LiveGroupInfo::setGroupName(const std::string& name) {
    m_groupName = name;
    updateGroupKey();
}

void LiveGroupInfo::updateGroupKey() { StreamInfoHelper::genKey(m_appId, m_groupName, m_groupKey); }

void LiveGroupInfo::setLiveGroupConfigs(const std::map<uint32_t, uint32_t>& configs) {
    for (const auto& [k, v] : configs) m_configs.emplace(k, v);
}

void LiveGroupInfo::getLiveGroupConfigs(std::map<uint32_t, uint32_t>& out) const {
    for (const auto& [k, v] : m_configs) out.emplace(k, v);
}

uint32_t LiveGroupInfo::getStreamType() const {
    auto it = m_configs.find(3);
    return it == m_configs.end() ? 2 : it->second;
}

uint32_t LiveGroupInfo::getCodeRate() const {
    auto it = m_configs.find(4);
    return it == m_configs.end() ? 0 : it->second;
}

void LiveGroupInfo::resetLiveGroupInfo() {
    m_appId = 0;
    m_groupName.clear();
    m_groupKey.clear();
    m_configs.clear();
    m_streamIds.clear();
}

void LiveGroupInfo::printLiveGroupInfo() const {
    PooledStrStream text;
    *text << m_groupKey.c_str() << " configs[";
    for (const auto& [k, v] : m_configs) *text << k << ":" << v << " ";
    *text << "]";
    Logger::m_instance.logger(2, "%s live group info %s", "[subscribe]", text->str());
}
