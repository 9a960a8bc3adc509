#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/statistics/VideoErrorCheckerImp.h"
#include "media/transport/statistics/tests/VideoStatTestEnv.h"

namespace {

using E = VideoErrorCheckerImp;

TEST(VideoErrorChecker, ThresholdsAndFirstTimeLogs) {
    video_stat_test::Env env;
    struct Case {
        const char* what;
        void (*check)(E&);
        uint32_t bit;  // 0: nothing set
        const char* log;
    } cases[] = {
        {"tcp rtt 499", [](E& c) { c.checkTcpRtt(499); }, 0, nullptr},
        {"tcp rtt 500", [](E& c) { c.checkTcpRtt(500); }, E::kTcpRttBig, nullptr},
        {"udp rtt 500", [](E& c) { c.checkUdpRtt(500); }, E::kUdpRttBig, nullptr},
        {"tcp disconn 4999", [](E& c) { c.checkTcpDisconnTime(4999); }, 0, nullptr},
        {"tcp disconn 5000", [](E& c) { c.checkTcpDisconnTime(5000); }, E::kTcpDisconnLong,
         "[videoError] 7 tcpDisconn long 5000"},
        {"udp disconn 6000", [](E& c) { c.checkUdpDisconnTime(6000); }, E::kUdpDisconnLong,
         "[videoError] 7 udpDisconn long 6000"},
        {"loss 1999", [](E& c) { c.checkPacketLossRate(1999); }, 0, nullptr},
        {"loss 2000", [](E& c) { c.checkPacketLossRate(2000); }, E::kPacketLossRateBig,
         "[videoError] 7 packetLossRate big 2000"},
        {"foreground", [](E& c) { c.checkInBackground(false); }, 0, nullptr},
        {"background", [](E& c) { c.checkInBackground(true); }, E::kInBackground, "[videoError] 7 to background"},
        {"wifi 121", [](E& c) { c.checkWifiRssi(121); }, 0, nullptr},
        {"wifi 120", [](E& c) { c.checkWifiRssi(120); }, E::kWifiRssiBad, "[videoError] 7 wifi rssi bad -80"},
        {"network", [](E& c) { c.checkNetworkChange(); }, E::kNetworkChange, "[videoError] 7 network change"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        E checker;
        c.check(checker);
        c.check(checker);
        EXPECT_EQ(checker.getErrorType(), c.bit) << c.what;
        if (c.log != nullptr) {
            EXPECT_EQ(log.count(c.log), 1u) << c.what;  // once although met twice
        } else {
            EXPECT_EQ(log.count("[videoError]"), 0u) << c.what;
        }
    }
}

TEST(VideoErrorChecker, PrintedAndClearedOnTheTwentiethSecondOnly) {
    video_stat_test::Env env;
    LogCapture log;
    E checker;
    checker.onTimeout(40, 0);
    EXPECT_EQ(log.count("video error type"), 0u);  // nothing set: no line
    checker.checkNetworkChange();
    checker.checkTcpRtt(800);
    checker.onTimeout(41, 0);
    EXPECT_EQ(checker.getErrorType(), 0x80008u);
    EXPECT_EQ(log.count("video error type"), 0u);
    checker.onTimeout(60, 0);
    EXPECT_TRUE(log.contains("[videoError] 7 video error type 524296 info(tcpRttBig, networkChange, )"));
    EXPECT_EQ(checker.getErrorType(), 0u);
    // Met again after the print: logged again.
    checker.checkNetworkChange();
    EXPECT_EQ(log.count("[videoError] 7 network change"), 2u);
    checker.reset();
    EXPECT_EQ(checker.getErrorType(), 0u);
    checker.checkInBackground(true);
    checker.onLeaveChannel();
    EXPECT_TRUE(log.contains("video error type 1024 info(inBackGrounp, )"));
    EXPECT_EQ(checker.getErrorType(), 0u);
}

// Checks come from several threads: the first setter of a bit alone logs it.
TEST(VideoErrorChecker, ConcurrentChecksLogEachBitOnce) {
    video_stat_test::Env env;
    LogCapture log;
    E checker;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            for (int n = 0; n < 500; ++n) {
                checker.checkPacketLossRate(3000);
                checker.checkUdpRtt(900);
                checker.checkNetworkChange();
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(checker.getErrorType(), E::kPacketLossRateBig | E::kUdpRttBig | E::kNetworkChange);
    EXPECT_EQ(log.count("packetLossRate big"), 1u);
    EXPECT_EQ(log.count("network change"), 1u);
}

}  // namespace
