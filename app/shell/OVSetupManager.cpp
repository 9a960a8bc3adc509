#include "app/shell/OVSetupManager.h"

#include <atomic>
#include <filesystem>

#include "client/account/OVLoginManager.h"
#include "app/bridge/OVVoltaneManager.h"
#include "client/common/OVFileUtils.h"
#include "shared/OVLoggerSetup.h"
#include "shared/OVSettings.h"
#include "app/shell/CrashReport.h"
#include "app/sharing/OVVoltaneCaptureManager.h"
#include "framework/logging/ATHLogger.h"
#include "logupload/log/CWLog.h"
#include "media/sdk/api/VoltaneAPI.h"
#include "messaging/core/Parlen.h"
#include "logupload/upload/Uploader/CWUploadUtil.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/net/Reachability.h"

namespace {
std::atomic<bool> gWillDone{false}, gDidDone{false};
std::shared_ptr<platform::Reachability> gReachability;

// The log SDK collects the application's own log folder (its lines and the
// media engine's, with the SDK's own beside them): what the log service asks
// for once the messaging sign-in has started the upload service is what a
// person's feedback would carry. The storage its credentials name is trusted
// as the settings say.
void setupLogUpload(const OVSettings& settings) {
    CWAliyunService::setTrustedCertificateFile(settings.logStorageCaFile);
    auto& log = CWLog::sharedInstance();
    if (auto logger = ATHLogger::service())
        if (auto folder = logger->logDirectory(); folder && !folder->empty()) log.setDefaultLogFilePath(*folder);
    log.setup();
}
}  // namespace

std::string OVSetupManager::reachabilityText(int status) {
    switch (status) {
        case -1:
            return "未知";
        case 0:
            return "没有网络";
        case 1:
            return "当前是蜂窝网络";
        case 2:
            return "当前是 WIFI";
        default:
            return {};
    }
}

std::shared_ptr<platform::Reachability> OVSetupManager::reachability() { return gReachability; }

void OVSetupManager::resetForTesting() {
    gWillDone = false;
    gDidDone = false;
}

void OVSetupManager::logStartUpBanner() {
    OVLoggerSetup::setSdkVersions(VoltaneAPI::getVersion(), Parlen::sdkVersion());
    OVLoggerSetup::sharedInstance().logAppConfig();
}

void OVSetupManager::p_setupWhenAppWillFinishLaunchingWithOptions(const nlohmann::json& launchOptions) {
    if (gWillDone.exchange(true)) return;
    OVServiceSetup::StartUpSteps steps;
    steps.logger = [] {
        OVLoggerSetup::sharedInstance().setup();
        logStartUpBanner();
    };
    steps.crashReporter = [] { OVCrashreportSetup::sharedInstance().setup(); };
    steps.logUpload = [] { setupLogUpload(OVSettings::current()); };
    steps.analytics = [] { OVStatvoSetup::sharedInstance()->setup(); };
    // Reachability: loopback counts as a network when the servers are on it.
    steps.reachability = [] {
        const auto& settings = OVSettings::current();
        gReachability =
            std::make_shared<platform::Reachability>(OVServiceSetup::isLoopbackHost(settings.signallingHost));
        gReachability->start([](bool reachable) {
            // Linux tells only reachable or not; a reachable link is reported
            // as the Wi-Fi status.
            platform::DispatchQueue::main()->async([reachable] {
                std::string text = OVSetupManager::reachabilityText(reachable ? 2 : 0);
                if (!text.empty()) OVLogInfo("App", text);
            });
        });
    };
    steps.launchOptions = launchOptions;
    OVServiceSetup::startUp(steps);
}

void OVSetupManager::p_setupWhenAppDidFinishLaunchingWithOptions(const nlohmann::json&) {
    if (gDidDone.exchange(true)) return;
    ATHLogInfo("App", "Launch End%s", std::string(32, '-').c_str());
}

// ---- crash reporter ----

OVCrashreportSetup& OVCrashreportSetup::sharedInstance() {
    static OVCrashreportSetup s;
    return s;
}

std::string OVCrashreportSetup::voltaneLogDirectory() { return OVVoltaneManager::sharedManager()->logDirectory(); }
std::string OVCrashreportSetup::captureHelperLogDirectory() {
    return OVVoltaneCaptureManager::sharedManager()->captureHelperLogDirectory();
}

void OVCrashreportSetup::setup() {
    auto& r = CrashReport::sharedObject();
    r.initWithAppid(OVCrashReportAppId);
    r.enableANRDetection(5.0);
    r.enableMacosExceptionReport(true);
    r.setCrashCallback([this](const std::string& crashId, const std::string& dump) {
        ATHLogInfo("CrashreportSDK", "Crash detected with id: %s  crashDumpFile: %s", crashId.c_str(), dump.c_str());
        if (auto svc = ATHLogger::service()) svc->flushUnsafely();
        CrashReport::sharedObject().setUserLogFile(p_logFileZipPath());
    });
    r.setPreparationForAbnormalMsgBlock([](const std::string& id, unsigned long type) {
        ATHLogInfo("CrashreportSDK", "Abnormal detected with id: %s  AbnormalMsgType: %lu", id.c_str(), type);
        if (auto svc = ATHLogger::service()) svc->flush();
    });
    r.setExtInfo({{"appId", OVSettings::current().appId},
                  {"feedbackAppId", OVFeedbackAppId},
                  {"appVersion", OVAppVersion},
                  {"appBuild", OVAppBuild}});
    loginObserver_ =
        platform::ScopedObserver(platform::NotificationCenter::defaultCenter(),
                                 platform::NotificationCenter::defaultCenter().addObserver(
                                     OVLoginSuccessNotification, [](const platform::Notification&) {
                                         CrashReport::sharedObject().setUid(OVLoginManager::sharedInstance()->uid());
                                     }));
    r.processPendingReport();
}

std::string OVCrashreportSetup::p_logFileZipPath() {
    std::string zipPath = OVFileUtils::tempZipPathForName("Orvane-log-CrashReport").value_or("");
    ATHLogInfo("CrashreportSDK", "%s log zipPath: %s", __func__, zipPath.c_str());
    std::vector<std::string> files;
    if (auto svc = ATHLogger::service())
        if (auto sorted = svc->sortedLogFiles())
            for (std::size_t i = 0; i < sorted->size() && i < 5; ++i) files.push_back((*sorted)[i]);
    std::string list;
    for (auto& f : files) list += (list.empty() ? "" : ", ") + f;
    ATHLogInfo("CrashreportSDK", "%s First five sortedLogFiles: (%s)", __func__, list.c_str());
    auto voltane = OVFileUtils::filesInDirectory(voltaneLogDirectory());
    std::string voltaneList;
    for (auto& f : voltane) voltaneList += (voltaneList.empty() ? "" : ", ") + f;
    ATHLogInfo("FeedbackComponent", "%s voltaneLogFiles: (%s)", __func__, voltaneList.c_str());
    files.insert(files.end(), voltane.begin(), voltane.end());
    std::string helperZip;
    // A helper folder that is missing or holds no file adds no archive: an
    // empty one would only say nothing inside the report.
    const auto helperFiles = OVFileUtils::filesInDirectory(captureHelperLogDirectory());
    if (!helperFiles.empty()) {
        helperZip = OVFileUtils::tempZipPathForName("OrvaneCaptureHelper-log-CrashReport").value_or("");
        bool ok = OVFileUtils::createZipFileAtPath(helperZip, helperFiles);
        ATHLogInfo("FeedbackComponent", "%s createZipFileAtPath: %s, result: %d", __func__, helperZip.c_str(),
                   ok ? 1 : 0);
        if (ok)
            files.push_back(helperZip);
        else
            helperZip.clear();
    }
    bool ok = OVFileUtils::createZipFileAtPath(zipPath, files);
    ATHLogInfo("CrashreportSDK", "%s createZipFileAtPath: %s, result: %d", __func__, zipPath.c_str(), ok ? 1 : 0);
    if (!helperZip.empty()) OVFileUtils::removeFile(helperZip);
    return zipPath;
}

// ---- analytics ----

std::shared_ptr<OVStatvoSetup> OVStatvoSetup::sharedInstance() {
    static auto s = std::make_shared<OVStatvoSetup>();
    return s;
}

void OVStatvoSetup::setup() {
    statvo::OSXStatvoSDK::sharedObject()->appStartLaunchWithAppKey(OVSettings::current().analyticsAppKey, OVStatvoAppId,
                                                                   OVAppVersion, OVStatvoChannel, sharedInstance());
}

std::uint64_t OVStatvoSetup::getCurrentUid() { return OVLoginManager::sharedInstance()->uid(); }

void OVSetupManager::stopReachability() {
    if (gReachability) gReachability->stop();
    gReachability.reset();
}
