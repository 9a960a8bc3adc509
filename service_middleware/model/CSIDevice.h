#pragma once
// Device facts of the middleware library: the same facts, with the same
// rules, as the device information of the component framework.

#include <string>

#include <nlohmann/json.hpp>

class CSIDevice {
public:
    static std::string modelName();
    static std::string systemVersion();
    static nlohmann::json valueInPlistForKey(const std::string& key);
    static std::string appVersion();
    static std::string appBuild();
    static std::string appBundleId();
    static std::string countryCode();
    static std::string languageCode();
};
