#include "messaging/core/PRLDatabaseQueue.h"

#include <chrono>
#include <ctime>
#include <system_error>

#include "messaging/core/PRLLog.h"

namespace {
struct LastError {
    int code = SQLITE_OK;
    std::string message;
};
// The outcome of this thread's last statement.
thread_local LastError tlsLastError;
}  // namespace

// ---- connection ----

int PRLDBConnection::lastErrorCode() const { return tlsLastError.code; }
std::string PRLDBConnection::lastErrorMessage() const { return tlsLastError.message; }

void PRLDBConnection::noteError() {
    tlsLastError.code = sqlite3_errcode(db_);
    tlsLastError.message = sqlite3_errmsg(db_);
}

// Statements are prepared once and kept, reset after each use (so none is
// left running to hold a table), for the few hundred texts the stores use.
sqlite3_stmt* PRLDBConnection::prepare(const std::string& sql, const std::vector<PRLDBValue>& args) {
    tlsLastError = {};
    if (!db_) {
        tlsLastError = {SQLITE_MISUSE, "database is closed"};
        return nullptr;
    }
    sqlite3_stmt* st = nullptr;
    if (auto it = statements_.find(sql); it != statements_.end()) {
        st = it->second;
    } else {
        if (sqlite3_prepare_v2(db_, sql.c_str(), int(sql.size()), &st, nullptr) != SQLITE_OK || !st) {
            noteError();
            if (st) sqlite3_finalize(st);
            return nullptr;
        }
        if (statements_.size() >= kKeptStatements) finalizeStatements();
        statements_.emplace(sql, st);
    }
    if (int(args.size()) != sqlite3_bind_parameter_count(st)) {
        tlsLastError = {SQLITE_RANGE, "bound values do not match the statement's placeholders"};
        return nullptr;
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        int idx = int(i) + 1, rc = SQLITE_OK;
        const auto& v = args[i];
        if (std::holds_alternative<std::monostate>(v))
            rc = sqlite3_bind_null(st, idx);
        else if (auto p = std::get_if<std::int64_t>(&v))
            rc = sqlite3_bind_int64(st, idx, *p);
        else if (auto d = std::get_if<double>(&v))
            rc = sqlite3_bind_double(st, idx, *d);
        else if (auto s = std::get_if<std::string>(&v))
            rc = sqlite3_bind_text(st, idx, s->data(), int(s->size()), SQLITE_TRANSIENT);
        else if (auto b = std::get_if<std::vector<std::uint8_t>>(&v))
            rc = sqlite3_bind_blob(st, idx, b->data(), int(b->size()), SQLITE_TRANSIENT);
        if (rc != SQLITE_OK) {
            noteError();
            release(st);
            return nullptr;
        }
    }
    return st;
}

void PRLDBConnection::release(sqlite3_stmt* st) {
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
}

void PRLDBConnection::finalizeStatements() {
    for (auto& [sql, st] : statements_) sqlite3_finalize(st);
    statements_.clear();
}

bool PRLDBConnection::executeUpdate(const std::string& sql, const std::vector<PRLDBValue>& args) {
    if (queue_.isOnExecutor()) return executeUpdateHere(sql, args);
    bool ok = false;
    queue_.run([&] { ok = executeUpdateHere(sql, args); });
    return ok;
}

std::optional<std::vector<PRLDBRow>> PRLDBConnection::executeQuery(const std::string& sql,
                                                                   const std::vector<PRLDBValue>& args) {
    if (queue_.isOnExecutor()) return executeQueryHere(sql, args);
    std::optional<std::vector<PRLDBRow>> rows;
    queue_.run([&] { rows = executeQueryHere(sql, args); });
    return rows;
}

bool PRLDBConnection::executeUpdateHere(const std::string& sql, const std::vector<PRLDBValue>& args) {
    auto st = prepare(sql, args);
    if (!st) return false;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {}
    bool ok = rc == SQLITE_DONE;
    if (!ok) noteError();
    release(st);
    return ok;
}

std::optional<std::vector<PRLDBRow>> PRLDBConnection::executeQueryHere(const std::string& sql,
                                                                       const std::vector<PRLDBValue>& args) {
    auto st = prepare(sql, args);
    if (!st) return std::nullopt;
    std::vector<PRLDBRow> rows;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        PRLDBRow row;
        int n = sqlite3_column_count(st);
        for (int c = 0; c < n; ++c) {
            PRLDBValue v;
            switch (sqlite3_column_type(st, c)) {
                case SQLITE_INTEGER:
                    v = std::int64_t(sqlite3_column_int64(st, c));
                    break;
                case SQLITE_FLOAT:
                    v = sqlite3_column_double(st, c);
                    break;
                case SQLITE_TEXT: {
                    auto p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
                    v = std::string(p ? p : "", std::size_t(sqlite3_column_bytes(st, c)));
                    break;
                }
                case SQLITE_BLOB: {
                    auto p = static_cast<const std::uint8_t*>(sqlite3_column_blob(st, c));
                    v = std::vector<std::uint8_t>(p, p + sqlite3_column_bytes(st, c));
                    break;
                }
                default:
                    break;
            }
            row[sqlite3_column_name(st, c)] = std::move(v);
        }
        rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) {
        noteError();
        release(st);
        return std::nullopt;
    }
    release(st);
    return rows;
}

bool PRLDBConnection::tableExists(const std::string& table) {
    auto rows = executeQuery("select name from sqlite_master where type = 'table' and lower(name) = lower(?)", {table});
    return rows && !rows->empty();
}

bool PRLDBConnection::columnExists(const std::string& column, const std::string& table) {
    auto rows = executeQuery("select name from pragma_table_info(?) where lower(name) = lower(?)", {table, column});
    return rows && !rows->empty();
}

// ---- queue ----

namespace {
constexpr const char* kQueueTag = "PRLDatabaseQueue";

sqlite3* openFile(const std::filesystem::path& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        if (db) sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, 2000);
    return db;
}

// SQLite opens any file lazily: a cut or overwritten one only fails at its
// first statement, and then every statement after it. The quick check reads
// every page once, so a damaged file is found before anything relies on it.
bool isSound(sqlite3* db, std::string& why) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &st, nullptr) != SQLITE_OK || !st) {
        why = sqlite3_errmsg(db);
        if (st) sqlite3_finalize(st);
        return false;
    }
    int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
        auto text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        why = text ? text : "";
    } else {
        why = sqlite3_errmsg(db);
    }
    sqlite3_finalize(st);
    return rc == SQLITE_ROW && why == "ok";
}

// Moves the file (and its write-ahead log and index, which would otherwise
// be replayed into the new file) to a name of its own beside it; the name.
std::filesystem::path setAside(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    gmtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
    std::error_code ec;
    fs::path aside;
    for (int n = 0;; ++n) {
        aside = path.string() + ".damaged-" + stamp + (n ? "-" + std::to_string(n) : std::string());
        if (!fs::exists(aside, ec)) break;
    }
    for (const char* suffix : {"", "-wal", "-shm"}) {
        fs::path from = path.string() + suffix;
        if (fs::exists(from, ec)) fs::rename(from, aside.string() + suffix, ec);
        if (ec) PRLLoge(kQueueTag, "Could not move {} aside: {}", from.string(), ec.message());
    }
    return aside;
}
}  // namespace

std::shared_ptr<PRLDatabaseQueue> PRLDatabaseQueue::databaseQueueWithPath(const std::filesystem::path& path) {
    sqlite3* db = openFile(path);
    if (!db) return nullptr;
    if (std::string why; !isSound(db, why)) {
        sqlite3_close(db);
        auto aside = setAside(path);
        PRLLoge(kQueueTag, "The database {} is damaged ({}); kept as {}, starting a new one", path.string(), why,
                aside.string());
        std::error_code ec;
        if (std::filesystem::exists(path, ec)) return nullptr;  // still there: nothing safe to open
        db = openFile(path);
        if (!db) return nullptr;
        if (!isSound(db, why)) {
            PRLLoge(kQueueTag, "The new database {} cannot be used either: {}", path.string(), why);
            sqlite3_close(db);
            return nullptr;
        }
    }
    // A write-ahead log synced at checkpoints: a committed message survives a
    // crash of the program, and storing one costs no sync of its own.
    sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
    // The chat store gives every message of a batch a savepoint of its own;
    // each keeps the pages it changes in a sub-journal, which SQLite writes
    // to a temporary file unless told otherwise. It only lives until the
    // savepoint ends: in memory it costs no writes at all.
    sqlite3_exec(db, "PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr);
    return std::shared_ptr<PRLDatabaseQueue>(new PRLDatabaseQueue(db, path));
}

PRLDatabaseQueue::PRLDatabaseQueue(sqlite3* db, std::filesystem::path path)
    : db_(db), conn_(*this, db), path_(std::move(path)) {}

PRLDatabaseQueue::~PRLDatabaseQueue() {
    // A block still running on another thread ends first; the last owner
    // letting go from inside a block of its own holds the turn already.
    std::unique_lock<std::mutex> g(turn_, std::defer_lock);
    if (!isOnExecutor()) g.lock();
    conn_.finalizeStatements();
    if (db_) sqlite3_close(db_);
}

void PRLDatabaseQueue::run(const std::function<void()>& job) {
    if (isOnExecutor()) {
        job();
        return;
    }
    std::lock_guard<std::mutex> g(turn_);
    owner_.store(std::this_thread::get_id());
    struct Leave {
        std::atomic<std::thread::id>& owner;
        ~Leave() { owner.store(std::thread::id()); }
    } leave{owner_};
    job();
}

bool PRLDatabaseQueue::control(const char* sql) {
    LastError before = tlsLastError;
    if (!conn_.executeUpdateHere(sql, {})) return false;
    tlsLastError = std::move(before);
    return true;
}

bool PRLDatabaseQueue::inTransaction(const std::function<void(PRLDBConnection& db, bool& rollback)>& block) {
    bool ok = false;
    run([&] {
        if (!control("begin exclusive transaction")) return;
        bool rollback = false;
        block(conn_, rollback);
        ok = rollback ? control("rollback transaction") : control("commit transaction");
        if (!ok && !rollback) control("rollback transaction");
    });
    return ok;
}

void PRLDatabaseQueue::inDatabase(const std::function<void(PRLDBConnection& db)>& block) {
    run([&] { block(conn_); });
}

void PRLDatabaseQueue::close() {
    run([&] {
        conn_.finalizeStatements();
        if (db_) sqlite3_close(db_);
        db_ = nullptr;
        conn_.db_ = nullptr;
    });
}
