#pragma once

#include <cstdint>

#include "media/transport/common/netmod/sockaddrv46.h"

namespace mediaNetMod {

// The unit of data handed across the socket module boundary.
struct Packet {
    enum SizeClass : uint32_t { kClass1504 = 0, kClass512 = 1, kClass256 = 2, kUnpooled = 3 };

    char* m_data = nullptr;  // owned
    uint64_t m_offset = 0;   // bytes already sent (TCP) / where a send starts
    uint64_t m_capacity = 0;
    uint64_t m_length = 0;  // valid bytes
    uint32_t m_sizeClass = kUnpooled;
    uint32_t m_tick = 0;  // delivery tick of a received packet
    sockaddrv46 m_addr;   // UDP destination / source, accepted peer
};

}  // namespace mediaNetMod
