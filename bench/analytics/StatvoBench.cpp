// Analytics hot spots: building report texts, storing them in the
// persistent queue (each add rewrites the index and the file table, so the
// cost grows with the queue), taking and removing the head, and sealing a
// report for the POST form.
#include <benchmark/benchmark.h>

#include <mutex>

#include "analytics/base/EcryptHelper.h"
#include "analytics/base/StatvoBaseEvent.h"
#include "analytics/base/StatvoSettings.h"
#include "analytics/delivery/PersistencePipeHelper.h"
#include "platform/foundation/Bundle.h"
#include "testing/TempDir.h"

namespace {

statvo::StatvoAppInfo& appInfo() {
    static statvo::StatvoAppInfo* app = [] {
        statvo::StatvoSettings s;
        s.reachabilityHost = "localhost";
        statvo::StatvoSettings::setShared(s);
        auto* a = new statvo::StatvoAppInfo;
        a->setAppKey("0123456789abcdef0123456789abcdef");
        a->setFrom("Mac-Official");
        a->setAppVersion("1.2.3");
        a->setSessionid("0123456789abcdef0123456789abcdef");
        return a;
    }();
    return *app;
}

void BM_BuildContentReport(benchmark::State& state) {
    statvo::StatvoStasticContentEvent e;
    e.act = "pcsdkprotocol";
    e.dict = {{"eventid", "meeting_join"},
              {"moreinfo", R"({"act_type":"click","platform":"2","code":"a0b1c2d3e4f5"})"}};
    for (auto _ : state) benchmark::DoNotOptimize(e.getHttpRequest(appInfo()));
}
BENCHMARK(BM_BuildContentReport);

void BM_BuildEventReportWithProperties(benchmark::State& state) {
    statvo::StatvoEvenEvent e;
    e.cid = "join";
    e.ctype = "0";
    e.cvalue = "1";
    e.property = nlohmann::json{{"room", "12345"}, {"members", 8}, {"codec", "opus"}};
    for (auto _ : state) benchmark::DoNotOptimize(e.getHttpRequest(appInfo()));
}
BENCHMARK(BM_BuildEventReportWithProperties);

// Adds one report to a queue already holding `range(0)` reports, then takes it out again.
void BM_QueueAddRemove(benchmark::State& state) {
    orvane::testing::TempDir dir("statvo-bench");
    std::mutex lock;
    statvo::PersistencePipeHelper pipe(dir.path(), "persistencepipe", lock);
    std::string text(400, 'x');
    for (int64_t i = 0; i < state.range(0); ++i) pipe.addOneString("act=old&" + text, false);
    for (auto _ : state) {
        pipe.addOneString("act=new&" + text, true);
        pipe.removeOneObj(pipe.getOneObj(), true);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QueueAddRemove)->Arg(0)->Arg(100)->Arg(1000);

void BM_QueueColdLoad(benchmark::State& state) {
    orvane::testing::TempDir dir("statvo-bench");
    std::mutex lock;
    {
        statvo::PersistencePipeHelper pipe(dir.path(), "persistencepipe", lock);
        for (int64_t i = 0; i < state.range(0); ++i) pipe.addOneString("act=old&x=" + std::to_string(i), false);
    }
    for (auto _ : state) {
        statvo::PersistencePipeHelper pipe(dir.path(), "persistencepipe", lock);
        benchmark::DoNotOptimize(pipe.getArrayCount());
    }
}
BENCHMARK(BM_QueueColdLoad)->Arg(100)->Arg(1000);

void BM_SealForPost(benchmark::State& state) {
    std::string query(static_cast<size_t>(state.range(0)), 'q');
    statvo::Bytes body(query.begin(), query.end());
    for (auto _ : state) {
        auto sealed = statvo::EcryptHelper::AES128EncryptWithKey("1a2b", body);
        benchmark::DoNotOptimize(statvo::EcryptHelper::base64EncodedStringFrom(*sealed));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SealForPost)->Arg(512)->Arg(4096);

}  // namespace
