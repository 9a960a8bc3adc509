#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "media/transport/common/type/StrStream.h"
#include "media/transport/uplink/common/SendFlowMonitor.h"
#include "media/transport/uplink/tests/UplinkTestWorld.h"

using uplink_test::World;

TEST(SendFlowMonitor, WithoutEstimateOnlyVideoMayGo) {
    World w;
    SendFlowMonitor m;
    m.addSendFlow(5000, 100, false);
    EXPECT_TRUE(m.canSendVideoPacket(100000, 200));
    EXPECT_FALSE(m.canRadicalResend(1, 200));
    EXPECT_FALSE(m.canSendPaddingPacket(1, 200));
}

TEST(SendFlowMonitor, OneSecondWindowKeeps999MsAndDrops1000) {
    World w;
    SendFlowMonitor m;
    m.addSendFlow(300, 1000, true);
    m.addSendFlow(0, 1999, true);  // trims, records nothing
    EXPECT_EQ(m.getLastSendFlow(), 300u);
    EXPECT_EQ(m.getAudioHistoryFlow(), 300u);
    m.addSendFlow(0, 2000, true);
    EXPECT_EQ(m.getLastSendFlow(), 0u);
    EXPECT_EQ(m.getAudioHistoryFlow(), 0u);
    EXPECT_EQ(m.getThreeSecSendFlow(), 300u);  // still in the 3-s window
}

TEST(SendFlowMonitor, SecondSendInTheSameMillisecondTrimsTheFirst) {
    World w;
    SendFlowMonitor m;
    m.addSendFlow(100, 500, false);
    m.addSendFlow(200, 500, false);
    EXPECT_EQ(m.getLastSendFlow(), 200u);
    EXPECT_EQ(m.getVideoHistoryFlow(), 200u);
}

TEST(SendFlowMonitor, VideoBudgetAgainstTheEstimate) {
    World w;
    SendFlowMonitor m;
    m.updateBandWidthInfo(1000, 10);
    m.addSendFlow(600, 100, false);
    EXPECT_TRUE(m.canSendVideoPacket(400, 200));
    EXPECT_FALSE(m.canSendVideoPacket(401, 200));
    EXPECT_TRUE(m.canRadicalResend(400, 200));
    EXPECT_FALSE(m.canRadicalResend(401, 200));
    // Audio outweighing video in the last second lets video through anyway.
    m.addSendFlow(700, 150, true);
    EXPECT_TRUE(m.canSendVideoPacket(401, 200));
    // Unless the configuration forbids video in low bandwidth and more flow.
    w.videoKeys({{94, (1u << 5) | (1u << 7)}});
    EXPECT_FALSE(m.canSendVideoPacket(401, 200));
}

TEST(SendFlowMonitor, EstimateZeroEmptiesTheTotalWindow) {
    World w;
    SendFlowMonitor m;
    m.addSendFlow(600, 100, false);
    w.videoKeys({{94, 1u << 4}});  // radical upload on
    m.updateBandWidthInfo(0, 120);
    EXPECT_EQ(m.getLastSendFlow(), 0u);
    EXPECT_EQ(m.getBandWidth(), 0u);
}

TEST(SendFlowMonitor, ExpectedFlowCoversThreeSecondsAndGatesPadding) {
    World w;
    SendFlowMonitor m;
    m.updateExpectFlowItem(800000, 0.25f);
    EXPECT_EQ(m.getThreeSecExpectSendFlow(), 125000u);
    // The product is taken in double: in float 1.05 x 100000 falls a byte short.
    SendFlowMonitor n;
    n.updateExpectFlowItem(800000, 0.05f);
    EXPECT_EQ(n.getThreeSecExpectSendFlow(), 105000u);
    m.updateExpectFlowItem(800000, 0.0f);
    m.updateExpectFlowItem(800000, 0.0f);
    m.updateExpectFlowItem(80000, 0.0f);
    EXPECT_EQ(m.getThreeSecExpectSendFlow(), 100000u + 100000u + 10000u);
    m.updateBandWidthInfo(50000, 0);
    m.addSendFlow(1000, 100, false);
    EXPECT_FALSE(m.canSendPaddingPacket(10, 200));  // nothing has aged out of the 3-s window yet
    m.addSendFlow(1000, 3200, false);               // the first send leaves the 3-s window
    EXPECT_TRUE(m.canSendPaddingPacket(10, 3300));
    EXPECT_FALSE(m.canSendPaddingPacket(210000, 3300));
}

TEST(SendFlowMonitor, SecondTicksKeepPastFlowsUntilTheLogLine) {
    World w;
    SendFlowMonitor m;
    m.updateBandWidthInfo(12500, 0);
    m.addSendFlow(1250, 10, true);
    m.onTimeOut(1, 1000);
    m.onTimeOut(2, 2000);
    EXPECT_EQ(m.pastFlowCount(), 2u);
    EXPECT_EQ(m.getLatestAudioFlow(2000, 5000), 1250u);
    StrStream text;
    m.cycleLogInfo(text);
    EXPECT_NE(std::string(text.str()).find("pastFlows 2 [100:10 100:0 ] kbps"), std::string::npos) << text.str();
    EXPECT_EQ(m.pastFlowCount(), 0u);
}

// The bandwidth manager writes estimates on its thread while the up-flow
// queue averages them on the media task thread: the average walks the
// sample window, which the writer trims at its front, so the walk is made
// under the monitor's lock. Every average lies within the estimates written.
TEST(SendFlowMonitor, AverageEstimateReadWhileEstimatesArrive) {
    World w;
    SendFlowMonitor m;
    std::atomic<bool> done{false};
    std::atomic<uint32_t> written{0};
    std::thread writer([&] {
        for (uint32_t i = 1; i <= 200000; ++i) {
            m.updateBandWidthInfo(1000 + i % 1000, i);
            written = i;
        }
        done = true;
    });
    uint32_t outside = 0, reads = 0;
    while (!done || reads == 0) {
        uint32_t now = written;
        uint32_t avg = m.getLastAvgBandWidth(now, 1000, 8000);
        // No sample in the window yet gives the bit-rate fallback, 1150.
        if (avg != 1150 && (avg < 1000 || avg > 1999)) ++outside;
        ++reads;
    }
    writer.join();
    EXPECT_EQ(outside, 0u) << "of " << reads << " reads";
}
