#include "messaging/store/PRLChatDAO.h"

#include <algorithm>

#include "messaging/core/PRLFoundation.h"
#include "messaging/core/PRLLog.h"
#include "messaging/core/PRLUtil.h"
#include "platform/foundation/UserDefaults.h"

namespace {
constexpr const char* kTag = "PRLChatDAO";
constexpr const char* kConversation = "conversation";

// Current message layout, columns in order. Ids are integers so that 64-bit
// ids keep every bit. A uuid is chosen by the sender, so it is unique only
// together with the parties (a unique index, below): chats that share a shard
// may each hold a message with the same uuid.
constexpr const char* kMessageColumns =
    "content_cls_name TEXT NOT NULL, primary_str TEXT NOT NULL, pendding_flag INTEGER default 0, "
    "del_flag INTEGER default 0, receiverId INTEGER NOT NULL, receiverCls TEXT NOT NULL, "
    "senderId INTEGER NOT NULL, senderCls TEXT NOT NULL, timestamp REAL NOT NULL, uuid TEXT NOT NULL, "
    "msgType INTEGER NOT NULL DEFAULT 2147483647, contentCls TEXT NOT NULL, contentStr TEXT NOT NULL DEFAULT '', "
    "extra TEXT NOT NULL DEFAULT '', pushContentStr TEXT NOT NULL DEFAULT '', state TEXT NOT NULL, "
    "msg_id TEXT NOT NULL, kv_extra TEXT NOT NULL DEFAULT ''";
const std::vector<std::string> kMessageColumnNames = {
    "content_cls_name", "primary_str", "pendding_flag",  "del_flag", "receiverId", "receiverCls",
    "senderId",         "senderCls",   "timestamp",      "uuid",     "msgType",    "contentCls",
    "contentStr",       "extra",       "pushContentStr", "state",    "msg_id",     "kv_extra"};

// Per-chat tables of message versions 2 and 3.
constexpr const char* kPerChatColumns =
    "timestamp REAL NOT NULL, content BLOB NOT NULL, content_cls_name TEXT NOT NULL, extra TEXT NOT NULL DEFAULT '', "
    "primary_str TEXT NOT NULL UNIQUE, del_flag INTEGER default 0, pendding_flag INTEGER default 0";

const std::pair<const char*, const char*> kLegacyContentClasses[] = {{"PRLTextChatContent", "PRLTextContent"},
                                                                     {"PRLImageChatContent", "PRLImageContent"},
                                                                     {"PRLAudioChatContent", "PRLAudioContent"}};

std::string currentContentClass(const std::string& cls) {
    for (auto& [from, to] : kLegacyContentClasses)
        if (cls == from) return to;
    return cls;
}

PRLDBValue valueOf(const nlohmann::json& v) {
    if (v.is_number_unsigned()) return std::int64_t(v.get<std::uint64_t>());
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number_float()) return v.get<double>();
    if (v.is_string()) return v.get<std::string>();
    if (v.is_boolean()) return std::int64_t(v.get<bool>());
    return std::monostate{};
}

nlohmann::json jsonOf(const PRLDBValue& v) {
    if (auto i = std::get_if<std::int64_t>(&v)) return *i;
    if (auto d = std::get_if<double>(&v)) return *d;
    if (auto s = std::get_if<std::string>(&v)) return *s;
    if (auto b = std::get_if<std::vector<std::uint8_t>>(&v)) return std::string(b->begin(), b->end());
    return nullptr;
}

bool isUserKind(const std::string& cls) { return cls == "PRLUser" || cls == "PRLMe"; }

PRLWhere both(const PRLWhere& a, const std::optional<PRLWhere>& b) {
    if (!b || b->clause.empty()) return a;
    PRLWhere w{"(" + a.clause + ") AND (" + b->clause + ")", a.args};
    w.args.insert(w.args.end(), b->args.begin(), b->args.end());
    return w;
}

std::string perChatTableName(const PRLChat& chat) {
    return "chat_" + chat.target()->clsString() + "_" + std::to_string(chat.target()->ID());
}

// The table names we build are our own texts, but class texts of app
// sessions carry a type from outside: quote names in statements.
std::string q(const std::string& name) {
    std::string out = "\"";
    for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

void storeVersion(std::int64_t v) { prl_syncObject(v, PRLChatDAO::conversationDBVersionKey()); }

std::vector<PRLMessagePtr> messagesOf(const std::vector<PRLDBRow>& rows) {
    std::vector<PRLMessagePtr> out;
    for (auto& r : rows)
        if (auto m = PRLChatDAO::messageFromDic(r)) out.push_back(std::move(m));
    return out;
}

std::vector<std::string> columnsOf(PRLDBConnection& db, const std::string& table) {
    std::vector<std::string> out;
    if (auto rows = db.executeQuery("select name from pragma_table_info(?)", {table}))
        for (auto& r : *rows)
            if (auto s = std::get_if<std::string>(&r.at("name"))) out.push_back(*s);
    return out;
}

std::string declaredType(PRLDBConnection& db, const std::string& table, const std::string& column) {
    auto rows = db.executeQuery("select type from pragma_table_info(?) where name = ?", {table, column});
    if (!rows || rows->empty()) return {};
    auto s = std::get_if<std::string>(&rows->front().at("type"));
    return s ? *s : std::string();
}

// Indexes on the parties' ids (alone, with the message id, and with the time
// and the page filters) and on the uuid for the anchor lookup. Stores of
// version 10 on users' disks carry every one of them, and open as they are.
void createIndexes(PRLDBConnection& db, const std::string& table) {
    static const std::pair<const char*, const char*> kIndexes[] = {
        {"receiverId", "receiverId"},
        {"senderId", "senderId"},
        {"uuid", "uuid"},
        {"receiverId_msg_id", "receiverId, msg_id"},
        {"senderId_msg_id", "senderId, msg_id"},
        {"receiverId_timestamp", "receiverId, timestamp, receiverCls, senderCls, del_flag, msgType"},
        {"senderId_timestamp", "senderId, timestamp, senderCls, receiverCls, del_flag, msgType"},
    };
    for (auto& [name, cols] : kIndexes)
        db.executeUpdate("CREATE INDEX IF NOT EXISTS " + q(table + "_" + name) + " ON " + q(table) + " (" + cols + ")");
    db.executeUpdate("CREATE UNIQUE INDEX IF NOT EXISTS " + q(table + "_message") + " ON " + q(table) +
                     " (primary_str, receiverId, receiverCls, senderId, senderCls)");
    // Pending messages are few: the scan at open reads only them.
    db.executeUpdate("CREATE INDEX IF NOT EXISTS " + q(table + "_pending") + " ON " + q(table) +
                     " (pendding_flag) WHERE pendding_flag = 1");
}

// A uuid unique in the whole shard, from the table's own declaration.
bool hasShardWideUuid(PRLDBConnection& db, const std::string& table) {
    auto rows = db.executeQuery(
        "select 1 from pragma_index_list(?) l, pragma_index_info(l.name) i where l.origin = 'u' and l.\"unique\" = 1 "
        "and i.name = 'primary_str' and (select count(*) from pragma_index_info(l.name)) = 1",
        {table});
    return rows && !rows->empty();
}

// A shard written while ids were floating point, or while a uuid was unique
// in the whole shard, gets the current layout: the rows are copied with their
// row ids into a table of the current layout before the old one goes. A
// failed copy leaves the old table as it was.
void rebuildToCurrentLayout(PRLDBConnection& db, const std::string& table) {
    if (!db.tableExists(table)) return;
    if (declaredType(db, table, "receiverId") == "INTEGER" && !hasShardWideUuid(db, table)) return;
    auto existing = columnsOf(db, table);
    std::string cols, sel;
    for (auto& c : kMessageColumnNames) {
        if (std::find(existing.begin(), existing.end(), c) == existing.end()) continue;
        cols += ", " + c;
        sel += (c == "receiverId" || c == "senderId") ? ", CAST(" + c + " AS INTEGER)" : ", " + c;
    }
    std::string tmp = table + "_rebuild";
    db.executeUpdate("SAVEPOINT rebuild");
    bool ok =
        db.executeUpdate("DROP TABLE IF EXISTS " + q(tmp)) &&
        db.executeUpdate("CREATE TABLE " + q(tmp) + " (" + kMessageColumns + ")") &&
        db.executeUpdate("INSERT INTO " + q(tmp) + " (rowid" + cols + ") SELECT rowid" + sel + " FROM " + q(table)) &&
        db.executeUpdate("DROP TABLE " + q(table)) &&
        db.executeUpdate("ALTER TABLE " + q(tmp) + " RENAME TO " + q(table));
    if (!ok) {
        PRLLoge(kTag, "Rebuild of {} failed, kept as it is: {}", table, db.lastErrorMessage());
        db.executeUpdate("ROLLBACK TO rebuild");
    }
    db.executeUpdate("RELEASE rebuild");
}
}  // namespace

std::string PRLChatDAO::conversationDBVersionKey() {
    return std::string("prl_chat_conversation_default_key") + "_" + PRLUserContextString();
}

std::int64_t PRLChatDAO::storedDBVersion() {
    return platform::UserDefaults::standardUserDefaults()->integerForKey(conversationDBVersionKey());
}

std::uint32_t PRLChatDAO::dbHash(std::uint64_t targetId) { return DJBHash(std::to_string(targetId)); }

unsigned PRLChatDAO::dbTable(std::uint64_t targetId) { return dbHash(targetId) & 0x3f; }

std::string PRLChatDAO::messageTableNameForIndex(unsigned index) { return "chat_message_" + std::to_string(index); }

std::string PRLChatDAO::messageTableNameForChat(const PRLChat& chat) {
    auto v = chat.dbVersion();
    if (v >= 1 && v <= 3) return perChatTableName(chat);
    return messageTableNameForIndex(dbTable(chat.target()->ID()));
}

PRLWhere PRLChatDAO::primaryWhereClauseForChat(const PRLChat& chat) {
    return {"target_id = ? AND target_cls_name = ?",
            {std::int64_t(chat.target()->ID()), PRLIDFactory::makeClsString(*chat.target())}};
}

// The chat's messages as two conditions: the target receives, the target sends.
static std::pair<PRLWhere, PRLWhere> chatMessageBranches(const PRLChat& chat) {
    auto id = std::int64_t(chat.target()->ID());
    std::string cls = chat.target()->clsString();
    if (isUserKind(cls)) {
        // Between two users: the target is one party and the other is a user.
        static const std::string users = "('PRLUser', 'PRLMe')";
        return {{"receiverId = ? AND receiverCls IN " + users + " AND senderCls IN " + users, {id}},
                {"senderId = ? AND senderCls IN " + users + " AND receiverCls IN " + users, {id}}};
    }
    return {{"receiverId = ? AND receiverCls = ?", {id, cls}}, {"senderId = ? AND senderCls = ?", {id, cls}}};
}

PRLWhere PRLChatDAO::primaryWhereClauseForChatMessages(const PRLChat& chat) {
    auto [r, s] = chatMessageBranches(chat);
    PRLWhere w{"(" + r.clause + ") OR (" + s.clause + ")", r.args};
    w.args.insert(w.args.end(), s.args.begin(), s.args.end());
    return w;
}

PRLMessagePtr PRLChatDAO::messageFromDic(const PRLDBRow& row) {
    nlohmann::json d = nlohmann::json::object();
    for (auto& [k, v] : row) d[k] = jsonOf(v);
    return PRLMessage::initWithDictionary(d);
}

PRLMessagePtr PRLChatDAO::messageFromData(const std::optional<PRLData>& data) {
    return PRLMessage::initWithEncodeData(data);
}

bool PRLChatDAO::checkIsPenddingForMessage(const PRLMessage& m) { return m.state() && m.state()->isPending(); }

PRLDBColumns PRLChatDAO::mappingValuesFromMessage(const PRLMessage& m) {
    PRLDBColumns out{{"content_cls_name", std::string("PRLMessage")}, {"primary_str", m.primaryKeyStr()}};
    auto dic = m.dbDic();
    for (auto& [k, v] : dic.items()) {
        if (k == "timestamp" && !PRLIsValidTimeInterval(v.get<double>())) {
            out.emplace_back(k, PRLCurrentTimestamp());
            continue;
        }
        out.emplace_back(k, valueOf(v));
    }
    out.emplace_back("pendding_flag", std::int64_t(checkIsPenddingForMessage(m) ? 1 : 0));
    return out;
}

// ---- tables ----

bool PRLChatDAO::createConversationTable() {
    return PRLDatabase::executeSQL(
        "CREATE TABLE IF NOT EXISTS conversation (target_id INTEGER NOT NULL, target_cls_name TEXT NOT NULL, "
        "latest_msg BLOB, unread_num INTEGER default 0, timestamp REAL, tags TEXT NOT NULL, priority INTEGER DEFAULT 0, "
        "extra TEXT NOT NULL DEFAULT '', msg_db_ver INTEGER DEFAULT 0, PRIMARY KEY (target_id, target_cls_name))");
}

std::string PRLChatDAO::createConversationMessageTable(const std::string& table) {
    return "CREATE TABLE IF NOT EXISTS " + q(table) + " (" + kMessageColumns + ")";
}

std::string PRLChatDAO::createConversationMessageSql(const PRLChat& chat) {
    return createConversationMessageTable(messageTableNameForChat(chat));
}

bool PRLChatDAO::createMessageTableForChat(const PRLChatPtr& chat) {
    if (!PRLDatabase::executeSQL(createConversationMessageSql(*chat))) return false;
    if (auto queue = PRLDatabase::instance().dbQueue())
        createIndexes(queue->database(), messageTableNameForChat(*chat));
    chat->setDbVersion(kMessageVersion);
    return insertChat(*chat);
}

// ---- chats ----

std::optional<std::vector<PRLChatPtr>> PRLChatDAO::selectAllChats() {
    auto rows =
        PRLDatabase::selectFromTable(kConversation, std::nullopt, "priority desc,timestamp desc", 4294967295u, 0);
    if (!rows || rows->empty()) return std::nullopt;
    std::vector<PRLChatPtr> out;
    for (auto& r : *rows)
        if (auto c = PRLChat::initWithDBDic(r)) out.push_back(std::move(c));
    return out;
}

bool PRLChatDAO::insertChat(const PRLChat& chat) {
    return PRLDatabase::insertOrReplaceWithTable(kConversation, chat.mappingValues());
}

bool PRLChatDAO::checkChatExists(const PRLChat& chat) {
    auto rows = PRLDatabase::selectFromTable(kConversation, primaryWhereClauseForChat(chat), std::nullopt, 1, 0);
    return rows && !rows->empty();
}

bool PRLChatDAO::updateChat(const PRLChat& chat) {
    return PRLDatabase::updateTable(kConversation, chat.mappingValues(), primaryWhereClauseForChat(chat));
}

bool PRLChatDAO::updateExtra(const std::optional<std::string>& extra, const PRLChat& chat) {
    return PRLDatabase::updateTable(kConversation, {{"extra", extra.value_or("")}}, primaryWhereClauseForChat(chat));
}

bool PRLChatDAO::deleteChat(const PRLChat& chat) {
    return PRLDatabase::deleteFromTable(kConversation, primaryWhereClauseForChat(chat));
}

// ---- messages ----

bool PRLChatDAO::dropMessageForChat(const PRLChat& chat) {
    return PRLDatabase::deleteFromTable(q(messageTableNameForChat(chat)), primaryWhereClauseForChatMessages(chat));
}

PRLWhere PRLChatDAO::primaryWhereClauseForChatMessage(const std::string& uuid, const PRLChat& chat) {
    return both(primaryWhereClauseForChatMessages(chat), PRLWhere{"primary_str = ?", {uuid}});
}

bool PRLChatDAO::checkMessageExists(const PRLMessage& m, const PRLChat& chat) {
    auto rows =
        PRLDatabase::selectFromTable(q(messageTableNameForChat(chat)),
                                     primaryWhereClauseForChatMessage(m.primaryKeyStr(), chat), std::nullopt, 1, 0);
    return rows && !rows->empty();
}

bool PRLChatDAO::insertMessage(const PRLMessage& m, const PRLChat& chat) {
    return PRLDatabase::insertOrReplaceWithTable(q(messageTableNameForChat(chat)), mappingValuesFromMessage(m));
}

bool PRLChatDAO::updateMessage(const PRLMessage& m, const PRLChat& chat) {
    PRLDBColumns values{{"content_cls_name", std::string("PRLMessage")},
                        {"pendding_flag", std::int64_t(checkIsPenddingForMessage(m) ? 1 : 0)}};
    const auto dic = m.dbDic();
    for (auto& [k, v] : dic.items()) values.emplace_back(k, valueOf(v));
    return PRLDatabase::updateTable(q(messageTableNameForChat(chat)), values,
                                    primaryWhereClauseForChatMessage(m.primaryKeyStr(), chat));
}

bool PRLChatDAO::deleteMessageByClauses(const PRLMessageRemoveClauses& clauses, const PRLChat& chat) {
    auto [clause, uuids] = clauses.whereCaluseInTable("primary_str");
    PRLWhere sel{clause, {}};
    for (auto& u : uuids) sel.args.push_back(u);
    return PRLDatabase::updateTable(q(messageTableNameForChat(chat)), {{"del_flag", std::int64_t(1)}},
                                    both(primaryWhereClauseForChatMessages(chat), sel));
}

std::optional<std::vector<PRLMessagePtr>> PRLChatDAO::selectMessageForChat(const PRLChat& chat,
                                                                           const std::optional<PRLWhere>& where,
                                                                           const std::optional<std::string>& order,
                                                                           std::uint32_t size) {
    // One select of the chat's rows through the database object: the chat
    // condition and the given one, in the given order, the first size rows.
    auto rows = PRLDatabase::selectFromTable(q(messageTableNameForChat(chat)),
                                             both(primaryWhereClauseForChatMessages(chat), where), order, size, 0);
    if (!rows) return std::nullopt;
    return messagesOf(*rows);
}

PRLMessagePtr PRLChatDAO::selectLatestMessageForChat(const PRLChat& chat) {
    auto list = selectMessageForChat(chat, PRLWhere{"del_flag != 1", {}}, "msg_id desc", 1);
    return list && !list->empty() ? list->front() : nullptr;
}

std::optional<std::vector<PRLMessagePtr>> PRLChatDAO::selectPenddingMessageForChat(const PRLChat& chat) {
    auto list = selectMessageForChat(chat, PRLWhere{"pendding_flag = 1", {}}, std::nullopt, 0);
    if (list) std::reverse(list->begin(), list->end());
    return list;
}

std::optional<std::vector<PRLMessagePtr>> PRLChatDAO::selectMessageByClauses(const PRLDBFetchClauses& clauses,
                                                                             const PRLChat& chat) {
    const auto table = messageTableNameForChat(chat);
    auto list = selectMessageForChat(chat, clauses.whereCaluseInTable(table, primaryWhereClauseForChatMessages(chat)),
                                     clauses.orderByCaluse(), clauses.fetchLimit());
    if (list) std::reverse(list->begin(), list->end());
    return list;
}

// ---- upgrades ----

void PRLChatDAO::createOrUpdateTables() {
    std::int64_t v = storedDBVersion();
    PRLLogi(kTag, "dbVersion: [{} -> {}]", v, kDBVersion);
    auto queue = PRLDatabase::instance().dbQueue();
    if (!queue) {
        PRLLoge(kTag, "Please openDB first.");
        return;
    }
    if (v == 0) {
        if (createConversationTable()) {
            storeVersion(kDBVersion);
        } else {
            PRLLoge(kTag, "Create table {} failed", kConversation);
        }
        return;
    }
    if (v == 1 && !queue->database().tableExists(kConversation)) {
        // Without a chat list the older tables cannot be found: start anew
        // from version 0, which the next open brings to the current one.
        PRLLogi(kTag, "Re-create table({}) for compatible with old version", kConversation);
        storeVersion(0);
        createConversationTable();
        return;
    }
    if (v > 1 && !queue->database().tableExists(kConversation)) {
        // The version is kept outside the file: a file that was set aside
        // (damaged) or removed leaves a new, empty one behind it.
        PRLLogw(kTag, "No table {} in a store of version {}: starting anew", kConversation, v);
        if (createConversationTable())
            storeVersion(kDBVersion);
        else
            PRLLoge(kTag, "Create table {} failed", kConversation);
        return;
    }
    if (v >= 1 && v < kDBVersion) updateTablesFromVersion(v);
}

void PRLChatDAO::updateTablesFromVersion(std::int64_t v) {
    PRLDBTransaction([&](PRLDBConnection& db, bool&) {
        if (v <= 2) {
            for (const char* c : {"latest_msg TEXT", "unread_num INTEGER", "timestamp REAL"})
                db.executeUpdate(std::string("ALTER TABLE conversation ADD COLUMN ") + c + ";");
        }
        if (v <= 3) {
            for (const char* c : {"tags TEXT", "priority INTEGER default 0"})
                db.executeUpdate(std::string("ALTER TABLE conversation ADD COLUMN ") + c + ";");
        }
        if (v <= 4) {
            for (unsigned i = 0; i < kShardCount; ++i)
                db.executeUpdate(createConversationMessageTable(messageTableNameForIndex(i)));
        }
        // Integer ids and the query indexes on every shard there is.
        for (unsigned i = 0; i < kShardCount; ++i) {
            auto t = messageTableNameForIndex(i);
            if (!db.tableExists(t)) continue;
            rebuildToCurrentLayout(db, t);
            createIndexes(db, t);
        }
    });
    auto chats = selectAllChats();
    if (!chats) return;
    for (auto& chat : *chats) updateMessageTableFromChat(chat);
    if (v <= 4) {
        PRLDBTransaction([&](PRLDBConnection& db, bool&) {
            for (auto& chat : *chats) {
                PRLChat old(chat->target());
                old.setDbVersion(3);
                auto p = perChatTableName(old);
                if (!db.tableExists(p)) continue;
                // Rows that did not reach the shard (their content no longer
                // reads) keep their table.
                auto left = db.executeQuery("SELECT COUNT(*) AS n FROM " + q(p) +
                                            " WHERE primary_str NOT IN (SELECT primary_str FROM " +
                                            q(messageTableNameForChat(*chat)) + ")");
                auto n = left && !left->empty() ? std::get_if<std::int64_t>(&left->front().at("n")) : nullptr;
                if (!n || *n != 0) {
                    PRLLoge(kTag, "Kept table {}: {} rows could not be moved", p, n ? *n : -1);
                    continue;
                }
                db.executeUpdate("DROP TABLE IF EXISTS " + q(p));
            }
        });
    }
    PRLLogi(kTag, "Finish update chat DB");
    storeVersion(kDBVersion);
}

void PRLChatDAO::updateMessageTableFromChat(const PRLChatPtr& chat) {
    PRLDBTransaction([&](PRLDBConnection& db, bool&) {
        auto cv = chat->dbVersion();
        PRLChat perChat(chat->target());
        perChat.setDbVersion(3);
        const std::string p = perChatTableName(perChat);
        const std::string s = messageTableNameForIndex(dbTable(chat->target()->ID()));
        if (cv == 1) {
            // The oldest layout: one table per chat named by the class without
            // its session type; carried into the per-chat layout and dropped
            // only once its rows are there.
            std::string cls = chat->target()->clsString();
            if (auto us = cls.find('_'); us != std::string::npos) cls.resize(us);
            std::string old = "prl_chat_conversation_item_" + cls + "_" + std::to_string(chat->target()->ID());
            db.executeUpdate("CREATE TABLE IF NOT EXISTS " + q(p) + " (" + kPerChatColumns + ")");
            if (db.tableExists(old)) {
                bool copied = db.executeUpdate(
                    "INSERT OR REPLACE INTO " + q(p) +
                    " (timestamp, content, content_cls_name, extra, primary_str) SELECT timestamp, content, "
                    "REPLACE(contentCls, 'PRLTextChatMessage', 'PRLChatMessage'), extra, primaryStr FROM " +
                    q(old));
                if (copied)
                    db.executeUpdate("DROP TABLE IF EXISTS " + q(old));
                else
                    PRLLoge(kTag, "Copy of {} failed, kept: {}", old, db.lastErrorMessage());
            }
            cv = 2;
        }
        if (cv == 2) {
            if (!db.columnExists("pendding_flag", p))
                db.executeUpdate("ALTER TABLE " + q(p) + " ADD COLUMN pendding_flag INTEGER default 0");
            db.executeUpdate("UPDATE " + q(p) +
                             " SET content_cls_name = 'PRLMessage' WHERE content_cls_name = 'PRLChatMessage'");
        }
        if (cv == 2 || cv == 3) {
            PRLLogi(kTag, "Msg moving from [{} -> {}]", p, s);
            db.executeUpdate(createConversationMessageTable(s));
            createIndexes(db, s);
            auto rows = db.executeQuery("SELECT * FROM " + q(p));
            for (auto& row : rows.value_or(std::vector<PRLDBRow>{})) {
                PRLDBColumns values;
                for (const char* c : {"content_cls_name", "primary_str", "pendding_flag", "del_flag"})
                    if (auto it = row.find(c); it != row.end()) values.emplace_back(c, it->second);
                PRLData content;
                if (auto it = row.find("content"); it != row.end()) {
                    if (auto b = std::get_if<std::vector<std::uint8_t>>(&it->second))
                        content = *b;
                    else if (auto t = std::get_if<std::string>(&it->second))
                        content.assign(t->begin(), t->end());
                }
                // Old rows name their content by older class names: read
                // them under the current names so their type is found.
                PRLMessagePtr m;
                if (auto j = prl_dicWithJSONData(content); j && j->is_object()) {
                    if (auto it = j->find("contentCls"); it != j->end() && it->is_string())
                        *it = currentContentClass(it->get<std::string>());
                    m = PRLMessage::initWithDictionary(*j);
                }
                if (!m) {
                    auto key = row.count("primary_str") ? std::get_if<std::string>(&row.at("primary_str")) : nullptr;
                    PRLLoge(kTag, "Row {} of {} does not read and stays there", key ? *key : std::string(), p);
                    continue;
                }
                const auto dic = m->dbDic();
                for (auto& [k, v] : dic.items()) values.emplace_back(k, valueOf(v));
                std::string cols, marks;
                std::vector<PRLDBValue> args;
                for (auto& [k, v] : values) {
                    cols += (cols.empty() ? "" : ", ") + k;
                    marks += marks.empty() ? "?" : ", ?";
                    args.push_back(v);
                }
                db.executeUpdate("INSERT OR REPLACE INTO " + q(s) + " (" + cols + ") VALUES (" + marks + ")", args);
            }
        }
        if (cv >= 2 && cv <= 5) {
            // Older rows of this chat are in its shard by now.
            const std::string& t = s;
            if (cv <= 4) {
                db.executeUpdate("ALTER TABLE " + q(t) + " ADD COLUMN msgType INTEGER NOT NULL DEFAULT 2147483647;");
                for (auto& [from, to] : kLegacyContentClasses)
                    db.executeUpdate("UPDATE " + q(t) + " SET contentCls = ? WHERE contentCls = ?",
                                     {std::string(to), std::string(from)});
                for (auto& [type, cls] : PRLContent::typeToContentClass())
                    db.executeUpdate("UPDATE " + q(t) + " SET msgType = ? WHERE contentCls = ?",
                                     {std::int64_t(type), cls});
                db.executeUpdate("UPDATE " + q(t) + " SET primary_str = uuid;");
            }
            if (!db.columnExists("kv_extra", t))
                db.executeUpdate("ALTER TABLE " + q(t) + " ADD COLUMN kv_extra TEXT NOT NULL DEFAULT ''");
        }
        chat->setDbVersion(kMessageVersion);
        auto latest = selectLatestMessageForChat(*chat);
        chat->setLatestMessage(latest);
        chat->setTimestamp(latest ? latest->timestamp() : 0);
        updateChat(*chat);
    });
}
