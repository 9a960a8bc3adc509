#include "media/transport/config/VideoProxyConfig.h"

#include "media/transport/info/UserInfo.h"

VideoProxyConfig::VideoProxyConfig()
    : m_keys(ConfigKeyMap{{14, 90},
                          {15, 10},
                          {16, 50},
                          {17, 500},
                          {22, 1},
                          {25, 2},
                          {26, 1},
                          {27, 0},
                          {30, 1},
                          {31, 40},
                          {32, 15},
                          {33, 2},
                          {38, 0},
                          {39, 1},
                          {42, 0},
                          {43, 15},
                          {44, 0},
                          {45, 0},
                          {46, 1},
                          {47, 1},
                          {48, 0},
                          {49, 0},
                          {50, 0},
                          {51, 0},
                          {52, 1500},
                          {54, 0},
                          {55, 1},
                          {57, 0},
                          {62, 0},
                          {63, 0},
                          {65, 0x3050013F},
                          {66, 0},
                          {67, 0},
                          {68, 0},
                          {70, 0},
                          {71, 1},
                          {73, 5},
                          {74, 10},
                          {75, 100},
                          {77, 0},
                          {78, 663051},
                          {79, 300},
                          {80, 5},
                          {82, 60000},
                          {83, 300},
                          {85, 10000},
                          {87, 450},
                          {88, 100},
                          {90, 0x045144C3},
                          {91, 1},
                          {92, 1},
                          {93, 0},
                          {94, 13},
                          {95, (1500u << 16) | 3000u},
                          {96, (500u << 16) | 1000u},
                          {97, (300u << 16) | 500u},
                          {98, 100},
                          {101, 0},
                          {102, 1},
                          {104, 0},
                          {105, 20},
                          {106, 100},
                          {107, 500},
                          {108, 0},
                          {109, 10},
                          {110, 100},
                          {112, 0},
                          {115, (1u << 28) + 500u},
                          {119, 0},
                          {120, 800},
                          {121, 1},
                          {123, 10000},
                          {127, 1},
                          {129, 0},
                          {134, (100u << 16) | 300u},
                          {138, 1500},
                          {142, (350u << 16) | 100u},
                          {145, 0},
                          {146, (0xFFE2u << 16) | 0xFF9Cu},
                          {165, 2},
                          {203, 50},
                          {204, 34},
                          {206, 34},
                          {437, 1},
                          {438, 0},
                          {439, 80},
                          {440, 50},
                          {441, 5000},
                          {451, 150},
                          {452, 20},
                          {453, 0},
                          {459, 65587}}) {}

uint32_t VideoProxyConfig::getValue(uint32_t key, uint32_t fallback, const ConfigKeyMap& map) const {
    std::lock_guard<std::recursive_mutex> g(m_keys.mutex());
    auto it = map.find(key);
    return it != map.end() ? it->second : fallback;
}

void VideoProxyConfig::getCapCfg(std::vector<uint32_t>& out) const {
    out.push_back(get(14, 90));
    out.push_back(get(15, 10));
    out.push_back(get(16, 50));
}

double VideoProxyConfig::getPairValue(uint8_t key, double fallback) const {
    uint32_t v = get(key, 0);
    uint32_t low = v & 0xFFFF;
    if (v == 0 || low == 0) return fallback;
    return static_cast<double>((v >> 16) / low);
}

uint32_t VideoProxyConfig::getBandWidthEstimateMode() const {
    uint32_t m = get(206, kAll);
    uint32_t k90 = 0;
    if (!m_keys.find(90, k90) || m == kAll || ((k90 >> 16) & 1u) == 0) return 0;
    if ((m >> 6) & 1u) return 3;
    return 1 + ((m >> 1) & 1u);
}

bool VideoProxyConfig::isUseRefactorDecoder() const {
    if (((get(94, 0) >> 9) & 1u) == 0) return false;
    UserInfo* u = UserInfo::instance();
    uint32_t sdk = u != nullptr ? u->getSdkVersion() : 0;
    return sdk >= get(136, 0);
}

bool VideoProxyConfig::p2pKeys(uint32_t minKey33) const {
    uint32_t v25 = 0, v22 = 0, v33 = 0;
    if (!m_keys.find(25, v25) || v25 < 2) return false;
    if (!m_keys.find(22, v22) || v22 == 0) return false;
    if (!m_keys.find(33, v33) || v33 < minKey33) return false;
    return true;
}
