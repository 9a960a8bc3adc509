// Roaming end to end: a client on the real signalling peer reads and edits
// the messaging peer's copy of its conversations.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <mutex>
#include <regex>

#include "messaging/core/Parlen.h"
#include "messaging/queue/PRLMsgQueue.h"
#include "messaging/roaming/PRLRoamingService.h"
#include "platform/dispatch/MainLoop.h"
#include "testing/messaging_peer/MessagingTestBed.h"
#include "testing/messaging_peer/SdkLines.h"

using namespace std::chrono_literals;
using namespace orvane::testing;

namespace {

constexpr std::int64_t kT0 = 1700000000000;  // ms
constexpr std::uint64_t kB = 1002;

std::string fromB(const std::string& uuid, const std::string& text) {
    return MessagingTestBed::p2pText(kB, 1001, uuid, text);
}

struct Changes : PRLRoamingObserver {
    std::vector<std::vector<PRLIdentifiablePtr>> calls;
    void onRoamingChatInfoDidChanged(const std::vector<PRLIdentifiablePtr>& t) override { calls.push_back(t); }
};

class Roaming : public MessagingTestBed {
protected:
    void SetUp() override {
        MessagingTestBed::SetUp();
        roaming().addRoamingObserver(changes);
    }
    void TearDown() override {
        roaming().removeRoamingObserver(changes);
        MessagingTestBed::TearDown();
    }
    static PRLRoamingService& roaming() { return PRLRoamingService::instance(); }

    struct Page {
        int calls = 0;
        std::optional<std::vector<PRLMessagePtr>> messages;
        bool hasMore = false;
        double next = 0;
        PRLError error;
    };
    Page page(const PRLIdentifiablePtr& target, std::optional<PRLMessageFetchClauses> clauses) {
        Page p;
        roaming().fetchMessages(target, clauses, [&](const auto& m, bool more, double next, const PRLError& e) {
            ++p.calls;
            p.messages = m;
            p.hasMore = more;
            p.next = next;
            p.error = e;
        });
        EXPECT_TRUE(MessagingClientStack::until([&] { return p.calls > 0; }));
        platform::drainMainQueue();
        return p;
    }

    // What the chat list and chat information calls complete with (no
    // error expected); nothing where they do not complete.
    std::optional<std::vector<PRLRoamingChat>> fetchedChats() {
        bool done = false;
        std::optional<std::vector<PRLRoamingChat>> got;
        roaming().fetchChats([&](const auto& c, const PRLError& e) {
            EXPECT_FALSE(e);
            got = c;
            done = true;
        });
        EXPECT_TRUE(MessagingClientStack::until([&] { return done; }));
        return got;
    }
    std::optional<std::vector<PRLRoamingChatInfo>> fetchedChatInfos(const std::vector<PRLRoamingChat>& ask) {
        bool done = false;
        std::optional<std::vector<PRLRoamingChatInfo>> got;
        roaming().fetchChatInfoList(ask, [&](const auto& i, const PRLError& e) {
            EXPECT_FALSE(e);
            got = i;
            done = true;
        });
        EXPECT_TRUE(MessagingClientStack::until([&] { return done; }));
        return got;
    }

    std::shared_ptr<Changes> changes = std::make_shared<Changes>();
};

}  // namespace

// Each request is made by its class-level maker and keeps what it was made
// with: its target or user, its clauses or times, its own copy of the chats
// it asks about, and a completion handler even when none was given. The
// count request sends its times as given, unchecked.
TEST(RoamingRequests, EachRequestKeepsWhatItWasMadeWith) {
    auto peerUser = std::make_shared<PRLUser>(kB);
    auto me = std::make_shared<PRLUser>(MessagingTestBed::kA);

    PRLMessageFetchClauses clauses;
    clauses.limit = 7;
    clauses.beforeTimeInterval = 1.7e9;
    auto page = PRLFetchRambleMessagesRPC::rpcWithTarget(peerUser, clauses, nullptr);
    EXPECT_EQ(page->target(), peerUser);
    EXPECT_EQ(page->clauses().limit, 7u);
    EXPECT_EQ(page->clauses().beforeTimeInterval, 1.7e9);
    ASSERT_TRUE(page->completionHandler());

    auto count = PRLCountRambleMessageRPC::rpcWithTarget(peerUser, 10, 5, nullptr);
    EXPECT_EQ(count->target(), peerUser);
    EXPECT_EQ(count->before(), 10);
    EXPECT_EQ(count->after(), 5);
    ASSERT_TRUE(count->completionHandler());
    EXPECT_NE(count->request()->ShortDebugString().find(
                  "to_id_type: \"user\" to_id: 1002 begin_timestamp: 10000 end_timestamp: 5000"),
              std::string::npos);

    auto list = PRLFetchRambleChatRPC::rpcWithUser(me, nullptr);
    EXPECT_EQ(list->user(), me);
    ASSERT_TRUE(list->completionHandler());

    std::vector<PRLRoamingChat> chats{{peerUser, 12.3456}};
    auto info = PRLFetchRambleChatInfoRPC::rpcWithUser(me, chats, nullptr);
    chats[0].latestReadTimestamp = 1;
    EXPECT_EQ(info->user(), me);
    ASSERT_EQ(info->roamingChats().size(), 1u);
    EXPECT_EQ(info->roamingChats()[0].target, peerUser);
    EXPECT_EQ(info->roamingChats()[0].latestReadTimestamp, 12.3456);
    ASSERT_TRUE(info->completionHandler());

    auto add = PRLAddRambleChatRPC::rpcWithTarget(peerUser, nullptr);
    auto remove = PRLDeleteRambleChatRPC::rpcWithTarget(peerUser, nullptr);
    EXPECT_EQ(add->target(), peerUser);
    EXPECT_EQ(remove->target(), peerUser);
    EXPECT_EQ(add->shortFunctionName(), "AddChat");
    EXPECT_EQ(remove->shortFunctionName(), "DeleteChat");
    ASSERT_TRUE(add->completionHandler());
    ASSERT_TRUE(remove->completionHandler());
}

// Five messages and one the parser does not know, read back two at a time,
// newest first, each page continuing before the last one's time.
TEST_F(Roaming, HistoryPagesWalkBackInTime) {
    for (int i = 0; i < 5; ++i)
        peer.addHistory(kA, "user", kB, 3000, fromB("H" + std::to_string(i), "m"), kT0 + i * 1000, kB);
    peer.addHistory(kA, "user", kB, 3011, "unknown", kT0 + 2500, kB);

    PRLMessageFetchClauses clauses;
    clauses.limit = 2;
    std::vector<std::string> seen;
    int pages = 0;
    for (;;) {
        auto p = page(std::make_shared<PRLUser>(kB), clauses);
        ASSERT_FALSE(p.error);
        ASSERT_TRUE(p.messages);
        EXPECT_EQ(p.calls, 1);
        for (auto& m : *p.messages) seen.push_back(*m->uuid());
        ++pages;
        if (!p.hasMore) break;
        clauses.beforeTimeInterval = p.next;
        ASSERT_LT(pages, 5);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"H4", "H3", "H2", "H1", "H0"}));
    EXPECT_EQ(pages, 3);  // the unknown entry fills a place in the second page but is dropped
}

// An application may ask for the newest page as the one before a time past
// any other; it is sent as the latest time there is.
TEST_F(Roaming, ABeforeTimePastEveryOtherAsksForTheNewestPage) {
    for (int i = 0; i < 3; ++i)
        peer.addHistory(kA, "user", kB, 3000, fromB("N" + std::to_string(i), "m"), kT0 + i * 1000, kB);
    for (double before : {std::numeric_limits<double>::infinity(), 1e300, std::numeric_limits<double>::max()}) {
        PRLMessageFetchClauses clauses;
        clauses.limit = 2;
        clauses.beforeTimeInterval = before;
        auto p = page(std::make_shared<PRLUser>(kB), clauses);
        ASSERT_FALSE(p.error) << before;
        std::vector<std::string> seen;
        for (auto& m : p.messages.value_or(std::vector<PRLMessagePtr>{})) seen.push_back(*m->uuid());
        EXPECT_EQ(seen, (std::vector<std::string>{"N2", "N1"})) << before;
    }
}

TEST_F(Roaming, RequestsThatCannotBeBuiltFailOnceAndSendNothing) {
    PRLMessageFetchClauses unset;
    PRLMessageFetchClauses ten;
    ten.limit = 10;
    struct Case {
        const char* what;
        PRLIdentifiablePtr target;
        std::optional<PRLMessageFetchClauses> clauses;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"no target", nullptr, ten, "Target can not be nil, please check it."},
        {"no clauses", std::make_shared<PRLUser>(kB), std::nullopt, "Clauses can not be nil, please check it."},
        {"no limit", std::make_shared<PRLUser>(kB), unset, "Invalid size, please set the size upper than zero."},
        {"chat room", PRLChatRoom::chatRoomWithID(5), ten, "Unsupport target type, please check it."},
    };
    const auto before = peer.callCount("ReverseListChatHistory");
    for (auto& c : cases) {
        auto p = page(c.target, c.clauses);
        EXPECT_EQ(p.calls, 1) << c.what;
        ASSERT_TRUE(p.error) << c.what;
        EXPECT_EQ(p.error->code, PRLInvalidParameterErrorCode) << c.what;
        EXPECT_EQ(p.error->localizedDescription(), c.text) << c.what;
        EXPECT_FALSE(p.messages) << c.what;
    }
    EXPECT_EQ(peer.callCount("ReverseListChatHistory"), before);
}

// An unread count the server gives as negative is no count of messages: the
// chat shows none unread (read as unsigned it would be 2^64 - 3).
TEST_F(Roaming, ANegativeUnreadCountShowsNoneUnread) {
    cim::proto::GetChatAttrResponse answer;
    auto* attr = answer.add_chat_attr();
    attr->mutable_chat_id()->set_id_type("user");
    attr->mutable_chat_id()->set_id(static_cast<std::int64_t>(kB));
    attr->mutable_last_msg()->set_action(cim::proto::kP2PChat);
    attr->mutable_last_msg()->set_content(fromB("NEG-1", "hello"));
    attr->mutable_last_msg()->set_timestamp(kT0);
    attr->set_unread_count(-3);
    peer.answerRawNext("GetChatAttr", answer.SerializeAsString());
    const auto infos = fetchedChatInfos({PRLRoamingChat{std::make_shared<PRLUser>(kB), -1}});
    ASSERT_TRUE(infos);
    ASSERT_EQ(infos->size(), 1u);
    EXPECT_EQ(infos->at(0).latestMessage->uuid(), "NEG-1");
    EXPECT_EQ(infos->at(0).unreadNum, 0u);
}

// The chat list, each chat's last message and unread count, and chats added
// and deleted with the server's change announcement reaching observers.
TEST_F(Roaming, ChatListInfoAndChanges) {
    peer.addHistory(kA, "user", kB, 3000, fromB("L1", "first"), kT0, kB);
    peer.addHistory(kA, "user", kB, 3000, fromB("L2", "second"), kT0 + 1000, kB);
    peer.addHistory(kA, "group", 77, 3011, "unreadable", kT0, 5);

    const auto chats = fetchedChats();
    ASSERT_TRUE(chats);
    ASSERT_EQ(chats->size(), 2u);
    EXPECT_EQ(chats->at(0).latestReadTimestamp, -0.001);  // the server's -1 ms

    std::vector<PRLRoamingChat> ask = *chats;
    for (auto& c : ask) c.latestReadTimestamp = double(kT0) / 1000.0;  // read up to the first message
    const auto infos = fetchedChatInfos(ask);
    ASSERT_TRUE(infos);
    ASSERT_EQ(infos->size(), 1u);  // the group's last message does not parse
    EXPECT_EQ(infos->at(0).target->ID(), kB);
    EXPECT_EQ(infos->at(0).latestMessage->uuid(), "L2");
    EXPECT_EQ(infos->at(0).unreadNum, 1u);

    // A private push that comes while a pull chain of the queue is in flight
    // (the one of the sign-in, on a slow machine) is only noted and taken at
    // the queue's next pulse, which its timer gives every 60 s: the waits for
    // an announcement pulse the queue as that timer would, twice a second.
    auto announced = [&](const std::function<bool()>& f) {
        auto next = std::chrono::steady_clock::now();
        return MessagingClientStack::until([&] {
            if (std::chrono::steady_clock::now() >= next) {
                PRLMsgQueueService::instance().pulse();
                next += std::chrono::milliseconds(500);
            }
            return f();
        });
    };
    PRLError err = prl_errorWithCode(1);
    bool done = false;
    roaming().addChat(PRLGroup::groupWithID(88), [&](const PRLError& e) {
        err = e;
        done = true;
    });
    ASSERT_TRUE(announced([&] { return done && !changes->calls.empty(); }));
    EXPECT_FALSE(err);
    ASSERT_EQ(changes->calls.at(0).size(), 1u);
    EXPECT_EQ(changes->calls.at(0).at(0)->clsString(), "PRLGroup");
    EXPECT_TRUE(peer.chatList(kA).count({"group", 88}));

    done = false;
    roaming().deleteChat(PRLGroup::groupWithID(88), [&](const PRLError&) { done = true; });
    ASSERT_TRUE(announced([&] { return done && changes->calls.size() == 2; }));
    EXPECT_FALSE(peer.chatList(kA).count({"group", 88}));

    // Only 7001 is an announcement; unknown types give an empty list.
    cim::proto::NotifyChatAttrChangedRequest odd;
    odd.add_chat_id()->set_id_type("planet");
    peer.enqueuePrivate(kA, "", 7000, odd.SerializeAsString());
    peer.enqueuePrivate(kA, "", 7002, odd.SerializeAsString());
    peer.enqueuePrivate(kA, "", 7001, odd.SerializeAsString());
    ASSERT_TRUE(announced([&] { return changes->calls.size() == 3; }));
    EXPECT_TRUE(changes->calls.back().empty());
    platform::drainMainQueue();
    EXPECT_EQ(changes->calls.size(), 3u);
}

// What cannot be read is logged with what it was: a chat's last message that
// does not parse with its action and bytes, a chat without one as an empty
// message (action 0, no bytes), and a change announcement that does not
// parse with the queued message itself.
TEST_F(Roaming, UnreadableEntriesAreLoggedWithWhatTheyHeld) {
    SdkLines lines;
    cim::proto::GetChatAttrResponse answer;
    auto* unreadable = answer.add_chat_attr();
    unreadable->mutable_chat_id()->set_id_type("group");
    unreadable->mutable_chat_id()->set_id(77);
    unreadable->mutable_last_msg()->set_action(static_cast<cim::proto::Action>(3011));
    unreadable->mutable_last_msg()->set_content(std::string("\x01\xfe", 2));
    unreadable->mutable_last_msg()->set_timestamp(kT0);
    auto* none = answer.add_chat_attr();
    none->mutable_chat_id()->set_id_type("user");
    none->mutable_chat_id()->set_id(static_cast<std::int64_t>(kB));
    peer.answerRawNext("GetChatAttr", answer.SerializeAsString());
    const auto infos = fetchedChatInfos(
        {PRLRoamingChat{PRLGroup::groupWithID(77), -1}, PRLRoamingChat{std::make_shared<PRLUser>(kB), -1}});
    ASSERT_TRUE(infos);
    EXPECT_TRUE(infos->empty());
    peer.enqueuePrivate(kA, "", 7001, "\xff\xff");
    ASSERT_TRUE(
        MessagingClientStack::until([&] { return !lines.lastStartingWith("PRLRoamingService: Can't parse").empty(); }));
    const auto all = lines.lines();
    auto has = [&](const std::string& text) {
        return std::any_of(all.begin(), all.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(has("Parse message error for action: 3011, content: <01fe>"));
    EXPECT_TRUE(has("Parse message error for action: 0, content: <>"));
    const std::string parseLine = lines.lastStartingWith("PRLRoamingService: Can't parse");
    EXPECT_NE(parseLine.find("please check it, msg: "), std::string::npos) << parseLine;
    EXPECT_NE(parseLine.find("action: 7001 content: \"\\377\\377\""), std::string::npos) << parseLine;
}

// The chat-information call logs the chats it asks for, each with its read
// position in seconds with six decimals.
TEST_F(Roaming, TheChatInfoCallLogsTheChatsItAsksFor) {
    SdkLines sdk;
    bool done = false;
    roaming().fetchChatInfoList(
        {PRLRoamingChat{std::make_shared<PRLUser>(kB), 1700000000.5}, PRLRoamingChat{PRLGroup::groupWithID(77), -1}},
        [&](const auto&, const PRLError&) { done = true; });
    const bool answered = MessagingClientStack::until([&] { return done; });
    sdk.stop();
    ASSERT_TRUE(answered);
    const std::regex line(
        "PRLRoamingService: \\(RoamingChat\\{target: User<0x[0-9a-f]+>\\{ID: 1002\\}, latestReadTimestamp: "
        "1700000000\\.500000\\}, RoamingChat\\{target: Group\\{ID: 77\\}, latestReadTimestamp: -1\\.000000\\}\\)");
    const auto lines = sdk.lines();
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return std::regex_match(l, line); }), 1);
}
