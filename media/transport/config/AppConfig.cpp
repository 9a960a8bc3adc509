#include "media/transport/config/AppConfig.h"

#include "media/transport/common/log/Logger.h"
#include "media/transport/info/AppIdInfo.h"

void AppConfig::getAppConfigs(std::map<uint32_t, uint32_t>& out) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    out = m_configs;
}

void AppConfig::setExtraMetaData(std::map<uint8_t, uint32_t>& meta) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_extraMetaData = meta;
}

void AppConfig::setExtraAnchorBroadcastData(std::map<uint32_t, uint32_t>& values,
                                            std::map<uint32_t, std::string>& texts) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_anchorBroadcastData = values;
    m_anchorBroadcastText = texts;
}

void AppConfig::getExtraMetaData(std::map<uint8_t, uint32_t>& out) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    out.insert(m_extraMetaData.begin(), m_extraMetaData.end());
}

void AppConfig::getExtraAnchorBroadcastData(std::map<uint32_t, uint32_t>& values,
                                            std::map<uint32_t, std::string>& texts) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    values.insert(m_anchorBroadcastData.begin(), m_anchorBroadcastData.end());
    texts.insert(m_anchorBroadcastText.begin(), m_anchorBroadcastText.end());
}

void AppConfig::setAppConfigAudioQuality(uint32_t quality) {
    {
        std::lock_guard<std::recursive_mutex> g(m_mutex);
        m_appAudioQuality = static_cast<int32_t>(quality);
    }
    Logger::m_instance.logger(2, "%s setAppConfigAudioQuality quality:%u", "[config]", quality);
}

uint32_t AppConfig::getAppConfigAudioQuality() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    return m_appAudioQuality == -1 ? 2u : static_cast<uint32_t>(m_appAudioQuality);
}

void AppConfig::resetAppConfig() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_appAudioQuality = -1;
}

uint32_t AppConfig::getConfigValue(uint32_t key, uint32_t fallback) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    auto it = m_configs.find(key);
    return it != m_configs.end() ? it->second : fallback;
}

bool AppConfig::setAppConfig(uint32_t key, uint32_t value) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    auto it = m_configs.find(key);
    if (it == m_configs.end()) {
        Logger::m_instance.logger(2, "%s set app config key:%u val:%u", "[config]", key, value);
        m_configs.emplace(key, value);
        return true;
    }
    if (it->second == value) return false;
    Logger::m_instance.logger(2, "%s update app config key:%u val:%u", "[config]", key, value);
    it->second = value;
    return true;
}

uint32_t AppConfig::getApplicationType() {
    AppIdInfo* a = AppIdInfo::instance();
    return a != nullptr ? a->getAppId() : 0;
}

bool AppConfig::isUseCRControl() {
    bool use = getConfigValue(314, 0) != 0;
    if (isPublishNeedMix()) {
        Logger::m_instance.logger(2, "%s bUseCRControl:%hhu, but in mix mode, return false.", "[config]",
                                  static_cast<unsigned char>(use));
        return false;
    }
    return use;
}

bool AppConfig::isAppEnableHardwareDecode(uint32_t codec, bool fallback, bool) {
    uint32_t v = getConfigValue(codec == 2002 ? 316 : 302, kUnset);
    if (v == kUnset) return fallback;
    return v == 1;
}

void ABTestConfig::setConfig(uint32_t key, uint32_t value) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    auto it = m_values.find(key);
    if (it == m_values.end()) {
        m_values.emplace(key, value);
        Logger::m_instance.logger(2, "%s set ABTest config key %u val %u", "[ABTest]", key, value);
    } else if (it->second != value) {
        it->second = value;
        Logger::m_instance.logger(2, "%s update ABTest config key %u val %u", "[ABTest]", key, value);
    }
}

void ABTestConfig::setStringConfig(uint32_t key, const std::string& text) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    auto it = m_texts.find(key);
    if (it == m_texts.end()) {
        m_texts.emplace(key, text);
        Logger::m_instance.logger(2, "%s set ABTest stringConfig key %u val %s", "[ABTest]", key, text.c_str());
    } else if (it->second != text) {
        it->second = text;
        Logger::m_instance.logger(2, "%s update ABTest stringConfig key %u val %s", "[ABTest]", key, text.c_str());
    }
}

uint32_t ABTestConfig::getConfig(uint32_t key, uint32_t fallback) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    auto it = m_values.find(key);
    return it != m_values.end() ? it->second : fallback;
}

std::string ABTestConfig::getStringConfig(uint32_t key) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    auto it = m_texts.find(key);
    return it != m_texts.end() ? it->second : std::string();
}
