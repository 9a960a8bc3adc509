// The value classes: transcoding users and layouts, the extra-input list,
// stream and group identity, the player's record conversion, views.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "media/sdk/facade/LiveTranscoding.h"
#include "media/sdk/bridge/VoltanePlayer.h"
#include "media/sdk/bridge/VoltaneValues.h"

namespace {

std::shared_ptr<TranscodingUserObj> user(const std::string& uid, const std::string& room, int32_t x = 0) {
    auto u = std::make_shared<TranscodingUserObj>();
    u->uid = uid;
    u->roomId = room;
    u->layoutX = x;
    return u;
}

TEST(TranscodingUser, OneUserOfOneRoomWhateverTheLayout) {
    EXPECT_TRUE(user("7", "r1", 10)->isEqual(*user("7", "r1", 90)));
    EXPECT_FALSE(user("7", "r1")->isEqual(*user("7", "r2")));
    auto u = user("7", "r1", 5);
    u->alpha = 0.5f;
    EXPECT_EQ(u->description(),
              "uid:7 roomId:r1 layoutX:5 layoutY:0 layoutW:0 layoutH:0 zOrder:0 bCrop:0 cropX:0 cropY:0 "
              "cropW:0 cropH:0 alpha:0.500000");
}

TEST(LiveTranscodingUsers, RemovalTakesTheLaterEntryAndTheListIsLive) {
    LiveTranscoding t;
    EXPECT_EQ(t.addUser(user("a", "r", 1)), 0);
    t.addUser(user("b", "r"));
    t.addUser(user("a", "r", 2));
    EXPECT_EQ(t.removeUserWithUid("a"), 0);
    ASSERT_EQ(t.getUserCount(), 2);
    EXPECT_EQ(t.getUsers()[0]->layoutX, 1);  // the earlier "a" stays
    EXPECT_EQ(t.removeUserWithUid("nobody"), 0);
    EXPECT_EQ(t.getUserCount(), 2);
    t.getUsers().push_back(user("c", "r"));
    EXPECT_EQ(t.getUserCount(), 3);
    t.setUsers({});
    EXPECT_EQ(t.getUserCount(), 0);
    t.setTransCodingMode(-3);
    EXPECT_EQ(t.getTransCodingMode(), -3);
    EXPECT_FALSE(t.isEnableMixVideoExtraInfo());
    t.enableMixVideoExtraInfo(true);
    EXPECT_TRUE(t.isEnableMixVideoExtraInfo());
}

TEST(LiveTranscodingExtraInput, AddressesAreWrittenAsJsonStrings) {
    LiveTranscoding t;
    t.setAudioOnlyStandardSreamUrl("rtmp://a/live", "http://l/x.lrc");
    EXPECT_EQ(t.mExtendInfo()["exinput"],
              "[{\"type\":\"audio\", \"url\":\"rtmp://a/live\"},{\"type\":\"subtitle\", \"url\":\"http://l/x.lrc\"}]");
    // An address with a quote cannot add keys or break the list.
    const std::string evil = "x\",\"type\":\"video";
    t.setAudioOnlyStandardSreamUrl(evil, "a\\b");
    auto doc = nlohmann::json::parse(t.mExtendInfo()["exinput"]);
    ASSERT_EQ(doc.size(), 2u);
    EXPECT_EQ(doc[0]["type"], "audio");
    EXPECT_EQ(doc[0]["url"], evil);
    EXPECT_EQ(doc[1]["url"], "a\\b");
}

TEST(StreamIdentity, AppAndNameMakeTheStream) {
    VoltaneStream a, b;
    a.appId = b.appId = 12;
    a.streamName = b.streamName = "cam";
    a.speakerUid = 1;
    b.speakerUid = 2;
    EXPECT_TRUE(isEqualToStream(a, b));
    b.appId = 13;
    EXPECT_FALSE(isEqualToStream(a, b));
    VoltaneGroup g1{5, "g_r"}, g2{5, "g_r"}, g3{6, "g_r"};
    EXPECT_TRUE(isEqualToGroup(g1, g2));
    EXPECT_FALSE(isEqualToGroup(g1, g3));
    EXPECT_EQ(YStreamInfo::packStreamKey("cam", 12, 1), "12_cam");
}

TEST(PlayerConversion, RecordsTakeTheStreamAndKeepTheirNameWhenTheStreamHasNone) {
    YStreamInfo r;
    r.streamName = "kept";
    VoltanePlayer::streamConvert(nullptr, r);
    EXPECT_EQ(r.streamName, "kept");
    VoltaneStream s;
    s.appId = 3;
    s.speakerUid = 9;
    s.bVideo = true;
    auto view = VoltaneView::create();
    s.toView = view;
    VoltanePlayer::streamConvert(&s, r);
    EXPECT_EQ(r.streamName, "kept");
    EXPECT_EQ(r.appId, 3u);
    EXPECT_EQ(r.uid, 9u);
    EXPECT_TRUE(r.bVideo);
    EXPECT_EQ(r.toView, &view->hostView());  // the engine places video in the view's host
    EXPECT_EQ(r.lineSeq, 0xFFFFFFFFu);       // a new stream has no line
    YGroupInfo g;
    VoltaneGroup group{4, "g_x"};
    VoltanePlayer::groupConvert(&group, g);
    EXPECT_EQ(g.appId, 4u);
    EXPECT_EQ(g.groupName, "g_x");
}

// A set of streams holds one stream per name and kind: another speaker's,
// application's or line's stream of that name is the same element, and the
// first one given stays. Groups are one per name.
TEST(PlayerConversion, SetsHoldOneStreamPerNameAndOneGroupPerName) {
    struct In {
        uint32_t app, uid;
        const char* name;
        bool video;
        uint32_t line;
    };
    struct Case {
        const char* what;
        std::vector<In> streams;
        std::vector<std::pair<std::string, uint32_t>> held;  // name and uid, in set order
    };
    const uint32_t none = 0xFFFFFFFFu;
    const std::vector<Case> cases = {
        {"two speakers of one name", {{12, 1, "cam", true, none}, {12, 2, "cam", true, none}}, {{"cam", 1}}},
        {"two applications of one name", {{13, 5, "cam", false, none}, {12, 6, "cam", false, none}}, {{"cam", 5}}},
        {"two lines of one stream", {{12, 1, "cam", true, 2}, {12, 3, "cam", true, 1}}, {{"cam", 1}}},
        {"audio and video of one name", {{12, 1, "cam", true, none}, {12, 2, "cam", false, none}}, {{"cam", 1}}},
        {"names byte-wise, a prefix first",
         {{1, 1, "camb", false, none}, {1, 2, "cam", false, none}, {1, 3, "Z", false, none}},
         {{"Z", 3}, {"cam", 2}, {"camb", 1}}},
        {"no streams", {}, {}},
    };
    for (const Case& c : cases) {
        VoltanePlayer::Streams streams;
        for (const In& in : c.streams) {
            auto s = std::make_shared<VoltaneStream>();
            s->appId = in.app;
            s->speakerUid = in.uid;
            s->streamName = in.name;
            s->bVideo = in.video;
            s->lineSeq = in.line;
            streams.push_back(s);
        }
        std::vector<std::pair<std::string, uint32_t>> held;
        for (const YStreamInfo& r : VoltanePlayer::streamRecords(streams)) held.emplace_back(r.streamName, r.uid);
        EXPECT_EQ(held, c.held) << c.what;
    }
    std::set<YGroupInfo> groups{{7, "g_r"}, {8, "g_r"}, {8, "g_a"}};
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups.begin()->groupName, "g_a");
    EXPECT_EQ(groups.rbegin()->appId, 7u);
}

TEST(Views, AChildHasOneParentAndLeavesIt) {
    auto a = VoltaneView::create({0, 0, 100, 100});
    auto b = VoltaneView::create();
    auto child = VoltaneView::create({0, 0, 2, 2});
    a->addSubview(child);
    child->setFillsSuperview(true);
    b->addSubview(child);
    EXPECT_TRUE(a->subviews().empty());
    ASSERT_EQ(b->subviews().size(), 1u);
    EXPECT_EQ(child->superview(), b);
    EXPECT_FALSE(child->fillsSuperview());
    child->removeFromSuperview();
    EXPECT_TRUE(b->subviews().empty());
    EXPECT_EQ(child->superview(), nullptr);
}

}  // namespace
