#pragma once
// The sub-uid is the uid under which the capture helper shares the screen:
// the user's uid with bit 35 set. Zero stays zero.

#include <cstdint>

class OVUidConvertTool {
public:
    static constexpr std::uint64_t kSubUidBit = 0x800000000ull;
    static bool isSubUid(std::uint64_t uid) { return (uid & kSubUidBit) != 0; }
    static std::uint64_t subUidFromMainUid(std::uint64_t uid) { return uid == 0 ? 0 : (uid | kSubUidBit); }
    static std::uint64_t mainUidFromSubUid(std::uint64_t uid) { return uid & ~kSubUidBit; }
};
