#include <gtest/gtest.h>

#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/statistics/P2PStaticsImp.h"
#include "media/transport/statistics/tests/MsgBytes.h"
#include "media/transport/statistics/tests/VideoStatTestEnv.h"

namespace {

using P = P2PStaticsImp;

TEST(P2PStatics, ReceiveFlowsByTypeWithTheirOverhead) {
    video_stat_test::Env env;
    struct Case {
        unsigned type;
        uint32_t video, server, audio;
    } cases[] = {{0, 0, 0, 146}, {5, 0, 0, 100},   {3, 146, 146, 0}, {6, 100, 100, 0},
                 {4, 146, 0, 0}, {2, 100, 100, 0}, {10, 0, 0, 0}};
    for (const Case& c : cases) {
        P p;
        p.statAllRecvFlow(c.type, 100);
        EXPECT_EQ(p.totalVideoRecvFlow(), c.video) << c.type;
        EXPECT_EQ(p.serverVideoRecvFlow(), c.server) << c.type;
        EXPECT_EQ(p.totalAudioRecvFlow(), c.audio) << c.type;
    }
}

TEST(P2PStatics, ReportEveryTwentySecondsClosesThePeriod) {
    video_stat_test::Env env;
    UserInfo::instance()->setSubStreamNum(3);
    P p;
    p.statAllRecvFlow(6, 5000);
    p.setTotalPeerNodes(4);
    p.setCdnProviderId(9);
    p.addSubscribeSuccessTimes();
    p.addSignalDownFlow(70);
    std::map<uint32_t, uint32_t> s, e;
    p.assembleStaticData(false, 0, 1000, s, e);
    EXPECT_EQ(s.size(), 57u);
    EXPECT_EQ(e.size(), 8u);
    EXPECT_EQ(s.at(35), 5000u);
    EXPECT_EQ(s.at(12), 1u);
    EXPECT_EQ(s.at(40), 9u);
    EXPECT_EQ(s.at(25), 1u);
    // Closed: the period's fields restart, the lasting ones stay.
    s.clear();
    e.clear();
    p.assembleStaticData(false, 0, 2000, s, e);
    EXPECT_EQ(s.at(35), 0u);
    EXPECT_EQ(s.at(12), 0u);
    EXPECT_EQ(s.at(22), 4u);
    EXPECT_EQ(s.at(40), 9u);
    EXPECT_EQ(p.getAndResetP2pSignalDownFlow(), 70u);  // a period of its own
    EXPECT_EQ(p.getAndResetP2pSignalDownFlow(), 0u);
    // The leave's report still carries the CDN provider.
    p.onLeaveChannel(3000);
    EXPECT_EQ(p.cdnProviderId(), 0u);
}

// Each feeder lands under its key; the period's counts start again after a
// report, the peer and punch figures stay.
TEST(P2PStatics, FeedersReachTheirKeysAndThePeriodDecidesWhatStays) {
    video_stat_test::Env env;
    P p;
    struct Feed {
        bool ext;
        uint32_t key, value;
        bool lasting;
    };
    const Feed feeds[] = {
        {false, 1, 11, false},   {false, 2, 12, false},   {false, 8, 13, false},   {false, 9, 14, false},
        {false, 16, 15, false},  {false, 17, 16, false},  {false, 18, 17, false},  {false, 23, 18, true},
        {false, 24, 19, true},   {false, 26, 20, true},   {false, 27, 21, true},   {false, 28, 22, false},
        {false, 29, 23, true},   {false, 30, 24, true},   {false, 33, 25, false},  {false, 41, 26, false},
        {false, 42, 27, false},  {false, 43, 28, false},  {false, 44, 29, false},  {false, 45, 30, false},
        {false, 51, 31, false},  {false, 112, 32, false}, {false, 113, 33, false}, {false, 114, 34, false},
        {false, 115, 35, false}, {false, 116, 36, false}, {true, 80, 37, false},   {true, 81, 38, false},
        {true, 85, 39, false},   {true, 86, 40, false},
    };
    p.addP2pTotalStreamFlow(11);
    p.addP2pValidStreamFlow(12);
    p.addRealUplinkStreamNum(13);
    p.addMaxUplinkStreamNum(14);
    p.addServerSignalUpFlow(15);
    p.addServerP2pSignalUpFlow(16);
    p.addServerP2pSignalDownFlow(17);
    p.setActivePunchNodes(18);
    p.setPassivePunchNodes(19);
    p.setWithinNetPeerNodes(20);
    p.addTotalEliminateNodes(21);
    p.addCurrentEliminateNodes(22);
    p.setTryPunchNum(23);
    p.setPunchFailNum(24);
    p.addSendVideoNum(25);
    p.addP2pTotalAudioStreamFlow(26);
    p.addP2pValidAudioStreamFlow(27);
    p.addServerTotalAudioStreamFlow(28);
    p.addServerValidAudioStreamFlow(29);
    p.addSendAudioNum(30);
    p.setLossRate(31);
    p.addResendServerTotalStreamFlow(32);
    p.addResendServerValidStreamFlow(33);
    p.addForceSubscribeStreamFlow(34);
    p.addResendSendFlow(35);
    p.addResendRecvFlow(36);
    p.setNotInServerNum(37);
    p.setRecvLateNum(38);
    p.addUplinkStatics(39, 40);
    std::map<uint32_t, uint32_t> s, e;
    p.assembleStaticData(false, 0, 1000, s, e);
    for (const Feed& f : feeds) EXPECT_EQ((f.ext ? e : s).at(f.key), f.value) << f.key;
    s.clear();
    e.clear();
    p.assembleStaticData(false, 0, 2000, s, e);
    for (const Feed& f : feeds) EXPECT_EQ((f.ext ? e : s).at(f.key), f.lasting ? f.value : 0u) << f.key;
}

TEST(P2PStatics, ResetKeepsTheReceiveFlowsForTheNextReport) {
    video_stat_test::Env env;
    P p;
    p.statAllRecvFlow(6, 5000);
    p.addServerTotalStreamFlow(10);
    p.resetP2pStatics();
    std::map<uint32_t, uint32_t> s, e;
    p.assembleStaticData(false, 0, 1000, s, e);
    EXPECT_EQ(s.at(35), 5000u);
    EXPECT_EQ(s.at(3), 0u);
}

TEST(P2PStatics, LogLineOnlyWhileP2pIsInUseAndTheSignalThreshold) {
    video_stat_test::Env env;
    LogCapture log;
    P p;
    p.addSignalUpFlow(1, 160000);
    std::map<uint32_t, uint32_t> s, e;
    p.onTimeout(19, 1000);
    p.onTimeout(20, 2000);  // reports, no line: P2P not in use
    EXPECT_EQ(log.count("p2p dl"), 0u);
    p.addSignalUpFlow(1, 160001);
    p.assembleStaticData(true, 0, 3000, s, e);
    EXPECT_EQ(e.at(87), 1u);
    EXPECT_EQ(log.count("[videoStatics] p2p dl send 0"), 1u);
    p.addSignalUpFlow(2, 160000);
    s.clear();
    e.clear();
    p.assembleStaticData(false, 0, 4000, s, e);
    EXPECT_EQ(e.at(87), 0u);
}

TEST(P2PStatics, SubStreamDelaysAndUploadsStayInsideTheirArrays) {
    video_stat_test::Env env;
    UserInfo::instance()->setSubStreamNum(3);
    P p;
    p.updateStreamDelay(3, 100);
    p.updateStreamDelay(3, 50);
    EXPECT_EQ(p.getDelayByStreamIndex(3), 75u);
    p.updateSpeakerToProxyDelay(7, 1, 1500);  // unknown speaker
    EXPECT_EQ(p.getToProxyDelayByStreamIndex(1), 0u);
    p.setSpeakerDelay(7, 1000);
    p.updateSpeakerToProxyDelay(7, 1, 1500);
    p.updateSpeakerToProxyDelay(7, 2, 601000);
    p.updateSpeakerToProxyDelay(7, 0, 500);
    EXPECT_EQ(p.getToProxyDelayByStreamIndex(1), 1500u);
    EXPECT_EQ(p.getToProxyDelayByStreamIndex(2), 0u);
    EXPECT_EQ(p.getToProxyDelayByStreamIndex(0), 0u);
    EXPECT_EQ(p.getMaxToProxyDelay(), 1500u);
    for (auto [i, n] : {std::pair{0u, 7u}, std::pair{1u, 3u}, std::pair{2u, 9u}}) p.addSubStreamUploadTimes(i, n);
    EXPECT_EQ(p.getUploadTimesDelta(), 6u);
    // Indexes beyond the arrays and a count larger than them are harmless.
    p.updateStreamDelay(100, 9);
    p.updateSpeakerToProxyDelay(7, 250, 1200);
    p.addSubStreamUploadTimes(1000, 5);
    EXPECT_EQ(p.getDelayByStreamIndex(100), 0u);
    UserInfo::instance()->setSubStreamNum(500);  // read no further than the 100 entries
    EXPECT_EQ(p.getMaxDelay(), 75u);
    EXPECT_EQ(p.getUploadTimesDelta(), 9u);
    p.changeSpeaker();
    EXPECT_EQ(p.getDelayByStreamIndex(3), 0u);
}

TEST(P2PStatics, PackageLayout) {
    protocol::media::PLiveP2PStaticsPkg pkg;
    pkg.uid = 1;
    pkg.appId = 2;
    pkg.statics[5] = 6;
    const std::string bytes = toBytes(pkg);
    EXPECT_EQ(bytes.size(), 4u + 4u + 4u + 8u + 4u + 4u + 2u);
    protocol::media::PLiveP2PStaticsPkg back;
    ASSERT_TRUE(fromBytes(back, bytes));
    EXPECT_EQ(back.statics, pkg.statics);
}

}  // namespace
