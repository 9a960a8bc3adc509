// The application's own start-up road: the registry reads this program's
// section entries before main, ATHContext::initWithLaunchOptions creates the
// service component after its two middlewares, and a request object reaches
// the middleware the context holds, which starts the signalling core itself,
// finds its access point through the lookup service on loopback and sends the
// request to the meeting peer. Nothing here creates or registers the
// middlewares by hand.

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/logging/ATHLogger.h"
#include "framework/registry/ATHContext.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/objc/ImageSections.h"
#include "service_middleware/component/OVServiceComponent.h"
#include "service_middleware/component/OVServiceShell.h"
#include "service_middleware/requests/OVMeetingServices.h"
#include "signalling/netmod/ApLinkMgr.h"
#include "signalling/netmod/NetSettings.h"
#include "signalling/service/core/ServiceSettings.h"
#include "signalling/service/core/ZQServiceCore.h"
#include "testing/TempDir.h"
#include "testing/meeting_peer/LoopbackMiddleware.h"
#include "testing/meeting_peer/MeetingPeer.h"
#include "testing/signalling_peer/ServicePeer.h"

// Keep the registering files of the static archives in this image, as the
// application does.
ORVANE_USE_LINK_ANCHOR(csi_mid_service);
ORVANE_USE_LINK_ANCHOR(csi_mid_service_helper);
ORVANE_USE_LINK_ANCHOR(ov_service_component);
ORVANE_USE_LINK_ANCHOR(ath_mid_feedback);
ORVANE_USE_LINK_ANCHOR(ath_logger);

using namespace std::chrono_literals;
using namespace orvane::testing;

namespace {

std::vector<std::string> entriesOfThisProgram(const char* section) {
    for (const auto& image : platform::loadedImages())
        if (image.name.empty()) return platform::readImageSection(image, section).entries;
    return {};
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

TEST(ContextStart, TheFourEntriesOfTheImageAreRegisteredBeforeMain) {
    const auto services = entriesOfThisProgram(kATHBridgeServSection);
    const auto midwares = entriesOfThisProgram(kATHBridgeMidSection);
    EXPECT_TRUE(contains(services, "ATHLogger#IATHLoggerService"));
    // Section entries only: the registry had them before the first test ran.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"CSIMidService", "CSIMidServiceImpl"},
        {"CSIMidServiceHelper", "CSIMidServiceHelperImpl"},
        {"IATHMidFeedback", "ATHMidFeedbackImpl"},
    };
    for (const auto& [protocol, className] : expected) {
        SCOPED_TRACE(protocol);
        EXPECT_TRUE(contains(midwares, className + "#" + protocol));
        auto wrapper = ATHManager::midwareWrapperFor(protocol);
        ASSERT_TRUE(wrapper);
        platform::Class* cls = wrapper->resolvedClass();
        ASSERT_TRUE(cls);
        EXPECT_EQ(cls->name(), className);
        EXPECT_NE(dynamic_cast<ATHMidware*>(cls->create().get()), nullptr);
    }
    std::any logger = ATHContext::serviceForProtocol("IATHLoggerService");
    ASSERT_TRUE(std::any_cast<platform::Class*>(&logger));
    EXPECT_EQ(std::any_cast<platform::Class*>(logger)->name(), "ATHLogger");
    EXPECT_TRUE(ATHContext::serviceForProtocolAs<IATHLoggerService>("IATHLoggerService"));
    EXPECT_FALSE(ATHContext::serviceForProtocol("CSIMidService").has_value());  // a middleware, not a service

    platform::Class* component = ATHComponentClassNamed("OVServiceComponent");
    ASSERT_TRUE(component);
    EXPECT_EQ(component->callClassOperationAs<int>("loadType"), 1);
    EXPECT_EQ(component->callClassOperationAs<unsigned>("loadPriority"), 0u);
}

namespace {

class Tokens : public CSIMidServiceTokenDelegate {
public:
    std::optional<std::string> requestTokenForUid(const std::string&) override { return std::string("otp-1"); }
};

class ContextStartOverTheStack : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Bundle::setDirectoryRoot(home.path());  // the core's address store
        BaseNetMod::gToExit = false;
        ASSERT_TRUE(signalling.start());
        LoopbackMiddleware::lookUpOnLoopback(signalling);
        meetings.install(service);
        CSIMidServiceImpl::setChannelStarter(nullptr);
        OVServiceShell::install({[] { return std::uint64_t(1001); }, {}, {}, {}});
        for (const char* name : {kATHMidwareWillLoad, kATHMidwareDidLoad, kATHComponentWillLoad, kATHComponentDidLoad})
            observers.push_back(platform::NotificationCenter::defaultCenter().addObserver(
                name, [this](const platform::Notification& note) {
                    std::lock_guard<std::mutex> l(loadsMu);
                    loads.push_back(
                        note.name + ":" +
                        note.userInfo.value(kATHMidwareNameKey, note.userInfo.value(kATHComponentNameKey, "")));
                }));
    }
    void TearDown() override {
        for (auto& o : observers) platform::NotificationCenter::defaultCenter().removeObserver(o);
        OVServiceShell::install({});
        CSIMidServiceImpl::setRegistered(nullptr);
        CSIMidServiceHelperImpl::setRegistered(nullptr);
        LoopbackMiddleware::endCoreAndPeers(meetings, signalling);
        platform::Bundle::setDirectoryRoot({});
    }

    TempDir home;
    SignallingPeer signalling{SignallingPeer::Options{1, 0, 1, 0}};
    ServicePeer service{signalling};
    MeetingPeer meetings;
    std::vector<platform::ObserverToken> observers;
    std::mutex loadsMu;
    std::vector<std::string> loads;
};

}  // namespace

TEST_F(ContextStartOverTheStack, ComponentComesUpOnItsMiddlewaresAndARequestReachesThePeer) {
    if (ATHManager::componentForName("OVServiceComponent"))
        GTEST_SKIP() << "the context creates its components once per process (a repeated run)";
    ATHContext::initWithLaunchOptions(nlohmann::json::object());
    {
        std::lock_guard<std::mutex> l(loadsMu);
        EXPECT_EQ(loads, (std::vector<std::string>{
                             std::string(kATHMidwareWillLoad) + ":CSIMidService",
                             std::string(kATHMidwareDidLoad) + ":CSIMidService",
                             std::string(kATHMidwareWillLoad) + ":CSIMidServiceHelper",
                             std::string(kATHMidwareDidLoad) + ":CSIMidServiceHelper",
                             std::string(kATHComponentWillLoad) + ":OVServiceComponent",
                             std::string(kATHComponentDidLoad) + ":OVServiceComponent",
                         }));
    }
    auto component = std::dynamic_pointer_cast<OVServiceComponent>(ATHManager::componentForName("OVServiceComponent"));
    ASSERT_TRUE(component);

    // The middleware the context made, configured by the component.
    auto mid = std::dynamic_pointer_cast<CSIMidServiceImpl>(ATHContext::midwareForProtocol("CSIMidService"));
    ASSERT_TRUE(mid);
    EXPECT_EQ(mid->compAppId(), "Orvane-mac");
    EXPECT_EQ(mid->timeoutInterval(), 20u);
    EXPECT_EQ(mid->noNetworkHandleType(), 1u);
    EXPECT_EQ(mid->unifiedSerializer(), component->serializer());
    ASSERT_TRUE(mid->channel());
    // The component's set-up reached the helper the context made.
    auto helper =
        std::dynamic_pointer_cast<CSIMidServiceHelperImpl>(ATHContext::midwareForProtocol("CSIMidServiceHelper"));
    ASSERT_TRUE(helper);
    EXPECT_EQ(helper->servicePromptDelegate(), std::static_pointer_cast<CSIServicePromptDelegate>(component));
    EXPECT_TRUE(helper->isUsingServiceErrorForServiceStatus(4));
    EXPECT_FALSE(helper->isUsingServiceErrorForServiceStatus(6));

    // Interrupt mode: count loopback as a network, since this machine may have no other.
    auto monitor = std::make_shared<CSINetworkMonitor>(platform::listNetworkInterfaces, /*allowLoopback=*/true);
    mid->setNetworkMonitor(monitor);
    monitor->start();

    auto login = std::make_shared<LoginRequest>();
    login->setMUid(1001);
    int bound = 0;
    mid->bindServiceWithParams(
        login, std::make_shared<Tokens>(), nullptr, [&](auto) { bound = 1; }, [&](auto) { bound = -1; });
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return bound != 0; }, 15s));
    ASSERT_EQ(bound, 1);

    auto start = std::make_shared<ovm::MeetingJumpstartReq>();
    start->set_uid(1001);
    std::uint64_t status = 0;
    std::uint64_t meetingId = 0;
    CSIService::requestWithParams<OVMeetingJumpStartService>(
        start,
        [&](std::shared_ptr<CSIService> s, const std::any& v) {
            status = s->status();
            meetingId = dynamic_cast<ovm::MeetingJumpstartRes&>(*std::any_cast<CSIMessagePtr>(v)).meetingid();
        },
        [&](std::shared_ptr<CSIService> s, const std::optional<platform::Error>&) { status = 100 + s->status(); });
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return status != 0; }, 15s));
    EXPECT_EQ(status, CSIServiceStatusSuccess);
    EXPECT_NE(meetingId, 0u);
    ASSERT_FALSE(service.rpcCalls().empty());
    const auto call = service.rpcCalls().back();  // a copy: the list is handed out by value
    EXPECT_EQ(call.serverName, OVMeetingJumpStartService().serviceName());
    EXPECT_EQ(call.functionName, OVMeetingJumpStartService().functionName());
    ASSERT_EQ(call.clientHeaders.count("compAppid"), 1u);
    EXPECT_EQ(call.clientHeaders.at("compAppid"), "Orvane-mac");
}
