// Databases written by earlier versions, made here table by table, brought to
// the current layout: every readable row reaches its chat's shard, ids become
// integers, tables that still hold rows that could not move stay.

#include "StoreFixture.h"
#include "messaging/core/PRLFoundation.h"

namespace {
constexpr double kT0 = 1700000000;

constexpr const char* kOldShard =
    "content_cls_name TEXT NOT NULL, primary_str TEXT NOT NULL UNIQUE, pendding_flag INTEGER default 0, "
    "del_flag INTEGER default 0, receiverId REAL NOT NULL, receiverCls TEXT NOT NULL, senderId REAL NOT NULL, "
    "senderCls TEXT NOT NULL, timestamp REAL NOT NULL, uuid TEXT NOT NULL, msgType INTEGER NOT NULL DEFAULT 2147483647, "
    "contentCls TEXT NOT NULL, contentStr TEXT NOT NULL DEFAULT '', extra TEXT NOT NULL DEFAULT '', "
    "pushContentStr TEXT NOT NULL DEFAULT '', state TEXT NOT NULL, msg_id TEXT NOT NULL";

class Upgrade : public StoreFixture {
protected:
    void exec(const std::string& sql, const std::vector<PRLDBValue>& args = {}) {
        ASSERT_TRUE(db().executeUpdate(sql, args)) << sql << ": " << db().lastErrorMessage();
    }
    void setVersion(std::int64_t v) { prl_syncObject(v, PRLChatDAO::conversationDBVersionKey()); }
    void oldConversation(bool withLatest) {
        exec(std::string("CREATE TABLE conversation (target_id INTEGER NOT NULL, target_cls_name TEXT NOT NULL, ") +
             (withLatest ? "latest_msg BLOB, unread_num INTEGER default 0, timestamp REAL, tags TEXT NOT NULL DEFAULT '', "
                           "priority INTEGER DEFAULT 0, "
                         : "") +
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
    void oldShardRow(const std::string& table, const PRLMessage& m, bool withKv) {
        auto d = m.dbDic();
        if (!withKv) d.erase("kv_extra");
        d["contentCls"] = "PRLTextChatContent";
        std::string cols = "content_cls_name, primary_str", marks = "?, ?";
        std::vector<PRLDBValue> args{std::string("PRLMessage"), *m.uuid()};
        for (auto& [k, v] : d.items()) {
            cols += ", " + k;
            marks += ", ?";
            // Ids go in as floating point, as older versions wrote them.
            if (v.is_number_unsigned()) args.emplace_back(std::in_place_type<double>, double(v.get<std::uint64_t>()));
            else if (v.is_number_integer()) args.emplace_back(std::in_place_type<std::int64_t>, v.get<std::int64_t>());
            else if (v.is_number_float()) args.emplace_back(std::in_place_type<double>, v.get<double>());
            else args.emplace_back(std::in_place_type<std::string>, v.get<std::string>());
        }
        exec("INSERT INTO " + table + " (" + cols + ") VALUES (" + marks + ")", args);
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
        for (auto& m : PRLChatDAO::selectMessageByClauses(PRLMessageFetchClauses{}, *chat).value_or(std::vector<PRLMessagePtr>{})) {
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

TEST_F(Upgrade, VersionTwoPerChatTablesMoveIntoOneShard) {
    auto [a, b] = sameShard();
    oldConversation(false);
    addChat(a, 2);
    addChat(b, 2);
    for (auto id : {a, b}) {
        // Message version 2 tables may still lack the pending flag.
        std::string p = "chat_PRLUser_" + std::to_string(id);
        exec("CREATE TABLE " + p + " (timestamp REAL NOT NULL, content BLOB NOT NULL, content_cls_name TEXT NOT NULL, "
             "extra TEXT NOT NULL DEFAULT '', primary_str TEXT NOT NULL UNIQUE, del_flag INTEGER default 0)");
        auto peer = std::make_shared<PRLUser>(id);
        for (int i = 0; i < 3; ++i) {
            auto m = text(i % 2 ? me : peer, i % 2 ? PRLIdentifiablePtr(peer) : me, std::to_string(id) + "-" + std::to_string(i),
                          kT0 + i, "t" + std::to_string(i));
            auto json = oldJson(*m);
            exec("INSERT INTO " + p + " (timestamp, content, content_cls_name, primary_str) VALUES (?, ?, 'PRLChatMessage', ?)",
                 {kT0 + i, PRLData(json.begin(), json.end()), *m->uuid()});
        }
    }
    // One row of b whose content no longer reads.
    exec("INSERT INTO chat_PRLUser_" + std::to_string(b) + " (timestamp, content, content_cls_name, primary_str) VALUES (?, ?, 'PRLChatMessage', 'lost')",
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
    EXPECT_EQ(idType(PRLChatDAO::messageTableNameForIndex(PRLChatDAO::dbTable(a))), "INTEGER");

    // Running again changes nothing.
    setVersion(2);
    PRLChatDAO::createOrUpdateTables();
    EXPECT_EQ(texts(a), (std::vector<std::string>{"t0", "t1", "t2"}));
}

TEST_F(Upgrade, VersionOneChatTablesAreCarriedOverBeforeTheyGo) {
    oldConversation(false);
    addChat(3000, 1);
    exec("CREATE TABLE prl_chat_conversation_item_PRLUser_3000 (timestamp REAL, content BLOB, contentCls TEXT, extra TEXT, primaryStr TEXT)");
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
    struct Case { std::int64_t dbVersion; int msgVersion; bool withKv; };
    for (Case c : {Case{5, 5, false}, Case{6, 6, true}, Case{7, 6, true}}) {
        SCOPED_TRACE(c.dbVersion);
        for (auto& t : {"conversation", "chat_message_0"}) exec(std::string("DROP TABLE IF EXISTS ") + t);
        for (unsigned i = 0; i < PRLChatDAO::kShardCount; ++i)
            exec("DROP TABLE IF EXISTS " + PRLChatDAO::messageTableNameForIndex(i));
        oldConversation(true);
        auto [a, b] = sameShard();
        auto shard = PRLChatDAO::messageTableNameForIndex(PRLChatDAO::dbTable(a));
        exec("CREATE TABLE " + shard + " (" + kOldShard + (c.withKv ? ", kv_extra TEXT NOT NULL DEFAULT ''" : "") + ")");
        for (auto id : {a, b}) {
            addChat(id, c.msgVersion);
            auto peer = std::make_shared<PRLUser>(id);
            for (int i = 0; i < 4; ++i)
                oldShardRow(shard, *text(peer, me, std::to_string(id) + "/" + std::to_string(i), kT0 + i, "s" + std::to_string(i)), c.withKv);
        }
        setVersion(c.dbVersion);
        PRLChatDAO::createOrUpdateTables();
        EXPECT_EQ(PRLChatDAO::storedDBVersion(), PRLChatDAO::kDBVersion);
        EXPECT_EQ(idType(shard), "INTEGER");
        EXPECT_TRUE(db().columnExists("kv_extra", shard));
        EXPECT_EQ(count("select count(*) from " + shard), 8);
        EXPECT_EQ(count("select count(*) from sqlite_master where type = 'index' and tbl_name = ? and name not like 'sqlite_%'", {shard}), 6);
        for (auto id : {a, b}) {
            EXPECT_EQ(texts(id), (std::vector<std::string>{"s0", "s1", "s2", "s3"}));
            auto chat = chatOf(id);
            ASSERT_TRUE(chat && chat->latestMessage());
            EXPECT_EQ(chat->latestMessage()->uuid(), std::to_string(id) + "/3");
        }
    }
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
