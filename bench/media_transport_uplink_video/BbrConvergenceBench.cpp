// The BBR estimate on a scripted link whose capacity steps from 2 Mbit/s to
// 500 kbit/s and back: the time until the estimate is within 15 % of the new
// capacity after each step, and the share of the capacity the paced sender
// delivered over the whole run. The figures are counters; the wall time is
// the cost of simulating the run (30 s of link time).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

#include "media/transport/uplink/video/tests/BbrScriptedLink.h"

namespace {

// Link time (µs) until the estimate stays within 15 % of target, stepping 50 ms.
int64_t convergeTime(bbr_test::ScriptedLink& link, int64_t target, int64_t limitUs) {
    const int64_t start = link.now;
    int64_t inside = -1;
    while (link.now - start < limitUs) {
        link.runUntil(link.now + 50000);
        double e = static_cast<double>(link.algo->bandwidthEstimate());
        bool ok = std::fabs(e - static_cast<double>(target)) <= 0.15 * static_cast<double>(target);
        if (ok && inside < 0) inside = link.now - start;
        if (!ok) inside = -1;
    }
    return inside < 0 ? limitUs : inside;
}

void BM_BbrCapacitySteps(benchmark::State& state) {
    double down = 0, up = 0, share = 0;
    for (auto _ : state) {
        std::srand(7);
        bbr_test::ScriptedLink link;
        link.runUntil(link.now + 10000000);
        link.capacityBps = 500000;
        down = static_cast<double>(convergeTime(link, 500000, 10000000)) / 1000.0;
        link.capacityBps = 2000000;
        up = static_cast<double>(convergeTime(link, 2000000, 10000000)) / 1000.0;
        // 10 s at 2 Mbit/s, 10 s at 0.5, 10 s at 2 again.
        share = static_cast<double>(link.deliveredBytes) * 8 / (2000000.0 * 20 + 500000.0 * 10);
        benchmark::DoNotOptimize(link.deliveredBytes);
    }
    state.counters["converge_down_ms"] = down;
    state.counters["converge_up_ms"] = up;
    state.counters["capacity_share"] = share;
}
BENCHMARK(BM_BbrCapacitySteps)->Unit(benchmark::kMillisecond);

}  // namespace
