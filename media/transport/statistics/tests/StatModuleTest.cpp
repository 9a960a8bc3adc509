#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/transport/bridge/BridgeModule.h"
#include "media/transport/bridge/TransNotifyEvents.h"
#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/extend/handle/RunningData.h"
#include "media/transport/statistics/StatCallbackerImp.h"
#include "media/transport/statistics/StatModuleImp.h"
#include "media/transport/statistics/StatvoHttpStat.h"
#include "media/transport/statistics/SystemStateMonitor.h"
#include "testing/WaitUntil.h"
#include "testing/media_engine/TestMediaEngine.h"

namespace {

std::vector<std::string> g_order;

struct OrderedAudio : AudioStatics {
    OrderedAudio() { g_order.push_back("audio+"); }
    ~OrderedAudio() override { g_order.push_back("audio-"); }
};
struct OrderedVideo : VideoStatics {
    OrderedVideo() { g_order.push_back(SystemStateMonitor::instance() ? "video+ after monitor" : "video+"); }
    ~OrderedVideo() override { g_order.push_back(SystemStateMonitor::instance() ? "video- monitor alive" : "video-"); }
    void onTimeout(uint32_t tick, uint32_t now) override { ticks.emplace_back(tick, now); }
    std::vector<std::pair<uint32_t, uint32_t>> ticks;
};

class StatModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_order.clear();
        StatModuleImp::setAudioFactory([]() -> AudioStatics* { return new OrderedAudio(); });
        StatModuleImp::setVideoFactory([]() -> VideoStatics* { return new OrderedVideo(); });
        StatModuleImp::install();
    }
    void TearDown() override {
        StatModule::release();
        StatModule::setFactory(nullptr);
        StatModuleImp::setAudioFactory(nullptr);
        StatModuleImp::setVideoFactory(nullptr);
    }
};

TEST_F(StatModuleTest, CreatesOnceReleasesInReverseAndDropsTheHostMonitorFirst) {
    EXPECT_EQ(StatModuleImp::get(), nullptr);
    StatModule::release();  // nothing to release
    StatModule::create();
    StatModuleImp* m = StatModuleImp::get();
    ASSERT_NE(m, nullptr);
    StatModule::create();
    EXPECT_EQ(StatModuleImp::get(), m);
    EXPECT_NE(m->statvo(), nullptr);
    EXPECT_NE(m->audio(), nullptr);
    EXPECT_NE(m->video(), nullptr);
    EXPECT_EQ(m->callbacker(), m->statCallbacker());
    EXPECT_NE(m->runningCollect(), nullptr);
    EXPECT_NE(SystemStateMonitor::instance(), nullptr);
    EXPECT_EQ(g_order, (std::vector<std::string>{"audio+", "video+"}));  // monitor made last

    StatModule::release();
    EXPECT_EQ(StatModule::instance(), nullptr);
    EXPECT_EQ(SystemStateMonitor::instance(), nullptr);
    EXPECT_EQ(g_order, (std::vector<std::string>{"audio+", "video+", "video-", "audio-"}));
    StatModule::release();
}

TEST_F(StatModuleTest, TickSamplesTheHostOnTheFifthAndTwentiethAndTicksTheVideoRoot) {
    LogCapture log;
    StatModule::create();
    StatModuleImp* m = StatModuleImp::get();
    for (uint32_t t = 1; t <= 20; ++t) m->onTimeout(t, 1000 * t);
    EXPECT_EQ(log.count("current system monitor state."), 2u);
    auto* video = static_cast<OrderedVideo*>(m->video());
    ASSERT_EQ(video->ticks.size(), 20u);
    EXPECT_EQ(video->ticks.front(), std::make_pair(1u, 1000u));
    EXPECT_EQ(video->ticks.back(), std::make_pair(20u, 20000u));
}

TEST(RunningData, StoresReplacesAndClears) {
    RunningData d;
    EXPECT_EQ(d.getRunData(100, 7), 7u);
    d.setRunData(100, 42);
    d.setRunData(100, 43);
    EXPECT_EQ(d.getRunData(100, 7), 43u);
    d.clearData();
    EXPECT_EQ(d.getRunData(100, 7), 7u);
}

// The sets reach the media engine as event 1028 through the bridge.
class StatCallbackerTest : public ::testing::Test {
protected:
    void SetUp() override {
        UserInfo::create();
        UserInfo::instance()->setUid(1001);
        BridgeModule::create(nullptr, &engine);
    }
    void TearDown() override {
        BridgeModule::release();
        UserInfo::release();
    }
    std::vector<const QTransCallZQSdkVideoStatToApp*> events() {
        std::vector<const QTransCallZQSdkVideoStatToApp*> out;
        for (const auto& e : engine.deliveredWithCode(1028))
            out.push_back(static_cast<const QTransCallZQSdkVideoStatToApp*>(e.event.get()));
        return out;
    }
    static StatCallbackerImp::Streams oneStream(uint64_t id, uint32_t rate) {
        StatCallbackerImp::Streams s;
        s[id].stats[0] = rate;
        return s;
    }

    orvane::testing::TestMediaEngine engine;
    StatCallbackerImp cb;
    LogCapture log;
};

TEST_F(StatCallbackerTest, MergesCyclesAndDeliversTheViewerSetBeforeThePublisherSetOnce) {
    StatCallbackerImp::Values v1{{0, 16909060}, {311, 100}, {312, 100}, {523, 1}, {528, 20000}};
    auto s1 = oneStream(7, 204);
    cb.updateViewerStat(v1, s1);
    StatCallbackerImp::Values v2{{0, 99}, {311, 50}, {523, 0}, {528, 7000}};
    auto s2 = oneStream(7, 999);
    s2[8].stats[0] = 55;
    cb.updateViewerStat(v2, s2);
    EXPECT_EQ(cb.viewerValues().at(311), 150u);
    EXPECT_EQ(cb.viewerValues().at(312), 100u);  // absent on one side counts 0
    EXPECT_EQ(cb.viewerValues().at(528), 20000u);
    EXPECT_EQ(cb.viewerValues().at(523), 1u);
    EXPECT_EQ(cb.viewerValues().at(0), 16909060u);  // first cycle kept
    EXPECT_EQ(cb.viewerStreams().at(7).stats.at(0), 204u);
    EXPECT_EQ(cb.viewerStreams().at(8).stats.at(0), 55u);

    StatCallbackerImp::Values p1{{0, 5}, {1, 10}, {2, 300}, {3, 1}};
    StatCallbackerImp::Streams ps;
    ps[9].stats[22] = 800;
    cb.updatePublisherStat(p1, ps);
    StatCallbackerImp::Values p2{{1, 5}, {2, 200}};
    StatCallbackerImp::Streams none;
    cb.updatePublisherStat(p2, none);

    cb.stopStatCallbacker();
    cb.stopStatCallbacker();  // sets already empty
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return events().size() == 2; }));
    auto ev = events();
    EXPECT_EQ(ev[0]->kind, 0u);
    EXPECT_EQ(ev[0]->uid, 1001u);
    EXPECT_EQ(ev[0]->stats.at(311), 150u);
    // The line printed keys 564..566, so they are delivered too, as 0.
    EXPECT_EQ(ev[0]->streamStats.at(7).stats.at(564), 0u);
    EXPECT_EQ(ev[0]->streamStats.at(8).stats.at(566), 0u);
    EXPECT_EQ(ev[1]->kind, 1u);
    EXPECT_EQ(ev[1]->stats.at(1), 15u);
    EXPECT_EQ(ev[1]->stats.at(2), 300u);
    EXPECT_EQ(ev[1]->streamStats.at(9).stats.at(22), 800u);
    EXPECT_TRUE(cb.viewerValues().empty());
    EXPECT_TRUE(cb.publisherStreams().empty());
    EXPECT_TRUE(log.contains(
        "[callBack] notifyViewerStat uid 1001 stayTime 20000 vpIp 16909060 badQualityCnt 1 allRevFlow(Byte) 150 "
        "allServerFlow(Byte) 100 streamStat streamId 7:(recvBitRate 204, decodeResolotion 0x0, decodeFps 0, "
        "decodeBitRate 0) streamId 8:(recvBitRate 55, decodeResolotion 0x0, decodeFps 0, decodeBitRate 0) "));
    EXPECT_TRUE(
        log.contains("[callBack] notifyPublisherStat uid 1001 vpIp 1 uplinkFlow 15 publishRate 300 streamStat "
                     "streamId 9:(sendBitRate 800, oriResolotion 0x0, oriFps 0"));
}

TEST_F(StatCallbackerTest, NothingWatchedNothingSentAndOnlyTwentiethTicksDeliver) {
    cb.stopStatCallbacker();
    StatCallbackerImp::Values v{{528, 20000}, {564, 1}};
    auto s = oneStream(3, 10);
    s[3].stats[564] = (1280u << 16) | 720u;
    cb.updateViewerStat(v, s);
    cb.onTimeOut(41, 0);
    EXPECT_FALSE(cb.viewerValues().empty());
    cb.onTimeOut(40, 0);
    EXPECT_TRUE(cb.viewerValues().empty());
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return events().size() == 1; }));
    EXPECT_EQ(events()[0]->kind, 0u);
    EXPECT_TRUE(log.contains("decodeResolotion 1280x720"));

    auto v2 = StatCallbackerImp::Values{{528, 1}};
    auto s2 = oneStream(4, 1);
    cb.updateViewerStat(v2, s2);
    cb.resetViewerStat();
    cb.resetPulisherStat();
    cb.stopStatCallbacker();
    EXPECT_EQ(engine.deliveredWithCode(1028).size(), 1u);
}

}  // namespace
