#pragma once
// Adapts the generic middleware to the application: its configuration, the
// unified serializer and validator, the log sink, the prompt presenter, and
// the channel status and kick-off notifications.

#include <memory>

#include <nlohmann/json.hpp>

#include "framework/registry/ATHContext.h"
#include "service_middleware/component/OVProtobufUnifiedSerializer.h"
#include "service_middleware/middleware/CSIMidServiceImpl.h"
#include "service_middleware/middleware/CSIService.h"

inline constexpr const char* OVMidServiceDidChangeChannelStatusNotification =
    "OVMidServiceDidChangeChannelStatusNotification";
inline constexpr const char* OVMidServiceDidkickOffAccountNotification = "OVMidServiceDidkickOffAccountNotification";
inline constexpr const char* OVNotificationUserInfoKeyStatus = "status";
inline constexpr const char* OVNotificationUserInfoKeyDesc = "desc";
inline constexpr const char* OVNotificationUserInfoKeyUid = "uid";
inline constexpr const char* OVNotificationUserInfoKeyCode = "code";
inline constexpr const char* OVNotificationUserInfoKeyReason = "reason";

// Registered as a component of load type 1: ATHContext::initWithLaunchOptions
// creates the two middlewares with the configurations below, then this
// component, whose set-up finds them through ATHContext::midwareForProtocol.
class OVServiceComponent : public platform::Object,
                           public ATHComponent,
                           public CSIMidServiceDelegate,
                           public CSIMidServiceResponseValidator,
                           public CSIMidServiceLogDelegate,
                           public CSIServicePromptDelegate,
                           public std::enable_shared_from_this<OVServiceComponent> {
public:
    static const char* componentName() { return "OVServiceComponent"; }
    static int loadType() { return 1; }
    static int loadPriority() { return 0; }
    static nlohmann::json __ath_midwareConfigurationForCSIMidService();
    static nlohmann::json __ath_midwareConfigurationForCSIMidServiceHelper();

    // For tests and demos that need a fresh middleware per run, in a process
    // whose context already holds one: replaces both middlewares with new
    // ones made through ATHContext::initMidwareForProtocol (the entries of
    // `extraConfiguration` merged into this component's configuration) and
    // sets up a new component instance on them, outside the registry.
    static std::shared_ptr<OVServiceComponent> start(nlohmann::json extraConfiguration = nlohmann::json::object());
    // Ends what the context's start made: forgets the component and both
    // middlewares, so that the next ATHContext::initWithLaunchOptions in
    // this process makes them again, with this component's configuration.
    static void stop();
    ~OVServiceComponent() override;

    // ATHComponent: runs the set-up on the context's middlewares.
    void initWithContext(ATHContext* context) override;

    std::shared_ptr<OVProtobufUnifiedSerializer> serializer();

    // CSIMidServiceDelegate
    void midServiceDidChangeChannelStatus(int status, const std::string& desc) override;
    void midServiceDidkickOffAccount(const std::string& uid, int code, const std::string& reason) override;
    void midServiceDidReportErrorWithCode(int code, const CSIBytes& packageData, const std::string& uri) override;
    // CSIMidServiceResponseValidator
    std::optional<bool> isValidResponse(const CSIMessagePtr& message, CSIServiceProtocol& service) override;
    // CSIMidServiceLogDelegate
    void serviceSDKDidOutputLog(const std::string& line) override;
    void midServiceDidOutputLog(const std::string& line) override;
    std::optional<bool> midServiceShouldOutputParamsAndResponseLog() override { return true; }
    // CSIServicePromptDelegate
    void serviceRequireLoadingPrompt(CSIService& service) override;
    void serviceRequireHideLoadingPrompt(CSIService& service) override;
    void serviceRequireShowErrorPrompt(CSIService& service, const std::optional<std::string>& text) override;

private:
    void p_setup();
    std::shared_ptr<OVProtobufUnifiedSerializer> serializer_;
};
