#include <gtest/gtest.h>
#include <sys/time.h>

#include "analytics/base/FileHelper.h"
#include "analytics/base/StatvoDeviceInfoHelper.h"
#include "analytics/sdk/tests/SdkTestSupport.h"
#include "platform/foundation/Bundle.h"

using namespace statvo;
using orvane::testing::AnalyticsPeer;

namespace {

class SdkConfig : public ::testing::Test {
protected:
    std::filesystem::path saved(const std::string& name) { return env.home.dir.path() / "caches" / "statvo" / name; }
    std::string configKey() { return StatvoSettings::shared().configKeyText; }
    test::SdkHome env;
    std::shared_ptr<OSXStatvoSDK> sdk = env.makeSdk();
};

TEST_F(SdkConfig, EnvelopeOpensOnlyWhenEverythingHolds) {
    nlohmann::json payload = {{"enable", 1}};
    auto good = AnalyticsPeer::sealConfig(payload, "1700000000", "", configKey());
    EXPECT_EQ(OSXStatvoSDK::resolveData(good), std::optional<nlohmann::json>(payload));
    auto numericTime = nlohmann::json::parse(good);
    numericTime["time"] = 1700000000;  // the printed form of a number takes part alike
    EXPECT_EQ(OSXStatvoSDK::resolveData(numericTime.dump()), std::optional<nlohmann::json>(payload));
    auto wrongTime = nlohmann::json::parse(good);
    wrongTime["time"] = "1700000001";
    const std::string cases[] = {"not json",       "[1]",
                                 R"({"code":1})",  R"({"data":"@@@","time":"1"})",
                                 wrongTime.dump(), AnalyticsPeer::sealConfig(payload, "1", "", "otherkey!")};
    for (const auto& c : cases) EXPECT_FALSE(OSXStatvoSDK::resolveData(c)) << c;
}

TEST_F(SdkConfig, OnlineParametersAreAlwaysAskedForAndAnnounced) {
    env.start(sdk);
    env.peer.setConfig("/api/getOnlineConfig", {{"onlineParams", {{"beauty", "on"}}}}, "1700000000", "lm-1");
    std::vector<nlohmann::json> announced;
    auto& center = platform::NotificationCenter::defaultCenter();
    platform::ScopedObserver obs(center,
                                 center.addObserver(kOnlineConfigNotification, [&](const platform::Notification& n) {
                                     EXPECT_TRUE(platform::DispatchQueue::isMainThread());
                                     announced.push_back(n.userInfo[kOnlineConfigKey]);
                                 }));
    ASSERT_TRUE(sdk->flush(std::chrono::seconds(2)));
    sdk->updateOnlineConfigs();
    ASSERT_TRUE(env.drainUntil([&] { return announced.size() == 1; }));
    EXPECT_EQ(announced[0], (nlohmann::json{{"beauty", "on"}}));
    EXPECT_TRUE(std::filesystem::exists(saved("onLineConfigs")));
    sdk->updateOnlineConfigs();  // right after the save: asked again, with the saved copy's mark
    ASSERT_TRUE(env.drainUntil([&] { return announced.size() == 2; }));
    auto requests = env.peer.configRequests("/api/getOnlineConfig");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].query, "appkey=0123456789abcdef0123456789abcdef");
    EXPECT_EQ(requests[1].query, "appkey=0123456789abcdef0123456789abcdef&lastModifiedTime=lm-1&sys=0");
    // No cache sits between us and the service: the request carries only the client's own headers.
    for (const auto& r : requests) {
        EXPECT_FALSE(r.hasHeader("Cache-Control")) << r.header("Cache-Control");
        EXPECT_FALSE(r.hasHeader("Pragma"));
    }
    EXPECT_EQ(sdk->getConfigParams("beauty"), std::optional<nlohmann::json>("on"));
    // A new facade reads the saved copy.
    auto other = env.makeSdk();
    EXPECT_EQ(other->getConfigs(), std::optional<nlohmann::json>(nlohmann::json{{"beauty", "on"}}));
}

TEST_F(SdkConfig, SdkListIsCachedForADayAndReportsFoundComponents) {
    auto bundleName = platform::Bundle::name();
    auto found = OSXStatvoSDK::libPath() / "Caches" / bundleName / "a.so";
    std::filesystem::create_directories(found.parent_path());
    env.home.dir.write(std::filesystem::relative(found, env.home.dir.path()), "x");
    nlohmann::json list = {{"enable", 1},
                           {"sdkListConfig",
                            {{{"sdkName", "libA"}, {"sdkFileName", "Library/Caches/*/a.so"}},
                             {{"sdkName", "libB"}, {"sdkFileName", "Documents/missing.so"}}}}};
    env.peer.setConfig("/api/getSdkListConfig", list, "1700000000", "lm-7");
    env.start(sdk);
    sdk->reportSDKList("first");
    ASSERT_TRUE(env.drainUntil([&] { return env.peer.reportsWithAct("mbsdksdklist").size() == 1; }));
    auto r = env.peer.reportsWithAct("mbsdksdklist").at(0);
    EXPECT_EQ(AnalyticsPeer::unbase64(r.param("applist")), std::optional<std::string>("libA"));
    EXPECT_EQ(r.param("uid"), "42");
    sdk->reportSDKList("first");  // same day, same argument: nothing
    // A copy 10 hours old serves without a request.
    auto clock = std::make_shared<platform::FakeClock>(platform::Clock::system()->nowWallMs());
    platform::ScopedClock scoped(clock);
    test::ageFile(*clock, saved("sdklist"), 10 * 3600);
    ASSERT_TRUE(env.drainUntil([&] {
        sdk->reportSDKList("second");
        return env.peer.reportsWithAct("mbsdksdklist").size() == 2;
    }));
    EXPECT_EQ(env.peer.configRequests("/api/getSdkListConfig").size(), 1u);
    // One 25 hours old is asked for again, with its mark.
    test::ageFile(*clock, saved("sdklist"), 25 * 3600);
    sdk->reportSDKList("third");
    ASSERT_TRUE(env.drainUntil([&] { return env.peer.reportsWithAct("mbsdksdklist").size() == 3; }));
    auto requests = env.peer.configRequests("/api/getSdkListConfig");
    EXPECT_EQ(requests.back().query, "sys=3&dy=c&lastModifiedTime=lm-7&sys=0");
}

TEST_F(SdkConfig, FailedFetchesAndRefusedAnswers) {
    nlohmann::json first = {{"enable", 1}};
    FileHelper::writeData(AnalyticsPeer::sealConfig(first, "5", "lm", configKey()), "applist");
    auto clock = std::make_shared<platform::FakeClock>(platform::Clock::system()->nowWallMs());
    platform::ScopedClock scoped(clock);
    test::ageFile(*clock, saved("applist"), 2 * 86400);
    std::string address = env.peer.baseUrl() + "/api/getAppConfig?sys=3";
    // Status 200 with code 0: the saved copy stays and serves.
    env.peer.setConfig("/api/getAppConfig", {{"enable", 0}}, "6", "lm2", 0);
    EXPECT_EQ(sdk->getStatvoConfigsAtAddress(address, "applist", 86400), std::optional<nlohmann::json>(first));
    // A "code" that is not the number 1 keeps nothing, whatever its kind.
    for (const char* code : {R"("1")", "null", "[1]", "1.5", R"({"a":1})"}) {
        nlohmann::json body =
            nlohmann::json::parse(AnalyticsPeer::sealConfig({{"enable", 0}}, "6", "lm2", configKey()));
        body["code"] = nlohmann::json::parse(code);
        env.peer.http().respond("GET", "/api/getAppConfig", orvane::testing::HttpResponse::json(body.dump()));
        EXPECT_EQ(sdk->getStatvoConfigsAtAddress(address, "applist", 86400), std::optional<nlohmann::json>(first))
            << code;
    }
    // A failing service gives nothing, even with a stale copy at hand.
    env.peer.setConfig("/api/getAppConfig", {{"enable", 0}}, "6", "lm2", 1, 500);
    EXPECT_FALSE(sdk->getStatvoConfigsAtAddress(address, "applist", 86400));
    EXPECT_EQ(OSXStatvoSDK::resolveData(*FileHelper::readFromFile("applist")), std::optional<nlohmann::json>(first));
}

TEST_F(SdkConfig, OnceADayReportsAndTheListGate) {
    env.start(sdk);
    ASSERT_TRUE(env.waitReports(sdk, 1));
    sdk->reportDevice("dev");
    ASSERT_TRUE(env.drainUntil([&] { return env.peer.reportsWithAct("mbsdkdevice").size() == 1; }));
    auto device = env.peer.reportsWithAct("mbsdkdevice").at(0);
    EXPECT_EQ(device.param("cpunum"), std::to_string(StatvoDeviceInfoHelper::cpuCount()));
    EXPECT_EQ(device.param("memory"), std::to_string(StatvoDeviceInfoHelper::sysPhysmem()));
    EXPECT_TRUE(device.has("sjp"));  // in the full-report set
    sdk->reportDevice("dev");
    sdk->reportDevice(std::nullopt);
    sdk->reportDevice("other");
    ASSERT_TRUE(env.drainUntil([&] { return env.peer.reportsWithAct("mbsdkdevice").size() == 2; }));
    ASSERT_TRUE(env.waitReports(sdk, 3));
    EXPECT_EQ(env.peer.reportsWithAct("mbsdkdevice").size(), 2u);

    EXPECT_TRUE(sdk->needToReportInstallApp());
    EXPECT_FALSE(sdk->needToReportInstallApp());
    env.peer.setConfig("/api/getAppConfig", {{"enable", 1}}, "1", "");
    sdk->reportInstallApp(1);  // within a day of the gate: nothing
    FileHelper::writeData(nlohmann::json{{"time", 0}}.dump(), "listreportDate");
    sdk->reportInstallApp(1);
    ASSERT_TRUE(env.drainUntil([&] { return env.peer.configRequests("/api/getAppConfig").size() == 1; }));
}

TEST(SdkPaths, ConfiguredPathsResolveUnderTheUsersFolders) {
    test::StatvoHome home;
    std::string name = platform::Bundle::name();
    EXPECT_EQ(OSXStatvoSDK::getFullPathByName("Library/Caches/*/data"),
              OSXStatvoSDK::libPath().string() + "/Caches/" + name + "/data");
    EXPECT_EQ(OSXStatvoSDK::getFullPathByName("~/Documents/x"), OSXStatvoSDK::docPath().string() + "/x");
    EXPECT_EQ(OSXStatvoSDK::getFullPathByName("/tmp/y"), OSXStatvoSDK::tmpPath().string() + "/y");
    EXPECT_EQ(OSXStatvoSDK::getFullPathByName("/opt/none"), "");
    EXPECT_FALSE(OSXStatvoSDK::pathOk("/opt/none"));
}

}  // namespace
