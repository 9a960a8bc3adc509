// Why playout lost a frame: a second after the loss one reason goes to the
// stream's statistics, from the missing packets' status and the link
// figures; frames played long ago free their packets' records.
#include <gtest/gtest.h>

#include <map>

#include "media/transport/downlink/SeqStatus.h"
#include "media/transport/downlink/video/VideoLossAnalyzer.h"
#include "media/transport/downlink/video/VideoResendTrace.h"

namespace {

using S = SeqStatus;

class Owner : public IVideoLossOwner {
public:
    uint32_t lossAppId() override { return 3; }
    uint32_t lossSpeakerUid() override { return 77; }
    uint16_t lossSeqStatus(uint32_t seq) override {
        auto it = status.find(seq);
        return it == status.end() ? 0 : it->second;
    }
    uint32_t lossStatusMinSeq() override { return 2; }
    uint32_t lossStatusMaxSeq() override { return 1000; }
    VideoResendTrace& lossResendTrace() override { return trace; }
    bool hasDownlinkStatics() override { return statistics; }
    uint32_t getLossReason() override { return reason; }
    void setLossReason(uint32_t r) override { reason = r; }
    void setLossReasonForServer(uint32_t r) override { serverReason = r; }
    void getViewerLinkInfo(uint32_t& ulSent, uint32_t& ulRecv, uint32_t& dlSent, uint32_t& dlRecv,
                           uint32_t& r) override {
        ulSent = viewer[0], ulRecv = viewer[1], dlSent = viewer[2], dlRecv = viewer[3], r = rtt;
    }

    std::map<uint32_t, uint16_t> status;
    VideoResendTrace trace;
    bool statistics = true;
    uint32_t reason = 0, serverReason = 0;
    uint32_t viewer[4] = {};
    uint32_t rtt = 0;
};

// Range 10..16 with 12 missing, and the status each case gives it.
struct Case {
    const char* name;
    uint16_t status12;
    uint32_t resends;
    bool assembled;
    uint32_t speakerSent, speakerRecv, speakerRtt;
    uint32_t dlSent, dlRecv, viewerRtt;
    bool seqInvalid, udpClosed;
    uint32_t reason, serverReason;
};

constexpr uint16_t kHeld = S::kSeen40 | S::kSeen20;
constexpr uint16_t kIn = S::kReceived;

TEST(VideoLossAnalyzerTest, ReasonOfTheOldestLoss) {
    const Case cases[] = {
        {"resentThreeTimes", kHeld, 3, false, 80, 80, 0, 0, 0, 0, false, false, 6, 0},
        {"neverResent", kHeld, 0, false, 80, 80, 0, 0, 0, 0, false, false, 4, 0},
        {"fullyResent", kHeld, 4, false, 80, 80, 0, 0, 0, 0, false, false, 5, 0},
        {"notInServer", S::kSeen40, 0, false, 80, 80, 0, 0, 0, 0, false, false, 3, 2},
        {"statusUnknown", 0, 0, false, 80, 80, 0, 0, 0, 0, false, false, 13, 1},
        {"refused", kHeld | S::kResendFailed, 0, false, 80, 80, 0, 0, 0, 0, true, false, 23, 3},
        {"seqInvalid", kHeld, 0, false, 80, 80, 0, 0, 0, 0, true, true, 15, 0},
        {"udpClosed", kHeld, 0, false, 80, 80, 0, 0, 0, 0, false, true, 14, 0},
        {"speakerHugeLoss", kHeld, 0, false, 80, 67, 0, 0, 0, 0, false, false, 8, 0},
        {"speakerNotEnoughSent", kHeld, 0, false, 79, 10, 0, 0, 0, 0, false, false, 4, 0},
        {"speakerHugeRtt", kHeld, 0, false, 80, 80, 601, 0, 0, 0, false, false, 9, 0},
        {"viewerHugeLoss", kHeld, 0, false, 80, 80, 0, 100, 80, 0, false, false, 10, 0},
        {"viewerHugeRtt", kHeld, 0, false, 80, 80, 0, 0, 0, 700, false, false, 11, 0},
        {"late", kIn | S::kLate | kHeld, 0, false, 80, 80, 0, 0, 0, 0, false, false, 2, 0},
        {"lateServerResend", kIn | S::kLate | S::kServerResend, 0, false, 80, 80, 0, 0, 0, 0, false, false, 18, 0},
        {"lateUplinkResend", kIn | S::kLate | S::kUplinkResend, 0, false, 80, 60, 0, 0, 0, 0, false, false, 17, 0},
        {"lateDownlinkResend", kIn | S::kLate | S::kResendAnswer, 0, false, 80, 80, 0, 0, 0, 900, false, false, 19, 0},
        {"allInTime", kIn, 0, false, 80, 80, 0, 0, 0, 0, false, false, 1, 0},
        {"allAssembled", kIn, 0, true, 80, 80, 0, 0, 0, 0, false, false, 7, 0},
    };
    for (const Case& c : cases) {
        Owner owner;
        VideoLossAnalyzer a(&owner);
        for (uint32_t s : {10u, 14u, 16u}) owner.status[s] = kIn;
        owner.status[12] = c.status12;
        owner.trace.onAddResendInfo(12, 80, 100);
        for (uint32_t i = 0; i < c.resends; ++i) {
            bool first = false;
            owner.trace.onSendResend(12, 100 + 10 * i, first);
        }
        owner.viewer[2] = c.dlSent;
        owner.viewer[3] = c.dlRecv;
        owner.rtt = c.viewerRtt;
        a.updateSpeakerLossInfo(c.speakerSent, c.speakerRecv);
        a.updateRttInfo(c.speakerRtt, 0);
        PlayLossContext ctx;
        ctx.firstSeq = 10;
        ctx.lastSeq = 16;
        ctx.detectTime = 5000;
        ctx.assembled = c.assembled;
        ctx.seqInvalidRecently = c.seqInvalid;
        ctx.udpClosedRecently = c.udpClosed;
        a.onPacketLoss(ctx);
        a.onTimeout(5999);  // not a second yet
        EXPECT_EQ(owner.reason, 0u) << c.name;
        a.onTimeout(6000);
        EXPECT_EQ(owner.reason, c.reason) << c.name;
        EXPECT_EQ(owner.serverReason, c.serverReason) << c.name;
        EXPECT_EQ(a.queued(), 0u) << c.name;
    }
}

TEST(VideoLossAnalyzerTest, WithoutRangeStatisticsOrRoomNothingOrAFixedReason) {
    struct Row {
        bool seqInvalid, udpClosed;
        uint32_t reason;
    };
    for (Row r : {Row{true, true, 15}, Row{false, true, 14}, Row{false, false, 24}}) {
        Owner owner;
        VideoLossAnalyzer a(&owner);
        PlayLossContext ctx;  // no packet range
        ctx.detectTime = 100;
        ctx.seqInvalidRecently = r.seqInvalid;
        ctx.udpClosedRecently = r.udpClosed;
        a.onPacketLoss(ctx);
        a.onTimeout(1100);
        EXPECT_EQ(owner.reason, r.reason);
    }
    // No statistics for the stream, or a reason already there: dropped unanalysed.
    for (bool statistics : {false, true}) {
        Owner owner;
        owner.statistics = statistics;
        owner.reason = statistics ? 9 : 0;
        VideoLossAnalyzer a(&owner);
        PlayLossContext ctx;
        a.onPacketLoss(ctx);
        a.onTimeout(0);
        EXPECT_EQ(a.queued(), 0u);
        EXPECT_EQ(owner.reason, statistics ? 9u : 0u);
    }
    // At most five wait.
    Owner owner;
    VideoLossAnalyzer a(&owner);
    for (int i = 0; i < 7; ++i) {
        PlayLossContext ctx;
        a.onPacketLoss(ctx);
    }
    EXPECT_EQ(a.queued(), VideoLossAnalyzer::kMaxQueued);
}

TEST(VideoLossAnalyzerTest, LaterReportsShowingMoreLossReplaceTheContextsFigures) {
    Owner owner;
    VideoLossAnalyzer a(&owner);
    for (uint32_t s : {10u, 14u, 16u}) owner.status[s] = kIn;
    owner.status[12] = kHeld;
    PlayLossContext ctx;
    ctx.firstSeq = 10;
    ctx.lastSeq = 16;
    ctx.detectTime = 1000;
    a.onPacketLoss(ctx);                // speaker figures 80/80 at the time
    a.updateSpeakerLossInfo(100, 60);   // larger loss share: taken, the context is updated
    a.updateSpeakerLossInfo(100, 100);  // the context was updated already: not taken
    a.onTimeout(2000);
    EXPECT_EQ(owner.reason, 8u);
}

TEST(VideoLossAnalyzerTest, PlayedFramesOlderThanThreeSecondsFreeTheirPackets) {
    Owner owner;
    VideoLossAnalyzer a(&owner);
    a.onPlayFrame(0, 100);  // nothing decoded yet: ignored
    a.onPlayFrame(40, 100);
    a.onPlayFrame(40, 150);  // the same frame again: ignored
    a.onPlayFrame(80, 1500);
    a.onPlayFrame(120, 3000);
    EXPECT_EQ(a.played(), 3u);
    a.onTimeout(3099);
    EXPECT_EQ(a.getLastCheckSeq(), 0u);
    a.onTimeout(4600);
    EXPECT_EQ(a.getLastCheckSeq(), 80u);
    EXPECT_EQ(a.played(), 1u);
    for (uint32_t s = 200; s < 200 + 2 * 1300; s += 2) a.onPlayFrame(s, 5000);
    EXPECT_EQ(a.played(), VideoLossAnalyzer::kMaxPlayed);
}

}  // namespace
