#include "media/transport/info/AppIdInfo.h"

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/tools/VideoCalculate.h"
#include "media/transport/info/UserInfo.h"

namespace {
std::atomic<AppIdInfo*> g_instance{nullptr};
std::mutex g_lifecycle;

uint32_t userSubSid() {
    UserInfo* u = UserInfo::instance();
    return u ? u->getSubSid() : 0;
}
}  // namespace

void AppIdInfo::create() {
    std::lock_guard<std::mutex> lock(g_lifecycle);
    if (g_instance.load() == nullptr) g_instance.store(new AppIdInfo);
}

void AppIdInfo::release() {
    std::lock_guard<std::mutex> lock(g_lifecycle);
    delete g_instance.exchange(nullptr);
}

AppIdInfo* AppIdInfo::instance() { return g_instance.load(); }

AppIdInfo::AppIdInfo() { updateBroadcastGroup(userSubSid()); }

void AppIdInfo::setAppId(uint32_t appId) {
    m_appId = appId;
    updateBroadcastGroup(userSubSid());
}

void AppIdInfo::setAppIdAndGroupId(uint32_t appId) {
    m_appId = appId;
    const uint32_t subSid = userSubSid();
    updateBroadcastGroup(subSid);
    m_groupId = (uint64_t{subSid} << 32) | appId;
}

void AppIdInfo::setSubSid(uint32_t subSid) {
    m_groupId = (uint64_t{subSid} << 32) | m_appId.load();
    updateBroadcastGroup(subSid);
}

void AppIdInfo::updateBroadcastGroup(uint32_t subSid) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_broadcastGroup = VideoCalculate::assembleBroadcastGroup(subSid, m_appId, m_channelId);
    Logger::m_instance.logger(2, "%s subsid %u m_appId %u m_channelId %u m_broadcastGroup %s", "[appIdInfo]", subSid,
                              m_appId.load(), m_channelId.load(),
                              VideoCalculate::unpackBroadcastGroup(m_broadcastGroup).c_str());
}

void AppIdInfo::getBroadcastGroup(std::string& out) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    out = m_broadcastGroup;
}

bool AppIdInfo::checkAppId(uint32_t appId, const char* func) const {
    if (appId == m_appId) return true;
    Logger::m_instance.logger(2, "%s in func %s invalid appId %u, myAppId %u", "[appIdInfo]", func, appId,
                              m_appId.load());
    return false;
}

bool AppIdInfo::checkChannelId(uint32_t channelId, const char* func) const {
    if (channelId == m_channelId) return true;
    Logger::m_instance.logger(2, "%s in func %s invalid channelId %u, myChannelId %u", "[appIdInfo]", func, channelId,
                              m_channelId.load());
    return false;
}

bool AppIdInfo::checkBroadcastGroup(const std::string& group, const char* func) {
    std::string mine;
    getBroadcastGroup(mine);
    if (group == mine) return true;
    Logger::m_instance.logger(2, "%s in func %s invalid broadcastGroup %s, myBroadcastGroup %s", "[appIdInfo]", func,
                              VideoCalculate::unpackBroadcastGroup(group).c_str(),
                              VideoCalculate::unpackBroadcastGroup(mine).c_str());
    return false;
}

bool AppIdInfo::checkUidAndAppId(uint32_t uid, uint32_t appId) const {
    UserInfo* u = UserInfo::instance();
    return u != nullptr && uid == u->getUid() && appId == m_appId;
}

void AppIdInfo::setStreamIds(const std::set<uint64_t>& ids) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_streamIds = ids;
}

void AppIdInfo::setStreamIdsInLive(const std::set<uint64_t>& added, const std::set<uint64_t>& removed) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (uint64_t id : removed) m_streamIds.erase(id);
    m_streamIds.insert(added.begin(), added.end());
}

void AppIdInfo::getStreamIds(std::set<uint64_t>& out) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    out.insert(m_streamIds.begin(), m_streamIds.end());
}

bool AppIdInfo::isValidPublisher(uint32_t uid) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (uint64_t id : m_streamIds)
        if (static_cast<uint32_t>(id >> 32) == uid) return true;
    return false;
}

void AppIdInfo::getPublisherUids(std::set<uint32_t>& out) {
    out.clear();
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (uint64_t id : m_streamIds) out.insert(static_cast<uint32_t>(id >> 32));
}

void AppIdInfo::setStreamKeyToStreamId(const std::map<uint64_t, uint64_t>& map) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_streamKeyToStreamId = map;
}

uint64_t AppIdInfo::getStreamIdByStreamKey(uint64_t key) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto it = m_streamKeyToStreamId.find(key);
    return it == m_streamKeyToStreamId.end() ? 0xFFFFFFFFFFFFFFFFull : it->second;
}

void AppIdInfo::setRtmpStream(bool on, const std::map<std::string, std::string>& cdn) {
    m_rtmpStatus = on ? 1 : 0;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_rtmpCdn = cdn;
}

void AppIdInfo::getRtmpCdn(std::map<std::string, std::string>& out) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (const auto& [k, v] : m_rtmpCdn) out.emplace(k, v);
}

void AppIdInfo::resetAppIdInfo() {
    m_appId = 0;
    m_channelId = 0;
    m_uploadStreamId = 0;
    m_groupId = 0;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_broadcastGroup.clear();
    m_streamIds.clear();
    m_streamKeyToStreamId.clear();
    m_rtmpStatus = 0xFFFFFFFFu;
    m_rtmpCdn.clear();
}
