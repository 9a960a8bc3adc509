// The chat store on a real SQLite file: received messages stored one
// transaction each (row insert plus chat row update), the same through the
// store service (filter on its queue, chat list, observers), and page, latest
// and pending queries, with 100,000 rows in the chat's shard.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>

#include "messaging/core/PRLContext.h"
#include "messaging/core/PRLDatabase.h"
#include "messaging/core/PRLLog.h"
#include "messaging/store/PRLChatDAO.h"
#include "messaging/store/PRLChatStoreService.h"
#include "platform/foundation/UserDefaults.h"
#include "testing/TempDir.h"

namespace {
constexpr double kT0 = 1700000000;
constexpr int kChats = 10;
constexpr int kRowsPerShard = 100000;

struct Store {
    orvane::testing::TempDir dir{"prl-store-bench"};
    std::vector<PRLChatPtr> chats;  // all in one shard
    PRLUserPtr me = std::make_shared<PRLUser>(1);
    bool ok = false;

    Store() {
        PRLLoggerContainer::instance().setLogger([](unsigned, const std::string&) {});
        platform::UserDefaults::setRootDirectory(dir.path() / "config");
        platform::UserDefaults::resetSharedInstances();
        PRLContext::sharedContext().settleDataDirectory(dir.path() / "docs", dir.path() / "caches");
        PRLContext::sharedContext().setAppId(9);
        PRLContext::sharedContext().setEnvironment(PRLEnvironment{"china", "public", "shared"});
        PRLUser::setMe(me);
        PRLError err = prl_errorWithCode(1);
        PRLDatabase::instance().openServiceWithCompletionHandler([&](const PRLError& e) { err = e; });
        if (err) return;
        PRLChatDAO::createOrUpdateTables();
        unsigned shard = PRLChatDAO::dbTable(1000);
        for (std::uint64_t id = 1000; int(chats.size()) < kChats; ++id) {
            if (PRLChatDAO::dbTable(id) != shard) continue;
            auto chat = std::make_shared<PRLChat>(std::make_shared<PRLUser>(id));
            PRLChatDAO::createMessageTableForChat(chat);
            chats.push_back(chat);
        }
        ok = PRLDBTransaction([&](PRLDBConnection&, bool&) {
            for (int i = 0; i < kRowsPerShard; ++i) {
                auto& chat = chats[std::size_t(i % kChats)];
                PRLChatDAO::insertMessage(*message(chat, "fill-" + std::to_string(i), kT0 + i), *chat);
            }
        });
    }
    PRLMessagePtr message(const PRLChatPtr& chat, const std::string& uuid, double t) {
        auto m = PRLMessage::messageWithContent(PRLTextContent::contentWithText("a message of ordinary length"), me);
        m->setSender(chat->target());
        m->setUuid(uuid);
        m->setTimestamp(t);
        m->setState(PRLMessageState::make(PRLMessageStateKind::Archived));
        return m;
    }
};

Store& store() {
    static Store s;
    return s;
}

void BM_StoreReceivedMessage(benchmark::State& state) {
    auto& s = store();
    if (!s.ok) return state.SkipWithError("store did not open");
    // Counted across the runs the library makes of this function: a number
    // begun again at each run would deliver stored uuids again, and the
    // transaction would find them and write nothing.
    static std::int64_t n = 0;
    for (auto _ : state) {
        auto& chat = s.chats[std::size_t(n % kChats)];
        auto m = s.message(chat, "in-" + std::to_string(n), kT0 + kRowsPerShard + double(n));
        ++n;
        PRLDBTransaction([&](PRLDBConnection&, bool& rollback) {
            if (PRLChatDAO::checkMessageExists(*m, *chat)) return;
            if (!PRLChatDAO::insertMessage(*m, *chat)) {
                rollback = true;
                return;
            }
            chat->setLatestMessage(m);
            chat->setTimestamp(m->timestamp());
            chat->setUnreadNum(chat->unreadNum() + 1);
            if (!PRLChatDAO::updateChat(*chat)) rollback = true;
        });
    }
    state.SetItemsProcessed(state.iterations());
}
// The store runs its statements on its own executor thread: the CPU column
// counts the whole process, or it would show only the caller's wait.
BENCHMARK(BM_StoreReceivedMessage)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->UseRealTime();

// The same statements as the store's transaction (existence check, message
// row, chat row), with the same texts and values, straight on SQLite on a
// copy of the same file: what the database layer adds is the difference. Arg: messages per transaction (1 as above and as
// the service takes them in; 100 for comparison).
// A copy of the store's file (VACUUM INTO), so that the raw connection is
// the only one on its file as the layer's is on the store's.
struct RawConnection {
    sqlite3* db = nullptr;
    std::map<std::string, sqlite3_stmt*> kept;
    explicit RawConnection(const std::filesystem::path& store) {
        const auto copy = store.parent_path() / "raw-copy.db";
        std::error_code ec;
        std::filesystem::remove(copy, ec);
        const std::string into = "VACUUM INTO '" + copy.string() + "'";
        bool copied = false;
        PRLDatabase::instance().dbQueue()->inDatabase([&](PRLDBConnection& c) { copied = c.executeUpdate(into); });
        if (!copied ||
            sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            db = nullptr;
            return;
        }
        sqlite3_busy_timeout(db, 2000);
        sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
    }
    ~RawConnection() {
        for (auto& [sql, st] : kept) sqlite3_finalize(st);
        sqlite3_close(db);
    }
    // Runs one statement; rows stepped through, the first column read.
    bool run(const std::string& sql, const std::vector<PRLDBValue>& args, bool* gotRow = nullptr) {
        auto& st = kept[sql];
        if (!st && sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &st, nullptr) != SQLITE_OK) return false;
        for (std::size_t i = 0; i < args.size(); ++i) {
            const int idx = int(i) + 1;
            const auto& v = args[i];
            if (auto p = std::get_if<std::int64_t>(&v))
                sqlite3_bind_int64(st, idx, *p);
            else if (auto d = std::get_if<double>(&v))
                sqlite3_bind_double(st, idx, *d);
            else if (auto t = std::get_if<std::string>(&v))
                sqlite3_bind_text(st, idx, t->data(), int(t->size()), SQLITE_TRANSIENT);
            else if (auto b = std::get_if<std::vector<std::uint8_t>>(&v))
                sqlite3_bind_blob(st, idx, b->data(), int(b->size()), SQLITE_TRANSIENT);
            else
                sqlite3_bind_null(st, idx);
        }
        int rc;
        bool row = false;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            row = true;
            benchmark::DoNotOptimize(sqlite3_column_text(st, 0));
        }
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        if (gotRow) *gotRow = row;
        return rc == SQLITE_DONE;
    }
};

void BM_RawSQLiteReceivedMessage(benchmark::State& state) {
    auto& s = store();
    if (!s.ok) return state.SkipWithError("store did not open");
    static RawConnection raw(PRLDatabase::instance().dbQueue()->path());
    if (!raw.db) return state.SkipWithError("no raw connection");
    const int perTransaction = int(state.range(0));
    static std::int64_t n = 0;
    for (auto _ : state) {
        if (!raw.run("begin exclusive transaction", {})) return state.SkipWithError("begin");
        for (int i = 0; i < perTransaction; ++i, ++n) {
            auto& chat = s.chats[std::size_t(n % kChats)];
            auto m = s.message(chat, "raw-" + std::to_string(n), kT0 + 3 * kRowsPerShard + double(n));
            const auto table = PRLChatDAO::messageTableNameForChat(*chat);
            const auto where = PRLChatDAO::primaryWhereClauseForChatMessage(m->primaryKeyStr(), *chat);
            bool exists = false;
            raw.run(PRLDatabase::selectSQL(table, where.clause, std::nullopt, 1, 0), where.args, &exists);
            if (exists) continue;
            std::vector<std::string> cols;
            std::vector<PRLDBValue> args;
            for (auto& [c, v] : PRLChatDAO::mappingValuesFromMessage(*m)) {
                cols.push_back(c);
                args.push_back(v);
            }
            if (!raw.run(PRLDatabase::insertOrReplaceSQLWithTabel(table, cols), args))
                return state.SkipWithError("insert");
            chat->setLatestMessage(m);
            chat->setTimestamp(m->timestamp());
            chat->setUnreadNum(chat->unreadNum() + 1);
            const auto chatWhere = PRLChatDAO::primaryWhereClauseForChat(*chat);
            cols.clear();
            args.clear();
            for (auto& [c, v] : chat->mappingValues()) {
                cols.push_back(c);
                args.push_back(v);
            }
            args.insert(args.end(), chatWhere.args.begin(), chatWhere.args.end());
            if (!raw.run(PRLDatabase::updateSQLWithTabel("conversation", cols, chatWhere.clause), args))
                return state.SkipWithError("update");
        }
        if (!raw.run("commit transaction", {})) return state.SkipWithError("commit");
    }
    state.SetItemsProcessed(state.iterations() * perTransaction);
}
BENCHMARK(BM_RawSQLiteReceivedMessage)
    ->Arg(1)
    ->Arg(100)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// Received messages handed to the store service as the chat service hands
// them over, in batches of 100; a batch ends when the service has stored it.
void BM_StoreServiceReceivedMessage(benchmark::State& state) {
    auto& s = store();
    if (!s.ok) return state.SkipWithError("store did not open");
    static const bool opened = [] {
        bool done = false;
        PRLChatStoreService::instance().openServiceWithCompletionHandler([&](const PRLError&) { done = true; });
        return done;
    }();
    if (!opened) return state.SkipWithError("store service did not open");
    auto& service = PRLChatStoreService::instance();
    static std::int64_t n = 0;  // new uuids in every run, as above
    const std::int64_t first = n;
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i, ++n) {
            auto& chat = s.chats[std::size_t(n % kChats)];
            service.didReceiveMessage(s.message(chat, "svc-" + std::to_string(n), kT0 + 2 * kRowsPerShard + double(n)));
        }
        PRLWorkQueue()->sync([] {});
    }
    state.SetItemsProcessed(n - first);
}
BENCHMARK(BM_StoreServiceReceivedMessage)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arg 0: newest page; 1: anchored by uuid; 2: anchored by time.
void BM_StorePageFetch(benchmark::State& state) {
    auto& s = store();
    if (!s.ok) return state.SkipWithError("store did not open");
    auto& chat = s.chats[3];
    PRLMessageFetchClauses c;
    c.limit = std::uint32_t(state.range(1));
    if (state.range(0) == 1) {
        c.beforeMessageUUID = "fill-" + std::to_string(kRowsPerShard / 2 + 3);
        c.beforeTimeInterval = kT0 + kRowsPerShard / 2;
    } else if (state.range(0) == 2) {
        c.beforeTimeInterval = kT0 + kRowsPerShard / 2;
    }
    for (auto _ : state) {
        auto page = PRLChatDAO::selectMessageByClauses(c, *chat);
        if (!page || page->size() != c.limit) return state.SkipWithError("short page");
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(BM_StorePageFetch)->ArgsProduct({{0, 1, 2}, {20, 50}})->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_StoreLatestMessage(benchmark::State& state) {
    auto& s = store();
    if (!s.ok) return state.SkipWithError("store did not open");
    for (auto _ : state) benchmark::DoNotOptimize(PRLChatDAO::selectLatestMessageForChat(*s.chats[5]));
}
BENCHMARK(BM_StoreLatestMessage)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_StorePendingScan(benchmark::State& state) {
    auto& s = store();
    if (!s.ok) return state.SkipWithError("store did not open");
    for (auto _ : state) benchmark::DoNotOptimize(PRLChatDAO::selectPenddingMessageForChat(*s.chats[5]));
}
BENCHMARK(BM_StorePendingScan)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace
