// The per-user database over a real SQLite file in a temp directory: the
// statement texts, bound values (also in where clauses), transactions with
// the rollback flag, and one file per user.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "messaging/core/PRLContext.h"
#include "messaging/core/PRLDatabase.h"
#include "messaging/core/PRLIdentifiable.h"
#include "platform/dispatch/DispatchQueue.h"
#include "testing/messaging_peer/SdkLines.h"
#include "testing/TempDir.h"
#include "testing/WaitUntil.h"

namespace {

class Database : public ::testing::Test {
protected:
    void SetUp() override {
        PRLContext::sharedContext().settleDataDirectory(dir.path() / "docs", dir.path() / "caches");
        PRLContext::sharedContext().setAppId(9);
        PRLContext::sharedContext().setEnvironment(PRLEnvironment{"china", "public", "shared"});
        open(1001);
    }
    void TearDown() override {
        PRLDatabase::instance().closeService();
        PRLUser::setMe(nullptr);
    }
    void open(std::uint64_t uid) {
        PRLUser::setMe(std::make_shared<PRLUser>(uid));
        PRLError err = prl_errorWithCode(1);
        PRLDatabase::instance().openServiceWithCompletionHandler([&](const PRLError& e) { err = e; });
        ASSERT_FALSE(err);
        ASSERT_TRUE(
            PRLDatabase::executeSQL("create table if not exists t (id integer primary key, name text, n real)"));
    }
    orvane::testing::TempDir dir{"prl-db"};
};

std::string text(const PRLDBRow& r, const std::string& c) { return std::get<std::string>(r.at(c)); }

}  // namespace

TEST_F(Database, StatementTexts) {
    EXPECT_EQ(PRLDatabase::selectSQL("t", std::nullopt, std::nullopt, 0, 0), "SELECT * FROM t");
    EXPECT_EQ(PRLDatabase::selectSQL("t", std::string("a = ?"), std::string("b DESC"), 1, 0),
              "SELECT * FROM t WHERE a = ? ORDER BY b DESC limit 0,1");
    EXPECT_EQ(PRLDatabase::insertOrReplaceSQLWithTabel("t", {"x", "y"}),
              "insert or replace into t (x,y) values (?,?);");
    EXPECT_EQ(PRLDatabase::updateSQLWithTabel("t", {"x"}, "id = ?"), "update t set x = ? where id = ?");
    EXPECT_EQ(PRLDatabase::deleteSQL("t", std::nullopt), "delete from t");
}

TEST_F(Database, OutsideTextStaysABoundValueEvenInWhereClauses) {
    const std::string hostile = "x' OR '1'='1\"; drop table t; --";
    ASSERT_TRUE(PRLDatabase::insertOrReplaceWithTable("t", {{"id", std::int64_t(1)}, {"name", hostile}}));
    ASSERT_TRUE(PRLDatabase::insertOrReplaceWithTable("t", {{"id", std::int64_t(2)}, {"name", std::string("b")}}));
    auto none =
        PRLDatabase::selectFromTable("t", PRLWhere{"name = ?", {std::string("x' OR '1'='1")}}, std::nullopt, 0, 0);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    auto one = PRLDatabase::selectFromTable("t", PRLWhere{"name = ?", {hostile}}, std::nullopt, 0, 0);
    ASSERT_TRUE(one);
    ASSERT_EQ(one->size(), 1u);
    EXPECT_EQ(text((*one)[0], "name"), hostile);
    ASSERT_TRUE(PRLDatabase::updateTable("t", {{"n", 2.5}}, PRLWhere{"name = ?", {hostile}}));
    ASSERT_TRUE(PRLDatabase::deleteFromTable("t", PRLWhere{"id = ?", {std::int64_t(2)}}));
    auto all = PRLDatabase::selectFromTable("t", std::nullopt, std::string("id"), 0, 0);
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 1u);
    EXPECT_EQ(std::get<double>((*all)[0].at("n")), 2.5);
}

TEST_F(Database, FailuresAreReported) {
    EXPECT_FALSE(PRLDatabase::selectFromTable("missing", std::nullopt, std::nullopt, 0, 0));
    EXPECT_FALSE(PRLDatabase::insertOrReplaceWithTable("t", {}));
    EXPECT_FALSE(PRLDatabase::updateTable("t", {}, PRLWhere{"id = ?", {std::int64_t(1)}}));
    EXPECT_FALSE(PRLDatabase::selectFromTable("t", PRLWhere{"id = ?", {}}, std::nullopt, 0, 0));
    PRLDatabase::instance().closeService();
    EXPECT_FALSE(PRLDatabase::executeSQL("select 1"));
    auto rows = PRLDatabase::selectFromTable("t", std::nullopt, std::nullopt, 0, 0);
    ASSERT_TRUE(rows);
    EXPECT_TRUE(rows->empty());
}

// Closed, an update or a delete runs nothing, refuses nothing and says yes
// (an update with nothing to assign still fails); the file keeps its rows.
TEST_F(Database, UpdateAndDeleteOfAClosedStoreRunNothingAndSucceed) {
    ASSERT_TRUE(PRLDatabase::insertOrReplaceWithTable("t", {{"id", std::int64_t(1)}, {"name", std::string("kept")}}));
    PRLDatabase::instance().closeService();
    {
        orvane::testing::SdkLines lines;
        EXPECT_TRUE(
            PRLDatabase::updateTable("t", {{"name", std::string("lost")}}, PRLWhere{"id = ?", {std::int64_t(1)}}));
        EXPECT_TRUE(PRLDatabase::deleteFromTable("t", std::nullopt));
        EXPECT_FALSE(PRLDatabase::updateTable("t", {}, PRLWhere{"id = ?", {std::int64_t(1)}}));
        EXPECT_FALSE(lines.mentions("Please openDB first.")) << testing::PrintToString(lines.lines());
        EXPECT_TRUE(lines.mentions("db will update: update t set name = ? where id = ?"))
            << testing::PrintToString(lines.lines());
    }
    open(1001);
    auto rows = PRLDatabase::selectFromTable("t", std::nullopt, std::nullopt, 0, 0);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(text((*rows)[0], "name"), "kept");
}

// Closed, a transaction runs nothing and does not commit, with no line of
// its own: only a statement run or an insert refuses a closed store aloud.
TEST_F(Database, ATransactionOfAClosedStoreRunsNothingQuietly) {
    PRLDatabase::instance().closeService();
    orvane::testing::SdkLines lines;
    bool ran = false;
    EXPECT_FALSE(PRLDBTransaction([&](PRLDBConnection&, bool&) { ran = true; }));
    EXPECT_FALSE(ran);
    EXPECT_TRUE(lines.lines().empty()) << testing::PrintToString(lines.lines());
    EXPECT_FALSE(PRLDatabase::executeSQL("select 1"));
    EXPECT_TRUE(lines.mentions("Please openDB first.")) << testing::PrintToString(lines.lines());
}

TEST_F(Database, TransactionsCommitOrRollBack) {
    EXPECT_TRUE(PRLDBTransaction([](PRLDBConnection&, bool&) {
        PRLDatabase::insertOrReplaceWithTable("t", {{"id", std::int64_t(5)}, {"name", std::string("kept")}});
    }));
    EXPECT_TRUE(PRLDBTransaction([](PRLDBConnection&, bool& rollback) {
        PRLDatabase::insertOrReplaceWithTable("t", {{"id", std::int64_t(6)}, {"name", std::string("dropped")}});
        rollback = true;
    }));
    auto rows = PRLDatabase::selectFromTable("t", std::nullopt, std::string("id"), 0, 0);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(text((*rows)[0], "name"), "kept");
}

// A caller reads the error of its own last statement: not one another thread
// ran meanwhile, and not the commit of the transaction it failed in.
TEST_F(Database, EachCallerKeepsTheErrorOfItsOwnLastStatement) {
    auto& db = PRLDatabase::instance().dbQueue()->database();
    std::thread other([&] {
        for (int i = 0; i < 300; ++i) {
            EXPECT_TRUE(db.executeUpdate("insert or replace into t (id, name) values (?, 'other')",
                                         {std::int64_t(100 + i % 7)}));
            EXPECT_FALSE(db.hadError());
        }
    });
    for (int i = 0; i < 300; ++i) {
        EXPECT_FALSE(db.executeUpdate("insert into missing_table values (1)"));
        EXPECT_NE(db.lastErrorMessage().find("missing_table"), std::string::npos) << db.lastErrorMessage();
    }
    other.join();

    EXPECT_TRUE(
        PRLDBTransaction([](PRLDBConnection& in, bool&) { in.executeUpdate("insert into absent_table values (1)"); }));
    EXPECT_NE(db.lastErrorMessage().find("absent_table"), std::string::npos) << db.lastErrorMessage();
    EXPECT_TRUE(PRLDatabase::executeSQL("select 1"));
    EXPECT_FALSE(db.hadError());
}

// The executor is a turn the caller takes, not a thread of its own: a block
// started from a serial queue that hops onto that queue (as the services' "run
// here when on the work queue, else wait for it" helpers do) runs there at
// once. Run by another thread, the block waited for the queue while the
// queue waited for the block.
TEST_F(Database, ABlockStartedOnASerialQueueMayHopOntoThatQueue) {
    auto queue = platform::DispatchQueue::createSerial("prl-db-test");
    std::atomic<bool> hopped{false}, done{false}, committed{false};
    queue->async([&] {
        committed = PRLDBTransaction([&](PRLDBConnection&, bool&) {
            queue->sync([&] { hopped = true; });
            PRLDatabase::insertOrReplaceWithTable("t", {{"id", std::int64_t(7)}, {"name", std::string("hopped")}});
        });
        done = true;
    });
    if (!orvane::testing::waitUntil([&] { return done.load(); })) {
        // The two wait on each other for good: end here rather than hang.
        std::fprintf(stderr, "the block and the queue it started from wait on each other\n");
        std::_Exit(1);
    }
    EXPECT_TRUE(hopped);
    EXPECT_TRUE(committed);
    auto rows = PRLDatabase::selectFromTable("t", PRLWhere{"id = 7", {}}, std::nullopt, 0, 0);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(text((*rows)[0], "name"), "hopped");
}

TEST_F(Database, EachUserHasAFileOfItsOwn) {
    ASSERT_TRUE(PRLDatabase::insertOrReplaceWithTable("t", {{"id", std::int64_t(1)}, {"name", std::string("a")}}));
    auto first = PRLDatabase::instance().dbQueue()->path();
    PRLDatabase::instance().closeService();
    open(1002);
    EXPECT_NE(PRLDatabase::instance().dbQueue()->path(), first);
    EXPECT_EQ(PRLDatabase::instance().dbQueue()->path().filename(), "xuim.db");
    EXPECT_EQ(PRLDatabase::instance().dbQueue()->path().parent_path().filename(), "9_public_shared_1002");
    EXPECT_TRUE(PRLDatabase::selectFromTable("t", std::nullopt, std::nullopt, 0, 0)->empty());
    PRLDatabase::instance().closeService();
    open(1001);
    EXPECT_EQ(PRLDatabase::selectFromTable("t", std::nullopt, std::nullopt, 0, 0)->size(), 1u);
}
