#include "login/sdk/StatvoReport.h"
#include "login/sdk/ZQLoginAuth.h"
#include "login/sdk/ZQLoginLiteData.h"
#include "login/sdk/ZQLoginLiteLog.h"
#include "login/sdk/ZQLoginLiteSDK.h"
#include "login/sdk/ZQLoginLiteUtil.h"

#include <gtest/gtest.h>

namespace {

TEST(ZQLoginLiteUtilTest, Sha1HexOfPasswords) {
    struct Case {
        std::string text, hex;
    } cases[] = {{"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
                 {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
                 {"密码", "c839a8ff17885af0b098662ccc3ac5e3111b3b3b"}};
    for (const auto& c : cases) {
        EXPECT_EQ(ZQLoginLiteUtil::qarnSHA1(c.text), c.hex);
        std::string out;
        qarnCppSHA1(c.text, &out);
        EXPECT_EQ(out, c.hex);
    }
    EXPECT_FALSE(ZQLoginLiteUtil::qarnSHA1(std::nullopt));
}

TEST(ZQLoginLiteLogTest, ForwardsWithPrefixOnlyWhenAHandlerIsSet) {
    struct Sink : ZQLoginLiteLogHandler {
        std::vector<std::pair<int32_t, std::string>> got;
        void onLoginLog(int32_t level, const std::string& msg) override { got.emplace_back(level, msg); }
    };
    auto sdk = ZQLoginLiteSDK::sharedInstance();
    sdk->setLogHandler(nullptr);
    ZQLoginLiteLog::logInfo("dropped");
    auto sink = std::make_shared<Sink>();
    sdk->setLogHandler(sink);
    ZQLoginLiteLog::logInfo("hello");
    ZQLoginLiteLog::logFormat("n=%d", 5);
    sdk->setLogHandler(nullptr);
    ASSERT_EQ(sink->got.size(), 2u);
    EXPECT_EQ(sink->got[0], (std::pair<int32_t, std::string>{0, "authsdk hello"}));
    EXPECT_EQ(sink->got[1].second, "authsdk n=5");
}

TEST(ZQLoginLiteDataTest, StartsWithTheBuiltInSdkVersionOnly) {
    ZQLoginLiteData data;
    EXPECT_EQ(data.sdkVer(), "2.3.0");
    EXPECT_EQ(data.appId(), "");
    EXPECT_EQ(data.sessionData(), "");
    EXPECT_EQ(&ZQLoginLiteData::shareInstance(), &ZQLoginLiteData::shareInstance());
}

TEST(StatvoReportTest, DictionaryHoldsOptionalKeysOnlyWhenSet) {
    ZQLoginLiteData::shareInstance().setAppId("app-1");
    ZQLoginLiteData::shareInstance().setSdkVer("9.9.9");
    ReportResponse r;
    r.eventType = "creditLogin";
    r.errCode = -3;
    r.errType = 1;
    r.succeed = 2;
    r.netOptimize = 4;
    r.traceId = "t-1";
    auto d = StatvoReport::dictionaryOf(r);
    EXPECT_EQ(d, (nlohmann::json{{"errcode", -3},
                                 {"errcode_type", 1},
                                 {"succeed", 2},
                                 {"sys", 1},
                                 {"no", 4},
                                 {"tid", "t-1"},
                                 {"appId", "app-1"},
                                 {"event_type", "creditLogin"},
                                 {"sdkver", "9.9.9"}}));
    r.rtt = 12;
    r.errDesc = "why";
    d = StatvoReport::dictionaryOf(r);
    EXPECT_EQ(d["expend_time"], 12);
    EXPECT_EQ(d["errcode_desc"], "why");
    EXPECT_EQ(StatvoReport::shareStatvo().getCurrentUid(), 0u);
}

TEST(ZQLoginAuthTest, NoTokenWithoutUserOrWithABrokenCredential) {
    ZQLoginAuth auth("10086", "1.0", "dev");
    EXPECT_EQ(auth.getUid(), 0u);
    EXPECT_FALSE(auth.getOpt(std::nullopt));
    auth.setAuthInfo(5, std::nullopt);
    EXPECT_FALSE(auth.getOpt(std::nullopt)) << "no credential held";
    auth.setAuthInfo(5, std::string("00112233"));
    EXPECT_FALSE(auth.getOpt(std::string("signap"))) << "a credential that does not open";
    EXPECT_EQ(auth.getUid(), 5u);
}

}  // namespace
