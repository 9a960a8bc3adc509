// The request and receiver catalogue against the meeting peer: scheduling,
// lists page by page, joining, locking, ending, rights, users, member search,
// group members, room templates, and the meeting pushes.

#include <gtest/gtest.h>

#include "service_middleware/requests/OVMeetingServices.h"
#include "service_middleware/requests/OVServiceCasts.h"
#include "service_middleware/requests/OVUserGroupServices.h"
#include "testing/meeting_peer/MiddlewareFixture.h"

using namespace orvane::testing;

namespace {

class Catalogue : public MiddlewareFixture {
protected:
    void SetUp() override {
        MiddlewareFixture::SetUp();
        OVRegisterServiceCasts();
    }

    // Runs a request of class T and waits for its one outcome.
    template <class T>
    std::shared_ptr<CSIService> call(CSIMessagePtr params, std::any* value = nullptr) {
        int n = 0;
        std::shared_ptr<CSIService> out;
        CSIService::requestWithParams<T>(
            std::move(params),
            [&](std::shared_ptr<CSIService> s, const std::any& v) {
                ++n;
                out = s;
                if (value) *value = v;
            },
            [&](std::shared_ptr<CSIService> s, const std::optional<platform::Error>&) {
                ++n;
                out = s;
            });
        EXPECT_TRUE(waitFor([&] { return n == 1; }));
        return out;
    }

    std::uint64_t schedule(const std::string& title, const std::string& password = "") {
        auto q = std::make_shared<ovm::MeetingOrderReq>();
        q->set_uid(*uid);
        q->set_title(title);
        q->set_begintime(OVFormatLocalTime(std::time(nullptr) + 3600));
        q->set_duration(60);
        q->mutable_templateinfo()->set_joinpasswd(password);
        std::any v;
        auto s = call<OVArrangeMeetingService>(q, &v);
        EXPECT_EQ(s->status(), CSIServiceStatusSuccess);
        auto* res = dynamic_cast<ovm::MeetingOrderRes*>(std::any_cast<CSIMessagePtr>(v).get());
        return res ? res->meetingid() : 0;
    }

    std::shared_ptr<CSIService> join(std::uint64_t meetingId, std::uint64_t who,
                                     ovm::QueryMeetingMemberInfoRes* out = nullptr) {
        auto q = std::make_shared<ovm::QueryMeetingMemberInfoReq>();
        q->set_uid(who);
        q->set_meetingid(meetingId);
        std::any v;
        auto s = call<OVJoinMeetingService>(q, &v);
        if (out && s->status() == CSIServiceStatusSuccess) out->CopyFrom(*std::any_cast<CSIMessagePtr>(v));
        return s;
    }
};

class Session : public CSIServiceCastDelegate {
public:
    std::vector<std::string> got;
    void serviceCastDidReceiveData(CSIServiceCast& c, const std::any&) override {
        std::string name = c.className();
        if (dynamic_cast<OVMeetingEndBroadcast*>(&c)) name += " (meeting end)";
        got.push_back(name + (c.isUnicast() ? " unicast" : " broadcast"));
    }
    void serviceCastDidReceiveInvalidMessage(CSIServiceCast& c) override { got.push_back("invalid " + c.className()); }
};

}  // namespace

TEST_F(Catalogue, ScheduledMeetingShowsLoadingAndAppearsInTheScheduledList) {
    const auto id = schedule("weekly");
    ASSERT_NE(id, 0u);
    EXPECT_EQ(*prompts, (std::vector<std::string>{"loading", "hide"}));
    std::vector<Orvane::MeetingStatus> page;
    bool last = false;
    int n = 0;
    OVGetArrangeMeetingListService::getArrangeMeetingList(std::any(), [&](auto p, bool l) {
        page = p;
        last = l;
        ++n;
    });
    ASSERT_TRUE(waitFor([&] { return n == 1; }));
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page[0].meetingid(), id);
    EXPECT_TRUE(last);
}

TEST_F(Catalogue, SchedulingRefusedByTheServerShowsItsText) {
    auto q = std::make_shared<ovm::MeetingOrderReq>();
    q->set_uid(*uid);  // no title, no duration
    auto s = call<OVArrangeMeetingService>(q);
    EXPECT_EQ(s->status(), CSIServiceStatusInvalidResponse);
    EXPECT_EQ(*prompts, (std::vector<std::string>{"loading", "hide", "toast:会议主题或时长无效"}));
}

TEST_F(Catalogue, ListsArePagedByTwentyFromTheLoadedCount) {
    for (int i = 0; i < 45; ++i) schedule("m" + std::to_string(i));
    struct Case {
        std::size_t loaded;
        std::uint32_t pageIndex;
        std::size_t pageSize;
        bool last;
    };
    for (const Case& c :
         {Case{0, 0, 20, false}, Case{19, 0, 20, false}, Case{20, 1, 20, false}, Case{45, 2, 5, true}}) {
        std::vector<Orvane::MeetingStatus> loaded(c.loaded);
        std::vector<Orvane::MeetingStatus> page;
        bool last = false;
        int n = 0;
        OVGetArrangeMeetingListService::getArrangeMeetingList(std::any(loaded), [&](auto p, bool l) {
            page = p;
            last = l;
            ++n;
        });
        ASSERT_TRUE(waitFor([&] { return n == 1; }));
        ovm::QueryMeetingListReq sent;
        auto calls = channel->calls();
        ASSERT_TRUE(sent.ParseFromArray(calls.back().data.data(), static_cast<int>(calls.back().data.size())));
        EXPECT_EQ(sent.pageindex(), c.pageIndex) << c.loaded;
        EXPECT_EQ(sent.rows(), 20u);
        EXPECT_TRUE(sent.conds().empty());
        EXPECT_EQ(page.size(), c.pageSize) << c.loaded;
        EXPECT_EQ(last, c.last) << c.loaded;
    }
}

TEST_F(Catalogue, EndedListAsksForTheMemberAndFailuresEndThePaging) {
    const auto a = schedule("a"), b = schedule("b");
    join(a, *uid);
    call<OVMeetingEndService>([&] {
        auto q = std::make_shared<ovm::MeetingEndReq>();
        q->set_uid(*uid);
        q->set_meetingid(a);
        return q;
    }());
    call<OVCancelMeetingService>([&] {
        auto q = std::make_shared<ovm::MeetingCancleReq>();
        q->set_uid(*uid);
        q->set_meetingid(b);
        return q;
    }());
    std::vector<Orvane::MeetingStatus> page;
    int n = 0;
    OVGetMeetingEndListService::getMeetingEndList(std::any(), [&](auto p, bool) { page = p, ++n; });
    ASSERT_TRUE(waitFor([&] { return n == 1; }));
    ovm::QueryMeetingListReq sent;
    auto last = channel->calls().back();
    ASSERT_TRUE(sent.ParseFromArray(last.data.data(), static_cast<int>(last.data.size())));
    EXPECT_EQ(sent.conds().at("member"), std::to_string(*uid));
    ASSERT_EQ(page.size(), 2u);
    std::set<std::uint32_t> statuses{page[0].status(), page[1].status()};
    EXPECT_EQ(statuses, (std::set<std::uint32_t>{3, 4}));

    channel->failNext(-3, -255);
    bool lastPage = false;
    n = 0;
    OVGetMeetingJoinListService::getMeetingJoinList(std::any(), [&](auto p, bool l) { page = p, lastPage = l, ++n; });
    ASSERT_TRUE(waitFor([&] { return n == 1; }));
    EXPECT_TRUE(page.empty());
    EXPECT_TRUE(lastPage);
}

TEST_F(Catalogue, JoiningWithAndWithoutPasswordAndALockedMeeting) {
    const auto open = schedule("open"), guarded = schedule("guarded", "1234");
    ovm::QueryMeetingMemberInfoRes info;
    EXPECT_EQ(join(open, 2002, &info)->status(), CSIServiceStatusSuccess);
    EXPECT_EQ(info.needpasswd(), 0u);
    EXPECT_EQ(join(guarded, 2002, &info)->status(), CSIServiceStatusSuccess);
    EXPECT_EQ(info.needpasswd(), 1u);

    // The host locks; the lock push reaches the session subscribed to the
    // group of the meeting's room, as a joined member is.
    auto session = std::make_shared<Session>();
    mid->addServiceCastDelegate(session);
    int subscribed = 0;
    mid->subScribeBroadcastWithGroupId(
        peer->meeting(open)->status.roomid(), nullptr, [&](auto) { ++subscribed; }, nullptr);
    ASSERT_TRUE(waitFor([&] { return subscribed == 1; }));
    join(open, *uid);
    auto lock = std::make_shared<ovm::MeetingLockReq>();
    lock->set_uid(*uid);
    lock->set_meetingid(open);
    lock->set_opertype(0);
    EXPECT_EQ(call<OVMeetingLockService>(lock)->status(), CSIServiceStatusSuccess);
    ASSERT_TRUE(waitFor([&] { return !session->got.empty(); }));
    EXPECT_EQ(session->got[0], "OVMeetingLockBroadcast broadcast");
    auto refused = join(open, 3003);
    EXPECT_EQ(refused->status(), CSIServiceStatusInvalidResponse);
    EXPECT_EQ(refused->promptMessage(), "会议已锁定");
    // A member who is not host may not lock.
    lock->set_uid(2002);
    auto s = call<OVMeetingLockService>(lock);
    EXPECT_EQ(s->code(), static_cast<std::int64_t>(kRescodeForbidden));
}

TEST_F(Catalogue, HostRolesAndRightsArePushedToTheMeetingGroup) {
    const auto id = schedule("rights");
    join(id, *uid);
    join(id, 2002);
    auto session = std::make_shared<Session>();
    mid->addServiceCastDelegate(session);
    int subscribed = 0;
    mid->subScribeBroadcastWithGroupId(
        peer->meeting(id)->status.roomid(), nullptr, [&](auto) { ++subscribed; }, nullptr);
    ASSERT_TRUE(waitFor([&] { return subscribed == 1; }));

    auto media = std::make_shared<ovm::UpdateAllMemberMediaReq>();
    media->set_uid(*uid);
    media->set_meetingid(id);
    media->set_memberfauthority(3);
    call<OVUpdateAllMembersMediaRight>(media);
    auto role = std::make_shared<ovm::UpdateMeetingMemberRoletypeReq>();
    role->set_uid(*uid);
    role->set_meetingid(id);
    role->set_member(2002);
    role->set_roletype(2);
    call<OVUpdateMeetingMemberRoleTypeService>(role);
    auto host = std::make_shared<ovm::UpdateMeetingHostReq>();
    host->set_uid(*uid);
    host->set_meetingid(id);
    host->set_member(2002);
    call<OVUpdateMeetingHostService>(host);
    ASSERT_TRUE(waitFor([&] { return session->got.size() == 3; }));
    EXPECT_EQ(session->got, (std::vector<std::string>{"OVUpdateAllMemberMediaBroadcast broadcast",
                                                      "OVUpdateMeetintRoleTypeBroadcast broadcast",
                                                      "OVUpdateMeetingHostBroadcast broadcast"}));
    EXPECT_EQ(peer->meeting(id)->host, 2002u);
}

TEST_F(Catalogue, MeetingEndReachesTheSessionAndTheHomeWindow) {
    const auto id = schedule("end");
    join(id, *uid);
    auto session = std::make_shared<Session>();
    mid->addServiceCastDelegate(session);
    auto home = std::make_shared<platform::Object>();
    std::uint64_t ended = 0;
    CSIServiceCast::receiveDataWithAssociatedObject<OVMeetingEndBroadUniCast>(
        "OVMeetingEndBroadUniCast", home,
        [&](std::shared_ptr<OVMeetingEndBroadUniCast>, const std::any& v) {
            ended = dynamic_cast<broadcast::VmtgMtgmgrMeetingEnd&>(*std::any_cast<CSIMessagePtr>(v)).meetingid();
        },
        nullptr);
    auto q = std::make_shared<ovm::MeetingEndReq>();
    q->set_uid(*uid);
    q->set_meetingid(id);
    EXPECT_EQ(call<OVMeetingEndService>(q)->status(), CSIServiceStatusSuccess);
    ASSERT_TRUE(waitFor([&] { return ended != 0; }));
    EXPECT_EQ(ended, id);
    EXPECT_EQ(session->got, std::vector<std::string>{"OVMeetingEndBroadUniCast (meeting end) unicast"});
}

TEST_F(Catalogue, ExampleReceiversByCastTypeAndValidity) {
    auto session = std::make_shared<Session>();
    mid->addServiceCastDelegate(session);
    broadcast::VmtgMtgmgrMeetingCancle m;
    m.set_meetingid(5);
    auto bytes = m.SerializeAsString();
    Bytes b(bytes.begin(), bytes.end());
    mid->onUniquecast(1, std::string("orvane_meeting"), std::string("vmtgMtgmgrMeetingCancle"), {}, b);
    mid->onBroadcast(1, 0, 0, std::string("orvane_meeting"), std::string("vmtgMtgmgrMeetingCancle"), {}, b);
    m.set_meetingid(0);
    bytes = m.SerializeAsString();
    mid->onUniquecast(1, std::string("orvane_meeting"), std::string("vmtgMtgmgrMeetingCancle"), {},
                      Bytes(bytes.begin(), bytes.end()));
    mid->onUniquecast(1, std::string("orvane"), std::string("VmtgMtgmgrMeetingLock"), {}, Bytes{0xff, 0x01});
    EXPECT_EQ(session->got, (std::vector<std::string>{
                                "OVExampleMeetingCancelUnicast unicast", "OVExampleMeetingCancelBroadcast broadcast",
                                "invalid OVExampleMeetingCancelUnicast", "invalid OVMeetingLockBroadcast"}));
}

TEST_F(Catalogue, UserInformationNeedsAUinfo) {
    Orvane::BaseUserInfo u;
    u.set_uid(1001);
    u.set_nick("Ana");
    u.set_mobile("13800000000");
    peer->addUser(u);
    std::optional<Orvane::BaseUserInfo> got;
    std::optional<platform::Error> error;
    int n = 0;
    auto done = [&](std::shared_ptr<CSIService>, std::optional<Orvane::BaseUserInfo> i,
                    std::optional<platform::Error> e) { got = i, error = e, ++n; };
    OVGetUserInfoService::getBaseUserWithUid(1001, done);
    ASSERT_TRUE(waitFor([&] { return n == 1; }));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->nick(), "Ana");
    // rescode 0 but no uinfo: invalid.
    ovug::GetBaseUserInfoRes empty;
    peer->answerRawNext("vmtgGrpmgrGetUserinfo", empty.SerializeAsString());
    OVGetUserInfoService::getBaseUserWithUid(1001, done);
    ASSERT_TRUE(waitFor([&] { return n == 2; }));
    EXPECT_FALSE(got);
}

TEST_F(Catalogue, MemberSearchAlwaysAnswers) {
    Orvane::BaseUserInfo u;
    u.set_uid(2002);
    u.set_nick("Bo");
    u.set_mobile("13900000000");
    peer->addUser(u);
    std::vector<std::pair<std::uint64_t, std::string>> got;
    auto done = [&](const ovug::MatchMemberRes& r) { got.push_back({r.uid(), r.nick()}); };
    OVGetMatchMemberService::getMatchMemberWithKeyword("13900000000", done);
    OVGetMatchMemberService::getMatchMemberWithKeyword("nobody", done);
    ASSERT_TRUE(waitFor([&] { return got.size() == 2; }));
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::pair<std::uint64_t, std::string>>{{0, "nobody"}, {2002, "Bo"}}));
}

TEST_F(Catalogue, GroupMembersAskOnePageOfAHundred) {
    for (int i = 0; i < 120; ++i) {
        Orvane::GroupMember m;
        m.set_member(5000 + i);
        peer->addGroupMember(*uid, m);
    }
    std::vector<Orvane::GroupMember> got;
    int n = 0;
    OVQueryGroupAllMemberService::getMyGroupAllMemberCompleted([&](auto list) { got = list, ++n; });
    ASSERT_TRUE(waitFor([&] { return n == 1; }));
    EXPECT_EQ(got.size(), 100u);
    ovug::QueryGroupAllMemberReq sent;
    auto c = channel->calls().back();
    ASSERT_TRUE(sent.ParseFromArray(c.data.data(), static_cast<int>(c.data.size())));
    EXPECT_EQ(sent.pageindex(), 1u);
    EXPECT_EQ(sent.rows(), 100u);
    EXPECT_EQ(sent.request(), *uid);
}

TEST_F(Catalogue, RoomTemplateIsReadAndSaved) {
    auto q = std::make_shared<ovroom::QueryRoomTemplateInfoReq>();
    q->set_request(*uid);
    q->set_requesttype(Orvane::UID);
    std::any v;
    EXPECT_EQ(call<OVQueryRoomTemplateInfoService>(q, &v)->status(), CSIServiceStatusSuccess);
    auto t = std::any_cast<Orvane::RoomTemplateInfo>(v);
    EXPECT_EQ(t.maxmember(), 100u);
    auto set = std::make_shared<ovroom::SetRoomTemplateInfoReq>();
    set->set_request(*uid);
    set->set_requesttype(Orvane::UID);
    t.set_roomname("standup");
    t.set_joinpasswd("9999");
    *set->mutable_templateinfo() = t;
    EXPECT_EQ(call<OVSetRoomTemplateInfoService>(set, &v)->status(), CSIServiceStatusSuccess);
    EXPECT_EQ(std::any_cast<Orvane::RoomTemplateInfo>(v).roomname(), "standup");
    // A room that does not exist: error prompt only (prompt type 2).
    q->set_request(424242);
    q->set_requesttype(Orvane::RoomID);
    prompts->clear();
    EXPECT_EQ(call<OVQueryRoomTemplateInfoService>(q)->status(), CSIServiceStatusInvalidResponse);
    EXPECT_EQ(*prompts, std::vector<std::string>{"toast:会议室不存在"});
}

TEST_F(Catalogue, ExampleRequestWithUidZeroIsNotSent) {
    auto q = std::make_shared<ovug::GetBaseUserInfoReq>();
    auto s = call<OVExampleGetUserInfoService>(q);
    EXPECT_EQ(s->status(), CSIServiceStatusInvalidParams);
    EXPECT_EQ(s->promptMessage(), "请确认Uid是否正确");
    EXPECT_TRUE(channel->calls().empty());
    // The class is its own validator and reformer but keeps neither strongly.
    EXPECT_EQ(s->strongObjects().count("validator"), 0u);
    EXPECT_EQ(s->strongObjects().count("reformer"), 0u);
    EXPECT_EQ(s->strongObjects().count("interceptor"), 1u);
}

TEST_F(Catalogue, PresetDocumentIsStoredAndAFailureLeavesIt) {
    peer->setPresetDoc(R"({"invite":"加入会议"})");
    std::shared_ptr<OVPresetDoc> got;
    OVGetPresetDocService::getPresetDoc([&](auto d) { got = d; });
    ASSERT_TRUE(waitFor([&] { return got != nullptr; }));
    EXPECT_EQ(got->document.value("invite", ""), "加入会议");
    EXPECT_EQ(OVGetPresetDocService::presetDoc(), got);
    channel->failNext(-1, -255);
    int calls = 0;
    OVGetPresetDocService::getPresetDoc([&](auto) { ++calls; });
    platform::drainMainQueueUntil([&] { return channel->calls().size() == 2 && calls > 0; },
                                  std::chrono::milliseconds(50));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(OVGetPresetDocService::presetDoc(), got);
}

TEST_F(Catalogue, PresetTextThatIsNoJsonObjectGivesNoDocumentAndKeepsTheStoredOne) {
    peer->setPresetDoc(R"({"invite":"加入会议"})");
    std::shared_ptr<OVPresetDoc> good;
    OVGetPresetDocService::getPresetDoc([&](auto d) { good = d; });
    ASSERT_TRUE(waitFor([&] { return good != nullptr; }));
    for (const char* text : {"", "not json", "[1,2]", "\"text\"", "42"}) {
        SCOPED_TRACE(text);
        peer->setPresetDoc(text);
        bool called = false;
        std::shared_ptr<OVPresetDoc> got = good;
        OVGetPresetDocService::getPresetDoc([&](auto d) {
            called = true;
            got = d;
        });
        ASSERT_TRUE(waitFor([&] { return called; }));
        EXPECT_EQ(got, nullptr);
        EXPECT_EQ(OVGetPresetDocService::presetDoc(), good);
    }
}

TEST_F(Catalogue, InviteAndMemberList) {
    const auto id = schedule("invite");
    join(id, *uid);
    join(id, 2002);
    std::optional<bool> invited;
    OVMeetingInviteService::meetingInvite(id, {"3003", "a@b.c"}, [&](bool ok) { invited = ok; });
    ASSERT_TRUE(waitFor([&] { return invited.has_value(); }));
    EXPECT_TRUE(*invited);
    EXPECT_EQ(peer->meeting(id)->invited, (std::vector<std::string>{"3003", "a@b.c"}));
    std::vector<Orvane::MtgMemberStatus> members;
    int n = 0;
    OVQueryMeetingMemberListService::getMeetingMemberList(id, [&](auto m) { members = m, ++n; });
    ASSERT_TRUE(waitFor([&] { return n == 1; }));
    // Whom the organiser invited comes first (neither is a user of the
    // service, so each is named by its entry), then who has joined.
    ASSERT_EQ(members.size(), 4u);
    EXPECT_EQ(members[0].name(), "3003");
    EXPECT_EQ(members[1].name(), "a@b.c");
    EXPECT_EQ(members[2].member(), *uid);
    EXPECT_EQ(members[3].member(), 2002u);
    invited.reset();
    OVMeetingInviteService::meetingInvite(999, {"x"}, [&](bool ok) { invited = ok; });
    ASSERT_TRUE(waitFor([&] { return invited.has_value(); }));
    EXPECT_FALSE(*invited);
}
