#pragma once
// The per-user local database "xuim.db" below the SDK's data directory, in a
// folder named by the user context. Opened and closed by the service
// registry; class operations run SQL on its connection.
//
// Table and column names and order clauses are the caller's own constants.
// Where clauses take "?" placeholders and their values separately, so no text
// that comes from a message, a peer or a caller is ever put into SQL.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "messaging/core/PRLDatabaseQueue.h"
#include "messaging/core/PRLService.h"
#include "messaging/core/PRLUtil.h"

// Column values in one order with their names.
using PRLDBColumns = std::vector<std::pair<std::string, PRLDBValue>>;

// A where clause with "?" placeholders and the values bound to them.
struct PRLWhere {
    std::string clause;
    std::vector<PRLDBValue> args;
};

class PRLDatabase : public PRLService, public std::enable_shared_from_this<PRLDatabase> {
public:
    static PRLDatabase& instance();
    static std::shared_ptr<PRLDatabase> instancePtr();

    void openServiceWithCompletionHandler(PRLCompletionHandler completion) override;
    void closeService() override;
    std::string serviceName() const override { return "PRLDatabase"; }

    std::shared_ptr<PRLDatabaseQueue> dbQueue() const;

    static bool executeSQL(const std::string& sql);
    static std::optional<std::vector<PRLDBRow>> selectFromTable(const std::string& table,
                                                                const std::optional<PRLWhere>& where,
                                                                const std::optional<std::string>& order,
                                                                std::uint32_t limit, std::uint32_t offset);
    static bool insertOrReplaceWithTable(const std::string& table, const PRLDBColumns& values);
    static bool updateTable(const std::string& table, const PRLDBColumns& values, const PRLWhere& where);
    static bool deleteFromTable(const std::string& table, const std::optional<PRLWhere>& where);

    static std::string selectSQL(const std::string& table, const std::optional<std::string>& where,
                                 const std::optional<std::string>& order, std::uint32_t limit, std::uint32_t offset);
    static std::string insertOrReplaceSQLWithTabel(const std::string& table, const std::vector<std::string>& columns);
    static std::string updateSQLWithTabel(const std::string& table, const std::vector<std::string>& columns,
                                          const std::string& where);
    static std::string deleteSQL(const std::string& table, const std::optional<std::string>& where);

private:
    mutable std::mutex mu_;
    PRLRollback rollback_{"PRLDatabase"};
    std::shared_ptr<PRLDatabaseQueue> dbQueue_;
};

// Runs the block in one transaction of the open database; false when the
// database is not open or the transaction failed.
bool PRLDBTransaction(const std::function<void(PRLDBConnection& db, bool& rollback)>& block);
