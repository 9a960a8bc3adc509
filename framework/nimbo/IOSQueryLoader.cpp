#include "framework/nimbo/IOSQueryLoader.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "framework/nimbo/Nimbo.h"
#include "platform/foundation/JsonFile.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "platform/syslog/SystemLog.h"

namespace {
constexpr const char* kClientIdKey = "NimboClientID";
}

IOSQueryLoader::IOSQueryLoader() : client_(std::make_unique<platform::HttpClient>()) { log(1, "Init"); }
IOSQueryLoader::~IOSQueryLoader() = default;

std::shared_ptr<IOSQueryLoader> IOSQueryLoader::sharedInstance() {
    static auto* instance = new std::shared_ptr<IOSQueryLoader>(std::make_shared<IOSQueryLoader>());
    return *instance;
}

platform::HttpClient& IOSQueryLoader::httpClient() { return *client_; }

std::string IOSQueryLoader::clientID() {
    static std::once_flag once;
    std::call_once(once, [] {
        auto defaults = platform::UserDefaults::standardUserDefaults();
        auto existing = defaults->stringForKey(kClientIdKey);
        if (!existing || existing->empty()) {
            defaults->setString(platform::makeUuidString(), kClientIdKey);
            defaults->synchronize();
        }
    });
    const std::string id = platform::UserDefaults::standardUserDefaults()->stringForKey(kClientIdKey).value_or("");
    if (id.empty()) log(3, "clientID should not be nil");
    return id;
}

void IOSQueryLoader::log(int level, const std::string& text) {
    if (level < 0 || level > 3) return;
    static const platform::SystemLogLevel levels[] = {platform::SystemLogLevel::Debug, platform::SystemLogLevel::Info,
                                                      platform::SystemLogLevel::Warning,
                                                      platform::SystemLogLevel::Error};
    platform::systemLog(levels[level], "Nimbo", "%c/[Nimbo-iOS_v%s] %s", "DIWE"[level], nimbo::kVersion, text.c_str());
}

void IOSQueryLoader::logf(int level, const char* format, ...) {
    char buf[2048];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    log(level, buf);
}
