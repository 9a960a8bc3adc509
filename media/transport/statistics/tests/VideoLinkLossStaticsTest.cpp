#include <gtest/gtest.h>

#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/common/protocol/VideoQualityMsgs.h"
#include "media/transport/config/ConfigModule.h"
#include "media/transport/statistics/VideoErrorCheckerImp.h"
#include "media/transport/statistics/VideoLinkLossStaticsImp.h"
#include "media/transport/statistics/VideoLinkQualityImp.h"
#include "media/transport/statistics/tests/VideoStatTestEnv.h"

using namespace protocol::media;
using video_stat_test::g_now;

namespace {

class VideoLinkLossTest : public ::testing::Test {
protected:
    void SetUp() override { loss.attach(&quality, &checker); }
    void receive(uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) env.link.udp.addRecv();
    }
    void send(uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) env.link.udp.addSent();
    }
    void downlinkSample(uint32_t sent, uint32_t recv) { loss.onRecvViewerDownlinkStatics(sent, recv); }

    video_stat_test::Env env;
    LogCapture log;
    VideoLinkQualityImp quality;
    VideoErrorCheckerImp checker;
    VideoLinkLossStaticsImp loss;
};

TEST_F(VideoLinkLossTest, ProxyUplinkAnswerIsClampedTestedAndPassedOn) {
    env.uploading(true);
    PLiveLinkStatLinkULInfoRes m;
    m.sent = 1000;
    m.recv = 1200;
    loss.onLiveRecvUpLinkStatics(m);
    EXPECT_EQ(loss.getLatestUplinkRecv(), 1000u);
    EXPECT_EQ(loss.getLatestUplinkLoss(), 0u);
    EXPECT_TRUE(log.contains("[linkStatics] 7 recv my live uplink statics, 1000-1000 rate 1000"));
    ASSERT_EQ(env.engine.publish.updates.size(), 1u);
    ASSERT_EQ(env.events.loss().size(), 1u);
    EXPECT_EQ(env.events.loss()[0], (std::vector<uint32_t>{1, 1, 7, 42, 77, 0}));
    EXPECT_EQ(env.engine.play.uplink.size(), 1u);

    // 1 % or less arrived: nothing.
    m.sent = 1000;
    m.recv = 10;
    loss.onLiveRecvUpLinkStatics(m);
    EXPECT_EQ(env.engine.play.uplink.size(), 1u);
    m.recv = 11;
    loss.onLiveRecvUpLinkStatics(m);
    EXPECT_EQ(loss.getLatestUplinkLoss(), 989u);
    EXPECT_EQ(env.events.loss().back(), (std::vector<uint32_t>{1, 1, 7, 42, 77, 98}));

    // Not uploading video: no publish update, no event, the play module still hears it.
    env.uploading(false);
    loss.onLiveRecvUpLinkStatics(m);
    EXPECT_EQ(env.engine.publish.updates.size(), 2u);
    EXPECT_EQ(env.engine.play.uplink.size(), 3u);
}

TEST_F(VideoLinkLossTest, RelayedPublisherCountsUpdateOwnUplinkOnlyForOwnUid) {
    PLiveLinkStatULSpeakerSendCntRes m;
    m.uid = 5;
    m.cycleSent = 400;
    m.cycleRecv = 300;
    m.uplinkJitter = 9;
    m.streamId = 77;
    loss.onLiveRecvUplinkLossStatics3(m);
    EXPECT_TRUE(env.engine.publish.updates.empty());
    ASSERT_EQ(env.engine.play.speakers.size(), 1u);
    EXPECT_EQ(env.engine.play.speakers[0], std::make_tuple(uint64_t{77}, 400u, 300u, 9u));
    EXPECT_TRUE(log.contains("[linkStatics] 7 recv live uplink statics, 5 400-300 rate 750"));
    m.uid = 42;  // this client's own stream, uploading or not
    loss.onLiveRecvUplinkLossStatics3(m);
    EXPECT_EQ(env.engine.publish.updates.size(), 1u);
    EXPECT_EQ(env.events.loss().size(), 1u);
    EXPECT_EQ(loss.getLatestUplinkSent(), 0u);  // the latest figures are the proxy answer's alone
}

TEST_F(VideoLinkLossTest, SmallDownlinkSamplesCountOncePerThreeSeconds) {
    downlinkSample(50, 50);
    g_now += 1000;
    downlinkSample(50, 50);
    g_now += 1000;
    downlinkSample(50, 50);
    EXPECT_EQ(env.engine.play.downlink.size(), 1u);
    downlinkSample(81, 81);  // larger samples always count
    EXPECT_EQ(env.engine.play.downlink.size(), 2u);
    g_now += 3001;
    downlinkSample(50, 50);
    EXPECT_EQ(env.engine.play.downlink.size(), 3u);
}

TEST_F(VideoLinkLossTest, DownlinkRatesFeedTheStatisticTheCheckerAndEvent1004) {
    downlinkSample(1000, 970);  // 300
    downlinkSample(1000, 990);  // 100
    downlinkSample(200, 190);   // 500
    EXPECT_EQ(loss.getLossRate(), 300u);
    EXPECT_EQ(loss.getLatestDownlinkLossRate(), 500u);
    EXPECT_EQ(env.events.loss().back(), (std::vector<uint32_t>{1, 0, 7, 42, 0, 500}));
    EXPECT_EQ(checker.getErrorType(), 0u);
    downlinkSample(1000, 700);  // 3000: big
    EXPECT_EQ(checker.getErrorType(), VideoErrorCheckerImp::kPacketLossRateBig);
    loss.resetLossRate();
    EXPECT_EQ(loss.getLossRate(), 0u);
    EXPECT_EQ(loss.getLatestDownlinkLossRate(), 3000u);  // kept until the next sample
    // Counts too large for a 32-bit product: 500000 lost of 1000000 is 50 %.
    downlinkSample(1000000, 500000);
    EXPECT_EQ(env.events.loss().back()[5], 5000u);
    // Received above sent: no loss, the log shows what arrived.
    downlinkSample(100, 120);
    EXPECT_EQ(env.events.loss().back()[5], 0u);
    EXPECT_TRUE(log.contains("recv my downlink statics, 100-120 rate 1200"));
}

// 43 million packets, all of them arrived: a 32-bit "received x 100" wraps to
// about 5 million, below the sent count, and would drop the whole sample.
TEST_F(VideoLinkLossTest, LargeSamplesPassTheArrivalTestWithoutWrapping) {
    const uint32_t n = 43000000;
    downlinkSample(n, n);
    ASSERT_EQ(env.engine.play.downlink.size(), 1u);
    EXPECT_EQ(env.events.loss().back()[5], 0u);

    env.uploading(true);
    PLiveLinkStatLinkULInfoRes m;
    m.sent = n;
    m.recv = n;
    loss.onLiveRecvUpLinkStatics(m);
    EXPECT_EQ(loss.getLatestUplinkSent(), n);
    EXPECT_EQ(env.engine.play.uplink.size(), 1u);
}

TEST_F(VideoLinkLossTest, ProxyDownlinkCountIsAnsweredWithTheSample) {
    env.link.udp.setLastServerSendCnt(4000);
    receive(990);
    PLiveLinkStatLinkReq m;
    m.count = 5000;
    loss.onLiveRecvDLSent4(m);
    EXPECT_EQ(loss.getLatestDownlinkSent(), 1000u);
    EXPECT_EQ(loss.getLatestDownlinkLoss(), 10u);
    EXPECT_EQ(env.events.loss().back()[5], 100u);
    auto sent = env.link.sent(mediaUri::PLiveLinkStatLinkDLInfoRes);
    ASSERT_EQ(sent.size(), 1u);
    auto res = StatTestLink::decode<PLiveLinkStatLinkDLInfoRes>(sent[0]);
    EXPECT_EQ(res.uid, 42u);
    EXPECT_EQ(res.appId, 7u);
    EXPECT_EQ(res.sent, 1000u);
    EXPECT_EQ(res.recv, 990u);
    EXPECT_EQ(res.stamp, g_now);
    EXPECT_EQ(env.link.udp.getLastServerSendCnt(), 5000u);
    EXPECT_EQ(env.link.udp.getRecv(), 0u);
    // A count that did not grow: sent = received, no loss.
    receive(30);
    loss.onLiveRecvDLSent4(m);
    EXPECT_EQ(loss.getLatestDownlinkSent(), 30u);
    EXPECT_EQ(loss.getLatestDownlinkLoss(), 0u);
    // Not ready: nothing.
    env.link.ready = false;
    m.count = 9000;
    loss.onLiveRecvDLSent4(m);
    EXPECT_EQ(env.link.sent(mediaUri::PLiveLinkStatLinkDLInfoRes).size(), 2u);
}

TEST_F(VideoLinkLossTest, DownlinkCountAnswerMakesASampleFromTheChannelCycle) {
    receive(95);
    PLiveLinkStatDLAvpSendCntRes m;
    m.sendCount = 100;
    loss.onLiveRecvDownlinkSent3(m);
    ASSERT_EQ(env.engine.play.downlink.size(), 1u);
    EXPECT_EQ(env.engine.play.downlink[0], std::make_pair(100u, 95u));
    receive(180);
    m.sendCount = 300;
    g_now += 5000;
    loss.onLiveRecvDownlinkSent3(m);
    EXPECT_EQ(env.engine.play.downlink.back(), std::make_pair(200u, 180u));
}

TEST_F(VideoLinkLossTest, StreamPacketNoticeEveryTwentiethSecondWhenUdpIsReady) {
    send(9);
    loss.sendNotifyStreamPkg(41);
    EXPECT_TRUE(env.link.sent(mediaUri::PLiveLinkStatLinkReq).empty());
    loss.sendNotifyStreamPkg(40);
    auto sent = env.link.sent(mediaUri::PLiveLinkStatLinkReq);
    ASSERT_EQ(sent.size(), 1u);
    auto m = StatTestLink::decode<PLiveLinkStatLinkReq>(sent[0]);
    EXPECT_EQ(m.count, 10u);
    EXPECT_EQ(m.uid, 42u);
    EXPECT_TRUE(log.contains("[linkStatics] 7 send live uplink sent 10"));
    env.link.ready = false;
    loss.sendNotifyStreamPkg(60);
    EXPECT_EQ(env.link.sent(mediaUri::PLiveLinkStatLinkReq).size(), 1u);
}

TEST_F(VideoLinkLossTest, UplinkNoticeWithoutFecAfterTwoHundredPacketsFiveSecondsApart) {
    env.uploading(true);
    send(199);
    loss.checkCyclePacketLoss(g_now);
    EXPECT_TRUE(env.link.sent(mediaUri::PLiveLinkStatULSpeakerSendCnt).empty());
    send(1);
    loss.checkCyclePacketLoss(g_now);
    auto sent = env.link.sent(mediaUri::PLiveLinkStatULSpeakerSendCnt);
    ASSERT_EQ(sent.size(), 1u);
    auto m = StatTestLink::decode<PLiveLinkStatULSpeakerSendCnt>(sent[0]);
    EXPECT_EQ(m.sent, 201u);
    EXPECT_EQ(m.uplinkTransferInterval, 12u);
    EXPECT_EQ(m.streamId, 0xABCDEFu);
    EXPECT_EQ(m.streamKey, "stream-key");
    EXPECT_EQ(env.link.udp.getCycleSent(), 0u);
    send(300);
    loss.checkCyclePacketLoss(g_now + 4999);
    EXPECT_EQ(env.link.sent(mediaUri::PLiveLinkStatULSpeakerSendCnt).size(), 1u);
    loss.checkCyclePacketLoss(g_now + 5000);
    EXPECT_EQ(env.link.sent(mediaUri::PLiveLinkStatULSpeakerSendCnt).size(), 2u);
}

TEST_F(VideoLinkLossTest, UplinkNoticeWithFecFromTheLinkQualityWindow) {
    ConfigModule config(nullptr);
    ConfigChangeMap changes;
    config.video()->proxy()->onLiveVideoConfig({{206, 0}, {90, 1u << 16}, {119, 1u << 28}}, changes);
    ASSERT_NE(config.video()->proxy()->getRSFECType(), 0u);
    ConfigModule::setInstance(&config);
    env.uploading(true);
    send(3);
    quality.addUplinkLossInfo(150, 140, 0);
    loss.checkCyclePacketLoss(g_now);
    EXPECT_EQ(env.link.sent(mediaUri::PLiveLinkStatULSendCnt).size(), 1u);  // packets this second
    EXPECT_EQ(env.link.udp.getSentPerSecond(), 0u);
    EXPECT_TRUE(env.link.sent(mediaUri::PLiveLinkStatULSpeakerSendCntRes).empty());
    quality.addUplinkLossInfo(50, 45, 0);
    loss.checkCyclePacketLoss(g_now);
    EXPECT_EQ(env.link.sent(mediaUri::PLiveLinkStatULSendCnt).size(), 1u);  // nothing sent since
    auto sent = env.link.sent(mediaUri::PLiveLinkStatULSpeakerSendCntRes);
    ASSERT_EQ(sent.size(), 1u);
    auto m = StatTestLink::decode<PLiveLinkStatULSpeakerSendCntRes>(sent[0]);
    EXPECT_EQ(m.cycleSent, 200u);
    EXPECT_EQ(m.cycleRecv, 185u);
    EXPECT_EQ(m.streamKey, "stream-key");
    loss.checkCyclePacketLoss(g_now + 4000);
    EXPECT_EQ(env.link.sent(mediaUri::PLiveLinkStatULSpeakerSendCntRes).size(), 1u);
    loss.checkCyclePacketLoss(g_now + 5000);
    EXPECT_EQ(env.link.sent(mediaUri::PLiveLinkStatULSpeakerSendCntRes).size(), 2u);
    ConfigModule::setInstance(nullptr);
}

TEST_F(VideoLinkLossTest, DownlinkCountRequestWhileSubscribedAfterOneHundredFiftyPackets) {
    receive(149);
    loss.checkCyclePacketLoss(g_now);
    EXPECT_TRUE(env.link.sent(mediaUri::PLiveLinkStatDLAvpSendCntReq).empty());
    receive(1);
    env.engine.play.subscribed = false;
    loss.checkCyclePacketLoss(g_now);
    EXPECT_TRUE(env.link.sent(mediaUri::PLiveLinkStatDLAvpSendCntReq).empty());
    env.engine.play.subscribed = true;
    loss.checkCyclePacketLoss(g_now);
    loss.checkCyclePacketLoss(g_now + 4999);
    loss.checkCyclePacketLoss(g_now + 5000);
    auto sent = env.link.sent(mediaUri::PLiveLinkStatDLAvpSendCntReq);
    ASSERT_EQ(sent.size(), 2u);
    auto m = StatTestLink::decode<PLiveLinkStatDLAvpSendCntReq>(sent[0]);
    EXPECT_EQ(m.uid, 42u);
    EXPECT_EQ(m.appId, 7u);
    // The UDP channel down: no request at all.
    env.link.ready = false;
    loss.checkCyclePacketLoss(g_now + 20000);
    EXPECT_EQ(env.link.sent(mediaUri::PLiveLinkStatDLAvpSendCntReq).size(), 2u);
}

TEST_F(VideoLinkLossTest, ResetClearsFiguresAndStamps) {
    downlinkSample(50, 40);
    loss.reset();
    EXPECT_EQ(loss.getLatestDownlinkLossRate(), 0u);
    EXPECT_EQ(loss.getLossRate(), 0u);
    downlinkSample(50, 40);  // the small-sample stamp was cleared too
    EXPECT_EQ(env.engine.play.downlink.size(), 2u);
    EXPECT_TRUE(VideoLinkLossStaticsImp::checkUpdateStamp(81, 1000, 1000));
    EXPECT_FALSE(VideoLinkLossStaticsImp::checkUpdateStamp(80, 1000, 4000));
    EXPECT_TRUE(VideoLinkLossStaticsImp::checkUpdateStamp(80, 1000, 4001));
    EXPECT_TRUE(VideoLinkLossStaticsImp::checkUpdateStamp(80, 0, 10));
}

}  // namespace
