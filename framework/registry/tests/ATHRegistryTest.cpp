#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "framework/registry/ATHContext.h"
#include "framework/registry/ATHManager.h"
#include "framework/registry/ATHTypeParser.h"
#include "platform/objc/Protocol.h"

namespace {

class SectionServiceImpl : public platform::Object {};
std::shared_ptr<int> gSharedValue = std::make_shared<int>(42);

ORVANE_REGISTER_CLASS(SectionServiceImpl, .name = "ATHTestSectionServiceImpl",
                      .operations = {
                          {"sharedValue", [](const std::vector<std::any>&) -> std::any { return gSharedValue; }}});
ATH_EXPORT_SERVICE("ATHTestSectionServiceImpl#ITestSectionService");
ATH_EXPORT_SERVICE("ATHTestSectionServiceImpl#ITestGetterService#sharedValue");
ATH_EXPORT_MIDWARE("ATHTestSectionServiceImpl#ITestSectionMidware");
ATH_EXPORT_SERVICE("NoHashInThisEntry");

TEST(ATHRegistry, EntriesOfThisProgramAreRegisteredBeforeMain) {
    auto plain = ATHContext::serviceForProtocol("ITestSectionService");
    ASSERT_TRUE(std::any_cast<platform::Class*>(&plain));
    EXPECT_EQ(std::any_cast<platform::Class*>(plain)->name(), "ATHTestSectionServiceImpl");
    EXPECT_EQ(ATHContext::serviceForProtocolAs<int>("ITestGetterService"), gSharedValue);
    EXPECT_TRUE(ATHManager::midwareWrapperFor("ITestSectionMidware"));
    EXPECT_TRUE(ATHManager::inited());
    EXPECT_FALSE(ATHContext::serviceForProtocol("NoHashInThisEntry").has_value());
    EXPECT_FALSE(ATHContext::serviceForProtocol("IUnknownProtocol").has_value());
}

// The reader hands every string of a section on, in section order; an entry
// without a "#" has one part, which the registration then passes over.
TEST(ATHRegistry, SectionStringsAreReadWholeAndSplitAtEveryHash) {
    std::vector<std::string> strings;
    for (const auto& image : platform::loadedImages())
        if (image.name.empty()) strings = ATHReadSectionData(kATHBridgeServSection, image);
    auto at = [&](const std::string& text) {
        return std::find(strings.begin(), strings.end(), text) - strings.begin();
    };
    const auto plain = at("ATHTestSectionServiceImpl#ITestSectionService");
    const auto getter = at("ATHTestSectionServiceImpl#ITestGetterService#sharedValue");
    const auto lonely = at("NoHashInThisEntry");
    ASSERT_LT(plain, std::ssize(strings));
    ASSERT_LT(getter, std::ssize(strings));
    ASSERT_LT(lonely, std::ssize(strings));

    std::vector<std::vector<std::string>> parts;
    for (const auto& image : platform::loadedImages())
        if (image.name.empty())
            ATHBreakupSectionData(kATHBridgeServSection, image,
                                  [&](const std::vector<std::string>& entry) { parts.push_back(entry); });
    ASSERT_EQ(parts.size(), strings.size());
    EXPECT_EQ(parts[lonely], std::vector<std::string>{"NoHashInThisEntry"});
    EXPECT_EQ(parts[getter],
              (std::vector<std::string>{"ATHTestSectionServiceImpl", "ITestGetterService", "sharedValue"}));
}

TEST(ATHRegistry, ServiceEntryRules) {
    ATHRegisterSectionEntries({"ATHTestSectionServiceImpl#IFourParts#a#b", "Missing#IMissingClass",
                               std::string("Bad\xff#IBadUtf8"), "Lonely"},
                              {}, {});
    EXPECT_FALSE(ATHManager::serviceFor("IFourParts"));
    EXPECT_TRUE(ATHManager::serviceFor("IMissingClass"));
    EXPECT_FALSE(ATHContext::serviceForProtocol("IMissingClass").has_value());  // no such class: null
    EXPECT_FALSE(ATHManager::serviceFor("IBadUtf8"));
    // The ignored four-part entry does not block a later valid one.
    ATHRegisterSectionEntries({"ATHTestSectionServiceImpl#IFourParts#"}, {}, {});
    auto svc = ATHManager::serviceFor("IFourParts");
    ASSERT_TRUE(svc);
    EXPECT_EQ(svc->getService, "");
    try {
        ATHRegisterSectionEntries({"Other#IFourParts"}, {}, {});
        FAIL() << "a second export must be refused";
    } catch (const ATHLoaderError& e) {
        EXPECT_STREQ(e.what(), "Service [IFourParts] should only be export once!");
    }
}

TEST(ATHRegistry, LaterMiddlewareEntryReplacesEarlierOne) {
    ATHRegisterSectionEntries(
        {}, {"First#IReplacedMidware", "ATHTestSectionServiceImpl#IReplacedMidware#extra", "NoProto"}, {});
    auto wrapper = ATHManager::midwareWrapperFor("IReplacedMidware");
    ASSERT_TRUE(wrapper);
    EXPECT_EQ(wrapper->className, "ATHTestSectionServiceImpl");
    EXPECT_EQ(ATHManager::midwareWrapperFor("NoProto"), nullptr);
}

class BoundThing : public platform::Object {};
class BindTarget : public platform::Object {};
std::vector<platform::ObjectPtr> gHanded;
ORVANE_REGISTER_CLASS(BoundThing, .name = "ATHTestFoo");
ORVANE_REGISTER_CLASS(BindTarget, .name = "ATHTestBar",
                      .operations = {{"current", [](const std::vector<std::any>&) -> std::any { return {}; }},
                                     {"setcurrent", [](const std::vector<std::any>& args) -> std::any {
                                          gHanded.push_back(std::any_cast<platform::ObjectPtr>(args.at(0)));
                                          return {};
                                      }}});

TEST(ATHRegistry, AutoBindingHandsNewInstancesToTheTargetOnce) {
    ATHRegisterSectionEntries({}, {}, {"current#ATHTestFoo#/src/App/ATHTestBar.source", "too#few"});
    ATHManager::processBindings();  // a second run installs nothing twice
    auto instance = platform::Class::named("ATHTestFoo")->create();
    ASSERT_EQ(gHanded.size(), 1u);
    EXPECT_EQ(gHanded[0], instance);
    EXPECT_THROW(ATHRegisterSectionEntries({}, {}, {"current#NoSuchClass#/x/ATHTestBar.m"}), ATHLoaderError);
    EXPECT_THROW(ATHRegisterSectionEntries({}, {}, {"current#ATHTestFoo#/x/NoTarget.m"}), ATHLoaderError);
    EXPECT_THROW(ATHRegisterSectionEntries({}, {}, {"other#ATHTestFoo#/x/ATHTestBar.m"}), ATHLoaderError);
}

class BindBase : public platform::Object {};
class BindItemTarget : public platform::Object {};
std::vector<platform::ObjectPtr> gItems;
ORVANE_REGISTER_CLASS(BindBase, .name = "ATHTestBindBase");
// A subclass that makes its instances through its superclass's factory.
[[maybe_unused]] platform::Class* const gBindSub =
    platform::Class::registerClass(platform::ClassSpec{.name = "ATHTestBindSub", .superclass = "ATHTestBindBase"});
ORVANE_REGISTER_CLASS(BindItemTarget, .name = "ATHTestBindItemTarget",
                      .operations = {{"item", [](const std::vector<std::any>&) -> std::any { return {}; }},
                                     {"setitem", [](const std::vector<std::any>& args) -> std::any {
                                          gItems.push_back(std::any_cast<platform::ObjectPtr>(args.at(0)));
                                          return {};
                                      }}});

TEST(ATHRegistry, SubclassOfABoundClassIsNotBoundUnlessRegisteredItself) {
    ATHRegisterSectionEntries({}, {}, {"item#ATHTestBindBase#/src/ATHTestBindItemTarget.m"});
    auto base = platform::Class::named("ATHTestBindBase")->create();
    ASSERT_EQ(gItems.size(), 1u);
    EXPECT_EQ(gItems[0], base);
    // Allocated through the bound superclass, but looked up under its own
    // name, under which nothing is registered.
    auto sub = platform::Class::named("ATHTestBindSub")->create();
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->objectClass()->name(), "ATHTestBindSub");
    EXPECT_EQ(gItems.size(), 1u);
}

// The context adds components from its event queue while other threads look
// them up: a lookup sees either nothing or the instance added under the name.
TEST(ATHRegistry, ComponentLookupsWhileAnotherThreadAddsComponents) {
    constexpr int kCount = 4000;
    std::vector<platform::ObjectPtr> made;
    for (int i = 0; i < kCount; ++i) made.push_back(std::make_shared<platform::Object>());
    std::atomic<bool> adding{true};
    std::thread adder([&] {
        for (int i = 0; i < kCount; ++i) ATHManager::addComponent(made[i], "ATHTestRace" + std::to_string(i));
        adding = false;
    });
    int wrong = 0;
    while (adding) {
        for (int i = 0; i < kCount; i += 97) {
            auto found = ATHManager::componentForName("ATHTestRace" + std::to_string(i));
            if (found && found != made[i]) ++wrong;
        }
        if (auto all = ATHManager::allComponents())
            for (const auto& c : *all)
                if (!c) ++wrong;
    }
    adder.join();
    EXPECT_EQ(wrong, 0);
    for (int i = 0; i < kCount; i += 97)
        EXPECT_EQ(ATHManager::componentForName("ATHTestRace" + std::to_string(i)), made[i]);
}

class LateBound : public platform::Object {};
class LateTarget : public platform::Object {};
std::atomic<int> gLateHanded{0};
ORVANE_REGISTER_CLASS(LateBound, .name = "ATHTestLateBound");
ORVANE_REGISTER_CLASS(LateTarget, .name = "ATHTestLateTarget",
                      .operations = {{"late", [](const std::vector<std::any>&) -> std::any { return {}; }},
                                     {"setlate", [](const std::vector<std::any>&) -> std::any {
                                          ++gLateHanded;
                                          return {};
                                      }}});

// Services, middleware and bindings are written only while images are read;
// their lookups (the logger's from every thread) take no lock, so they go on
// while another thread holds the manager's monitor (the context adding a
// component wrapper or instance).
TEST(ATHRegistry, ServiceLookupsDoNotWaitForTheManagersLock) {
    ATHRegisterSectionEntries({"ATHTestSectionServiceImpl#ATHTestUnlockedService"},
                              {"ATHTestSectionServiceImpl#ATHTestUnlockedMidware"},
                              {"late#ATHTestLateBound#/src/ATHTestLateTarget.m"});
    std::atomic<bool> held{false}, looked{false}, letGoFirst{false};
    std::thread holder([&] {
        std::lock_guard<std::recursive_mutex> lock(ATHManager::sharedInstance().lock());
        held = true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!looked && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        letGoFirst = !looked;
    });
    while (!held) std::this_thread::yield();
    const int before = gLateHanded;
    auto service = ATHManager::serviceFor("ATHTestUnlockedService");
    auto midware = ATHManager::midwareWrapperFor("ATHTestUnlockedMidware");
    const bool inited = ATHManager::inited();
    auto made = platform::Class::named("ATHTestLateBound")->create();
    looked = true;
    holder.join();
    EXPECT_FALSE(letGoFirst) << "the lookups waited for the lock";
    ASSERT_TRUE(service);
    EXPECT_EQ(service->className, "ATHTestSectionServiceImpl");
    ASSERT_TRUE(midware);
    EXPECT_EQ(midware->className, "ATHTestSectionServiceImpl");
    EXPECT_TRUE(inited);
    ASSERT_TRUE(made);
    EXPECT_EQ(gLateHanded.load(), before + 1);
}

TEST(ATHTypeParser, DeclaredTypesBecomeClassNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"NSArray<NSString *> *", "NSStringArray"},
        {"NSDictionary<NSString *, id> *", "NSDictionary"},
        {"NSDictionary<NSString *, Foo *> *", "FooDictionary"},
        {"NSSet<id>", "NSSet"},
        {"ns::Foo &", "ns::Foo"},
        {"Wrapper<Inner *> *", "Wrapper"},
    };
    for (const auto& [text, expected] : cases) {
        const char* cursor = text;
        EXPECT_EQ(ATHParseType(cursor), std::optional<std::string>(expected)) << text;
    }
    const char* bad = "3abc";
    EXPECT_FALSE(ATHParseType(bad));
    const char* dangling = "A::";
    std::string out = "unchanged";
    EXPECT_FALSE(ATHParseArgumentIdentifier(dangling, out));
    EXPECT_EQ(out, "unchanged");
    const char* single = "A:B";
    EXPECT_TRUE(ATHParseArgumentIdentifier(single, out));
    EXPECT_EQ(out, "A");
}

}  // namespace
