#pragma once
// The analytics SDK's one front object. It holds the application and server
// records, builds every report on its own serial queue and hands it to the
// uploader, which stores it persistently and delivers it; no operation
// reports a result or an error to its caller.
//
// It follows the application's life by itself (install or update, run and
// periodic activity reports, one launch report at termination with the chain
// of pages visited), fetches remote configuration, sends the once-a-day
// device and component reports and reports the crashes that crash capture
// collected.
//
// Arguments that the callers may get wrong in kind are taken as JSON values:
// a text where a text is due, anything else counts as the empty text (or an
// empty dictionary).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analytics/base/StatvoAppInfo.h"
#include "analytics/base/StatvoBaseEvent.h"
#include "analytics/delivery/Transport.h"
#include "analytics/sdk/CrashHandler.h"
#include "analytics/sdk/PairedNSStringDict.h"
#include "platform/foundation/NotificationCenter.h"

namespace platform {
class DispatchQueue;
}

namespace statvo {

inline constexpr const char* kOnlineConfigNotification = "kOnlineConfigNotification";
inline constexpr const char* kOnlineConfigKey = "kOnlineConfigKey";

class OSXStatvoSDKDelegate {
public:
    virtual ~OSXStatvoSDKDelegate() = default;
    virtual std::uint64_t getCurrentUid() = 0;
};

class OSXStatvoSDK : public CrashHandlerDelegate, public std::enable_shared_from_this<OSXStatvoSDK> {
public:
    // The process's instance, with automatic lifecycle reports on.
    static std::shared_ptr<OSXStatvoSDK> sharedObject();
    // A separate instance with automatic reports off (tools and tests).
    static std::shared_ptr<OSXStatvoSDK> create();
    ~OSXStatvoSDK() override;

    void autoReport();
    bool isAutoReport() const;

    // ---- start ----
    void appStartLaunchWithServerUrl(const std::string& serverUrl,
                                     const std::optional<std::vector<std::string>>& fallbackIpArray,
                                     const nlohmann::json& appKey, const nlohmann::json& appId,
                                     const nlohmann::json& version, const nlohmann::json& from, bool useOpenDeviceId,
                                     std::shared_ptr<OSXStatvoSDKDelegate> delegate);
    void appStartLaunchWithServerUrl(const std::string& serverUrl,
                                     const std::optional<std::vector<std::string>>& fallbackIpArray,
                                     const nlohmann::json& appKey, const nlohmann::json& appId,
                                     const nlohmann::json& version, const nlohmann::json& from,
                                     std::shared_ptr<OSXStatvoSDKDelegate> delegate);
    void appStartLaunchWithAppKey(const nlohmann::json& appKey, const nlohmann::json& appId,
                                  const nlohmann::json& version, const nlohmann::json& from, bool useOpenDeviceId,
                                  std::shared_ptr<OSXStatvoSDKDelegate> delegate);
    void appStartLaunchWithAppKey(const nlohmann::json& appKey, const nlohmann::json& appId,
                                  const nlohmann::json& version, const nlohmann::json& from,
                                  std::shared_ptr<OSXStatvoSDKDelegate> delegate);
    void setSendMode(bool usePost);
    void setAddition(const std::string& key, const nlohmann::json& content);
    void setAdditionDelegate(std::weak_ptr<OSXStatvoSDKAddtionDelegate> delegate);
    std::shared_ptr<StatvoAppInfo> getAppInfo();
    std::shared_ptr<StatvoServerInfo> getServerInfo();
    std::shared_ptr<platform::DispatchQueue> getOSXStatvoSDKQueue();
    static std::string getServerUrlByMode(int mode);
    static std::vector<std::string> getIpArrayByMode(int mode);
    static std::string gen_uuid();
    static std::string getNewSessionID();

    // ---- reports ----
    void reportLoginEvent(std::uint64_t uid);
    void reportRunEvent(std::uint64_t uid);
    void reportInstall(bool isNewInstall);
    void reportCountEvent(std::uint64_t uid, const nlohmann::json& eventId, double eventValue,
                          const nlohmann::json& customParm, const std::optional<nlohmann::json>& property);
    void reportCountEvent(std::uint64_t uid, const nlohmann::json& eventId, double eventValue,
                          const nlohmann::json& customParm);
    void reportTimesEvent(std::uint64_t uid, const nlohmann::json& eventId, const nlohmann::json& timesParm,
                          const std::optional<nlohmann::json>& property);
    void reportTimesEvent(std::uint64_t uid, const nlohmann::json& eventId, const nlohmann::json& timesParm);
    void reportErrorEvent(std::uint64_t uid, const nlohmann::json& errorId, const nlohmann::json& errorMessage,
                          const nlohmann::json& errorParm);
    void reportStatisticContent(const nlohmann::json& contentName, const nlohmann::json& dict);
    void reportStatisticContent(const nlohmann::json& contentName, const PairedNSStringDict& pairedDict);
    void reportStatisticContentWithNoComm(const nlohmann::json& contentName, const nlohmann::json& dict);
    void reportAppList(const nlohmann::json& act, const std::string& uid, const std::string& appList);
    void reportList(const nlohmann::json& act, const std::string& uid, const std::string& appList);
    void reportPushToken(const std::optional<std::string>& token);
    void reportCustomContent(std::uint64_t uid, const nlohmann::json& type, const nlohmann::json& content);
    void reportCrash(std::uint64_t uid, const nlohmann::json& crashMessage);
    void reportSuccess(std::uint64_t uid, const nlohmann::json& actionId, const nlohmann::json& actionType,
                       std::uint32_t duration, const nlohmann::json& parm);
    void reportFailure(std::uint64_t uid, const nlohmann::json& actionId, const nlohmann::json& actionType,
                       const nlohmann::json& failCode, const nlohmann::json& failMessage, const nlohmann::json& parm);
    static std::optional<StatvoTotal> getTotal();

    // ---- launch, activity and pages ----
    void appStartLaunch(std::int64_t nowMs);
    void appFinishLaunch();
    void appEnterForeground();
    void appEnterBackgroundOrExit();
    void reportAppa();
    void reportDo();
    void startReportDoCycle();
    void calculateFtime();
    void enterPage(std::uint64_t uid, const nlohmann::json& pageId);
    void leavePageId(const nlohmann::json& pageId, const nlohmann::json& destPageId, const nlohmann::json& pageParm,
                     bool needReport);
    std::optional<LastExitTimeAndVersion> readLastExitInfoFromFile();
    void saveLastExitInfoToFile();

    // ---- configuration ----
    std::optional<nlohmann::json> getStatvoConfigsAtAddress(const std::string& address, const std::string& file,
                                                            double maxAgeSeconds);
    static std::optional<nlohmann::json> resolveData(const std::string& body);
    void updateOnlineConfigs();
    std::optional<nlohmann::json> getConfigs();
    std::optional<nlohmann::json> getConfigParams(const std::string& key);
    void reportDevice(const std::optional<std::string>& argument);
    void reportSDKList(const std::optional<std::string>& argument);
    void reportInstallApp(std::uint64_t uid);
    bool needToReportInstallApp();
    static std::string getFullPathByName(const std::string& path);
    static bool pathOk(const std::string& path);
    static std::filesystem::path libPath();
    static std::filesystem::path docPath();
    static std::filesystem::path tmpPath();
    static std::optional<std::string> loadUserDataBykey(const std::string& key);
    static void saveUserData(const std::string& value, const std::string& key);
    static std::string nowDate();

    // ---- crashes ----
    void setCrashReportingEnabled(bool enabled);
    void onCrashMessagesReceived(const std::optional<std::vector<std::string>>& messages) override;

    // Waits until the work handed to the SDK queue so far has run (bounded).
    bool flush(std::chrono::milliseconds bound);
    // For tests: the facade's state, read on the SDK queue.
    struct Snapshot {
        double appa_stime = 0, appa_ltime = 0, appa_dtime = 0, appa_ftime = 0;
        std::string currentPageId, nextPageId, currentPageParm, pageChangeSequence;
        bool isReportDoCycleStarted = false;
        double lastReportDoTime = 0;
    };
    Snapshot snapshot();

private:
    OSXStatvoSDK();
    void init();
    void addEvent(std::shared_ptr<StatvoBaseEvent> event, bool first = false);
    std::uint64_t currentUid();
    static double nowSeconds();

    std::mutex mu_;  // the fields below that callers touch off the SDK queue
    double appa_stime = 0;
    double appa_ltime = 0;
    double appa_dtime = 0;
    double appa_ftime = 0;
    LastExitTimeAndVersion last_exit_info;
    // Nothing while no page is current or no destination was announced: an
    // empty page id is a page of its own and must not match those states.
    std::optional<std::string> currentPageId, nextPageId, currentPageParm;
    double currentPageTime = 0;
    double currentPageLeaveTime = 0;
    std::string pageChangeSequence;
    std::shared_ptr<StatvoUploaderInQueue> uploaderInQueue;
    std::shared_ptr<OSXStatvoSDKDelegate> delegate_;
    double lastReportDoTime = 0;
    bool isReportDoCycleStarted = false;
    std::optional<nlohmann::json> onlineParamers;
    std::shared_ptr<platform::DispatchQueue> OSXStatvoSDKQueue;
    std::shared_ptr<StatvoAppInfo> StatvoAppInfo_;
    std::shared_ptr<StatvoServerInfo> serverInfo;
    std::atomic<bool> autoReport_{false};
    std::vector<platform::ScopedObserver> observers_;
};

}  // namespace statvo
