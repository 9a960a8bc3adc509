// Messaging throughput over the real signalling stack on loopback:
// - queue catch-up: queued messages per second from one push announcing them
//   to the parsers (pages of 200 pulled, dispatched on the main queue);
// - chat-room member fetch and online-user information of 1,000 members;
// - the database queue: rows written in one transaction, and page selects.

#include <benchmark/benchmark.h>

#include "messaging/chatroom/PRLChatRoomService.h"
#include "messaging/core/PRLContext.h"
#include "messaging/core/PRLDatabase.h"
#include "messaging/core/Parlen.h"
#include "messaging/queue/PRLMsgQueue.h"
#include "testing/TempDir.h"
#include "testing/messaging_peer/MessagingClientStack.h"
#include "testing/messaging_peer/MessagingPeer.h"

using namespace orvane::testing;

namespace {

constexpr std::uint64_t kUid = 1001;

struct Counter : PRLMsgParser {
    std::size_t n = 0;
    void parse(const PRLPBMsg&, const std::shared_ptr<PRLMsgQueueSource>&) override { ++n; }
};

struct Env {
    TempDir dir{"prl-bench"};
    SignallingPeer signalling{SignallingPeer::Options{1, 0, 1, 0}};
    ServicePeer service{signalling};
    MessagingPeer peer;
    MessagingClientStack stack;
    std::shared_ptr<Counter> counter = std::make_shared<Counter>();
    bool ok = false;
    Env() {
        if (!signalling.start()) return;
        peer.install(service, signalling);
        MessagingClientStack::Options o;
        o.lookupPorts = signalling.lookupPorts();
        o.accessPointPort = signalling.accessPointPorts().at(0);
        o.uid = kUid;
        o.dataRoot = dir.path();
        if (!stack.start(o) || stack.open(kUid)) return;
        PRLMsgQueueService::instance().registerMsgParser(counter);
        ok = true;
    }
};

Env& env() {
    static Env* e = new Env();  // lives to the end of the process
    return *e;
}

void BM_QueueCatchUp(benchmark::State& state) {
    auto& e = env();
    if (!e.ok) return state.SkipWithError("stack did not start");
    const auto n = std::size_t(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        std::size_t target = e.counter->n + n;
        for (std::size_t i = 1; i < n; ++i)
            e.peer.enqueuePrivate(kUid, "", cim::proto::KNotifyBuddyAdded, "payload", false);
        state.ResumeTiming();
        e.peer.enqueuePrivate(kUid, "", cim::proto::KNotifyBuddyAdded, "payload", true);
        if (!MessagingClientStack::until([&] { return e.counter->n >= target; }))
            return state.SkipWithError("messages did not arrive");
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * n));
}
BENCHMARK(BM_QueueCatchUp)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FetchThousandMembers(benchmark::State& state) {
    auto& e = env();
    if (!e.ok) return state.SkipWithError("stack did not start");
    constexpr std::uint32_t kRoom = 7001;
    static bool seeded = [&] {
        e.peer.seedMembers(kRoom, 5000, 999);
        bool done = false;
        PRLChatRoomService::instance().joinChatRoom(PRLChatRoom::chatRoomWithID(kRoom), std::nullopt,
                                                    [&](const PRLError&) { done = true; });
        return MessagingClientStack::until([&] { return done; });
    }();
    if (!seeded) return state.SkipWithError("join failed");
    auto room = PRLChatRoom::chatRoomWithID(kRoom);
    for (auto _ : state) {
        std::size_t members = 0, infos = 0;
        PRLChatRoomService::instance().fetchMembers(
            room, 0, 1000, [&](std::optional<PRLUserList> l, const PRLError&) { members = l ? l->size() : 0; });
        PRLChatRoomService::instance().fetchOnlineUserInfoList(
            room, [&](std::optional<PRLUserInfoList> l, const PRLError&) { infos = l ? l->size() : 0; });
        if (!MessagingClientStack::until([&] { return members == 1000 && infos == 1000; }))
            return state.SkipWithError("fetch failed");
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * 1000));
}
BENCHMARK(BM_FetchThousandMembers)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DatabaseTransactionWrites(benchmark::State& state) {
    auto& e = env();
    if (!e.ok) return state.SkipWithError("stack did not start");
    PRLDatabase::executeSQL("create table if not exists bench (id integer primary key, uuid text, body blob)");
    const auto n = std::size_t(state.range(0));
    std::int64_t id = 0;
    for (auto _ : state) {
        PRLDBTransaction([&](PRLDBConnection&, bool&) {
            for (std::size_t i = 0; i < n; ++i)
                PRLDatabase::insertOrReplaceWithTable("bench", {{"id", ++id},
                                                                {"uuid", std::string("U-") + std::to_string(id)},
                                                                {"body", std::vector<std::uint8_t>(64, 7)}});
        });
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * n));
}
BENCHMARK(BM_DatabaseTransactionWrites)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DatabaseBoundSelect(benchmark::State& state) {
    auto& e = env();
    if (!e.ok) return state.SkipWithError("stack did not start");
    PRLDatabase::executeSQL("create table if not exists bench (id integer primary key, uuid text, body blob)");
    std::int64_t i = 0;
    for (auto _ : state) {
        auto rows = PRLDatabase::selectFromTable("bench", PRLWhere{"id > ?", {std::int64_t(++i % 500)}},
                                                 std::string("id"), 20, 0);
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_DatabaseBoundSelect);

}  // namespace
