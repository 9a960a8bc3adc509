#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

struct ifaddrs;

// Facts about the machine, the system, the application bundle and the
// locale. Missing facts read as the empty string; nothing here fails.
class ATHDeviceModel {
public:
    // Hardware address of the first Ethernet-type interface (en0 on the
    // original platform), "AA:BB:..." upper-case; "" when there is none.
    static std::string macAddress();
    // The board's product name from DMI; "Unknown Mac" when unreadable.
    static std::string modelName();
    // VERSION_ID of /etc/os-release, read once; "" when missing.
    static std::string systemVersion();
    static nlohmann::json valueInPlistForKey(const std::string& key);
    static std::string appVersion();
    static std::string appBuild();
    static std::string appBundleId();
    static std::string countryCode();
    static std::string languageCode();
    // True when a wireless or Ethernet interface ("wl*", "en*", "eth*") has an IPv4 address.
    static bool onWifi();
    // The same over a given interface list (getifaddrs form), exposed for tests.
    static bool onWifiAmong(const ifaddrs* list);

    // Linux has no capture-permission prompt: access is granted, as on
    // systems that predate the prompt.
    static void requestCameraPermissionWithCompletion(const std::function<void(bool)>& completion);
    static void requestMicPermissionWithCompletion(const std::function<void(bool)>& completion);
    static bool isCameraPermissionGranted() { return true; }
    static bool isMicPermissionGranted() { return true; }
    static bool isCameraPermissionNotDetermined() { return false; }
    static bool isMicPermissionNotDetermined() { return false; }

    // Locale parsing, exposed for tests: "zh-Hans-CN" -> "zh"; "en_US.UTF-8" -> "US".
    static std::string languageFromLocaleText(const std::string& text);
    static std::string countryFromLocaleText(const std::string& text);
    // The language code from the preferred-language list ($LANGUAGE,
    // "zh_CN:en") or, without one, the locale text; "" for the C locale.
    static std::string languageCodeFrom(const std::string& preferredList, const std::string& localeText);
    // Reading of a sysfs-style interface directory, exposed for tests.
    static std::string macAddressFromSysfs(const std::string& netDirectory);
    // Readings of a DMI product-name file and an os-release file, exposed for tests.
    static std::string modelNameFromFile(const std::string& productNameFile);
    static std::string systemVersionFromFile(const std::string& osReleaseFile);
};
