// The upload statistics: unacknowledged packets judged by sequence gap and
// by delay with their reasons, the link figures merged into outstanding
// packets, duplicate acknowledgements, the sequence range and the averaged
// publish rates.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/extend/handle/RunningData.h"
#include "media/transport/extend/handle/StatModule.h"
#include "media/transport/extend/handle/VideoGlobalStatics.h"
#include "media/transport/uplink/common/UplinkSupport.h"
#include "media/transport/uplink/video/PublishRateCalctor.h"
#include "media/transport/uplink/video/VideoSender.h"
#include "media/transport/uplink/video/VideoUploadStatics.h"
#include "media/transport/uplink/video/tests/VideoSendWorld.h"

using namespace video_test;

namespace {

struct Reasons : public VideoGlobalStatics {
    uint32_t reason[2] = {0, 0};
    uint32_t duplicated = 0;
    uint32_t getUnAckReason(bool newStat) override { return reason[newStat ? 1 : 0]; }
    void setUnAckReason(uint32_t code, bool newStat) override { reason[newStat ? 1 : 0] = code; }
    void addDuplicatedAck() override { ++duplicated; }
    std::vector<uint32_t> encodeDelays;
    void addEncodeDelay(uint32_t ms) override { encodeDelays.push_back(ms); }
};

// The proxy link as the classification sees it: only whether its UDP
// channel closed lately.
struct ClosedUdpLink : public LinkModule {
    bool closedRecently = false;
    bool isAvpLinkUdpCloseRecently(uint32_t) override { return closedRecently; }
};

struct StaticsTest : public ::testing::Test {
    uplink_test::World world;
    Reasons reasons;
    Host host;
    VideoUploadStatics s{&host};
    StaticsTest() {
        VideoGlobalStatics::setInstance(&reasons);
        world.videoKeys({{94, 0}, {120, 500}});
    }
    ~StaticsTest() override { VideoGlobalStatics::setInstance(nullptr); }
    void sent(uint32_t frameId, uint32_t seq, uint32_t now) {
        VideoUpPacket p;
        p.frameId = frameId;
        p.seqNum = seq;
        s.updateSendStatistic(p, now);
        s.addUnackInfo(frameId, seq, now);
    }
};

TEST_F(StaticsTest, PacketsPassedByMoreThanTheGapAreJudgedWithTheirReason) {
    host.bitRate = 80000;  // gap 300
    sent(1, 2, 1000);
    sent(1, 4, 1000);
    sent(2, 302, 1000);
    s.judgeBySeqGap(2000);
    EXPECT_EQ(s.unAckSize(false), 3u);  // 302 - 2 = 300: not beyond the gap
    sent(2, 304, 1000);
    s.judgeBySeqGap(2000);
    EXPECT_EQ(s.unAckSize(false), 3u);  // 2 judged (304 - 2 > 300); the walk stops at 4
    EXPECT_EQ(reasons.reason[0], 1u);   // no ack ever seen
    EXPECT_TRUE(world.logs.has("newStat 0 seq 2, NO_RECV_ACK_RECENTLY"));
    // Once a reason is recorded for a kind, further packets are not classified.
    sent(2, 306, 1000);
    s.judgeBySeqGap(2000);
    EXPECT_EQ(world.logs.count("NO_RECV_ACK_RECENTLY"), 1u);
    EXPECT_EQ(s.histogramAt(false, 0), 2u);
    host.bitRate = 1000000;  // gap 3000 at 1 Mbit/s
    sent(3, 3200, 1000);
    s.judgeBySeqGap(2000);
    EXPECT_EQ(s.unAckSize(false), 4u);  // 302 ... 306 are within 3000 of 3200
}

TEST_F(StaticsTest, ReasonsFollowLossRoundTripAndResends) {
    struct Case {
        uint32_t loss, rtt, resends;
        bool udpClosed;
        uint32_t code;
    };
    ClosedUdpLink link;
    LinkModule::setInstance(&link);
    for (Case c : {Case{20, 0, 0, false, 4}, Case{0, 700, 0, false, 5}, Case{0, 0, 0, false, 2},
                   Case{0, 0, 5, false, 3}, Case{0, 0, 40, false, 6}, Case{0, 0, 40, true, 8}, Case{0, 0, 0, true, 8},
                   Case{20, 0, 0, true, 4}, Case{0, 700, 0, true, 5}}) {
        link.closedRecently = c.udpClosed;
        VideoUploadStatics st(&host);
        reasons.reason[1] = 0;
        uint32_t now = uplink::localTickCount();
        st.onRecvAck(100, now);  // an ack just now
        st.updateUplinkLossRate(100, 100 - c.loss);
        st.updateUplinkRtt(c.rtt);
        VideoUpPacket p;
        p.frameId = 1;
        p.seqNum = 2;
        st.addUnackInfo(1, 2, now - 1000);
        for (uint32_t i = 0; i < c.resends; ++i) st.addSeqResendTimes((1ull << 32) | 2);
        st.calcUnAckResentByMaxDelay(now);  // 1000 ms since the send, beyond 500
        EXPECT_EQ(reasons.reason[1], c.code) << c.loss << " " << c.rtt << " " << c.resends << " " << c.udpClosed;
        EXPECT_EQ(st.histogramAt(true, std::min(c.resends, 29u)), 1u);
    }
    LinkModule::setInstance(nullptr);
    EXPECT_TRUE(world.logs.has("newStat 1 seq 2, UNACK_UDP_CLOSED_RECENTLY"));
}

TEST_F(StaticsTest, LinkFiguresReachOnlyPacketsSentSinceTheLastReport) {
    s.updateUplinkLossRate(99, 0);
    EXPECT_EQ(s.getUpLinkLossRate(), 0u);
    s.updateUplinkLossRate(200, 150);
    EXPECT_EQ(s.getUpLinkLossRate(), 25u);
    // Duplicates of an acknowledgement are counted.
    s.onRecvAck(10, 5000);
    s.onRecvAck(10, 5000);
    EXPECT_EQ(reasons.duplicated, 1u);
    EXPECT_TRUE(s.isRecvAckRecently(1500, 6000));
    EXPECT_FALSE(s.isRecvAckRecently(1500, 6500));
}

TEST_F(StaticsTest, TheSequenceRangeAndTheTwentySecondRates) {
    host.bitRate = 80000;
    for (uint32_t seq = 2; seq <= 402; seq += 2) sent(1, seq, 1000);
    sent(2, 1000, 1000);
    s.judgeBySeqGap(1500);
    // Every packet of frame 1 (2 to 402) lies more than 300 below 1000.
    EXPECT_EQ(s.getSendSeqRangeCount(), (402u - 2u) / 2 + 1);
    for (uint32_t i = 0; i < 25; ++i) {
        s.updateCurEncodeBitRate((i + 1) * 1000);
        s.onTimeout(10000 + 1000 * i);
    }
    std::string text;
    s.getStr20sSettingCodeRate(text);
    EXPECT_EQ(text.substr(0, 2), "6-");  // the last 20 of 25 values
    EXPECT_EQ(text.substr(text.size() - 3), "25-");
}

// The statistics module as the upload statistics see it: only its store of
// running values.
struct RunningStats : public StatModule {
    RunningData data;
    RunningData* runningCollect() override { return &data; }
};

TEST_F(StaticsTest, AcknowledgedBytesOfTheLastThreeWindowsReachTheRunningData) {
    RunningStats stats;
    StatModule::setInstance(&stats);
    struct Step {
        uint32_t bytes, now, kbits;  // kbits 0: no window closed, nothing stored
    };
    const Step steps[] = {
        {700, 10000, 0},    // the first tick only starts the window
        {1000, 11000, 0},   // 1000 ms: the window stays open
        {0, 11001, 13},     // it closes with 1700 bytes: 13600 bits
        {2000, 12002, 29},  // 1700 + 2000
        {3000, 13003, 53},  // 1700 + 2000 + 3000
        {500, 14004, 44},   // the oldest window gives way: 500 + 2000 + 3000
    };
    for (const Step& st : steps) {
        s.addUplinkFlow(st.bytes);
        s.onTimeout(st.now);
        EXPECT_EQ(stats.data.getRunData(100, 0), st.kbits) << "at " << st.now;
    }
    StatModule::setInstance(nullptr);
}

}  // namespace

// Every frame handed over reaches the global statistics with its encode
// delay, whatever its size; only this report's own average leaves a delay
// beyond 600000 ms out.
TEST_F(StaticsTest, EveryFrameReachesTheGlobalEncodeDelay) {
    s.addSendFrameInfo(40);
    s.addSendFrameInfo(700000);
    EXPECT_EQ(reasons.encodeDelays, (std::vector<uint32_t>{40, 700000}));
}

// A latest-ack time of 0 stands for "none yet": an acknowledgement that
// arrives when the 32-bit tick reads 0 still counts as one, or the uplink
// would be taken for silent (and every packet judged then classified as
// never acknowledged) until the next one.
TEST_F(StaticsTest, AnAckAtTickZeroCountsAsAnAck) {
    EXPECT_FALSE(s.isRecvAckRecently(1500, 10));
    s.onRecvAck(2, 0);
    EXPECT_TRUE(s.isRecvAckRecently(1500, 10));
}

// A sender and its statistics on one host, as the send path and the
// once-a-second judging share them; the bit rate gives a gap of 300, which
// every frame of 40 packets passes two frames on.
struct SendBed {
    struct SendHost : Host {
        VideoUploadStatics* statics = nullptr;
        VideoSender* sender = nullptr;
        SendHost() {
            bitRate = 80000;
            info.getLiveStream().setStreamId(0x1122334455ull);
        }
        VideoUploadStatics* getUploadStatics() override { return statics; }
        VideoSender* getVideoSender() override { return sender; }
    } h;
    VideoUploadStatics statics{&h};
    VideoSender sender{&h};
    SendBed() {
        h.statics = &statics;
        h.sender = &sender;
        sender.createVideoSendPolicy();
        sender.reset();
        sender.onCodeRateChanged(false);
    }
    static constexpr uint32_t kFrames = 200, kPackets = 40, kStart = 100000;
    // Sends kFrames frames of kPackets from a media task, each once the
    // judging, run meanwhile on this thread, has passed again; `afterSend`
    // runs after each frame went out. One more judging ends it.
    void sendBesideTheJudging(const std::function<void(uint32_t f, uint32_t first, uint32_t now)>& afterSend) {
        std::atomic<bool> sending{true};
        std::atomic<uint32_t> passes{0};
        std::thread mediaTask([&] {
            uint32_t now = kStart;
            for (uint32_t f = 0; f < kFrames; ++f, now += 10) {
                const uint32_t first = 2 + f * 2 * kPackets;
                VideoPacketList l = makeFrame(f + 1, first, kPackets, now);
                sender.pushVideoToSendQueue(l, now);
                sender.onTaskRun(now);
                afterSend(f, first, now);
                const uint32_t seen = passes.load();
                while (passes.load() == seen && sending.load()) std::this_thread::yield();
            }
            sending = false;
        });
        while (sending.load()) {
            statics.judgeBySeqGap(kStart);
            ++passes;
        }
        mediaTask.join();
        statics.judgeBySeqGap(kStart);
    }
    // Packets more than the gap below the last one sent, and those the
    // statistics counted as given up.
    static uint32_t belowTheGap() { return (2 + (kFrames * kPackets - 1) * 2 - 300 - 2) / 2; }
    uint32_t givenUp() {
        uint32_t counted = 0;
        for (uint32_t i = 0; i < 30; ++i) counted += statics.histogramAt(false, i);
        return counted;
    }
};

// The send path records every packet here while it holds the sender's lock;
// the once-a-second judging tells the sender's publish-rate calculator,
// which the sender's lock guards, of the packets it gave up. Run side by
// side, the two take the locks in one order (the sender's, then this
// object's): the judging's calls come after its own lock is released. Run
// under the thread sanitizer, calling them under that lock shows as a
// lock-order inversion; run plainly it can hang both threads.
TEST_F(StaticsTest, JudgingBesideTheSendPathTakesTheLocksInTheSendPathsOrder) {
    SendBed bed;
    // The next frame goes while the judging runs again: it keeps up, so the
    // sets never reach their cap.
    bed.sendBesideTheJudging([](uint32_t, uint32_t, uint32_t) {});

    // Every packet more than 300 below the last one was given up, and the
    // calculator heard of each: none of those counts as delivered.
    EXPECT_EQ(bed.givenUp(), SendBed::belowTheGap());
    EXPECT_EQ(bed.statics.unAckSize(false), SendBed::kFrames * SendBed::kPackets - SendBed::belowTheGap());
    EXPECT_EQ(bed.sender.getPublishRateCalctor()->getPublishRate(), 0u);
}

// Flow control drops frames on the send path, and the sender tells its
// publish-rate calculator of them under its own lock; the once-a-second
// judging tells the same calculator of the packets it gave up, from the
// transport thread. The calculator has no lock of its own, so the judging
// takes the sender's too: under the thread sanitizer a judging that wrote
// the calculator's table without it shows as a race with the drops.
TEST_F(StaticsTest, JudgingBesideFlowControlDropsWritesTheRateTableUnderTheSendersLock) {
    SendBed bed;
    // Every other frame is dropped after it went out, while the judging may
    // be giving up the one before.
    bed.sendBesideTheJudging([&](uint32_t f, uint32_t first, uint32_t now) {
        if (f % 2 == 1)
            bed.sender.onDeleFrameByFlowCtrl(f + 1, 2, first, first + 2 * (SendBed::kPackets - 1), 0, false, now, 1);
    });

    // Each packet was either dropped or given up: none counts as delivered.
    EXPECT_EQ(bed.givenUp(), SendBed::belowTheGap());
    EXPECT_EQ(bed.sender.getPublishRateCalctor()->getPublishRate(), 0u);
}
