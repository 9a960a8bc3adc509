// The chat tables over a real SQLite file: chats and their rows, shards,
// pages anchored by uuid and by time, removal marks, pending messages, and
// the kind and width of ids in the chat condition.

#include "StoreFixture.h"
#include "testing/CommaLocale.h"
#include "testing/messaging_peer/SdkLines.h"

namespace {
class ChatDAO : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        PRLChatDAO::createOrUpdateTables();
        ASSERT_EQ(PRLChatDAO::storedDBVersion(), PRLChatDAO::kDBVersion);
    }
    PRLChatPtr chatWith(PRLIdentifiablePtr target) {
        auto chat = std::make_shared<PRLChat>(std::move(target));
        EXPECT_TRUE(PRLChatDAO::createMessageTableForChat(chat));
        return chat;
    }
    static std::vector<std::string> uuids(const std::optional<std::vector<PRLMessagePtr>>& list) {
        std::vector<std::string> out;
        for (auto& m : list.value_or(std::vector<PRLMessagePtr>{})) out.push_back(*m->uuid());
        return out;
    }
    PRLUserPtr me = std::make_shared<PRLUser>(kMe);
};
constexpr double kT0 = 1700000000;
}  // namespace

TEST_F(ChatDAO, ChatRowsReadBackInPriorityThenTimeOrder) {
    EXPECT_FALSE(PRLChatDAO::selectAllChats());
    auto a = chatWith(std::make_shared<PRLUser>(7));
    a->setTimestamp(kT0);
    a->setTags(std::vector<std::string>{"work", "vip"});
    a->setExtra("note");
    a->setUnreadNum(3);
    auto b = chatWith(PRLGroup::groupWithID(7));
    b->setTimestamp(kT0 + 10);
    b->setLatestMessage(text(me, b->target(), "g1", kT0 + 10));
    auto c = chatWith(PRLAppSession::appSessionWithType("desk", 9));
    c->setPriority(5);
    for (auto& ch : {a, b, c}) ASSERT_TRUE(PRLChatDAO::updateChat(*ch));

    auto all = PRLChatDAO::selectAllChats();
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 3u);
    EXPECT_TRUE((*all)[0]->isEqual(*c));
    EXPECT_TRUE((*all)[1]->isEqual(*b));
    EXPECT_TRUE((*all)[2]->isEqual(*a));
    EXPECT_EQ((*all)[2]->tags(), a->tags());
    EXPECT_EQ((*all)[2]->extra(), "note");
    EXPECT_EQ((*all)[2]->unreadNum(), 3u);
    EXPECT_EQ((*all)[2]->dbVersion(), PRLChatDAO::kMessageVersion);
    EXPECT_FALSE((*all)[2]->latestMessage());
    ASSERT_TRUE((*all)[1]->latestMessage());
    EXPECT_EQ((*all)[1]->latestMessage()->uuid(), "g1");
    EXPECT_FALSE((*all)[0]->tags());

    ASSERT_TRUE(PRLChatDAO::updateExtra(std::nullopt, *a));
    ASSERT_TRUE(PRLChatDAO::deleteChat(*c));
    EXPECT_FALSE(PRLChatDAO::checkChatExists(*c));
    all = PRLChatDAO::selectAllChats();
    ASSERT_EQ(all->size(), 2u);
    EXPECT_EQ((*all)[1]->extra(), "");
}

TEST_F(ChatDAO, ChatNumbersNoIntegerHoldsReadAsAbsent) {
    // A damaged row may hold a float beyond 64 bits where an integer belongs.
    auto chat = chatWith(std::make_shared<PRLUser>(7));
    chat->setUnreadNum(3);
    chat->setPriority(2);
    ASSERT_TRUE(PRLChatDAO::updateChat(*chat));
    for (const char* column : {"unread_num", "priority", "msg_db_ver"})
        ASSERT_TRUE(
            PRLDatabase::updateTable("conversation", {{column, 1e300}}, PRLChatDAO::primaryWhereClauseForChat(*chat)));
    auto all = PRLChatDAO::selectAllChats();
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 1u);
    EXPECT_EQ((*all)[0]->unreadNum(), 0u);
    EXPECT_EQ((*all)[0]->priority(), 0);
    EXPECT_EQ((*all)[0]->dbVersion(), 0u);

    // Without an id there is no target, and the row is no chat.
    ASSERT_TRUE(PRLDatabase::updateTable("conversation", {{"target_id", -1e300}},
                                         PRLChatDAO::primaryWhereClauseForChat(*chat)));
    all = PRLChatDAO::selectAllChats();
    ASSERT_TRUE(all);
    EXPECT_TRUE(all->empty());
}

TEST_F(ChatDAO, UserAndGroupWithOneIdShareAShardButNotMessages) {
    auto user = chatWith(std::make_shared<PRLUser>(42));
    auto group = chatWith(PRLGroup::groupWithID(42));
    ASSERT_EQ(PRLChatDAO::messageTableNameForChat(*user), PRLChatDAO::messageTableNameForChat(*group));
    ASSERT_TRUE(PRLChatDAO::insertMessage(*text(me, user->target(), "to-user", kT0), *user));
    ASSERT_TRUE(PRLChatDAO::insertMessage(*text(user->target(), me, "from-user", kT0 + 1), *user));
    ASSERT_TRUE(PRLChatDAO::insertMessage(*text(me, group->target(), "to-group", kT0 + 2), *group));
    // A group message whose sender has the group's id is still the group's.
    ASSERT_TRUE(
        PRLChatDAO::insertMessage(*text(std::make_shared<PRLUser>(42), group->target(), "in-group", kT0 + 3), *group));

    PRLMessageFetchClauses all;
    EXPECT_EQ(uuids(PRLChatDAO::selectMessageByClauses(all, *user)),
              (std::vector<std::string>{"to-user", "from-user"}));
    EXPECT_EQ(uuids(PRLChatDAO::selectMessageByClauses(all, *group)),
              (std::vector<std::string>{"to-group", "in-group"}));
    EXPECT_EQ(PRLChatDAO::selectLatestMessageForChat(*user)->uuid(), "from-user");
}

TEST_F(ChatDAO, IdsBeyondDoublePrecisionStillFindTheirChat) {
    const std::uint64_t big = (1ull << 53) + 1;
    auto near = chatWith(std::make_shared<PRLUser>(big));
    auto other = chatWith(std::make_shared<PRLUser>(big + 1));
    ASSERT_TRUE(PRLChatDAO::insertMessage(*text(near->target(), me, "near", kT0), *near));
    ASSERT_TRUE(PRLChatDAO::insertMessage(*text(other->target(), me, "other", kT0), *other));
    EXPECT_EQ(uuids(PRLChatDAO::selectMessageByClauses(PRLMessageFetchClauses{}, *near)),
              std::vector<std::string>{"near"});
    EXPECT_EQ(uuids(PRLChatDAO::selectMessageByClauses(PRLMessageFetchClauses{}, *other)),
              std::vector<std::string>{"other"});
    EXPECT_EQ(PRLChatDAO::selectAllChats()->size(), 2u);
}

// Ids are unsigned 64-bit: one a double cannot hold exactly, and the largest,
// come back from the file as the very receiver and sender they were stored
// with, in both directions of the chat.
TEST_F(ChatDAO, IdsBeyondDoublePrecisionReadBackAsTheyWereStored) {
    for (std::uint64_t id : {(1ull << 53) + 1, (1ull << 63) + 3, ~0ull}) {
        SCOPED_TRACE(id);
        auto chat = chatWith(std::make_shared<PRLUser>(id));
        ASSERT_TRUE(PRLChatDAO::insertMessage(*text(chat->target(), me, "in-" + std::to_string(id), kT0), *chat));
        ASSERT_TRUE(PRLChatDAO::insertMessage(*text(me, chat->target(), "out-" + std::to_string(id), kT0 + 1), *chat));
        auto list = PRLChatDAO::selectMessageByClauses(PRLMessageFetchClauses{}, *chat);
        ASSERT_TRUE(list);
        ASSERT_EQ(uuids(list), (std::vector<std::string>{"in-" + std::to_string(id), "out-" + std::to_string(id)}));
        ASSERT_TRUE((*list)[0]->sender() && (*list)[1]->receiver());
        EXPECT_EQ((*list)[0]->sender()->ID(), id);
        EXPECT_EQ((*list)[0]->receiver()->ID(), kMe);
        EXPECT_EQ((*list)[1]->sender()->ID(), kMe);
        EXPECT_EQ((*list)[1]->receiver()->ID(), id);
    }
}

// The cases run in the C locale and again in one with a decimal comma (a
// time anchor must not be written with it). Another chat of the shard holds a
// message of the same uuid as the anchor, stored first.
TEST_F(ChatDAO, PagesAreTheNewestBeforeTheAnchorOldestFirst) {
    auto chat = chatWith(std::make_shared<PRLUser>(7));
    std::uint64_t neighbour = 8;
    while (PRLChatDAO::dbTable(neighbour) != PRLChatDAO::dbTable(7)) ++neighbour;
    auto near = chatWith(std::make_shared<PRLUser>(neighbour));
    ASSERT_TRUE(PRLChatDAO::insertMessage(*text(near->target(), me, "m5", kT0 + 5), *near));
    for (int i = 0; i < 10; ++i) {
        auto m = text(i % 2 ? me : chat->target(), i % 2 ? chat->target() : me, "m" + std::to_string(i), kT0 + i);
        if (i == 9) m->setMsgType(10001), m->setContent(std::make_shared<PRLAppContent>(10001, PRLData{1}));
        ASSERT_TRUE(PRLChatDAO::insertMessage(*m, *chat));
    }
    struct Case {
        const char* name;
        PRLMessageFetchClauses c;
        std::vector<std::string> want;
    };
    auto clauses = [](std::optional<std::string> uuid, double before, std::uint32_t limit,
                      std::vector<std::int32_t> types = {}) {
        PRLMessageFetchClauses c;
        c.beforeMessageUUID = std::move(uuid);
        c.beforeTimeInterval = before;
        c.limit = limit;
        c.msgTypes = std::move(types);
        return c;
    };
    Case cases[] = {
        {"newest three", clauses(std::nullopt, 0, 3), {"m7", "m8", "m9"}},
        {"before a uuid", clauses("m5", kT0 + 5, 2), {"m3", "m4"}},
        {"up to a time", clauses(std::nullopt, kT0 + 2, 0), {"m0", "m1", "m2"}},
        {"up to a time of two decimals", clauses(std::nullopt, kT0 + 2.999, 0), {"m0", "m1", "m2", "m3"}},
        {"uuid without a time is no anchor", clauses("m5", 0, 2), {"m8", "m9"}},
        {"unknown uuid", clauses("nope", kT0 + 5, 2), {}},
        {"a uuid is a value, not SQL", clauses("x' OR '1'='1", kT0 + 5, 0), {}},
        {"only app contents", clauses(std::nullopt, 0, 0, {10001}), {"m9"}},
    };
    PRLMessageFetchClauses byMessage;
    byMessage.beforeMessage = text(me, chat->target(), "m4", kT0 + 4);
    byMessage.limit = 1;
    auto check = [&](const char* where) {
        for (auto& c : cases)
            EXPECT_EQ(uuids(PRLChatDAO::selectMessageByClauses(c.c, *chat)), c.want) << c.name << ", " << where;
        EXPECT_EQ(uuids(PRLChatDAO::selectMessageByClauses(byMessage, *chat)), std::vector<std::string>{"m3"}) << where;
    };
    check("C locale");
    orvane::testing::CommaLocale comma;
    if (!comma.active()) GTEST_SKIP() << comma.why();
    check("decimal-comma locale");
}

TEST_F(ChatDAO, RemovedMessagesStayAsRowsAndLeaveThePages) {
    auto chat = chatWith(std::make_shared<PRLUser>(7));
    auto m1 = text(me, chat->target(), "a", kT0);
    auto m2 = text(me, chat->target(), "b", kT0 + 1);
    m2->setState(PRLMessageState::make(PRLMessageStateKind::Delivering));
    ASSERT_TRUE(PRLChatDAO::insertMessage(*m1, *chat));
    ASSERT_TRUE(PRLChatDAO::insertMessage(*m2, *chat));
    EXPECT_EQ(uuids(PRLChatDAO::selectPenddingMessageForChat(*chat)), std::vector<std::string>{"b"});

    ASSERT_TRUE(PRLChatDAO::deleteMessageByClauses(PRLMessageRemoveClauses::clausesWithMessage(m2), *chat));
    EXPECT_TRUE(PRLChatDAO::checkMessageExists(*m2, *chat));
    EXPECT_EQ(uuids(PRLChatDAO::selectMessageByClauses(PRLMessageFetchClauses{}, *chat)),
              std::vector<std::string>{"a"});
    EXPECT_EQ(PRLChatDAO::selectLatestMessageForChat(*chat)->uuid(), "a");

    // An update keeps the mark and clears the pending flag with the state.
    m2->setState(PRLMessageState::make(PRLMessageStateKind::Archived));
    ASSERT_TRUE(PRLChatDAO::updateMessage(*m2, *chat));
    EXPECT_EQ(uuids(PRLChatDAO::selectMessageByClauses(PRLMessageFetchClauses{}, *chat)),
              std::vector<std::string>{"a"});
    EXPECT_TRUE(uuids(PRLChatDAO::selectPenddingMessageForChat(*chat)).empty());

    ASSERT_TRUE(PRLChatDAO::deleteMessageByClauses(PRLMessageRemoveClauses::clausesWithMessages({}), *chat));
    EXPECT_EQ(uuids(PRLChatDAO::selectMessageByClauses(PRLMessageFetchClauses{}, *chat)),
              std::vector<std::string>{"a"});
    ASSERT_TRUE(PRLChatDAO::deleteMessageByClauses(PRLMessageRemoveClauses::clausesWithAllMessage(), *chat));
    EXPECT_TRUE(uuids(PRLChatDAO::selectMessageByClauses(PRLMessageFetchClauses{}, *chat)).empty());
    ASSERT_TRUE(PRLChatDAO::dropMessageForChat(*chat));
    EXPECT_FALSE(PRLChatDAO::checkMessageExists(*m1, *chat));
}

TEST_F(ChatDAO, InvalidTimesAreStoredAsNowAndBadRowsAreSkipped) {
    auto chat = chatWith(std::make_shared<PRLUser>(7));
    ASSERT_TRUE(PRLChatDAO::insertMessage(*text(me, chat->target(), "untimed", 0), *chat));
    auto table = PRLChatDAO::messageTableNameForChat(*chat);
    auto list = PRLChatDAO::selectMessageByClauses(PRLMessageFetchClauses{}, *chat);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_TRUE(PRLIsValidTimeInterval(list->front()->timestamp()));
    ASSERT_TRUE(PRLDatabase::updateTable(table, {{"contentStr", std::string("////")}},
                                         PRLWhere{"uuid = ?", {std::string("untimed")}}));
    list = PRLChatDAO::selectMessageByClauses(PRLMessageFetchClauses{}, *chat);
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->empty());
}

TEST_F(ChatDAO, ShardsHaveTheQueryIndexes) {
    auto chat = chatWith(std::make_shared<PRLUser>(7));
    auto table = PRLChatDAO::messageTableNameForChat(*chat);
    EXPECT_EQ(
        count("select count(*) from sqlite_master where type = 'index' and tbl_name = ? and name not like 'sqlite_%'",
              {table}),
        9);
    EXPECT_LT(PRLChatDAO::dbTable(7), PRLChatDAO::kShardCount);
    EXPECT_EQ(PRLChatDAO::dbTable(7), DJBHash("7") & 0x3f);
}

// Every select of a chat's messages is one statement of the database
// object's form over the chat's table: the chat condition and the asked one,
// the asked order, " limit 0,n" when a size is given. A page, the latest
// message and the pending messages each run one, and come back whole.
TEST_F(ChatDAO, SelectsAreOneStatementOverTheChatsTable) {
    auto chat = chatWith(std::make_shared<PRLUser>(7));
    const auto t = PRLChatDAO::messageTableNameForChat(*chat);
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(PRLChatDAO::insertMessage(*text(chat->target(), me, "p" + std::to_string(i), kT0 + i), *chat));
    auto pending = text(me, chat->target(), "p4", kT0 + 4);
    pending->setState(PRLMessageState::make(PRLMessageStateKind::Delivering));
    ASSERT_TRUE(PRLChatDAO::insertMessage(*pending, *chat));
    auto clauses = [](std::optional<std::string> uuid, double before, std::uint32_t limit,
                      std::vector<std::int32_t> types = {}) {
        PRLMessageFetchClauses c;
        c.beforeMessageUUID = std::move(uuid);
        c.beforeTimeInterval = before;
        c.limit = limit;
        c.msgTypes = std::move(types);
        return c;
    };
    const std::string quoted = "\"" + t + "\"";
    const std::string head = "PRLDatabase: db will execute query: SELECT * FROM " + quoted + " WHERE (" +
                             PRLChatDAO::primaryWhereClauseForChatMessages(*chat).clause + ") AND (del_flag ";
    struct Case {
        const char* name;
        std::function<std::size_t()> select;  // the messages it gives
        std::string tail;                     // the statement after the chat condition
        std::size_t rows;
    };
    auto page = [&](PRLMessageFetchClauses c) {
        return [&chat, c] {
            return PRLChatDAO::selectMessageByClauses(c, *chat).value_or(std::vector<PRLMessagePtr>{}).size();
        };
    };
    const Case cases[] = {
        {"newest", page(clauses(std::nullopt, 0, 20)), "<> 1) ORDER BY rowId DESC limit 0,20", 5},
        {"newest two", page(clauses(std::nullopt, 0, 2)), "<> 1) ORDER BY rowId DESC limit 0,2", 2},
        {"every message", page(clauses(std::nullopt, 0, 0)), "<> 1) ORDER BY rowId DESC", 5},
        {"up to a time", page(clauses(std::nullopt, kT0 + 2, 20)),
         "<> 1 AND timestamp <= ?) ORDER BY rowId DESC limit 0,20", 3},
        {"up to a time, one type", page(clauses(std::nullopt, kT0 + 2, 20, {0})),
         "<> 1 AND timestamp <= ? AND msgType in (0)) ORDER BY rowId DESC limit 0,20", 3},
        {"before a uuid", page(clauses("p2", kT0 + 2, 20)),
         "<> 1 AND rowId < (SELECT rowId FROM " + quoted + " WHERE uuid = ? AND (" +
             PRLChatDAO::primaryWhereClauseForChatMessages(*chat).clause + "))) ORDER BY rowId DESC limit 0,20",
         2},
        {"latest", [&] { return std::size_t(PRLChatDAO::selectLatestMessageForChat(*chat) ? 1 : 0); },
         "!= 1) ORDER BY msg_id desc limit 0,1", 1},
    };
    for (const auto& c : cases) {
        orvane::testing::SdkLines sdk;
        const std::size_t got = c.select();
        sdk.stop();
        EXPECT_EQ(got, c.rows) << c.name;
        std::vector<std::string> selects;
        for (const auto& l : sdk.lines())
            if (l.find("db will execute query: ") != std::string::npos) selects.push_back(l);
        EXPECT_EQ(selects, std::vector<std::string>{head + c.tail}) << c.name;
    }
    orvane::testing::SdkLines sdk;
    const auto pendings = PRLChatDAO::selectPenddingMessageForChat(*chat);
    sdk.stop();
    ASSERT_TRUE(pendings);
    EXPECT_EQ(uuids(pendings), std::vector<std::string>{"p4"});
    EXPECT_TRUE(sdk.has("PRLDatabase: db will execute query: SELECT * FROM " + quoted + " WHERE (" +
                        PRLChatDAO::primaryWhereClauseForChatMessages(*chat).clause + ") AND (pendding_flag = 1)"))
        << sdk.lines().back();
}

// A chat still in its own table (message version 3) is named after its
// target, and an app session's type is outside text: every statement on that
// table takes the name as a name, whatever characters the type holds.
TEST_F(ChatDAO, AChatTableNamedByOutsideTextIsOnlyEverAName) {
    auto chat =
        std::make_shared<PRLChat>(PRLAppSession::appSessionWithType("desk \"x\"; DROP TABLE conversation; --", 42));
    chat->setDbVersion(3);
    const auto table = PRLChatDAO::messageTableNameForChat(*chat);
    ASSERT_NE(table.find('"'), std::string::npos);
    auto queue = PRLDatabase::instance().dbQueue();
    ASSERT_TRUE(queue);
    ASSERT_TRUE(queue->database().executeUpdate(PRLChatDAO::createConversationMessageTable(table)));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(PRLChatDAO::insertMessage(*text(me, chat->target(), "s" + std::to_string(i), kT0 + i), *chat)) << i;
    auto first = text(me, chat->target(), "s0", kT0);
    EXPECT_TRUE(PRLChatDAO::checkMessageExists(*first, *chat));
    first->setExtra("edited");
    EXPECT_TRUE(PRLChatDAO::updateMessage(*first, *chat));
    PRLMessageFetchClauses before;
    before.beforeMessageUUID = "s2";
    before.beforeTimeInterval = kT0 + 2;
    EXPECT_EQ(uuids(PRLChatDAO::selectMessageByClauses(before, *chat)), (std::vector<std::string>{"s0", "s1"}));
    EXPECT_TRUE(PRLChatDAO::deleteMessageByClauses(PRLMessageRemoveClauses::clausesWithMessage(first), *chat));
    EXPECT_EQ(uuids(PRLChatDAO::selectMessageByClauses(before, *chat)), (std::vector<std::string>{"s1"}));
    EXPECT_TRUE(PRLChatDAO::dropMessageForChat(*chat));
    EXPECT_FALSE(PRLChatDAO::checkMessageExists(*first, *chat));
    EXPECT_TRUE(queue->database().tableExists("conversation"));
}
