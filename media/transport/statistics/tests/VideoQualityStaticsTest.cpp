#include <gtest/gtest.h>

#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/common/net/MediaUtils.h"
#include "media/transport/common/protocol/VideoQualityMsgs.h"
#include "media/transport/common/tools/PooledStrStream.h"
#include "media/transport/extend/handle/AudioGlobalStatics.h"
#include "media/transport/info/RuntimeStatus.h"
#include "media/transport/statistics/AudioDLStaticsMgrImp.h"
#include "media/transport/statistics/StatCallbackerImp.h"
#include "media/transport/statistics/P2PStaticsImp.h"
#include "media/transport/statistics/StatModuleImp.h"
#include "media/transport/statistics/StatisticsLogger.h"
#include "media/transport/statistics/VideoDLStaticsMgrImp.h"
#include "media/transport/statistics/VideoDownlinkStatsImp.h"
#include "media/transport/statistics/VideoGlobalStaticsImp.h"
#include "media/transport/statistics/VideoLinkLossStaticsImp.h"
#include "media/transport/statistics/VideoQualityStaticsImp.h"
#include "media/transport/statistics/VideoStaticsImp.h"
#include "media/transport/statistics/tests/VideoStatTestEnv.h"

using namespace protocol::media;

namespace {

class VideoQualityTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppIdInfo::instance()->setUploadStreamId(0xABCDEF);
        RuntimeStatus::setInstance(&runtime);
        StatModuleImp::install();
        StatModule::create();
        root = dynamic_cast<VideoStaticsImp*>(StatModule::instance()->video());
        ASSERT_NE(root, nullptr);
        quality = dynamic_cast<VideoQualityStaticsImp*>(root->getQualityStatics());
        ASSERT_NE(quality, nullptr);
        global = dynamic_cast<VideoGlobalStaticsImp*>(VideoGlobalStatics::instance());
        ASSERT_NE(global, nullptr);
    }
    void TearDown() override {
        StatModule::release();
        StatModule::setFactory(nullptr);
        RuntimeStatus::setInstance(nullptr);
    }
    std::vector<PLiveVideoQualityStatistics> reports() {
        std::vector<PLiveVideoQualityStatistics> out;
        for (const auto& s : env.link.sent(mediaUri::PLiveVideoQualityStatistics))
            out.push_back(StatTestLink::decode<PLiveVideoQualityStatistics>(s));
        return out;
    }
    size_t uploads() {
        size_t n = 0;
        for (const auto& p : env.link.statvo())
            if (p.find("act=mobilevideoupload") != std::string::npos) ++n;
        return n;
    }

    video_stat_test::Env env;
    RuntimeStatus runtime;
    VideoStaticsImp* root = nullptr;
    VideoQualityStaticsImp* quality = nullptr;
    VideoGlobalStaticsImp* global = nullptr;
};

TEST_F(VideoQualityTest, UploadReportEveryTwentySecondsWithThePublishersRecordAndTheCommonKeys) {
    env.link.udp.addSent();
    root->linkLossStatics()->updateUplinkLossStat(300, 290);
    global->addVideoUpFlows(250000);
    const uint32_t force[4] = {0x0A000001, 1234, 3, 0};
    global->setLiveForceConnectInfo(force);
    global->addForceConnectTimes();
    quality->onTimeout(30, 1000);
    EXPECT_TRUE(reports().empty());
    quality->onTimeout(40, 2000);
    auto r = reports();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].uid, 42u);
    EXPECT_EQ(r[0].appId, 7u);
    const auto& c = r[0].common;
    EXPECT_EQ(c.at(552), 250u);
    EXPECT_EQ(c.at(225), 0x0A000001u);
    EXPECT_EQ(c.at(226), 3u);
    EXPECT_EQ(c.at(227), 1234u);
    EXPECT_EQ(c.at(513), 1u);
    EXPECT_EQ(c.at(7), 25u);  // the publisher's own key
    EXPECT_EQ(c.at(400), 300u);
    EXPECT_EQ(c.at(401), 10u);
    EXPECT_EQ(c.at(469), 290u);
    EXPECT_EQ(c.at(811), 0u);
    EXPECT_EQ(c.count(37), 1u);
    EXPECT_EQ(c.at(506), 2u);  // no area codes from the link
    ASSERT_EQ(r[0].streams.count(0xABCDEF), 1u);
    EXPECT_EQ(r[0].streams.at(0xABCDEF).text, "phone");
    EXPECT_FALSE(env.engine.publish.lastFinal);
    // The same values reach the analytics service and the application.
    EXPECT_EQ(uploads(), 1u);
    const std::string path = env.link.statvo().back();
    EXPECT_NE(path.find("&name=cam&group=a-group"), std::string::npos) << path;
    auto* cb = StatModuleImp::get()->statCallbacker();
    EXPECT_EQ(cb->publisherValues().at(0), 7u);
    EXPECT_EQ(cb->publisherStreams().at(0xABCDEF).stats.at(22), 20u);
    // The up flow was read once.
    quality->onTimeout(60, 3000);
    EXPECT_EQ(reports().back().common.at(552), 0u);
}

// The RTMP push's upload values: each cycle spans from the previous one (the
// first and the one after a final cycle from the publish start), the rate is
// the sent count per second of the span, and the push's flow adds to the
// client's own up flow.
TEST_F(VideoQualityTest, RtmpUploadValuesSpanFromThePreviousCycleOrThePublishStart) {
    global->onStartPublish(10000);
    global->addVideoUpFlows(30000);
    ASSERT_NE(AudioGlobalStatics::instance(), nullptr);
    AudioGlobalStatics::instance()->addAudioUpFlows(2000);
    UserInfo::instance()->setNetState(4);
    struct Cycle {
        uint32_t now;
        bool final;
        std::map<uint32_t, uint32_t> counters;
        uint32_t span, rate, flow, c2032;
    };
    const Cycle cycles[] = {
        {14000, false, {{2022, 100}, {2025, 5}, {2026, 7}, {2032, 900}}, 4000, 25, 32 + 12, 900},
        {16500, true, {}, 2500, 0, 0, 0},              // missing counters count as 0
        {20500, false, {{2022, 50}}, 10500, 5, 0, 0},  // after the final one: from the publish start
        {20900, false, {{2022, 50}}, 400, 0, 0, 0},    // under a second: no rate
    };
    for (const Cycle& c : cycles) {
        std::map<uint32_t, uint32_t> map, counters = c.counters;
        PooledStrStream text;
        quality->assembleRtmpUploadStat(map, counters, *text, c.final, c.now);
        EXPECT_EQ(map.at(528), c.span) << c.now;
        EXPECT_EQ(map.at(7), c.rate) << c.now;
        EXPECT_EQ(map.at(552), c.flow) << c.now;
        EXPECT_EQ(map.at(563), c.c2032) << c.now;
        for (uint32_t k : {2022u, 2025u, 2026u, 2032u}) EXPECT_EQ(counters.count(k), 1u) << k;
        EXPECT_EQ(map.at(388), MediaUtils::GetClientType());
        EXPECT_EQ(map.at(813), 4u);
        EXPECT_EQ(map.at(915), 0u);
        for (uint32_t k : {500u, 565u, 518u, 378u, 379u, 37u, 38u, 39u, 425u, 426u, 427u})
            EXPECT_EQ(map.count(k), 1u) << k;
        const std::string line = text->str();
        EXPECT_NE(line.find("span " + std::to_string(c.span) + ", rate " + std::to_string(c.rate)), std::string::npos)
            << line;
    }
    // Nothing of it went to a server.
    EXPECT_TRUE(reports().empty());
}

// The payload of every video packet the receive module accepts is the
// server's valid stream flow of the P2P statistics (entry 4), for streams
// with and without a record, until the period closes.
TEST_F(VideoQualityTest, AcceptedVideoPacketsAreTheServersValidStreamFlow) {
    auto* p2p = dynamic_cast<P2PStaticsImp*>(root->getP2PStatics());
    ASSERT_NE(p2p, nullptr);
    IVideoDownlinkStats* feeds = VideoDownlinkStatsImp::shared();
    const uint64_t played = uint64_t{9} << 32 | 1;
    feeds->addStream(played);
    feeds->onRecvVideoPacket(played, 10, 1000);
    feeds->onRecvVideoPacket(played, 11, 1200);
    feeds->onRecvVideoPacket(uint64_t{8} << 32 | 1, 3, 500);
    std::map<uint32_t, uint32_t> s, e;
    p2p->assembleStaticData(false, 0, 2000, s, e);
    EXPECT_EQ(s.at(4), 2700u);
    s.clear();
    p2p->assembleStaticData(false, 0, 3000, s, e);
    EXPECT_EQ(s.at(4), 0u);
    feeds->removeStream(played);
}

TEST_F(VideoQualityTest, NothingGoesOutWhileVideoIsNotPublishedButTheUpFlowIsStillRead) {
    env.engine.publish.publishing = false;
    global->addVideoUpFlows(9000);
    quality->onTimeout(20, 1000);
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(uploads(), 0u);
    std::map<uint32_t, uint32_t> qos;
    quality->getUserAvpVideoQos(qos);
    EXPECT_TRUE(qos.empty());
    EXPECT_EQ(global->rgetVideoUpFlows(), 0u);
}

TEST_F(VideoQualityTest, RtmpPublishModeSendsNoUploadReport) {
    runtime.setPublishMode(2);
    ASSERT_TRUE(runtime.isRtmpPublishMode());
    quality->onTimeout(20, 1000);
    quality->onStopPublishInLive(1500);
    quality->onLeaveChannel(2000);
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(env.engine.publish.prepared, 0);
}

TEST_F(VideoQualityTest, StopPublishAndLeaveSendOnceMoreTheLeaveAsFinal) {
    LogCapture log;
    quality->onStopPublishInLive(1000);
    EXPECT_EQ(reports().size(), 1u);
    EXPECT_FALSE(env.engine.publish.lastFinal);
    EXPECT_TRUE(log.contains("statvo: VideoQualityStatics::onStopPublishInLive success."));
    EXPECT_TRUE(log.contains("[videoStatics] live Q ul:appid 7 myUid 42"));
    quality->onLeaveChannel(2000);
    EXPECT_EQ(reports().size(), 2u);
    EXPECT_TRUE(env.engine.publish.lastFinal);
}

// The speaker part on its own gives the publisher's values, the speaker keys
// and the same log text the upload report writes.
TEST_F(VideoQualityTest, SpeakerPartWritesThePublishersValuesAndTheirLogText) {
    PLiveVideoQualityStatistics msg;
    PLiveQualityStatistics& record = msg.streams[0xABCDEF];
    PooledStrStream text;
    quality->prepareSpeakerQualityData(msg.common, record, *text, false, 1000);
    EXPECT_EQ(record.text, "phone");
    EXPECT_EQ(msg.common.at(811), 0u);
    PooledStrStream expected;
    StatisticsLogger::speakerQualityStaticsToStr(record.first, record.second, msg.common, *expected);
    EXPECT_FALSE(expected->empty());
    EXPECT_STREQ(text->str(), expected->str());
}

TEST_F(VideoQualityTest, PerUserProxyQualityValuesKeepKeysTheCallerHolds) {
    root->linkLossStatics()->updateUplinkLossStat(300, 290);
    quality->onTimeout(20, 1000);
    std::map<uint32_t, uint32_t> qos{{4, 99}};
    quality->getUserAvpVideoQos(qos);
    EXPECT_EQ(qos, (std::map<uint32_t, uint32_t>{
                       {0, 800}, {1, 900}, {2, 1000}, {3, 4}, {4, 99}, {5, 290}, {6, 500}, {8, 9}, {10, 30}}));
}

TEST(VideoQualityArea, ProxyAreaStatus) {
    struct Case {
        const char* what;
        std::map<uint32_t, uint32_t> common;
        uint32_t status;
    } cases[] = {
        {"same area, other code", {{920, 0x12345}, {917, 0x12346}}, 4},
        {"same code", {{920, 0x12345}, {917, 0x12345}}, 0},
        {"other area", {{920, 0x10}, {917, 0x20}}, 5},
        {"unknown", {{920, 0xFFFF}, {917, 0x20}}, 1},
        {"no proxy area", {{917, 0x20}}, 2},
        {"no own area", {{920, 0x20}}, 3},
    };
    for (auto& c : cases) {
        EXPECT_EQ(VideoQualityStaticsImp::getProxyAreaTypeStatus(c.common), c.status) << c.what;
        EXPECT_EQ(c.common.count(917), 1u) << c.what;  // a missing key is added
    }
}

TEST_F(VideoQualityTest, ReceiverReportPerStreamWithFlowsPublisherValuesAndNoVideoReasons) {
    const uint64_t played = uint64_t{77} << 32 | 1;
    const uint64_t unknown = uint64_t{88} << 32 | 2;
    VideoStreamStatInfo a;
    a.streamId = played;
    a.speakerUid = 77;
    a.publisherId = 5;
    a.streamOrGroupKey = "cam-a";
    a.appSubscribe = true;
    a.recvSubscribeRes = true;
    VideoStreamStatInfo b = a;
    b.streamId = unknown;
    env.engine.play.streams = {b, a};
    env.engine.play.maxResend = 6;
    auto* mgr = VideoDLStaticsMgrImp::get();
    ASSERT_NE(mgr, nullptr);
    mgr->addStream(played);
    comptr<IVideoDLStatics> dl = mgr->getDLStatics(played);
    dl->addRecvFrameCount(false);
    dl->addLossCount(2);
    dl->setLastStaticStamp(1);
    global->addServerSignalFlow(100);
    global->addServerVideoFlow(1000);
    global->addOnPlayStreamId(played);
    root->linkLossStatics()->onRecvViewerDownlinkStatics(1000, 900);
    runtime.updateMediaTransMode(1);  // not FLV: on the proxy link
    ASSERT_FALSE(runtime.isFlvMode());
    env.engine.publish.publishing = false;  // the receiver report alone
    quality->onTimeout(20, 20000);
    auto r = reports();
    ASSERT_EQ(r.size(), 1u);
    const auto& msg = r[0];
    EXPECT_EQ(msg.appId, 0u);
    ASSERT_EQ(msg.streams.size(), 2u);
    const auto& rec = msg.streams.at(played);
    EXPECT_EQ(rec.second.at(320), 0u);  // it played
    EXPECT_EQ(rec.first.at(301), 2u);
    EXPECT_EQ(rec.first.at(314), 1000u);
    EXPECT_EQ(rec.second.at(312), 1100u);
    EXPECT_EQ(rec.second.at(359), 360u);
    EXPECT_EQ(rec.second.at(360), 640u);
    EXPECT_EQ(rec.second.at(6), 770u);
    EXPECT_EQ(msg.streams.at(unknown).second.at(320), 13u);   // no downlink statistics
    EXPECT_EQ(msg.streams.at(unknown).first.count(701), 0u);  // no per-stream quality keys
    EXPECT_EQ(msg.streams.at(unknown).first.at(301), 0u);     // only what the log line read
    EXPECT_EQ(msg.common.at(540), 6u);
    EXPECT_EQ(msg.common.at(525), 1000u);
    EXPECT_EQ(msg.common.at(526), 1u);
    // The cycle is closed: the stream's play figures, the loss rate and the
    // global receiver part start again; the loss went to the totals.
    EXPECT_EQ(dl->getLossCount(), 0u);
    EXPECT_EQ(root->linkLossStatics()->getLossRate(), 0u);
    EXPECT_EQ(global->getServerSignalFlow(), 0u);
    EXPECT_EQ(global->getTotalLossCount(), 2u);
}

// The downlink's own feeds, as the video half hands them over: a listed
// stream gets its record, its packets count into the stream's flow, leaving
// sends the last (final) report and a stream that goes takes its record.
TEST_F(VideoQualityTest, TheDownlinksFeedsReachTheReceiverReportAndLeavingSendsTheLast) {
    const uint64_t played = uint64_t{77} << 32 | 1;
    VideoStreamStatInfo a;
    a.streamId = played;
    a.speakerUid = 77;
    a.streamOrGroupKey = "cam-a";
    a.appSubscribe = true;
    a.recvSubscribeRes = true;
    env.engine.play.streams = {a};
    env.engine.publish.publishing = false;
    runtime.updateMediaTransMode(1);
    IVideoDownlinkStats* feeds = VideoDownlinkStatsImp::shared();
    feeds->addStream(played);
    ASSERT_TRUE(feeds->hasDLStatics(played));
    for (uint32_t seq = 2; seq <= 20; seq += 2) feeds->onRecvVideoPacket(played, seq, 600);
    quality->onTimeout(20, 20000);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].streams.at(played).first.at(410), 6000u);

    feeds->onLeaveMedia(21000);
    auto r = reports();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].streams.count(played), 1u);
    EXPECT_EQ(r[0].common.count(321), 0u);
    EXPECT_EQ(r[1].common.count(321), 1u);  // a final report carries the five-minute part

    feeds->removeStream(played);
    EXPECT_FALSE(feeds->hasDLStatics(played));
}

// Every new packet of a stream is its flow; only the packets the video half
// names as come in the stream's own order (not resend answers, not
// fast-access data) count as the stream's received packets.
TEST_F(VideoQualityTest, OnlyPacketsInTheStreamsOwnOrderCountAsItsReceivedPackets) {
    const uint64_t played = uint64_t{77} << 32 | 1;
    VideoStreamStatInfo a;
    a.streamId = played;
    a.speakerUid = 77;
    a.streamOrGroupKey = "cam-a";
    a.appSubscribe = true;
    a.recvSubscribeRes = true;
    env.engine.play.streams = {a};
    env.engine.publish.publishing = false;
    runtime.updateMediaTransMode(1);
    IVideoDownlinkStats* feeds = VideoDownlinkStatsImp::shared();
    feeds->addStream(played);
    for (uint32_t seq = 2; seq <= 20; seq += 2) feeds->onRecvVideoPacket(played, seq, 600);
    for (uint32_t seq : {2u, 4u, 8u}) feeds->recordRecvVideoPacket(played, seq);
    quality->onTimeout(20, 20000);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].streams.at(played).first.at(410), 6000u);
    EXPECT_EQ(reports()[0].streams.at(played).second.at(390), 2u);  // 4 and 8 after the first, 2
    feeds->removeStream(played);
}

// The handler's speaker's audio: its play delay set against the video's play
// offset gives the stream's sync key; the stream owner's jitter is kept for
// the next upload report of a video chat.
TEST_F(VideoQualityTest, TheSpeakersAudioGivesTheSyncKeyAndTheOwnersJitterGoesUp) {
    const uint64_t played = uint64_t{77} << 32 | 1;
    VideoStreamStatInfo a;
    a.streamId = played;
    a.speakerUid = 78;  // the stream's sound comes from another member
    a.appSubscribe = true;
    a.recvSubscribeRes = true;
    env.engine.play.streams = {a};
    runtime.updateMediaTransMode(1);
    auto* audio = AudioDLStaticsMgrImp::get();
    ASSERT_NE(audio, nullptr);
    audio->createAudioUser(77);
    audio->createAudioUser(78);
    comptr<AudioDLStaticsImp> owner = audio->getDLStaticsRef(77);
    comptr<AudioDLStaticsImp> speaker = audio->getDLStaticsRef(78);
    ASSERT_TRUE(owner && speaker);
    owner->onAudioPlay(1000, 9000, 9100);
    owner->onNewRecvJitter(30);
    speaker->onAudioPlay(1000, 5000, 5080);  // 4080 ms from capture to play
    speaker->onNewRecvJitter(70);
    VideoDLStaticsMgrImp::get()->addStream(played);
    VideoDLStaticsMgrImp::get()->getDLStatics(played)->addVideoPlayDelta(4500);
    env.chat.setMediaUploading(false, true);
    env.chat.setMediaDownLive(true, true);
    ASSERT_TRUE(env.chat.isVideoChatting());
    quality->onTimeout(20, 20000);
    auto r = reports();
    ASSERT_EQ(r.size(), 2u);  // the upload report, then the receiver's
    EXPECT_EQ(r[1].streams.at(played).first.at(310), 420u);
    EXPECT_EQ(speaker->rgetPlayDelay(), 0u);  // the report took the delay
    EXPECT_NE(owner->rgetPlayDelay(), 0u);    // and only the speaker's
    quality->onTimeout(40, 40000);
    EXPECT_EQ(reports()[2].common.at(95), 30u);
}

TEST_F(VideoQualityTest, ReceiverReportRoutedThroughTheAccessPointInFlvMode) {
    VideoStreamStatInfo a;
    a.streamId = uint64_t{77} << 32 | 1;
    env.engine.play.streams = {a};
    runtime.updateMediaTransMode(0);
    ASSERT_TRUE(runtime.isFlvMode());
    env.engine.publish.publishing = false;
    quality->onTimeout(20, 20000);
    EXPECT_TRUE(reports().empty());
    auto routed = env.link.routed();
    ASSERT_EQ(routed.size(), 1u);
    EXPECT_EQ(routed[0].uri, mediaUri::PLiveVideoQualityStatistics);
    auto msg = StatTestLink::decode<PLiveVideoQualityStatistics>(routed[0]);
    EXPECT_EQ(msg.streams.size(), 1u);
    EXPECT_EQ(msg.uid, 42u);
}

TEST_F(VideoQualityTest, WithoutStreamsNothingGoesOutButTheCycleStillCloses) {
    env.engine.publish.publishing = false;
    env.engine.play.maxResend = 4;
    global->addServerSignalFlow(100);
    root->linkLossStatics()->onRecvViewerDownlinkStatics(1000, 900);
    quality->onTimeout(20, 20000);
    EXPECT_TRUE(reports().empty());
    EXPECT_TRUE(env.link.routed().empty());
    EXPECT_EQ(env.engine.play.maxResend, 0u);
    EXPECT_EQ(root->linkLossStatics()->getLossRate(), 0u);
    EXPECT_EQ(global->getServerSignalFlow(), 0u);
}

TEST_F(VideoQualityTest, NoVideoCheckEveryFifteenSecondsPerStream) {
    const uint64_t id = uint64_t{77} << 32 | 1;
    VideoDLStaticsMgrImp::get()->addStream(id);
    comptr<IVideoDLStatics> dl = VideoDLStaticsMgrImp::get()->getDLStatics(id);
    dl->setLastStaticStamp(1000);
    VideoStreamStatInfo info;
    info.streamId = id;
    EXPECT_EQ(quality->getNoVideoReason(info, 15999), 0u);
    EXPECT_EQ(dl->getLastStaticStamp(), 1000u);
    EXPECT_EQ(quality->getNoVideoReason(info, 16000), 7u);  // not subscribed by the application
    EXPECT_EQ(dl->getLastStaticStamp(), 16000u);
    info.appSubscribe = true;
    EXPECT_EQ(quality->getNoVideoReason(info, 31000), 1u);
    info.recvSubscribeRes = true;
    EXPECT_EQ(quality->getNoVideoReason(info, 46000), 2u);
    dl->setRecvPacketStatus(true);
    dl->setRecvFrameStatus(true);
    dl->setRecvIFrameStatus(true);
    for (int i = 0; i < 3; ++i) dl->addPushToDecodeFrameCount();
    EXPECT_EQ(quality->getNoVideoReason(info, 61000), 6u);
    for (int i = 0; i < 3; ++i) dl->addDecodedFrameCount();
    EXPECT_EQ(quality->getNoVideoReason(info, 76000), 5u);
}

}  // namespace

TEST_F(VideoQualityTest, TheStreamsWaitsForMissedPacketsAreTheViewersLongestWaits) {
    VideoDownlinkStatsImp::shared()->recvVideo(300, true);
    VideoDownlinkStatsImp::shared()->recvVideo(200, false);
    std::map<uint32_t, uint32_t> m;
    global->assembleViewerStatics(m, 300, false, 9000);
    EXPECT_EQ(m.at(332), 300u);  // any packet
    EXPECT_EQ(m.at(542), 200u);  // one that came without a resend
}
