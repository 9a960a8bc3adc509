#include "media/transport/common/streaminfo/LiveStreamInfo.h"

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/streaminfo/StreamInfoHelper.h"
#include "media/transport/common/tools/PooledStrStream.h"

LiveStreamInfo::LiveStreamInfo() { updateStreamKey(); }

LiveStreamInfo::LiveStreamInfo(uint32_t appId, const std::string& streamName)
    : m_appId(appId), m_streamName(streamName) {
    updateStreamKey();
}

void LiveStreamInfo::setAppId(uint32_t appId) {
    m_appId = appId;
    updateStreamKey();
}

void LiveStreamInfo::setStreamName(const std::string& name) {
    m_streamName = name;
    updateStreamKey();
}

void LiveStreamInfo::updateStreamKey() { StreamInfoHelper::genKey(m_appId, m_streamName, m_streamKey); }

void LiveStreamInfo::setStreamIndex(uint32_t index) {
    const uint32_t was = m_streamIndex.value.exchange(index, std::memory_order_relaxed);
    if (index != was) {
        Logger::m_instance.logger(2, "update %s stream index from %u to %u",
                                  valueOr(kStreamType, 0) == 2 ? "audio" : "video", was, index);
    }
}

void LiveStreamInfo::getFirstRefStreamKey(std::string& out) const {
    if (!m_refStreamKeys.empty()) out = *m_refStreamKeys.begin();
}

uint32_t LiveStreamInfo::valueOr(uint32_t key, uint32_t fallback) const {
    auto it = m_configs.find(key);
    return it == m_configs.end() ? fallback : it->second;
}

uint32_t LiveStreamInfo::getLiveConfigValue(uint32_t key) const { return valueOr(key, 0xFFFFFFFFu); }

void LiveStreamInfo::getLiveStreamConfig(std::map<uint32_t, uint32_t>& out) const {
    for (const auto& [k, v] : m_configs) out.emplace(k, v);
}

void LiveStreamInfo::getLiveStreamConfig(std::map<uint16_t, uint32_t>& out) const {
    for (const auto& [k, v] : m_configs) out.emplace(static_cast<uint16_t>(k), v);
}

uint32_t LiveStreamInfo::getUid() const { return valueOr(kUid, 0); }
uint32_t LiveStreamInfo::getStreamType() const { return valueOr(kStreamType, 0); }
uint32_t LiveStreamInfo::getCodeRate() const { return valueOr(kCodeRate, 0); }
uint32_t LiveStreamInfo::getPublishId() const { return valueOr(kPublishId, 0); }
uint32_t LiveStreamInfo::getPairId() const { return valueOr(kPairId, 0xFFFFFFFFu); }

void LiveStreamInfo::resetLiveStreamInfo() {
    setStreamId(0);
    m_streamIndex.value.store(0, std::memory_order_relaxed);
    m_appId = 0;
    m_streamName.clear();
    m_streamKey.clear();
    m_configs.clear();
    m_refStreamKeys.clear();
}

void LiveStreamInfo::printLiveStreamInfo() const {
    PooledStrStream text;
    *text << m_streamKey.c_str();
    const uint32_t type = valueOr(kStreamType, 0);
    *text << (type == 1 ? " video " : type == 2 ? " audio " : " unknow stream ");
    *text << "configs[";
    for (const auto& [k, v] : m_configs) *text << k << ":" << v << " ";
    *text << "] ref[";
    for (const auto& key : m_refStreamKeys) *text << key.c_str();
    *text << "]";
    Logger::m_instance.logger(2, "%s live stream info %s", "[subscribe]", text->str());
}
