// Reed-Solomon protection of the video uplink: the producer's groups, each
// FEC type's group rule, the parity that rebuilds lost packets, the group
// gate and the drops; the two FEC controllers and the publish-rate window.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "media/transport/common/erasure/Cauchy256.h"
#include "media/transport/common/protocol/ProtocolPrinter.h"
#include "media/transport/common/protocol/Sender.h"
#include "media/transport/common/type/StrStream.h"
#include "media/transport/uplink/video/PublishRateCalctor.h"
#include "media/transport/uplink/video/VideoFixedTimeSendPolicy.h"
#include "media/transport/uplink/video/ReduceDelayRSFEC.h"
#include "media/transport/uplink/video/SelfDevelopFecSwitcher.h"
#include "media/transport/uplink/video/VideoRSFECSender.h"
#include "media/transport/uplink/video/VideoUplinkMsgs.h"
#include "media/transport/uplink/video/media_opt_util.h"
#include "media/transport/uplink/video/tests/VideoSendWorld.h"

using namespace video_test;
using protocol::media::PLiveVideoSimpRSFECData;

namespace {

uint32_t fecParam(uint32_t type, uint32_t k, uint32_t m, uint32_t timeout = 1000) {
    return (type << 28) | (k << 22) | (m << 16) | timeout;
}

std::vector<PLiveVideoSimpRSFECData> sentParity(uplink_test::RecordingLinks& links) {
    std::vector<PLiveVideoSimpRSFECData> out;
    for (const auto& s : links.of(mediaUri::PLiveVideoSimpRSFECData)) {
        std::string b = s.body();
        mediaSox::Unpack up(b.data(), b.size());
        PLiveVideoSimpRSFECData m;
        m.unmarshal(up);
        EXPECT_FALSE(up.hasError());
        out.push_back(m);
    }
    return out;
}

// The first send of each packet, in sequence order.
std::vector<std::string> sentCompact(uplink_test::RecordingLinks& links) {
    std::map<uint32_t, std::string> bySeq;
    for (const auto& s : links.of(mediaUri::PLiveVideoSimpStreamDataUp)) {
        std::string b = s.body();
        mediaSox::Unpack up(b.data(), b.size());
        protocol::media::PLiveVideoSimpStreamDataUp m;
        m.unmarshal(up);
        bySeq.try_emplace(m.seqNum, b);
    }
    std::vector<std::string> out;
    for (auto& [seq, b] : bySeq) out.push_back(b);
    return out;
}

// The source block the receiver rebuilds: the compact packet as sent, with
// the send stamp left out and only the 0x5100 flag bits.
std::string sourceBlockOf(const std::string& body) {
    mediaSox::Unpack up(body.data(), body.size());
    protocol::media::PLiveVideoSimpStreamDataUp m;
    m.unmarshal(up);
    m.stampc = 0;
    m.flags &= 0x5100;
    m.fecInput = 1;
    return mediaCore::Sender::protoToString(mediaUri::PLiveVideoSimpStreamDataUp, m);
}

struct FecTest : public ::testing::Test {
    uplink_test::World world;
    Host host;
    VideoSender sender{&host};
    uint32_t now = 200000;

    void configure(uint32_t param) {
        world.videoKeys({{94, 0}, {90, 1u << 16}, {206, 0}, {119, param}});
        world.config.onLiveSetNimboConfig(1, {{106, 1}});  // the compact protocol carries the stream index
        host.info.getLiveStream().setStreamId(0x55);
        host.info.getLiveStream().setStreamIndex(7);
        sender.createVideoSendPolicy();
        sender.reset();
        sender.onCodeRateChanged(false);
    }
    void push(uint32_t frameId, uint32_t firstSeq, uint32_t n, uint32_t bytes = 500) {
        VideoPacketList l = makeFrame(frameId, firstSeq, n, now, 0, bytes);
        sender.pushVideoToSendQueue(l, now);
    }
    void runFor(uint32_t ms) {
        for (uint32_t t = 0; t <= ms; t += 10) sender.onTaskRun(now + t);
        now += ms;
    }
};

TEST_F(FecTest, ProxyConfiguredParityRebuildsAnyTwoLostPacketsOfTheGroup) {
    configure(fecParam(3, 10, 2));
    push(1, 2, 10, 700);
    runFor(200);
    auto sources = sentCompact(world.links);
    auto parity = sentParity(world.links);
    ASSERT_EQ(sources.size(), 10u);
    ASSERT_EQ(parity.size(), 2u);
    EXPECT_EQ(parity[0].firstSeq, 2u);
    EXPECT_EQ(parity[0].oriBlkCnt, 10);
    EXPECT_EQ(parity[0].rddBlkCnt, 2);
    EXPECT_EQ(parity[0].curBlkId, 10);
    EXPECT_EQ(parity[1].curBlkId, 11);
    EXPECT_EQ(parity[0].streamIndex, 7u);
    size_t len = parity[0].fecData.size();
    ASSERT_EQ(len % 8, 0u);
    // Lose packets 3 and 8; rebuild them from the other eight and the parity.
    std::vector<std::string> blocks;
    for (const auto& b : sources) {
        std::string s = sourceBlockOf(b);
        s.resize(len, '\0');
        blocks.push_back(s);
    }
    std::vector<std::string> work = blocks;
    std::vector<Block> in;
    for (int i = 0; i < 10; ++i) {
        if (i == 3 || i == 8) continue;
        in.push_back({reinterpret_cast<uint8_t*>(work[i].data()), static_cast<uint8_t>(i)});
    }
    std::string p0 = parity[0].fecData, p1 = parity[1].fecData;
    in.push_back({reinterpret_cast<uint8_t*>(p0.data()), 10});
    in.push_back({reinterpret_cast<uint8_t*>(p1.data()), 11});
    ASSERT_EQ(cauchy_256_decode(10, 2, in.data(), static_cast<int>(len)), 0);
    int rebuilt = 0;
    for (const Block& b : in) {
        if (b.data == reinterpret_cast<uint8_t*>(p0.data()) || b.data == reinterpret_cast<uint8_t*>(p1.data())) {
            EXPECT_EQ(std::memcmp(b.data, blocks[b.row].data(), len), 0) << int(b.row);
            ++rebuilt;
        }
    }
    EXPECT_EQ(rebuilt, 2);
}

TEST_F(FecTest, ParityWaitsForItsGroupAndIsDroppedWhenTheServerHasItAll) {
    configure(fecParam(3, 4, 1));
    VideoPacketList l = makeFrame(1, 2, 4, now, 50);  // spread over 150 ms
    sender.pushVideoToSendQueue(l, now);
    sender.onTaskRun(now);
    sender.onTaskRun(now + 60);
    EXPECT_EQ(sentParity(world.links).size(), 0u);  // 6 and 8 not sent yet
    sender.onTaskRun(now + 160);
    EXPECT_EQ(sentParity(world.links).size(), 1u);
    // A second group acknowledged whole before its parity's turn.
    VideoPacketList l2 = makeFrame(2, 10, 4, now + 200, 0);
    sender.pushVideoToSendQueue(l2, now + 200);
    {
        std::lock_guard<std::recursive_mutex> g(sender.mutex());
        static_cast<VideoFixedTimeSendPolicy*>(sender.getVideoSendPolicy())->doFixedTimeSendNormalPacket(now + 200);
    }
    sender.onLiveRecvVideoAck(16, 0x07, 0, 1, now + 250);
    EXPECT_EQ(sender.getVideoRSFECSender()->getRSFECQueueSize(), 1u);
    sender.onTaskRun(now + 300);
    EXPECT_EQ(sentParity(world.links).size(), 1u);
    EXPECT_EQ(sender.getVideoRSFECSender()->getRSFECQueueSize(), 0u);
}

// A group ending at the top of the sequence space: once the server has it
// all, the walk over its packets stops at the group's last one instead of
// running on past the wrap through numbers that were never sent.
TEST_F(FecTest, AGroupEndingAtTheTopOfTheSequenceSpaceIsFoundReceived) {
    configure(fecParam(3, 4, 1));
    VideoPacketList l = makeFrame(1, 0xFFFFFFF8u, 4, now, 0);  // 0xFFFFFFF8 .. 0xFFFFFFFE
    sender.pushVideoToSendQueue(l, now);
    {
        std::lock_guard<std::recursive_mutex> g(sender.mutex());
        static_cast<VideoFixedTimeSendPolicy*>(sender.getVideoSendPolicy())->doFixedTimeSendNormalPacket(now);
    }
    sender.onLiveRecvVideoAck(0xFFFFFFFEu, 0x07, 0, 1, now + 50);
    ASSERT_EQ(sender.getVideoRSFECSender()->getRSFECQueueSize(), 1u);
    {
        // Under the sender's lock, as its send pass asks: the parity sender's
        // gate takes the sender's lock inside its own.
        std::lock_guard<std::recursive_mutex> g(sender.mutex());
        EXPECT_FALSE(sender.getVideoRSFECSender()->sendPendingRSFECPacket(now + 100));
    }
    EXPECT_EQ(sender.getVideoRSFECSender()->getRSFECQueueSize(), 0u);
    EXPECT_EQ(sentParity(world.links).size(), 0u);
}

TEST_F(FecTest, FlowControlDeletionOfAWholeGroupDropsItsParity) {
    configure(fecParam(3, 4, 2));
    VideoPacketList l = makeFrame(1, 2, 8, now, 1000);  // only the first goes now
    sender.pushVideoToSendQueue(l, now);
    EXPECT_EQ(sender.getVideoRSFECSender()->getRSFECQueueSize(), 4u);  // groups 2..8 and 10..16
    sender.getVideoRSFECSender()->deleteRSFECPacketByFlowCtrl(10, 16);
    EXPECT_EQ(sender.getVideoRSFECSender()->getRSFECQueueSize(), 2u);
    sender.getVideoRSFECSender()->deleteRSFECPacketByFlowCtrl(4, 8);  // group 2 not whole inside
    EXPECT_EQ(sender.getVideoRSFECSender()->getRSFECQueueSize(), 2u);
}

TEST_F(FecTest, ProtectionFactorModeClosesGroupsAtFrameEnds) {
    configure(fecParam(1, 0, 0));
    VideoRSFECSender* fec = sender.getVideoRSFECSender();
    // r = 40, one frame of 5 packets: num 1, overhead 11 < 50, 5 >= 2.
    fec->setWebRTCProtectionParam({40, 3}, {40, 3});
    QVideoUploadData frame;
    frame.frameType = 1;
    frame.length = 2500;
    fec->setPacketInfo(&frame, now);
    push(1, 2, 5);
    EXPECT_EQ(fec->getRSFECQueueSize(), 1u);
    // r = 20, maxFrames 3, frames of 2: the first is held, the second closes.
    fec->setWebRTCProtectionParam({20, 3}, {20, 3});
    fec->setPacketInfo(&frame, now);
    push(2, 12, 2);
    EXPECT_EQ(fec->getRSFECQueueSize(), 1u);
    push(3, 16, 2);
    EXPECT_EQ(fec->getRSFECQueueSize(), 2u);
    // r = 0: every frame end empties the group without parity.
    fec->setWebRTCProtectionParam({0, 3}, {0, 3});
    fec->setPacketInfo(&frame, now);
    push(4, 20, 3);
    EXPECT_EQ(fec->getRSFECQueueSize(), 2u);
    EXPECT_EQ(fec->getProducer()->getVideoPacketsSize(), 0u);
}

TEST_F(FecTest, EveryEncodedFrameReachesTheLossProtectionLogic) {
    VCMLossProtectionLogic logic(now);
    host.lossProtection = &logic;
    // Off: the frames are not looked at.
    configure(fecParam(0, 0, 0));
    QVideoUploadData frame;
    frame.frameType = 0;
    frame.length = 9320;
    sender.getVideoRSFECSender()->setPacketInfo(&frame, now);
    EXPECT_EQ(logic.packetsPerFrameKey(), ExpFilter::kValueUndefined);
    configure(fecParam(1, 0, 0));
    VideoRSFECSender* fec = sender.getVideoRSFECSender();
    // An I frame of 9320 bytes is 9320 / 932 + 1 = 11 packets; the first
    // sample of a filter is its value.
    fec->setPacketInfo(&frame, now);
    EXPECT_EQ(logic.keyFrameSize(), 9320.0f);
    EXPECT_EQ(logic.packetsPerFrameKey(), 11.0f);
    EXPECT_EQ(logic.packetsPerFrame(), ExpFilter::kValueUndefined);
    frame.frameType = 1;
    frame.length = 1864;
    fec->setPacketInfo(&frame, now);
    EXPECT_EQ(logic.packetsPerFrame(), 3.0f);
    // An IDR frame is a key frame too; a later sample weighs in by the time
    // since the one before.
    frame.frameType = 4;
    frame.length = 4660;
    fec->setPacketInfo(&frame, now + 1000);
    float a = std::pow(0.9999f, 1000.0f);
    EXPECT_FLOAT_EQ(logic.packetsPerFrameKey(), a * 11.0f + (1 - a) * 6.0f);
    EXPECT_EQ(logic.keyFrameSize(), 4660.0f);
    EXPECT_EQ(logic.packetsPerFrame(), 3.0f);
    // Across the wrap of the tick the weight is that of the 1000 ms between.
    VCMLossProtectionLogic wrapped(0xFFFFFE0Cu);
    wrapped.UpdatePacketsPerFrame(11.0f, 0xFFFFFE0Cu);
    wrapped.UpdatePacketsPerFrame(6.0f, 0x1F4u);
    EXPECT_FLOAT_EQ(wrapped.packetsPerFrame(), a * 11.0f + (1 - a) * 6.0f);
}

TEST_F(FecTest, ProducerGroupsFollowTheSequenceStepAndPadToEightBytes) {
    VideoRSFECProducer p;
    RsFecDataOut out;
    std::string a(301, 'a'), b(295, 'b'), c(310, 'c');
    p.addPacket(100, a.data(), 301, out, 1);
    p.addPacket(102, b.data(), 295, out, 1);
    p.addPacket(1104, c.data(), 310, out, 1);  // across a numbering reset: same group
    EXPECT_EQ(p.getVideoPacketsSize(), 3u);
    p.tryEncoder(out, 1, 2);
    ASSERT_EQ(out.blocks.size(), 2u);
    EXPECT_EQ(out.blocks[0].size(), 312u);
    EXPECT_EQ(out.firstSeq, 100u);
    EXPECT_EQ(p.getVideoPacketsSize(), 0u);
    // The XOR row is the first parity block: the padding is zeros.
    std::string x(312, '\0');
    for (const std::string* s : {&a, &b, &c})
        for (size_t i = 0; i < s->size(); ++i) x[i] = static_cast<char>(x[i] ^ (*s)[i]);
    EXPECT_EQ(out.blocks[0], x);

    uplink_test::Logs logs;
    Logger::m_instance.setLoggerCallback(&logs);
    p.addPacket(100, a.data(), 10, out, 1);
    p.addPacket(102, a.data(), 10, out, 1);
    p.addPacket(106, a.data(), 10, out, 1);
    EXPECT_TRUE(logs.has("fec bad lastSeq: 102 seq:106"));
    EXPECT_EQ(p.getVideoPacketsSize(), 1u);
    Logger::m_instance.setLoggerCallback(nullptr);

    struct Case {
        int k, m;
        size_t blocks;
    };
    for (Case cs : {Case{250, 6, 0}, Case{249, 6, 6}, Case{3, 0, 0}}) {
        VideoRSFECProducer q;
        RsFecDataOut o;
        for (int i = 0; i < cs.k; ++i) q.addPacket(2 + 2 * i, a.data(), 16, o, 1);
        q.tryEncoder(o, 1, cs.m);
        EXPECT_EQ(o.blocks.size(), cs.blocks) << cs.k << "+" << cs.m;
        EXPECT_EQ(q.getVideoPacketsSize(), 0u);
    }
    VideoRSFECProducer empty;  // nothing gathered: nothing produced
    RsFecDataOut o;
    empty.tryEncoder(o, 1, 2);
    EXPECT_TRUE(o.blocks.empty());
}

// Once a parity sender exists the compact parity message prints by its own
// form: the stream id's two halves and the payload's length, not the payload.
TEST_F(FecTest, TheCompactParityMessageHasItsPrintedForm) {
    PLiveVideoSimpRSFECData m;
    m.appid = 77;
    m.streamid = uint64_t{5000} << 32 | 2;
    m.streamIndex = 7;
    m.stampc = 31;
    m.firstSeq = 9;
    m.oriBlkCnt = 4;
    m.rddBlkCnt = 2;
    m.curBlkId = 5;
    m.fecData = std::string(300, 'x');
    StrStream ss;
    EXPECT_TRUE(ProtocolPrinter::protocolToString(mediaUri::PLiveVideoSimpRSFECData, m, ss));
    EXPECT_EQ(std::string(ss.str()),
              "[P] 30230-8 PLiveVideoSimpRSFECData: appid 77 streamid 5000-2 streamIndex 7 stampc 31 firstSeq 9 "
              "oriBlkCnt 4 rddBlkCnt 2 curBlkId 5 fecData.size 300");
}

TEST(FecMessageTest, TheMaskNamesAppAndStreamWithoutAnIndexAndTheReaderStopsOnShortBodies) {
    PLiveVideoSimpRSFECData m;
    m.firstSeq = 9;
    m.fecData = "12345678";
    EXPECT_EQ(m.getMarshalFlag(), 0x001 | 0x002 | 0x010 | 0x100);
    m.streamIndex = 3;
    EXPECT_EQ(m.getMarshalFlag(), 0x004 | 0x010 | 0x100);
    std::string body = mediaCore::Sender::protoToString(mediaUri::PLiveVideoSimpRSFECData, m).substr(10);
    PLiveVideoSimpRSFECData r;
    mediaSox::Unpack up(body.data(), body.size());
    r.unmarshal(up);
    EXPECT_FALSE(up.hasError());
    EXPECT_EQ(r.streamIndex, 3u);
    EXPECT_EQ(r.fecData, "12345678");
    std::string cut = body.substr(0, body.size() - 3);
    PLiveVideoSimpRSFECData s;
    mediaSox::Unpack up2(cut.data(), cut.size());
    s.unmarshal(up2);
    EXPECT_TRUE(up2.hasError());
    EXPECT_EQ(s.fecData, "12345");
    mediaSox::Unpack up3(body.data(), 1);
    PLiveVideoSimpRSFECData t;
    t.unmarshal(up3);
    EXPECT_TRUE(up3.hasError());
}

// ---- Controllers ----

struct LossLink : public VideoLinkQuality {
    double loss = 0;
    bool tooBad = false;
    double getUplinkLossRate(uint32_t) override { return loss; }
    bool isLinkScoreTooBad(uint32_t, uint32_t) override { return tooBad; }
};
struct LossVideo : public VideoStatics {
    LossLink link;
    VideoLinkQuality* getVideoLinkQuality() override { return &link; }
};
struct LossStats : public StatModule {
    LossVideo v;
    VideoStatics* video() override { return &v; }
};

TEST_F(FecTest, SelfDevelopedParityCoversOneAndAHalfTimesTheLoss) {
    configure(fecParam(2, 10, 0));
    LossStats stats;
    StatModule::setInstance(&stats);
    world.videoKeys({{94, 0}, {90, (1u << 16) | (1u << 9)}, {206, 0}, {119, fecParam(2, 10, 0)}});
    SelfDevelopFecSwitcher* sw = sender.getVideoRSFECSender()->getSelfDevelopFecSwitcher();
    stats.v.link.loss = 0.1;
    EXPECT_EQ(sw->getFecPacketNum(10), 0u);  // not running
    stats.v.link.tooBad = true;
    sw->checkFecSwitch();
    ASSERT_TRUE(sw->isFecRunning());
    struct Case {
        double loss;
        uint32_t parity;
    };
    for (Case c : {Case{0.1, 2}, Case{0.4, 10}, Case{0.0, 0}}) {
        stats.v.link.loss = c.loss;
        EXPECT_EQ(sw->getFecPacketNum(10), c.parity) << c.loss;
    }
    stats.v.link.tooBad = false;
    sw->checkFecSwitch();
    EXPECT_FALSE(sw->isFecRunning());
    EXPECT_TRUE(world.logs.has("close fec by link score"));
    world.links.udpReady = false;
    stats.v.link.tooBad = true;
    sw->checkFecSwitch();
    EXPECT_FALSE(sw->isFecRunning());
    StatModule::setInstance(&world.stats);
}

// Without the link-score switch the ack delay decides, and only on a link
// whose ping round trip is long enough for parity to beat a resend: opening
// needs 60 ms, and 40 ms or less closes again. A fresh sender's resend
// jitter is its initial RTO, 150 ms.
TEST_F(FecTest, SelfDevelopedSwitchByAckDelayNeedsALongEnoughRoundTrip) {
    configure(fecParam(2, 10, 0));
    SelfDevelopFecSwitcher* sw = sender.getVideoRSFECSender()->getSelfDevelopFecSwitcher();
    ASSERT_EQ(sender.getUplinkResendJitter(), 150u);
    world.videoKeys({{94, 0}, {90, 1u << 16}, {206, 0}, {119, fecParam(2, 10, 0)}, {116, 100}});
    struct Step {
        uint32_t rtt;
        bool running;
    };
    // Delay 150 above the threshold 100: 50 ms stays closed, 60 opens, 41
    // keeps it open, 40 closes.
    for (Step s : {Step{50, false}, Step{60, true}, Step{41, true}, Step{40, false}}) {
        world.links.stats.pingRtt = s.rtt;
        sw->checkFecSwitch();
        EXPECT_EQ(sw->isFecRunning(), s.running) << s.rtt;
    }
    EXPECT_TRUE(
        world.logs.has("[VULFEC] open fec by ack delay, curDelay 150, delayThreshold 100, invalidTimes 0, "
                       "invalidTimesThreshold 3 rtt 60"));
    EXPECT_TRUE(
        world.logs.has("[VULFEC] close fec by ack delay, curDelay 150, delayThreshold 100, invalidTimes 0 rtt 40"));
    // Back under the threshold (the default 600) with no late acks, a long
    // round trip does not keep it running.
    world.links.stats.pingRtt = 60;
    sw->checkFecSwitch();
    ASSERT_TRUE(sw->isFecRunning());
    world.videoKeys({{94, 0}, {90, 1u << 16}, {206, 0}, {119, fecParam(2, 10, 0)}});
    world.links.stats.pingRtt = 300;
    sw->checkFecSwitch();
    EXPECT_FALSE(sw->isFecRunning());
}

TEST_F(FecTest, ReduceDelayOpensOnALateAckAndSizesItsGroups) {
    configure(fecParam(4, 0, 0));
    ReduceDelayRSFEC* rd = sender.getVideoRSFECSender()->getReduceDelayRSFEC();
    ASSERT_EQ(rd->getSendToAckDelayThreshold(), 1000u);
    rd->recvSendToAckDelay(1001);
    EXPECT_TRUE(rd->isOpen());  // 1.3 × 1001 keeps it open
    rd->resetReduceDelayRSFEC();
    rd->addEstimateResendInterval(900);
    rd->tryOpenReduceDelayRSFEC(1001);
    rd->addSendToAckDelay(800);
    rd->tryCloseReduceDelayRSFEC();
    EXPECT_TRUE(rd->isOpen());  // max(900, 1040)
    rd->resetReduceDelayRSFEC();
    rd->addEstimateResendInterval(900);
    rd->tryOpenReduceDelayRSFEC(1001);
    rd->addSendToAckDelay(700);
    rd->tryCloseReduceDelayRSFEC();
    EXPECT_FALSE(rd->isOpen());  // max(900, 910)

    rd->calcRSFECGroupWith(0.2, 20);
    EXPECT_EQ(rd->groupSize(), 5u);
    EXPECT_EQ(rd->fecNum(), 1u);
    rd->calcRSFECGroupWith(0.1, 1000);
    EXPECT_EQ(rd->groupSize(), 9u);
    EXPECT_EQ(rd->fecNum(), 1u);
    rd->calcRSFECGroupWith(0.1, 0);
    EXPECT_EQ(rd->groupSize(), 0u);
    EXPECT_FLOAT_EQ(rd->getFECToNormalFlowRatio(), 0.0f);
    for (uint32_t i = 0; i < 1001; ++i) rd->addVideoPacket(2 + 2 * i, 5);
    EXPECT_EQ(rd->stampCount(), 1000u);
}

TEST_F(FecTest, ReduceDelayGroupsCloseOnCountWithParity) {
    configure(fecParam(4, 0, 0));
    ReduceDelayRSFEC* rd = sender.getVideoRSFECSender()->getReduceDelayRSFEC();
    rd->recvSendToAckDelay(1500);
    rd->calcRSFECGroupWith(0.2, 100);  // 5 source packets, 1 parity
    push(1, 2, 6);                     // closes when it spans groupSize + 1 packets
    EXPECT_EQ(sender.getVideoRSFECSender()->getRSFECQueueSize(), 1u);
}

TEST(PublishRateTest, TheRunFromTheWindowStartCountsTheFirstStatusOfEachPacket) {
    PublishRateCalctor c;
    EXPECT_EQ(c.getPublishRate(), 100u);
    c.onPacketAck(10, 0);
    c.onPacketAck(12, 0);
    c.onPacketUnack(14, 0);
    c.onPacketAck(16, 0);
    c.onPacketAck(14, 0);  // the first status stays
    EXPECT_EQ(c.getPublishRate(), 75u);

    PublishRateCalctor gap;
    gap.onPacketUnack(10, 0);
    gap.onPacketUnack(14, 0);
    EXPECT_EQ(gap.getPublishRate(), 0u);  // run is 10 alone
    gap.onPacketAck(12, 0);
    EXPECT_EQ(gap.getPublishRate(), 33u);  // 10..14, two bad of three

    PublishRateCalctor win;
    win.onPacketDelete(20, 26, 0);
    EXPECT_EQ(win.getPublishRate(), 0u);
    win.onTimeout(1000);  // mark at 20
    for (uint32_t s = 28; s < 48; s += 2) win.onPacketAck(s, 0);
    win.onTimeout(2000);  // mark at 28
    win.onTimeout(6000);  // first mark old: window starts at 20 (nothing changes)
    win.onTimeout(7000);  // second: window starts at 28
    EXPECT_EQ(win.getPublishRate(), 100u);
}

// A deletion that reaches the top of the sequence space ends there: the
// range stops at its last number instead of going round again from 0.
TEST(PublishRateTest, ADeletionUpToTheTopOfTheSequenceSpaceEndsThere) {
    PublishRateCalctor c;
    c.onPacketDelete(0xFFFFFFFCu, 0xFFFFFFFFu, 0);  // 0xFFFFFFFC and 0xFFFFFFFE
    EXPECT_EQ(c.getPublishRate(), 0u);
    c.onPacketAck(0, 0);  // not touched by the deletion: its own status counts
    c.onPacketAck(2, 0);
    EXPECT_EQ(c.getPublishRate(), 50u);  // 0xFFFFFFFC .. 2, two bad of four
}

// A run that reaches the top of the sequence space with every slot of the
// table taken ends there: the walk past the last number does not go round
// from 0 through slots that all hold a status.
TEST(PublishRateTest, ARunReachingTheTopOfTheSequenceSpaceWithAFullTableEnds) {
    PublishRateCalctor c;
    for (uint32_t s = 0xFFFFC000u;; s += 2) {
        c.onPacketAck(s, 0);
        if (s == 0xFFFFFFFEu) break;
    }
    EXPECT_EQ(c.getPublishRate(), 100u);
}

// A window start that moves by more than the table holds clears only the
// slots from the old start up to the one before the new start: the new
// start's own status, in a slot the walk passes, is kept and counted.
TEST(PublishRateTest, AWindowStartMovedPastTheWholeTableKeepsItsOwnStatus) {
    PublishRateCalctor c;
    for (uint32_t s = 2; s <= 16382; s += 2) c.onPacketAck(s, 0);  // slots 1 .. 8191
    c.onTimeout(1000);                                             // mark at 2
    c.onPacketUnack(32768, 0);                                     // slot 0, beyond the run
    c.onTimeout(2000);                                             // mark at 32768
    c.onTimeout(6000);                                             // first mark: nothing moves
    EXPECT_EQ(c.getPublishRate(), 100u);
    c.onTimeout(7000);  // the window starts at 32768, a packet given up
    EXPECT_EQ(c.getPublishRate(), 0u);
}

}  // namespace
