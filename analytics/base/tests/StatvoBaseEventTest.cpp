#include "analytics/base/StatvoBaseEvent.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <regex>

#include "analytics/base/StatvoSettings.h"
#include "analytics/base/tests/StatvoTestSupport.h"
#include "testing/analytics_peer/AnalyticsPeer.h"

using namespace statvo;
using orvane::testing::AnalyticsPeer;

namespace {

class StatvoEvents : public ::testing::Test {
protected:
    StatvoEvents() {
        app.setAppKey("k");
        app.setFrom("c");
        app.setAppVersion("1.0");
        app.setSessionid("0123456789abcdef0123456789abcdef");
    }
    std::vector<std::string> keysOf(const std::string& query) {
        std::vector<std::string> keys;
        AnalyticsPeer::parseQuery(query, &keys);
        return keys;
    }
    bool keyValid(const std::string& query) {
        auto p = AnalyticsPeer::parseQuery(query);
        return AnalyticsPeer::md5Hex(p["act"] + p["time"] + StatvoSettings::shared().signingText) == p["key"];
    }
    test::StatvoHome home;
    StatvoAppInfo app;
};

TEST_F(StatvoEvents, LoginEventCarriesTheCommonPartsThenTheUid) {
    StatvoLoginEvent e;
    e.uid = 42;
    std::string q = e.getHttpRequest(app);
    EXPECT_TRUE(std::regex_search(q, std::regex("^act=mbsdklogin&time=[0-9]+&sys=3&imei=")));
    auto keys = keysOf(q);
    std::vector<std::string> expected{"act",    "time", "sys",       "imei", "mac",    "ver", "from",
                                      "appkey", "guid", "sessionid", "net",  "sdkver", "key", "uid"};
    EXPECT_EQ(keys, expected);
    auto p = AnalyticsPeer::parseQuery(q);
    EXPECT_EQ(p["ver"], "1.0");
    EXPECT_EQ(p["from"], "c");
    EXPECT_EQ(p["appkey"], "k");
    EXPECT_EQ(p["net"], "3");
    EXPECT_EQ(p["sdkver"], "3.0.3");
    EXPECT_EQ(p["sessionid"], "0123456789abcdef0123456789abcdef");
    EXPECT_TRUE(std::regex_match(p["guid"], std::regex("[0-9A-F-]{36}")));
    EXPECT_TRUE(std::regex_match(p["key"], std::regex("[0-9a-f]{32}")));
    EXPECT_EQ(p["uid"], "42");
    EXPECT_TRUE(keyValid(q));
    // The event keeps what it sent.
    EXPECT_EQ(e.time, p["time"]);
    EXPECT_EQ(e.key, p["key"]);
    EXPECT_EQ(e.act, "mbsdklogin");
}

TEST_F(StatvoEvents, FullReportSetAddsDeviceExtras) {
    StatvoRunEvent e;
    e.uid = 7;
    auto keys = keysOf(e.getHttpRequest(app));
    std::vector<std::string> tail(keys.end() - 8, keys.end());
    std::vector<std::string> expected{"key", "sjp", "sjm", "mbos", "mbl", "ntm", "idfv", "uid"};
    EXPECT_EQ(tail, expected);
    auto p = AnalyticsPeer::parseQuery(e.getHttpRequest(app));
    EXPECT_EQ(p["sjp"], "Apple");
    EXPECT_EQ(p["ntm"], "");
    EXPECT_EQ(p["idfv"], p["mac"]);
}

TEST_F(StatvoEvents, ShortFormCarriesFourPairsKeyAndDictionary) {
    StatvoStasticContentEvent e;
    e.act = "mbsdkcrash";
    e.wkMode = "1";
    e.dict = {{"crashmsg", "boom here"}};
    std::string q = e.getHttpRequest(app);
    std::vector<std::string> expected{"act", "time", "appkey", "sessionid", "key", "crashmsg"};
    EXPECT_EQ(keysOf(q), expected);
    EXPECT_NE(q.find("crashmsg=boom%20here"), std::string::npos);
    EXPECT_TRUE(keyValid(q));
}

TEST_F(StatvoEvents, ValueListsAreEscapedInLayers) {
    StatvoEvenEvent plain;
    plain.cid = "e1";
    plain.ctype = "0";
    plain.cvalue = "2";
    EXPECT_NE(plain.getHttpRequest(app).find("&event=e1%3A0%3A2%3A%3A"), std::string::npos);

    StatvoEvenEvent withProps = plain;
    withProps.property = nlohmann::json{{"k", "v"}, {"n", 5}};
    auto p = AnalyticsPeer::parseQuery(withProps.getHttpRequest(app));
    std::string list = p["event"];  // one layer removed by the query parser
    ASSERT_EQ(list.rfind("e1:0:2::", 0), 0u);
    EXPECT_EQ(AnalyticsPeer::percentDecode(list.substr(8)), "k=v=1,n=5=0");

    StatvoPageEvent page;
    page.page = "home";
    page.npage = "list";
    page.stime = "1000";
    page.ltime = "250";
    page.dtime = "5";
    p = AnalyticsPeer::parseQuery(page.getHttpRequest(app));
    EXPECT_EQ(p["page"], "home:list:1000:250:5:");

    StatvoAppaEvent appa;
    appa.stime = "1";
    appa.ftime = "2";
    appa.ltime = "3";
    appa.dtime = "4";
    appa.parm = "home;list";
    p = AnalyticsPeer::parseQuery(appa.getHttpRequest(app));
    EXPECT_EQ(p["appa"], "1:2:3:4:home%3Blist");
}

// The keys of the content dictionary and of the additions map are written as
// they are, only their values escaped.
TEST_F(StatvoEvents, MapKeysAreWrittenAsTheyAre) {
    struct Additions : OSXStatvoSDKAddtionDelegate {
        std::optional<nlohmann::json> getAddtionAct(const std::string&) override {
            return nlohmann::json{{"ext:1", "a b"}};
        }
    };
    auto additions = std::make_shared<Additions>();
    app.setAddtiondelegate(additions);
    StatvoStasticContentEvent e;
    e.act = "mbsdkreport";
    e.dict = {{"eventid", "x"}, {"k:2", "c,d"}};
    const std::string q = e.getHttpRequest(app);
    EXPECT_NE(q.find("&ext:1=a%20b"), std::string::npos) << q;
    EXPECT_NE(q.find("&k:2=c%2Cd"), std::string::npos) << q;
    EXPECT_NE(q.find("&eventid=x"), std::string::npos) << q;
    EXPECT_LT(q.find("&ext:1="), q.find("&k:2=")) << "the additions come before the event's pairs";
}

TEST_F(StatvoEvents, ListsAreEncodedOrEnciphered) {
    StatvoListEvent list;
    list.act = "mbsdksdklist";
    list.uid = "9";
    list.appList = "a|b";
    auto p = AnalyticsPeer::parseQuery(list.getHttpRequest(app));
    EXPECT_EQ(*AnalyticsPeer::unbase64(p["applist"]), "a|b");

    StatvoAppListEvent apps;
    apps.act = "mbsdkapplist";
    apps.uid = "9";
    apps.appList = "x,y";
    p = AnalyticsPeer::parseQuery(apps.getHttpRequest(app));
    std::string key = AnalyticsPeer::md5Hex(p["act"] + p["time"] + StatvoSettings::shared().listKeyText).substr(0, 8);
    EXPECT_EQ(AnalyticsPeer::desEcb(*AnalyticsPeer::unbase64(p["applist"]), key, false).value_or(""), "x,y");
}

TEST_F(StatvoEvents, TwoBuildsDifferInGuid) {
    StatvoDoEvent e;
    auto a = AnalyticsPeer::parseQuery(e.getHttpRequest(app));
    auto b = AnalyticsPeer::parseQuery(e.getHttpRequest(app));
    EXPECT_NE(a["guid"], b["guid"]);
}

TEST(StatvoTextForm, ValuesOfEveryKind) {
    EXPECT_EQ(statvoTextForm("t"), "t");
    EXPECT_EQ(statvoTextForm(5), "5");
    EXPECT_EQ(statvoTextForm(0.5), "0.5");
    EXPECT_EQ(statvoTextForm(2.0), "2");
    EXPECT_EQ(statvoTextForm(true), "1");
    EXPECT_EQ(statvoTextForm(nullptr), "");
    EXPECT_EQ(StatvoStaticInfos::networkTypeFromState(1), 3);
    EXPECT_EQ(StatvoStaticInfos::networkTypeFromState(2), 2);
    EXPECT_EQ(StatvoStaticInfos::networkTypeFromState(0), 0);
}

}  // namespace
