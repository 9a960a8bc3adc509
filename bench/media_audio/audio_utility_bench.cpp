// Hot paths of the engine utilities, per 10 ms block; items are audio frames
// (samples per channel), so "items_per_second" reads as frames per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "media/audio/audio_engine/base/AudioFrameOperations.h"
#include "media/audio/audio_engine/core/utility/AudioMixer.h"
#include "media/audio/audio_engine/core/utility/AudioResamplerEx.h"
#include "media/audio/audio_engine/core/utility/PushSincResampler.h"

namespace {

std::vector<int16_t> tone(size_t samples, int channels) {
    std::vector<int16_t> v(samples * channels);
    for (size_t i = 0; i < samples; ++i)
        for (int c = 0; c < channels; ++c) v[i * channels + c] = static_cast<int16_t>(8000 * std::sin(0.05 * i));
    return v;
}

// Converter from args: source rate, source channels, destination rate, destination channels.
void BM_Converter(benchmark::State& state) {
    const unsigned sr = static_cast<unsigned>(state.range(0)), sc = static_cast<unsigned>(state.range(1));
    const unsigned dr = static_cast<unsigned>(state.range(2)), dc = static_cast<unsigned>(state.range(3));
    IAudioResamplerEx* r = IAudioResamplerEx::Create(sr / 100, sr, sc, dr / 100, dr, dc, "bench");
    auto in = tone(sr / 100, static_cast<int>(sc));
    std::vector<int16_t> out(dr / 100 * dc);
    for (auto _ : state) {
        r->Convert(in.data(), static_cast<unsigned>(in.size()), out.data(), static_cast<unsigned>(out.size()));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * (sr / 100));
    state.SetLabel(r->GetModuleName());
    IAudioResamplerEx::Destroy(r);
}
BENCHMARK(BM_Converter)
    ->Args({44100, 2, 48000, 2})
    ->Args({48000, 2, 16000, 1})
    ->Args({16000, 1, 48000, 2})
    ->Args({44100, 2, 32000, 1})
    ->Args({48000, 2, 48000, 1});

void BM_PushSincResamplerMono(benchmark::State& state) {
    const size_t src = static_cast<size_t>(state.range(0)) / 100, dst = static_cast<size_t>(state.range(1)) / 100;
    zqwebrtc::PushSincResampler r(src, dst);
    auto in = tone(src, 1);
    std::vector<int16_t> out(dst);
    for (auto _ : state) {
        r.Resample(in.data(), src, out.data(), dst);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(src));
}
BENCHMARK(BM_PushSincResamplerMono)->Args({44100, 48000})->Args({48000, 16000})->Args({16000, 32000});

void BM_MixerEx(benchmark::State& state) {
    const int inputs = static_cast<int>(state.range(0));
    CAudioMixerEx mixer(48000, 480, 2);
    std::vector<zqwebrtc::AudioFrame> frames(inputs);
    auto t = tone(480, 2);
    zqwebrtc::AudioFrame out;
    for (auto _ : state) {
        for (auto& f : frames) {
            f.UpdateFrame(t.data(), 480, 48000, 2);
            mixer.PushFrameToMix(&f);
        }
        mixer.GetMixedFrame(&out);
        benchmark::DoNotOptimize(out.data_);
    }
    state.SetItemsProcessed(state.iterations() * 480);
}
BENCHMARK(BM_MixerEx)->Arg(2)->Arg(4)->Arg(8);

void BM_StereoToMonoAndBack(benchmark::State& state) {
    auto t = tone(480, 2);
    std::vector<int16_t> mono(480), stereo(960);
    for (auto _ : state) {
        zqwebrtc::AudioFrameOperations::StereoToMono(t.data(), 480, mono.data());
        zqwebrtc::AudioFrameOperations::MonoToStereo(mono.data(), 480, stereo.data());
        benchmark::DoNotOptimize(stereo.data());
    }
    state.SetItemsProcessed(state.iterations() * 480);
}
BENCHMARK(BM_StereoToMonoAndBack);

}  // namespace
