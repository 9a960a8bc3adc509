#include <gtest/gtest.h>

#include <string>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/memory/MemPacketPool.h"
#include "media/transport/common/utils/FrameUtils.h"
#include "media/transport/common/type/StrStream.h"
#include "media/transport/jitter/JitterEnv.h"
#include "media/transport/playout/StreamErrorChecker.h"
#include "media/transport/playout/VideoDecodeDiscard.h"

namespace {

TEST(StreamErrorCheckerTest, ThresholdsSetEachFlagOnce) {
    Logger::m_instance.setLoggerCallback(nullptr);
    StreamErrorChecker c(1, (7ull << 32) | 1);
    c.checkFrameLossRate(500);
    c.checkAvSync(500);
    c.checkAvSync(-500);
    c.checkFrameToPendingStamp(1, 0, 1199, 1000);
    EXPECT_EQ(c.getErrorType(), 0u);
    c.checkFrameLossRate(2000);
    c.checkFrameLossRate(9000);  // already set: nothing more
    c.checkAvSync(501);
    c.checkFrameToPendingStamp(1, 0, 1200, 1000);
    EXPECT_EQ(c.getErrorType(), StreamErrorChecker::kFrameLossRateBig | StreamErrorChecker::kAvNotSync |
                                    StreamErrorChecker::kFrameToPendingListLate);
    c.reset();
    EXPECT_EQ(c.getErrorType(), 0u);
}

TEST(StreamErrorCheckerTest, SummaryListsResendBeforeAvSync) {
    StreamErrorChecker c(1, (7ull << 32) | 1);
    c.checkAvSync(-900);
    c.checkResendCnt(1500);
    char text[256];
    c.printErrorType(text, sizeof(text));
    EXPECT_EQ(std::string(text), "resendCntBig, avNotSync, ");
}

// The summary is assembled in a text builder of the shared pool, which
// gets it back afterwards; with no flag set none is taken.
TEST(StreamErrorCheckerTest, SummaryTextIsBuiltInAPooledBuilder) {
    Logger::m_instance.setLoggerCallback(nullptr);
    auto* pool = new MemPacketPool<StrStream>(0, 4);
    MemPacketPool<StrStream>::m_pInstance = pool;
    StreamErrorChecker c(1, (7ull << 32) | 1);
    c.printErrorType();
    EXPECT_EQ(pool->freeCount(), 0u);
    c.checkHasVideo(1);
    char text[64];
    c.printErrorType(text, sizeof(text));
    EXPECT_EQ(std::string(text), "noVideo, ");
    EXPECT_EQ(pool->freeCount(), 1u);
    MemPacketPool<StrStream>::m_pInstance = nullptr;
    delete pool;
}

struct Source : IDecodeDiscardSource {
    uint32_t pending = 0, playTime = 0;
    double rate = 25, bRate = 0;
    uint32_t getPendingListCount() override { return pending; }
    uint32_t getPendingListPlayTime() override { return playTime; }
    double getRealFrameRate() override { return rate; }
    double getRealBFrameRate() override { return bRate; }
    uint64_t getStreamId() const override { return (7ull << 32) | 1; }
    uint32_t getAppId() const override { return 1; }
};

AVframe frameOfType(uint32_t type) {
    AVframe f;
    f.mediaKind = 2;
    f.frameType = type;
    return f;
}

class DecodeDiscardTest : public ::testing::Test {
protected:
    DecodeDiscardTest() {
        Logger::m_instance.setLoggerCallback(nullptr);
        jitterenv::setTickSource(&DecodeDiscardTest::readNow);
        FrameUtils::create();  // tells B frames from the others
    }
    ~DecodeDiscardTest() override {
        FrameUtils::release();
        jitterenv::setTickSource(nullptr);
    }
    static uint32_t readNow() { return s_now; }
    static inline uint32_t s_now = 0;
    Source src;
};

// 600 ms pending in normal mode: a B frame goes with probability 0.5, so a
// draw just below half the range drops it and one just above keeps it.
TEST_F(DecodeDiscardTest, PendingBandsDropByFrameType) {
    const struct {
        uint32_t playTime;
        uint32_t draw;
        uint32_t type;
        double rate;
        bool drop;
    } cases[] = {
        {400, 0, 2, 25, false},                                   // at T1: keep
        {600, 0x3FFFFFFF, 2, 25, true},                           // probability 0.5
        {600, 0x40000001, 2, 25, false}, {600, 0, 1, 25, false},  // P frames stay in the band
        {800, 0x7FFFFFFF, 2, 25, true},                           // top of the band: always
        {900, 0x7FFFFFFF, 2, 25, true},                           // every B frame
        {900, 0, 1, 25, false},                                   // P: decoding keeps up (20 ms x 25)
        {900, 0, 1, 60, true},                                    // 20 ms x 60 > 1000
        {1300, 0, 1, 25, true},                                   // beyond T3: everything
    };
    for (auto c : cases) {
        VideoDecodeDiscard d(&src, 500000, 25);  // decode time starts at 500 / 25 = 20 ms
        src.playTime = c.playTime;
        src.rate = c.rate;
        uint32_t draw = c.draw;
        d.setRandom([draw] { return draw; });
        EXPECT_EQ(d.discardFrameByPending(frameOfType(c.type)), c.drop) << c.playTime << " " << c.type;
    }
}

TEST_F(DecodeDiscardTest, DecodeRateDrops) {
    VideoDecodeDiscard d(&src, 500000, 0);  // unknown rate: not measured yet, never drops
    src.rate = 30;
    src.bRate = 10;
    EXPECT_FALSE(d.discardFrameByDecodeRate(frameOfType(2)));
    d.addDecodeTime(40);  // need 1200 of 1000; all B frames would save 400
    d.setRandom([] { return 0x3FFFFFFFu; });
    EXPECT_TRUE(d.discardFrameByDecodeRate(frameOfType(2)));
    d.setRandom([] { return 0x40000001u; });
    EXPECT_FALSE(d.discardFrameByDecodeRate(frameOfType(2)));
    EXPECT_FALSE(d.discardFrameByDecodeRate(frameOfType(1)));
    src.rate = 40;  // need 1600 > 1400
    EXPECT_TRUE(d.discardFrameByDecodeRate(frameOfType(1)));
}

TEST_F(DecodeDiscardTest, SlowReportArmsThenReportsAtMostEveryTwoSeconds) {
    VideoDecodeDiscard d(&src, 500000, 25);
    int reports = 0;
    d.setSlowNotice([&](uint64_t, uint32_t, uint32_t, uint32_t rate, uint32_t, uint32_t) {
        ++reports;
        EXPECT_EQ(rate, 50u);  // 1000 / 20 ms
    });
    const uint32_t times[] = {10000, 11000, 12500, 13000};
    const int expected[] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i) {
        s_now = times[i];
        d.reportDecodeSlowEvent();
        EXPECT_EQ(reports, expected[i]) << times[i];
    }
}

TEST_F(DecodeDiscardTest, SpareAndBeforeHandTimes) {
    src.rate = 25;
    VideoDecodeDiscard fresh(&src, 0, 0);
    fresh.addDecodeTime(30);
    EXPECT_EQ(fresh.getDecodeAllSpareTime(), 7u);
    VideoDecodeDiscard slow(&src, 0, 0);
    slow.addDecodeTime(38);
    EXPECT_EQ(slow.getDecodeAllSpareTime(), 0u);
    src.rate = 0;
    VideoDecodeDiscard none(&src, 0, 60);
    EXPECT_EQ(none.getDecodeAllSpareTime(), 0xFFFFFFFFu);
    src.rate = 10;
    VideoDecodeDiscard ten(&src, 0, 0);
    ten.addDecodeTime(20);
    EXPECT_EQ(ten.getBeforeHandDecodeTime(), 200u);
}

}  // namespace
