#include <gtest/gtest.h>

#include <regex>

#include "analytics/base/StatvoApplication.h"
#include "analytics/base/StatvoNetworkInfo.h"
#include "analytics/base/StatvoUtils.h"
#include "analytics/sdk/tests/SdkTestSupport.h"
#include "platform/foundation/Clock.h"
#include "testing/CommaLocale.h"

using namespace statvo;
using orvane::testing::AnalyticsPeer;
using orvane::testing::CollectedReport;

namespace {

const std::vector<std::string> kCommon{"act",    "time", "sys",       "imei", "mac",    "ver", "from",
                                       "appkey", "guid", "sessionid", "net",  "sdkver", "key"};
const std::vector<std::string> kExtras{"sjp", "sjm", "mbos", "mbl", "ntm", "idfv"};

std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

class SdkLife : public ::testing::Test {
protected:
    void post(const char* name) { platform::NotificationCenter::defaultCenter().post(name); }
    CollectedReport only(const std::string& act) {
        auto r = env.peer.reportsWithAct(act);
        EXPECT_EQ(r.size(), 1u) << act;
        return r.empty() ? CollectedReport{} : r.front();
    }
    std::shared_ptr<platform::FakeClock> clock = std::make_shared<platform::FakeClock>(1750000000000);
    platform::ScopedClock scoped{clock};
    test::SdkHome env;
};

TEST_F(SdkLife, AWholeRunReachesTheCollectorInTheShapesOfEachReport) {
    auto sdk = env.makeSdk();
    env.start(sdk);
    ASSERT_TRUE(env.waitReports(sdk, 1));  // first run on this machine: install report
    clock->advance(500);
    post(kNSApplicationDidFinishLaunchingNotification);
    clock->advance(1000);
    post(kNSApplicationDidBecomeActiveNotification);  // 1.5 s after the launch step: the launch itself
    sdk->reportLoginEvent(42);
    nlohmann::json moreinfo = {{"act_type", "click"}, {"platform", "2"}};
    sdk->reportStatisticContent("pcsdkprotocol", {{"eventid", "meeting_join"}, {"moreinfo", moreinfo.dump()}});
    sdk->enterPage(42, "home");
    sdk->leavePageId("home", "list", "from=menu", false);
    clock->advance(250);
    sdk->enterPage(42, "list");
    sdk->leavePageId("list", "detail", "", false);
    clock->advance(100);
    sdk->enterPage(42, "detail");
    clock->advance(10000);
    post(kNSApplicationWillTerminateNotification);  // waits for the launch report to be stored
    ASSERT_TRUE(env.waitReports(sdk, 8));

    for (const auto& r : env.peer.reports()) {
        EXPECT_TRUE(r.keyValid) << r.act();
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.param("appkey"), "0123456789abcdef0123456789abcdef");
        EXPECT_EQ(r.param("ver"), "1.2.3");
        EXPECT_EQ(r.param("from"), "Mac-Official");
        EXPECT_EQ(r.param("net"), "3");
    }
    auto install = only("mbsdkinstall");
    EXPECT_EQ(install.keys, join({kCommon, kExtras, {"new"}}));
    EXPECT_EQ(install.param("new"), "1");
    auto run = only("mbsdkrun");
    EXPECT_EQ(run.keys, join({kCommon, kExtras, {"uid"}}));
    EXPECT_EQ(run.param("uid"), "42");
    auto doReport = only("mbsdkdo");
    EXPECT_EQ(doReport.keys, join({kCommon, kExtras, {"uid"}}));
    auto login = only("mbsdklogin");
    EXPECT_EQ(login.keys, join({kCommon, {"uid"}}));
    EXPECT_EQ(login.param("uid"), "42");
    auto content = only("pcsdkprotocol");
    EXPECT_EQ(content.param("eventid"), "meeting_join");
    EXPECT_EQ(nlohmann::json::parse(content.param("moreinfo")), moreinfo);
    // A new activation starts a new session: the run and do reports share it,
    // the install report (before it) does not.
    EXPECT_EQ(run.param("sessionid"), doReport.param("sessionid"));
    EXPECT_NE(install.param("sessionid"), run.param("sessionid"));
    EXPECT_TRUE(std::regex_match(run.param("sessionid"), std::regex("[0-9a-f]{32}")));

    auto pages = env.peer.reportsWithAct("mbsdkpage");
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].keys, join({kCommon, {"uid", "page"}}));
    std::string start = std::to_string(1750000000000 + 1500);
    EXPECT_EQ(pages[0].param("page"), "home:list:" + start + ":0:250:from%3Dmenu");
    EXPECT_EQ(pages[1].param("page"), "list:detail:" + std::to_string(1750000000000 + 1750) + ":0:100:");

    auto launch = only("mbsdklaunch");
    EXPECT_EQ(launch.keys, join({kCommon, {"uid", "appa"}}));
    // stime : ftime (first run: 0) : ltime : dtime : page chain
    EXPECT_EQ(launch.param("appa"), std::to_string(1750000000000) + ":0:11850:500:home%3Blist");
    EXPECT_EQ(AnalyticsPeer::percentDecode(launch.param("appa").substr(launch.param("appa").rfind(':') + 1)),
              "home;list");

    // The next run of the same version sends no install report; its launch
    // report starts a new page chain and measures the time since the last exit.
    ASSERT_TRUE(env.waitDelivered(sdk));  // the collector records a report before the client hears the answer
    sdk.reset();
    Transport::resetSharedObject();
    env.peer.clearReports();
    clock->advance(60000);
    auto second = env.makeSdk();
    env.start(second);
    clock->advance(1000);
    post(kNSApplicationDidBecomeActiveNotification);
    clock->advance(1000);
    post(kNSApplicationWillTerminateNotification);
    ASSERT_TRUE(env.waitReports(second, 3));
    EXPECT_TRUE(env.peer.reportsWithAct("mbsdkinstall").empty());
    auto appa = only("mbsdklaunch").param("appa");
    EXPECT_EQ(appa, std::to_string(1750000000000 + 71850) + ":60000:2000:0:");

    // A new version is an update: install report "0".
    ASSERT_TRUE(env.waitDelivered(second));
    second.reset();
    Transport::resetSharedObject();
    env.peer.clearReports();
    auto third = env.makeSdk();
    env.start(third, "1.3.0");
    ASSERT_TRUE(env.waitReports(third, 1));
    EXPECT_EQ(only("mbsdkinstall").param("new"), "0");
}

TEST_F(SdkLife, LaterActivationRestartsTheLaunchClockAndSendsRunAndDo) {
    auto sdk = env.makeSdk();
    env.start(sdk);
    clock->advance(3000);
    post(kNSApplicationDidBecomeActiveNotification);
    ASSERT_TRUE(env.waitReports(sdk, 3));
    auto snap = sdk->snapshot();
    EXPECT_EQ(snap.appa_stime, 1750000003.0);
    EXPECT_EQ(snap.appa_dtime, 0);
    EXPECT_TRUE(snap.isReportDoCycleStarted);
    EXPECT_TRUE(env.home.writer->has("Report Do Too Fast."));
    clock->advance(100000);
    post(kNSApplicationDidBecomeActiveNotification);
    ASSERT_TRUE(env.waitReports(sdk, 5));
    EXPECT_EQ(env.peer.reportsWithAct("mbsdkdo").size(), 2u);
    // One tick of the cycle, 100 s after the last do report: too fast.
    sdk->getOSXStatvoSDKQueue()->async([sdk] { sdk->startReportDoCycle(); });
    clock->advance(900000);
    StatvoApplication::setActive(false);
    sdk->getOSXStatvoSDKQueue()->async([sdk] { sdk->startReportDoCycle(); });
    ASSERT_TRUE(env.drainUntil([&] { return env.home.writer->has("App is not in active state"); }));
    StatvoApplication::setActive(true);
    sdk->getOSXStatvoSDKQueue()->async([sdk] { sdk->startReportDoCycle(); });
    ASSERT_TRUE(env.waitReports(sdk, 6));
    EXPECT_EQ(env.peer.reportsWithAct("mbsdkdo").size(), 3u);
}

TEST_F(SdkLife, PageStateResetsOnMismatches) {
    auto sdk = env.makeSdk();
    env.start(sdk);
    sdk->enterPage(1, "home");
    sdk->leavePageId("home", "detail", 7, false);  // a parameter of another kind is stored empty
    auto snap = sdk->snapshot();
    EXPECT_EQ(snap.nextPageId, "detail");
    EXPECT_EQ(snap.currentPageParm, "");
    sdk->enterPage(1, "list");  // not the announced destination
    snap = sdk->snapshot();
    EXPECT_EQ(snap.currentPageId, "list");
    EXPECT_EQ(snap.nextPageId, "");
    sdk->leavePageId("other", "x", "", false);
    snap = sdk->snapshot();
    EXPECT_EQ(snap.currentPageId, "");
    sdk->leavePageId("list", 5, "", false);
    sdk->enterPage(1, 9);
    ASSERT_TRUE(sdk->flush(std::chrono::seconds(2)));
    EXPECT_TRUE(env.home.writer->has("Statvo The Page Enter No Match Leave"));
    EXPECT_TRUE(env.home.writer->has("Statvo The Page Leave No Match Enter"));
    EXPECT_TRUE(env.home.writer->has("destPageId not valid"));
    EXPECT_TRUE(env.home.writer->has("pageId not valid"));
    EXPECT_TRUE(env.peer.reportsWithAct("mbsdkpage").empty());
}

// "No destination announced" and "no current page" are states of their own:
// an empty page id does not match them, but it is a page like any other once
// it is entered or announced.
TEST_F(SdkLife, EmptyPageIdMatchesOnlyWhatWasEnteredOrAnnounced) {
    auto sdk = env.makeSdk();
    env.start(sdk);
    sdk->enterPage(1, "");                        // nothing was announced
    sdk->leavePageId("nowhere", "x", "", false);  // clears the page state
    sdk->leavePageId("", "list", "", false);      // no page is current
    sdk->enterPage(1, "list");                    // so list was never announced
    auto snap = sdk->snapshot();
    EXPECT_EQ(snap.currentPageId, "list");
    EXPECT_EQ(snap.pageChangeSequence, "");
    sdk->leavePageId("list", "", "", false);  // the empty id announced as the destination
    clock->advance(250);
    sdk->enterPage(1, "");
    ASSERT_TRUE(env.waitReports(sdk, 2));  // install and one page report
    ASSERT_TRUE(env.waitDelivered(sdk));
    auto pages = env.peer.reportsWithAct("mbsdkpage");
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].param("page"), "list::" + std::to_string(1750000000000) + ":0:250:");
    EXPECT_EQ(sdk->snapshot().pageChangeSequence, "list");
    EXPECT_EQ(env.home.writer->count("Statvo The Page Enter No Match Leave"), 2u);
    EXPECT_EQ(env.home.writer->count("Statvo The Page Leave No Match Enter"), 2u);
}

TEST_F(SdkLife, ReportOperationsFillTheirEvents) {
    auto sdk = env.makeSdk();
    sdk->appStartLaunchWithAppKey(12345, "OrvaneMac", nlohmann::json::array(), "c", env.delegate);
    sdk->reportCountEvent(1, "half", 0.5, "p");
    sdk->reportCountEvent(1, "big", 1000000, nullptr, nlohmann::json{{"k", "v"}});
    sdk->reportTimesEvent(1, "t", "p");
    sdk->reportErrorEvent(1, "e1", "bad thing", 3);
    sdk->reportStatisticContent("arr", nlohmann::json::array({1, 2}));
    sdk->reportPushToken("x");
    sdk->reportPushToken("\xC3\xA9");  // one character in two bytes
    sdk->reportPushToken("xy");
    sdk->reportCustomContent(1, 5, nullptr);
    sdk->reportSuccess(1, "a", "b", 4000000000u, "p");
    sdk->reportFailure(1, "a", "b", "500", "oops", "p");
    sdk->reportStatisticContentWithNoComm("nocomm", {{"x", "1"}});
    ASSERT_TRUE(env.waitReports(sdk, 11));  // install + ten
    auto events = env.peer.reportsWithAct("mbsdkevent");
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].param("event"), "half:0:0.5:p:");
    EXPECT_EQ(events[1].param("event"), "big:0:1e%2B06::k%3Dv%3D1");
    EXPECT_EQ(events[2].param("event"), "t:1:1:p:");
    EXPECT_EQ(events[0].param("appkey"), "");  // a number is no key
    EXPECT_EQ(events[0].param("ver"), StatvoUtils::defaultAppVersion());
    auto error = env.peer.reportsWithAct("mbsdkerror").at(0);
    EXPECT_EQ(error.param("eid"), "e1");
    EXPECT_EQ(error.param("emsg"), "bad thing");
    EXPECT_EQ(error.param("parm"), "");
    auto arr = env.peer.reportsWithAct("arr").at(0);
    EXPECT_EQ(arr.keys.back(), "key");
    EXPECT_EQ(env.peer.reportsWithAct("mbsdkpush").size(), 1u);
    auto custom = env.peer.reportsWithAct("mbsdkreport").at(0);
    EXPECT_FALSE(custom.has("type"));
    EXPECT_TRUE(custom.has("content"));
    EXPECT_EQ(custom.param("content"), "");
    EXPECT_TRUE(env.home.writer->has("ParedNSStringDict value not string"));
    EXPECT_EQ(env.peer.reportsWithAct("mbsdksuccess").at(0).param("duration"), "4000000000");
    EXPECT_EQ(env.peer.reportsWithAct("mbsdkfailure").at(0).param("failmsg"), "oops");
    auto nocomm = env.peer.reportsWithAct("nocomm").at(0);
    std::vector<std::string> shortKeys{"act", "time", "appkey", "sessionid", "key", "x"};
    EXPECT_EQ(nocomm.keys, shortKeys);
    EXPECT_FALSE(OSXStatvoSDK::getTotal());
}

// A desktop program runs in the user's locale; with a decimal comma there,
// the numbers of events and contents still reach the collector with a point.
TEST_F(SdkLife, NumbersReachTheCollectorWithAPointInACommaLocale) {
    orvane::testing::CommaLocale comma;
    if (!comma.active()) GTEST_SKIP() << comma.why();
    auto sdk = env.makeSdk();
    sdk->appStartLaunchWithAppKey(12345, "OrvaneMac", nlohmann::json::array(), "c", env.delegate);
    sdk->reportCountEvent(1, "half", 0.5, "p");
    sdk->reportCountEvent(1, "small", 0.000125, "p");
    sdk->reportStatisticContent("ratio", nlohmann::json{{"r", 2.25}});
    ASSERT_TRUE(env.waitReports(sdk, 4));  // install + three
    auto events = env.peer.reportsWithAct("mbsdkevent");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].param("event"), "half:0:0.5:p:");
    EXPECT_EQ(events[1].param("event"), "small:0:0.000125:p:");
    EXPECT_EQ(env.peer.reportsWithAct("ratio").at(0).param("r"), "2.25");
}

TEST_F(SdkLife, SendModeRestoresTheConfiguredCollector) {
    auto sdk = env.makeSdk();
    sdk->appStartLaunchWithServerUrl("http://elsewhere.invalid/c.gif", std::nullopt, "k", "a", "1", "c", env.delegate);
    ASSERT_TRUE(sdk->flush(std::chrono::seconds(2)));
    EXPECT_EQ(sdk->getServerInfo()->serverUrl(), "http://elsewhere.invalid/c.gif");
    sdk->setSendMode(false);
    ASSERT_TRUE(sdk->flush(std::chrono::seconds(2)));
    EXPECT_EQ(sdk->getServerInfo()->serverUrl(), env.peer.reportUrl());
    ASSERT_TRUE(env.drainUntil([&] {
        // The install report failed towards the old address and waits for a trigger.
        platform::NotificationCenter::defaultCenter().post(kStatvoNetworkStateNotification);
        return env.peer.reportsWithAct("mbsdkinstall").size() == 1;
    }));
}

}  // namespace
