// Databases written by earlier versions, made here table by table, brought to
// the current layout: every readable row reaches its chat's shard, ids become
// integers, tables that still hold rows that could not move stay.

#include <cstring>

#include "StoreFixture.h"
#include "messaging/core/PRLFoundation.h"

namespace {
constexpr double kT0 = 1700000000;

// Shards before integer ids; message version 4 had no type column yet.
std::string oldShard(bool withType) {
    return std::string(
               "content_cls_name TEXT NOT NULL, primary_str TEXT NOT NULL UNIQUE, pendding_flag INTEGER default 0, "
               "del_flag INTEGER default 0, receiverId REAL NOT NULL, receiverCls TEXT NOT NULL, senderId REAL NOT NULL, "
               "senderCls TEXT NOT NULL, timestamp REAL NOT NULL, uuid TEXT NOT NULL, ") +
           (withType ? "msgType INTEGER NOT NULL DEFAULT 2147483647, " : "") +
           "contentCls TEXT NOT NULL, contentStr TEXT NOT NULL DEFAULT '', extra TEXT NOT NULL DEFAULT '', "
           "pushContentStr TEXT NOT NULL DEFAULT '', state TEXT NOT NULL, msg_id TEXT NOT NULL";
}
const std::string kOldShard = oldShard(true);

class Upgrade : public StoreFixture {
protected:
    void exec(const std::string& sql, const std::vector<PRLDBValue>& args = {}) {
        ASSERT_TRUE(db().executeUpdate(sql, args)) << sql << ": " << db().lastErrorMessage();
    }
    void setVersion(std::int64_t v) { prl_syncObject(v, PRLChatDAO::conversationDBVersionKey()); }
    // The chat table as database version 2 (false) or 4 and later (true) left it.
    void oldConversation(bool withLatest) { conversationOfVersion(withLatest ? 4 : 2); }
    void conversationOfVersion(int v) {
        exec(std::string("CREATE TABLE conversation (target_id INTEGER NOT NULL, target_cls_name TEXT NOT NULL, ") +
             (v >= 3 ? "latest_msg BLOB, unread_num INTEGER default 0, timestamp REAL, " : "") +
             (v >= 4 ? "tags TEXT NOT NULL DEFAULT '', priority INTEGER DEFAULT 0, " : "") +
             "extra TEXT NOT NULL DEFAULT '', msg_db_ver INTEGER DEFAULT 0, PRIMARY KEY (target_id, target_cls_name))");
    }
    void addChat(std::uint64_t id, int msgVersion) {
        exec("INSERT INTO conversation (target_id, target_cls_name, msg_db_ver) VALUES (?, 'PRLUser', ?)",
             {std::int64_t(id), std::int64_t(msgVersion)});
    }
    // The JSON form as older versions wrote it: old class names, no type.
    static std::string oldJson(const PRLMessage& m) {
        auto j = m.jsonDic();
        j["contentCls"] = "PRLTextChatContent";
        j.erase("msgType");
        j["state"]["stateCls"] = "PRLChatMessageStateArchived";
        return j.dump();
    }
    void oldShardRow(const std::string& table, const PRLMessage& m, bool withKv, bool withType = true,
                     std::optional<std::string> key = std::nullopt) {
        auto d = m.dbDic();
        if (!withKv) d.erase("kv_extra");
        if (!withType) d.erase("msgType");
        d["contentCls"] = "PRLTextChatContent";
        std::string cols = "content_cls_name, primary_str", marks = "?, ?";
        std::vector<PRLDBValue> args{std::string("PRLMessage"), key.value_or(*m.uuid())};
        for (auto& [k, v] : d.items()) {
            cols += ", " + k;
            marks += ", ?";
            // Ids go in as floating point, as older versions wrote them.
            if (v.is_number_unsigned())
                args.emplace_back(std::in_place_type<double>, double(v.get<std::uint64_t>()));
            else if (v.is_number_integer())
                args.emplace_back(std::in_place_type<std::int64_t>, v.get<std::int64_t>());
            else if (v.is_number_float())
                args.emplace_back(std::in_place_type<double>, v.get<double>());
            else
                args.emplace_back(std::in_place_type<std::string>, v.get<std::string>());
        }
        exec("INSERT INTO " + table + " (" + cols + ") VALUES (" + marks + ")", args);
    }
    // A per-chat table of message version 2 (no pending flag yet) or 3, and
    // one of its rows in the older JSON form.
    std::string perChatTable(std::uint64_t id, int msgVersion) {
        std::string p = "chat_PRLUser_" + std::to_string(id);
        exec("CREATE TABLE " + p +
             " (timestamp REAL NOT NULL, content BLOB NOT NULL, content_cls_name TEXT NOT NULL, "
             "extra TEXT NOT NULL DEFAULT '', primary_str TEXT NOT NULL UNIQUE, del_flag INTEGER default 0" +
             std::string(msgVersion >= 3 ? ", pendding_flag INTEGER default 0" : "") + ")");
        return p;
    }
    void perChatRow(const std::string& p, const PRLMessage& m, const std::string& cls) {
        auto json = oldJson(m);
        exec("INSERT INTO " + p + " (timestamp, content, content_cls_name, primary_str) VALUES (?, ?, ?, ?)",
             {m.timestamp(), PRLData(json.begin(), json.end()), cls, *m.uuid()});
    }
    void dropAllTables() {
        auto rows =
            db().executeQuery("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
        for (auto& r : rows.value_or(std::vector<PRLDBRow>{}))
            exec("DROP TABLE \"" + std::get<std::string>(r.at("name")) + "\"");
    }
    PRLChatPtr chatOf(std::uint64_t id) {
        for (auto& c : PRLChatDAO::selectAllChats().value_or(std::vector<PRLChatPtr>{}))
            if (c->target()->ID() == id) return c;
        return nullptr;
    }
    std::vector<std::string> texts(std::uint64_t id) {
        std::vector<std::string> out;
        auto chat = chatOf(id);
        if (!chat) return out;
        for (auto& m : PRLChatDAO::selectMessageByClauses(PRLMessageFetchClauses{}, *chat)
                           .value_or(std::vector<PRLMessagePtr>{})) {
            auto t = std::dynamic_pointer_cast<PRLTextContent>(m->content());
            out.push_back(t ? t->text() : "<" + m->content()->kind() + ">");
        }
        return out;
    }
    bool table(const std::string& name) { return db().tableExists(name); }
    std::string idType(const std::string& t) {
        auto rows = db().executeQuery("select type from pragma_table_info(?) where name = 'receiverId'", {t});
        return rows && !rows->empty() ? std::get<std::string>(rows->front().at("type")) : "";
    }
    // The i-th of a back-and-forth between a peer and me, at kT0 + i.
    PRLMessagePtr exchanged(std::uint64_t id, int i, const std::string& prefix) {
        auto peer = std::make_shared<PRLUser>(id);
        return text(i % 2 ? me : PRLIdentifiablePtr(peer), i % 2 ? PRLIdentifiablePtr(peer) : me,
                    std::to_string(id) + "-" + std::to_string(i), kT0 + i, prefix + std::to_string(i));
    }
    // Two user ids in one shard.
    static std::pair<std::uint64_t, std::uint64_t> sameShard() {
        for (std::uint64_t b = 2001;; ++b)
            if (PRLChatDAO::dbTable(b) == PRLChatDAO::dbTable(2000)) return {2000, b};
    }
    PRLUserPtr me = std::make_shared<PRLUser>(kMe);
};
}  // namespace

TEST_F(Upgrade, FreshDatabaseGetsTheChatTableAndTheCurrentVersion) {
    PRLChatDAO::createOrUpdateTables();
    EXPECT_TRUE(table("conversation"));
    EXPECT_EQ(PRLChatDAO::storedDBVersion(), PRLChatDAO::kDBVersion);
}

// Version 1 without a chat list starts anew in two opens: the first one
// creates the list and goes back to version 0, the second reaches the current.
TEST_F(Upgrade, VersionOneWithoutAChatListStartsAgainFromZero) {
    setVersion(1);
    PRLChatDAO::createOrUpdateTables();
    EXPECT_TRUE(table("conversation"));
    EXPECT_EQ(PRLChatDAO::storedDBVersion(), 0);
    PRLChatDAO::createOrUpdateTables();
    EXPECT_EQ(PRLChatDAO::storedDBVersion(), PRLChatDAO::kDBVersion);
}

TEST_F(Upgrade, VersionTwoPerChatTablesMoveIntoOneShard) {
    auto [a, b] = sameShard();
    oldConversation(false);
    addChat(a, 2);
    addChat(b, 2);
    for (auto id : {a, b}) {
        // Message version 2 tables may still lack the pending flag.
        std::string p = perChatTable(id, 2);
        for (int i = 0; i < 3; ++i) perChatRow(p, *exchanged(id, i, "t"), "PRLChatMessage");
    }
    // One row of b whose content no longer reads.
    exec("INSERT INTO chat_PRLUser_" + std::to_string(b) +
             " (timestamp, content, content_cls_name, primary_str) VALUES (?, ?, 'PRLChatMessage', 'lost')",
         {kT0, PRLData{'{', '}'}});
    setVersion(2);

    PRLChatDAO::createOrUpdateTables();
    EXPECT_EQ(PRLChatDAO::storedDBVersion(), PRLChatDAO::kDBVersion);
    for (auto id : {a, b}) {
        EXPECT_EQ(texts(id), (std::vector<std::string>{"t0", "t1", "t2"})) << id;
        auto chat = chatOf(id);
        ASSERT_TRUE(chat && chat->latestMessage());
        EXPECT_EQ(chat->dbVersion(), PRLChatDAO::kMessageVersion);
        EXPECT_EQ(chat->latestMessage()->msgType(), 0);
        EXPECT_EQ(chat->timestamp(), kT0 + 2);
    }
    EXPECT_FALSE(table("chat_PRLUser_" + std::to_string(a)));
    // The table with a row that could not move is kept with it.
    EXPECT_TRUE(table("chat_PRLUser_" + std::to_string(b)));
    EXPECT_EQ(count("select count(*) from chat_PRLUser_" + std::to_string(b) + " where primary_str = 'lost'"), 1);
    EXPECT_EQ(idType(PRLChatDAO::messageTableNameForIndex(PRLChatDAO::dbTable(a))), "INTEGER");

    // Running again changes nothing.
    setVersion(2);
    PRLChatDAO::createOrUpdateTables();
    EXPECT_EQ(texts(a), (std::vector<std::string>{"t0", "t1", "t2"}));
}

TEST_F(Upgrade, VersionOneChatTablesAreCarriedOverBeforeTheyGo) {
    oldConversation(false);
    addChat(3000, 1);
    exec(
        "CREATE TABLE prl_chat_conversation_item_PRLUser_3000 (timestamp REAL, content BLOB, contentCls TEXT, extra TEXT, primaryStr TEXT)");
    auto peer = std::make_shared<PRLUser>(3000);
    for (int i = 0; i < 2; ++i) {
        auto m = text(peer, me, "v1-" + std::to_string(i), kT0 + i, "old" + std::to_string(i));
        auto json = oldJson(*m);
        exec("INSERT INTO prl_chat_conversation_item_PRLUser_3000 VALUES (?, ?, 'PRLTextChatMessage', '', ?)",
             {kT0 + i, PRLData(json.begin(), json.end()), *m->uuid()});
    }
    setVersion(1);
    PRLChatDAO::createOrUpdateTables();
    EXPECT_EQ(PRLChatDAO::storedDBVersion(), PRLChatDAO::kDBVersion);
    EXPECT_EQ(texts(3000), (std::vector<std::string>{"old0", "old1"}));
    EXPECT_FALSE(table("prl_chat_conversation_item_PRLUser_3000"));
    EXPECT_FALSE(table("chat_PRLUser_3000"));
}

TEST_F(Upgrade, ShardVersionsFiveToSevenGetExtrasIntegerIdsAndIndexes) {
    struct Case {
        std::int64_t dbVersion;
        int msgVersion;
        bool withKv;
    };
    for (Case c : {Case{5, 5, false}, Case{6, 6, true}, Case{7, 6, true}}) {
        SCOPED_TRACE(c.dbVersion);
        for (auto& t : {"conversation", "chat_message_0"}) exec(std::string("DROP TABLE IF EXISTS ") + t);
        for (unsigned i = 0; i < PRLChatDAO::kShardCount; ++i)
            exec("DROP TABLE IF EXISTS " + PRLChatDAO::messageTableNameForIndex(i));
        oldConversation(true);
        auto [a, b] = sameShard();
        auto shard = PRLChatDAO::messageTableNameForIndex(PRLChatDAO::dbTable(a));
        exec("CREATE TABLE " + shard + " (" + kOldShard + (c.withKv ? ", kv_extra TEXT NOT NULL DEFAULT ''" : "") +
             ")");
        for (auto id : {a, b}) {
            addChat(id, c.msgVersion);
            auto peer = std::make_shared<PRLUser>(id);
            for (int i = 0; i < 4; ++i)
                oldShardRow(
                    shard,
                    *text(peer, me, std::to_string(id) + "/" + std::to_string(i), kT0 + i, "s" + std::to_string(i)),
                    c.withKv);
        }
        setVersion(c.dbVersion);
        PRLChatDAO::createOrUpdateTables();
        EXPECT_EQ(PRLChatDAO::storedDBVersion(), PRLChatDAO::kDBVersion);
        EXPECT_EQ(idType(shard), "INTEGER");
        EXPECT_TRUE(db().columnExists("kv_extra", shard));
        EXPECT_EQ(count("select count(*) from " + shard), 8);
        EXPECT_EQ(
            count(
                "select count(*) from sqlite_master where type = 'index' and tbl_name = ? and name not like 'sqlite_%'",
                {shard}),
            9);
        for (auto id : {a, b}) {
            EXPECT_EQ(texts(id), (std::vector<std::string>{"s0", "s1", "s2", "s3"}));
            auto chat = chatOf(id);
            ASSERT_TRUE(chat && chat->latestMessage());
            EXPECT_EQ(chat->latestMessage()->uuid(), std::to_string(id) + "/3");
        }
    }
}

// Databases left at version 3 (a chat table without tags and priority, chats
// in per-chat tables of message version 3) and at version 4 (shards made; a
// chat still in its own table beside one already in the shard, whose rows have
// no type column, older content names and keys that are not their uuids).
// Every message of both chats is read back from their common shard.
TEST_F(Upgrade, VersionsThreeAndFourKeepEveryMessage) {
    struct Case {
        std::int64_t dbVersion;
        int msgA, msgB;
    };
    for (Case c : {Case{3, 3, 3}, Case{4, 3, 4}, Case{4, 4, 4}}) {
        SCOPED_TRACE(::testing::Message() << "db " << c.dbVersion << ", chats " << c.msgA << " and " << c.msgB);
        dropAllTables();
        conversationOfVersion(int(c.dbVersion));
        auto [a, b] = sameShard();
        const auto shard = PRLChatDAO::messageTableNameForIndex(PRLChatDAO::dbTable(a));
        if (c.msgA == 4 || c.msgB == 4) exec("CREATE TABLE " + shard + " (" + oldShard(false) + ")");
        for (auto [id, v] : {std::pair{a, c.msgA}, std::pair{b, c.msgB}}) {
            addChat(id, v);
            const std::string p = v == 3 ? perChatTable(id, 3) : "";
            for (int i = 0; i < 3; ++i) {
                auto m = exchanged(id, i, "m");
                if (v == 3)
                    perChatRow(p, *m, "PRLMessage");
                else
                    oldShardRow(shard, *m, false, false, "key-" + *m->uuid());
            }
        }
        setVersion(c.dbVersion);

        PRLChatDAO::createOrUpdateTables();
        EXPECT_EQ(PRLChatDAO::storedDBVersion(), PRLChatDAO::kDBVersion);
        EXPECT_TRUE(db().columnExists("tags", "conversation"));
        EXPECT_TRUE(db().columnExists("priority", "conversation"));
        EXPECT_EQ(idType(shard), "INTEGER");
        EXPECT_EQ(count("select count(*) from " + shard), 6);
        EXPECT_EQ(count("select count(*) from " + shard +
                        " where primary_str = uuid and msgType = 0 and contentCls = 'PRLTextContent'"),
                  6);
        for (auto id : {a, b}) {
            EXPECT_EQ(texts(id), (std::vector<std::string>{"m0", "m1", "m2"})) << id;
            EXPECT_FALSE(table("chat_PRLUser_" + std::to_string(id))) << id;
            auto chat = chatOf(id);
            ASSERT_TRUE(chat && chat->latestMessage()) << id;
            EXPECT_EQ(chat->dbVersion(), PRLChatDAO::kMessageVersion);
            EXPECT_EQ(chat->latestMessage()->uuid(), std::to_string(id) + "-2");
            EXPECT_EQ(chat->timestamp(), kT0 + 2);
        }
    }
}

// A database of version 8 (integer ids, shards without the time indexes)
// gets the time indexes on every shard there is, rows untouched.
TEST_F(Upgrade, VersionEightShardsGetTheTimeIndexes) {
    PRLChatDAO::createOrUpdateTables();
    const std::uint64_t a = sameShard().first;
    std::vector<std::string> shards;
    for (auto id : {a, std::uint64_t(3)}) {
        auto chat = std::make_shared<PRLChat>(std::make_shared<PRLUser>(id));
        ASSERT_TRUE(PRLChatDAO::createMessageTableForChat(chat));
        const auto shard = PRLChatDAO::messageTableNameForChat(*chat);
        shards.push_back(shard);
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(PRLChatDAO::insertMessage(*exchanged(id, i, "v8-"), *chat));
        for (auto* which : {"_receiverId_timestamp", "_senderId_timestamp"})
            exec("DROP INDEX \"" + shard + which + "\"");
    }
    setVersion(8);
    PRLChatDAO::createOrUpdateTables();
    EXPECT_EQ(PRLChatDAO::storedDBVersion(), PRLChatDAO::kDBVersion);
    for (auto& shard : shards)
        EXPECT_EQ(
            count(
                "select count(*) from sqlite_master where type = 'index' and tbl_name = ? and name like '%_timestamp'",
                {shard}),
            2)
            << shard;
    for (auto id : {a, std::uint64_t(3)})
        EXPECT_EQ(texts(id), (std::vector<std::string>{"v8-0", "v8-1", "v8-2"})) << id;
}

// A database of version 9 (a uuid unique in the whole shard): its shards are
// rebuilt with the rows they hold, after which two chats of one shard each
// keep a message of the same uuid.
TEST_F(Upgrade, VersionNineShardsLetChatsShareAUuid) {
    PRLChatDAO::createOrUpdateTables();
    auto [a, b] = sameShard();
    const auto shard = PRLChatDAO::messageTableNameForIndex(PRLChatDAO::dbTable(a));
    std::string layout = kOldShard + ", kv_extra TEXT NOT NULL DEFAULT ''";
    for (auto* id : {"receiverId", "senderId"})
        layout.replace(layout.find(std::string(id) + " REAL"), std::strlen(id) + 5, std::string(id) + " INTEGER");
    exec("CREATE TABLE " + shard + " (" + layout + ")");
    std::vector<PRLChatPtr> chats;
    for (auto id : {a, b}) {
        auto chat = std::make_shared<PRLChat>(std::make_shared<PRLUser>(id));
        ASSERT_TRUE(PRLChatDAO::createMessageTableForChat(chat));
        chats.push_back(chat);
    }
    ASSERT_TRUE(PRLChatDAO::insertMessage(*exchanged(a, 0, "a-"), *chats[0]));
    setVersion(9);
    PRLChatDAO::createOrUpdateTables();
    EXPECT_EQ(PRLChatDAO::storedDBVersion(), PRLChatDAO::kDBVersion);
    EXPECT_EQ(texts(a), (std::vector<std::string>{"a-0"}));
    auto peerB = std::make_shared<PRLUser>(b);
    ASSERT_TRUE(PRLChatDAO::insertMessage(*text(peerB, me, std::to_string(a) + "-0", kT0, "b-0"), *chats[1]));
    EXPECT_EQ(texts(a), (std::vector<std::string>{"a-0"}));
    EXPECT_EQ(texts(b), (std::vector<std::string>{"b-0"}));
}

TEST_F(Upgrade, WithoutChatsTheVersionWaitsAndAFailedCreateKeepsZero) {
    oldConversation(true);
    setVersion(6);
    PRLChatDAO::createOrUpdateTables();
    EXPECT_EQ(PRLChatDAO::storedDBVersion(), 6);

    exec("DROP TABLE conversation");
    exec("PRAGMA query_only = 1");
    setVersion(0);
    PRLChatDAO::createOrUpdateTables();
    EXPECT_EQ(PRLChatDAO::storedDBVersion(), 0);
    exec("PRAGMA query_only = 0");
    PRLChatDAO::createOrUpdateTables();
    EXPECT_EQ(PRLChatDAO::storedDBVersion(), PRLChatDAO::kDBVersion);
}

// A store this version wrote (version 10: integer ids, a uuid unique within
// its chat, the shards' indexes) opens again as it is: same version, same
// tables and indexes, every message of every chat in its place, ids beyond
// double precision and a uuid two chats of one shard share included.
TEST_F(Upgrade, AStoreAtVersionTenOpensAgainAsItIs) {
    PRLChatDAO::createOrUpdateTables();
    ASSERT_EQ(PRLChatDAO::storedDBVersion(), 10);
    auto [a, b] = sameShard();
    const std::uint64_t big = (std::uint64_t(1) << 53) + 1;
    for (auto id : {a, b, big}) {
        auto chat = std::make_shared<PRLChat>(std::make_shared<PRLUser>(id));
        ASSERT_TRUE(PRLChatDAO::insertChat(*chat));
        ASSERT_TRUE(PRLChatDAO::createMessageTableForChat(chat));
        auto peer = std::make_shared<PRLUser>(id);
        ASSERT_TRUE(PRLChatDAO::insertMessage(*text(peer, me, "shared", kT0, "first"), *chat));
        ASSERT_TRUE(PRLChatDAO::insertMessage(*exchanged(id, 1, "next-"), *chat));
    }
    const std::string schemaQuery =
        "select type || ' ' || name || ' ' || ifnull(sql, '') as s from sqlite_master "
        "where name not like 'sqlite_%' order by name";
    auto schema = [&] {
        std::vector<std::string> out;
        for (auto& r : db().executeQuery(schemaQuery).value_or(std::vector<PRLDBRow>{}))
            out.push_back(std::get<std::string>(r.at("s")));
        return out;
    };
    const auto before = schema();
    const auto shard = PRLChatDAO::messageTableNameForIndex(PRLChatDAO::dbTable(a));
    ASSERT_EQ(count("select count(*) from sqlite_master where type = 'index' and tbl_name = ? and name not like "
                    "'sqlite_%'",
                    {shard}),
              9);

    reopen();
    PRLChatDAO::createOrUpdateTables();
    EXPECT_EQ(PRLChatDAO::storedDBVersion(), 10);
    EXPECT_EQ(schema(), before);
    for (auto id : {a, b, big}) {
        EXPECT_EQ(texts(id), (std::vector<std::string>{"first", "next-1"})) << id;
        ASSERT_TRUE(chatOf(id)) << id;
    }
}
