// Packed records and the chat-room calls' payloads and answers, without a
// network: bytes in, bytes out.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "messaging/chatroom/PCSRecords.h"
#include "messaging/chatroom/PRLChatRoomRPCs.h"
#include "messaging/core/PRLContext.h"
#include "messaging/core/PRLLog.h"
#include "platform/syslog/SystemLog.h"
#include "testing/TempDir.h"
#include "testing/messaging_peer/SdkLines.h"

namespace {
std::string hex(const std::vector<std::uint8_t>& b) {
    static const char* d = "0123456789abcdef";
    std::string o;
    for (auto c : b) o += std::string{d[c >> 4], d[c & 15]};
    return o;
}
std::vector<std::uint8_t> packed(const ParlenSox::Marshallable& m) { return *dataFromCommonProtocolWhitNotHeader(m); }

// What a step writes to the console log (the system log's standard-error
// destination), caught in a file of the directory.
template <class Step>
std::string consoleOf(orvane::testing::TempDir& dir, const std::string& name, Step step) {
    const auto file = dir / (name + ".log");
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    const unsigned destinations = platform::systemLogDestinations();
    platform::setSystemLogDestinations(platform::kSystemLogToStderr);
    platform::setSystemLogStderrDescriptor(fd);
    step();
    platform::setSystemLogStderrDescriptor(2);
    platform::setSystemLogDestinations(destinations);
    ::close(fd);
    return dir.read(file.filename());
}

struct Head : ::testing::Test {
    void SetUp() override {
        PRLContext::sharedContext().setAppId(1);
        PRLUser::setMe(std::make_shared<PRLUser>(2));
    }
    void TearDown() override { PRLUser::setMe(nullptr); }
};
}  // namespace

TEST(MessagingSox, IntegersStringsAndContainers) {
    struct R : ParlenSox::Marshallable {
        std::uint32_t a = 7;
        std::uint64_t b = 1;
        std::string c = "ab";
        PCS_FIELDS(a, b, c)
    } r;
    EXPECT_EQ(hex(packed(r)),
              "07000000"
              "0100000000000000"
              "02006162");
    struct M : ParlenSox::Marshallable {
        PCSProps m{{"b", "1"}, {"a", "2"}};
        PCS_FIELDS(m)
    } m;
    EXPECT_EQ(hex(packed(m)),
              "02000000"
              "0100"
              "61"
              "0100"
              "32"
              "0100"
              "62"
              "0100"
              "31");
}

// Vectors travel in their own order with a u32 count; bools as one byte,
// any non-zero byte reading as true; u16 elements in two bytes.
TEST(MessagingSox, VectorsBoolsAndShortElements) {
    ParlenSox::BlockBuffer b;
    ParlenSox::Pack p(b);
    const std::vector<std::uint32_t> v{3, 1, 2};
    const std::set<std::uint16_t> shorts{0x0102, 7};
    ParlenSox::marshal_container(p, v);
    ParlenSox::marshal_container(p, shorts);
    ParlenSox::put(p, true);
    ParlenSox::put(p, false);
    std::vector<std::uint8_t> bytes(b.data(), b.data() + b.size());
    EXPECT_EQ(hex(bytes),
              "03000000"
              "030000000100000002000000"
              "02000000"
              "07000201"
              "0100");
    bytes.push_back(0x02);
    ParlenSox::Unpack u(bytes.data(), bytes.size());
    std::vector<std::uint32_t> v2;
    std::set<std::uint16_t> shorts2;
    bool t = false, f = true, two = false;
    ParlenSox::unmarshal_container(u, v2);
    ParlenSox::unmarshal_container(u, shorts2);
    ParlenSox::get(u, t);
    ParlenSox::get(u, f);
    ParlenSox::get(u, two);
    EXPECT_EQ(v2, v);
    EXPECT_EQ(shorts2, shorts);
    EXPECT_TRUE(t);
    EXPECT_FALSE(f);
    EXPECT_TRUE(two);
    EXPECT_TRUE(u.empty());
}

TEST(MessagingSox, BufferGrowsInWholeBlocks) {
    ParlenSox::BlockBuffer b;
    ParlenSox::Pack p(b);
    p.push_uint8(1);
    EXPECT_EQ(b.blocks(), 1u);
    std::string big(4096, 'x');
    b.append(big.data(), big.size());
    EXPECT_EQ(b.size(), 4097u);
    EXPECT_EQ(b.blocks(), 2u);
}

TEST(MessagingSox, ShortInputAndRepeatedKeys) {
    std::vector<std::uint8_t> seven(7, 0);
    ParlenSox::Unpack u(seven.data(), seven.size());
    try {
        u.pop_uint64();
        FAIL();
    } catch (const ParlenSox::UnpackError& e) {
        EXPECT_STREQ(e.what(), "pop_uint64: not enough data");
    }
    EXPECT_EQ(u.size(), 7u);
    std::vector<std::uint8_t> shortStr{10, 0, 'a', 'b', 'c', 'd'};
    ParlenSox::Unpack s(shortStr.data(), shortStr.size());
    EXPECT_THROW(s.pop_varstr(), ParlenSox::UnpackError);
    EXPECT_EQ(s.size(), 4u);
    // One key twice: the first value stays.
    std::vector<std::uint8_t> dup{2, 0, 0, 0, 1, 0, 'k', 1, 0, '1', 1, 0, 'k', 1, 0, '2'};
    PCSProps p;
    ParlenSox::Unpack d(dup.data(), dup.size());
    ParlenSox::unmarshal_container(d, p);
    EXPECT_EQ(p, (PCSProps{{"k", "1"}}));
}

// Strings read in place point into the input (no copy), a zero byte inside
// one included; a count longer than what follows is consumed, its bytes not.
TEST(MessagingSox, StringsReadInPlacePointIntoTheInput) {
    const std::vector<std::uint8_t> in{2, 0, 'a', 'b', 3, 0, 0, 0, 'x', 0, 'y', 10, 0, 'c', 'd'};
    ParlenSox::Unpack u(in.data(), in.size());
    auto [s16, n16] = u.pop_varstr_ptr();
    EXPECT_EQ(static_cast<const void*>(s16), static_cast<const void*>(in.data() + 2));
    EXPECT_EQ(n16, 2u);
    auto [s32, n32] = u.pop_varstr32_ptr();
    EXPECT_EQ(static_cast<const void*>(s32), static_cast<const void*>(in.data() + 8));
    EXPECT_EQ(std::string(s32, n32), std::string("x\0y", 3));
    try {
        u.pop_varstr_ptr();
        FAIL() << "a count past the end was read";
    } catch (const ParlenSox::UnpackError& e) {
        EXPECT_STREQ(e.what(), "pop_fetch_ptr: not enough data");
    }
    EXPECT_EQ(u.size(), 2u);
}

// A push is read behind its 10-byte header, an answer without one; a record
// too short for its type says so in the console log, with the read that
// failed, and never in the SDK's lines. Empty answer bytes are not read.
TEST(MessagingSox, PushesAndAnswersTooShortForTheirRecordAreReportedToTheConsoleLog) {
    PCS_DismissChatRoomBc sent;
    sent.uid = 9;
    sent.roomId = 3;
    std::vector<std::uint8_t> whole(10, 0xEE);
    const auto body = packed(sent);
    whole.insert(whole.end(), body.begin(), body.end());
    PCS_CommonOperatorRes answered;
    answered.roomId = 3;
    answered.msg = "fine";
    const auto answer = packed(answered);
    const struct {
        const char* what;
        bool push;  // else an answer
        std::vector<std::uint8_t> payload;
        bool read;
        const char* consoleLine;  // nullptr: none
    } cases[] = {
        {"header only", true, std::vector<std::uint8_t>(10, 0), false, nullptr},
        {"record cut in its uid",
         true,
         {whole.begin(), whole.begin() + 14},
         false,
         "[PRLZQPRPC] commonProtocolFromData Unpack_error: pop_uint64: not enough data"},
        {"record without its room",
         true,
         {whole.begin(), whole.end() - 1},
         false,
         "[PRLZQPRPC] commonProtocolFromData Unpack_error: pop_uint32: not enough data"},
        {"whole record", true, whole, true, nullptr},
        {"answer of no bytes", false, {}, false, nullptr},
        {"answer cut in its message",
         false,
         {answer.begin(), answer.end() - 1},
         false,
         "[PRLZQPRPC] commonProtocolFromDataWhithNotHeader Unpack_error: pop_fetch_ptr: not enough data"},
        {"answer cut in its room",
         false,
         {answer.begin(), answer.begin() + 18},
         false,
         "[PRLZQPRPC] commonProtocolFromDataWhithNotHeader Unpack_error: pop_uint32: not enough data"},
        {"whole answer", false, answer, true, nullptr},
    };
    orvane::testing::TempDir dir{"prl-records"};
    orvane::testing::SdkLines sdkLines;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PCS_DismissChatRoomBc got;
        PCS_CommonOperatorRes gotAnswer;
        const std::string console = consoleOf(dir, c.what, [&] {
            EXPECT_EQ(c.push ? commonProtocolFromData(c.payload, got)
                             : commonProtocolFromDataWhithNotHeader(c.payload, gotAnswer),
                      c.read);
        });
        if (c.consoleLine) {
            EXPECT_NE(console.find(c.consoleLine), std::string::npos) << console;
        } else {
            EXPECT_EQ(console, "");
        }
        if (c.read) {
            EXPECT_EQ(c.push ? got.roomId : gotAnswer.roomId, 3u);
            if (c.push) {
                EXPECT_EQ(got.uid, 9u);
            }
        }
    }
    sdkLines.stop();
    for (const auto& line : sdkLines.lines()) EXPECT_EQ(line.find("Unpack_error"), std::string::npos) << line;
}

TEST_F(Head, JoinLeaveAndHeartbeatPayloads) {
    PRLJoinChatRoomRPC join(PRLChatRoom::chatRoomWithID(3), PCSProps{{"k", "v"}}, nullptr);
    EXPECT_EQ(hex(*join.buildRequestPayload()),
              "01000000"
              "0200000000000000"
              "03000000"
              "01000000"
              "01006b"
              "010076");
    EXPECT_EQ(join.serviceName(), "svc_chn_chatroom_auther");
    EXPECT_EQ(PRLLeaveChatRoomRPC(PRLChatRoom::chatRoomWithID(3), nullptr).buildRequestPayload()->size(), 16u);
    // The head carries 32-bit application and room ids: wider ones travel as
    // their low 32 bits.
    PRLContext::sharedContext().setAppId((1ull << 32) + 1);
    EXPECT_EQ(hex(*PRLLeaveChatRoomRPC(PRLChatRoom::chatRoomWithID((1ull << 32) + 5), nullptr).buildRequestPayload()),
              "01000000"
              "0200000000000000"
              "05000000");
    PRLContext::sharedContext().setAppId(1);
    PRLChatRoomOnlineUserPingRPC ping(PRLChatRoom::chatRoomWithID(3), nullptr);
    EXPECT_EQ(ping.buildRequestPayload()->size(), 20u);
    EXPECT_EQ(ping.serviceName(), "svc_chn_chatroom_heartbeat");
    PRLFetchChatRoomMembersRPC members(PRLChatRoom::chatRoomWithID(3), 20, 10, nullptr);
    EXPECT_EQ(hex(*members.buildRequestPayload()),
              "01000000"
              "03000000"
              "0a000000"
              "14000000");
    PRLMuteOrUnmuteMemberRPC mute(PRLChatRoom::chatRoomWithID(3), std::make_shared<PRLUser>(9), "", true, nullptr);
    auto m = *mute.buildRequestPayload();
    ASSERT_EQ(m.size(), 35u);
    EXPECT_EQ(hex({m.begin() + 24, m.begin() + 33}),
              "80f4030000000000"
              "01");
}

TEST_F(Head, RefusedRequestsAreNeverSent) {
    struct Case {
        std::shared_ptr<PRLRPC> rpc;
        std::int64_t code;
    };
    PRLError got;
    auto keep = [&](const PRLError& e) { got = e; };
    std::vector<Case> cases = {
        // A text over 65535 bytes cannot travel in a packed string.
        {std::make_shared<PRLJoinChatRoomRPC>(PRLChatRoom::chatRoomWithID(3),
                                              PCSProps{{"nick", std::string(65536, 'n')}},
                                              [&](std::optional<PCSProps>, const PRLError& e) { got = e; }),
         2007},
        {std::make_shared<PRLChatRoomTextChatRPC>(PRLChatRoom::chatRoomWithID(3), std::string(65536, 'x'), PCSProps{},
                                                  PCSProps{}, keep),
         2007},
        {std::make_shared<PRLChangeChatRoomInfoRPC>(
             PRLChatRoom::chatRoomWithID(3), std::map<unsigned, std::string>{{2, std::string(65536, 'b')}}, keep),
         2007},
        {std::make_shared<PRLMuteOrUnmuteMemberRPC>(PRLChatRoom::chatRoomWithID(3), std::make_shared<PRLUser>(9),
                                                    std::string(65536, 'r'), true, keep),
         2007},
        {std::make_shared<PRLFetchOnlineRoleMembersRPC>(
             PRLChatRoom::chatRoomWithID(3), std::string(65536, 'r'),
             [&](std::optional<PRLRoleMembers>, const PRLError& e) { got = e; }),
         2007},
        // A role operation that is neither add nor remove.
        {std::make_shared<PRLUpdateRoleChatRoomRPC>(PRLChatRoom::chatRoomWithID(3), std::make_shared<PRLUser>(9), "r",
                                                    5, keep),
         1002},
    };
    for (auto& c : cases) {
        got.reset();
        EXPECT_FALSE(c.rpc->buildRequestPayload());
        ASSERT_TRUE(got);
        EXPECT_EQ(got->code, c.code);
    }
}

// The result code decides: an answer cut after it keeps what was read
// before the cut; one cut before it (or empty) tells nothing and fails.
TEST_F(Head, JoinAnswersAreJudgedByTheResultCodeTheyCarry) {
    struct Case {
        std::vector<std::uint8_t> answer;
        std::int64_t code;  // 0: success
        std::string domain;
        const char* line;  // the outcome's line; nullptr: none
        PCSProps props;    // handed back on success
    };
    PCS_CommonOperatorRes ok;
    ok.props = {{"props_need_ping", "1"}};
    PCS_CommonOperatorRes refused;
    refused.resCode = 0xFFFFFFFFu;
    refused.msg = "x";
    PCS_CommonOperatorRes two;
    two.props = {{"a", "1"}, {"b", "2"}};
    auto full = packed(ok);
    auto refusal = packed(refused);
    auto pair = packed(two);
    const PCSProps ping = {{"props_need_ping", "1"}};
    std::vector<Case> cases = {
        {full, 0, "", "PRLZQPRPC: Request server succ [svc_chn_chatroom_auther:JoinChatRoom][room: 0][code: 0][msg: ]",
         ping},
        {refusal,
         4294967295ll,
         PRLServerErrorDomain,
         "PRLZQPRPC: Request server fail [svc_chn_chatroom_auther:JoinChatRoom][room: 0][code: 4294967295][msg: x]",
         {}},
        // A refusal cut short in its message is still a refusal, and says so.
        {std::vector<std::uint8_t>(refusal.begin(), refusal.end() - 1),
         4294967295ll,
         PRLServerErrorDomain,
         "PRLZQPRPC: Request server fail [svc_chn_chatroom_auther:JoinChatRoom][room: 0][code: 4294967295][msg: ]",
         {}},
        // A success cut in its message or its map: the entries read.
        {std::vector<std::uint8_t>(full.begin(), full.end() - 1), 0, "", nullptr, ping},
        {std::vector<std::uint8_t>(pair.begin(), pair.end() - 4), 0, "", nullptr, {{"a", "1"}}},
        {std::vector<std::uint8_t>(full.begin(), full.end() - 4), 0, "", nullptr, {}},
        // No result code at all.
        {{}, PRLParseServerDataErrorCode, PRLErrorDomain, nullptr, {}},
        {std::vector<std::uint8_t>(full.begin(), full.begin() + 22),
         PRLParseServerDataErrorCode,
         PRLErrorDomain,
         nullptr,
         {}},
    };
    for (auto& c : cases) {
        orvane::testing::SdkLines lines;
        std::optional<PCSProps> props;
        PRLError err;
        PRLJoinChatRoomRPC join(PRLChatRoom::chatRoomWithID(3), std::nullopt,
                                [&](std::optional<PCSProps> p, const PRLError& e) {
                                    props = p;
                                    err = e;
                                });
        join.handleResponseData(c.answer, std::nullopt);
        lines.stop();
        if (c.line) {
            EXPECT_TRUE(lines.has(c.line)) << c.line;
        }
        if (c.code == 0) {
            EXPECT_FALSE(err);
            EXPECT_EQ(props, c.props);
        } else {
            ASSERT_TRUE(err);
            EXPECT_EQ(err->code, c.code);
            EXPECT_EQ(err->domain, c.domain);
        }
    }
}

// The room-management calls as user 2 of application 1: room information
// under its keys (in key order), the role operation as opType 1 or 2, and a
// missing role or reason as an empty string at the end.
TEST_F(Head, RoomManagementPayloads) {
    const auto room = PRLChatRoom::chatRoomWithID(3);
    const auto member = std::make_shared<PRLUser>(9);
    const std::string head =
        "01000000"
        "0200000000000000";
    PRLChatRoomInfo nameOnly;
    nameOnly.name = "n";
    PRLChatRoomInfo all{"n", "d", "b", "x"};
    const struct {
        std::shared_ptr<PRLZQPRPC> rpc;
        std::string payload;
    } cases[] = {
        {std::make_shared<PRLCreateChatRoomRPC>(PRLChatRoomInfo{}, nullptr), head + "00000000"},
        {std::make_shared<PRLCreateChatRoomRPC>(nameOnly, nullptr), head + "01000000"
                                                                           "04004e616d65"
                                                                           "01006e"},
        {std::make_shared<PRLCreateChatRoomRPC>(all, nullptr), head + "04000000"
                                                                      "08004170704578747261"
                                                                      "010078"
                                                                      "080042756c6c6574696e"
                                                                      "010062"
                                                                      "0b004465736372697074696f6e"
                                                                      "010064"
                                                                      "04004e616d65"
                                                                      "01006e"},
        {std::make_shared<PRLDeleteChatRoomRPC>(room, nullptr), head + "03000000"},
        {std::make_shared<PRLUpdateRoleChatRoomRPC>(room, member, "r", 0, nullptr), head + "0900000000000000"
                                                                                           "03000000"
                                                                                           "01000000"
                                                                                           "010072"},
        {std::make_shared<PRLUpdateRoleChatRoomRPC>(room, member, "", 1, nullptr), head + "0900000000000000"
                                                                                          "03000000"
                                                                                          "02000000"
                                                                                          "0000"},
        {std::make_shared<PRLChatRoomSetUserInfoRPC>(room, PCSProps{}, nullptr), head + "03000000"
                                                                                        "00000000"},
        {std::make_shared<PRLChatRoomKickMemberRPC>(room, member, 600, "", nullptr), head + "0900000000000000"
                                                                                            "03000000"
                                                                                            "5802000000000000"
                                                                                            "0000"},
    };
    for (const auto& c : cases) {
        const auto payload = c.rpc->buildRequestPayload();
        ASSERT_TRUE(payload) << c.rpc->functionName();
        EXPECT_EQ(hex(*payload), c.payload) << c.rpc->functionName();
        EXPECT_EQ(c.rpc->serviceName(), "svc_chn_chatroom_auther");
    }
}

// A create completes with the room the answer names, or with the error of
// its result code and message; an answer cut before its result code tells
// nothing and fails as unreadable, giving no room.
TEST_F(Head, ACreateAnswerGivesItsRoomOrItsError) {
    PCS_CommonOperatorRes made;
    made.roomId = 7;
    PCS_CommonOperatorRes refused;
    refused.resCode = 5;
    auto refusal = packed(refused);
    refusal.resize(refusal.size() - 2);  // no message after the map
    const struct {
        std::vector<std::uint8_t> answer;
        std::uint64_t room;  // 0: none
        std::int64_t code;   // 0: success
    } cases[] = {
        {packed(made), 7, 0},
        {refusal, 0, 5},
        {std::vector<std::uint8_t>(16, 0), 0, PRLParseServerDataErrorCode},
    };
    for (const auto& c : cases) {
        PRLChatRoomPtr room;
        PRLError err;
        PRLCreateChatRoomRPC create(PRLChatRoomInfo{}, [&](PRLChatRoomPtr r, const PRLError& e) {
            room = r;
            err = e;
        });
        create.handleResponseData(c.answer, std::nullopt);
        if (c.code == 0) {
            EXPECT_FALSE(err);
            ASSERT_TRUE(room);
            EXPECT_EQ(room->ID(), c.room);
        } else {
            EXPECT_FALSE(room);
            ASSERT_TRUE(err);
            EXPECT_EQ(err->code, c.code);
            if (c.code == 5) {
                EXPECT_EQ(err->message, "");
            }
        }
    }
}

// The heartbeat reads nothing of its answer: whatever the server sends back
// completes it, and only a failure of the channel fails it.
TEST_F(Head, AnyHeartbeatAnswerCompletesThePing) {
    PCS_ChatRoomOnlineUserPingRes full;
    full.unread4 = {{"k", "v"}};
    const auto whole = packed(full);
    const struct {
        const char* what;
        std::optional<std::vector<std::uint8_t>> answer;
        PRLError channel;
        std::int64_t code;  // 0: success
    } cases[] = {
        {"whole answer", whole, std::nullopt, 0},
        {"empty answer", std::vector<std::uint8_t>{}, std::nullopt, 0},
        {"answer cut in its map", std::vector<std::uint8_t>(whole.begin(), whole.end() - 3), std::nullopt, 0},
        {"three stray bytes", std::vector<std::uint8_t>{1, 2, 3}, std::nullopt, 0},
        {"channel failure", std::nullopt, prl_errorWithCode(PRLNetworkNotFoundErrorCode, "gone"),
         PRLNetworkNotFoundErrorCode},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bool called = false;
        PRLError err;
        PRLChatRoomOnlineUserPingRPC ping(PRLChatRoom::chatRoomWithID(3), [&](const PRLError& e) {
            called = true;
            err = e;
        });
        ping.handleResponseData(c.answer, c.channel);
        ASSERT_TRUE(called);
        if (c.code == 0) {
            EXPECT_FALSE(err) << err->message;
        } else {
            ASSERT_TRUE(err);
            EXPECT_EQ(err->code, c.code);
        }
    }
}

TEST_F(Head, QueryAnswersBecomeUsersAndInfo) {
    PCS_OnlineUserInfoListRes res;
    res.userInfos = {{7, {{"nick", "g"}}}, {3, {}}};
    std::optional<PRLUserInfoList> got;
    PRLChatRoomFetchOnLineUserInfoListRPC rpc(PRLChatRoom::chatRoomWithID(3),
                                              [&](std::optional<PRLUserInfoList> l, const PRLError&) { got = l; });
    rpc.handleResponseData(packed(res), std::nullopt);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), 2u);
    EXPECT_EQ((*got)[0].first->ID(), 3u);
    EXPECT_TRUE((*got)[0].second.empty());
    EXPECT_EQ((*got)[1].second.at("nick"), "g");

    PCS_ChatRoomInfoRes info;
    info.props = {{"Name", "n"}};
    std::optional<PRLChatRoomInfo> basic;
    PRLFetchBasicInfoRPC b(PRLChatRoom::chatRoomWithID(3),
                           [&](std::optional<PRLChatRoomInfo> i, const PRLError&) { basic = i; });
    b.handleResponseData(packed(info), std::nullopt);
    ASSERT_TRUE(basic);
    EXPECT_EQ(basic->name, "n");
    EXPECT_FALSE(basic->desc);
}

// The muted-members and basic-information answers carry their result code
// before their container: cut inside it, they are judged by that code, a
// success handing back the entries read before the cut.
TEST_F(Head, CodeFirstQueryAnswersAreJudgedByTheCodeBeforeTheCut) {
    PCS_DisableTextUserListRes muted;
    muted.uids = {4, 8};
    PCS_DisableTextUserListRes mutedRefusal;
    mutedRefusal.resCode = 6;
    mutedRefusal.uids = {4};
    PCS_ChatRoomInfoRes info;
    info.props = {{"Bulletin", "b"}, {"Name", "n"}};
    const auto m = packed(muted), mr = packed(mutedRefusal), i = packed(info);
    auto cut = [](const std::vector<std::uint8_t>& b, std::size_t less) {
        return std::vector<std::uint8_t>(b.begin(), b.end() - std::ptrdiff_t(less));
    };
    const struct {
        const char* what;
        std::vector<std::uint8_t> answer;
        bool mutedCall;                   // else the basic information
        std::int64_t code;                // 0: success
        std::vector<std::uint64_t> uids;  // handed back by a muted-members success
        std::optional<std::string> name, bulletin;
    } cases[] = {
        {"muted members cut inside the second id", cut(m, 3), true, 0, {4}, {}, {}},
        {"muted members cut inside the count", cut(m, 18), true, 0, {}, {}, {}},
        {"a refusal cut inside its set", cut(mr, 2), true, 6, {}, {}, {}},
        {"muted members cut before the code", cut(m, 22), true, PRLParseServerDataErrorCode, {}, {}, {}},
        {"information cut inside the second entry", cut(i, 1), false, 0, {}, std::nullopt, "b"},
        {"information cut before the code",
         std::vector<std::uint8_t>(i.begin(), i.begin() + 10),
         false,
         PRLParseServerDataErrorCode,
         {},
         {},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bool called = false;
        PRLError err;
        if (c.mutedCall) {
            std::optional<PRLUserList> users;
            PRLFetchMutedUserListRPC rpc(PRLChatRoom::chatRoomWithID(3),
                                         [&](std::optional<PRLUserList> u, const PRLError& e) {
                                             called = true;
                                             users = u;
                                             err = e;
                                         });
            rpc.handleResponseData(c.answer, std::nullopt);
            if (c.code == 0) {
                ASSERT_TRUE(users);
                std::vector<std::uint64_t> ids;
                for (auto& u : *users) ids.push_back(u->ID());
                EXPECT_EQ(ids, c.uids);
            }
        } else {
            std::optional<PRLChatRoomInfo> got;
            PRLFetchBasicInfoRPC rpc(PRLChatRoom::chatRoomWithID(3),
                                     [&](std::optional<PRLChatRoomInfo> g, const PRLError& e) {
                                         called = true;
                                         got = g;
                                         err = e;
                                     });
            rpc.handleResponseData(c.answer, std::nullopt);
            if (c.code == 0) {
                ASSERT_TRUE(got);
                EXPECT_EQ(got->name, c.name);
                EXPECT_EQ(got->bulletin, c.bulletin);
            }
        }
        ASSERT_TRUE(called);
        EXPECT_EQ(err ? err->code : 0, c.code);
    }
}

// An answer cut short, with no result code read, is no success: the query
// answers carry their result code after their container, so a cut one would
// otherwise hand back the entries read as if they were all; a message answer
// lost whole would report the message sent.
TEST_F(Head, CutQueryAndMessageAnswersFail) {
    PCS_ChatRoomManagerRes roles;
    roles.roleUids = {{"admin", {1, 2}}, {"owner", {3}}};
    PCS_OnlineUserInfoListRes online;
    online.userInfos = {{7, {{"nick", "g"}}}, {9, {{"nick", "h"}}}};
    PCS_ChatRoomUserListRes members;
    members.uids = {4, 8};
    PCS_ChatRoomAdminUserRes onlineRoles;
    onlineRoles.roleUids = {{"admin", {1, 2}}, {"owner", {3}}};
    const auto rolesBytes = packed(roles);
    const auto onlineBytes = packed(online);
    const auto membersBytes = packed(members);
    const auto onlineRolesBytes = packed(onlineRoles);
    struct Outcome {
        bool called = false;
        bool result = false;  // a dictionary or list was handed back
        PRLError error;
    };
    const struct {
        const char* what;
        std::function<void(Outcome&)> run;
    } cases[] = {
        {"role members cut inside the second role",
         [&](Outcome& o) {
             PRLFetchRoleMembersRPC rpc(PRLChatRoom::chatRoomWithID(3), "all",
                                        [&](std::optional<PRLRoleMembers> m, const PRLError& e) {
                                            o = {true, bool(m), e};
                                        });
             rpc.handleResponseData(std::vector<std::uint8_t>(rolesBytes.begin(), rolesBytes.end() - 8), std::nullopt);
         }},
        {"a member page cut inside the second id",
         [&](Outcome& o) {
             PRLFetchChatRoomMembersRPC rpc(PRLChatRoom::chatRoomWithID(3), 0, 10,
                                            [&](std::optional<PRLUserList> u, const PRLError& e) {
                                                o = {true, bool(u), e};
                                            });
             rpc.handleResponseData(std::vector<std::uint8_t>(membersBytes.begin(), membersBytes.end() - 7),
                                    std::nullopt);
         }},
        {"an empty member page answer",
         [&](Outcome& o) {
             PRLFetchChatRoomMembersRPC rpc(PRLChatRoom::chatRoomWithID(3), 0, 10,
                                            [&](std::optional<PRLUserList> u, const PRLError& e) {
                                                o = {true, bool(u), e};
                                            });
             rpc.handleResponseData(std::vector<std::uint8_t>{}, std::nullopt);
         }},
        {"online role members cut inside the second role",
         [&](Outcome& o) {
             PRLFetchOnlineRoleMembersRPC rpc(PRLChatRoom::chatRoomWithID(3), "all",
                                              [&](std::optional<PRLRoleMembers> m, const PRLError& e) {
                                                  o = {true, bool(m), e};
                                              });
             rpc.handleResponseData(std::vector<std::uint8_t>(onlineRolesBytes.begin(), onlineRolesBytes.end() - 8),
                                    std::nullopt);
         }},
        {"online users cut inside the second user",
         [&](Outcome& o) {
             PRLChatRoomFetchOnLineUserInfoListRPC rpc(PRLChatRoom::chatRoomWithID(3),
                                                       [&](std::optional<PRLUserInfoList> l, const PRLError& e) {
                                                           o = {true, bool(l), e};
                                                       });
             rpc.handleResponseData(std::vector<std::uint8_t>(onlineBytes.begin(), onlineBytes.end() - 6),
                                    std::nullopt);
         }},
        {"text message with an empty answer",
         [&](Outcome& o) {
             PRLChatRoomTextChatRPC rpc(PRLChatRoom::chatRoomWithID(3), "hi", PCSProps{}, PCSProps{},
                                        [&](const PRLError& e) {
                                            o = {true, false, e};
                                        });
             rpc.handleResponseData(std::vector<std::uint8_t>{}, std::nullopt);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome o;
        c.run(o);
        EXPECT_TRUE(o.called);
        EXPECT_FALSE(o.result);
        EXPECT_EQ(o.error ? o.error->code : 0, PRLParseServerDataErrorCode);
    }
}

// A signal's text form shows its receiver (none for a broadcast) and its
// text; a signal has no stored form.
TEST(ChatRoomSignalContent, TextFormShowsReceiverAndTextAndThereIsNoStoredForm) {
    auto member = std::make_shared<PRLUser>(9);
    struct Row {
        std::shared_ptr<PRLSignalContent> content;
        std::string text;
    };
    const Row rows[] = {
        {PRLSignalContent::unicstWithUser(member, "raise hand"),
         "SignalContent{user: " + member->description() + ", content: raise hand}"},
        {PRLSignalContent::broadcastWithContent("mute all"), "SignalContent{user: (null), content: mute all}"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.content->description(), row.text);
        EXPECT_FALSE(row.content->encodeData());
    }
    EXPECT_FALSE(rows[1].content->user());
}
