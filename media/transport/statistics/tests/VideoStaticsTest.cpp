#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/extend/handle/ILinkBase.h"
#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/statistics/FirstVideoStaticsImp.h"
#include "media/transport/statistics/StatModuleImp.h"
#include "media/transport/statistics/VideoDLStaticsMgrImp.h"
#include "media/transport/statistics/VideoErrorCheckerImp.h"
#include "media/transport/statistics/VideoGlobalStaticsImp.h"
#include "media/transport/statistics/VideoLinkLossStaticsImp.h"
#include "media/transport/statistics/VideoLinkQualityImp.h"
#include "media/transport/statistics/VideoStaticsImp.h"
#include "media/transport/statistics/tests/VideoStatTestEnv.h"

namespace {

std::vector<std::string> g_calls;

struct RecGlobal : VideoGlobalStatics {
    ~RecGlobal() override { g_calls.push_back("global-"); }
    void onTimeout(uint32_t, uint32_t) override { g_calls.push_back("global"); }
    void reset() override { g_calls.push_back("global reset"); }
    void addServerSignalFlow(uint32_t b) override { signal += b; }
    void addServerVideoFlow(uint32_t b) override { video += b; }
    void addP2pSignalFlowFromServer(uint32_t b) override { p2p += b; }
    uint32_t signal = 0, video = 0, p2p = 0;
};
struct RecDl : VideoDLStaticsMgr {
    ~RecDl() override { g_calls.push_back("dl-"); }
    void onTimeout(uint32_t, uint32_t) override { g_calls.push_back("dl"); }
    void resetVideoDLStaticsMgr() override { g_calls.push_back("dl reset"); }
};
struct RecQuality : VideoQualityStatics {
    ~RecQuality() override { g_calls.push_back("quality-"); }
    void onTimeout(uint32_t, uint32_t) override { g_calls.push_back("quality"); }
    void reset() override { g_calls.push_back("quality reset"); }
};
struct RecP2p : P2PStatics {
    ~RecP2p() override { g_calls.push_back("p2p-"); }
    void onTimeout(uint32_t, uint32_t) override { g_calls.push_back("p2p"); }
    void resetP2pStatics() override { g_calls.push_back("p2p reset"); }
};
struct RecFirst : FirstVideoStatics {
    ~RecFirst() override { g_calls.push_back("first-"); }
    void onTimeout(uint32_t) override { g_calls.push_back("first"); }
};
struct RecApp : VideoAppStatics {
    ~RecApp() override { g_calls.push_back("app-"); }
    void onTimeout(uint32_t) override { g_calls.push_back("app"); }
    void resetVideoAppStatics() override { g_calls.push_back("app reset"); }
};

struct CountingLink : ILinkBase {
    bool isTcpLink() const override { return true; }
    void addRecvNum() override { ++received; }
    int received = 0;
};

class VideoStaticsTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls.clear();
        VideoStaticsImp::Makers m;
        m.global = []() -> VideoGlobalStatics* { return new RecGlobal(); };
        m.dlMgr = []() -> VideoDLStaticsMgr* { return new RecDl(); };
        m.quality = []() -> VideoQualityStatics* { return new RecQuality(); };
        m.p2p = []() -> P2PStatics* { return new RecP2p(); };
        m.firstVideo = []() -> FirstVideoStatics* { return new RecFirst(); };
        m.app = []() -> VideoAppStatics* { return new RecApp(); };
        VideoStaticsImp::setMakers(m);
    }
    void TearDown() override { VideoStaticsImp::setMakers({}); }

    video_stat_test::Env env;
};

TEST_F(VideoStaticsTest, TickRunsEveryObjectInItsOrder) {
    VideoStaticsImp v;
    v.errorChecker()->checkNetworkChange();
    v.onTimeout(20, 1000);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"dl", "global", "quality", "p2p", "first", "app"}));
    // The link loss ran first (its 20-second notice went out) and the error
    // checker printed and cleared its mask.
    EXPECT_EQ(env.link.sent(mediaUri::PLiveLinkStatLinkReq).size(), 1u);
    EXPECT_EQ(v.errorChecker()->getErrorType(), 0u);
}

TEST_F(VideoStaticsTest, ResetKeepsTheObjectsAndRunsInItsOrder) {
    VideoStaticsImp v;
    VideoLinkQuality* q = v.getVideoLinkQuality();
    VideoLinkLossStatics* l = v.getLinkLossStatics();
    v.linkQuality()->updateRtt(50);
    v.linkLossStatics()->onRecvViewerDownlinkStatics(100, 50);
    v.resetVideoStatics();
    EXPECT_EQ(g_calls,
              (std::vector<std::string>{"global reset", "quality reset", "p2p reset", "app reset", "dl reset"}));
    EXPECT_EQ(v.getVideoLinkQuality(), q);
    EXPECT_EQ(v.getLinkLossStatics(), l);
    EXPECT_EQ(v.linkQuality()->getRtt(), 0u);
    EXPECT_EQ(v.linkLossStatics()->getLatestDownlinkLossRate(), 0u);
}

TEST_F(VideoStaticsTest, DestructionReleasesTheRegistryFirstAndTheGlobalCountersLast) {
    {
        VideoStaticsImp v;
        EXPECT_NE(VideoGlobalStatics::instance(), nullptr);
        EXPECT_NE(FirstVideoStatics::instance(), nullptr);
        EXPECT_NE(VideoDLStaticsMgr::instance(), nullptr);
    }
    EXPECT_EQ(g_calls, (std::vector<std::string>{"dl-", "app-", "p2p-", "first-", "quality-", "global-"}));
    EXPECT_EQ(VideoGlobalStatics::instance(), nullptr);
    EXPECT_EQ(FirstVideoStatics::instance(), nullptr);
    EXPECT_EQ(VideoDLStaticsMgr::instance(), nullptr);
}

// The root's create() keeps a process-wide object that is there already and
// uses it; its end releases that object like one it made.
TEST_F(VideoStaticsTest, ProcessWideObjectsInstalledBeforeAreUsedAndReleasedAtTheEnd) {
    auto* mine = new RecGlobal();
    VideoGlobalStatics::setInstance(mine);
    {
        VideoStaticsImp v;
        EXPECT_EQ(VideoGlobalStatics::instance(), mine);
        v.onServerSignalMsg(30, nullptr);
        EXPECT_EQ(mine->signal, 30u);
    }
    EXPECT_EQ(VideoGlobalStatics::instance(), nullptr);
    EXPECT_EQ(g_calls.back(), "global-");
}

// Each process-wide object's own create() makes one instance and keeps it on
// a second call; release() destroys it, and a second release is harmless.
template <class Imp, class T>
void expectOneInstanceFromCreateToRelease() {
    ASSERT_EQ(T::instance(), nullptr);
    Imp::create();
    T* first = T::instance();
    ASSERT_NE(dynamic_cast<Imp*>(first), nullptr);
    Imp::create();
    EXPECT_EQ(T::instance(), first);
    Imp::release();
    EXPECT_EQ(T::instance(), nullptr);
    Imp::release();
    EXPECT_EQ(T::instance(), nullptr);
}

TEST(VideoStaticsSingletons, CreateMakesOneInstanceAndReleaseDestroysIt) {
    video_stat_test::Env env;
    LogCapture log;
    expectOneInstanceFromCreateToRelease<VideoGlobalStaticsImp, VideoGlobalStatics>();
    expectOneInstanceFromCreateToRelease<VideoDLStaticsMgrImp, VideoDLStaticsMgr>();
    expectOneInstanceFromCreateToRelease<FirstVideoStaticsImp, FirstVideoStatics>();
    // The first video statistics log every request, also the one that finds
    // the instance there.
    EXPECT_EQ(log.count("create First Video Statics"), 2u);
}

TEST_F(VideoStaticsTest, ServerMessageBytesReachTheGlobalFlowsAndTheLink) {
    VideoStaticsImp v;
    auto* g = static_cast<RecGlobal*>(VideoGlobalStatics::instance());
    CountingLink link;
    v.onServerSignalMsg(100, &link);
    v.onServerP2pSignalMsg(40, &link);
    v.onServerStreamMsg(1210, &link);
    v.onServerStreamMsg(10, nullptr);  // null link: bytes counted, nothing else
    EXPECT_EQ(g->signal, 140u);
    EXPECT_EQ(g->p2p, 40u);
    EXPECT_EQ(g->video, 1220u);
    EXPECT_EQ(link.received, 3);
}

TEST_F(VideoStaticsTest, StatisticsModuleMakesTheVideoRootAndTicksIt) {
    StatModuleImp::install();
    StatModule::create();
    auto* v = dynamic_cast<VideoStaticsImp*>(StatModule::instance()->video());
    ASSERT_NE(v, nullptr);
    StatModule::instance()->onTimeout(7, 1000);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"dl", "global", "quality", "p2p", "first", "app"}));
    StatModule::release();
    StatModule::setFactory(nullptr);
}

}  // namespace
