// One stream's receive bookkeeping against the real packet status table:
// gaps become requests with a first time-out (shorter the further behind),
// late packets and packets below the decoded floor ask for nothing, the
// proxy's status bits release parked requests, and the acknowledgement's
// status bits report what arrived.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/config/VideoProxyConfig.h"
#include "media/transport/downlink/SeqStatus.h"
#include "media/transport/downlink/video/VideoDownlinkMsgs.h"
#include "media/transport/downlink/video/VideoReceiver.h"
#include "media/transport/downlink/video/WindowAverage.h"

using protocol::media::PStreamData2;

namespace {

// The first time-out while fewer than 20 packet delays are known.
constexpr uint32_t kFirstRto = 150;

// The waits of the packets that had been missed, as the statistics hear them.
class WaitStats : public IVideoDownlinkStats {
public:
    void recvVideo(uint32_t interval, bool resent) override { waits.push_back({interval, resent}); }
    void setRecvPacketStatus(uint64_t, bool received) override { packetInCycle = received; }
    void addRecvJitter(uint64_t, uint32_t ms) override { recvJitters.push_back(ms); }
    void addMergeResent(uint64_t) override { ++mergedRequests; }
    std::vector<std::pair<uint32_t, bool>> waits;
    bool packetInCycle = false;
    std::vector<uint32_t> recvJitters;
    uint32_t mergedRequests = 0;
};

class Host : public IVideoReceiverHost {
public:
    IVideoDownlinkStats& downlinkStats() override { return stats; }
    WaitStats stats;
    bool isUdpCloseRecently(uint32_t) override { return udpClosed; }
    bool hasDownlinkStatics() override { return true; }
    uint32_t getLossReason() override { return lossReason; }
    void setLossReason(uint32_t r) override { lossReason = r; }
    bool udpClosed = false;
    uint32_t lossReason = 0;
    const VideoProxyConfig& videoConfig() override { return config; }
    uint32_t tick() override { return now; }
    uint64_t streamId() override { return uint64_t{4242} << 32 | 1; }
    uint32_t appId() override { return 1; }
    uint32_t ownUid() override { return 77; }
    uint32_t streamIndex() override { return 0; }
    std::string streamKey() override { return "key"; }
    uint16_t onRecvVideoPacket(uint32_t seq, uint32_t flags, bool resent, uint32_t floor, uint32_t t) override {
        return status.onRecvVideoPacket(seq, flags, resent, floor, t);
    }
    bool addProperty(uint32_t seq, uint16_t bits) override { return status.addProperty(seq, bits); }
    uint64_t addReportedProperties(uint32_t newest, uint32_t stride, uint32_t count, uint64_t held, uint16_t heldBits,
                                   uint16_t otherBits) override {
        return status.addReportedProperties(newest, stride, count, held, heldBits, otherBits);
    }
    bool hasProperty(uint32_t seq, uint16_t bits) override { return status.hasProperty(seq, bits); }
    uint32_t getLastDecodedFrameMaxPacketSeq() override { return decodedFloor; }
    uint32_t getLastEraseEndSeq() override { return 0; }
    uint32_t getDownlinkRTO() override { return 80; }
    uint32_t getDevRttVar() override { return 20; }
    uint32_t getMaxAliveTime() override { return 4000; }
    uint32_t getJitterSaveAliveTime() override { return 1000; }
    bool isAvpLinkReady(bool) override { return true; }
    bool isUdpRecvTimeout() override { return false; }
    bool isUplinkBandwidthShort() override { return false; }
    bool canSendDownlinkResend(uint32_t) override { return true; }
    void addResendCount() override {}
    uint32_t sendMsg2Avp(uint32_t uri, const mediaSox::Marshallable& msg) override {
        mediaSox::Buffer buf;
        mediaSox::Pack p(buf);
        msg.marshal(p);
        if (uri != mediaUri::PLiveReSendStreamDataExtend) return static_cast<uint32_t>(p.size());  // pulls
        protocol::media::PLiveReSendStreamDataExtend m;
        mediaSox::Unpack up(p.data(), p.size());
        m.unmarshal(up);
        naks.push_back(m);
        return static_cast<uint32_t>(p.size());
    }
    void onSendVideoStreamDownAck(uint32_t, uint32_t) override {}
    uint32_t getVideoPacketNum() override { return 50; }
    uint32_t getResendTimes(uint32_t n) override {
        askedFor = n;
        return resendTimes;
    }
    void updateResendJitter(uint32_t j) override { jitters.push_back(j); }
    void setMinAliveTime(uint32_t ms) override { minAlive = ms; }
    uint32_t getFrameLastPacketSeq(uint32_t f) override { return f == 4 ? 20 : f == 6 ? 26 : 0; }
    uint32_t getFrameFirstPacketSeq(uint32_t f) override { return f == 6 ? 26 : f == 9 ? 40 : 0; }
    bool isLoginAndSubscribeMode() override { return loginMode; }

    bool loginMode = false;
    VideoProxyConfig config;
    uint32_t resendTimes = 0, askedFor = 0, minAlive = 0;
    std::vector<uint32_t> jitters;
    SeqStatus status;
    uint32_t now = 1000;
    uint32_t decodedFloor = 0;
    std::vector<protocol::media::PLiveReSendStreamDataExtend> naks;
};

class VideoReceiverTest : public ::testing::Test {
protected:
    void recv(uint32_t seq, uint8_t held = 0xFF, uint32_t extHeld = 0xFFFFFFFFu) {
        PStreamData2 p;
        p.packetSeq = seq;
        p.flags = 0x0101;  // proxy packet step 1
        p.extFlag = held;
        p.extValue1 = extHeld;
        receiver.recvVideo(&p, false, host.now);
    }

    Host host;
    VideoReceiver receiver{&host};
};

TEST_F(VideoReceiverTest, GapsAreRequestedWithShorterFirstTimeoutsFurtherBehind) {
    ConfigChangeMap changes;
    host.config.onLiveVideoConfig({{65, 1u << 6}}, changes);  // first time-out limited per packet behind
    for (uint32_t s : {100u, 102u, 108u}) recv(s);
    ASSERT_NE(receiver.getResendReqHelper().find(104), nullptr);
    EXPECT_EQ(receiver.getResendReqHelper().find(104)->rto, kFirstRto - 12);
    EXPECT_EQ(receiver.getResendReqHelper().find(106)->rto, kFirstRto - 6);
    EXPECT_FALSE(receiver.tryAddResendSeq(104, 80, host.now));  // already asked

    recv(104);  // arrives late: no new request, its own goes
    EXPECT_EQ(receiver.getResendReqHelper().find(104), nullptr);
    EXPECT_EQ(receiver.getResendReqHelper().size(), 1u);

    // The request for 106 goes out when due and carries its stamp for the
    // round-trip match.
    host.now += kFirstRto - 6;
    receiver.onTaskRun(host.now);
    ASSERT_EQ(host.naks.size(), 1u);
    EXPECT_EQ(host.naks[0].seqs, (std::map<uint32_t, uint32_t>{{106, 1}}));
    EXPECT_EQ(receiver.getDownlinkSeqInfo().checkPacketStamp(106, host.naks[0].stampc, host.now + 30), 30u);
    EXPECT_EQ(receiver.getVideoResendTrace().getResendTimes(106), 1u);
    EXPECT_EQ(receiver.getVideoResendTrace().getResendPendingInterval(106, host.now), kFirstRto - 6);
}

// Wherever in the 32-bit range a stream's numbers lie, a gap is asked for:
// across the wrap from the top to the bottom, and in the upper half before
// anything was decoded (no decoded floor yet). Each missing packet gets
// less first time-out the further it lies behind the newest. (Odd numbers
// across the wrap: packet 0 counts as fast-access data while no pull range
// is set.)
TEST_F(VideoReceiverTest, GapsAreRequestedAnywhereInTheSequenceRange) {
    struct Case {
        const char* name;
        std::vector<uint32_t> received;
        std::vector<uint32_t> asked;
    } cases[] = {
        {"across the wrap", {0xFFFFFFF9u, 0xFFFFFFFBu, 3u}, {0xFFFFFFFDu, 0xFFFFFFFFu, 1u}},
        {"upper half, nothing decoded", {0x90000000u, 0x90000002u, 0x90000008u}, {0x90000004u, 0x90000006u}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host h;
        ConfigChangeMap changes;
        h.config.onLiveVideoConfig({{65, 1u << 6}}, changes);
        VideoReceiver r{&h};
        for (uint32_t seq : c.received) {
            PStreamData2 p;
            p.packetSeq = seq;
            p.flags = 0x0101;
            p.extFlag = 0;  // the proxy holds none yet
            p.extValue1 = 0;
            r.recvVideo(&p, false, h.now);
        }
        const uint32_t newest = c.received.back();
        for (uint32_t seq : c.asked) {
            const ResendItem* item = r.getResendReqHelper().find(seq);
            ASSERT_NE(item, nullptr) << seq;
            EXPECT_EQ(item->rto, kFirstRto - 3 * (newest - seq)) << seq;
        }
        EXPECT_EQ(r.getResendReqHelper().size(), c.asked.size());
    }
}

// A stray jump and a stray back (half the number space away, then the old
// stream again) lead the checker back to the old window: the packet that
// does so is no gap after the stray's highest number, which lies 2^31
// before it. Taken for one, it asked for 2^30 packets, minutes of the
// transport thread for one datagram.
TEST_F(VideoReceiverTest, APacketBackFromAStrayJumpOpensNoGapAfterTheStray) {
    for (uint32_t s = 4; s <= 32; s += 2) recv(s);
    const uint32_t back = 33816869u;
    const uint32_t stray = back + 0x80000000u;
    for (uint32_t s : {back, stray, back}) recv(s);
    EXPECT_EQ(receiver.getResendReqHelper().size(), 0u);
    EXPECT_EQ(receiver.getVideoResendTrace().size(), 0u);
    // A real gap in the window it came back to is still asked for.
    recv(back + 6);
    EXPECT_NE(receiver.getResendReqHelper().find(back + 2), nullptr);
    EXPECT_NE(receiver.getResendReqHelper().find(back + 4), nullptr);
    EXPECT_EQ(receiver.getResendReqHelper().size(), 2u);
}

TEST_F(VideoReceiverTest, NothingBelowTheDecodedFloor) {
    recv(100);
    host.decodedFloor = 104;
    recv(110);
    EXPECT_EQ(receiver.getResendReqHelper().find(102), nullptr);
    EXPECT_EQ(receiver.getResendReqHelper().find(104), nullptr);
    EXPECT_NE(receiver.getResendReqHelper().find(106), nullptr);
    EXPECT_NE(receiver.getResendReqHelper().find(108), nullptr);
}

TEST_F(VideoReceiverTest, ProxyStatusBitsReleaseParkedRequests) {
    recv(190);
    recv(196, 0x00, 0);  // 192 and 194 lost; the proxy holds neither yet
    host.now += kFirstRto;
    receiver.onTaskRun(host.now);
    EXPECT_TRUE(host.naks.empty());
    EXPECT_EQ(receiver.getDownlinkResender()->pendingSize(), 2u);
    EXPECT_TRUE(host.status.hasProperty(194, 0x040));
    EXPECT_FALSE(host.status.hasProperty(194, 0x020));

    recv(198, 0x01, 0);  // bit 0 with step 1: the proxy now holds 196... and 196 arrived
    recv(200, 0x02, 0);  // bit 1: 196; bit 0 clear: 198
    recv(202, 0x08, 0);  // bit 3: 194 held
    EXPECT_TRUE(host.status.hasProperty(194, 0x020));
    EXPECT_EQ(receiver.getDownlinkResender()->pendingSize(), 1u);
    receiver.onTaskRun(host.now);
    ASSERT_EQ(host.naks.size(), 1u);
    EXPECT_EQ(host.naks[0].seqs.count(194), 1u);
}

// Packets the subscription answer put in the pull range are the pull's to
// fetch: the proxy reporting that it holds one queues no resend request,
// while a held packet outside the range is asked for as before.
TEST_F(VideoReceiverTest, ProxyHoldingAPulledPacketQueuesNoResend) {
    recv(190);
    recv(196, 0x00, 0);  // 192 and 194 lost; the proxy holds neither yet
    host.now += kFirstRto;
    receiver.onTaskRun(host.now);
    ASSERT_EQ(receiver.getDownlinkResender()->pendingSize(), 2u);

    receiver.getFastAccessHandler().setFastAccInterval(1000);
    receiver.onSubscribeStreamRes(uint64_t{4242} << 32 | 1, 180, 192, host.now);
    ASSERT_TRUE(receiver.getFastAccessHandler().isInFastAccessSeqRange(192));
    recv(198, 0x06, 0);  // bits 1 and 2 with step 1: the proxy holds 194 and 192
    EXPECT_EQ(receiver.getDownlinkResender()->queueSize(), 1u);
    receiver.onTaskRun(host.now);
    ASSERT_EQ(host.naks.size(), 1u);
    EXPECT_EQ(host.naks[0].seqs.count(194), 1u);
    EXPECT_EQ(host.naks[0].seqs.count(192), 0u);
}

// In the login-and-subscribe mode the pull range is no one's own: a pulled
// packet the proxy holds is asked for like any other.
TEST_F(VideoReceiverTest, InTheLoginModeAPulledPacketHeldByTheProxyIsAskedFor) {
    host.loginMode = true;
    recv(190);
    recv(196, 0x00, 0);
    host.now += kFirstRto;
    receiver.onTaskRun(host.now);
    ASSERT_EQ(receiver.getDownlinkResender()->pendingSize(), 2u);

    receiver.getFastAccessHandler().setFastAccInterval(1000);
    receiver.onSubscribeStreamRes(uint64_t{4242} << 32 | 1, 180, 192, host.now);
    ASSERT_TRUE(receiver.getFastAccessHandler().isInFastAccessSeqRange(192));
    recv(198, 0x06, 0);
    EXPECT_EQ(receiver.getDownlinkResender()->queueSize(), 2u);
    const size_t before = host.naks.size();
    receiver.onTaskRun(host.now);
    std::map<uint32_t, uint32_t> asked;
    for (size_t i = before; i < host.naks.size(); ++i) asked.insert(host.naks[i].seqs.begin(), host.naks[i].seqs.end());
    EXPECT_EQ(asked.count(194), 1u);
    EXPECT_EQ(asked.count(192), 1u);
}

// A stream whose packets all come twice still delivers packets: the period
// counts as one with packets received, whatever frames they make.
TEST_F(VideoReceiverTest, EveryPacketMarksThePeriodAsReceivingDuplicatesToo) {
    PStreamData2 p;
    p.packetSeq = 100;
    p.flags = 0x0101;
    receiver.recvVideo(&p, true, host.now);
    EXPECT_TRUE(host.stats.packetInCycle);
}

TEST_F(VideoReceiverTest, ResendJitterOnceASecondFromFirstTimeoutsAndExpectedResends) {
    for (uint32_t s = 2; s <= 20; s += 2) recv(s);  // ten first time-outs of 150 ms
    receiver.onTimeout(1, host.now, 0);
    ASSERT_EQ(host.jitters.size(), 1u);
    EXPECT_EQ(host.askedFor, 20u * 50);
    EXPECT_EQ(host.jitters[0], 150u);  // no resends expected: the average alone
    EXPECT_EQ(host.minAlive, 0u);

    host.resendTimes = 3;
    host.now += 999;
    receiver.onTimeout(2, host.now, 0);  // within the second: nothing
    EXPECT_EQ(host.jitters.size(), 1u);
    host.now += 1;
    receiver.onTimeout(3, host.now, 0);
    ASSERT_EQ(host.jitters.size(), 2u);
    EXPECT_EQ(host.jitters[1], 150u + 3 * 80);
    EXPECT_EQ(host.minAlive, 3u * 80);

    host.resendTimes = 1000;  // capped at 30 s
    host.now += 1000;
    receiver.onTimeout(4, host.now, 0);
    EXPECT_EQ(host.jitters.back(), VideoReceiver::kMaxResendJitter);
}

// A first time-out sample counts from 1 to 4999 ms only: in the stream's
// receive jitter and in the average the resend jitter starts from. A merged
// request sent counts in the stream's statistics.
TEST_F(VideoReceiverTest, FirstTimeoutSamplesCountFrom1To4999AndMergedRequestsAreCounted) {
    for (uint32_t j : {0u, 1u, 4999u, 5000u, 60000u}) receiver.addRecvJitter(j);
    EXPECT_EQ(host.stats.recvJitters, (std::vector<uint32_t>{1, 4999}));
    receiver.onTimeout(1, host.now, 0);
    ASSERT_EQ(host.jitters.size(), 1u);
    EXPECT_EQ(host.jitters[0], 2500u);  // no resends expected: the average of the two alone
    receiver.addMergeResent();
    receiver.addMergeResent();
    EXPECT_EQ(host.stats.mergedRequests, 2u);
}

// Without a tick of the loss analysis, the records up to the packet it
// examined last go; before it examined any, nothing goes.
TEST_F(VideoReceiverTest, DeleteTimeoutInfoDropsTheRecordsUpToTheLastExaminedPacket) {
    receiver.getVideoResendTrace().onAddResendInfo(50, 80, host.now);
    receiver.deleteTimeoutInfo();
    EXPECT_NE(receiver.getVideoResendTrace().getResendPendingInterval(50, host.now), VideoResendTrace::kAbsent);

    host.decodedFloor = 100;
    recv(102);  // playout got to packet 100
    host.now += 3000;
    receiver.onTimeout(1, host.now, 0);
    ASSERT_EQ(receiver.getVideoLossAnalzyer().getLastCheckSeq(), 100u);
    for (uint32_t seq : {96u, 100u, 104u}) receiver.getVideoResendTrace().onAddResendInfo(seq, 80, host.now);
    receiver.deleteTimeoutInfo();
    for (uint32_t seq : {96u, 100u})
        EXPECT_EQ(receiver.getVideoResendTrace().getResendPendingInterval(seq, host.now), VideoResendTrace::kAbsent)
            << seq;
    EXPECT_NE(receiver.getVideoResendTrace().getResendPendingInterval(104, host.now), VideoResendTrace::kAbsent);
}

TEST_F(VideoReceiverTest, FrameLossBecomesAContextWithItsPacketRange) {
    // Frames 5 to 8 reported lost, but 6 arrived in part: the loss ends there.
    receiver.onFrameLoss(5, 9, host.now);
    ASSERT_EQ(receiver.getVideoLossAnalzyer().queued(), 1u);
    // A range that cannot be told still makes a context, without packets.
    receiver.onFrameLoss(11, 12, host.now);
    EXPECT_EQ(receiver.getVideoLossAnalzyer().queued(), 2u);
    uint32_t p = 0, q = 0;
    receiver.getPacketSeqInfo(p, q, 5, 6);
    EXPECT_EQ(p, 22u);
    EXPECT_EQ(q, 24u);
    receiver.getPacketSeqInfo(p, q, 11, 12);
    EXPECT_EQ(p, PlayLossContext::kNoSeq);
    EXPECT_EQ(q, PlayLossContext::kNoSeq);
}

// A gap across the pulled range asks for the packets outside it, the pull
// fetching those inside; in the login-and-subscribe mode it asks for all.
TEST_F(VideoReceiverTest, AGapAsksForThePacketsThePullDoesNotFetch) {
    for (bool login : {false, true}) {
        Host h;
        h.loginMode = login;
        VideoReceiver rx{&h};
        rx.getFastAccessHandler().setFastAccInterval(1000);
        rx.onSubscribeStreamRes(uint64_t{4242} << 32 | 1, 200, 280, h.now);
        ASSERT_TRUE(rx.getFastAccessHandler().isFastAccPullMode()) << login;
        for (uint32_t seq : {190u, 300u}) {
            PStreamData2 p;
            p.packetSeq = seq;
            p.flags = 0x0101;
            p.extFlag = 0xFF;
            p.extValue1 = 0xFFFFFFFFu;
            rx.recvVideo(&p, false, h.now);
        }
        for (uint32_t s = 192; s < 300; s += 2) {
            const bool pulled = s >= 200 && s <= 280 && !login;
            EXPECT_EQ(rx.getResendReqHelper().find(s) != nullptr, !pulled) << login << " " << s;
            EXPECT_EQ(h.status.hasProperty(s, 0x100), !pulled) << login << " " << s;
        }
    }
}

TEST_F(VideoReceiverTest, SubscribeAnswerStartsThePullAndAsksForTheGapBeforeTheFirstPacket) {
    recv(300);  // the first normal packet
    receiver.getFastAccessHandler().setFastAccInterval(1000);
    receiver.onSubscribeStreamRes(uint64_t{4242} << 32 | 1, 200, 280, host.now);
    EXPECT_TRUE(receiver.getFastAccessHandler().isFastAccPullMode());
    for (uint32_t s = 282; s < 300; s += 2) EXPECT_NE(receiver.getResendReqHelper().find(s), nullptr) << s;
    EXPECT_FALSE(receiver.tryAddResendSeq(240, 80, host.now));  // the pull's to ask for
    host.now += 1000;
    receiver.onTaskRun(host.now);
    EXPECT_EQ(receiver.getFastAccessHandler().outstanding(), 20u);
    EXPECT_NE(receiver.getResendReqHelper().find(200), nullptr);

    // Once the first frame was decoded the answer opens nothing.
    VideoReceiver late{&host};
    host.decodedFloor = 10;
    late.onSubscribeStreamRes(uint64_t{4242} << 32 | 1, 200, 280, host.now);
    EXPECT_FALSE(late.getFastAccessHandler().isFastAccPullMode());
}

// Every packet may be the stream's first: in the login-and-subscribe mode a
// pulled packet is, and the gap before it is checked from the pull's end (a
// packet inside the pull has none before it, which is logged).
TEST_F(VideoReceiverTest, InTheLoginModeAPulledFirstPacketIsCheckedForTheGapBeforeIt) {
    host.loginMode = true;
    receiver.getFastAccessHandler().setFastAccInterval(1000);
    receiver.onSubscribeStreamRes(uint64_t{4242} << 32 | 1, 200, 280, host.now);
    LogCapture log;
    PStreamData2 p;
    p.packetSeq = 200;
    p.flags = 0x0101;
    p.extFlag = 0xFF;
    p.extValue1 = 0xFFFFFFFFu;
    p.isFastAccess = true;
    receiver.recvVideo(&p, false, host.now);
    EXPECT_EQ(log.count("failed to check previous unresend seq firstSeq, first 282 last 200"), 1u);
}

TEST_F(VideoReceiverTest, ResendJitterIsAtLeastOneRoundTrip) {
    receiver.onTimeout(1, host.now, 0);  // nothing received: no first time-outs yet
    ASSERT_EQ(host.jitters.size(), 1u);
    EXPECT_EQ(host.jitters[0], 80u);
}

TEST_F(VideoReceiverTest, AcknowledgementBitsReportWhatArrived) {
    for (uint32_t s : {994u, 998u}) recv(s);
    uint64_t bits = 0;
    receiver.getDataDownRecvStatus(1000, 1, bits);
    EXPECT_EQ(bits, 0b101u);
    receiver.getDataDownRecvStatus(998, 0, bits);
    EXPECT_EQ(bits, ~uint64_t{0});  // step 0 asks for the packet itself 64 times
    receiver.cleanRecvSeq(994);
    receiver.getDataDownRecvStatus(1000, 1, bits);
    EXPECT_EQ(bits, 0b1u);
}

// The last N values count: the oldest leaves as the N+1st comes.
TEST(WindowAverageTest, MeanOfTheLastValues) {
    WindowAverage<4> a;
    EXPECT_EQ(a.getAverage(7), 7u);
    for (uint32_t v : {10u, 20u, 30u}) a.add(v);
    EXPECT_EQ(a.getAverage(0), 20u);
    a.add(41);
    EXPECT_EQ(a.getAverage(0), 25u);  // 101 / 4, truncated
    a.add(0xFFFFFFFFu);               // 10 leaves; the sum does not wrap
    EXPECT_EQ(a.size(), 4u);
    EXPECT_EQ(a.getAverage(0), static_cast<uint32_t>((20ull + 30 + 41 + 0xFFFFFFFFull) / 4));
    for (int i = 0; i < 4; ++i) a.add(8);
    EXPECT_EQ(a.getAverage(0), 8u);
    a.reset();
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(a.getAverage(3), 3u);
}

TEST(RecvSeqWindowTest, BoundedAndWrapSafe) {
    RecvSeqWindow w;
    w.add(0xFFFFFFFCu);
    w.add(0xFFFFFFFEu);
    w.add(2);
    EXPECT_TRUE(w.contains(0xFFFFFFFCu));
    EXPECT_FALSE(w.contains(0));
    EXPECT_EQ(w.statusBits(4, 1), 0b1101u);  // bit 0: 2, bit 1: 0 (missing), bits 2 and 3: FFFFFFFE, FFFFFFFC
    // A long stream keeps only the window: old numbers read as absent.
    for (uint32_t s = 4; s < 4 + 4 * RecvSeqWindow::kPackets; s += 2) w.add(s);
    EXPECT_FALSE(w.contains(2));
    EXPECT_TRUE(w.contains(2 + 4 * RecvSeqWindow::kPackets));
    EXPECT_FALSE(w.contains(6 + 4 * RecvSeqWindow::kPackets));  // ahead of the newest
}

}  // namespace

namespace {

TEST_F(VideoReceiverTest, FastAccessGapIsRequestedOnlyWhenSmall) {
    recv(510);  // arrived in the burst
    receiver.checkPreviousUnResendSeq(502, 540, host.now);
    uint32_t asked = 0;
    for (uint32_t s = 502; s < 540; s += 2) {
        const ResendItem* item = receiver.getResendReqHelper().find(s);
        if (s == 510) {
            EXPECT_EQ(item, nullptr);
            continue;
        }
        ASSERT_NE(item, nullptr) << s;
        EXPECT_TRUE(item->isFastAccess);
        ++asked;
    }
    EXPECT_EQ(asked, 18u);
    EXPECT_EQ(receiver.getResendReqHelper().find(540), nullptr);

    receiver.reset();
    receiver.checkPreviousUnResendSeq(602, 684, host.now);  // 82 units: too far
    EXPECT_EQ(receiver.getResendReqHelper().size(), 0u);
    EXPECT_TRUE(receiver.getPacketSeqChecker().isSeqInvalidRecently(host.now));
}

// A pushed burst names no end: the newest burst packet received stands for
// it, so a hole at the burst's tail is asked for (as fast-access data) once
// the first live packet shows where the stream went on.
TEST_F(VideoReceiverTest, HoleAtThePushedBurstsTailIsAskedForAtTheFirstLivePacket) {
    struct Case {
        const char* name;
        std::vector<uint32_t> burst;  // in arrival order
        uint32_t firstLive;
        std::vector<uint32_t> asked;  // fast-access requests expected
        bool invalid;                 // the gap is too large: marked instead
    };
    const Case cases[] = {
        {"tail lost", {100, 102, 104, 106}, 116, {108, 110, 112, 114}, false},
        {"reordered tail", {100, 104, 102}, 110, {106, 108}, false},
        {"burst joins the live stream", {100, 102}, 104, {}, false},
        {"gap of 82 units", {100}, 184, {}, true},
        {"no burst", {}, 300, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host h;
        VideoReceiver r{&h};
        auto feed = [&](uint32_t seq, bool fast) {
            PStreamData2 p;
            p.packetSeq = seq;
            p.flags = 0x0101;
            p.extFlag = 0xFF;
            p.extValue1 = 0xFFFFFFFFu;
            p.isFastAccess = fast;
            r.recvVideo(&p, false, h.now);
        };
        for (uint32_t s : c.burst) feed(s, true);
        EXPECT_EQ(r.getResendReqHelper().size(), 0u);  // nothing tells of the tail yet
        feed(c.firstLive, false);
        std::vector<uint32_t> asked;
        for (uint32_t s = 0; s < 400; s += 2)
            if (const ResendItem* item = r.getResendReqHelper().find(s)) {
                EXPECT_TRUE(item->isFastAccess) << s;
                asked.push_back(s);
            }
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(r.getPacketSeqChecker().isSeqInvalidRecently(h.now), c.invalid);
        // A duplicate of the first live packet asks for nothing more.
        feed(c.firstLive, false);
        EXPECT_EQ(r.getResendReqHelper().size(), c.asked.size());
    }
}

// Which packets came, counted apart for the fast-access data and the live
// stream; copies count once, and the end of fast access closes its count.
TEST_F(VideoReceiverTest, FastAccessAndLivePacketsAreCountedApart) {
    auto feed = [&](uint32_t seq, bool fast, bool duplicate) {
        PStreamData2 p;
        p.packetSeq = seq;
        p.flags = 0x0101;
        p.isFastAccess = fast;
        receiver.recvVideo(&p, duplicate, host.now);
    };
    for (uint32_t s : {100u, 102u, 104u}) feed(s, true, false);
    feed(104, true, true);
    for (uint32_t s : {106u, 108u}) feed(s, false, false);
    feed(108, false, true);
    EXPECT_EQ(receiver.fastAccessSeqStatics().count(), 3u);
    EXPECT_EQ(receiver.normalSeqStatics().count(), 2u);
    receiver.onFastAccessFinish();
    EXPECT_EQ(receiver.fastAccessSeqStatics().count(), 0u);
    EXPECT_EQ(receiver.normalSeqStatics().count(), 2u);
    receiver.addSeqStatics(110, true, false, host.now);  // skipped
    receiver.addSeqStatics(112, false, false, host.now);
    EXPECT_EQ(receiver.normalSeqStatics().count(), 3u);
    receiver.reset();
    EXPECT_EQ(receiver.normalSeqStatics().count(), 0u);
}

// The gap loop on its own: only packets after the floor and before the
// packet are asked for; a packet not after the highest asks for nothing.
TEST_F(VideoReceiverTest, GapLoopAsksOnlyAfterTheFloor) {
    PStreamData2 p;
    p.packetSeq = 110;
    receiver.checkUnresendPacketStatus(&p, 100, 104, 80, host.now);
    std::vector<uint32_t> asked;
    for (uint32_t s = 96; s <= 112; s += 2)
        if (receiver.getResendReqHelper().find(s) != nullptr) asked.push_back(s);
    EXPECT_EQ(asked, (std::vector<uint32_t>{106, 108}));
    p.packetSeq = 90;
    receiver.checkUnresendPacketStatus(&p, 100, 0, 80, host.now);
    EXPECT_EQ(receiver.getResendReqHelper().size(), 2u);
}

}  // namespace

TEST_F(VideoReceiverTest, AMissedPacketsWaitReachesTheStatisticsWithItsResendFlag) {
    for (uint32_t s : {100u, 102u, 108u}) recv(s);  // 104 and 106 missed
    host.now += 40;
    recv(104);  // late on its own
    host.now += 25;
    PStreamData2 p;
    p.packetSeq = 106;
    p.flags = 0x8001;  // the proxy's own resend, step 1
    p.extFlag = 0xFF;
    p.extValue1 = 0xFFFFFFFFu;
    receiver.recvVideo(&p, false, host.now);
    recv(110);  // never missed: no wait
    EXPECT_EQ(host.stats.waits, (std::vector<std::pair<uint32_t, bool>>{{40, false}, {65, true}}));
}

TEST_F(VideoReceiverTest, AFrameLostSoonAfterTheUdpLinkClosedIsPutDownToTheClosing) {
    // A loss whose packets cannot be told: 14 when the link closed lately, else 24.
    for (auto [closed, reason] : {std::pair{true, 14u}, std::pair{false, 24u}}) {
        Host h;
        h.udpClosed = closed;
        VideoReceiver r{&h};
        r.onFrameLoss(11, 12, h.now);
        h.now += 1000;
        r.onTimeout(1, h.now, 0);
        EXPECT_EQ(h.lossReason, reason) << closed;
    }
}

// How far playout got is noted with every packet taken in, a copy or a
// fast-access packet too: three seconds on, the packets up to the decoded
// frame's last one may be forgotten.
TEST_F(VideoReceiverTest, EveryPacketTakenInNotesHowFarPlayoutGot) {
    struct Row {
        const char* kind;
        bool fast, duplicate;
    };
    for (const Row& r : {Row{"live", false, false}, Row{"copy", false, true}, Row{"fast access", true, false},
                         Row{"fast-access copy", true, true}}) {
        Host h;
        h.decodedFloor = 100;
        VideoReceiver rx{&h};
        PStreamData2 p;
        p.packetSeq = 102;
        p.flags = 0x0101;
        p.isFastAccess = r.fast;
        rx.recvVideo(&p, r.duplicate, h.now);
        h.now += 2999;
        rx.onTimeout(1, h.now, 0);
        EXPECT_EQ(rx.getVideoLossAnalzyer().getLastCheckSeq(), 0u) << r.kind;
        h.now += 1;
        rx.onTimeout(2, h.now, 0);
        EXPECT_EQ(rx.getVideoLossAnalzyer().getLastCheckSeq(), 100u) << r.kind;
    }
}

TEST_F(VideoReceiverTest, APacketOfThePulledRangeIsFastAccessDataWhileFastAccessIsAvailable) {
    receiver.getFastAccessHandler().setFastAccInterval(1000);
    receiver.onSubscribeStreamRes(uint64_t{4242} << 32 | 1, 200, 280, host.now);
    struct Row {
        uint32_t seq;
        bool marked, available, fast;
    };
    for (const Row& r : {Row{240, false, true, true}, Row{300, true, true, true}, Row{302, false, true, false},
                         Row{242, false, false, false}, Row{304, true, false, false}}) {
        receiver.getFastAccessHandler().setFastAccessAvailable(r.available);
        PStreamData2 p;
        p.packetSeq = r.seq;
        p.flags = 0x0101;
        p.isFastAccess = r.marked;
        receiver.recvVideo(&p, false, host.now);
        EXPECT_EQ(p.isFastAccess, r.fast) << r.seq;
    }
    EXPECT_EQ(receiver.fastAccessSeqStatics().count(), 2u);
    EXPECT_EQ(receiver.normalSeqStatics().count(), 3u);
}

// A pass after the decoded floor rose asks for nothing at or below it: the
// losses waiting for their deadline, the requests still queued and the
// recent ones a request repeats all go, and those above it stay.
TEST_F(VideoReceiverTest, APassAfterTheFloorRoseAsksForNothingAtOrBelowIt) {
    recv(100);
    recv(162);  // 102 to 160 lost, all held by the proxy
    host.now += 1000;
    receiver.onTaskRun(host.now);
    ASSERT_EQ(host.naks.size(), 11u);
    DownlinkResender& resender = *receiver.getDownlinkResender();
    ASSERT_GT(resender.queueSize(), 0u);
    ASSERT_TRUE(resender.isQueued(130));
    host.decodedFloor = 130;
    host.naks.clear();
    host.now += 10;
    receiver.onTaskRun(host.now);
    ASSERT_FALSE(host.naks.empty());
    for (const auto& m : host.naks)
        for (const auto& [seq, times] : m.seqs) EXPECT_GT(seq, 130u) << "asked for " << seq;
    for (uint32_t seq = 102; seq <= 160; seq += 2) {
        EXPECT_EQ(receiver.getResendReqHelper().find(seq) != nullptr, seq > 130) << seq;
        if (seq <= 130) {
            EXPECT_EQ(resender.queuedRequests(seq), 0u) << seq;
        }
    }
    EXPECT_TRUE(resender.isQueued(160));
}

// The requests a lossy run sends, pass by pass: which packets each message
// names and how many times, in the order sent. The run loses packets the
// proxy holds at once (queued when due), packets it does not hold yet
// (parked, then carried out of status once the stream is far past them),
// and packets it reports later (queued from the report); one lost packet
// comes late and one comes in answer. The passes are far enough apart for
// several messages each, and near enough for a pass to find nothing due.
TEST_F(VideoReceiverTest, ALossyRunSendsTheSameRequestsInTheSameOrderPassByPass) {
    using Seqs = std::map<uint32_t, uint32_t>;
    // Every lost number of the run, and whether the proxy held it when lost.
    const std::map<uint32_t, bool> lost{{104, false}, {110, false}, {116, false}, {130, false}, {150, true},
                                        {156, true},  {160, true},  {230, false}, {236, true},  {300, true},
                                        {304, true},  {310, false}, {316, true}};
    for (uint32_t s = 100; s <= 330; s += 2) {
        if (lost.count(s) != 0) continue;
        // The proxy's report on the packets before this one: all held, save
        // the parked losses among the last 40 (bit k for s - 2 (k + 1)).
        uint64_t held = ~uint64_t{0};
        for (const auto& [seq, holds] : lost)
            if (!holds && seq < s && s - seq <= 80) held &= ~(uint64_t{1} << ((s - seq) / 2 - 1));
        recv(s, static_cast<uint8_t>(held), static_cast<uint32_t>(held >> 8));
        if (s == 200) recv(116);  // late on its own
    }
    struct Pass {
        uint32_t ms;
        uint32_t answered;  // a lost packet arriving before the pass, 0: none
        std::vector<Seqs> sent;
    };
    const Pass passes[] = {
        {150,
         0,
         {{{130, 0}, {150, 1}, {230, 0}},
          {{130, 0}, {150, 1}, {156, 1}, {230, 0}},
          {{130, 0}, {150, 1}, {156, 1}, {160, 1}, {230, 0}},
          {{130, 0}, {150, 1}, {156, 1}, {160, 1}, {230, 0}, {236, 1}},
          {{130, 0}, {150, 1}, {156, 1}, {160, 1}, {236, 1}, {300, 1}},
          {{156, 1}, {160, 1}, {230, 0}, {236, 1}, {300, 1}, {304, 1}},
          {{130, 0}, {160, 1}, {236, 1}, {300, 1}, {304, 1}, {316, 1}},
          {{104, 1}, {230, 0}, {236, 1}, {300, 1}, {304, 1}, {316, 1}},
          {{104, 1}, {110, 1}, {130, 0}, {300, 1}, {304, 1}, {316, 1}}}},
        {10, 0, {}},
        {90,
         236,
         {{{104, 1}, {110, 1}, {130, 1}, {230, 1}, {304, 1}, {316, 1}},
          {{104, 2}, {110, 1}, {130, 1}, {230, 1}, {304, 1}, {316, 1}},
          {{104, 2}, {110, 2}, {130, 1}, {230, 1}, {304, 1}, {316, 1}},
          {{104, 2}, {110, 2}, {130, 1}, {150, 2}, {230, 1}, {316, 1}},
          {{104, 2}, {110, 2}, {130, 1}, {150, 2}, {156, 2}, {230, 1}},
          {{104, 2}, {110, 2}, {130, 1}, {150, 2}, {156, 2}, {160, 2}},
          {{110, 2}, {130, 1}, {150, 2}, {156, 2}, {160, 2}, {300, 2}},
          {{130, 1}, {150, 2}, {156, 2}, {160, 2}, {300, 2}, {304, 2}},
          {{130, 1}, {156, 2}, {160, 2}, {300, 2}, {304, 2}, {316, 2}},
          {{130, 1}, {160, 2}, {230, 2}, {300, 2}, {304, 2}, {316, 2}}}},
        {10, 0, {}},
        {200,
         0,
         {{{104, 3}, {130, 2}, {230, 2}, {300, 2}, {304, 2}, {316, 2}},
          {{104, 3}, {110, 3}, {130, 2}, {230, 2}, {304, 2}, {316, 2}},
          {{104, 3}, {110, 3}, {130, 2}, {150, 3}, {230, 2}, {316, 2}},
          {{104, 3}, {110, 3}, {130, 2}, {150, 3}, {156, 3}, {230, 2}},
          {{104, 3}, {110, 3}, {130, 2}, {150, 3}, {156, 3}, {160, 3}},
          {{110, 3}, {130, 2}, {150, 3}, {156, 3}, {160, 3}, {230, 3}},
          {{130, 2}, {150, 3}, {156, 3}, {160, 3}, {230, 3}, {300, 3}},
          {{130, 2}, {156, 3}, {160, 3}, {230, 3}, {300, 3}, {304, 3}},
          {{130, 2}, {160, 3}, {230, 3}, {300, 3}, {304, 3}, {316, 3}}}},
        {500,
         0,
         {{{104, 4}, {130, 3}, {230, 3}, {300, 3}, {304, 3}, {316, 3}},
          {{104, 5}, {130, 3}, {230, 3}, {300, 3}, {304, 3}, {316, 3}},
          {{104, 5}, {110, 4}, {130, 3}, {300, 3}, {304, 3}, {316, 3}},
          {{104, 5}, {110, 5}, {130, 3}, {300, 3}, {304, 3}, {316, 3}},
          {{104, 5}, {110, 5}, {130, 3}, {150, 4}, {304, 3}, {316, 3}},
          {{104, 5}, {110, 5}, {130, 3}, {150, 5}, {304, 3}, {316, 3}},
          {{104, 5}, {110, 5}, {130, 3}, {150, 5}, {156, 4}, {316, 3}},
          {{104, 5}, {110, 5}, {130, 3}, {150, 5}, {156, 5}, {316, 3}},
          {{104, 5}, {110, 5}, {130, 3}, {150, 5}, {156, 5}, {160, 4}},
          {{104, 5}, {110, 5}, {130, 3}, {150, 5}, {156, 5}, {160, 5}},
          {{110, 5}, {130, 3}, {150, 5}, {156, 5}, {160, 5}, {230, 4}}}},
        {1000,
         0,
         {{{110, 5}, {130, 4}, {150, 5}, {156, 5}, {160, 5}, {230, 5}},
          {{130, 4}, {150, 5}, {156, 5}, {160, 5}, {230, 5}, {300, 4}},
          {{130, 4}, {150, 5}, {156, 5}, {160, 5}, {230, 5}, {300, 5}},
          {{130, 4}, {156, 5}, {160, 5}, {230, 5}, {300, 5}, {304, 4}},
          {{130, 4}, {156, 5}, {160, 5}, {230, 5}, {300, 5}, {304, 5}},
          {{130, 4}, {160, 5}, {230, 5}, {300, 5}, {304, 5}, {316, 4}},
          {{130, 4}, {160, 5}, {230, 5}, {300, 5}, {304, 5}, {316, 5}},
          {{104, 6}, {130, 4}, {230, 5}, {300, 5}, {304, 5}, {316, 5}},
          {{104, 7}, {130, 4}, {230, 5}, {300, 5}, {304, 5}, {316, 5}},
          {{104, 7}, {110, 6}, {130, 4}, {300, 5}, {304, 5}, {316, 5}},
          {{104, 7}, {110, 7}, {130, 4}, {300, 5}, {304, 5}, {316, 5}}}},
    };
    for (const Pass& p : passes) {
        if (p.answered != 0) recv(p.answered);
        host.now += p.ms;
        host.naks.clear();
        receiver.onTaskRun(host.now);
        std::vector<Seqs> sent;
        for (const auto& m : host.naks) sent.push_back(m.seqs);
        EXPECT_EQ(sent, p.sent) << "the pass " << p.ms << " ms on";
    }
}
