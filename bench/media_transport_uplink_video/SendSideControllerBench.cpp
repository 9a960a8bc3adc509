// The send-side controller (estimate mode 2) on a scripted link whose
// capacity steps from 2 Mbit/s to 500 kbit/s and back, reported every
// 100 ms: the link time until the target is within 15 % of the new
// capacity after each step, and the share of the capacity delivered over
// the run. Loss alone, and loss with the proxy's bandwidth figure (what the
// bandwidth manager feeds). The figures are counters; the wall time is the
// cost of simulating the run.
#include <benchmark/benchmark.h>

#include "media/transport/uplink/video/tests/LossScriptedLink.h"

namespace {

void BM_SendSideCapacitySteps(benchmark::State& state) {
    double down = 0, up = 0, share = 0;
    for (auto _ : state) {
        bitrate_test::LossScriptedLink link(2000000);
        link.withProxyFigure = state.range(0) != 0;
        for (int i = 0; i < 100; ++i) link.step(2000000);
        uint32_t limit = 30000;
        uint32_t d = link.runUntilWithin(500000, 425000, 575000, limit);
        for (uint32_t t = d; t < limit; t += 100) link.step(500000);
        uint32_t u = link.runUntilWithin(2000000, 1700000, 2300000, limit);
        for (uint32_t t = u; t < limit; t += 100) link.step(2000000);
        down = d;
        up = u;
        share = static_cast<double>(link.deliveredBits) / static_cast<double>(link.capacityBits);
        benchmark::DoNotOptimize(link.deliveredBits);
    }
    state.counters["converge_down_ms"] = down;
    state.counters["converge_up_ms"] = up;
    state.counters["capacity_share"] = share;
}
BENCHMARK(BM_SendSideCapacitySteps)->Arg(0)->Arg(1)->ArgName("proxy_figure")->Unit(benchmark::kMicrosecond);

}  // namespace
