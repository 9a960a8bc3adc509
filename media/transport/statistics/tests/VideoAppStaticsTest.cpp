#include <gtest/gtest.h>

#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/statistics/StatCallbackerImp.h"
#include "media/transport/statistics/VideoAppStaticsImp.h"
#include "media/transport/statistics/VideoLinkQualityImp.h"
#include "media/transport/statistics/tests/VideoStatTestEnv.h"

using protocol::media::PLiveQualityStatistics;

namespace {

class VideoAppTest : public ::testing::Test {
protected:
    void SetUp() override { app.attach(&quality, &callbacker); }
    size_t notices() { return env.events.app().size(); }

    video_stat_test::Env env;
    VideoLinkQualityImp quality;
    StatCallbackerImp callbacker;
    VideoAppStaticsImp app;
};

TEST_F(VideoAppTest, LossNoticeAtOnceThenOncePerFiveSecondsWhileSubscribed) {
    auto& play = env.engine.play;
    play.lossResult = 3;
    app.checkViewerLossNotify(1000);  // only starts the window
    EXPECT_EQ(play.lossChecks, 0);
    app.checkViewerLossNotify(3000);  // new loss: at once
    ASSERT_EQ(notices(), 1u);
    const auto n = env.events.app()[0];
    EXPECT_EQ(n.kind, 2u);
    EXPECT_EQ(n.uid, 42u);
    EXPECT_EQ(n.stats, (std::map<uint32_t, uint32_t>{{0, 3}}));
    app.checkViewerLossNotify(4000);
    app.checkViewerLossNotify(7999);
    EXPECT_EQ(notices(), 1u);  // the window is active
    play.lossResult = 0;
    app.checkViewerLossNotify(8000);  // five seconds on: the current result, even 0
    ASSERT_EQ(notices(), 2u);
    EXPECT_EQ(env.events.app()[1].stats.at(0), 0u);
    app.checkViewerLossNotify(9000);  // window not active, nothing new
    EXPECT_EQ(notices(), 2u);
    play.appStreams = false;  // nothing subscribed by the application: silent
    app.checkViewerLossNotify(14000);
    EXPECT_EQ(notices(), 2u);
}

TEST_F(VideoAppTest, AStampAheadOfNowRestartsTheWindowWithoutAsking) {
    auto& play = env.engine.play;
    play.lossResult = 1;
    app.checkViewerLossNotify(50000);
    app.checkViewerLossNotify(10000);  // went back: restart
    EXPECT_EQ(play.lossChecks, 0);
    app.checkViewerLossNotify(11000);
    EXPECT_EQ(notices(), 1u);
    app.resetVideoAppStatics();
    app.checkViewerLossNotify(12000);  // a fresh window after the reset
    EXPECT_EQ(notices(), 1u);
}

TEST_F(VideoAppTest, OwnNetworkNeedsALinkNoRecentUdpCloseLowLossAndRttBelow601) {
    EXPECT_TRUE(app.isMyNetworkStatusOk(1000));
    quality.updateRtt(600);
    EXPECT_TRUE(app.isMyNetworkStatusOk(1000));
    quality.reset();
    quality.updateRtt(601);
    EXPECT_FALSE(app.isMyNetworkStatusOk(1000));
    quality.reset();
    quality.updateDownlinkLossInfo(100, 31, 1);
    EXPECT_FALSE(app.isMyNetworkStatusOk(1000));
    quality.reset();
    env.link.ready = false;
    EXPECT_FALSE(app.isMyNetworkStatusOk(1000));
}

TEST_F(VideoAppTest, ViewerCycleGivesSubscribedStreamsTheirRatesAndAllStreamsTheMaxima) {
    env.engine.play.subscribedIds = {5};
    env.link.statics.pingRtt = 33;
    quality.updateDownlinkLossInfo(200, 10, 1);
    std::map<uint32_t, uint32_t> ext{{528, 20000}, {563, 0x0100007F}};
    VideoAppStaticsImp::Records records;
    PLiveQualityStatistics& a = records[5];
    a.first = {{410, 250000}, {397, 400}, {301, 3}, {347, 2}, {523, 1}};
    a.second = {{305, 180}, {306, 90}, {311, 900}, {312, 800}};
    PLiveQualityStatistics& b = records[9];  // not subscribed: maxima only
    b.first = {{523, 4}};
    b.second = {{311, 100}, {312, 1000}};
    VideoAppStaticsImp::StreamValues decoded{{5, {{0, 777}, {564, 30}, {565, 29}}}};
    app.updateVideoViewerStat(ext, records, decoded);
    const auto& v = callbacker.viewerValues();
    EXPECT_EQ(v.at(528), 20000u);
    EXPECT_EQ(v.at(0), 0x0100007Fu);
    EXPECT_EQ(v.at(50), 500u);
    EXPECT_EQ(v.at(49), 0u);
    EXPECT_EQ(v.at(51), 33u);
    EXPECT_EQ(v.at(523), 4u);
    EXPECT_EQ(v.at(311), 900u);
    EXPECT_EQ(v.at(312), 1000u);
    const auto& s = callbacker.viewerStreams();
    ASSERT_EQ(s.size(), 1u);
    const auto& st = s.at(5).stats;
    EXPECT_EQ(st.at(0), 100u);  // 250000 bytes * 8 / 20000 ms: kbit/s, not the decoder's 777
    EXPECT_EQ(st.at(567), 400u);
    EXPECT_EQ(st.at(568), 3u);
    EXPECT_EQ(st.at(569), 2u);
    EXPECT_EQ(st.at(571), 90u);
    EXPECT_EQ(st.at(572), 180u);
    EXPECT_EQ(st.at(564), 30u);
}

TEST_F(VideoAppTest, ViewerCycleWithoutTimeOrSubscriptions) {
    std::map<uint32_t, uint32_t> ext;  // no 528: stay 0
    VideoAppStaticsImp::Records records;
    records[5].first[410] = 1000;
    env.engine.play.subscribedIds = {5};
    app.updateVideoViewerStat(ext, records, {});
    EXPECT_EQ(callbacker.viewerStreams().at(5).stats.at(0), 0u);
    EXPECT_EQ(ext.count(563), 1u);  // read keys are added with 0
}

TEST_F(VideoAppTest, PublisherCycleKeepsTheSendVolumeUnitOfTheReaders) {
    struct Case {
        uint32_t volume, stay, expect;
    };
    for (const Case& c : {Case{400000, 20000, 20}, Case{5000, 20000, 0}, Case{5000, 0, 0}}) {
        StatCallbackerImp cb;
        app.attach(&quality, &cb);
        std::map<uint32_t, uint32_t> ext{{552, 77}, {563, 9}};
        PLiveQualityStatistics rec;
        rec.first[100] = 600;
        rec.second[22] = c.volume;
        if (c.stay != 0) rec.second[528] = c.stay;
        app.updateVideoPublisherStat(ext, rec, {{101, 1}, {22, 5}});
        const auto& p = cb.publisherValues();
        EXPECT_EQ(p.at(0), 7u);
        EXPECT_EQ(p.at(1), 77u);
        EXPECT_EQ(p.at(2), 600u);
        EXPECT_EQ(p.at(3), 9u);
        ASSERT_EQ(cb.publisherStreams().size(), 1u);
        const auto& st = cb.publisherStreams().begin()->second.stats;
        EXPECT_EQ(st.at(101), 1u);
        EXPECT_EQ(st.at(22), c.expect) << c.volume << "/" << c.stay;
    }
}

}  // namespace
