#include "framework/registry/ATHDeviceModel.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "platform/foundation/Bundle.h"

namespace fs = std::filesystem;

namespace {

std::string readFirstLine(const fs::path& p) {
    std::ifstream in(p);
    std::string line;
    if (in) std::getline(in, line);
    return line;
}

std::mutex gCacheMutex;
std::string gMac, gAppVersion, gAppBuild, gBundleId;

std::string cachedBundleValue(std::string& cache, const char* key) {
    std::lock_guard<std::mutex> lock(gCacheMutex);
    if (!cache.empty()) return cache;
    const auto v = platform::Bundle::infoValue(key);
    if (v.is_string()) cache = v.get<std::string>();
    return cache;
}

std::string localeText() {
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) return v;
    }
    return std::string();
}

}  // namespace

std::string ATHDeviceModel::macAddressFromSysfs(const std::string& netDirectory) {
    std::error_code ec;
    std::vector<fs::path> interfaces;
    for (fs::directory_iterator it(netDirectory, ec), end; !ec && it != end; it.increment(ec))
        interfaces.push_back(it->path());
    std::sort(interfaces.begin(), interfaces.end());
    for (const auto& dir : interfaces) {
        if (readFirstLine(dir / "type") != "1") continue;  // ARPHRD_ETHER
        const std::string name = dir.filename().string();
        if (name == "lo") continue;
        std::string addr = readFirstLine(dir / "address");
        if (addr.empty() || addr == "00:00:00:00:00:00") continue;
        for (auto& c : addr) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return addr;
    }
    return std::string();
}

std::string ATHDeviceModel::macAddress() {
    {
        std::lock_guard<std::mutex> lock(gCacheMutex);
        if (!gMac.empty()) return gMac;
    }
    std::string mac = macAddressFromSysfs("/sys/class/net");
    std::lock_guard<std::mutex> lock(gCacheMutex);
    if (!mac.empty()) gMac = mac;  // an empty result is looked up again next time
    return mac;
}

std::string ATHDeviceModel::modelNameFromFile(const std::string& productNameFile) {
    const std::string name = readFirstLine(productNameFile);
    return name.empty() ? "Unknown Mac" : name;
}

std::string ATHDeviceModel::modelName() { return modelNameFromFile("/sys/class/dmi/id/product_name"); }

std::string ATHDeviceModel::systemVersionFromFile(const std::string& osReleaseFile) {
    std::ifstream in(osReleaseFile);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VERSION_ID=", 0) != 0) continue;
        std::string v = line.substr(11);
        v.erase(std::remove(v.begin(), v.end(), '"'), v.end());
        return v;
    }
    return std::string();
}

std::string ATHDeviceModel::systemVersion() {
    static const std::string version = systemVersionFromFile("/etc/os-release");
    return version;
}

nlohmann::json ATHDeviceModel::valueInPlistForKey(const std::string& key) { return platform::Bundle::infoValue(key); }
std::string ATHDeviceModel::appVersion() { return cachedBundleValue(gAppVersion, "CFBundleShortVersionString"); }
std::string ATHDeviceModel::appBuild() { return cachedBundleValue(gAppBuild, "CFBundleVersion"); }
std::string ATHDeviceModel::appBundleId() { return cachedBundleValue(gBundleId, "CFBundleIdentifier"); }

std::string ATHDeviceModel::languageFromLocaleText(const std::string& text) {
    const auto end = text.find_first_of("-_.@:");
    return text.substr(0, end);
}

std::string ATHDeviceModel::countryFromLocaleText(const std::string& text) {
    // "en_US.UTF-8" -> "US"; "zh-Hans-CN" -> "CN"; "C" -> "".
    std::string core = text.substr(0, text.find_first_of(".@:"));
    const auto sep = core.find_last_of("-_");
    if (sep == std::string::npos) return std::string();
    std::string country = core.substr(sep + 1);
    if (country.size() != 2 && country.size() != 3) return std::string();
    if (!std::all_of(country.begin(), country.end(),
                     [](unsigned char c) { return std::isupper(c) || std::isdigit(c); }))
        return std::string();
    return country;
}

std::string ATHDeviceModel::countryCode() {
    static const std::string code = countryFromLocaleText(localeText());
    return code;
}

std::string ATHDeviceModel::languageCodeFrom(const std::string& preferredList, const std::string& localeText) {
    const std::string first = preferredList.empty() ? localeText : preferredList.substr(0, preferredList.find(':'));
    const std::string lang = languageFromLocaleText(first);
    return (lang == "C" || lang == "POSIX") ? std::string() : lang;
}

std::string ATHDeviceModel::languageCode() {
    static const std::string code = [] {
        const char* preferred = std::getenv("LANGUAGE");  // "zh_CN:en"
        return languageCodeFrom(preferred ? preferred : "", localeText());
    }();
    return code;
}

bool ATHDeviceModel::onWifiAmong(const ifaddrs* list) {
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_name) continue;
        const std::string name = i->ifa_name;
        if (name.rfind("wl", 0) == 0 || name.rfind("en", 0) == 0 || name.rfind("eth", 0) == 0) return true;
    }
    return false;
}

bool ATHDeviceModel::onWifi() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return false;
    const bool found = onWifiAmong(list);
    ::freeifaddrs(list);
    return found;
}

void ATHDeviceModel::requestCameraPermissionWithCompletion(const std::function<void(bool)>& completion) {
    if (completion) completion(true);
}

void ATHDeviceModel::requestMicPermissionWithCompletion(const std::function<void(bool)>& completion) {
    if (completion) completion(true);
}
