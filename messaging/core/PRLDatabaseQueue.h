#pragma once
// A thin SQLite queue: one connection to one file behind a serial executor,
// exclusive transactions with a rollback flag, rows as column-name maps, the
// last error and its message, and a table-exists test.
//
// Every statement runs on the executor: called from any other thread, a
// statement waits its turn there, so it never lands inside a transaction that
// another thread's block holds open (and is then rolled back with it). Every
// use of the executor is synchronous, so it is a turn rather than a thread:
// the waiting caller, once its turn comes, runs its block itself while it
// holds the executor, as a synchronous dispatch onto a serial queue does,
// and statements from inside the block find the executor theirs. No block
// waits for a thread to wake and hand its result back. The last error is
// kept per calling thread: it is the outcome of that thread's own last
// statement, and a transaction's begin and commit leave it as the block left
// it.
//
// Values are bound to "?" placeholders, never pasted into statement text.

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

// A column value: NULL, integer, real, text or blob.
using PRLDBValue = std::variant<std::monostate, std::int64_t, double, std::string, std::vector<std::uint8_t>>;
using PRLDBRow = std::map<std::string, PRLDBValue>;

class PRLDatabaseQueue;

class PRLDBConnection {
public:
    // One update statement with values bound in order.
    bool executeUpdate(const std::string& sql, const std::vector<PRLDBValue>& args = {});
    // One query; rows in order. Nothing on failure.
    std::optional<std::vector<PRLDBRow>> executeQuery(const std::string& sql, const std::vector<PRLDBValue>& args = {});
    // The calling thread's last statement on any connection.
    bool hadError() const { return lastErrorCode() != SQLITE_OK; }
    int lastErrorCode() const;
    std::string lastErrorMessage() const;
    bool tableExists(const std::string& table);
    bool columnExists(const std::string& column, const std::string& table);

private:
    friend class PRLDatabaseQueue;
    PRLDBConnection(PRLDatabaseQueue& queue, sqlite3* db) : queue_(queue), db_(db) {}
    bool executeUpdateHere(const std::string& sql, const std::vector<PRLDBValue>& args);
    std::optional<std::vector<PRLDBRow>> executeQueryHere(const std::string& sql, const std::vector<PRLDBValue>& args);
    sqlite3_stmt* prepare(const std::string& sql, const std::vector<PRLDBValue>& args);
    static void release(sqlite3_stmt* st);
    void finalizeStatements();
    void noteError();
    static constexpr std::size_t kKeptStatements = 256;
    PRLDatabaseQueue& queue_;
    sqlite3* db_;
    std::unordered_map<std::string, sqlite3_stmt*> statements_;  // the executor's only
};

class PRLDatabaseQueue {
public:
    // Opens (creating when missing) the file; none when it cannot be opened.
    static std::shared_ptr<PRLDatabaseQueue> databaseQueueWithPath(const std::filesystem::path& path);
    ~PRLDatabaseQueue();

    // Runs the block on the queue's executor inside an exclusive transaction
    // while the caller waits; rolled back when the block sets the flag.
    // Returns false when the transaction could not begin or commit.
    bool inTransaction(const std::function<void(PRLDBConnection& db, bool& rollback)>& block);
    // Runs the block on the executor without a transaction.
    void inDatabase(const std::function<void(PRLDBConnection& db)>& block);
    // The connection; its statements run on the executor whichever thread
    // calls them.
    PRLDBConnection& database() { return conn_; }
    // Whether the calling thread holds the executor (runs one of its blocks).
    bool isOnExecutor() const { return owner_.load() == std::this_thread::get_id(); }
    void close();
    const std::filesystem::path& path() const { return path_; }

private:
    friend class PRLDBConnection;
    PRLDatabaseQueue(sqlite3* db, std::filesystem::path path);
    // Runs the job on the executor once the caller's turn comes (at once
    // when the caller holds it already).
    void run(const std::function<void()>& job);
    // Transaction control, which leaves the last error as it was unless it
    // fails itself.
    bool control(const char* sql);

    sqlite3* db_;
    PRLDBConnection conn_;
    std::filesystem::path path_;
    std::mutex turn_;                       // held by the thread running a block
    std::atomic<std::thread::id> owner_{};  // that thread
};
