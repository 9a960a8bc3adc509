#include "shared/OVLoggerSetup.h"

#include <ctime>
#include <mutex>

#include "framework/registry/ATHDeviceModel.h"

OVLoggerSetup& OVLoggerSetup::sharedInstance() {
    static OVLoggerSetup s;
    return s;
}

void OVLoggerSetup::setup() {
    ATHFileLoggerConfig c;
    c.maximumNumberOfLogFiles = OVLoggerMaxNumberOfFile;
    c.maximumFileSize = OVLoggerMaxFileSize;
    c.logFilesDiskQuota = OVLoggerDiskQuota;
    c.logsDirectory = nullptr;
    c.rollingFrequency = 0;
    c.level = 7;
    ATHLogger::configFileLoggerWith(c);
}

namespace {
std::mutex gVersionsLock;
std::string gVoltaneVersion, gParlenVersion;
}  // namespace

void OVLoggerSetup::setSdkVersions(std::string voltane, std::string parlen) {
    std::lock_guard<std::mutex> g(gVersionsLock);
    gVoltaneVersion = std::move(voltane);
    gParlenVersion = std::move(parlen);
}

std::string OVLoggerSetup::voltaneVersion() {
    std::lock_guard<std::mutex> g(gVersionsLock);
    return gVoltaneVersion;
}

std::string OVLoggerSetup::parlenVersion() {
    std::lock_guard<std::mutex> g(gVersionsLock);
    return gParlenVersion;
}

std::string OVLoggerSetup::bannerTime() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y_%m_%d %H:%M:%S", &tm);
    return buf;
}

void OVLoggerSetup::logAppConfig() {
    std::string files;
    if (auto svc = ATHLogger::service())
        if (auto list = svc->sortedLogFiles())
            for (auto& f : *list) files += (files.empty() ? "" : ", ") + f;
    ATHLogInfo("App", "%s", std::string(37, '-').c_str());
    ATHLogInfo("App", "APP Start at: %s", bannerTime().c_str());
    ATHLogInfo("App", "Version info: %s (BUILD: %s), (BundleID: %s) \n", ATHDeviceModel::appVersion().c_str(),
               ATHDeviceModel::appBuild().c_str(), ATHDeviceModel::appBundleId().c_str());
    ATHLogInfo("App", "Device Info: Model: %s, systemVersion: %s, countryCode: %s, languageCode: %s \n",
               ATHDeviceModel::modelName().c_str(), ATHDeviceModel::systemVersion().c_str(),
               ATHDeviceModel::countryCode().c_str(), ATHDeviceModel::languageCode().c_str());
    ATHLogInfo("App", "Voltane Version: %s\n", voltaneVersion().c_str());
    ATHLogInfo("App", "Parlen Version: %s\n", parlenVersion().c_str());
    ATHLogInfo("App", "LogFiles: (%s)", files.c_str());
}
