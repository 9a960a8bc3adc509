#pragma once

#include <ctime>
#include <cstdint>
#include <map>
#include <string>

// Clock, wrap-around comparison and small conversions of the media engine.
// Engine time is the low 32 bits of getTickCount(): a wrapping millisecond
// clock compared only with isBiggerUint32.
class LiveEngineUtils {
public:
    static uint64_t getTickCount();
    static bool isBiggerUint32(uint32_t a, uint32_t b);
    static uint32_t getMapValue(const std::map<uint32_t, uint32_t>& m, uint32_t key, uint32_t defaultValue);
    static std::string uint2string(uint32_t v);
    static std::string bigint2string(uint64_t v);
    static std::string getCurrentDateTimeString();
    static bool string2uint(const std::string& text, uint32_t& out);

    // Local wall-clock time formatted with a strftime pattern, then the
    // separator and the milliseconds as three digits.
    static std::string localTimeText(const char* pattern, const char* msSeparator);
    // The wall-clock instant ms milliseconds from now, for timed waits on a
    // condition variable.
    static timespec wallDeadlineAfter(uint32_t ms);
};

// Debug switch of the engine; nothing turns it on.
class LiveEngineRuntimeContext {
public:
    static LiveEngineRuntimeContext* instance();
    bool isDebugable() const { return false; }

private:
    bool m_debug = false;
};
