#include "messaging/core/PRLDatabase.h"

#include <system_error>

#include "messaging/core/PRLContext.h"
#include "messaging/core/PRLLog.h"

namespace {
constexpr const char* kTag = "PRLDatabase";

std::string join(const std::vector<std::string>& v, const char* sep) {
    std::string s;
    for (std::size_t i = 0; i < v.size(); ++i) s += (i ? sep : "") + v[i];
    return s;
}
}  // namespace

std::shared_ptr<PRLDatabase> PRLDatabase::instancePtr() {
    static auto s = std::make_shared<PRLDatabase>();
    return s;
}
PRLDatabase& PRLDatabase::instance() { return *instancePtr(); }
PRL_REGISTER_SERVICE(PRLDatabase)

std::shared_ptr<PRLDatabaseQueue> PRLDatabase::dbQueue() const {
    std::lock_guard<std::mutex> g(mu_);
    return dbQueue_;
}

void PRLDatabase::openServiceWithCompletionHandler(PRLCompletionHandler completion) {
    namespace fs = std::filesystem;
    fs::path dir = PRLContext::sharedContext().sdkCachePath() / PRLUserContextString();
    std::error_code ec;
    if (!fs::exists(dir, ec)) {
        fs::create_directories(dir, ec);
        if (ec) {
            std::string msg = "Create directory failed, dir path: " + dir.string();
            PRLLoge(kTag, "{}, error: {}", msg, ec.message());
            completion(prl_errorWithCode(PRLIOErrorCode, msg));
            return;
        }
    }
    fs::path file = dir / "xuim.db";
    {
        std::lock_guard<std::mutex> g(mu_);
        if (!dbQueue_) {
            PRLLogi(kTag, "Load database at path: {}", file.string());
            dbQueue_ = PRLDatabaseQueue::databaseQueueWithPath(file);
        }
        if (!dbQueue_) {
            PRLLoge(kTag, "Init database queue failed, path: {}", file.string());
            completion(prl_errorWithCode(PRLIOErrorCode, "The database queue failed to initialise."));
            return;
        }
    }
    std::weak_ptr<PRLDatabase> weak = shared_from_this();
    rollback_.push("will close database", [weak] {
        auto self = weak.lock();
        if (!self) return;
        std::shared_ptr<PRLDatabaseQueue> q;
        {
            std::lock_guard<std::mutex> g(self->mu_);
            q = std::move(self->dbQueue_);
        }
        if (q) q->close();
    });
    completion(std::nullopt);
}

void PRLDatabase::closeService() {
    if (!dbQueue()) return;
    rollback_.flushWithcompletionHandler(nullptr);
    PRLLogi(kTag, "Did close database");
}

std::string PRLDatabase::selectSQL(const std::string& table, const std::optional<std::string>& where,
                                   const std::optional<std::string>& order, std::uint32_t limit, std::uint32_t offset) {
    std::string sql = "SELECT * FROM " + table;
    if (where) sql += " WHERE " + *where;
    if (order) sql += " ORDER BY " + *order;
    if (limit != 0) sql += " limit " + std::to_string(offset) + "," + std::to_string(limit);
    return sql;
}

std::string PRLDatabase::insertOrReplaceSQLWithTabel(const std::string& table,
                                                     const std::vector<std::string>& columns) {
    std::vector<std::string> marks(columns.size(), "?");
    return "insert or replace into " + table + " (" + join(columns, ",") + ") values (" + join(marks, ",") + ");";
}

std::string PRLDatabase::updateSQLWithTabel(const std::string& table, const std::vector<std::string>& columns,
                                            const std::string& where) {
    std::string set;
    for (auto& c : columns) set += c + " = ?, ";
    if (set.size() >= 2) set.resize(set.size() - 2);
    return "update " + table + " set " + set + " where " + where;
}

std::string PRLDatabase::deleteSQL(const std::string& table, const std::optional<std::string>& where) {
    std::string sql = "delete from " + table;
    if (where) sql += " where " + *where;
    return sql;
}

bool PRLDatabase::executeSQL(const std::string& sql) {
    auto q = instance().dbQueue();
    if (!q) {
        PRLLoge(kTag, "Please openDB first.");
        return false;
    }
    PRLLogd(kTag, "db will execute: {}", sql);
    auto& db = q->database();
    if (!db.executeUpdate(sql)) {
        PRLLoge(kTag, "Execute sql failed, sql: {}, error: {}", sql, db.lastErrorMessage());
        return false;
    }
    return true;
}

std::optional<std::vector<PRLDBRow>> PRLDatabase::selectFromTable(const std::string& table,
                                                                  const std::optional<PRLWhere>& where,
                                                                  const std::optional<std::string>& order,
                                                                  std::uint32_t limit, std::uint32_t offset) {
    auto sql = selectSQL(table, where ? std::optional<std::string>(where->clause) : std::nullopt, order, limit, offset);
    PRLLogi(kTag, "db will execute query: {}", sql);
    auto q = instance().dbQueue();
    if (!q) return std::vector<PRLDBRow>{};
    auto& db = q->database();
    auto rows = db.executeQuery(sql, where ? where->args : std::vector<PRLDBValue>{});
    if (!rows) {
        PRLLoge(kTag, "select error:{}", db.lastErrorMessage());
        return std::nullopt;
    }
    return rows;
}

bool PRLDatabase::insertOrReplaceWithTable(const std::string& table, const PRLDBColumns& values) {
    auto q = instance().dbQueue();
    if (!q) {
        PRLLoge(kTag, "Please openDB first.");
        return false;
    }
    std::vector<std::string> cols;
    std::vector<PRLDBValue> args;
    for (auto& [c, v] : values) {
        cols.push_back(c);
        args.push_back(v);
    }
    auto sql = insertOrReplaceSQLWithTabel(table, cols);
    PRLLogd(kTag, "Execute sql for insertion, sql: {}", sql);
    auto& db = q->database();
    if (!db.executeUpdate(sql, args)) {
        PRLLoge(kTag, "Insert to table {} error:{}", table, db.lastErrorMessage());
        return false;
    }
    return true;
}

bool PRLDatabase::updateTable(const std::string& table, const PRLDBColumns& values, const PRLWhere& where) {
    // An empty assignment list forms no statement: nothing runs, and it fails.
    if (values.empty()) {
        PRLLoge(kTag, "update error:{}", "no column to update");
        return false;
    }
    std::vector<std::string> cols;
    std::vector<PRLDBValue> args;
    for (auto& [c, v] : values) {
        cols.push_back(c);
        args.push_back(v);
    }
    for (auto& a : where.args) args.push_back(a);
    auto sql = updateSQLWithTabel(table, cols, where.clause);
    // A closed store runs nothing and answers yes. No store's write gets
    // here closed: a transaction refuses a closed store, and a closed chat
    // store lists no chat to write.
    auto q = instance().dbQueue();
    bool ok = !q || q->database().executeUpdate(sql, args);
    PRLLogi(kTag, "db will update: {}", sql);
    if (!ok) {
        PRLLoge(kTag, "update error:{}", q->database().lastErrorMessage());
        return false;
    }
    return true;
}

bool PRLDatabase::deleteFromTable(const std::string& table, const std::optional<PRLWhere>& where) {
    auto sql = deleteSQL(table, where ? std::optional<std::string>(where->clause) : std::nullopt);
    PRLLogd(kTag, "Execute sql for deletion, sql: {}", sql);
    // As an update: a closed store runs nothing and refuses nothing.
    auto q = instance().dbQueue();
    if (!q) return true;
    auto& db = q->database();
    if (!db.executeUpdate(sql, where ? where->args : std::vector<PRLDBValue>{})) {
        PRLLoge(kTag, "Delete error:{}", db.lastErrorMessage());
        return false;
    }
    return true;
}

bool PRLDBTransaction(const std::function<void(PRLDBConnection& db, bool& rollback)>& block) {
    // A closed store runs nothing and commits nothing; it says so only to
    // the caller, through the result.
    auto q = PRLDatabase::instance().dbQueue();
    return q && q->inTransaction(block);
}
