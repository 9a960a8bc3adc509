// Cost of the voice effects per 10 ms block (48 kHz unless said otherwise)
// and of the pitch tracker per 20 ms frame at 44.1 kHz.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "media/audio/audio_engine/core/SoundPositionProcessor.h"
#include "media/audio/audio_engine/core/effects/AudioEffectModule.h"
#include "media/audio/audio_engine/core/fast_conv/EqReverb.h"
#include "media/audio/audio_engine/karaoke/AudioKaraokeDspProcessor.h"
#include "media/audio/audio_engine/karaoke/pitch/PitchTracker.h"

namespace {

std::vector<int16_t> tone(int frames, int channels) {
    std::vector<int16_t> v(size_t(frames * channels));
    for (size_t i = 0; i < v.size(); ++i) v[i] = int16_t(9000 * std::sin(0.031 * double(i)));
    return v;
}

void BM_EffectModuleEqReverbLimiter(benchmark::State& s) {
    AudioEffectModule m;
    m.SetEqualizerEnable(true);
    m.EnableReverbEx(true);
    m.EnableLimiter(true);
    const auto src = tone(480, 2);
    auto b = src;
    for (auto _ : s) {
        b = src;
        m.Process(b.data(), 480, 48000, 2);
    }
}

void BM_EffectModuleVoiceChanger(benchmark::State& s) {
    AudioEffectModule m;
    m.SetVeoMode(static_cast<VoiceEffectOption>(s.range(0)));
    const auto src = tone(480, 1);
    auto b = src;
    for (auto _ : s) {
        b = src;
        m.Process(b.data(), 480, 48000, 1);
    }
}

void BM_KaraokeChainFull(benchmark::State& s) {
    CAudioKaraokeDspProcessor p;
    p.EnableDrc(true);
    p.EnableEtb(true);
    p.SetEqualizerEnable(true);
    p.SetCompressorEnable(true);
    p.EnableReverbFv3(true);
    p.EnableLimiter(true);
    const auto src = tone(441, 1);
    auto b = src;
    for (auto _ : s) {
        b = src;
        p.Process(reinterpret_cast<char*>(b.data()), 441, 44100, 1, 16);
    }
}

// One 441-sample block through the fast-convolution unit: the cost is the
// average over the 149 blocks that share one 131072-point transform pair.
void BM_EqReverb441(benchmark::State& s) {
    EqReverb u;
    u.SetEqualizerEnable(true);
    u.EnableReverbFv3(true);
    std::vector<int> src(441);
    for (int i = 0; i < 441; ++i) src[size_t(i)] = int(1e6 * std::sin(0.03 * i));
    auto b = src;
    for (auto _ : s) {
        b = src;
        u.Process(b.data(), 441, 44100, 1, 16, 23);
    }
}

void BM_SpatialVoice(benchmark::State& s) {
    SoundPositionProcessor p;
    p.SetEnable(true);
    p.SetRemoteVoicePosition(60, 0);
    const int rate = int(s.range(0));
    const auto src = tone(rate / 100, 2);
    auto b = src;
    for (auto _ : s) {
        b = src;
        p.Process(b.data(), rate / 100, 2, rate);
    }
}

void BM_PitchTracker20ms(benchmark::State& s) {
    IPitchTracker* t = IPitchTracker::Create(44100, 882);
    const auto src = tone(882, 1);
    for (auto _ : s) {
        t->InputByte(reinterpret_cast<const char*>(src.data()), 1764);
        benchmark::DoNotOptimize(t->GetPitchNote());
    }
    t->Destroy();
}

}  // namespace

BENCHMARK(BM_EffectModuleEqReverbLimiter);
BENCHMARK(BM_EffectModuleVoiceChanger)->Arg(1)->Arg(7)->Arg(13);
BENCHMARK(BM_KaraokeChainFull);
BENCHMARK(BM_EqReverb441);
BENCHMARK(BM_SpatialVoice)->Arg(48000)->Arg(96000);
BENCHMARK(BM_PitchTracker20ms);
