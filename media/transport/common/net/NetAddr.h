#pragma once

#include <cstdint>
#include <vector>

// One entry of a proxy address list: address, TCP and UDP ports and the
// proxy properties that the links layer fills and reads.
struct NetAddr {
    static constexpr int kProperties = 8;

    NetAddr();

    // Equal when the addresses and both port lists (in order) are equal.
    bool operator==(const NetAddr& other) const;
    bool operator!=(const NetAddr& other) const { return !(*this == other); }

    uint8_t m_flag = 0;
    bool m_isVipProxy = false;
    uint16_t m_word1 = 0;
    uint16_t m_word2 = 0;
    uint32_t m_ip = 0;  // network byte order
    // m_property[0] is property 1.
    uint32_t m_property[kProperties];
    std::vector<uint16_t> m_tcpPorts;
    std::vector<uint16_t> m_udpPorts;
};
