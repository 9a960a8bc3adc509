#include "media/engine/base/LiveEngineUtils.h"

#include <sys/time.h>

#include <cstdio>
#include <ctime>

uint64_t LiveEngineUtils::getTickCount() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

bool LiveEngineUtils::isBiggerUint32(uint32_t a, uint32_t b) {
    return a != b && static_cast<uint32_t>(a - b) < 2147483647u;
}

uint32_t LiveEngineUtils::getMapValue(const std::map<uint32_t, uint32_t>& m, uint32_t key, uint32_t defaultValue) {
    auto it = m.find(key);
    return it == m.end() ? defaultValue : it->second;
}

std::string LiveEngineUtils::uint2string(uint32_t v) { return std::to_string(v); }

std::string LiveEngineUtils::bigint2string(uint64_t v) { return std::to_string(v); }

std::string LiveEngineUtils::getCurrentDateTimeString() { return localTimeText("%Y%m%d%H%M%S", ""); }

std::string LiveEngineUtils::localTimeText(const char* pattern, const char* msSeparator) {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    time_t secs = tv.tv_sec;
    tm local{};
    localtime_r(&secs, &local);
    char text[64];
    size_t n = strftime(text, sizeof(text), pattern, &local);
    snprintf(text + n, sizeof(text) - n, "%s%03d", msSeparator, static_cast<int>(tv.tv_usec / 1000));
    return text;
}

timespec LiveEngineUtils::wallDeadlineAfter(uint32_t ms) {
    timeval now{};
    gettimeofday(&now, nullptr);
    timespec deadline{};
    deadline.tv_sec = now.tv_sec + ms / 1000;
    long nsec = static_cast<long>(now.tv_usec) * 1000 + static_cast<long>(ms % 1000) * 1000000L;
    if (nsec >= 1000000000L) {
        deadline.tv_sec += nsec / 1000000000L;
        nsec %= 1000000000L;
    }
    deadline.tv_nsec = nsec;
    return deadline;
}

bool LiveEngineUtils::string2uint(const std::string& text, uint32_t& out) {
    out = 0;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > 4294967294u) return false;
    }
    out = static_cast<uint32_t>(value);
    return true;
}

LiveEngineRuntimeContext* LiveEngineRuntimeContext::instance() {
    static LiveEngineRuntimeContext context;
    return &context;
}
