// The estimate modes of the bandwidth manager side by side on the scripted
// link of the mode tests: 20 s at 2 Mbit/s, 30 s at 500 kbit/s, 60 s at
// 2 Mbit/s again. Reported per mode: the link time until the encoder target
// is under the lower capacity after the step down, the time until it is back
// above 85 % of the higher one after the step up (the whole phase when it
// never is), and the share of the capacity the encoder's traffic used over
// the run. The figures are counters; the wall time is the cost of simulating
// the 110 s of link time.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "media/transport/uplink/tests/UplinkTestWorld.h"
#include "media/transport/uplink/video/tests/ModeScriptedLink.h"

namespace {

// Seconds until pred holds for the target at a second's end, or the run's length.
template <class Pred>
double secondsUntil(const std::vector<uint32_t>& targets, Pred pred) {
    for (size_t s = 0; s < targets.size(); ++s)
        if (pred(targets[s])) return static_cast<double>(s + 1);
    return static_cast<double>(targets.size());
}

bool setKeys(uplink_test::World& world, uint32_t key90, uint32_t key206) {
    world.videoKeys({{94, 0}, {90, key90}, {206, key206}});
    world.config.app()->setAppConfig(314, 1);
    return true;
}

// One run's world: the fixed-time policy with the given estimate-mode keys,
// the bandwidth manager over 100 kbit/s to 3 Mbit/s, and the scripted link.
// The keys are set before the host is made, in the order the runs made them.
struct ModeRig {
    uplink_test::World world;
    bool keyed;
    mode_test::LinkHost host;
    mode_test::ScriptedModeLink link{host};
    ModeRig(uint32_t key90, uint32_t key206) : keyed(setKeys(world, key90, key206)) {
        host.bwm.init();
        host.bwm.setBitRateLevel(100000, 3000000, host.bitRate);
        host.bwm.reset();
    }
};

void BM_EstimateModeCapacitySteps(benchmark::State& state) {
    const uint32_t mode = static_cast<uint32_t>(state.range(0));
    const uint32_t key206 = mode == 3 ? 64 : mode == 2 ? 2 : 0;
    double down = 0, up = 0, share = 0;
    for (auto _ : state) {
        ModeRig rig(1u << 16, key206);
        mode_test::ScriptedModeLink& link = rig.link;
        link.run(20000);
        link.capacity = 500000;
        down = secondsUntil(link.run(30000), [](uint32_t t) { return t <= 500000; });
        link.capacity = 2000000;
        up = secondsUntil(link.run(60000), [](uint32_t t) { return t >= 1700000; });
        share = static_cast<double>(link.deliveredBytes) / static_cast<double>(link.capacityBytes);
        benchmark::DoNotOptimize(link.deliveredBytes);
    }
    state.counters["converge_down_s"] = down;
    state.counters["converge_up_s"] = up;
    state.counters["capacity_share"] = share;
}
BENCHMARK(BM_EstimateModeCapacitySteps)->Arg(1)->Arg(2)->Arg(3)->ArgName("mode")->Unit(benchmark::kMillisecond);

// The bottleneck of the uplink's follow-the-link check: 20 s at 2 Mbit/s,
// 30 s at 400 kbit/s, 60 s at 2 Mbit/s, for modes 0, 2 and 3, with the
// proxy's bandwidth figure in the acknowledgements (second argument 1) or
// without it (0, where only the loss and the acknowledged rate bound mode 2).
// The sender measures the uplink loss from the link's drops. Counters: seconds until the target is under 400 kbit/s, seconds until it
// is back above 1 Mbit/s, and the highest bandwidth figure of mode 2 while
// the link is slow (0 in the other modes).
void BM_EstimateModeBottleneck(benchmark::State& state) {
    const uint32_t mode = static_cast<uint32_t>(state.range(0));
    const bool figure = state.range(1) != 0;
    const uint32_t key206 = mode == 3 ? 64 : mode == 2 ? 2 : 0;
    double down = 0, up = 0, peak = 0;
    for (auto _ : state) {
        ModeRig rig(mode == 0 ? 0u : 1u << 16, key206);
        mode_test::ScriptedModeLink& link = rig.link;
        link.reportBandWidth = figure;
        link.measureLoss = true;
        link.run(20000);
        link.capacity = 400000;
        size_t from = link.figures.size();
        down = secondsUntil(link.run(30000), [](uint32_t t) { return t < 400000; });
        peak = mode == 2
                   ? *std::max_element(link.figures.begin() + static_cast<std::ptrdiff_t>(from), link.figures.end())
                   : 0;
        link.capacity = 2000000;
        up = secondsUntil(link.run(60000), [](uint32_t t) { return t >= 1000000; });
        benchmark::DoNotOptimize(link.deliveredBytes);
    }
    state.counters["down_s"] = down;
    state.counters["up_s"] = up;
    state.counters["slow_peak_figure_bps"] = peak;
}
BENCHMARK(BM_EstimateModeBottleneck)
    ->ArgsProduct({{0, 2, 3}, {0, 1}})
    ->ArgNames({"mode", "figure"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
