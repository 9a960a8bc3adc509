#include <gtest/gtest.h>

#include <atomic>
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

// An image read later (a library loaded at run time) adds its services,
// middleware and bindings on the loading thread while other threads look
// them up and allocate bound classes: a lookup sees either nothing or the
// entry the image declared, and an allocation gives its instance.
TEST(ATHRegistry, ServiceLookupsWhileALaterImageIsRead) {
    constexpr int kCount = 4000;
    std::vector<std::string> services, midwares;
    for (int i = 0; i < kCount; ++i) {
        services.push_back("ATHTestSectionServiceImpl#ATHTestLateService" + std::to_string(i));
        midwares.push_back("ATHTestSectionServiceImpl#ATHTestLateMidware" + std::to_string(i));
    }
    std::atomic<bool> reading{true};
    std::thread loader([&] {
        for (int i = 0; i < kCount; i += 100)
            ATHRegisterSectionEntries({services.begin() + i, services.begin() + i + 100},
                                      {midwares.begin() + i, midwares.begin() + i + 100},
                                      {"late#ATHTestLateBound#/src/ATHTestLateTarget.m"});
        reading = false;
    });
    int wrong = 0;
    while (reading) {
        for (int i = 0; i < kCount; i += 97) {
            auto service = ATHManager::serviceFor("ATHTestLateService" + std::to_string(i));
            if (service && service->className != "ATHTestSectionServiceImpl") ++wrong;
            auto midware = ATHManager::midwareWrapperFor("ATHTestLateMidware" + std::to_string(i));
            if (midware && midware->className != "ATHTestSectionServiceImpl") ++wrong;
        }
        auto made = platform::Class::named("ATHTestLateBound")->create();
        if (!made || made->objectClass()->name() != "ATHTestLateBound") ++wrong;
    }
    loader.join();
    EXPECT_EQ(wrong, 0);
    for (int i = 0; i < kCount; i += 97) {
        EXPECT_TRUE(ATHManager::serviceFor("ATHTestLateService" + std::to_string(i))) << i;
        EXPECT_TRUE(ATHManager::midwareWrapperFor("ATHTestLateMidware" + std::to_string(i))) << i;
    }
    // Bound once the first of the image's parts was read: a new instance
    // reaches the target.
    const int before = gLateHanded;
    ASSERT_TRUE(platform::Class::named("ATHTestLateBound")->create());
    EXPECT_GT(gLateHanded.load(), before);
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
