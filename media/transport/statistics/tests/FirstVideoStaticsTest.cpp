#include <gtest/gtest.h>

#include <string>

#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/statistics/FirstVideoStaticsImp.h"
#include "media/transport/statistics/StatModuleImp.h"
#include "media/transport/statistics/VideoStaticsImp.h"
#include "media/transport/statistics/tests/VideoStatTestEnv.h"

namespace {

using F = FirstVideoStaticsImp;

// The whole first video from a start at 1000.
void fullPath(F& f) {
    f.startFirstMediaStatics(1000, true, 1);
    f.setProxyFetchTime(1100);
    f.onVideoLiveNotify(true);
    f.setProxyTcpLoginResTime(1200);
    f.onRecvStreamIds(1300);
    f.onAppSubscribe(1310);
    f.onAppSubscribeInLive(1320);
    f.onSubscribeInLive(1400);
    f.onRecvSubscribeResInLive(1500);
    f.onRecvFirstPacket(1550);
    f.onRecvFirstIFrame(1800);
    f.onFrameToPending(1900);
    f.onFramePrepareDecode(2000);
    f.onFrameDecoded(2100);
    f.onFirstFrameToRender(3400);
    f.onViewPlayStart(3500);
}

class FirstVideoTest : public ::testing::Test {
protected:
    void SetUp() override {
        StatModuleImp::install();
        StatModule::create();
        f = F::get();
        ASSERT_NE(f, nullptr);
    }
    void TearDown() override {
        StatModule::release();
        StatModule::setFactory(nullptr);
    }
    std::vector<std::string> reports() {
        std::vector<std::string> out;
        for (const auto& p : env.link.statvo())
            if (p.find("act=mobilefirstaccess") != std::string::npos) out.push_back(p);
        return out;
    }
    // The path holds "&key=value" as a whole parameter.
    static bool has(const std::string& path, const std::string& kv) {
        return (path + "&").find("&" + kv + "&") != std::string::npos;
    }

    video_stat_test::Env env;
    LogCapture log;
    F* f = nullptr;
};

TEST_F(FirstVideoTest, SpansOfAPlayedVideoAndTheReportAfterTwentySeconds) {
    fullPath(*f);
    EXPECT_EQ(f->getRenderDelay(), 2500u);
    EXPECT_EQ(f->getPushToRenderSpent(), 100u);
    EXPECT_EQ(f->getFirstToRenderSpent(), 2400u);
    EXPECT_EQ(f->getRecvStreamIdSpent(), 100u);
    EXPECT_EQ(f->getAppSubscribeSpent(), 320u);
    EXPECT_EQ(f->getStreamIdToFirstIFrameSpentInLive(), 500u);
    EXPECT_EQ(f->getSubscribeSuccessSpent(), 0u);  // nothing sets its end
    EXPECT_EQ(f->getNoVideoReason(), 0u);
    EXPECT_TRUE(log.contains("[firstVideo] 7 noVideoReason HAS_VIDEO_PLAY"));
    f->onTimeout(20999);
    EXPECT_TRUE(reports().empty());
    f->onTimeout(21000);
    auto r = reports();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(has(r[0], "fvs=2500")) << r[0];
    EXPECT_TRUE(has(r[0], "ptr=100")) << r[0];
    EXPECT_TRUE(has(r[0], "stpr=2400")) << r[0];
    EXPECT_TRUE(has(r[0], "hv=0")) << r[0];
    EXPECT_TRUE(has(r[0], "rtpr=1600")) << r[0];  // 100 + 100 + 100 + 1300
    EXPECT_TRUE(has(r[0], "rsic=1")) << r[0];
    EXPECT_TRUE(log.contains("[firstVideo] 7  send first video statics."));
    f->onTimeout(40000);  // once per measurement
    EXPECT_EQ(reports().size(), 1u);
}

// The access point's address reads as plain dotted text in the report line,
// the way the audio report line writes it.
TEST_F(FirstVideoTest, TheReportLineWritesTheAccessPointAddressAsPlainDottedText) {
    fullPath(*f);
    f->onTimeout(21000);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_TRUE(log.contains(" apIp:0.0.0.0 apRtt:0 "));
    EXPECT_FALSE(log.contains("apIp:["));
}

TEST_F(FirstVideoTest, AStepBeforeItsPredecessorGivesZero) {
    f->startFirstMediaStatics(1000, true, 1);
    f->onRecvFirstIFrame(5000);
    f->onFrameToPending(4000);  // earlier: negative
    f->onFramePrepareDecode(4100);
    EXPECT_EQ(f->getRecvToPendingSpent(), 0u);
    EXPECT_EQ(f->getPendingToDecodeSpent(), 100u);
    EXPECT_EQ(F::span(0, 10), 0u);
    EXPECT_EQ(F::span(10, 10 + 2147483646u), 2147483646u);
    EXPECT_EQ(F::span(10, 10 + 2147483647u), 0u);
}

TEST_F(FirstVideoTest, NoVideoReasonNamesTheFirstMissingStep) {
    // The steps of a first video in order; each case takes the first n.
    void (*const steps[])(F&) = {
        [](F& x) { x.setProxyFetchTime(1100); },       [](F& x) { x.onVideoLiveNotify(true); },
        [](F& x) { x.setProxyTcpLoginResTime(1200); }, [](F& x) { x.onRecvStreamIds(1300); },
        [](F& x) { x.onSubscribeInLive(1400); },       [](F& x) { x.onRecvSubscribeResInLive(1500); },
    };
    struct Case {
        size_t steps;
        uint32_t reason;
        const char* name;
    } cases[] = {
        {0, 10, "NO_FETCH_VIDEO_PROXY"},
        {1, 11, "NO_VIDEO_LIVE"},
        {2, 12, "TCP_LOGIN_FAILED"},
        {3, 13, "NO_RECV_STREAM_ID"},
        {4, 7, "NO_VIDEO_NOT_SUBSCRIBE_BY_APP(User not subscribe)"},  // the mode never set passes
        {5, 1, "NO_VIDEO_SUBSCRIBE_RES(subscribe not res)"},
        {6, 5, "NO_VIDEO_ON_PLAY(first not render)"},
    };
    for (const Case& c : cases) {
        F x;
        x.startFirstMediaStatics(1000, true, 1);
        for (size_t n = 0; n < c.steps; ++n) steps[n](x);
        log.clear();
        EXPECT_EQ(x.getNoVideoReason(), c.reason) << c.name;
        EXPECT_TRUE(log.contains(std::string("noVideoReason ") + c.name)) << c.name;
    }
    // Later steps do not hide an earlier missing one.
    F late;
    late.startFirstMediaStatics(1000, true, 1);
    late.onRecvStreamIds(1300);
    EXPECT_EQ(late.getNoVideoReason(), 10u);
    // Fast access 0 without the application's subscription.
    F app;
    app.startFirstMediaStatics(1000, true, 1);
    for (size_t n = 0; n < 4; ++n) steps[n](app);
    app.setFastAccessMode(0);
    log.clear();
    EXPECT_EQ(app.getNoVideoReason(), 7u);
    EXPECT_TRUE(log.contains("noVideoReason NO_VIDEO_NOT_SUBSCRIBE_BY_APP(app not subscribe)"));
}

TEST_F(FirstVideoTest, LeaveSendsAtOnceAndRestartsTheReportCount) {
    fullPath(*f);
    f->onTimeout(21000);
    // A new start without a leave: the second report of the period.
    f->startFirstMediaStatics(30000, false, 7);
    f->onLeaveMedia();
    auto r = reports();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_TRUE(has(r[1], "rsic=2")) << r[1];
    EXPECT_TRUE(has(r[1], "ssr=7")) << r[1];
    f->startFirstMediaStatics(50000, true, 1);
    f->onLeaveMedia();
    r = reports();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_TRUE(has(r[2], "rsic=1")) << r[2];
    EXPECT_TRUE(has(r[2], "hv=10")) << r[2];
}

TEST_F(FirstVideoTest, TheMediaLinksLocalAddressIsReportedAndALeaveWithoutLinkModuleSendsNothing) {
    env.link.statics.localIp = 0x0A00002A;
    fullPath(*f);
    f->onLeaveMedia();
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_TRUE(has(reports()[0], "ip1=" + std::to_string(0x0A00002Au))) << reports()[0];
    // The link module already gone: the report is made and dropped.
    LinkModule::setInstance(nullptr);
    fullPath(*f);
    f->onLeaveMedia();
    LinkModule::setInstance(&env.link);
    EXPECT_EQ(reports().size(), 1u);
}

TEST_F(FirstVideoTest, FirstLiveStateAndFastAccessModeStay) {
    f->startFirstMediaStatics(1000, true, 1);
    f->onVideoLiveNotify(false);
    f->onVideoLiveNotify(true);
    f->setFastAccessMode(3);
    f->setFastAccessMode(0);
    f->onLeaveMedia();
    auto r = reports();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(has(r[0], "fhvl=0")) << r[0];
    EXPECT_TRUE(has(r[0], "fam=3")) << r[0];
    EXPECT_EQ(log.count("has video live true"), 1u);
}

TEST_F(FirstVideoTest, EveryCreationIsLoggedAlsoWhenTheInstanceExistsAlready) {
    // The module's own creation has made the instance; a second root asks
    // again, logs it and uses the instance there; a root's end releases it.
    log.clear();
    VideoStatics* second = VideoStaticsImp::make();
    EXPECT_EQ(log.count("create First Video Statics"), 1u);
    EXPECT_EQ(F::get(), f);
    delete second;
    EXPECT_EQ(F::get(), nullptr);
}

}  // namespace
