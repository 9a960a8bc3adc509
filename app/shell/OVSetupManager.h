#pragma once
// The start-up sequencer: before any window, in a fixed order, the file
// logger and its banner, the crash reporter, usage analytics, reachability,
// the component context with the request middleware and the login kit.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analytics/sdk/OSXStatvoSDK.h"
#include "client/account/OVLoginLiteSetup.h"
#include "client/account/OVServiceSetup.h"
#include "platform/foundation/NotificationCenter.h"

namespace platform {
class Reachability;
}

inline constexpr const char* OVAppIdDefault = "1032837259";
inline constexpr const char* OVCrashReportAppId = "orvane-mac";
inline constexpr const char* OVFeedbackAppId = "orvane-mac";
inline constexpr const char* OVStatvoAppId = "OrvaneMac";
inline constexpr const char* OVStatvoChannel = "Mac-Official";

class OVSetupManager {
public:
    // The launch notifications (each runs its step at most once).
    static void p_setupWhenAppWillFinishLaunchingWithOptions(const nlohmann::json& launchOptions);
    static void p_setupWhenAppDidFinishLaunchingWithOptions(const nlohmann::json& launchOptions);
    // The start-up banner, with the versions of the media and messaging SDKs.
    static void logStartUpBanner();
    // Test seam: lets the next launch run the steps again.
    static void resetForTesting();
    // The reachability monitor started at launch.
    static std::shared_ptr<platform::Reachability> reachability();
    // The text of a reachability status (-1, 0, 1, 2); empty for any other.
    static std::string reachabilityText(int status);
    // Stops the reachability monitor (at exit, after the services).
    static void stopReachability();
};

class OVCrashreportSetup {
public:
    static OVCrashreportSetup& sharedInstance();
    void setup();
    // Builds "Orvane-log-CrashReport.zip" in the temporary directory from the
    // five newest application logs, the media engine's logs and the capture
    // helper's archive; returns its path whether or not zipping worked.
    std::string p_logFileZipPath();
    // Where the media engine and the capture helper keep logs ("" until they exist).
    static std::string voltaneLogDirectory();
    static std::string captureHelperLogDirectory();

private:
    platform::ScopedObserver loginObserver_;
};

class OVStatvoSetup : public statvo::OSXStatvoSDKDelegate {
public:
    static std::shared_ptr<OVStatvoSetup> sharedInstance();
    void setup();
    std::uint64_t getCurrentUid() override;
};
