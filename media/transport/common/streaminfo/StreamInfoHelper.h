#pragma once

#include <cstdint>
#include <string>

// The text key of streams and groups: app id in decimal, "_", then the name.
class StreamInfoHelper {
public:
    StreamInfoHelper() = delete;

    static void genKey(uint32_t appId, const std::string& name, std::string& key);
    // Splits at the first "_"; without one both outputs keep their values.
    static void parseKey(const std::string& key, uint32_t& appId, std::string& name);
};
