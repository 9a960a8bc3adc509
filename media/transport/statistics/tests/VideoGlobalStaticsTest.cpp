#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/config/ConfigModule.h"
#include "media/transport/statistics/VideoGlobalStaticsImp.h"
#include "media/transport/statistics/tests/VideoStatTestEnv.h"

namespace {

using G = VideoGlobalStaticsImp;

std::string text(const G& g, void (G::*window)(std::string&) const) {
    std::string s = "stale";
    (g.*window)(s);
    return s;
}

TEST(VideoGlobalStatics, ASecondOfTrafficClosesInKilobitsPerSecond) {
    video_stat_test::Env env;
    G g;
    g.addResendAndNormalFlow(125000, false);
    g.addResendAndNormalFlow(2500, true);
    g.addRSFECSend(1250);
    g.addPaddingSend(125);
    g.addInFlowCtrNormalFlow(12500);
    g.addSendFrameCnt();
    g.addSendFrameCnt();
    g.addBandWidth(0);  // ignored
    g.addBandWidth(800);
    g.addFullPathDLEncBandWidth(600);
    g.addEncodeFlow(90000, 10);
    g.calcVideoUploadFlowInfo(1000);
    EXPECT_EQ(text(g, &G::getStr20sNormalFlow), "1000-");
    EXPECT_EQ(text(g, &G::getStr20sResendFlow), "20-");
    EXPECT_EQ(text(g, &G::getStr20sFecFlow), "10-");
    EXPECT_EQ(text(g, &G::getStr20sPaddingFlow), "1-");
    EXPECT_EQ(text(g, &G::getStr20sSendFlow), "1031-");  // 128875 bytes
    EXPECT_EQ(text(g, &G::getStr20sFlowCtrNorFlow), "100-");
    EXPECT_EQ(text(g, &G::getStr20sSendFrameCnt), "2-");
    EXPECT_EQ(text(g, &G::getStr20sBandWidth), "800-");
    EXPECT_EQ(text(g, &G::getStr20sFullPathDLEncodeBw), "600-");
    EXPECT_EQ(text(g, &G::getStr20sEncodeRate), "90-");
    EXPECT_EQ(text(g, &G::getStr20sFlowCtrBandWidth), "0-");  // no samples
    // The next second keeps the latest bandwidths and its own flows.
    g.addFlowCtrBandWidth(250000);
    g.addFlowCtrBandWidth(0);
    g.calcVideoUploadFlowInfo(2000);
    EXPECT_EQ(text(g, &G::getStr20sBandWidth), "800-800-");
    EXPECT_EQ(text(g, &G::getStr20sNormalFlow), "1000-0-");
    EXPECT_EQ(text(g, &G::getStr20sFlowCtrBandWidth), "0-1000-");  // average 125000 B/s
    for (uint32_t i = 3; i <= 25; ++i) g.calcVideoUploadFlowInfo(i * 1000);
    std::string s;
    g.getStr20sBandWidth(s);
    EXPECT_EQ(std::count(s.begin(), s.end(), '-'), 20);
}

TEST(VideoGlobalStatics, BbrLossPercentPerSecondAndItsReadBack) {
    video_stat_test::Env env;
    G g;
    g.calcVideoUploadFlowInfo(1000);  // nothing acknowledged: 0
    g.addBBRAckedAndLossedCnt(3, 1);
    g.calcVideoUploadFlowInfo(2000);  // 25
    g.addBBRAckedAndLossedCnt(1, 1);
    g.calcVideoUploadFlowInfo(6000);  // 50
    EXPECT_EQ(text(g, &G::getStr20sBBRAckedCnt), "0-3-1-");
    EXPECT_EQ(text(g, &G::getStr20sBBRLossedCnt), "0-1-1-");
    uint32_t recent = 0, average = 0, max = 0;
    g.getLossRate(recent, average, max, 6000);
    EXPECT_EQ(recent, 50u);  // only the sample of the last 3 s
    EXPECT_EQ(average, 25u);
    EXPECT_EQ(max, 50u);
}

TEST(VideoGlobalStatics, EncodedBitsCloseTheirSecondAtOneThousandMs) {
    video_stat_test::Env env;
    G g;
    g.addEncodeFlow(100, 5000);  // starts the second
    g.addEncodeFlow(100, 5999);
    g.addEncodeFlow(100, 6000);  // closes it, its own bits included
    g.addEncodeFlow(50, 6500);
    auto s = g.snapshot();
    EXPECT_EQ(s.encodedBitsTotal, 350u);
    g.resetSenderInfo();
    EXPECT_EQ(g.snapshot().encodedBitsTotal, 0u);
}

TEST(VideoGlobalStatics, IntervalWindowsKeepTheLargestOfTheSecondAndJitterIsTheSpread) {
    video_stat_test::Env env;
    G g;
    g.addCaptureJitter(33);
    g.addCaptureJitter(40);
    g.addCaptureJitter(30);
    g.addCaptureJitter(600001);  // ignored
    g.addEncodeJitter(20);
    g.addEncodeJitter(70);
    g.addDtsJitter(66);
    g.onTimeout(1, 1000);
    EXPECT_EQ(text(g, &G::getStr20sCaptureStampDiff), "40-");
    EXPECT_EQ(text(g, &G::getStr20sEncodedStampDiff), "70-");
    EXPECT_EQ(text(g, &G::getStr20sDtsDiff), "66-");
    EXPECT_EQ(g.getCaptureJitter(), 10u);
    EXPECT_EQ(g.getEncodeJitter(), 50u);
    g.onTimeout(2, 2000);
    EXPECT_EQ(text(g, &G::getStr20sCaptureStampDiff), "40-0-");
}

TEST(VideoGlobalStatics, FlowLogEveryTwentiethSecondWhileUploadingWithTheSwitchOn) {
    video_stat_test::Env env;
    ConfigModule config(nullptr);
    ConfigChangeMap changes;
    config.video()->proxy()->onLiveVideoConfig({{10002, 1}}, changes);
    ConfigModule::setInstance(&config);
    LogCapture log;
    G g;
    g.addResendAndNormalFlow(1000, false);
    g.onTimeout(40, 1000);
    EXPECT_EQ(log.count("[VideoULFlow]"), 0u);  // not uploading
    env.uploading(true);
    g.onTimeout(41, 2000);
    EXPECT_EQ(log.count("[VideoULFlow]"), 0u);
    g.onTimeout(60, 3000);
    EXPECT_EQ(log.count("[VideoULFlow]"), 15u);
    EXPECT_TRUE(log.contains("[VideoULFlow] [bitrate] 20s video normal is : 8-0-0-"));
    EXPECT_TRUE(log.contains("[VideoULFlow] [BBR] 20s BBR Lossed cnt is : 0-0-0-"));
    ConfigModule::setInstance(nullptr);
}

TEST(VideoGlobalStatics, BadQualityMaximaPerFiveSecondsAndPerMinute) {
    video_stat_test::Env env;
    G g;
    for (int i = 0; i < 3; ++i) g.addVideoBadQualityCount();
    g.onTimeout(0, 0);  // a multiple of both
    auto s = g.snapshot();
    EXPECT_EQ(s.maxBadQualityCount5s, 3u);
    EXPECT_EQ(s.maxBadQualityCount1Min, 3u);
    EXPECT_EQ(s.badQualityCount5s, 0u);
    g.addVideoBadQualityCount();
    g.onTimeout(5, 5000);
    s = g.snapshot();
    EXPECT_EQ(s.maxBadQualityCount5s, 3u);
    EXPECT_EQ(s.badQualityCount1Min, 1u);
    g.reset();  // the minute members are left alone
    EXPECT_EQ(g.snapshot().maxBadQualityCount5s, 3u);
    g.reset1MinStatics();
    EXPECT_EQ(g.snapshot().maxBadQualityCount5s, 0u);
}

TEST(VideoGlobalStatics, FrameAckDelayAtTheLastOutstandingPacketAndAtMostTwelveHundredFrames) {
    video_stat_test::Env env;
    G g;
    g.addVideoFrameSeqnum(2, 1);
    g.addVideoFrameSeqnum(4, 1);
    g.rmVideoFrameSeqnum(2, 1, 100, 150);
    EXPECT_EQ(g.snapshot().frameAckDelay.count, 0u);
    g.rmVideoFrameSeqnum(4, 1, 120, 200);
    auto s = g.snapshot();
    EXPECT_EQ(s.frameAckDelay.count, 1u);
    EXPECT_EQ(s.frameAckDelay.total, 80u);
    EXPECT_EQ(s.frames, 0u);
    g.addVideoFrameSeqnum(6, 2);
    g.rmVideoFrameSeqnum(2);  // dropped: no delay
    EXPECT_EQ(g.snapshot().frames, 0u);
    for (uint32_t f = 10; f < 10 + 1201; ++f) g.addVideoFrameSeqnum(f * 2, f);
    EXPECT_EQ(g.snapshot().frames, 1200u);
    g.rmVideoFrameSeqnum(20, 10, 0, 10);  // the oldest frame went first
    EXPECT_EQ(g.snapshot().frameAckDelay.count, 1u);
    g.onStartPublish(5);
    EXPECT_EQ(g.snapshot().frames, 0u);
}

TEST(VideoGlobalStatics, PublishAndIFrameIntervals) {
    video_stat_test::Env env;
    G g;
    EXPECT_EQ(g.getFirstFrameIntervalTime(), G::kNone);
    g.onStartPublish(1000);
    g.setFirstFrameTime(1300);
    EXPECT_EQ(g.getFirstFrameIntervalTime(), 300u);
    g.setFirstFrameTime(900);  // before the start
    EXPECT_EQ(g.getFirstFrameIntervalTime(), G::kNone);
    EXPECT_EQ(g.getRequestIFrameIntervalTime(), G::kNone);
    g.setRequestIFrameTime(0);
    EXPECT_EQ(g.getRequestIFrameIntervalTime(), 0u);
    g.setRequestIFrameTime(1500);
    EXPECT_EQ(g.getRequestIFrameIntervalTime(), 500u);
    EXPECT_EQ(g.getFirstIFrameIntervalTime(), G::kNone);
    g.setFirstIFrameTime(1700);
    EXPECT_EQ(g.getFirstIFrameIntervalTime(), 200u);
    g.onStopPublish();
    EXPECT_EQ(g.getStartPublishTime(), G::kNone);
}

TEST(VideoGlobalStatics, LimitsAndTheResetGroups) {
    video_stat_test::Env env;
    G g;
    g.updateRtt(600001);
    g.updateRtt(40);
    g.updateRtt(90);
    g.addAckDelay(10, 600001);  // either too large drops both
    g.addAckDelay(10, 30);
    g.addEncodeDelay(700000);  // counted as a frame, not as a delay
    g.addSent();
    g.addAckCount();
    g.addRealSent();
    g.onPacketInFlowQueue();
    g.onPacketOutFlowQueue(900000);  // no limit
    g.onFlowQueueDropFrame(true);
    g.addServerSignalFlow(100);
    auto s = g.snapshot();
    EXPECT_EQ(s.rttMin, 40u);
    EXPECT_EQ(s.rttMax, 90u);
    EXPECT_EQ(s.rttSamples, 2u);
    EXPECT_EQ(s.ackDelay.count, 1u);
    EXPECT_EQ(s.encodedFrameCount, 1u);
    EXPECT_EQ(s.encodeDelay.count, 0u);
    EXPECT_EQ(s.flowQueueDelay.total, 900000u);
    EXPECT_TRUE(s.flowQueueDroppedP);
    g.resetTranStatics();
    s = g.snapshot();
    EXPECT_EQ(s.sentCount, 0u);
    EXPECT_EQ(s.flowQueueIn, 0u);
    EXPECT_FALSE(s.flowQueueDroppedP);
    EXPECT_EQ(s.rttMax, 90u);  // a sender member
    g.resetSenderInfo();
    s = g.snapshot();
    EXPECT_EQ(s.rttMin, G::kNone);
    EXPECT_EQ(s.realSentCount, 1u);  // never reset
    EXPECT_EQ(s.serverSignalFlow, 100u);
    g.resetReceiverInfo();
    s = g.snapshot();
    EXPECT_EQ(s.serverSignalFlow, 0u);
    EXPECT_EQ(s.startupTime, 0u);
    g.setStartupTime(5);
    g.setStartupTime(9);
    EXPECT_EQ(g.snapshot().startupTime, 5u);
    g.reset();
    EXPECT_EQ(g.snapshot().lastFiveMinuteReportTime, 0u);
    g.reset5MinStatics(777);
    EXPECT_EQ(g.snapshot().lastFiveMinuteReportTime, 777u);
}

TEST(VideoGlobalStatics, BackgroundTimesAreReadOnce) {
    video_stat_test::Env env;
    G g;
    EXPECT_EQ(g.rgetAppBackGroundTims5s(), 0u);
    g.onAppBackGround(true);
    g.onAppBackGround(true);
    EXPECT_EQ(g.getInBackGroundStamp(), video_stat_test::g_now);
    EXPECT_EQ(g.rgetAppBackGroundTims5s(), 2u);
    EXPECT_EQ(g.rgetAppBackGroundTims5s(), 0u);
    g.onAppBackGround(false);
    EXPECT_EQ(g.getInBackGroundStamp(), 0u);
}

// The senders feed while the tick closes seconds and the report resets; the
// acknowledgements (their round trips, delays and frame completions) and the
// bandwidth manager feed on the tick's own thread, where they arrive.
TEST(VideoGlobalStatics, FeedersOnSeveralThreadsWhileTheTickRuns) {
    video_stat_test::Env env;
    G g;
    std::atomic<bool> stop{false};
    std::vector<std::thread> feeders;
    for (int t = 0; t < 3; ++t)
        feeders.emplace_back([&, t] {
            uint32_t i = 0;
            while (!stop.load()) {
                g.addResendAndNormalFlow(1200, (i & 1) != 0);
                g.addVideoFrameSeqnum(i * 2, i / 4 + t * 100000);
                g.addPushToSendDelay(i % 30);
                g.addSendDelay(i % 40);
                g.addUplinkRTO(100 + i % 20);
                g.addSent();
                ++i;
            }
        });
    for (uint32_t s = 1; s <= 300; ++s) {
        for (uint32_t i = s * 8; i < s * 8 + 8; ++i) {
            g.rmVideoFrameSeqnum(i * 2, i / 4, 0, 10);
            g.updateRtt(30 + i % 50);
            g.addAckDelay(i % 100, i % 200);
        }
        g.addBandWidth(500 + s % 10);
        g.onTimeout(s, s * 1000);
        if (s % 20 == 0) {
            g.resetSenderInfo();
            g.resetTranStatics();
        }
        (void)g.snapshot();
    }
    stop = true;
    for (auto& t : feeders) t.join();
    EXPECT_LE(g.snapshot().frames, 1200u);
}

// The acknowledgement path feeds the bandwidth figures and reads the BBR loss
// back without waiting for a report that is being assembled elsewhere.
TEST(VideoGlobalStatics, BandwidthFeedersDoNotWaitForTheSpeakerReport) {
    video_stat_test::Env env;
    G g;
    struct Publish : video_stat_test::Publish {
        G* g = nullptr;
        bool fedMeanwhile = false;
        std::thread feeder;
        uint32_t getVideoPublishingBitRate() override {
            // Asked for while the report holds its lock.
            std::promise<void> done;
            std::future<void> fed = done.get_future();
            feeder = std::thread([this, done = std::move(done)]() mutable {
                g->addBandWidth(900);
                g->addFullPathDLEncBandWidth(700);
                g->addFlowCtrBandWidth(1000);
                g->addIncomingBitRate(300);
                g->calcVideoUploadFlowInfo(1000);
                uint32_t recent = 0, average = 0, max = 0;
                g->getLossRate(recent, average, max, 1000);
                done.set_value();
            });
            fedMeanwhile = fed.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
            return 0;
        }
    } publish;
    publish.g = &g;
    struct Engine : video_stat_test::Engine {
        PublishModule* pub = nullptr;
        PublishModule* publishDelegate() override { return pub; }
    } engine;
    engine.pub = &publish;
    ITransEngineExtend::setInstance(&engine);
    std::map<uint32_t, uint32_t> first, second;
    g.assembleSpeakerQualityStatics(first, second, false, 5000);
    publish.feeder.join();
    ITransEngineExtend::setInstance(&env.engine);
    EXPECT_TRUE(publish.fedMeanwhile);
    EXPECT_EQ(text(g, &G::getStr20sBandWidth), "900-");
    EXPECT_EQ(text(g, &G::getStr20sFullPathDLEncodeBw), "700-");
}

TEST(VideoGlobalStatics, SpeakerReportMapsFromThePublisherCounters) {
    video_stat_test::Env env;
    env.engine.publish.bitRate = 1000;
    G g;
    for (int i = 0; i < 3; ++i) g.addSent();
    g.addAckCount();
    g.addResent();
    g.addRealSent();
    g.addCycleSent();
    g.addPaddingSend(10);
    g.updateRtt(40);
    g.updateRtt(60);
    g.addAckDelay(30, 100);
    g.addAckDelay(50, 300);
    g.addVideoSendFlow(2500);  // 20000 bits: exactly the rate for 20 s
    for (int i = 0; i < 40; ++i) g.addEncodeDelay(10);
    g.addEncodeJitter(30);
    g.addEncodeJitter(45);
    g.onPacketInFlowQueue();
    g.onPacketOutFlowQueue(12);
    g.onFlowQueueDropFrame(true);
    std::map<uint32_t, uint32_t> first, second;
    video_stat_test::g_now = 5000;
    g.assembleSpeakerQualityStatics(first, second, false, 5000);
    EXPECT_EQ(first.at(0), 3u);
    EXPECT_EQ(first.at(3), 1u);
    EXPECT_EQ(first.at(5), 1u);
    EXPECT_EQ(first.at(11), 10u);  // spread of 40 and 60 around 50
    EXPECT_EQ(first.at(26), 1u);
    EXPECT_EQ(first.at(126), 1u);
    EXPECT_EQ(first.at(730), 0u);
    EXPECT_EQ(second.at(1), 1u);
    EXPECT_EQ(second.at(6), 1000u);
    EXPECT_EQ(second.at(8), 50u);
    EXPECT_EQ(second.at(9), 40u);
    EXPECT_EQ(second.at(10), 60u);
    EXPECT_EQ(second.at(22), 20000u);
    EXPECT_EQ(second.at(23), 0u);
    EXPECT_EQ(second.at(27), 0u);
    EXPECT_EQ(second.at(7), 2u);
    EXPECT_EQ(second.at(109), 10u);
    EXPECT_EQ(second.at(21), 40u);
    EXPECT_EQ(second.at(35), 50u);
    EXPECT_EQ(second.at(110), 200u);
    EXPECT_EQ(second.at(68), 300u);
    EXPECT_EQ(second.at(29), 15u);
    EXPECT_EQ(second.at(528), 20000u);      // the tick's report
    EXPECT_EQ(second.at(84), 0xFFFFFFFFu);  // no bandwidth sample: the minimum as stored
    EXPECT_EQ(second.at(725), 1u);
    EXPECT_EQ(second.at(727), 12u);
    // The transport counters start again; the sender ones are the caller's.
    auto s = g.snapshot();
    EXPECT_EQ(s.sentCount, 0u);
    EXPECT_EQ(s.flowQueueIn, 0u);
    EXPECT_EQ(s.rttMax, 60u);
    // A report that closes the cycle early carries its own length; more
    // sent than the rate gives an excess.
    g.addVideoSendFlow(2500);
    first.clear();
    second.clear();
    g.assembleSpeakerQualityStatics(first, second, true, 12000);
    EXPECT_EQ(second.at(528), 7000u);
    EXPECT_EQ(second.at(23), 20000u);
    EXPECT_EQ(second.at(27), 0u);
}

TEST(VideoGlobalStatics, ViewerReportKeysWithTheMinuteAndFiveMinuteParts) {
    video_stat_test::Env env;
    G g;
    struct Case {
        uint32_t secs;
        size_t keys;
    };
    uint32_t now = 1000;
    for (const Case& c : {Case{20, 18}, Case{60, 22}, Case{300, 34}}) {
        std::map<uint32_t, uint32_t> m;
        g.assembleViewerStatics(m, c.secs, false, now += 20000);
        EXPECT_EQ(m.size(), c.keys) << c.secs;
        EXPECT_EQ(m.at(528), 20000u);
    }
    // Key 526 counts the reports and is never reset.
    std::map<uint32_t, uint32_t> m;
    g.reset();
    g.assembleViewerStatics(m, 41, false, now);
    EXPECT_EQ(m.at(526), 4u);
    // A final report on leaving, 7 s after the last one.
    g.reset5MinStatics(now - 60000);
    m.clear();
    g.assembleViewerStatics(m, 300, true, now + 7000);
    EXPECT_EQ(m.at(528), 7000u);
    EXPECT_EQ(m.at(529), 67000u);
    EXPECT_EQ(m.at(549), 0u);  // no no-video interval
    EXPECT_EQ(m.at(550), 0u);
    EXPECT_EQ(m.at(536), 0u);  // no RSSI sample
}

// The receive module hands every packet to the server-resend count, with
// the proxy's resent bit and whether it answered a resend request of ours:
// an answer counts as the resend server's, every other packet as one the
// server sent on its own, whatever the bit says.
TEST(VideoGlobalStatics, EveryPacketCountsAsAnAnswerOrAsTheServersOwnSend) {
    video_stat_test::Env env;
    G g;
    const struct {
        bool serverResent, answer;
        uint32_t active, resend;
    } cases[] = {{false, false, 1, 0}, {false, true, 0, 1}, {true, false, 1, 0}, {true, true, 0, 1}};
    for (const auto& c : cases) {
        g.reset();
        for (int i = 0; i < 3; ++i) g.checkServerResendStatics(c.serverResent, c.answer);
        std::map<uint32_t, uint32_t> m;
        g.assembleViewerStatics(m, 20, false, 1000);
        EXPECT_EQ(m.at(328), 3 * c.active) << c.serverResent << c.answer;
        EXPECT_EQ(m.at(329), 3 * c.resend) << c.serverResent << c.answer;
    }
}

TEST(VideoGlobalStatics, ViewerCountersAndTheirLimits) {
    video_stat_test::Env env;
    LogCapture log;
    G g;
    g.addDownlinkRTO(30, true);
    g.addDownlinkRTO(20, true);
    g.addDownlinkRTO(50, false);
    g.recvVideo(700000, false);  // beyond the limit
    g.recvVideo(300, true);
    g.recvVideo(200, false);
    g.addDecodeDelay(700000);
    g.addDecodeDelay(45);
    g.setVideoSeqGap(9);
    g.setVideoSeqGap(4);
    for (int i = 0; i < 3; ++i) g.addVideoBadQualityCount();
    g.tryUpdateVideoQuality(2);
    g.tryUpdateVideoQuality(3);
    g.updateNoVideoInterval(400);
    g.updateNoVideoInterval(600);
    g.onTimeout(5, 5000);  // the 5-second maximum
    for (int i = 0; i < 12; ++i) g.handleInvalidVideoPacket(1, i, 2, 3, 4);
    std::map<uint32_t, uint32_t> m;
    g.assembleViewerStatics(m, 300, false, 9000);
    EXPECT_EQ(m.at(546), 30u);
    EXPECT_EQ(m.at(380), 50u);
    EXPECT_EQ(m.at(331), 33u);
    EXPECT_EQ(m.at(332), 300u);
    EXPECT_EQ(m.at(542), 200u);
    EXPECT_EQ(m.at(346), 45u);
    EXPECT_EQ(m.at(539), 9u);
    EXPECT_EQ(m.at(530), 9u);
    EXPECT_EQ(m.at(562), 12u);
    EXPECT_EQ(log.count("recv invalid video packet"), 11u);
    EXPECT_EQ(m.at(549), 600u);
    EXPECT_EQ(m.at(550), 500u);
    EXPECT_EQ(m.at(720), 3u);
    EXPECT_EQ(m.at(345), 2u);  // the first bad level of the cycle
    // The minute and five-minute members start again after the report.
    m.clear();
    g.assembleViewerStatics(m, 300, false, 10000);
    EXPECT_EQ(m.at(720), 0u);
    EXPECT_EQ(m.at(345), 0u);
    EXPECT_EQ(m.at(549), 0u);
}

TEST(VideoGlobalStatics, LinkKeysOfTheProxyConnectionTiming) {
    video_stat_test::Env env;
    G g;  // started at the test clock's 1000
    g.setRecvVideoProxyTime(1400);
    g.setRecvVideoProxyTime(9999);  // the first stays
    g.setConnectVideoSuccessTime(1700);
    g.addForceConnectTimes();
    std::map<uint32_t, uint32_t> m;
    g.assembleLinkStatics(m);
    EXPECT_EQ(m.at(511), 400u);
    EXPECT_EQ(m.at(512), 300u);
    EXPECT_EQ(m.at(513), 1u);
    g.resetReceiverInfo();  // the start is gone for good
    g.setRecvVideoProxyTime(2000);
    g.assembleLinkStatics(m);
    EXPECT_EQ(m.at(511), 0u);
}

}  // namespace
