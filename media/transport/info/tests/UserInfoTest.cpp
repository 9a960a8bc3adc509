#include "media/transport/info/UserInfo.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/common/utils/FrameUtils.h"

namespace {

class UserInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        UserInfo::create();
        UserInfo::EngineHooks hooks;
        hooks.notifyStrUidMapInLive = [this](uint32_t uid, const std::string& s, bool online) {
            notices.emplace_back(uid, s, online);
        };
        hooks.isVipUser = [this] { return vip; };
        hooks.applicationType = [] { return 6u; };
        hooks.isAudioMute = [] { return true; };
        user().setEngineHooks(hooks);
    }
    void TearDown() override { UserInfo::release(); }
    static UserInfo& user() { return *UserInfo::instance(); }

    std::vector<std::tuple<uint32_t, std::string, bool>> notices;
    bool vip = false;
};

TEST_F(UserInfoTest, SingletonAndDefaults) {
    UserInfo* first = UserInfo::instance();
    UserInfo::create();
    EXPECT_EQ(UserInfo::instance(), first);
    EXPECT_EQ(user().getNetState(), 127u);
    EXPECT_EQ(user().getCurLineSeq(), 0xFFFFFFFFu);
    EXPECT_TRUE(user().isHighCommutMode());
    EXPECT_TRUE(user().isCheckThreadJoin());
    EXPECT_EQ(user().getTransVersion(), 250500392u);
    EXPECT_EQ(user().getWifiLevel(3), "UNKNOWN_SIGNAL");
    EXPECT_EQ(user().getServiceTypeInLive(), 0u);
}

TEST_F(UserInfoTest, StringUidHash) {
    EXPECT_EQ(UserInfo::getHashValue("abc"), 96354u);
    EXPECT_EQ(UserInfo::getHashValue(""), 0u);
    // 0xE9 counts as -23: 31 * 'a' - 23.
    EXPECT_EQ(UserInfo::getHashValue("a\xE9"), 97u * 31 - 23);
}

TEST_F(UserInfoTest, SetStringUid) {
    LogCapture capture;
    user().setUid(std::string());
    EXPECT_TRUE(capture.contains("set empty string uid..."));
    EXPECT_EQ(user().getUid(), 0u);

    user().setUid(std::string("abc"));
    EXPECT_EQ(user().getUid(), 96354u);
    EXPECT_EQ(user().getUid64Bit(), 0u);
    EXPECT_EQ(user().getStringUid(), "abc");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], std::make_tuple(96354u, std::string("abc"), true));

    const uint32_t rehashed = user().regetStringUidHash(5);
    EXPECT_EQ(rehashed, UserInfo::getHashValue("abc5"));
    user().setUid(std::string("abc"));
    EXPECT_EQ(user().getUid(), rehashed);

    user().setUid(std::string("12345"));
    EXPECT_EQ(user().getUid64Bit(), 12345u);
    EXPECT_TRUE(user().isDuplicatedUid(user().getUid(), "other"));
    EXPECT_FALSE(user().isDuplicatedUid(user().getUid(), "12345"));
    user().setStringUidTransDone(777);
    EXPECT_EQ(user().getUid(), 777u);
    EXPECT_TRUE(user().isStringUidTransDone());
}

TEST_F(UserInfoTest, NonEmptyStringUid) {
    user().setUid(std::string("name"));
    user().setStringUidTransDone(123);
    EXPECT_EQ(user().getNonEmptyStringUid(), "123");
    user().setUseStringUid(true);
    EXPECT_EQ(user().getNonEmptyStringUid(), "name");
}

TEST_F(UserInfoTest, AnchorMapPerChannel) {
    user().setChannelName("room");
    user().setUid(5u);
    user().setAnchorMapUid("room", {{5, "ignored"}, {6, "six"}});
    user().setAnchorMapUid("aaa", {{6, "first"}, {8, "eight"}});
    std::map<uint32_t, std::string> out = {{8, "keep"}};
    EXPECT_EQ(user().getMapingUid(out), 4u);
    EXPECT_EQ(out, (std::map<uint32_t, std::string>{{5, "5"}, {6, "first"}, {8, "keep"}}));
    EXPECT_EQ(user().getUidByStrUid("six"), 6u);
    EXPECT_EQ(user().getUidByStrUid("nobody"), 0u);

    user().addVoltaneMapingUid(9, "nine");
    user().removeAnchorMapUid("room");
    out.clear();
    user().getMapingUid(out);
    EXPECT_EQ(out, (std::map<uint32_t, std::string>{{5, "5"}, {6, "first"}, {8, "eight"}}));
    EXPECT_TRUE(user().voltaneUidMap().empty());
    user().removeAnchorMapUid("aaa");
    out.clear();
    EXPECT_EQ(user().getMapingUid(out), 1u);
    EXPECT_EQ(out, (std::map<uint32_t, std::string>{{5, "5"}}));
}

TEST_F(UserInfoTest, ServerAnnouncedPairs) {
    LogCapture capture;
    EXPECT_TRUE(user().addVoltaneMapingUid(7, "a"));
    EXPECT_FALSE(user().addVoltaneMapingUid(7, "a"));
    EXPECT_FALSE(capture.contains("add voltane maping uid fail"));
    EXPECT_FALSE(user().addVoltaneMapingUid(7, "b"));
    EXPECT_TRUE(capture.contains("add voltane maping uid fail, uid 7, extUid b, lastExtUid a"));
    EXPECT_FALSE(user().removeVoltaneMapingUid(7, "b"));
    EXPECT_TRUE(capture.contains("remove voltane maping uid fail, uid 7, extUid b, lastExtUid a"));
    EXPECT_FALSE(user().removeVoltaneMapingUid(8, "a"));
    EXPECT_TRUE(user().removeVoltaneMapingUid(7, "a"));
    EXPECT_TRUE(user().voltaneUidMap().empty());
}

TEST_F(UserInfoTest, InitFromAccountTakesTheCookie) {
    FrameUtils::create();
    LogCapture capture;
    AccountInitData a;
    a.uid = 42;
    a.sid = 1;
    a.subSid = 2;
    a.cookieLen = 4;
    a.cookie = FrameUtils::instance()->allocBuffer(4, false, false, 0);
    a.cookie[1] = 'x';
    a.lbsWanIp = 0x0100007F;  // 127.0.0.1 in network order
    a.loginModle = 1;
    a.osMajorVersion = 10;
    a.osMinorVersion = 15;
    a.deviceVersion = "v1";
    a.deviceModel = "box";
    a.osVersion = "10.15.7";
    a.appVersion = "2.0";
    user().initUserInfo(a);
    EXPECT_EQ(a.cookie, nullptr);
    EXPECT_EQ(FrameUtils::instance()->counters().releaseNonPool, 1u);
    EXPECT_EQ(user().getUid(), 42u);
    EXPECT_EQ(user().getStringUid(), "42");
    EXPECT_EQ(user().getCookies(), std::string("\0x\0\0", 4));
    EXPECT_EQ(user().getPhoneInfo(), "v1_box");
    EXPECT_EQ(user().getSystemVersion(), "IOS 10.15");
    EXPECT_TRUE(user().isUseClockGetTime());
    EXPECT_TRUE(user().isLoginLowLantency());
    EXPECT_TRUE(capture.contains("[lowlateSwitch] setLoginModle, old=0, new=1"));
    EXPECT_TRUE(capture.contains("UserInfo: init user informationuid:42 sid:1 subsid:2 wanip:[127.0.0.1]"));
    FrameUtils::release();
}

TEST_F(UserInfoTest, PeriodicLineEvery18Seconds) {
    LogCapture capture;
    for (uint32_t s : {0u, 17u, 18u}) user().onTimeout(s);
    EXPECT_EQ(capture.count("UserInfo: uid"), 2u);
    EXPECT_TRUE(capture.contains("transVer 250500392 clientType 3 appType 6"));
    EXPECT_TRUE(capture.contains("audioMute true lowLatency false AnchorSys:false"));
}

TEST_F(UserInfoTest, SessionFlagsAndNetwork) {
    LogCapture capture;
    user().setSubSid(4);
    user().setUid(11u);
    user().setSessUInfo(11, 5, 9);
    EXPECT_EQ(user().getRolers(), 0u);
    user().setSessUInfo(11, 4, 9);
    EXPECT_EQ(user().getRolers(), 9u);
    EXPECT_FALSE(user().isVipUser());
    vip = true;
    EXPECT_TRUE(user().isVipUser());
    vip = false;
    user().setLowLatencyModeAuto(true);
    EXPECT_TRUE(user().isVipUser());
    EXPECT_TRUE(user().isEnableLowLatency());
    user().setCurLineSeq(0xFFFFFFFFu);
    EXPECT_FALSE(capture.contains("update stream line"));
    user().setCurLineSeq(3);
    EXPECT_TRUE(capture.contains("update stream line from 4294967295 to 3"));
    user().setLbsWanIp(1);
    EXPECT_EQ(user().getClientWanIp(), 1u);
    user().setApWanIp(2);
    EXPECT_EQ(user().getClientWanIp(), 2u);
    EXPECT_EQ(user().getP2PSubstreamId(31), 0u);
    EXPECT_EQ(user().getP2PSubstreamId(4), 2u);
    user().setSubStreamNum(0);
    EXPECT_EQ(user().getSubStreamNum(), 15u);
    user().setAccelerateMode(true);
    EXPECT_TRUE(capture.contains("[accelerate] update accelerate mode.(0->1)"));
    user().setInAnchorSys(true);
    EXPECT_TRUE(capture.contains("set in anchor sys true"));
}

}  // namespace
