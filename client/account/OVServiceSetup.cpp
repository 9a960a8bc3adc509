#include "client/account/OVServiceSetup.h"

#include <memory>

#include <nlohmann/json.hpp>

#include "shared/OVSettings.h"
#include "framework/logging/ATHLogger.h"
#include "framework/registry/ATHContext.h"
#include "shared/OVEngineSettings.h"
#include "login/sdk/ZQLoginLiteSDK.h"
#include "login/service_channel/AccountServiceChannel.h"
#include "client/account/OVLoginLiteSetup.h"
#include "platform/dispatch/MainLoop.h"
#include "service_middleware/component/OVServiceComponent.h"
#include "service_middleware/middleware/CSIMidServiceImpl.h"
#include "signalling/service/core/ZQServiceCore.h"

namespace {
class ServiceLog : public ZQServiceLogHandler {
public:
    void onServiceLog(int, const std::string& msg) override { ATHLogInfo("Service", "%s", msg.c_str()); }
};
}  // namespace

void OVServiceSetup::startUp(const StartUpSteps& steps) {
    const auto run = [](const std::function<void()>& step) {
        if (step) step();
    };
    run(steps.logger);
    // Before the analytics and media engines read their servers.
    OVApplySettingsToEngines(OVSettings::current());
    run(steps.crashReporter);
    run(steps.logUpload);
    run(steps.analytics);
    run(steps.reachability);
    installChannelStarter();
    ATHContext::initWithLaunchOptions(steps.launchOptions.is_object() ? steps.launchOptions : nlohmann::json::object());
    setup();
    OVLoginLiteSetup::sharedInstance()->setup();
    ATHLogInfo("App", "Will Launch%s", std::string(32, '-').c_str());
}

bool OVServiceSetup::isLoopbackHost(const std::string& host) {
    return host == "127.0.0.1" || host == "localhost" || host == "::1";
}

void OVServiceSetup::installChannelStarter() {
    const OVSettings s = OVSettings::current();
    // A server on this machine is reached over loopback, which may be all
    // the machine has: the core's and the middleware's monitors count it.
    if (s.signallingConfigured() && isLoopbackHost(s.signallingHost)) {
        SvcNetworkStatus::sharedInstance().setAllowLoopback(true);
        CSINetworkMonitor::shared()->setAllowLoopback(true);
    }
    // The signalling core is started only on the configured server; without
    // one the middleware stays without a channel and every call fails at
    // once instead of looking for servers.
    CSIMidServiceImpl::setChannelStarter(
        [s](const CSIMidServiceImpl::CoreStart& start) -> std::shared_ptr<IServiceChannel> {
            if (!s.signallingConfigured()) return nullptr;
            auto core = ZQServiceCore::initCoreTestWithLogger(start.appId, 0, "Orvane", OVAppVersion, "",
                                                              std::make_shared<ServiceLog>(), s.signallingHost,
                                                              s.signallingPort);
            return std::dynamic_pointer_cast<IServiceChannel>(core);
        });
}

void OVServiceSetup::setup() {
    // The context has made the service component on its two middlewares;
    // the login kit rides on the channel the middleware started.
    if (OVSettings::current().signallingConfigured()) AccountServiceChannel::installFromServiceCore();
}

void OVServiceSetup::teardown() {
    auto sdk = ZQLoginLiteSDK::sharedInstance();
    platform::drainMainQueueUntil([&] { return sdk->pendingCreditWrites() == 0; }, std::chrono::seconds(5));
    sdk->setLogHandler(nullptr);
    AccountRpcChannel::setInstance(nullptr);
    // The component and its middlewares go before the core they use; a
    // later start in this process makes them again.
    OVServiceComponent::stop();
    // Every kit that started the core lets go; its threads end here rather
    // than at exit, after the libraries they use are gone.
    for (int left = ZQServiceCore::deInit(); left > 0;) left = ZQServiceCore::deInit();
    platform::drainMainQueue();
    CSIMidServiceImpl::setChannelStarter(nullptr);
}
