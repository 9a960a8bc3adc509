#pragma once
// Logging of the messaging SDK. Every line carries a tag and one of five
// level bits; it goes to the application's logger when one is set and to the
// log SDK's file of module "Parlen" otherwise (the signalling SDK's own lines
// to module "ZQServiceSDK").
//
// Formats are always literals of the SDK: "{}" marks where the next argument
// goes. Text that comes from a server, a peer or the application is only ever
// an argument, never a format, so a '%' or "{}" in it is printed as it is.
// Credentials of the sign-in and of the object storage are never logged: the
// log may be uploaded.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <iomanip>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/foundation/Error.h"

enum PRLLogLevel : unsigned {
    PRLLogLevelError = 1,
    PRLLogLevelWarning = 2,
    PRLLogLevelInfo = 4,
    PRLLogLevelDebug = 8,
    PRLLogLevelVerbose = 16,
};

using PRLLogger = std::function<void(unsigned level, const std::string& message)>;

class PRLLoggerContainer {
public:
    static PRLLoggerContainer& instance();
    // Stores a copy; every line logged after it returns goes to the new one.
    // A call of the replaced logger that another thread had begun ends on
    // that call's own copy, so a logger owns what it uses (it captures
    // shared state, not the caller's locals).
    void setLogger(PRLLogger logger);
    PRLLogger logger() const;
    // Hands the line to the application's logger; false when there is none.
    bool log(unsigned level, const std::string& line);

private:
    PRLLoggerContainer() = default;
    mutable std::mutex mu_;
    PRLLogger logger_;
};

// The system log's flag for a level: 1, 2, 4, 8 as they are, anything else 16.
unsigned prl2cwLoggerFlag(unsigned level);

namespace prl_detail {
template <class T>
void put(std::ostringstream& o, const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
        o << (v ? "YES" : "NO");
    } else if constexpr (std::is_same_v<T, platform::Error>) {
        o << v.description();
    } else if constexpr (std::is_same_v<T, std::optional<platform::Error>>) {
        o << (v ? v->description() : std::string("(null)"));
    } else if constexpr (std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::int8_t>) {
        o << int(v);
    } else {
        o << v;
    }
}
inline void fill(std::ostringstream& o, std::string_view f) { o << f; }
// The next placeholder: "{}", or "{:f}" / "{:.Nf}" for a number in fixed
// notation with six or N decimals (`decimals` -1 for "{}"); npos when none.
inline std::size_t nextPlaceholder(std::string_view f, std::size_t& length, int& decimals) {
    for (auto p = f.find('{'); p != std::string_view::npos; p = f.find('{', p + 1)) {
        if (f.substr(p, 2) == "{}") {
            length = 2;
            decimals = -1;
            return p;
        }
        if (f.substr(p, 4) == "{:f}") {
            length = 4;
            decimals = 6;
            return p;
        }
        if (p + 6 <= f.size() && f.substr(p, 3) == "{:." && f[p + 3] >= '0' && f[p + 3] <= '9' &&
            f.substr(p + 4, 2) == "f}") {
            length = 6;
            decimals = f[p + 3] - '0';
            return p;
        }
    }
    return std::string_view::npos;
}
template <class A, class... R>
void fill(std::ostringstream& o, std::string_view f, const A& a, const R&... rest) {
    std::size_t length = 0;
    int decimals = -1;
    auto p = nextPlaceholder(f, length, decimals);
    if (p == std::string_view::npos) {
        o << f;
        return;
    }
    o << f.substr(0, p);
    if constexpr (std::is_arithmetic_v<A> && !std::is_same_v<A, bool>) {
        if (decimals >= 0) {
            const auto flags = o.flags();
            const auto precision = o.precision();
            o << std::fixed << std::setprecision(decimals) << static_cast<double>(a);
            o.flags(flags);
            o.precision(precision);
        } else {
            put(o, a);
        }
    } else {
        put(o, a);
    }
    fill(o, f.substr(p + length), rest...);
}
}  // namespace prl_detail

template <class... A>
std::string PRLFormat(const char* format, const A&... args) {
    std::ostringstream o;
    prl_detail::fill(o, format, args...);
    return o.str();
}

// Writes one finished line "tag: text" at the level.
void PRLInternalLog(unsigned level, std::string_view tag, const std::string& text);
// The signalling SDK's own lines: the text alone, at info level for a logger.
void PRLServiceLog(unsigned level, const std::string& text);

template <class... A>
void PRLLoge(std::string_view tag, const char* f, const A&... a) {
    PRLInternalLog(PRLLogLevelError, tag, PRLFormat(f, a...));
}
template <class... A>
void PRLLogw(std::string_view tag, const char* f, const A&... a) {
    PRLInternalLog(PRLLogLevelWarning, tag, PRLFormat(f, a...));
}
template <class... A>
void PRLLogi(std::string_view tag, const char* f, const A&... a) {
    PRLInternalLog(PRLLogLevelInfo, tag, PRLFormat(f, a...));
}
template <class... A>
void PRLLogd(std::string_view tag, const char* f, const A&... a) {
    PRLInternalLog(PRLLogLevelDebug, tag, PRLFormat(f, a...));
}
template <class... A>
void PRLLogv(std::string_view tag, const char* f, const A&... a) {
    PRLInternalLog(PRLLogLevelVerbose, tag, PRLFormat(f, a...));
}

// Sets the log SDK up once for the messaging SDK: its default loggers and a
// file logger each for the modules "ZQServiceSDK" and "Parlen". The first line
// logged without an application logger does it.
void PRLSetupLogger();
// Lets the next line without an application logger set the log SDK up again
// (tests that reset the log SDK in between).
void PRLResetLoggerSetupForTesting();

// Starts the log SDK's upload service for the signed-in user, so that the
// server can ask for the logs; stopping does nothing.
void PRLLogEnablePassiveReport(std::uint64_t appId, std::uint64_t uid);
void PRLLogDisablePassiveReport();
// Asks the log SDK for an upload now; the completion gets its error, if any.
void PRLLogUploadManually(std::function<void(const std::optional<platform::Error>&)> completion);
