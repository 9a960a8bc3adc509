#include <gtest/gtest.h>

#include <functional>

#include "client/models/OVModels.h"
// The request layer's preset document is a different type of the same name
// outside the model namespace: both headers go into one program.
#include "service_middleware/requests/OVMeetingServices.h"

TEST(PresetDoc, ModelAndRequestLayerDocumentsAreDistinctTypes) {
    static_assert(!std::is_same_v<ovmodel::OVPresetDoc, ::OVPresetDoc>);
    ::OVPresetDoc raw{nlohmann::json::parse(R"({"wechatNum":"wx"})")};
    auto model = ovmodel::OVPresetDoc::fromPresetJson(raw.document.dump());
    ASSERT_TRUE(model);
    EXPECT_EQ(model->wechatNum, "wx");
}

TEST(PresetDoc, FromPresetJsonTable) {
    auto doc = ovmodel::OVPresetDoc::fromPresetJson(R"({"inviteDownload":{"isShow":1,"actionDesc":"下载"}})");
    ASSERT_TRUE(doc);
    ASSERT_TRUE(doc->inviteDownload);
    EXPECT_DOUBLE_EQ(doc->inviteDownload->isShow, 1.0);
    EXPECT_EQ(doc->inviteDownload->actionDesc, "下载");
    EXPECT_FALSE(doc->inviteMeeting);
    EXPECT_FALSE(ovmodel::OVPresetDoc::fromPresetJson("[1,2]"));
    EXPECT_FALSE(ovmodel::OVPresetDoc::fromPresetJson("not json"));
    doc =
        ovmodel::OVPresetDoc::fromPresetJson(R"({"wechatNum":"wx-sales","inviteMeeting":{"isShow":0,"desc":"邀请"}})");
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->wechatNum, "wx-sales");
    EXPECT_EQ(doc->inviteMeeting->desc, "邀请");
}

// The preset text is filled by property name (the JSON keys are the property
// names, "wechatNum" not the dictionary form's "WechatNum"); the room
// records' mapper and its texts of no value play no part there, so "null"
// is a text like any other and only a JSON null is no value.
TEST(PresetDoc, ThePresetTextIsFilledByPropertyName) {
    auto doc = ovmodel::OVPresetDoc::fromPresetJson(
        R"j({"wechatNum":"null","WechatNum":"wx-dictionary-form",)j"
        R"j("inviteMeeting":{"isShow":1,"desc":"(null)","download":null},)j"
        R"j("inviteDownload":{"isShow":0.5,"actionAlert":"<null>","wechatDesc":"nil"}})j");
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->wechatNum, "null");
    ASSERT_TRUE(doc->inviteMeeting);
    EXPECT_DOUBLE_EQ(doc->inviteMeeting->isShow, 1.0);
    EXPECT_EQ(doc->inviteMeeting->desc, "(null)");
    EXPECT_FALSE(doc->inviteMeeting->download);
    ASSERT_TRUE(doc->inviteDownload);
    EXPECT_DOUBLE_EQ(doc->inviteDownload->isShow, 0.5);
    EXPECT_EQ(doc->inviteDownload->actionAlert, "<null>");
    EXPECT_EQ(doc->inviteDownload->wechatDesc, "nil");
    auto only = ovmodel::OVPresetDoc::fromPresetJson(R"j({"WechatNum":"wx"})j");
    ASSERT_TRUE(only);
    EXPECT_FALSE(only->wechatNum);
}

TEST(PresetDoc, IsShowIsTheEntrysNumberValue) {
    struct Case {
        const char* isShow;  // JSON, or null for a missing key
        double value;
    } cases[] = {
        {"1", 1},    {"0", 0},     {"\"1\"", 1}, {"\"2.5\"", 2.5}, {"\"x\"", 0},
        {"true", 1}, {"false", 0}, {"[1]", 0},   {"null", 0},      {nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.isShow ? c.isShow : "(missing)");
        nlohmann::json entry = nlohmann::json::object();
        if (c.isShow) entry["isShow"] = nlohmann::json::parse(c.isShow);
        auto download = OVInviteDownload::modelObjectWithDictionary(entry);
        auto meeting = OVInviteMeeting::modelObjectWithDictionary(entry);
        ASSERT_TRUE(download && meeting);
        EXPECT_DOUBLE_EQ(download->isShow, c.value);
        EXPECT_DOUBLE_EQ(meeting->isShow, c.value);
    }
}

TEST(PresetDoc, DictionaryFormAndArchive) {
    auto d = ovmodel::OVPresetDoc::modelObjectWithDictionary(
        {{"WechatNum", nullptr}, {"inviteMeeting", {{"download", "u"}}}});
    EXPECT_FALSE(d.wechatNum);
    ASSERT_TRUE(d.inviteMeeting);
    EXPECT_EQ(d.inviteMeeting->download, "u");
    auto empty = ovmodel::OVPresetDoc::modelObjectWithDictionary("text");
    EXPECT_FALSE(empty.inviteMeeting || empty.wechatNum || empty.inviteDownload);
    EXPECT_EQ(empty.dictionaryRepresentation(), nlohmann::json::object());
    ovmodel::OVPresetDoc full = ovmodel::OVPresetDoc::modelObjectWithDictionary(
        {{"WechatNum", "wx"}, {"inviteDownload", {{"isShow", 1}, {"wechatDesc", "w"}}}});
    ovmodel::OVPresetDoc back = ovmodel::OVPresetDoc::decode(full.encode());
    EXPECT_EQ(back.dictionaryRepresentation(), full.dictionaryRepresentation());
    EXPECT_EQ(back.dictionaryRepresentation()["WechatNum"], "wx");
}

TEST(RoomList, FiltersReservedOwnerAndReadsOffset) {
    nlohmann::json d = {{"offset", 20},
                        {"roomInfos",
                         {{{"roomId", "1"}, {"roomName", "a"}, {"count", 5}, {"isLock", "1"}},
                          {{"roomId", "2"}, {"roomOwnerUserInfo", {{"uid", "324234"}}}},
                          {{"roomId", "3"}, {"roomOwnerUserInfo", {{"uid", "77"}, {"role", "2"}}}}}}};
    auto l = SYRoomList::fromDictionary(d);
    ASSERT_EQ(l.rooms.size(), 2u);
    EXPECT_EQ(l.offset(), 20u);
    EXPECT_EQ(l.offsetString, "20");
    EXPECT_EQ(l.rooms[0].name, "a");
    EXPECT_EQ(l.rooms[0].memberCount(), 5u);
    EXPECT_TRUE(l.rooms[0].isLock());
    EXPECT_EQ(l.rooms[0].password, "");
    EXPECT_EQ(l.rooms[1].owner->uid(), "77");
    EXPECT_EQ(l.rooms[1].owner->role(), 2);
}

// The room records are read by the request layer's mapper: a number or a
// JSON boolean becomes its decimal text, the mapper's texts of no value
// ("null", "(null)", "<null>", "nil", …) read as missing, and the room list
// ends at its first element that is not a dictionary.
TEST(RoomInfo, TheMapperReadsTheRecords) {
    struct Case {
        const char* what;
        nlohmann::json room;
        std::function<void(const SYRoomInfo&)> check;
    } cases[] = {
        {"boolean lock", {{"isLock", true}}, [](const SYRoomInfo& r) { EXPECT_TRUE(r.isLock()); }},
        {"boolean unlocked",
         {{"isLock", false}, {"count", 4}},
         [](const SYRoomInfo& r) {
             EXPECT_FALSE(r.isLock());
             EXPECT_EQ(r.isLockSting, "0");
             EXPECT_EQ(r.memberCount(), 4u);
         }},
        {"null texts",
         {{"audioRoomConfig", "null"}, {"videoMode", "(null)"}, {"roomName", "nil"}},
         [](const SYRoomInfo& r) {
             EXPECT_EQ(r.audioRoomConfig(), -1);
             EXPECT_EQ(r.videoMode(), -1);
             EXPECT_EQ(r.name, "");
         }},
        {"owner uid text of no value",
         {{"roomOwnerUserInfo", {{"uid", "<null>"}, {"nickName", "NULL"}}}},
         [](const SYRoomInfo& r) {
             ASSERT_TRUE(r.owner);
             EXPECT_EQ(r.owner->uid(), "0");
             EXPECT_EQ(r.owner->nickName, "");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.check(SYRoomInfo::fromDictionary(c.room));
    }
    auto l = SYRoomList::fromDictionary(
        {{"roomInfos", {{{"roomId", "1"}}, "not a room", {{"roomId", "2"}}}}, {"offset", "(null)"}});
    ASSERT_EQ(l.rooms.size(), 1u);
    EXPECT_EQ(l.rooms[0].roomId, "1");
    EXPECT_EQ(l.offsetString, "");
    EXPECT_EQ(SYRoomList::fromDictionary({{"roomInfos", {{{"roomOwnerUserInfo", {{"uid", 324234}}}}}}}).rooms.size(),
              0u);
}

TEST(RoomInfo, SignedConfigsTable) {
    struct Case {
        nlohmann::json value;
        bool present;
        std::int64_t want;
    } cases[] = {{"", true, -1}, {2, true, 2}, {"3", true, 3}, {nullptr, false, -1}};
    for (auto& c : cases) {
        nlohmann::json d = nlohmann::json::object();
        if (c.present) d["audioRoomConfig"] = c.value, d["videoMode"] = c.value;
        auto r = SYRoomInfo::fromDictionary(d);
        EXPECT_EQ(r.audioRoomConfig(), c.want) << c.value.dump();
        EXPECT_EQ(r.videoMode(), c.want) << c.value.dump();
    }
    EXPECT_EQ(SYUser::fromDictionary(nlohmann::json::object()).uid(), "0");
}

TEST(Room, ArchiveKeepsEverythingDictionaryLeavesEmpty) {
    OVRoom r;
    r.name = "会议室";
    r.roomId = "r1";
    r.count = 3;
    r.roomNumber = "8001";
    r.rooms.push_back(OVRoom{"child", "r2", "", 1, {}, nullptr});
    r.room = std::make_shared<OVRoom>(OVRoom{"inner", "r3", "", 0, {}, nullptr});
    OVRoom back = OVRoom::decode(r.encode());
    EXPECT_EQ(back.encode(), r.encode());
    EXPECT_EQ(back.room->name, "inner");
    EXPECT_EQ(OVRoom::fromDictionary({{"name", "x"}}).name, "");
}

TEST(Room, DamagedArchiveFieldsReadAsTheirDefaults) {
    const nlohmann::json damaged = {{"name", 7},
                                    {"roomId", "r1"},
                                    {"roomNumber", nullptr},
                                    {"count", "3"},
                                    {"rooms", {{{"name", {1, 2}}, {"count", -1}}, {{"name", "ok"}, {"count", 2}}}},
                                    {"room", {{"roomId", true}}}};
    OVRoom back = OVRoom::decode(damaged);
    EXPECT_EQ(back.name, "");
    EXPECT_EQ(back.roomId, "r1");
    EXPECT_EQ(back.roomNumber, "");
    EXPECT_EQ(back.count, 0u);
    ASSERT_EQ(back.rooms.size(), 2u);
    EXPECT_EQ(back.rooms[0].name, "");
    EXPECT_EQ(back.rooms[0].count, 0u);
    EXPECT_EQ(back.rooms[1].name, "ok");
    EXPECT_EQ(back.rooms[1].count, 2u);
    ASSERT_TRUE(back.room);
    EXPECT_EQ(back.room->roomId, "");
}
