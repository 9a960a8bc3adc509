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
// Texts and integers, which nearly every line is made of, go straight into
// the line: a stream (and its locale) is built only for a value that needs
// one, such as a number in floating point.
template <class T>
inline constexpr bool isText =
    std::is_same_v<std::decay_t<T>, std::string> || std::is_same_v<std::decay_t<T>, std::string_view> ||
    std::is_same_v<std::decay_t<T>, const char*> || std::is_same_v<std::decay_t<T>, char*>;
template <class T>
inline constexpr bool isPlainInteger =
    std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> && !std::is_same_v<T, wchar_t> &&
    !std::is_same_v<T, char8_t> && !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t>;

template <class T>
void put(std::string& out, const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
        out += v ? "YES" : "NO";
    } else if constexpr (std::is_pointer_v<T> && isText<T>) {
        out += v ? v : "(null)";  // as an absent object reads in a line
    } else if constexpr (isText<T>) {
        out += std::string_view(v);
    } else if constexpr (std::is_same_v<T, platform::Error>) {
        out += v.description();
    } else if constexpr (std::is_same_v<T, std::optional<platform::Error>>) {
        out += v ? v->description() : std::string("(null)");
    } else if constexpr (isPlainInteger<T>) {
        // One-byte integers are numbers here, not characters.
        if constexpr (sizeof(T) == 1)
            out += std::to_string(int(v));
        else
            out += std::to_string(v);
    } else {
        std::ostringstream o;
        o << v;
        out += o.str();
    }
}
inline void fill(std::string& out, std::string_view f) { out += f; }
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
void fill(std::string& out, std::string_view f, const A& a, const R&... rest) {
    std::size_t length = 0;
    int decimals = -1;
    auto p = nextPlaceholder(f, length, decimals);
    if (p == std::string_view::npos) {
        out += f;
        return;
    }
    out += f.substr(0, p);
    if constexpr (std::is_arithmetic_v<A> && !std::is_same_v<A, bool>) {
        if (decimals >= 0) {
            std::ostringstream o;
            o << std::fixed << std::setprecision(decimals) << static_cast<double>(a);
            out += o.str();
        } else {
            put(out, a);
        }
    } else {
        put(out, a);
    }
    fill(out, f.substr(p + length), rest...);
}
}  // namespace prl_detail

template <class... A>
std::string PRLFormat(const char* format, const A&... args) {
    std::string out;
    prl_detail::fill(out, format, args...);
    return out;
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
