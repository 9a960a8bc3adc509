// Cost of turning one camera picture (packed YUYV, or the planar 4:2:0 that
// libv4l2 decodes MJPEG into) into an NV12 buffer, per common camera size.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/capture/V4l2Camera.h"

namespace {

void BM_YuyvToNv12(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    std::vector<std::uint8_t> yuyv(std::size_t(w) * 2 * std::size_t(h));
    for (std::size_t i = 0; i < yuyv.size(); ++i) yuyv[i] = std::uint8_t(i * 7);
    for (auto _ : state) benchmark::DoNotOptimize(platform::nv12FromYuyv(yuyv.data(), std::size_t(w) * 2, w, h));
    state.SetItemsProcessed(state.iterations());
}

void BM_I420ToNv12(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    std::vector<std::uint8_t> y(std::size_t(w) * std::size_t(h), 0x50),
        c(std::size_t(w / 2) * std::size_t(h / 2), 0x80);
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::nv12FromI420(y.data(), std::size_t(w), c.data(), std::size_t(w / 2),
                                                        c.data(), std::size_t(w / 2), w, h));
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_YuyvToNv12)->Args({640, 480})->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_I420ToNv12)->Args({640, 480})->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
