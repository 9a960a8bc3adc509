#include "media/transport/uplink/video/PublishMetaDataHandler.h"

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/tools/PooledStrStream.h"
#include "media/transport/common/tools/VideoCalculate.h"
#include "media/transport/common/type/StrStream.h"
#include "media/transport/uplink/video/VideoUplinkSupport.h"

void PublishMetaDataHandler::setMyMetaData(const std::map<uint8_t, uint32_t>& metadata) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_myMetaData.clear();
    PooledStrStream text;
    VideoCalculate::assembleMetaData(metadata, m_myMetaData, 80, 111, &*text);
    Logger::m_instance.logger(2, "%u set my extra meta data %s", video_uplink::appId(), text->str());
}

void PublishMetaDataHandler::getMyMetaData(std::map<uint8_t, uint32_t>& metadata) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    for (const auto& [k, v] : m_myMetaData) metadata.emplace(k, v);
}

void PublishMetaDataHandler::setMyExtraBrocadcastData(const std::map<uint32_t, uint32_t>& numbers,
                                                      const std::map<uint32_t, std::string>& texts) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_extraNumbers.clear();
    m_extraTexts.clear();
    PooledStrStream text;
    for (const auto& [k, v] : numbers) {
        if (k > 126) continue;
        m_extraNumbers[k] = v;
        *text << k << ":" << v << ",";
    }
    for (const auto& [k, v] : texts) {
        if (k > 126) continue;
        m_extraTexts[k] = v;
        *text << k << ":\"" << v.c_str() << "\",";
    }
    Logger::m_instance.logger(2, "%u setMyExtraBrocadcastData %s", video_uplink::appId(), text->str());
}

void PublishMetaDataHandler::getMyExtraBrocadcastData(std::map<uint32_t, uint32_t>& numbers,
                                                      std::map<uint32_t, std::string>& texts) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    for (const auto& [k, v] : m_extraNumbers) numbers.emplace(k, v);
    for (const auto& [k, v] : m_extraTexts) texts.emplace(k, v);
}

void PublishMetaDataHandler::setDefaultMetaDatas(std::map<uint8_t, uint32_t>& m) {
    m = {{7, 100000}, {11, 0x014000F0u}, {12, 10}, {16, 0xFFFFFFFFu}, {17, 0xFFFFFFFFu}, {255, 0xFFFFFFFFu}};
}

void PublishMetaDataHandler::setDefaultMetaDatasInLive(std::map<uint16_t, uint32_t>& m) {
    m = {{4, 100000}, {12, 320}, {13, 240}, {2004, 0xFFFFFFFFu}, {2015, 0xFFFFFFFFu}};
}
