#pragma once
// The application's file logger and its start-up banner, shared with the
// capture helper. Lines go through the component framework's logging
// service at info level with a tag naming the area.

#include <cstdint>
#include <string>

#include "framework/logging/ATHLogger.h"

inline constexpr std::uint32_t OVLoggerMaxNumberOfFile = 20;
inline constexpr std::uint64_t OVLoggerMaxFileSize = 10485760;
inline constexpr std::uint64_t OVLoggerDiskQuota = 209715200;

// "%s %@": the calling function's name, a blank, the text.
#define OVLogInfo(tag, text) ATHLogInfo(tag, "%s %s", __func__, std::string(text).c_str())
#define OVLogError(tag, text) ATHLogError(tag, "%s %s", __func__, std::string(text).c_str())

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
