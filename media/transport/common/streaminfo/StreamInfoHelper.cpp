#include "media/transport/common/streaminfo/StreamInfoHelper.h"

#include <cstdio>
#include <cstdlib>

void StreamInfoHelper::genKey(uint32_t appId, const std::string& name, std::string& key) {
    char prefix[25];
    std::snprintf(prefix, sizeof prefix, "%u_", appId);
    key = prefix;
    key += name;
}

void StreamInfoHelper::parseKey(const std::string& key, uint32_t& appId, std::string& name) {
    const size_t at = key.find('_');
    if (at == std::string::npos) return;
    // atoi's reading (leading decimal digits, 0 for none) without its
    // undefined behaviour on overflow.
    appId = static_cast<uint32_t>(static_cast<int>(std::strtol(key.substr(0, at).c_str(), nullptr, 10)));
    name = key.substr(at + 1);
}
