// Per-frame cost of one stream's receive and play path (stream holder, video
// jitter buffer, frame lists) with 1, 9 and 25 streams at once, and the heap
// allocations each frame makes once the path is warm; again with one frame in
// eight coming back repaired, three frames late behind newer ones.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/memory/MemPacketPool.h"
#include "media/transport/common/type/StrStream.h"
#include "media/transport/jitter/JitterEnv.h"
#include "media/transport/playout/VideoStreamHolder.h"

namespace {
std::atomic<uint64_t> g_allocs{0};
std::atomic<uint32_t> g_now{0};
uint32_t readNow() { return g_now.load(std::memory_order_relaxed); }
}  // namespace

void* operator new(std::size_t n) {
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
// These replace the global pair, so the memory freed here did come from
// malloc; the compiler's mismatch check cannot see that.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

// Frames carry no payload: the cost measured is the bookkeeping, not a copy.
// repairEvery: every so many frames one comes repaired (0: none).
void streamsFor(benchmark::State& state, uint32_t repairEvery) {
    Logger::m_instance.setLoggerCallback(nullptr);
    static MemPacketPool<StrStream> textPool(16, 64);
    MemPacketPool<StrStream>::m_pInstance = &textPool;
    jitterenv::setTickSource(&readNow);
    const uint32_t streams = static_cast<uint32_t>(state.range(0));
    std::vector<std::unique_ptr<VideoStreamHolder>> holders;
    for (uint32_t s = 0; s < streams; ++s) {
        VideoStreamSettings cfg;
        cfg.appId = 1;
        cfg.uid = 100 + s;
        cfg.streamId = (static_cast<uint64_t>(cfg.uid) << 32) | 1;
        cfg.frameRate = 25;
        cfg.minBuffer = 400;
        holders.push_back(std::make_unique<VideoStreamHolder>(cfg));
    }
    uint32_t id = 1, now = 100000;
    auto push = [&](VideoStreamHolder& h, uint32_t frameId) {
        AVframe f;
        f.mediaKind = 2;
        f.frameId = frameId;
        f.packetId = frameId * 2;
        f.captureStamp = frameId * 40;
        f.recvStamp = now - (frameId * 7) % 30;
        f.frameType = frameId % 25 == 1 ? 0 : 1;
        h.onRecvFrame(f);  // as the play handler does first
        h.pushRawFrame(f);
    };
    // A repaired frame (never a key frame) arrives with the third frame after it.
    auto repaired = [&](uint32_t frameId) {
        return repairEvery != 0 && frameId % repairEvery == 0 && frameId % 25 != 1;
    };
    auto step = [&] {
        now += 40;
        g_now.store(now, std::memory_order_relaxed);
        for (auto& h : holders) {
            if (!repaired(id)) push(*h, id);
            if (id > 3 && repaired(id - 3)) push(*h, id - 3);
            h->getPendingFrames(now);
            AVframe out;
            while (h->getFrameToDecode(out, now) != 0) {}
        }
        ++id;
    };
    for (int i = 0; i < 2000; ++i) step();  // warm: buffers, windows and pools filled
    uint64_t allocsBefore = g_allocs.load();
    uint64_t frames = 0;
    for (auto _ : state) {
        step();
        frames += streams;
    }
    state.counters["allocs_per_frame"] =
        benchmark::Counter(static_cast<double>(g_allocs.load() - allocsBefore) / static_cast<double>(frames));
    state.SetItemsProcessed(static_cast<int64_t>(frames));
    holders.clear();
    MemPacketPool<StrStream>::m_pInstance = nullptr;
    jitterenv::setTickSource(nullptr);
}

void runStreams(benchmark::State& state) { streamsFor(state, 0); }
void runRepairedStreams(benchmark::State& state) { streamsFor(state, 8); }

BENCHMARK(runStreams)->Arg(1)->Arg(9)->Arg(25);
BENCHMARK(runRepairedStreams)->Arg(1)->Arg(9)->Arg(25);

}  // namespace
