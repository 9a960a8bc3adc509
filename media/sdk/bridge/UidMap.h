#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The process-wide one-to-one correspondence between numeric user ids and
// string user ids, as the media engine reports it. Safe from any thread.
class UidMap {
public:
    // Records uid -> strUid, dropping the uid's old string and every other
    // uid that had this string.
    static void addUid2String(uint64_t uid, const std::string& strUid);
    // The recorded string, or the uid in decimal.
    static std::string getStringUid(uint64_t uid);
    static std::optional<std::string> getStringUidFromMap(uint64_t uid);
    // The uid recorded for the string (low 32 bits); when none (or those
    // bits are 0), the string read as a decimal number, low 32 bits.
    static uint32_t getIntUid(const std::string& strUid);
    static void removeUid2String(uint64_t uid);
    static void removeAllUid2String();
};
