#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "framework/registry/ATHContext.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/objc/Protocol.h"

namespace {

std::mutex gEventsMutex;
std::vector<std::string> gEvents;
void note(const std::string& e) {
    std::lock_guard<std::mutex> lock(gEventsMutex);
    gEvents.push_back(e);
}
std::vector<std::string> events() {
    std::lock_guard<std::mutex> lock(gEventsMutex);
    return gEvents;
}

struct TestComponent : platform::Object, ATHComponent {
    void initWithContext(ATHContext*) override {}
    std::atomic<int> calls{0};
    std::atomic<bool> ranOnMain{false};
    void hello() {
        ++calls;
        ranOnMain = platform::DispatchQueue::isMainThread();
    }
};
struct EarlyComponent : TestComponent {};
struct LateComponent : TestComponent {};
struct OnDemandComponent : TestComponent {};
struct AfterLaunchComponent : TestComponent {};
struct RacedComponent : TestComponent {};

struct TestMidware : platform::Object, ATHMidware {
    void initWithContext(ATHContext*, const nlohmann::json& config) override { configuration = config; }
    nlohmann::json configuration;
};

std::any value(std::any v) { return v; }

ORVANE_REGISTER_PROTOCOL("ITestEarly");
ORVANE_REGISTER_PROTOCOL("ITestLate");
ORVANE_REGISTER_PROTOCOL("ITestOnDemand");
ORVANE_REGISTER_PROTOCOL("ITestRaced");
ORVANE_REGISTER_CLASS(EarlyComponent, .name = "TestEarlyComponent", .protocols = {"ITestEarly"},
                      .operations = {{"componentName", [](auto&) { return value(std::string("Early")); }},
                                     {"loadType", [](auto&) { return value(1); }},
                                     {"loadPriority", [](auto&) { return value(5u); }}});
ORVANE_REGISTER_CLASS(LateComponent, .name = "TestLateComponent", .protocols = {"ITestLate"},
                      .operations = {{"componentName", [](auto&) { return value(std::string("Late")); }},
                                     {"loadType", [](auto&) { return value(1); }}});
ORVANE_REGISTER_CLASS(OnDemandComponent, .name = "TestOnDemandComponent", .protocols = {"ITestOnDemand"},
                      .operations = {{"componentName", [](auto&) { return value(std::string("OnDemand")); }},
                                     {"loadType", [](auto&) { return value(0); }},
                                     {"loadPriority", [](auto&) { return value(1u); }},
                                     {"__ath_midwareConfigurationForITestMidware", [](auto&) {
                                          return value(nlohmann::json{{"appId", "fb"}});
                                      }}});
ORVANE_REGISTER_CLASS(AfterLaunchComponent, .name = "TestAfterLaunchComponent",
                      .operations = {{"componentName", [](auto&) { return value(std::string("AfterLaunch")); }},
                                     {"loadType", [](auto&) { return value(2); }}});
ORVANE_REGISTER_CLASS(RacedComponent, .name = "TestRacedComponent", .protocols = {"ITestRaced"},
                      .operations = {{"componentName", [](auto&) { return value(std::string("Raced")); }},
                                     {"loadType", [](auto&) { return value(0); }}});
ORVANE_REGISTER_CLASS(TestMidware, .name = "TestMidwareImpl");
ATH_EXPORT_MIDWARE("TestMidwareImpl#ITestMidware");
ATH_EXPORT_MIDWARE("TestMidwareImpl#ITestOtherMidware");
ATH_EXPORT_MIDWARE("TestMidwareImpl#ITestReplacedMidware");

struct ComponentRegistration {
    ComponentRegistration() {
        for (const char* name : {"TestLateComponent", "TestEarlyComponent", "TestOnDemandComponent",
                                 "TestAfterLaunchComponent", "TestRacedComponent"})
            ATHRegisterComponent(platform::Class::named(name));
        for (const char* n : {kATHComponentWillLoad, kATHComponentDidLoad, kATHMidwareWillLoad, kATHMidwareDidLoad})
            platform::NotificationCenter::defaultCenter().addObserver(n, [](const platform::Notification& note_) {
                std::string who =
                    note_.userInfo.value(kATHMidwareNameKey, note_.userInfo.value(kATHComponentNameKey, ""));
                note(note_.name + ":" + who);
            });
    }
} gRegistration;

std::shared_ptr<TestComponent> syncComponent(const std::string& protocol) {
    auto any = ATHContext::componentExecutorFor(protocol, true);
    auto* obj = std::any_cast<platform::ObjectPtr>(&any);
    return obj ? std::dynamic_pointer_cast<TestComponent>(*obj) : nullptr;
}

TEST(ATHContext, LoadTypesPrioritiesProxiesAndMiddlewares) {
    // Before start-up: a load-type-1 component is not made on demand...
    EXPECT_EQ(syncComponent("ITestEarly"), nullptr);
    // ...but a message to its proxy waits for it, and runs on the main queue.
    auto proxyAny = ATHContext::componentExecutorFor("ITestEarly", false);
    auto proxy = std::any_cast<std::shared_ptr<ATHInvocationProxy>>(proxyAny);
    ASSERT_TRUE(proxy->onMain);
    auto hello = [](const platform::ObjectPtr& t) {
        if (auto c = std::dynamic_pointer_cast<TestComponent>(t)) c->hello();
    };
    proxy->invoke(hello);
    proxy->invoke(hello);  // dropped: only the first call is kept

    EXPECT_EQ(ATHContext::midwareForProtocol("ITestMidware"), nullptr);
    ATHContext::initWithLaunchOptions({{"launched", true}});
    EXPECT_EQ(ATHContext::sharedInstance()->launchOptions()["launched"], true);

    const auto e = events();
    const auto late = std::find(e.begin(), e.end(), std::string(kATHComponentWillLoad) + ":TestLateComponent");
    const auto early = std::find(e.begin(), e.end(), std::string(kATHComponentWillLoad) + ":TestEarlyComponent");
    ASSERT_NE(late, e.end());
    ASSERT_NE(early, e.end());
    EXPECT_LT(late, early);  // priority 0 before priority 5

    auto earlyInstance = syncComponent("ITestEarly");
    ASSERT_TRUE(earlyInstance);
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return earlyInstance->calls == 1; }, std::chrono::seconds(5)));
    platform::drainMainQueue();
    EXPECT_EQ(earlyInstance->calls, 1);
    EXPECT_TRUE(earlyInstance->ranOnMain);
}

TEST(ATHContext, OnDemandComponentIsCreatedOnceWithItsMiddlewareFirst) {
    const size_t before = events().size();
    auto first = syncComponent("ITestOnDemand");
    ASSERT_TRUE(first);
    EXPECT_EQ(syncComponent("ITestOnDemand"), first);
    const auto all = events();
    const std::vector<std::string> got(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    EXPECT_EQ(got, (std::vector<std::string>{std::string(kATHMidwareWillLoad) + ":ITestMidware",
                                             std::string(kATHMidwareDidLoad) + ":ITestMidware",
                                             std::string(kATHComponentWillLoad) + ":TestOnDemandComponent",
                                             std::string(kATHComponentDidLoad) + ":TestOnDemandComponent"}));
    auto midware = std::dynamic_pointer_cast<TestMidware>(ATHContext::midwareForProtocol("ITestMidware"));
    ASSERT_TRUE(midware);
    EXPECT_EQ(midware->configuration["appId"], "fb");
    EXPECT_EQ(ATHContext::initMidwareForProtocol("ITestMidware", nullptr), nullptr);  // exists: kept
    EXPECT_EQ(ATHContext::midwareForProtocol("ITestMidware"), midware);
    auto other = ATHContext::initMidwareForProtocol("ITestOtherMidware", {{"k", 1}});
    ASSERT_TRUE(other);
    EXPECT_EQ(ATHContext::initMidwareForProtocol("INoSuchMidware", nullptr), nullptr);
    EXPECT_FALSE(ATHContext::componentExecutorFor("INoSuchProtocol", true).has_value());
}

TEST(ATHContext, ReplacingAMiddlewareLetsTheNextCreationMakeAFreshOne) {
    auto first = ATHContext::initMidwareForProtocol("ITestReplacedMidware", {{"run", 1}});
    ASSERT_TRUE(first);
    std::weak_ptr<platform::Object> weakFirst = first;
    first.reset();
    EXPECT_TRUE(ATHContext::_replaceMidwareForProtocol("ITestReplacedMidware", nullptr));
    EXPECT_TRUE(weakFirst.expired());  // the registry held the only reference
    EXPECT_EQ(ATHContext::midwareForProtocol("ITestReplacedMidware"), nullptr);
    auto second = std::dynamic_pointer_cast<TestMidware>(
        ATHContext::initMidwareForProtocol("ITestReplacedMidware", {{"run", 2}}));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->configuration["run"], 2);
    EXPECT_EQ(ATHContext::midwareForProtocol("ITestReplacedMidware"), second);
    EXPECT_FALSE(ATHContext::_replaceMidwareForProtocol("INoSuchMidware", second));
}

TEST(ATHContext, LoadTypeTwoWaitsForTheFinishedLaunchingNotification) {
    ATHContext::initWithLaunchOptions(nlohmann::json::object());
    ATHContext::eventQueue()->sync([] {});
    EXPECT_EQ(ATHManager::componentForName("AfterLaunch"), nullptr);
    platform::NotificationCenter::defaultCenter().post(kATHApplicationDidFinishLaunching);
    ATHContext::eventQueue()->sync([] {});  // onDelayInit's work is queued before this
    EXPECT_NE(ATHManager::componentForName("AfterLaunch"), nullptr);
}

TEST(ATHContext, NestedCallsOnTheEventQueueRunInline) {
    bool ran = false;
    ATHContext::eventQueue()->sync([&] {
        ATHContext::initWithLaunchOptions(nlohmann::json::object());  // would wait on itself otherwise
        ATHContext::sharedInstance()->setGlobalValue(7, "seven");
        ran = true;
    });
    EXPECT_TRUE(ran);
    EXPECT_EQ(ATHContext::sharedInstance()->globalDictionary()["seven"], 7);
}

// Two proxies of an on-demand component that both arrive before it exists
// each make an instance and run on it; the registry keeps the first made.
TEST(ATHContext, ProxiesArrivingBeforeTheirComponentExistsEachRunOnTheInstanceTheyMade) {
    std::mutex m;
    platform::ObjectPtr mainTarget, eventTarget;
    auto record = [&m](platform::ObjectPtr& slot) {
        return [&m, &slot](const platform::ObjectPtr& t) {
            std::lock_guard<std::mutex> lock(m);
            slot = t;
        };
    };
    auto onMain =
        std::any_cast<std::shared_ptr<ATHInvocationProxy>>(ATHContext::componentExecutorFor("ITestRaced", false));
    ASSERT_TRUE(onMain->onMain);
    std::shared_ptr<ATHInvocationProxy> offMain;
    std::thread([&] {
        offMain =
            std::any_cast<std::shared_ptr<ATHInvocationProxy>>(ATHContext::componentExecutorFor("ITestRaced", false));
    }).join();
    ASSERT_FALSE(offMain->onMain);

    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    ATHContext::eventQueue()->async([released] { released.wait(); });
    offMain->invoke(record(eventTarget));  // its creation waits behind the held event queue
    onMain->invoke(record(mainTarget));
    ASSERT_TRUE(platform::drainMainQueueUntil(
        [&] {
            std::lock_guard<std::mutex> lock(m);
            return mainTarget != nullptr;
        },
        std::chrono::seconds(5)));
    release.set_value();
    ATHContext::eventQueue()->sync([] {});

    std::lock_guard<std::mutex> lock(m);
    ASSERT_TRUE(eventTarget);
    EXPECT_EQ(ATHManager::componentForName("Raced"), mainTarget);  // the first made stays registered
    EXPECT_NE(eventTarget, mainTarget);                            // the later proxy ran on its own instance
    EXPECT_TRUE(std::dynamic_pointer_cast<RacedComponent>(eventTarget));
}

}  // namespace
