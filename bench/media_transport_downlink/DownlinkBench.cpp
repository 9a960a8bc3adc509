// The 10 ms pull of 1, 8 and 25 speakers (with the heap allocations the
// pulls make, which must be none once running) and the intake rate of
// packets through handler, receiver, parser and jitter buffer.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "media/transport/downlink/PlayModuleImp.h"
#include "media/transport/downlink/tests/AudioTestPackets.h"
#include "media/transport/downlink/tests/DownlinkTestSupport.h"

namespace {
std::atomic<bool> g_counting{false};
std::atomic<uint64_t> g_allocations{0};
}  // namespace

void* operator new(std::size_t n) {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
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

using namespace dltest;

struct Room {
    explicit Room(uint32_t speakers) : count(speakers), buffer(1024) {
        play = std::make_unique<PlayModuleImp>(nullptr);
        seq.assign(speakers, 1000);
        // Half a second of audio each, so that every jitter buffer is playing.
        for (int i = 0; i < 60; ++i) step(true);
    }
    void feed(uint32_t s) {
        uint32_t uid = 100 + s;
        auto m = streamData(uid, static_cast<uint64_t>(uid) << 32 | 1, seq[s], seq[s] * 10, chatOf(1, seq[s] / 2, 1));
        play->onLiveAudioStreamDataDown(m, testClock());
        seq[s] += 2;
    }
    void pullAll() {
        for (uint32_t s = 0; s < count; ++s) {
            AVframe f;
            f.data = buffer.data();
            f.dataSize = 1024;
            bool accelerate = false;
            play->onPullOneAudioFrame(100 + s, true, 0, accelerate, 0, f);
            delivered += f.mediaKind == 1;
        }
    }
    // 20 ms: a packet per speaker and two rounds of pulls.
    void step(bool withPulls) {
        for (uint32_t s = 0; s < count; ++s) feed(s);
        for (int k = 0; k < 2; ++k) {
            advance(10);
            if (withPulls) pullAll();
        }
    }
    Environment env;
    uint32_t count;
    std::vector<uint8_t> buffer;
    std::vector<uint32_t> seq;
    std::unique_ptr<PlayModuleImp> play;
    uint64_t delivered = 0;
};

void BM_PullTenMs(benchmark::State& state) {
    Room room(static_cast<uint32_t>(state.range(0)));
    uint64_t allocations = 0, pulls = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (uint32_t s = 0; s < room.count; ++s) room.feed(s);
        advance(10);
        state.ResumeTiming();
        g_allocations = 0;
        g_counting = true;
        room.pullAll();
        g_counting = false;
        allocations += g_allocations.load();
        state.PauseTiming();
        advance(10);
        room.pullAll();
        state.ResumeTiming();
        pulls += room.count;
    }
    state.counters["allocs_per_pull"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(pulls));
    state.counters["delivered"] = static_cast<double>(room.delivered);
    state.SetItemsProcessed(static_cast<int64_t>(pulls));
}
BENCHMARK(BM_PullTenMs)->Arg(1)->Arg(8)->Arg(25);

void BM_Intake(benchmark::State& state) {
    Room room(10);
    uint64_t packets = 0;
    uint32_t s = 0;
    for (auto _ : state) {
        room.feed(s);
        packets++;
        if (++s == room.count) {
            s = 0;
            state.PauseTiming();
            advance(10);
            room.pullAll();
            advance(10);
            room.pullAll();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(packets));
}
BENCHMARK(BM_Intake);

}  // namespace
