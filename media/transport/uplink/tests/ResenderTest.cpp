#include <gtest/gtest.h>

#include <map>
#include <set>

#include "media/transport/common/protocol/AudioStreamMsgs.h"
#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/uplink/AudioPublishModule.h"
#include "media/transport/uplink/AudioUploadResender.h"
#include "media/transport/uplink/AudioUploader.h"
#include "media/transport/uplink/PublishModuleImp.h"
#include "media/transport/uplink/common/SendFlowMonitor.h"
#include "media/transport/uplink/common/UplinkPools.h"
#include "media/transport/uplink/tests/UplinkTestWorld.h"

using protocol::media::PLiveAudioStreamDataUp;
using uplink_test::World;

namespace {

struct Rig {
    World w;
    PublishModuleImp root{nullptr};
    AudioUploadResender& r = *root.audioPublishModule()->getAudioUploader()->getAudioUploadResender();

    void push(uint32_t seq, uint32_t now, bool key = true) {
        auto* p = uplink_pools::take<PLiveAudioStreamDataUp>();
        p->seq = seq;
        p->hasVoice = key ? 1 : 0;
        r.pushMergeLinkAudioInLive(p, now);
    }
    std::set<uint32_t> ack(uint32_t cumulative, uint32_t now) {
        std::set<uint32_t> acked;
        r.onVoiceAck(cumulative, std::list<protocol::media::PLiveSeqSegment>{}, acked, now, 0, false);
        return acked;
    }
    size_t resends() { return w.links.count(mediaUri::PLiveAudioStreamDataUp); }
    // The proxy has acknowledged every packet up to `seq`: a later packet
    // sent once then waits for a gap behind a newer acknowledgement or for
    // its time-out. The acknowledgement spacing is left as it was.
    void acknowledgedUpTo(uint32_t seq) {
        std::set<uint32_t> acked;
        r.handleDataAcknum(seq, acked, 0);
    }
};

}  // namespace

TEST(AudioUploadResender, KeepsEachSequenceOnceAndEvictsBeyond400) {
    Rig g;
    g.push(2, 0);
    g.push(2, 0);
    EXPECT_EQ(g.r.sentSize(), 1u);
    for (uint32_t i = 2; i <= 401; ++i) g.push(2 * i, 0);
    EXPECT_EQ(g.r.sentSize(), 400u);
    EXPECT_EQ(g.r.totalEvicted(), 1u);
    std::set<uint32_t> acked = g.ack(2, 10);
    EXPECT_TRUE(acked.empty());  // 2 was evicted as the oldest
}

TEST(AudioUploadResender, CumulativeAcksThenSegmentsRelease) {
    Rig g;
    for (uint32_t s = 2; s <= 20; s += 2) g.push(s, 0);
    EXPECT_EQ(g.ack(10, 5), (std::set<uint32_t>{2, 4, 6, 8, 10}));
    std::set<uint32_t> acked;
    std::list<protocol::media::PLiveSeqSegment> segs(1);
    segs.front().rangeBegin = 14;
    segs.front().rangeEnd = 18;
    g.r.onVoiceAck(10, segs, acked, 6, 0, false);
    EXPECT_EQ(acked, (std::set<uint32_t>{14, 16, 18}));
    EXPECT_EQ(g.r.sentSize(), 2u);  // 12 and 20
    EXPECT_EQ(g.r.getMaxAckedSeq(), 18u);
}

TEST(AudioUploadResender, AGapBehindTheNewestAckIsResentAtOnce) {
    Rig g;
    g.push(2, 1000);
    g.push(6, 1000);
    g.push(8, 1000);
    std::set<uint32_t> acked;
    g.r.handleSimpAckSeq(8, acked, 1001);
    g.r.onTaskRun(1010);
    // 2 is 6 below the newest acknowledged sequence: resent (reason 1); 6 is
    // only 2 below and waits for its time-out.
    auto sent = g.w.links.of(mediaUri::PLiveAudioStreamDataUp);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].flag);  // resends go over UDP
    EXPECT_EQ(g.r.resentByReason(1), 1u);
    g.r.onTaskRun(1050);
    EXPECT_EQ(g.resends(), 1u);
    g.r.onTaskRun(1000 + g.r.getResendIntv() + 30);  // 6 timed out, and 2 a second time
    EXPECT_EQ(g.r.resentByReason(3), 1u);            // two queued: one resend per pass
    g.r.onTaskRun(1000 + g.r.getResendIntv() + 60);
    EXPECT_EQ(g.r.resentByReason(3), 2u);
}

// An acknowledgement that shows a packet missing does not hasten the
// resend pass: passes come 30 ms apart, and the gap goes at the next one.
TEST(AudioUploadResender, AReportedGapIsResentAtTheNextPass) {
    struct Callback : IPublishModuleCallback {
        void assambleGroupInfos(std::map<std::string, std::map<uint32_t, uint32_t>>&) override {}
        void getSyncRenderInfos(std::map<uint64_t, SyncRenderInfo>&) override {}
        void getPlayNetworkQualityStatics(uint32_t&, uint32_t&, uint32_t&) override {}
        void onDuplicatedUid(uint32_t) override {}
    } callback;
    World w;
    PublishModuleImp root{&callback};
    AudioUploadResender& r = *root.audioPublishModule()->getAudioUploader()->getAudioUploadResender();
    r.onTaskRun(1000);  // a pass with nothing outstanding
    for (uint32_t s = 2; s <= 8; s += 2) {
        auto* p = uplink_pools::take<PLiveAudioStreamDataUp>();
        p->seq = s;
        p->hasVoice = 1;
        r.pushMergeLinkAudioInLive(p, 1000);
    }
    std::set<uint32_t> acked;
    std::list<protocol::media::PLiveSeqSegment> segs(1);
    segs.front().rangeBegin = 4;
    segs.front().rangeEnd = 8;
    r.onVoiceAck(0, segs, acked, 1005, 0, false);  // 2 is missing
    r.onTaskRun(1010);
    r.onTaskRun(1020);
    EXPECT_EQ(w.links.count(mediaUri::PLiveAudioStreamDataUp), 0u);
    r.onTaskRun(1030);
    EXPECT_EQ(r.resentByReason(1), 1u);
    EXPECT_EQ(w.links.count(mediaUri::PLiveAudioStreamDataUp), 1u);
}

// With the task ticking every 10 ms, a packet whose time-out falls between
// two passes goes at the next pass, 30 ms after the last one.
TEST(AudioUploadResender, APacketTimedOutBetweenPassesGoesAtTheNextPass) {
    Rig g;
    g.acknowledgedUpTo(10);
    g.r.onTaskRun(1000);
    g.r.onTaskRun(1030);  // passes at 1000, 1030, 1060
    const uint32_t intv = g.r.getResendIntv();
    g.push(12, 1040 - intv);
    for (uint32_t t = 1040; t < 1060; t += 10) g.r.onTaskRun(t);
    EXPECT_EQ(g.resends(), 0u);
    g.r.onTaskRun(1060);
    EXPECT_EQ(g.r.resentByReason(3), 1u);
    EXPECT_EQ(g.resends(), 1u);
}

// A resend goes again, as an enhanced resend, half a resend interval after
// it went, however many later packets the proxy confirms before that.
TEST(AudioUploadResender, AResendGoesAgainHalfAResendIntervalAfterIt) {
    Rig g;
    g.r.onTaskRun(1000);
    std::set<uint32_t> acked;
    auto ackFrom4 = [&](uint32_t last, uint32_t now) {
        std::list<protocol::media::PLiveSeqSegment> segs(1);
        segs.front().rangeBegin = 4;
        segs.front().rangeEnd = last;
        g.r.onVoiceAck(0, segs, acked, now, 0, false);
    };
    for (uint32_t s = 2; s <= 6; s += 2) g.push(s, 1000);
    ackFrom4(6, 1001);
    g.r.onTaskRun(1030);  // 2 is resent
    ASSERT_EQ(g.r.resentByReason(1), 1u);
    const uint32_t half = g.r.getResendIntv() / 2;
    ASSERT_LT(30u, half);
    g.push(8, 1040);
    g.push(10, 1050);
    ackFrom4(10, 1051);  // two packets after the resend confirmed, not it
    g.r.onTaskRun(1060);
    EXPECT_EQ(g.resends(), 1u);
    g.r.onTaskRun(1030 + half);
    EXPECT_EQ(g.r.resentByReason(2), 1u);
    EXPECT_EQ(g.resends(), 2u);
}

// Until the proxy has acknowledged anything, a packet sent once goes a
// second time at the next pass (reason 1); after an acknowledgement a newer
// packet sent once waits for a gap behind a later one or for its time-out.
TEST(AudioUploadResender, APacketSentOnceGoesAgainAtTheNextPassUntilTheProxyFirstAnswers) {
    Rig g;
    g.push(2, 0);
    g.r.onTaskRun(40);
    EXPECT_EQ(g.r.resentByReason(1), 1u);
    EXPECT_EQ(g.resends(), 1u);
    EXPECT_EQ(g.ack(2, 45), (std::set<uint32_t>{2}));
    const uint32_t intv = g.r.getResendIntv();
    g.push(4, 50);
    g.r.onTaskRun(90);
    EXPECT_EQ(g.resends(), 1u);
    g.r.onTaskRun(50 + intv - 1);
    EXPECT_EQ(g.resends(), 1u);
    g.r.onTaskRun(50 + intv - 1 + 30);  // the first pass after its time-out
    EXPECT_EQ(g.r.resentByReason(3), 1u);
    EXPECT_EQ(g.r.resentByReason(1), 1u);
}

TEST(AudioUploadResender, DoubleCopyAfter41MsWhenTheServerAllowsIt) {
    Rig g;
    g.r.setMergeLinkMediaParamInLive({});  // defaults: double copy on, give up after 2000 ms
    EXPECT_TRUE(g.r.isDoubleCopy());
    EXPECT_EQ(g.r.getMaxTimeout(), 2000u);
    g.acknowledgedUpTo(10);
    g.push(12, 0);
    g.r.onTaskRun(40);
    EXPECT_EQ(g.resends(), 0u);
    g.r.onTaskRun(81);
    EXPECT_EQ(g.resends(), 1u);
    EXPECT_EQ(g.r.resentByReason(0), 1u);
}

TEST(AudioUploadResender, GivesUpAPacketSentTwiceOnceTooOld) {
    Rig g;
    g.push(2, 0);
    g.r.onTaskRun(150);  // time-out resend (send count 2)
    EXPECT_EQ(g.resends(), 1u);
    g.r.onTaskRun(200);
    EXPECT_EQ(g.r.sentSize(), 1u);
    g.r.onTaskRun(301);  // older than the 300-ms give-up time
    EXPECT_EQ(g.r.sentSize(), 0u);
    EXPECT_EQ(g.r.totalGivenUp(), 1u);
}

TEST(AudioUploadResender, NothingIsResentWhileTheUdpLinkIsDown) {
    Rig g;
    g.w.links.udpReady = false;
    // The log stamp is shared by the process: start well past whatever an
    // earlier test left in it.
    const uint32_t t0 = AudioUploadResender::lastUdpNotReadyLog() + 1000000;
    const std::string line = "Not resend since udp not ready.(seqnum:2 times:1 list:1)";
    g.push(2, t0);
    g.r.onTaskRun(t0 + 500);
    EXPECT_EQ(g.resends(), 0u);
    EXPECT_EQ(g.w.logs.count(line), 1u);
    EXPECT_EQ(AudioUploadResender::lastUdpNotReadyLog(), t0 + 500);
    g.r.onTaskRun(t0 + 5450);  // less than 5000 ms since the line: quiet
    EXPECT_EQ(g.w.logs.count(line), 1u);
    g.r.onTaskRun(t0 + 5501);
    EXPECT_EQ(g.w.logs.count(line), 2u);
    EXPECT_EQ(g.resends(), 0u);
}

TEST(AudioUploadResender, ResendIntervalFromPingAndAckIntervals) {
    struct Case {
        uint32_t ping, expect;
    };
    for (Case k : {Case{40, 70}, Case{200, 151}}) {
        Rig g;
        g.r.setMergeLinkMediaParamInLive({{8, 1}, {10, 50}});
        EXPECT_EQ(g.r.getMinResendInterval(), 50u);
        EXPECT_EQ(g.r.getMaxTimeout(), 300u);
        g.w.links.stats.pingRtt = k.ping;
        for (uint32_t t = 0; t <= 90; t += 30) g.ack(0, 1000 + t);  // acks 30 ms apart
        g.r.checkResendSetting(2000);
        EXPECT_EQ(g.r.getResendIntv(), k.expect) << k.ping;
        EXPECT_EQ(g.r.getUploadLimit(), 150u);
    }
}

// The server's resend interval holds from its arrival to the next settings
// check. The first check comes with the first task run and, with no
// acknowledgement spacing measured yet, takes the expected spacing and 20 ms:
// a configuration that came before that run gives way to it for ten seconds.
TEST(AudioUploadResender, TheServersResendIntervalHoldsUntilTheNextSettingsCheck) {
    struct Case {
        bool configFirst;
        uint32_t firstTenSeconds;
        size_t resentAfter25Ms;
    };
    for (Case k : {Case{true, 120, 0}, Case{false, 20, 1}}) {
        Rig g;
        g.w.links.stats.pingRtt = 0;
        const std::map<uint32_t, uint32_t> server{{8, 1}, {10, 20}};
        if (k.configFirst) g.r.setMergeLinkMediaParamInLive(server);
        g.r.onTaskRun(1000);
        if (!k.configFirst) g.r.setMergeLinkMediaParamInLive(server);
        EXPECT_EQ(g.r.getResendIntv(), k.firstTenSeconds) << k.configFirst;
        g.acknowledgedUpTo(10);
        g.push(12, 1030);
        g.r.onTaskRun(1055);  // unacknowledged 25 ms after its send
        EXPECT_EQ(g.resends(), k.resentAfter25Ms) << k.configFirst;
        for (uint32_t t = 2000; t <= 2200; t += 20) g.ack(0, t);  // acknowledgements 20 ms apart
        g.r.onTaskRun(10990);
        EXPECT_EQ(g.r.getResendIntv(), k.firstTenSeconds) << k.configFirst;
        g.r.onTaskRun(11030);  // the next check: the spacing measured, no ping time
        EXPECT_EQ(g.r.getResendIntv(), 20u) << k.configFirst;
    }
}

// A server that tells the acknowledgement interval it keeps (inside the
// block key 8 opens) sets the first check's fall-back, the told interval and
// 20 ms, and the cap on a measured spacing from then on.
TEST(AudioUploadResender, TheServersAcknowledgementIntervalSetsTheFirstChecksFallBack) {
    struct Case {
        std::map<uint32_t, uint32_t> server;
        uint32_t firstCheck;
        size_t resentAfter41Ms;
        uint32_t withAcks100MsApart;
    };
    const Case cases[] = {
        {{{8, 1}, {10, 20}, {13, 20}}, 40, 1, 40},
        {{{13, 20}}, 120, 0, 100},                   // without key 8: not read
        {{{8, 1}, {10, 20}, {13, 0}}, 120, 0, 100},  // zero: the uploader's own 100 ms
    };
    for (const Case& k : cases) {
        Rig g;
        g.w.links.stats.pingRtt = 0;
        g.r.setMergeLinkMediaParamInLive(k.server);
        g.r.onTaskRun(1000);
        EXPECT_EQ(g.r.getResendIntv(), k.firstCheck) << k.firstCheck;
        g.acknowledgedUpTo(10);
        g.push(12, 1030);
        g.r.onTaskRun(1071);
        EXPECT_EQ(g.resends(), k.resentAfter41Ms) << k.firstCheck;
        for (uint32_t t = 2000; t <= 2500; t += 100) g.ack(0, t);
        g.r.onTaskRun(11030);
        EXPECT_EQ(g.r.getResendIntv(), k.withAcks100MsApart) << k.firstCheck;
    }
}

TEST(AudioUploadResender, ResendsPerPassFollowTheQueueAndTheFlowLimitDropsUnkeyedFirst) {
    Rig g;
    for (uint32_t i = 1; i <= 45; ++i) g.push(2 * i, 0);
    EXPECT_TRUE(g.r.checkResend(150));  // every packet timed out
    EXPECT_EQ(g.r.queueSize(), 45u);
    EXPECT_EQ(g.r.getResendsPerPass(), 15u);
    g.r.smoothResendAudio(150, true);
    EXPECT_EQ(g.resends(), 15u);
}

TEST(AudioUploadResender, UnderTheFlowLimitKeyOnlyUploadDropsUnkeyedCopiesFirst) {
    Rig g;
    g.w.audioKeys({{16, 1u << 5}, {19, 50}});  // key-only upload, 50 kbps audio limit
    g.r.checkResendSetting(0);
    EXPECT_EQ(g.r.getUploadLimit(), 50u);
    for (uint32_t i = 1; i <= 60; ++i) g.push(2 * i, 0, i % 2 == 0);
    ASSERT_TRUE(g.r.checkResend(150));
    g.r.smoothResendAudio(150, true);
    g.r.smoothResendAudio(160, true);
    EXPECT_EQ(g.resends(), 30u);  // 30 resends: beyond the floor of 25
    EXPECT_FALSE(g.r.isUpLinkResendAudioLimit(170));
    g.root.addSendFlow(100000, 165, true);  // about 780 kbps of audio in the last second
    EXPECT_TRUE(g.r.isUpLinkResendAudioLimit(170));
    g.r.smoothResendAudio(170, true);
    EXPECT_EQ(g.resends(), 30u);
    EXPECT_EQ(g.r.queueSize(), 0u);
    EXPECT_EQ(g.r.totalMissed(), 30u);
    EXPECT_EQ(g.w.logs.count("miss resend unkey audio since flow limit"), 15u);
    EXPECT_EQ(g.w.logs.count("miss resend key audio since flow limit"), 15u);
}
