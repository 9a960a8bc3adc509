#pragma once
// The application's file logger and its start-up banner, shared with the
// capture helper. Lines go through the component framework's logging
// service at info level with a tag naming the area.

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/logging/ATHLogger.h"

inline constexpr std::uint32_t OVLoggerMaxNumberOfFile = 20;
inline constexpr std::uint64_t OVLoggerMaxFileSize = 10485760;
inline constexpr std::uint64_t OVLoggerDiskQuota = 209715200;

// The function a line names. The compiler calls the body of every lambda
// "operator()": a line logged from a handler (a block set up for a later
// call: a signal, a completion, a monitor's report) names the function that
// set the handler up instead, read from the lambda's full name
// ("Class::function(args)::<lambda()>").
inline std::string OVLogFunctionName(const char* function, const char* prettyFunction) {
    const std::string_view own = function ? function : "";
    if (own != "operator()" || !prettyFunction) return std::string(own);
    const std::string_view pretty = prettyFunction;
    const auto lambda = pretty.find("::<lambda");
    if (lambda == std::string_view::npos) return std::string(own);
    // The enclosing function's signature: its name stands before the
    // parameter list (which may hold parentheses of its own) and before any
    // template arguments.
    const std::string_view head = pretty.substr(0, lambda);
    auto end = head.rfind(')');
    if (end == std::string_view::npos) return std::string(own);
    int depth = 0;
    std::size_t at = end + 1;
    while (at-- > 0) {
        if (head[at] == ')') ++depth;
        if (head[at] == '(' && --depth == 0) break;
    }
    if (depth != 0 || at == 0) return std::string(own);
    end = at;
    if (head[end - 1] == '>') {
        int angle = 0;
        while (end-- > 0) {
            if (head[end] == '>') ++angle;
            if (head[end] == '<' && --angle == 0) break;
        }
        if (angle != 0) return std::string(own);
    }
    std::size_t begin = end;
    while (begin > 0 && (std::isalnum(static_cast<unsigned char>(head[begin - 1])) || head[begin - 1] == '_' ||
                         head[begin - 1] == '~'))
        --begin;
    if (begin == end) return std::string(own);
    return std::string(head.substr(begin, end - begin));
}

// "%s %@": the calling function's name, a blank, the text.
#define OVLogInfo(tag, text) \
    ATHLogInfo(tag, "%s %s", OVLogFunctionName(__func__, __PRETTY_FUNCTION__).c_str(), std::string(text).c_str())
#define OVLogError(tag, text) \
    ATHLogError(tag, "%s %s", OVLogFunctionName(__func__, __PRETTY_FUNCTION__).c_str(), std::string(text).c_str())

class OVLoggerSetup {
public:
    static OVLoggerSetup& sharedInstance();
    // Replaces the logging service's file logger: 20 files of 10 MB, 200 MB in
    // all, the default directory, no rolling by age, errors/warnings/info.
    void setup();
    // The seven-line start-up banner.
    void logAppConfig();
    // Versions of the media and messaging SDKs for the banner: the program
    // that carries them tells them before the banner ("" until then; the
    // capture helper carries neither).
    static void setSdkVersions(std::string voltane, std::string parlen);
    static std::string voltaneVersion();
    static std::string parlenVersion();
    // "yyyy_MM_dd HH:mm:ss" in local time.
    static std::string bannerTime();
};
