// The request bridge and the notification road: requests per second from
// the media engine's thread to the transport thread, the cost of queuing
// one request, and the cost of one notification to the media engine.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "media/transport/bridge/BridgeModule.h"
#include "media/transport/bridge/NotifyEvent.h"
#include "media/transport/bridge/TransRequestEvents.h"
#include "media/transport/engine/TransEngine.h"
#include "media/transport/extend/handle/PublishModule.h"
#include "testing/media_engine/TestMediaEngine.h"

namespace {

std::atomic<uint64_t> g_handled{0};

struct CountingPublish : public PublishModule {
    using PublishModule::PublishModule;
    void enableVad(bool) override { g_handled.fetch_add(1, std::memory_order_relaxed); }
};

// A started engine in a media room, driven by the test media engine.
struct Running {
    orvane::testing::TestMediaEngine media;
    AccountInitData account;
    TransEngine* engine;
    Running() {
        PublishModule::setFactory([](IPublishModuleCallback* cb) -> PublishModule* { return new CountingPublish(cb); });
        ITransEngine::createTransEngine();
        engine = TransEngine::instance();
        account.uid = 1;
        engine->startTransEngine(false, account, &media);
        QZQSdkCallTransNofiyJoinMeidaStatus join;
        join.joined = true;
        engine->call(&join);
    }
    ~Running() {
        ITransEngine::releaseTransEngine();
        PublishModule::setFactory(nullptr);
    }
};

void BM_RequestsToTransportThread(benchmark::State& state) {
    Running r;
    const int batch = static_cast<int>(state.range(0));
    QZQSdkCallTransEnableVad e;
    e.enable = true;
    for (auto _ : state) {
        uint64_t target = g_handled.load() + batch;
        for (int i = 0; i < batch; ++i) r.engine->call(&e);
        r.engine->wakeUpTransThread();
        while (g_handled.load(std::memory_order_relaxed) < target) std::this_thread::yield();
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_RequestsToTransportThread)->Arg(1)->Arg(100)->Arg(1000)->UseRealTime();

void BM_QueueOneRequest(benchmark::State& state) {
    Running r;
    QZQSdkCallTransEnableVad e;
    for (auto _ : state) r.engine->call(&e);
    r.engine->wakeUpTransThread();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QueueOneRequest);

void BM_NotificationToMediaEngine(benchmark::State& state) {
    orvane::testing::TestMediaEngine media;
    NotifyEvent notify(&media);
    uint32_t i = 0;
    for (auto _ : state) {
        notify.notifyPublishRealBitrate(++i);
        if ((i & 4095) == 0) media.clear();  // keep the record small
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NotificationToMediaEngine);

void BM_NotificationDeclined(benchmark::State& state) {
    orvane::testing::TestMediaEngine media;
    NotifyEvent notify(&media);
    for (auto _ : state) notify.notifyBroadcatType(1, true);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NotificationDeclined);

}  // namespace
