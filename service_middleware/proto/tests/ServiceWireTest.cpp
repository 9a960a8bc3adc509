// Catalogue messages against bytes encoded by hand from the wire-format
// rules, round trips of the nested, repeated and map-valued records, and the
// decoding edge cases the request and push classes rely on.

#include <gtest/gtest.h>

#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>

#include "testing/proto/CatalogueCheck.h"
#include "service_middleware/proto/orvane_common.pb.h"
#include "service_middleware/proto/orvane_meeting.pb.h"
#include "service_middleware/proto/orvane_meeting_broadcast.pb.h"
#include "service_middleware/proto/orvane_meetingroom.pb.h"
#include "service_middleware/proto/orvane_usergroup.pb.h"
#include "service_middleware/proto/orvane_whiteboard.pb.h"
#include "service_middleware/proto/orvane_whiteboard_broadcast.pb.h"

namespace {

using catalogue_check::fromHex;
using catalogue_check::toHex;
using google::protobuf::util::MessageDifferencer;

struct WireCase {
    const char* type;
    const char* text;  // the message in text format
    const char* hex;   // its encoding
};

const WireCase kCases[] = {
    // Header as field 2, then uid, a four-byte varint meeting id and opertype.
    {"orvane.meeting.MeetingLockReq", R"(hdr { appType: 1 appid: "7" } uid: 300 meetingid: 123456789 opertype: 1)",
     "12 05 08 01 12 01 37 18 ac 02 20 95 9a ef 3a 28 01"},
    {"Orvane.Header", R"(clientPort: 8080 lcid: "2052" reserve: "r")", "40 90 3f 6a 04 32 30 35 32 72 01 72"},
    // Repeated integers are packed into one length-delimited field.
    {"orvane.usergroup.GetUserNickReq", "uid: 1 uid: 150", "1a 03 01 96 01"},
    {"orvane.meeting.QueryMeetingMemberListReq", "rows: 10 memberlist: 5", "28 0a 3a 01 05"},
    // Repeated strings are not packed; the room settings nest as field 10.
    {"orvane.meeting.MeetingOrderReq",
     R"(memberList: "a" memberList: "b" templateInfo { joinpasswd: "1" roomTemplateStatus: 48 } timeZone: "Z")",
     "4a 01 61 4a 01 62 52 05 22 01 31 48 30 5a 01 5a"},
    // The conditions map is field 9; an empty map writes nothing.
    {"orvane.meeting.QueryMeetingListReq", R"(rows: 20 pageIndex: 1 conds { key: "a" value: "b" })",
     "30 14 38 01 4a 06 0a 01 61 12 01 62"},
    {"orvane.meeting.QueryMeetingListReq", R"(beginTime: "t")", "22 01 74"},
    {"orvane.meeting.QueryMeetingMemberInfoRes",
     "rescode: 3630016 needPasswd: 1 memberStatus { member: 2 MemberFStatus: 3 }",
     "10 c0 c7 dd 01 28 01 32 04 08 02 18 03"},
    {"orvane.meetingroom.QueryRoomTemplateInfoReq", "request: 9 requestType: RoomID", "18 09 20 02"},
    // The three requests without a header carry their own field 2.
    {"orvane.meetingroom.QueryRoomIdcReq", "roomid: 7", "10 07"},
    {"orvane.usergroup.CreateBx4TokenReq", R"(uid: 1 bucket: "b")", "10 01 1a 01 62"},
    {"orvane.usergroup.CreateUserRoomReq", "uid: 2", "10 02"},
    {"orvane.usergroup.GetUserNickRes", R"(userNickName { uid: 1 nick: "n" })", "22 05 08 01 12 01 6e"},
    {"broadcast.VmtgMtgmgrUpdateRoletype", "meetingid: 1 member: 2 Roletype: 4 memberFAuthority: 3",
     "08 01 10 02 18 04 20 03"},
    {"broadcast.VmtgMtgmgrUpdateMeetingShareStatus", "uid: 5 meetingid: 6 operType: 1 memberFStatus: 84",
     "08 05 10 06 18 01 20 54"},
    // Whiteboard integers are signed: -1 and -2 take ten bytes.
    {"orvane.whiteboard.WhiteBoardAuthReq", "appId: -1 authUid: 7 authFlag: -2",
     "10 ff ff ff ff ff ff ff ff ff 01 38 07 40 fe ff ff ff ff ff ff ff ff 01"},
    {"orvane.whiteboard.WhiteBoardCreateSessionReq", R"(termType: MAC appName: "m")", "38 01 42 01 6d"},
    {"orvane.whiteboard.WhiteBoardGetSessionRsp", R"(rescode: SessionNotFound pageList { key: -1 value: "p" })",
     "10 eb b1 df 01 52 0e 08 ff ff ff ff ff ff ff ff ff 01 12 01 70"},
    {"orvane.whiteboard.WhiteBoardGetSessionRsp", "authList { key: 5 value: 1 }", "5a 04 08 05 10 01"},
    {"orvane.whiteboard.PageInfo", "paintList { key: 1 value { datas { paintId: 2 } } }",
     "22 08 08 01 12 04 0a 02 08 02"},
    {"broadcast.WhiteBoardPaintNotify", R"(sessionId: 3 paintStream: "\000\377")", "18 03 42 02 00 ff"},
};

TEST(CatalogueWire, MessagesMatchHandEncodedBytes) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.type) + " { " + c.text + " }");
        auto built = catalogue_check::newMessage(c.type);
        ASSERT_NE(built, nullptr);
        ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(c.text, built.get()));
        const std::string bytes = fromHex(c.hex);
        EXPECT_EQ(toHex(built->SerializeAsString()), toHex(bytes));

        auto parsed = catalogue_check::newMessage(c.type);
        ASSERT_TRUE(parsed->ParseFromString(bytes));
        EXPECT_TRUE(MessageDifferencer::Equals(*parsed, *built)) << parsed->ShortDebugString();
    }
}

// Enumeration-typed fields are open: a number the enumeration does not list
// decodes to that number and is written back unchanged.
TEST(CatalogueWire, UnlistedEnumerationValuesSurviveReencoding) {
    const struct {
        const char* type;
        const char* hex;
    } kCases[] = {
        {"orvane.usergroup.QueryGroupInfoReq", "18 09 20 07"},   // requestType 7
        {"orvane.meetingroom.SetRoomTemplateInfoReq", "20 07"},  // requestType 7
        {"orvane.whiteboard.WhiteBoardAuthRsp", "10 b9 60"},     // rescode 12345
        {"orvane.whiteboard.WhiteBoardLoginReq", "30 09"},       // termType 9
    };
    for (const auto& c : kCases) {
        auto m = catalogue_check::newMessage(c.type);
        ASSERT_TRUE(m->ParseFromString(fromHex(c.hex))) << c.type;
        EXPECT_EQ(toHex(m->SerializeAsString()), c.hex) << c.type;
    }
    orvane::usergroup::QueryGroupInfoReq req;
    ASSERT_TRUE(req.ParseFromString(fromHex("20 07")));
    EXPECT_EQ(static_cast<int>(req.requesttype()), 7);
    orvane::whiteboard::WhiteBoardAuthRsp rsp;
    ASSERT_TRUE(rsp.ParseFromString(fromHex("10 b9 60")));
    EXPECT_EQ(static_cast<int>(rsp.rescode()), 12345);
}

// A successful response without its optional records decodes to their
// defaults, and fields this client does not know are skipped.
TEST(CatalogueWire, MissingRecordsAndUnknownFieldsDecode) {
    // meetingid 5, then unknown 20 (varint) and 21 (text), then ext.
    orvane::meeting::MeetingJumpstartRes rsp;
    ASSERT_TRUE(rsp.ParseFromString(fromHex("20 05 a0 01 07 aa 01 02 68 69 42 06 0a 01 6b 12 01 76")));
    EXPECT_EQ(rsp.rescode(), 0u);
    EXPECT_EQ(rsp.meetingid(), 5u);
    EXPECT_FALSE(rsp.has_memberstatus());
    EXPECT_EQ(rsp.memberstatus().member(), 0u);
    EXPECT_TRUE(rsp.memberstatus().name().empty());
    EXPECT_EQ(rsp.ext().at("k"), "v");

    // A whiteboard session without pages or rights has empty maps.
    orvane::whiteboard::WhiteBoardGetSessionRsp session;
    ASSERT_TRUE(session.ParseFromString(fromHex("20 03 2a 01 74")));
    EXPECT_EQ(session.sessionid(), 3);
    EXPECT_TRUE(session.pagelist().empty());
    EXPECT_TRUE(session.authlist().empty());
}

TEST(CatalogueWire, MalformedBytesDoNotParse) {
    const char* kMalformed[] = {
        "1a 05 63",                             // length runs past the end
        "20",                                   // varint cut off
        "20 ff ff ff ff ff ff ff ff ff ff 01",  // varint longer than ten bytes
        "27",                                   // wire type 7 does not exist
        "3a 04 08 02 18",                       // member record cut off inside
        "04",                                   // group end without a start
    };
    for (const char* hex : kMalformed) {
        orvane::meeting::QueryMeetingMemberInfoRes rsp;
        EXPECT_FALSE(rsp.ParseFromString(fromHex(hex))) << hex;
        broadcast::VmtgMtgmgrMeetingLock push;
        EXPECT_FALSE(push.ParseFromString(fromHex(hex))) << hex;
    }
    // Text fields must hold UTF-8.
    orvane::meeting::QueryMeetingMemberInfoRes rsp;
    EXPECT_FALSE(rsp.ParseFromString(fromHex("1a 02 c3 28")));
}

template <class M>
M roundTrip(const M& m) {
    M back;
    EXPECT_TRUE(back.ParseFromString(m.SerializeAsString()));
    EXPECT_TRUE(MessageDifferencer::Equals(back, m)) << back.ShortDebugString();
    return back;
}

TEST(CatalogueRoundTrip, GroupTreeThreeLevelsDeep) {
    orvane::usergroup::QueryGroupInfoRes rsp;
    auto* root = rsp.mutable_groupinfo();
    root->set_groupid(1);
    root->set_groupname("root");
    for (int i = 0; i < 2; ++i) {
        auto* child = root->add_childgrouplist();
        child->set_groupid(10 + i);
        child->set_fathergroupid(1);
        child->set_rootgroupid(1);
        auto* grandchild = child->add_childgrouplist();
        grandchild->set_groupid(100 + i);
        grandchild->set_groupname("leaf");
        grandchild->set_memebernum(7);
    }
    const auto back = roundTrip(rsp);
    ASSERT_EQ(back.groupinfo().childgrouplist_size(), 2);
    EXPECT_EQ(back.groupinfo().childgrouplist(1).groupid(), 11u);
    EXPECT_EQ(back.groupinfo().childgrouplist(1).childgrouplist(0).groupid(), 101u);
    EXPECT_EQ(back.groupinfo().childgrouplist(1).childgrouplist(0).memebernum(), 7u);
}

TEST(CatalogueRoundTrip, PageStrokesKeepKeysAndOrder) {
    orvane::whiteboard::WhiteBoardGetPageInfoRsp rsp;
    rsp.set_sessionid(-9);
    auto* page = rsp.mutable_page();
    page->set_pageid(4);
    for (int64_t key : {-3, 8}) {
        auto& collection = (*page->mutable_paintlist())[key];
        for (int i = 0; i < 3; ++i) {
            auto* item = collection.add_datas();
            item->set_paintid(key * 10 + i);
            item->set_paintstream(std::string("\0stroke", 7) + char('a' + i));
            item->set_timestamp(1700000000000 + i);
        }
    }
    (*page->mutable_undolist())[1].add_datas()->set_paintid(1);
    const auto back = roundTrip(rsp);
    ASSERT_EQ(back.page().paintlist().size(), 2u);
    for (int64_t key : {-3, 8}) {
        const auto& datas = back.page().paintlist().at(key).datas();
        ASSERT_EQ(datas.size(), 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(datas[i].paintid(), key * 10 + i);
            EXPECT_EQ(datas[i].paintstream().size(), 8u);
            EXPECT_EQ(datas[i].paintstream().back(), 'a' + i);
        }
    }
    EXPECT_EQ(back.page().undolist().at(1).datas(0).paintid(), 1);
}

TEST(CatalogueRoundTrip, MeetingListWithStatusesAndExtras) {
    orvane::meeting::QueryMeetingListRes rsp;
    rsp.set_rowstotal(2);
    auto* first = rsp.add_meetingstatus();
    first->set_meetingid(123456789012ull);
    first->set_title("周会");
    first->set_begintime("2026-12-17 19:00:00");
    first->set_status(4);
    (*first->mutable_ext())["JoinPasswd"] = "123456";
    (*first->mutable_ext())["MeetingUrl"] = "https://example.invalid/j/1";
    rsp.add_meetingstatus()->set_meetingid(2);
    const auto back = roundTrip(rsp);
    ASSERT_EQ(back.meetingstatus_size(), 2);
    EXPECT_EQ(back.meetingstatus(0).ext().at("JoinPasswd"), "123456");
    EXPECT_EQ(back.meetingstatus(0).ext().at("MeetingUrl"), "https://example.invalid/j/1");
    EXPECT_EQ(back.meetingstatus(0).title(), "周会");
    EXPECT_TRUE(back.meetingstatus(1).ext().empty());
}

TEST(CatalogueRoundTrip, RequestWithHeaderAndRoomSettings) {
    orvane::meeting::MeetingModifyReq req;
    auto* hdr = req.mutable_hdr();
    hdr->set_apptype(3);
    hdr->set_appid("1000");
    hdr->set_deviceid("dev");
    hdr->set_clientport(65535);
    req.set_uid(77);
    req.set_meetingid(88);
    req.add_memberlist("a");
    req.add_memberlist("b");
    auto* room = req.mutable_templateinfo();
    room->set_roomtemplateauthority(63);
    room->set_roomtemplatestatus(Orvane::TFAllowPrejoin | Orvane::TFAllowRejoin);
    room->set_fcallin(Orvane::CallInMember);
    const auto back = roundTrip(req);
    EXPECT_EQ(back.hdr().clientport(), 65535u);
    EXPECT_EQ(back.templateinfo().roomtemplatestatus(), 48u);
    ASSERT_EQ(back.memberlist_size(), 2);
    EXPECT_EQ(back.memberlist(1), "b");
}

}  // namespace
