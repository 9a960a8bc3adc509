#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

// The metadata the application attaches to the published video: stream
// metadata in the application's key range (80 to 111) and the extra
// broadcast data (keys up to 126), plus the default metadata maps.
class PublishMetaDataHandler {
public:
    virtual ~PublishMetaDataHandler() = default;
    void setMyMetaData(const std::map<uint8_t, uint32_t>& metadata);
    void getMyMetaData(std::map<uint8_t, uint32_t>& metadata);
    void setMyExtraBrocadcastData(const std::map<uint32_t, uint32_t>& numbers,
                                  const std::map<uint32_t, std::string>& texts);
    void getMyExtraBrocadcastData(std::map<uint32_t, uint32_t>& numbers, std::map<uint32_t, std::string>& texts);
    static void setDefaultMetaDatas(std::map<uint8_t, uint32_t>& metadata);
    static void setDefaultMetaDatasInLive(std::map<uint16_t, uint32_t>& metadata);
    static bool canUpdateBitRate(uint32_t mode) { return mode == 0 || mode == 2; }
    void resetMetaDataHandler() {}

private:
    std::recursive_mutex m_mutex;
    std::map<uint8_t, uint32_t> m_myMetaData;
    std::map<uint32_t, uint32_t> m_extraNumbers;
    std::map<uint32_t, std::string> m_extraTexts;
};
