// Remote configuration, once-a-day reports and path resolution of the facade.
#include <ctime>

#include "analytics/base/EcryptHelper.h"
#include "analytics/base/FileHelper.h"
#include "analytics/base/StatvoDeviceInfoHelper.h"
#include "analytics/base/StatvoLogger.h"
#include "analytics/base/StatvoSettings.h"
#include "analytics/sdk/OSXStatvoSDK.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpClient.h"

namespace statvo {

namespace {

constexpr double kListMaxAge = 86400;

std::shared_ptr<platform::DispatchQueue> background() {
    return platform::DispatchQueue::global(platform::DispatchQueue::Priority::Default);
}

std::string valueText(const nlohmann::json& v) { return statvoTextForm(v); }

// Whether the service's field holds the number 1. What it answers is outside
// input: read with a typed default, a text or an array there threw on the
// fetching thread and took the program down.
bool isOne(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return false;
    auto it = object.find(key);
    return it != object.end() && it->is_number() && it->get<double>() == 1;
}

}  // namespace

std::optional<nlohmann::json> OSXStatvoSDK::resolveData(const std::string& body) {
    auto j = nlohmann::json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    auto data = j.find("data");
    if (data == j.end() || !data->is_string()) return std::nullopt;
    auto sealed = EcryptHelper::dataWithBase64EncodedString(data->get<std::string>());
    if (!sealed) return std::nullopt;
    auto time = j.find("time");
    std::string timeText = time == j.end() ? std::string() : valueText(*time);
    std::string key = EcryptHelper::md5String(timeText + StatvoSettings::shared().configKeyText).substr(0, 8);
    auto plain = EcryptHelper::DESDecrypt(*sealed, key);
    if (!plain) return std::nullopt;
    auto config = nlohmann::json::parse(plain->begin(), plain->end(), nullptr, false);
    if (config.is_discarded()) return std::nullopt;
    return config;
}

std::optional<nlohmann::json> OSXStatvoSDK::getStatvoConfigsAtAddress(const std::string& address,
                                                                      const std::string& file, double maxAgeSeconds) {
    double savedTime = 0;
    auto saved = FileHelper::readFromFile(file, &savedTime);
    std::string url = address;
    if (saved) {
        if (nowSeconds() - savedTime <= maxAgeSeconds) return resolveData(*saved);
        auto j = nlohmann::json::parse(*saved, nullptr, false);
        if (j.is_object() && j.contains("lastModifiedTime")) {
            url = address + "&lastModifiedTime=" + valueText(j["lastModifiedTime"]) + "&sys=0";
        }
    }
    platform::HttpRequest request;
    request.method = "GET";
    request.url = url;
    platform::HttpResponse response = platform::HttpClient::perform(request);
    if (!response.ok() || response.status != 200) return std::nullopt;
    std::string body = response.bodyText();
    std::optional<std::string> current = saved;
    auto parsed = nlohmann::json::parse(body, nullptr, false);
    if (isOne(parsed, "code")) {
        FileHelper::writeData(body, file);
        current = body;
    }
    if (!current) return std::nullopt;
    return resolveData(*current);
}

void OSXStatvoSDK::updateOnlineConfigs() {
    auto self = shared_from_this();
    background()->async([self] {
        std::string address =
            StatvoSettings::shared().configHost + "/api/getOnlineConfig" + "?appkey=" + self->getAppInfo()->appKey();
        auto config = self->getStatvoConfigsAtAddress(address, "onLineConfigs", -1000);
        if (!config || !config->is_object() || !config->contains("onlineParams")) return;
        nlohmann::json params = (*config)["onlineParams"];
        {
            std::lock_guard<std::mutex> lock(self->mu_);
            self->onlineParamers = params;
        }
        platform::DispatchQueue::main()->async([params] {
            platform::NotificationCenter::defaultCenter().post(kOnlineConfigNotification, {{kOnlineConfigKey, params}});
        });
    });
}

std::optional<nlohmann::json> OSXStatvoSDK::getConfigs() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (onlineParamers) return onlineParamers;
    }
    if (auto saved = FileHelper::readFromFile("onLineConfigs")) {
        auto config = resolveData(*saved);
        if (config && config->is_object() && config->contains("onlineParams")) {
            std::lock_guard<std::mutex> lock(mu_);
            onlineParamers = (*config)["onlineParams"];
        }
    }
    std::lock_guard<std::mutex> lock(mu_);
    return onlineParamers;
}

std::optional<nlohmann::json> OSXStatvoSDK::getConfigParams(const std::string& key) {
    auto configs = getConfigs();
    if (!configs || !configs->is_object() || !configs->contains(key)) return std::nullopt;
    return (*configs)[key];
}

std::string OSXStatvoSDK::nowDate() {
    std::time_t secs = static_cast<std::time_t>(platform::nowWallMs() / 1000);
    std::tm tm{};
    localtime_r(&secs, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

std::optional<std::string> OSXStatvoSDK::loadUserDataBykey(const std::string& key) {
    return platform::UserDefaults::standardUserDefaults()->stringForKey(EcryptHelper::md5String(key));
}

void OSXStatvoSDK::saveUserData(const std::string& value, const std::string& key) {
    auto defaults = platform::UserDefaults::standardUserDefaults();
    defaults->setString(value, EcryptHelper::md5String(key));
    defaults->synchronize();
}

void OSXStatvoSDK::reportDevice(const std::optional<std::string>& argument) {
    if (!argument) return;
    auto self = shared_from_this();
    std::string arg = *argument;
    background()->async([self, arg] {
        std::string today = nowDate();
        if (loadUserDataBykey(arg) == today) return;
        saveUserData(today, arg);
        PairedNSStringDict d;
        d.setString(std::to_string(self->currentUid()), "uid");
        d.setString(std::to_string(StatvoDeviceInfoHelper::cpuCount()), "cpunum");
        d.setString(std::to_string(StatvoDeviceInfoHelper::cpuFrequency()), "cpu");
        d.setString(std::to_string(StatvoDeviceInfoHelper::sysPhysmem()), "memory");
        self->reportStatisticContent("mbsdkdevice", d);
    });
}

void OSXStatvoSDK::reportSDKList(const std::optional<std::string>& argument) {
    if (!argument) return;
    std::string today = nowDate();
    if (loadUserDataBykey(*argument) == today) return;
    saveUserData(today, *argument);
    auto self = shared_from_this();
    background()->async([self] {
        auto config = self->getStatvoConfigsAtAddress(
            StatvoSettings::shared().configHost + "/api/getSdkListConfig?sys=3&dy=c", "sdklist", kListMaxAge);
        if (!config || !isOne(*config, "enable")) return;
        std::string list;
        auto entries = config->find("sdkListConfig");
        if (entries != config->end() && entries->is_array()) {
            for (const auto& entry : *entries) {
                if (!entry.is_object()) continue;
                auto file = entry.find("sdkFileName");
                auto name = entry.find("sdkName");
                if (file == entry.end() || !file->is_string() || name == entry.end()) continue;
                if (pathOk(file->get<std::string>())) list += valueText(*name) + "|";
            }
        }
        if (list.size() < 2) return;
        list.pop_back();
        self->reportList("mbsdksdklist", std::to_string(self->currentUid()), list);
    });
}

bool OSXStatvoSDK::needToReportInstallApp() {
    double now = nowSeconds();
    if (auto saved = FileHelper::readFromFile("listreportDate")) {
        auto j = nlohmann::json::parse(*saved, nullptr, false);
        if (j.is_object() && j.contains("time") && j["time"].is_number() && now - j["time"].get<double>() <= 86400) {
            return false;
        }
    }
    FileHelper::writeData(nlohmann::json{{"$class", "NSDate"}, {"time", now}}.dump(), "listreportDate");
    return true;
}

void OSXStatvoSDK::reportInstallApp(std::uint64_t) {
    if (!needToReportInstallApp()) return;
    auto self = shared_from_this();
    background()->async([self] {
        // No list of installed applications is gathered here; the fetch
        // keeps the saved copy current.
        self->getStatvoConfigsAtAddress(StatvoSettings::shared().configHost + "/api/getAppConfig?sys=3", "applist",
                                        kListMaxAge);
    });
}

std::filesystem::path OSXStatvoSDK::libPath() { return platform::Bundle::applicationSupportDirectory(); }
std::filesystem::path OSXStatvoSDK::docPath() { return platform::Bundle::documentsDirectory(); }
std::filesystem::path OSXStatvoSDK::tmpPath() {
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "") / "tmp";
}

std::string OSXStatvoSDK::getFullPathByName(const std::string& path) {
    std::string p = path;
    if (p.find('*') != std::string::npos) {
        auto name = platform::Bundle::infoValue("CFBundleName");
        if (!name.is_string()) return p;
        std::string bundleName = name.get<std::string>();
        size_t at = 0;
        while ((at = p.find('*', at)) != std::string::npos) {
            p.replace(at, 1, bundleName);
            at += bundleName.size();
        }
    }
    struct Base {
        const char* word;
        std::filesystem::path (*base)();
    } bases[] = {
        {"Library", &OSXStatvoSDK::libPath}, {"Documents", &OSXStatvoSDK::docPath}, {"tmp", &OSXStatvoSDK::tmpPath}};
    for (const auto& b : bases) {
        size_t at = p.find(b.word);
        if (at != std::string::npos) return b.base().string() + p.substr(at + std::strlen(b.word));
    }
    return {};
}

bool OSXStatvoSDK::pathOk(const std::string& path) {
    std::string full = getFullPathByName(path);
    std::error_code ec;
    return !full.empty() && std::filesystem::exists(full, ec);
}

}  // namespace statvo
