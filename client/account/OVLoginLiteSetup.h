#pragma once
// The login kit's start: the application's id, version and language, and
// its log lines into the application's log.

#include <cstdint>
#include <memory>
#include <string>

#include "login/sdk/ZQLoginLiteLog.h"

inline constexpr const char* OVAppVersion = "1.0.0";
inline constexpr const char* OVAppBuild = "1";

class OVLoginLiteSetup : public ZQLoginLiteLogHandler {
public:
    static std::shared_ptr<OVLoginLiteSetup> sharedInstance();
    void setup();
    void onLoginLog(std::int32_t level, const std::string& msg) override;
};
