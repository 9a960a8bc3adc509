#include <gtest/gtest.h>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/sync/MediaSyncerModule.h"
#include "media/transport/sync/tests/TestSyncRoom.h"

namespace {

constexpr uint64_t kStream = (5ull << 32) | 1;

class LowLatencySyncTest : public ::testing::Test {
protected:
    LowLatencySyncTest() {
        Logger::m_instance.setLoggerCallback(nullptr);
        room.setLowLatency(true);
        room.setLevel(2);
        audio = &room.addAudio(5, 100, {});
        video = &room.addVideo(kStream, 100, {});
        manager.createSyncer(kStream);
        syncer = manager.getSyncer(kStream);
    }
    // Packets first..last step 2; those in `resent` arrive only as resends.
    void feed(uint32_t first, uint32_t last, std::set<uint32_t> resent = {}) {
        for (uint32_t s = first; s <= last; s += 2) syncer->recvVideoPacket(0, s, resent.count(s) != 0);
    }
    Room room;
    TestAudioStreamHandler* audio;
    TestVideoStreamHandler* video;
    LowLatencySyncManager manager{&room};
    LowLatencySyncer* syncer;
};

TEST_F(LowLatencySyncTest, LossRateFromSequenceNumbers) {
    feed(2, 40);  // 20 packets over 19 expected: clamped, no loss
    syncer->innerCalcDownlinkLossRate();
    EXPECT_EQ(syncer->averageLossRate(), 0u);
    EXPECT_EQ(syncer->recvCount(), 0u);

    // 9 of 20 counted: too few for a sample, the interval goes on.
    std::set<uint32_t> resent;
    for (uint32_t s = 42; s <= 80; s += 4) resent.insert(s);
    resent.insert(44);
    feed(42, 80, resent);
    syncer->innerCalcDownlinkLossRate();
    EXPECT_EQ(syncer->recvCount(), 9u);
    EXPECT_EQ(syncer->lastSeq(), 80u);      // resends still move the newest sequence
    syncer->recvVideoPacket(0, 80, false);  // the tenth: 10 over an expected 20
    syncer->innerCalcDownlinkLossRate();
    EXPECT_EQ(syncer->averageLossRate(), 25u);  // samples 0 % and 50 %
    EXPECT_EQ(syncer->maxLossRate(), 50u);
}

TEST_F(LowLatencySyncTest, SequenceJumpRestartsTheInterval) {
    feed(2, 20);
    syncer->recvVideoPacket(0, 20 + 1000, false);  // exactly 1000: counted
    EXPECT_EQ(syncer->recvCount(), 11u);
    syncer->recvVideoPacket(0, 1020 + 1001, false);  // beyond: restart, not counted
    EXPECT_EQ(syncer->recvCount(), 0u);
    EXPECT_EQ(syncer->lastSeq(), 2021u);
    syncer->recvVideoPacket(0, 2021 - 1001, false);  // also backwards
    EXPECT_EQ(syncer->recvCount(), 0u);
    EXPECT_EQ(syncer->lastSeq(), 1020u);
}

// A stream whose numbering starts in the upper half of the range: its first
// packet is the newest one whatever the wrap-aware order says of 0, so the
// first interval runs from it and shows no loss for a stream without any.
TEST_F(LowLatencySyncTest, NumberingInTheUpperHalfStartsTheIntervalAtItsFirstPacket) {
    feed(0x90000000u, 0x90000000u + 38);
    EXPECT_EQ(syncer->lastSeq(), 0x90000000u + 38);
    syncer->innerCalcDownlinkLossRate();
    EXPECT_EQ(syncer->averageLossRate(), 0u);
}

TEST_F(LowLatencySyncTest, FourSamplesCollapseIntoTheirAverage) {
    uint32_t seq = 2;
    syncer->recvVideoPacket(0, seq, true);        // opens the interval, not counted
    for (uint32_t lostOf20 : {2u, 4u, 6u, 8u}) {  // 10, 20, 30, 40 %
        std::set<uint32_t> resent;
        for (uint32_t i = 0; i < lostOf20; ++i) resent.insert(seq + 2 + 2 * i);
        feed(seq + 2, seq + 40, resent);
        seq += 40;
        syncer->innerCalcDownlinkLossRate();
    }
    EXPECT_EQ(syncer->averageLossRate(), 25u);
    EXPECT_EQ(syncer->maxLossRate(), 25u);
}

TEST_F(LowLatencySyncTest, TargetFollowsTheNetworkJitter) {
    struct Case {
        uint32_t level, net, cur;
        std::vector<uint32_t> expect;  // second by second
    };
    const Case cases[] = {
        {2, 1000, 0, {112, 210}},  // rises by an eighth of the gap to min(900, 1200)
        {1, 300, 460, {450}},      // falls by a sixteenth of the excess
        {1, 300, 310, {300}},      // an excess below 16 lands on the net jitter
        {1, 2000, 600, {600}},     // at the level's ceiling already: stays
    };
    for (const Case& c : cases) {
        room.setLevel(c.level);
        video->netTarget = c.net;
        syncer->setSyncTargetJitter(c.cur);
        audio->syncTargets.clear();
        for (uint32_t i = 0; i < c.expect.size(); ++i) syncer->onTimeout(1, 1000 + i * 1000);
        EXPECT_EQ(audio->syncTargets, c.expect) << c.level << " " << c.cur;
        EXPECT_EQ(video->syncTargets.back(), c.expect.back());
    }
}

// The level is read once a second: a push that switches it off while the
// second's step runs leaves that step with the level it started from (the
// tables have no row for level 0).
TEST_F(LowLatencySyncTest, ALevelChangedDuringTheStepIsTakenTheNextSecond) {
    LogCapture log;
    room.setLevel(2);
    bool pushed = false;
    video->onNetRead = [&] {
        if (!std::exchange(pushed, true)) room.setLevel(0);
    };
    video->netTarget = 1000;
    syncer->onTimeout(1, 1000);
    EXPECT_EQ(audio->syncTargets, std::vector<uint32_t>{112});  // level 2: an eighth of min(900, 1200)
    EXPECT_EQ(log.count("[lowlatencysync] 5 lowLatencyLevel 2, maxTargetJitterThreshold 1200, netJitterPercent 90,"),
              1u);
    syncer->onTimeout(2, 2000);  // level 0 now: the target is withdrawn
    EXPECT_EQ(audio->syncTargets.back(), 0u);
    EXPECT_EQ(video->syncTargets.back(), 0u);
}

// Level 3 with 10 % loss: 2000 packets need two resends to leave at most 2
// lost.
TEST_F(LowLatencySyncTest, TargetFromLossAndRoundTrip) {
    LogCapture log;
    room.setLevel(3);
    room.setRto(200);
    room.packetNum = 100;
    video->netTarget = 600;
    uint32_t seq = 2;
    syncer->recvVideoPacket(0, seq, true);  // opens the interval, not counted
    for (int i = 0; i < 4; ++i) {           // four samples of 10 %
        feed(seq + 2, seq + 40, {seq + 2, seq + 4});
        seq += 40;
        syncer->innerCalcDownlinkLossRate();
    }
    ASSERT_EQ(syncer->averageLossRate(), 10u);
    syncer->onTimeout(1, 5000);
    // jitter 2 x 200 = 400, raised fully to the net 600; a quarter of the way from 0.
    EXPECT_EQ(syncer->syncTargetJitter(), 150u);
    EXPECT_EQ(log.count("downlinkRto 200, videoPacketNum 2000, downlinkLossRate 10%, resendTimes 2,"), 1u);
    syncer->onTimeout(1, 6000);
    EXPECT_EQ(syncer->syncTargetJitter(), (600u + 3 * 150) / 4);
    room.setRto(0);  // no round trip: the net jitter alone (level 3: all of it)
    syncer->onTimeout(1, 7000);
    EXPECT_EQ(audio->syncTargets.back(), (600u + 3 * 262) / 4);
}

TEST_F(LowLatencySyncTest, LevelZeroWithdrawsTheTargetOnce) {
    syncer->setSyncTargetJitter(300);
    room.setLevel(0);
    syncer->onTimeout(1, 1000);
    syncer->onTimeout(2, 2000);
    EXPECT_EQ(audio->syncTargets, std::vector<uint32_t>{0});
    EXPECT_EQ(video->syncTargets, std::vector<uint32_t>{0});
    EXPECT_EQ(syncer->syncTargetJitter(), 0u);
}

TEST_F(LowLatencySyncTest, NothingOutsideLowLatencyOrWithoutHandlers) {
    video->netTarget = 1000;
    room.setLowLatency(false);
    syncer->onTimeout(1, 1000);
    room.setLowLatency(true);
    room.audio.clear();
    syncer->onTimeout(1, 2000);
    EXPECT_TRUE(video->syncTargets.empty());
}

// The media syncer hands its tick to the low-latency scheme in that mode,
// and its streams follow the video play module's changes.
TEST_F(LowLatencySyncTest, MediaSyncerRoutesLowLatency) {
    MediaSyncerModule module(&room);
    module.onVideoStreamChange({kStream, kStream + 1}, true);
    ASSERT_NE(module.lowLatencyManager().getSyncer(kStream), nullptr);
    video->netTarget = 1000;
    module.onTimeout(1, 1000);
    EXPECT_EQ(video->syncTargets, std::vector<uint32_t>{112});
    module.onRecvVideoPacket(kStream, 0, 2, false);
    EXPECT_EQ(module.lowLatencyManager().getSyncer(kStream)->recvCount(), 1u);
    module.onVideoStreamChange({kStream}, false);
    EXPECT_EQ(module.lowLatencyManager().getSyncer(kStream), nullptr);
    EXPECT_NE(module.lowLatencyManager().getSyncer(kStream + 1), nullptr);
    module.resetMediaSyncer();
    EXPECT_EQ(module.lowLatencyManager().getSyncer(kStream + 1), nullptr);
}

}  // namespace
