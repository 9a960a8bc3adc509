#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "media/transport/config/ConfigModule.h"
#include "media/transport/statistics/VideoDLStaticsMgrImp.h"
#include "media/transport/statistics/StatModuleImp.h"
#include "media/transport/statistics/VideoDownlinkStatsImp.h"
#include "media/transport/statistics/tests/VideoStatTestEnv.h"
#include "testing/WaitUntil.h"
#include "media/transport/statistics/tests/ScopedStatModule.h"

namespace {

TEST(VideoDLStaticsMgr, LookupsCreateNothingAndAStreamKeepsItsFirstRecord) {
    video_stat_test::Env env;
    VideoDLStaticsMgrImp mgr;
    EXPECT_FALSE(mgr.getDLStatics(5));
    mgr.addStream(uint64_t{77} << 32 | 5);
    comptr<IVideoDLStatics> r = mgr.getDLStatics(uint64_t{77} << 32 | 5);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->getPublisherUid(), 77u);
    r->addPlayCount();
    mgr.addStream(uint64_t{77} << 32 | 5);
    EXPECT_EQ(mgr.getDLStatics(uint64_t{77} << 32 | 5)->get20sPlayCount(), 1u);
    // Removed while held: alive for the holder, unreachable for others.
    mgr.removeStream(uint64_t{77} << 32 | 5);
    EXPECT_FALSE(mgr.getDLStatics(uint64_t{77} << 32 | 5));
    r->addPlayCount();
    EXPECT_EQ(r->get20sPlayCount(), 2u);
    EXPECT_EQ(r->refCount(), 1u);
}

// The receive path writes through the record's interface: the writes land in
// the registry's record, and a writer's reference keeps the record alive
// after the stream is removed, until the writer drops it.
TEST(VideoDLStaticsMgr, WritersThroughTheInterfaceShareTheRecordAndItsLifetime) {
    video_stat_test::Env env;
    VideoDLStaticsMgrImp mgr;
    const uint64_t id = uint64_t{77} << 32 | 5;
    mgr.addStream(id);
    comptr<IVideoDLStatics> writer = mgr.getDLStatics(id);
    ASSERT_TRUE(writer);
    writer->setLossReason(3);
    writer->addStreamFlow(1200);
    writer->setRecvPacketStatus(true);
    comptr<IVideoDLStatics> reader = mgr.getDLStatics(id);
    EXPECT_EQ(reader->getLossReason(), 3u);
    EXPECT_EQ(reader->getStreamFlow(), 1200u);
    EXPECT_TRUE(reader->isRecvPacketInCycle());
    reader = comptr<IVideoDLStatics>();
    mgr.removeStream(id);
    EXPECT_EQ(writer->refCount(), 1u);
    writer->addStreamFlow(1);
    EXPECT_EQ(writer->getLossReason(), 3u);
}

TEST(VideoDLStatics, DelayLimitsPacketSequencesAndFirstValues) {
    video_stat_test::Env env;
    comptr<VideoDLStatics> r(new VideoDLStatics(1));
    r->addRecvJitter(600001);
    r->addRecvJitter(600000);
    EXPECT_EQ(r->getAvgDelayAddJitter(), 600000u);
    for (uint32_t seq : {100u, 98u, 102u, 101u}) r->onRecvVideoPacket(seq);
    EXPECT_EQ(r->firstSeq(), 100u);
    EXPECT_EQ(r->lastSeq(), 102u);
    EXPECT_EQ(r->packetsAfterFirst(), 2u);
    r->setSubscribeRes(5000, 10, 30);
    r->setSubscribeRes(6000, 0, 100);
    EXPECT_EQ(r->getFastAccessSeqCount(), 10u);
    EXPECT_EQ(r->getSubscribeResDelay(), 5000u - video_stat_test::g_now);
    r->addP2pRtt(7, 40);
    r->addP2pRtt(7, 60);
    EXPECT_EQ(r->getAverageP2pRtt(), 40u);
    r->addP2pRtt(7, 30);
    EXPECT_EQ(r->getAverageP2pRtt(), 30u);
    r->setResendFailReason(3);
    r->setResendFailReason(5);
    r->addVideoPlayDelta(80);
    EXPECT_EQ(r->getAverageSyncDelta(0), 0u);
    EXPECT_EQ(r->getAverageSyncDelta(30), 50u);
    r->onNewRecvJitter(0);
    EXPECT_EQ(r->getVideoMinJitter(), 0u);
    r->onNewRecvJitter(12);
    EXPECT_EQ(r->getVideoMinJitter(), 12u);
    r->addRecvFrameCount(true);
    r->addRecvFrameCount(false);
    EXPECT_EQ(r->getBFrameRate(), 500u);
    r->updateFramePts(1000);
    r->updateFramePts(1040);
    r->updateFramePts(1060);
    EXPECT_EQ(r->getPtsDiffMax(), 40u);
    r->resetPlayStatics();
    EXPECT_EQ(r->firstSeq(), 102u);  // the next cycle starts at the last one
    EXPECT_EQ(r->getAverageP2pRtt(), 0u);
    EXPECT_EQ(r->getFastAccessSeqCount(), 0u);
    EXPECT_EQ(r->getPtsDiffMax(), 0u);
    r->setSubscribeRes(7000, 0xFFFFFFFFu, 30);
    EXPECT_EQ(r->getFastAccessSeqCount(), 0xFFFFFFFFu);
}

// The publisher's broadcast figures arrive with no time of their own: the
// record stamps them with the tick they came at, and a reset takes them back
// to a fresh record's values.
TEST(VideoDLStatics, PublisherBroadcastFiguresAreStampedWithTheirArrival) {
    video_stat_test::Env env;
    comptr<VideoDLStatics> r(new VideoDLStatics(1));
    EXPECT_EQ(r->getPublisherPublishRate(), 100u);
    video_stat_test::g_now = 86400;
    r->updatePublisherBrodcastInfo(3, 80, 2);
    EXPECT_EQ(r->getPublisherBrocadStamp(), 86400u);
    EXPECT_EQ(r->getPublisherDropCnt(), 3u);
    EXPECT_EQ(r->getPublisherPublishRate(), 80u);
    EXPECT_EQ(r->getPublisherBackgroundTimes(), 2u);
    r->resetPlayStatics();  // the report cycle leaves them
    EXPECT_EQ(r->getPublisherBrocadStamp(), 86400u);
    r->reset();
    EXPECT_EQ(r->getPublisherBrocadStamp(), 0u);
    EXPECT_EQ(r->getPublisherDropCnt(), 0u);
    EXPECT_EQ(r->getPublisherPublishRate(), 100u);
    EXPECT_EQ(r->getPublisherBackgroundTimes(), 0u);
}

// The receive and playout threads feed and look up while the statistics
// tick runs: the tick works on a copy, so nothing waits for all of it.
// A record's one-second step asks the video configuration whether the CDN
// proxy mode is on; this configuration uses that moment, inside the tick,
// to add a stream from another thread and to see whether it got in.
struct TickProbeVideoConfig : VideoConfig {
    explicit TickProbeVideoConfig(IConfigModuleParent* parent) : VideoConfig(parent, nullptr) {}
    bool isCdnProxyMode() const override {
        if (mgr == nullptr || adder.joinable()) return false;
        adder = std::thread([this] {
            mgr->addStream(99);
            std::lock_guard<std::mutex> g(lock);
            added = true;
            changed.notify_all();
        });
        std::unique_lock<std::mutex> g(lock);
        // Long enough for an addition that does not wait for the tick.
        changed.wait_for(g, std::chrono::milliseconds(300), [this] { return added; });
        addedDuringTick = added;
        return false;
    }
    VideoDLStaticsMgrImp* mgr = nullptr;
    mutable std::thread adder;
    mutable std::mutex lock;
    mutable std::condition_variable changed;
    mutable bool added = false;
    mutable bool addedDuringTick = false;
};

struct TickProbeConfigModule : ConfigModule {
    TickProbeConfigModule() : ConfigModule(nullptr), probe(this) {}
    VideoConfig* video() override { return &probe; }
    TickProbeVideoConfig probe;
};

// The tick runs the records under the registry's write lock: a stream added
// meanwhile waits for the whole tick.
TEST(VideoDLStaticsMgr, TheTickHoldsTheRegistryAgainstChanges) {
    video_stat_test::Env env;
    TickProbeConfigModule config;
    ConfigModule* before = ConfigModule::instance();
    ConfigModule::setInstance(&config);
    VideoDLStaticsMgrImp mgr;
    mgr.addStream(1);
    mgr.getDLStatics(1)->addTransportDelay(40);
    config.probe.mgr = &mgr;
    mgr.onTimeout(1, 1000);
    ASSERT_TRUE(config.probe.adder.joinable());
    config.probe.adder.join();
    EXPECT_FALSE(config.probe.addedDuringTick);
    EXPECT_TRUE(mgr.getDLStatics(99));
    ConfigModule::setInstance(before);
}

TEST(VideoDLStaticsMgr, FeedersOnSeveralThreadsWhileTheTickAndStreamChangesRun) {
    video_stat_test::Env env;
    VideoDLStaticsMgrImp mgr;
    for (uint64_t id = 1; id <= 4; ++id) mgr.addStream(id);
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> fed{0};
    std::vector<std::thread> feeders;
    for (int t = 0; t < 3; ++t)
        feeders.emplace_back([&, t] {
            uint32_t seq = 2;
            while (!stop.load()) {
                for (uint64_t id = 1; id <= 5; ++id) {
                    if (comptr<IVideoDLStatics> r = mgr.getDLStatics(id)) {
                        r->onRecvVideoPacket(seq);
                        r->addPlayDelay(30 + t);
                        r->addRenderFrameCount();
                        r->addLossCount(1);
                        r->updateFrameRenderts(seq * 33);
                        ++fed;
                    }
                }
                seq += 2;
            }
        });
    for (uint32_t s = 1; s <= 400; ++s) {
        mgr.onTimeout(s, s * 1000);
        if (s % 20 == 0)
            for (auto& r : mgr.allDLStatics()) r->resetPlayStatics();
        if (s % 50 == 0) {
            mgr.removeStream(5);
            mgr.addStream(5);
        }
    }
    // On a loaded machine the ticks may all run before a feeder is scheduled.
    EXPECT_TRUE(orvane::testing::waitUntil([&] { return fed.load() > 0; }));
    stop = true;
    for (auto& t : feeders) t.join();
    mgr.resetVideoDLStaticsMgr();
    EXPECT_TRUE(mgr.allDLStatics().empty());
}

}  // namespace

namespace {

TEST(VideoDLStatics, OneSecondStepFillsTheDelayWindowsAndThePerSecondCounts) {
    video_stat_test::Env env;
    comptr<VideoDLStatics> r(new VideoDLStatics(1));
    EXPECT_EQ(r->getTransportDelay(), 0u);
    std::string s = "stale";
    r->getStr20sPerSecRecvFrame(s);
    EXPECT_EQ(s, "");
    for (uint32_t d : {20u, 30u, 40u}) r->addTransportDelay(d);
    for (int i = 0; i < 25; ++i) r->addRecvFrameCount(false);
    r->onTimeout(1, 1000);
    r->onTimeout(2, 2000);  // no sample: the window is unchanged
    for (int i = 0; i < 24; ++i) r->addRecvFrameCount(false);
    r->addTransportDelay(60);
    r->onTimeout(3, 3000);
    EXPECT_EQ(r->getTransportDelay(), 45u);
    EXPECT_EQ(r->getMaxTransportDelay(), 60u);
    EXPECT_EQ(r->getMultiVideoTransDelay(), 45u);
    r->getStr20sPerSecRecvFrame(s);
    EXPECT_EQ(s, "25-0-24-");
    for (uint32_t i = 4; i <= 30; ++i) {
        r->addTransportDelay(i);
        r->onTimeout(i, i * 1000);
    }
    EXPECT_EQ(r->getMaxTransportDelay(), 30u);  // the last 20 seconds with samples only
    EXPECT_EQ(r->getTransportDelay(), (11u + 30u) / 2u);
}

// The video syncer reads a stream's delay windows on its own thread through
// a record it holds, while the statistics tick fills them: every read sees
// a whole window, never a sample half taken in or half dropped.
TEST(VideoDLStatics, DelayWindowsReadWhileTheTickFillsThem) {
    video_stat_test::Env env;
    comptr<VideoDLStatics> r(new VideoDLStatics(1));
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> reads{0}, torn{0};
    std::thread syncer([&] {
        while (!stop.load()) {
            for (uint32_t v : {r->getMultiVideoPlayDelay(), r->getPlayDelay(), r->getMaxPlayDelay()})
                if (v != 0 && v != 31) ++torn;
            ++reads;
        }
    });
    for (uint32_t s = 1; s <= 2000000; ++s) {
        r->addPlayDelay(31);
        r->onTimeout(s, s * 1000);
        if (s >= 400000 && reads.load() > 1000) break;
    }
    stop = true;
    syncer.join();
    EXPECT_GT(reads.load(), 0u);
    EXPECT_EQ(torn.load(), 0u);
}

// The downlink's face of the statistics answers the multi-publisher sync
// with a stream's own multi-sync windows, and resets them for it; a stream
// without a record answers 0.
TEST(VideoDLStatics, TheDownlinkReadsAndResetsAStreamsMultiSyncDelays) {
    video_stat_test::Env env;
    VideoDLStaticsMgrImp mgr;
    VideoDLStaticsMgr::setInstance(&mgr);
    struct Unset {
        ~Unset() { VideoDLStaticsMgr::setInstance(nullptr); }
    } unset;
    const uint64_t id = uint64_t{88} << 32 | 3;
    mgr.addStream(id);
    comptr<IVideoDLStatics> r = mgr.getDLStatics(id);
    ASSERT_TRUE(r);
    for (uint32_t d : {40u, 60u}) r->addTransportDelay(d);
    r->addPlayDelay(300);
    r->onTimeout(1, 1000);
    IVideoDownlinkStats* feeds = VideoDownlinkStatsImp::shared();
    EXPECT_EQ(feeds->getMultiVideoTransDelay(id), 50u);
    EXPECT_EQ(feeds->getMultiVideoPlayDelay(id), 300u);
    EXPECT_EQ(feeds->getMultiVideoTotalDelay(id), r->getMultiVideoTotalDelay());
    EXPECT_EQ(feeds->getMultiVideoTransDelay(id + 1), 0u);
    feeds->resetMultiSyncDelay(id);
    EXPECT_EQ(feeds->getMultiVideoTransDelay(id), 0u);
    EXPECT_EQ(feeds->getMultiVideoPlayDelay(id), 0u);
    EXPECT_EQ(r->getTransportDelay(), 50u) << "the stream's own window stays";
}

TEST(VideoDLStatics, ViewerReportValuesAndTheMinuteBadQuality) {
    video_stat_test::Env env;
    comptr<VideoDLStatics> r(new VideoDLStatics(1));
    r->onRecvVideoPacket(1000);
    r->onRecvVideoPacket(1100);
    r->addLossCount(3);
    r->addPlayCount();
    r->onNewRecvJitter(7);
    r->addPlayDelay(50);
    r->onTimeout(1, 1000);
    std::map<uint32_t, uint32_t> first, second;
    r->assembleViewerQualityStatics(first, second, false);
    EXPECT_EQ(first.at(300), 4u);
    EXPECT_EQ(first.at(301), 3u);
    EXPECT_EQ(first.count(457), 0u);
    EXPECT_EQ(second.at(391), 50u);
    EXPECT_EQ(second.at(390), 1u);
    EXPECT_EQ(second.at(304), 50u);
    r->assembleViewerQualityStatics(first, second, true);
    EXPECT_EQ(first.at(457), 7u);
    r->assembleViewerQualityStatics(first, second, true);
    EXPECT_EQ(first.at(457), 0u);  // read and cleared
    std::map<uint32_t, uint32_t> m;
    r->addVideoBadQualityCount();
    r->updateBadQuality(7);  // not a multiple of 5
    r->rget1MinBadQuality(m);
    EXPECT_EQ(m.at(735), 0u);
    EXPECT_EQ(m.at(736), 0u);
    EXPECT_EQ(m.at(737), 0u);
    EXPECT_EQ(m.at(738), 1u);
    r->updateBadQuality(10);
    r->rget1MinBadQuality(m);
    EXPECT_EQ(m.at(737), 1u);
}

TEST(VideoDLStatics, FiveSecondLossNotice) {
    video_stat_test::Env env;
    struct Case {
        uint32_t rendered, value, interval;
        bool net, publisher;
        uint32_t result;
    } cases[] = {
        {1, 0, 3000, true, true, 0},  {1, 5, 1499, true, true, 0}, {1, 9, 3000, false, true, 3},
        {1, 5, 3000, false, true, 2}, {1, 5, 3000, true, true, 4}, {1, 5, 3000, true, false, 1},
        {0, 0, 0, false, true, 2},    {0, 0, 0, true, true, 4},    {0, 0, 0, true, false, 1},
    };
    for (const Case& c : cases) {
        comptr<VideoDLStatics> r(new VideoDLStatics(1));
        for (uint32_t i = 0; i < c.rendered; ++i) r->addRenderFrameCount();
        r->updateSenseQualityStat5s(c.value, c.interval);
        EXPECT_EQ(r->getLossNotify5s(c.net, c.publisher), c.result) << c.value << "/" << c.interval;
        EXPECT_EQ(r->getLossNotify5s(true, true), 4u);  // the period's figures were cleared
    }
}

}  // namespace

// A peer video ping's own round trip is the video link quality's sample: the
// first one as it is, later ones smoothed by eighths, as the viewer's link
// report reads them.
TEST(VideoDLStatics, APeerPingsRoundTripIsTheLinkQualitysSample) {
    video_stat_test::Env env;
    ScopedStatModule statistics;
    IVideoDownlinkStats* feeds = VideoDownlinkStatsImp::shared();
    const uint64_t id = uint64_t{88} << 32 | 3;
    uint32_t ulSent = 0, ulRecv = 0, dlSent = 0, dlRecv = 0, rtt = 0;
    const struct { uint32_t ping, smoothed; } rows[] = {{80, 80}, {160, 90}, {90, 90}};
    for (const auto& r : rows) {
        feeds->onP2pRtt(id, uint64_t{5} << 32 | 1, r.ping, r.ping + 30);
        feeds->getViewerLinkInfo(ulSent, ulRecv, dlSent, dlRecv, rtt);
        EXPECT_EQ(rtt, r.smoothed) << "after a ping of " << r.ping;
    }
}
