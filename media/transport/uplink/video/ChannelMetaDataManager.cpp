#include "media/transport/uplink/video/ChannelMetaDataManager.h"

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/tools/PooledStrStream.h"

namespace {
const char* const kTag = "[streamCfg]";

// The application-defined keys every kind of channel carries unchanged.
void copyAppKeys(const ChannelMetaMap& from, ChannelMetaMap& to) {
    for (auto it = from.lower_bound(80); it != from.end() && it->first <= 111; ++it) to[it->first] = it->second;
}

uint32_t valueOr(const ChannelMetaMap& m, uint8_t key, uint32_t fallback) {
    auto it = m.find(key);
    return it != m.end() ? it->second : fallback;
}

// Replaces appId's entry of a table; an empty map removes it.
bool replaceEntry(std::map<uint32_t, ChannelMetaTable>& table, uint32_t appId, const ChannelMetaTable& value) {
    if (value.empty()) {
        table.erase(appId);
        return true;
    }
    auto it = table.find(appId);
    if (it != table.end() && isEqual(it->second, value)) return false;
    table[appId] = value;
    return true;
}

template <class Map>
void addMissing(const Map& from, Map& to) {
    for (const auto& [k, v] : from) to.emplace(k, v);
}
}  // namespace

bool isEqual(const ChannelMetaTable& a, const ChannelMetaTable& b) { return a == b; }

bool ChannelMetaDataManager::setChannelMetaDataByApp(uint32_t appId, const ChannelMetaTable& channels) {
    printChannelMetaData(appId, channels);
    bool changed = setOriginalAndTransChannelMetaData(appId, channels);
    changed = setCopyChannelMetaData(appId, channels) || changed;
    return changed;
}

void ChannelMetaDataManager::printChannelMetaData(uint32_t appId, const ChannelMetaTable& channels) {
    LogText text;
    *text << "appId " << appId;
    for (const auto& [id, meta] : channels) {
        *text << " [channelId " << id << " metaDatas: ";
        for (const auto& [k, v] : meta) *text << static_cast<uint32_t>(k) << " - " << v << " ";
        *text << " ]";
    }
    Logger::m_instance.logger(2, "%s app config metaData %s", kTag, text->str());
}

bool ChannelMetaDataManager::setOriginalAndTransChannelMetaData(uint32_t appId, const ChannelMetaTable& channels) {
    ChannelMetaTable original, trans;
    uint32_t originalId = kNoChannel;
    for (const auto& [id, meta] : channels) {
        uint32_t k1 = valueOr(meta, 1, 0);
        if (valueOr(meta, 5, kNoChannel) != kNoChannel) continue;  // a copy channel
        ChannelMetaMap& entry = k1 == 0 ? original[id] : trans[id];
        if (k1 == 0) {
            originalId = id;
        } else {
            for (uint8_t key : {7, 8, 9, 10, 38}) entry[key] = k1;
            entry[12] = valueOr(meta, 2, 0);
            entry[11] = valueOr(meta, 3, 0);
            entry[49] = valueOr(meta, 4, 0);
            entry[46] = 1;
        }
        copyAppKeys(meta, entry);
    }
    bool changed = updateOrginalChannel(appId, originalId, original);
    changed = updateTransChannel(appId, trans) || changed;
    return changed;
}

bool ChannelMetaDataManager::setCopyChannelMetaData(uint32_t appId, const ChannelMetaTable& channels) {
    ChannelMetaTable copies;
    for (const auto& [id, meta] : channels) {
        uint32_t src = valueOr(meta, 5, kNoChannel);
        if (src == kNoChannel) continue;
        bool known;
        {
            std::lock_guard<std::recursive_mutex> g(m_mutex);
            auto orig = m_originalChannelIds.find(appId);
            auto trans = m_transChannels.find(appId);
            known = (orig != m_originalChannelIds.end() && orig->second == src) ||
                    (trans != m_transChannels.end() && trans->second.count(src) != 0);
        }
        if (!known) continue;
        ChannelMetaMap& entry = copies[id];
        entry[50] = src;
        copyAppKeys(meta, entry);
    }
    return updateCopyChannel(appId, copies);
}

bool ChannelMetaDataManager::updateOrginalChannel(uint32_t appId, uint32_t originalId,
                                                  const ChannelMetaTable& original) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    Logger::m_instance.logger(2, "%s %u origChannelId %u", kTag, appId, originalId);
    if (originalId == kNoChannel)
        m_originalChannelIds.erase(appId);
    else
        m_originalChannelIds[appId] = originalId;
    return replaceEntry(m_originalChannels, appId, original);
}

bool ChannelMetaDataManager::updateTransChannel(uint32_t appId, const ChannelMetaTable& trans) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    Logger::m_instance.logger(2, "%s %u transChannel size %u", kTag, appId, static_cast<uint32_t>(trans.size()));
    return replaceEntry(m_transChannels, appId, trans);
}

bool ChannelMetaDataManager::updateCopyChannel(uint32_t appId, const ChannelMetaTable& copies) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    Logger::m_instance.logger(2, "%s %u CopyChannel size %u", kTag, appId, static_cast<uint32_t>(copies.size()));
    return replaceEntry(m_copyChannels, appId, copies);
}

bool ChannelMetaDataManager::isAppConfigChannelMetaData(uint32_t appId) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    return m_originalChannelIds.count(appId) != 0 || m_transChannels.count(appId) != 0 ||
           m_copyChannels.count(appId) != 0;
}

uint32_t ChannelMetaDataManager::getOriginalChannelId(uint32_t appId) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    auto it = m_originalChannelIds.find(appId);
    return it != m_originalChannelIds.end() ? it->second : kNoChannel;
}

void ChannelMetaDataManager::getOriginalChannelConfig(uint32_t appId, uint32_t channelId, ChannelMetaMap& out) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    auto app = m_originalChannels.find(appId);
    if (app == m_originalChannels.end()) return;
    auto ch = app->second.find(channelId);
    if (ch != app->second.end()) addMissing(ch->second, out);
}

void ChannelMetaDataManager::getTransChannelIds(uint32_t appId, ChannelMetaTable& out) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    auto it = m_transChannels.find(appId);
    if (it != m_transChannels.end()) addMissing(it->second, out);
}

void ChannelMetaDataManager::getCopyChannelIds(uint32_t appId, ChannelMetaTable& out) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    auto it = m_copyChannels.find(appId);
    if (it != m_copyChannels.end()) addMissing(it->second, out);
}

void ChannelMetaDataManager::getTranscodeLevelIdToConfig(uint32_t appId, std::map<uint32_t, TransCodeConfig>& out) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    auto it = m_transcodeLevels.find(appId);
    if (it != m_transcodeLevels.end()) addMissing(it->second, out);
}

void ChannelMetaDataManager::setTranscodeLevelIdToConfig(uint32_t appId,
                                                         const std::map<uint32_t, TransCodeConfig>& levels) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    if (levels.empty())
        m_transcodeLevels.erase(appId);
    else
        m_transcodeLevels[appId] = levels;
}

void ChannelMetaDataManager::clearChannelMetaData() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    Logger::m_instance.logger(2, "%s clear channel metaData", kTag);
    m_originalChannelIds.clear();
    m_originalChannels.clear();
    m_transChannels.clear();
    m_copyChannels.clear();
    m_transcodeLevels.clear();
}
