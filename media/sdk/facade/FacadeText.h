#pragma once
// printf-style text for the facade's log lines (private to the facade).

#include <cstdarg>
#include <cstdio>
#include <string>

namespace facade_text {

inline std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
inline std::string format(const char* fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

inline const char* yesNo(bool b) { return b ? "YES" : "NO"; }

}  // namespace facade_text
