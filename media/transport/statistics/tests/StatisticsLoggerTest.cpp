#include <gtest/gtest.h>

#include <set>

#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/common/type/StrStream.h"
#include "media/transport/statistics/StatisticsLogger.h"

namespace {

using Map = StatisticsLogger::Map;

std::set<uint32_t> keys(const Map& m) {
    std::set<uint32_t> out;
    for (const auto& [k, v] : m) out.insert(k);
    return out;
}

TEST(StatisticsLogger, ReceiverLineWithEmptyMapsPrintsZerosAndAddsWhatItRead) {
    LogCapture log;
    Map a, b;
    StatisticsLogger::printReceiverQualityStatics("100%_key", 7, 9, a, b, true);
    ASSERT_EQ(log.count("[videoStatics] Q dl, 100%_key, spk 7-9, vpl 0, vlc 0, recv 0"), 1u);
    const std::string line = log.lines().back().second;
    EXPECT_NE(line.find(", sync 0, hasVd 0, bps 0, fps 0, dps 0, dcUse 0,"), std::string::npos) << line;
    EXPECT_NE(line.find(", lossR 0 0, rsFail 0, recvRate 0/0, "), std::string::npos) << line;
    EXPECT_NE(line.find(", isp2p 1, "), std::string::npos) << line;
    EXPECT_NE(line.find(", lowlate 0, uLoc 0 ddm 0 pdm 0 rdm 0"), std::string::npos) << line;
    EXPECT_EQ(line.substr(line.size() - 5), "rdm 0");  // no tail
    EXPECT_EQ(a.count(735), 0u);
    EXPECT_EQ(keys(b).count(543), 1u);
    EXPECT_EQ(a.size(), 35u);
    EXPECT_EQ(b.size(), 31u);
}

TEST(StatisticsLogger, DecodedFramesPerSecondSignedSyncAndTheNoVideoTail) {
    struct Case {
        uint32_t decodeUse, frameRate;
        const char* dps;
    } cases[] = {{3, 0, "dps 333,"}, {1500, 0, "dps 0,"}, {0, 15, "dps 15,"}};
    for (const Case& c : cases) {
        LogCapture log;
        Map a{{355, c.decodeUse}, {356, c.frameRate}, {310, static_cast<uint32_t>(-10)}, {735, 4}}, b;
        StatisticsLogger::printReceiverQualityStatics("k", 1, 2, a, b, false);
        const std::string line = log.lines().back().second;
        EXPECT_NE(line.find(c.dps), std::string::npos) << line;
        EXPECT_NE(line.find("sync -10,"), std::string::npos) << line;
        EXPECT_NE(line.find("rdm 0, maxnovideo 4, avgnovideo 0, maxbad5s 0, bad1min 0"), std::string::npos) << line;
        EXPECT_EQ(a.count(738), 1u);
    }
}

TEST(StatisticsLogger, MinuteAndFiveMinuteLinesOnTheirSeconds) {
    struct Case {
        uint32_t secs;
        size_t one, five;
    } cases[] = {{0, 1, 1}, {60, 1, 0}, {240, 1, 0}, {300, 1, 1}, {20, 0, 0}};
    for (const Case& c : cases) {
        LogCapture log;
        Map ext{{549, 800}, {720, 3}};
        StatisticsLogger::print1MinQuality(ext, c.secs);
        StatisticsLogger::print5MinQuality(ext, c.secs);
        EXPECT_EQ(log.count("[videoStatics] Q dl 1 min, maxNoVideoIntv 800 maxBadQ5s 3 maxBadQ1Min 0"), c.one)
            << c.secs;
        EXPECT_EQ(log.count("[videoStatics] Q dl 5 min, intv 0 lossCnt 0"), c.five) << c.secs;
        if (c.one == 0 && c.five == 0) {
            EXPECT_EQ(ext.size(), 2u);  // untouched off period
        }
    }
    LogCapture log;
    Map ext;
    StatisticsLogger::print5MinQuality(ext, 300);
    const std::string line = log.lines().back().second;
    EXPECT_EQ(line.substr(line.size() - 9), "lowlate 0");
}

TEST(StatisticsLogger, PublisherTextEndsWithASeparatorAndClosesTheFlowQueueGroup) {
    Map a, b{{28, 5}, {99, 6}}, ext{{38, 12}, {39, 3}, {37, 1}};
    StrStream s(4096);
    StatisticsLogger::speakerQualityStaticsToStr(a, b, ext, s);
    const std::string text = s.str();
    EXPECT_EQ(text.substr(0, 16), "vsc 0, arsc 0, f");
    EXPECT_NE(text.find("unAckR 5, nUnAckR 6, status 0, "), std::string::npos) << text;
    EXPECT_NE(text.find("fq(LowDl 0, In 0, Out 0, drop 0, dropP 0, waitI 0, avgDl 0, maxDl 0), startPub 0"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("trans [0, 0], cpu [12,3,1x], mem [0,0], st 0, "), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 2), ", ");
}

TEST(StatisticsLogger, P2pLineWithEmptyMaps) {
    LogCapture log;
    Map st, ext;
    StatisticsLogger::printP2pStatics(st, ext);
    const std::string line = log.lines().back().second;
    EXPECT_NE(line.find("[videoStatics] p2p dl send 0, ptsf 0,"), std::string::npos) << line;
    EXPECT_NE(line.find(", ivpn0, iapn0, dvpn0, dapn0, sdkVer 0, trans [0, 0], st 0"), std::string::npos) << line;
    EXPECT_EQ(line.substr(line.size() - 4), "st 0");
    EXPECT_EQ(st.size(), 49u);
    EXPECT_EQ(ext.size(), 5u);
}

TEST(StatisticsLogger, ViewerExtLineJoinersSignedAndAddressValues) {
    LogCapture log;
    Map m{{535, 0xFFFFFFFFu}, {563, 0x0100000Au}};
    StatisticsLogger::printViewerExtMapInfo(m, 1);
    const std::string line = log.lines().back().second;
    EXPECT_NE(line.find("[videoStatics] ext 0, sdkVer 0, ct 0,at 0, psv 0"), std::string::npos) << line;
    EXPECT_NE(line.find("mdlrsi 0 mdlnrsi 0, dup 0"), std::string::npos) << line;
    EXPECT_NE(line.find("tcpRtt [0,0,0,0], udpRtt [0,0,0,0], tcpDis [0,0]"), std::string::npos) << line;
    EXPECT_NE(line.find("rssiVer -1, rssiMin 0"), std::string::npos) << line;
    EXPECT_NE(line.find("cpu [0,0,0x], mem [0,0], subType 1"), std::string::npos) << line;
    EXPECT_NE(line.find("vpIP [10.0.0.1], vpWanIp [0.0.0.0], localIp [0.0.0.0], tf 0"), std::string::npos) << line;
    EXPECT_EQ(m.size(), 65u);
}

}  // namespace
