#include <gtest/gtest.h>

#include <string>

#include "media/transport/statistics/tests/MsgBytes.h"

#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/statistics/AudioStatMsgs.h"

using namespace protocol::media;

namespace {

std::string le32(uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
}

TEST(AudioStatMsgs, FixedLayoutsAreLittleEndianInFieldOrder) {
    PLiveDownLinkStatus s;
    s.appid = 1;
    s.uid = 2;
    s.rtt = 3;
    s.downlinkLoss = 4;
    EXPECT_EQ(toBytes(s), le32(1) + le32(2) + le32(3) + le32(4));
    PLiveAudioPkgStatReq r;
    r.uid = 9;
    r.uplink = 10;
    r.upvoice = 11;
    r.appid = 12;
    EXPECT_EQ(toBytes(r), le32(0) + le32(9) + le32(10) + le32(11) + le32(12));

    PLiveAudioP2PRtt rtt;
    rtt.appid = 5;
    rtt.uid = 6;
    rtt.measures.resize(1);
    rtt.measures[0].hopId = 0x0102030405060708ull;
    rtt.measures[0].value = 33;
    EXPECT_EQ(toBytes(rtt), le32(5) + le32(6) + le32(1) + le32(0x05060708) + le32(0x01020304) + le32(33));
}

TEST(AudioStatMsgs, UploadStaticsPhoneInfoIsAnOptionalTail) {
    PAudioUploadStatics u;
    u.uid = 1;
    u.statics = {{3, 4}};
    u.phoneInfo = "phone";
    std::string bytes = toBytes(u);
    PAudioUploadStatics back;
    ASSERT_TRUE(fromBytes(back, bytes));
    EXPECT_EQ(back.phoneInfo, "phone");
    EXPECT_EQ(back.statics, u.statics);

    const std::string noTail = bytes.substr(0, bytes.size() - 7);  // u16 length + 5 bytes
    PAudioUploadStatics cut;
    EXPECT_TRUE(fromBytes(cut, noTail));
    EXPECT_EQ(cut.phoneInfo, "");
    PAudioUploadStatics stray;
    EXPECT_FALSE(fromBytes(stray, noTail + "x"));
}

TEST(AudioStatMsgs, FifteenMinuteRecordReadsOnlyWhatItsVersionHas) {
    PAudio15MinPlayStatics full;
    full.uid = 1;
    full.version = 4;
    full.contLossList.resize(2);
    full.contLossList[0].contLoss = {{0, 3}, {39, 1}};
    full.framePlayList.resize(1);
    full.framePlayList[0].dnlinkRcv = 77;
    full.voicetype = 5;
    full.extInfo = "250500392";
    full.valueList2 = {1, 2};
    full.usermediaisp = 8;
    PAudio15MinPlayStatics back;
    ASSERT_TRUE(fromBytes(back, toBytes(full)));
    EXPECT_EQ(back.contLossList[0].contLoss, full.contLossList[0].contLoss);
    EXPECT_EQ(back.framePlayList[0].dnlinkRcv, 77u);
    EXPECT_EQ(back.extInfo, "250500392");
    EXPECT_EQ(back.valueList2, full.valueList2);
    EXPECT_EQ(back.usermediaisp, 8u);

    PAudio15MinPlayStatics v0 = full;
    v0.version = 0;
    PAudio15MinPlayStatics old;
    ASSERT_TRUE(fromBytes(old, toBytes(v0)));
    EXPECT_EQ(old.contLossList.size(), 2u);
    EXPECT_TRUE(old.framePlayList.empty());
    EXPECT_EQ(old.voicetype, 0u);
    EXPECT_EQ(old.extInfo, "");
}

TEST(AudioStatMsgs, RoundTripsOfTheOtherRecords) {
    PLiveAudioUserStaticInfo a;
    a.uid = 1;
    a.isVideo = 1;
    a.fecFailNum = 4;
    a.appid = 9;
    PLiveAudioUserStaticInfo a2;
    ASSERT_TRUE(fromBytes(a2, toBytes(a)));
    EXPECT_EQ(toBytes(a2), toBytes(a));
    EXPECT_EQ(toBytes(a).size(), 15u * 4 + 1 + 4);  // 15 words, the flag byte, an empty map

    PAudioDownloadStatics d;
    d.speakerStatics[5] = {{{1, 2}}, {{3, 4}}};
    d.phoneInfo = "p";
    PAudioDownloadStatics d2;
    ASSERT_TRUE(fromBytes(d2, toBytes(d)));
    EXPECT_EQ(d2.speakerStatics, d.speakerStatics);

    PAudioStatPer15M p;
    p.version = "123";
    p.values = {1, 2};
    p.groupStatics[1][2] = 3;
    PAudioStatPer15M p2;
    ASSERT_TRUE(fromBytes(p2, toBytes(p)));
    EXPECT_EQ(p2.groupStatics, p.groupStatics);
    // Without the two optional maps the record still reads cleanly.
    const std::string bytes = toBytes(p);
    PAudioStatPer15M p3;
    EXPECT_TRUE(fromBytes(p3, bytes.substr(0, bytes.size() - 4 - (4 + 4 + 4 + 4 + 4))));
    EXPECT_TRUE(p3.groupStatics.empty());

    PLiveAudioDownLinkInfoRes res;
    res.recvcnt = 3;
    PLiveAudioUserDownLinkStaticInfo dl;
    dl.srvsentcnt = 100;
    PLiveAudioDownLinkInfoRes res2;
    PLiveAudioUserDownLinkStaticInfo dl2;
    ASSERT_TRUE(fromBytes(res2, toBytes(res)));
    ASSERT_TRUE(fromBytes(dl2, toBytes(dl)));
    EXPECT_EQ(res2.recvcnt, 3u);
    EXPECT_EQ(dl2.srvsentcnt, 100u);
}

}  // namespace
