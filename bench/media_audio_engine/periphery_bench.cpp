// Cost per 10 ms block of the engine's periphery stages: the compander and
// the treble/bass stage on 44.1 kHz stereo, and the external processing
// hooks converting 48 kHz stereo to an observer's 16 kHz mono 20 ms blocks.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "media/audio/audio_engine/base/EngineLog.h"
#include "media/audio/audio_engine/karaoke/Compand.h"
#include "media/audio/audio_engine/karaoke/ETrebleBass.h"
#include "media/audio/audio_engine/core/extern/AudioExternProcessor.h"

namespace {

void quiet(const char*) {}
const bool kQuiet = (InstallEngineLogHook(&quiet), true);

std::vector<int32_t> tone(int frames, int channels, double amplitude) {
    std::vector<int32_t> s(static_cast<size_t>(frames * channels));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            s[static_cast<size_t>(i * channels + c)] = static_cast<int32_t>(amplitude * std::sin(0.07 * i));
    return s;
}

void BM_Compander(benchmark::State& state) {
    ZQAudio::Compand c(44100, 2, 15);
    c.SetParameter("0.04,0.05", "0:-100,-100,-80,-100,-34,-30,0,0", "0", "-100", nullptr);
    auto in = tone(441, 2, 12000);
    std::vector<int32_t> out(in.size());
    for (auto _ : state) {
        c.Process(in.data(), static_cast<int>(in.size()), out.data(), 15);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Compander);

void BM_TrebleBass(benchmark::State& state) {
    ETrebleBass tb(44100, 2);
    tb.SetEnable(true);
    tb.SetValue(25);
    auto block = tone(441, 2, 12000 << 8);
    for (auto _ : state) {
        tb.Process(block.data(), 441, 44100, 2);
        benchmark::DoNotOptimize(block.data());
    }
}
BENCHMARK(BM_TrebleBass);

struct Observer : IExternProcessor {
    void OnCaptureProcessData(void* d, uint32_t, uint32_t, uint32_t, uint32_t) override { benchmark::DoNotOptimize(d); }
    void OnRenderProcessData(void*, uint32_t, uint32_t, uint32_t, uint32_t) override {}
};

void BM_ExternHooksReplace(benchmark::State& state) {
    ZQAudio::CAudioExternProcessor p;
    Observer o;
    p.SetExternCaptureParameter(16000, 1, kExternalProcessReceiveAndReplace, 320);
    p.SetExternProcessor(&o);
    std::vector<int16_t> frame(960, 1000);
    for (auto _ : state) {
        p.ExternCaptureProcess(frame.data(), 1920, 48000, 2);
        benchmark::DoNotOptimize(frame.data());
    }
}
BENCHMARK(BM_ExternHooksReplace);

}  // namespace
