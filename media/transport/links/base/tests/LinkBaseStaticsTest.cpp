#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "media/transport/common/type/StrStream.h"
#include "media/transport/links/base/LinkBaseStatics.h"

namespace {

struct BucketCase {
    uint32_t rtt;
    uint32_t bucket;
};

TEST(LinkBaseStatics, RoundTripsLandInTheirInclusiveBucket) {
    const BucketCase cases[] = {{0, 0}, {30, 0}, {31, 1}, {150, 3}, {700, 8}, {3000, 13}, {3001, 14}, {600000, 14}};
    for (const auto& c : cases) {
        LinkBaseStatics s;
        s.onPingRtt(c.rtt, 10000000);
        for (uint32_t b = 0; b < LinkBaseStatics::kBuckets; ++b)
            EXPECT_EQ(s.bucket(b), b == c.bucket ? 1u : 0u) << "rtt " << c.rtt << " bucket " << b;
    }
}

TEST(LinkBaseStatics, AnAbsurdRoundTripMatchesItsPingButCountsNowhere) {
    LinkBaseStatics s;
    s.onSendPing(1000);
    s.onPingRtt(600001, 601001);
    EXPECT_EQ(s.getDownRttCount(), 0u);
    EXPECT_EQ(s.getPingRtt(), 0u);
    EXPECT_EQ(s.getDownRttMin(), 0xFFFFFFFFu);
    StrStream text;
    s.getLinkPingInfo(text, false);
    std::string t = text.str();
    EXPECT_NE(t.find("pingCnt 1 pingResCnt 1"), std::string::npos) << t;
    EXPECT_NE(t.find("(1000):600001/"), std::string::npos) << t;
    EXPECT_EQ(s.pingHistorySize(), 0u);  // answered records leave as they are printed
}

TEST(LinkBaseStatics, PingHistoryKeepsTheNewest200AndUnansweredStay) {
    LinkBaseStatics s;
    for (uint32_t i = 0; i < 201; ++i) s.onSendPing(100 + i);
    EXPECT_EQ(s.pingHistorySize(), 200u);
    s.onPingRtt(50, 100 + 50);  // matches nothing kept (tick 100 was dropped): still counted
    EXPECT_EQ(s.getDownRttCount(), 0u + 1u);
    StrStream text;
    s.getLinkPingInfo(text, false);
    EXPECT_EQ(std::string(text.str()).find("(100):"), std::string::npos);
    EXPECT_EQ(s.pingHistorySize(), 200u);
    StrStream again;
    s.getLinkPingInfo(again, true);
    EXPECT_EQ(s.pingHistorySize(), 0u);
    StrStream empty;
    s.getLinkPingInfo(empty, false);
    EXPECT_STREQ(empty.str(), "pingCnt 0 pingResCnt 0 ");
}

TEST(LinkBaseStatics, RoundTripFiguresFollowTheSamples) {
    LinkBaseStatics s;
    s.onPingRtt(100, 1000);
    s.onPingRtt(300, 2000);
    s.onPingRtt(200, 9000);
    EXPECT_EQ(s.getDownRttAverage(), 200u);
    EXPECT_EQ(s.getDownRttMin(), 100u);
    EXPECT_EQ(s.getDownRttMax(), 300u);
    EXPECT_EQ(s.getLastRtt(), 200u);
    uint32_t n = 0;
    EXPECT_EQ(s.getLatestAvgRtt(9500, 1000, n), 200u);
    EXPECT_EQ(n, 1u);
    StrStream dist;
    s.formatRttDist(dist);
    EXPECT_NE(std::string(dist.str()).find(" 100:1 150:0 200:1 300:1"), std::string::npos) << dist.str();
    EXPECT_EQ(s.bucket(2), 0u);  // printing clears the histogram
    s.resetStateStatics();
    EXPECT_EQ(s.getDownRttCount(), 0u);
    EXPECT_EQ(s.getPingRtt(), 200u);  // the window stays
}

// The spread of the window is the deviation around its integer average,
// kept with its fraction: the proxy detection compares it as it is.
TEST(LinkBaseStatics, RoundTripSpreadKeepsItsFraction) {
    struct Case {
        std::vector<uint32_t> rtts;
        double spread;
    } cases[] = {
        {{}, 0.0},
        {{100}, 0.0},
        {{1, 2, 3}, 0.816496580927726},  // sqrt(2/3)
        {{10, 20}, 5.0},                 // average 15
        {{10, 11}, 0.7071067811865476},  // integer average 10: sqrt(1/2)
    };
    for (const Case& c : cases) {
        LinkBaseStatics s;
        uint32_t now = 1000;
        for (uint32_t rtt : c.rtts) s.onPingRtt(rtt, now += 10);
        EXPECT_NEAR(s.getPingRttVariance(), c.spread, 1e-9) << c.rtts.size();
    }
}

TEST(LinkBaseStatics, CyclesAndNoDataChecks) {
    LinkBaseStatics s;
    EXPECT_FALSE(s.isLinkNoData(0, 123456));  // never received
    s.addRecv();
    s.addRecv();
    uint32_t elapsed = 0, count = 0;
    EXPECT_EQ(s.onCycle(5000, elapsed, count), 2u);
    EXPECT_EQ(elapsed, 5000u);
    s.onCycle(5000, elapsed, count);
    EXPECT_EQ(elapsed, 5000u);  // same millisecond: the tick itself
    EXPECT_EQ(count, 0u);
    s.setRecvTime(1000);
    EXPECT_FALSE(s.isLinkNoData(500, 1000));
    EXPECT_FALSE(s.isLinkNoData(500, 1500));
    EXPECT_TRUE(s.isLinkNoData(500, 1501));
    EXPECT_FALSE(s.isLinkNoData(500, 999));  // "before" by the wrap rule
}

TEST(LinkBaseStatics, DisconnectedTimeAccumulatesAcrossReadyAndClose) {
    LinkBaseStatics s;
    s.onClose(10000);
    s.onReady(10400);
    s.onClose(20000);
    EXPECT_EQ(s.getDisconnectTotalTime(20100), 400u + 100u);
    s.onReady(20300);
    EXPECT_EQ(s.getDisconnectTotalTime(99999), 700u);
    EXPECT_EQ(s.rgetDisconnectTotalTime5s(20400), 700u);
    EXPECT_EQ(s.rgetDisconnectTotalTime5s(20500), 0u);
    s.addConnectTime();
    EXPECT_EQ(s.getReconnectCnt(), 0u);  // not closed now
}

// Ping answers land on the transport thread while the media task reads the
// round-trip window for its resend timing: every read sees a whole window of
// the samples written, never a half-moved one (the thread sanitizer build
// reports any unguarded access).
TEST(LinkBaseStatics, TheRoundTripWindowIsReadWhileAnswersArrive) {
    LinkBaseStatics s;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (uint32_t i = 0; i < 200000; ++i) s.onPingRtt(10 + i % 20, 1000 + i);
        done = true;
    });
    uint32_t reads = 0;
    bool inRange = true;
    while (!done || reads == 0) {
        uint32_t avg = s.getPingRtt();
        uint32_t last = s.getLastRtt();
        uint32_t count = 0;
        uint32_t recent = s.getLatestAvgRtt(0xFFFFFFFFu, 0xFFFFFFFFu, count);
        double spread = s.getPingRttVariance();
        if ((avg != 0 && (avg < 10 || avg > 29)) || (last != 0 && (last < 10 || last > 29)) || count > 20 ||
            (count != 0 && (recent < 10 || recent > 29)) || !(spread >= 0.0 && spread <= 10.0))
            inRange = false;
        ++reads;
    }
    writer.join();
    EXPECT_TRUE(inRange);
    EXPECT_GT(reads, 0u);
    EXPECT_EQ(s.getDownRttCount(), 200000u);
}

}  // namespace
