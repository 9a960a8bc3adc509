#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "media/transport/statistics/AudioFlowStatics.h"

namespace {

TEST(AudioFlowStatics, BytesAndTimeByTheNumberOfSpeakersSending) {
    AudioFlowStaticsImp f;
    for (uint32_t t = 1000; t <= 2000; t += 20) f.onRecv(7, 100, t);
    std::map<uint32_t, uint32_t> m;
    f.getStaticsInfo(m);
    EXPECT_EQ(m[450], 5100u);
    EXPECT_EQ(m[455], 1000u);
    for (uint32_t k : {451u, 452u, 453u, 454u, 456u, 457u, 458u, 459u}) EXPECT_EQ(m[k], 0u) << k;
    EXPECT_EQ(f.rgetTotalRecvFlow(), 5100u);
    EXPECT_EQ(f.rgetTotalRecvFlow(), 0u);

    // A second speaker: its first packet counts in bucket 2, bucket 1 stops.
    f.onRecv(8, 50, 2010);
    f.onRecv(7, 60, 2030);
    f.getStaticsInfo(m);
    EXPECT_EQ(m[450], 0u);
    EXPECT_EQ(m[451], 110u);
    EXPECT_EQ(m[456], 20u);
    // Speaker 8 is 500 ms old: stays; 501 ms: gone, and 7 is alone again.
    f.onRecv(7, 1, 2510);
    f.getStaticsInfo(m);
    EXPECT_EQ(m[451], 1u);
    f.onRecv(7, 1, 2511);
    f.getStaticsInfo(m);
    EXPECT_EQ(m[450], 1u);

    AudioFlowStaticsImp six;
    for (uint32_t uid = 1; uid <= 6; ++uid) six.onRecv(uid, 10, 100);
    six.getStaticsInfo(m);
    EXPECT_EQ(m[454], 20u);  // the fifth and sixth speaker's packets
}

TEST(AudioUpFlowStatics, ClosesKilobitsPerSecondAndAddsFromAnyThread) {
    AudioUpFlowStatics u;
    std::thread a([&] {
        for (int i = 0; i < 1000; ++i) u.onSend(125);
    });
    std::thread b([&] {
        for (int i = 0; i < 1000; ++i) {
            u.onResend(1);
            u.onSendFrame(1);
        }
    });
    a.join();
    b.join();
    u.onEncode(7);
    u.onTimeOut();
    u.onSend(124);
    u.onTimeOut();
    std::string s;
    u.getStr20sSendFlow(s);
    EXPECT_EQ(s, "1000-0-");
    u.getStr20sResendFlow(s);
    EXPECT_EQ(s, "8-0-");
    u.getStr20sSendFrameCnt(s);
    EXPECT_EQ(s, "1000-0-");
    u.getStr20sFecFlow(s);
    EXPECT_EQ(s, "0-0-");
    EXPECT_EQ(u.getSentFlow(), 125124u);
    EXPECT_EQ(u.getEncodeFlow(), 7u);
    u.reset();
    EXPECT_EQ(u.getSentFlow(), 0u);
    u.getStr20sSendFlow(s);
    EXPECT_EQ(s, "1000-0-");
}

TEST(AudioErrorStatics, NamesAndMasks) {
    uint32_t extra = 9;
    EXPECT_EQ(AudioErrorStatics::FormatAudioErrors({0, 8, 8, 33, 40}, extra), 0x101u);
    EXPECT_EQ(extra, 2u);
    EXPECT_EQ(AudioErrorStatics::FormatAudioErrors({}, extra), 0u);
    EXPECT_EQ(extra, 0u);
    EXPECT_STREQ(AudioErrorStatics::parseAudioErrorName(35), "unknown");
    EXPECT_STREQ(AudioErrorStatics::parseAudioErrorName(34), "pubmuteframe");
    EXPECT_STREQ(AudioErrorStatics::parseAudioErrorName(0), "noaudio");
    EXPECT_STREQ(AudioErrorStatics::parseAudioErrorName(18), "recvloss");
}

}  // namespace
