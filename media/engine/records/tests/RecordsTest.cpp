#include <gtest/gtest.h>

#include <string>

#include "media/engine/records/YPublishConfig.h"
#include "media/engine/records/YStreamInfo.h"
#include "media/engine/records/ZQNotification.h"
#include "media/engine/records/ZQVolumeInfo.h"

namespace {

using mediaSox::Buffer;
using mediaSox::Pack;
using mediaSox::Unpack;

TEST(YPublishVideoConfig, DefaultIsTheEnginesFallbackRecord) {
    YPublishVideoConfig c;
    EXPECT_EQ(c.encodeFrameRate, 24u);
    EXPECT_EQ(c.encodeBitrate, 1000u);
    EXPECT_EQ(c.encodeMaxBitrate, 1000u);
    EXPECT_EQ(c.encodeMinBitrate, 0u);
    EXPECT_EQ(c.encodeResolutionWidth, 960u);
    EXPECT_EQ(c.encodeResolutionHeight, 544u);
    EXPECT_EQ(c.encodeType, 1);
    EXPECT_FALSE(c.bHardwareEncoder || c.bMirrorFrontCamera || c.bPubToGroupAndName);
    EXPECT_EQ(c.publishMode, 0xFFFFFFFFu);
    EXPECT_EQ(c.screenOrientation, 1u);
}

TEST(YStreamInfo, KeyAndTextForms) {
    EXPECT_EQ(YStreamInfo::packStreamKey("v_7_room_0_0", 1234, 99), "1234_v_7_room_0_0");
    // A default record names no line of the publisher's.
    EXPECT_EQ(YStreamInfo().toString(),
              "{YStreamInfo: name=, appid=0, uid=0, bVideo=0, toView=(nil), scaleMode=0, lineSeq=4294967295}");
    YStreamInfo s;
    s.appId = 5;
    s.streamName = "cam";
    s.uid = 7;
    s.bVideo = true;
    s.scaleMode = 2;
    s.lineSeq = 1;
    EXPECT_EQ(s.toString(), "{YStreamInfo: name=cam, appid=5, uid=7, bVideo=1, toView=(nil), scaleMode=2, lineSeq=1}");

    // The numeric part is cut at 99 characters before the closing brace.
    s.appId = s.uid = s.scaleMode = s.lineSeq = 4294967295u;
    s.toView = reinterpret_cast<void*>(0x7fffffffffffULL);
    std::string text = s.toString();
    std::string prefix = "{YStreamInfo: name=cam";
    ASSERT_EQ(text.rfind(prefix, 0), 0u);
    EXPECT_EQ(text.size(), prefix.size() + 99 + 1);
    EXPECT_EQ(text.back(), '}');

    YGroupInfo g{9, "grp"};
    EXPECT_EQ(g.toString(), "{YGroupInfo:grp, appid=9}");
    EXPECT_EQ(uidOfStreamId(0x0000002A00000001ULL), 42u);
}

TEST(YPublishLayoutConfig, TextFormCountsSpeakersAndIsCut) {
    YPublishLayoutConfig l;
    l.channelId = "c1";
    l.owner = true;
    l.micNo = 3;
    l.layoutw = 640;
    l.layouth = 360;
    l.globalw = 1280;
    l.globalh = 720;
    l.speakers = {4, 5};
    EXPECT_EQ(l.toString(),
              "{YPublishLayoutConfig:channelId=c1, onwer=1, uniq=0, micNo=3, layoutx=0, layouty=0, layoutw=640, "
              "layouth=360, globalw=1280, globalh=720, quality=0, version=0, speaker=2}");
    l.channelId = std::string(100, 'c');
    std::string text = l.toString();
    EXPECT_EQ(text.size(), std::string("{YPublishLayoutConfig:").size() + 149 + 1);
    EXPECT_EQ(text.back(), '}');
}

TEST(ZQVolumeInfo, PacksLittleEndianAndReadsBack) {
    ZQVolumeInfo v;
    v.volume = 0x01020304;
    v.pts = 9;
    v.speakers = {7, 0xAABBCCDD};
    Buffer b;
    Pack p(b);
    v.marshal(p);
    ASSERT_FALSE(p.hasError());
    const std::string expected("\x04\x03\x02\x01\x09\0\0\0\x02\0\0\0\x07\0\0\0\xDD\xCC\xBB\xAA", 20);
    ASSERT_EQ(std::string(p.data(), p.size()), expected);

    ZQVolumeInfo back;
    Unpack up(p.data(), p.size());
    back.unmarshal(up);
    EXPECT_FALSE(up.hasError());
    EXPECT_EQ(back.volume, v.volume);
    EXPECT_EQ(back.pts, v.pts);
    EXPECT_EQ(back.speakers, v.speakers);
}

TEST(ZQVolumeInfo, ShortDataSetsTheErrorAndStops) {
    // Count says three speakers, only one follows.
    const std::string data("\x05\0\0\0\x06\0\0\0\x03\0\0\0\x08\0\0\0", 16);
    ZQVolumeInfo v;
    Unpack up(data.data(), data.size());
    v.unmarshal(up);
    EXPECT_TRUE(up.hasError());
    EXPECT_EQ(v.volume, 5u);
    EXPECT_EQ(v.pts, 6u);
    EXPECT_EQ(v.speakers, std::vector<uint32_t>{8});

    ZQVolumeInfo empty;
    Unpack none(data.data(), 2);
    empty.unmarshal(none);
    EXPECT_TRUE(none.hasError());
    EXPECT_EQ(empty.volume, 0u);
    EXPECT_TRUE(empty.speakers.empty());
}

TEST(Records, SetsKeepOneEntryPerKey) {
    std::set<YTranscodingUser> users;
    YTranscodingUser a;
    a.uid = "u1";
    a.zOrder = 1;
    YTranscodingUser again = a;
    again.zOrder = 2;
    users.insert(a);
    users.insert(again);  // same uid: the first stays
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users.begin()->zOrder, 1);

    ZQNotificationStreamsNotify n1;
    n1.channelId = "c";
    n1.streams["s"] = {{kStreamAttrUid, 7}, {kStreamAttrMediaKind, kStreamMediaVideo}};
    ZQNotificationStreamsNotify n2 = n1;  // copies both maps entry by entry
    EXPECT_FALSE(n1 < n2 || n2 < n1);
    n2.uids["s"] = "seven";
    EXPECT_TRUE(n1 < n2);
    std::set<ZQNotificationStreamsNotify> seen{n1, n2, n1};
    EXPECT_EQ(seen.size(), 2u);
}

}  // namespace
