#pragma once
// A thin SQLite queue: one connection to one file behind a serial executor,
// exclusive transactions with a rollback flag, rows as column-name maps, the
// last error and its message, and a table-exists test.
//
// Values are bound to "?" placeholders, never pasted into statement text.

#include <sqlite3.h>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

// A column value: NULL, integer, real, text or blob.
using PRLDBValue = std::variant<std::monostate, std::int64_t, double, std::string, std::vector<std::uint8_t>>;
using PRLDBRow = std::map<std::string, PRLDBValue>;

class PRLDBConnection {
public:
    explicit PRLDBConnection(sqlite3* db) : db_(db) {}
    // One update statement with values bound in order.
    bool executeUpdate(const std::string& sql, const std::vector<PRLDBValue>& args = {});
    // One query; rows in order. Nothing on failure.
    std::optional<std::vector<PRLDBRow>> executeQuery(const std::string& sql, const std::vector<PRLDBValue>& args = {});
    bool hadError() const { return lastErrorCode_ != SQLITE_OK; }
    int lastErrorCode() const { return lastErrorCode_; }
    const std::string& lastErrorMessage() const { return lastErrorMessage_; }
    bool tableExists(const std::string& table);
    bool columnExists(const std::string& column, const std::string& table);

private:
    friend class PRLDatabaseQueue;
    sqlite3_stmt* prepare(const std::string& sql, const std::vector<PRLDBValue>& args);
    void noteError();
    sqlite3* db_;
    int lastErrorCode_ = SQLITE_OK;
    std::string lastErrorMessage_;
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
    // The connection, for direct use from one thread at a time.
    PRLDBConnection& database() { return conn_; }
    void close();
    const std::filesystem::path& path() const { return path_; }

private:
    PRLDatabaseQueue(sqlite3* db, std::filesystem::path path);
    void run(const std::function<void()>& job);
    void loop();

    sqlite3* db_;
    PRLDBConnection conn_;
    std::filesystem::path path_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::function<void()>> jobs_;
    bool stop_ = false;
    std::thread thread_;
    std::thread::id threadId_;
};
