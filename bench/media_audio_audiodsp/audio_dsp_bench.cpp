// Cost of each effect unit per 10 ms block: 48 kHz stereo unless the unit
// is a voice unit (16 kHz mono in the voice changer's chain).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "media/audio/audiodsp/include/AudioDsp.h"
#include "media/audio/audiodsp/src/source/AnalogFilter.h"
#include "media/audio/audiodsp/src/source/AudioEqualizer.h"
#include "media/audio/audiodsp/src/source/AudioExciterFilter.h"
#include "media/audio/audiodsp/src/source/AudioTuner.h"
#include "media/audio/audiodsp/src/source/Audio_MicModuler.h"
#include "media/audio/audiodsp/src/source/CEqualizer.h"
#include "media/audio/audiodsp/src/source/Compressor.h"
#include "media/audio/audiodsp/src/source/Exciter.h"
#include "media/audio/audiodsp/src/source/Limiter.h"
#include "media/audio/audiodsp/src/source/VoiceChangerToolbox.h"

namespace {

std::vector<short> speechLike(int frames, int channels) {
    std::vector<short> x(static_cast<size_t>(frames) * channels);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<short>(std::lround(9000 * std::sin(0.031 * i) * (0.6 + 0.4 * std::sin(0.0007 * i))));
    return x;
}

void runUnit(benchmark::State& state, IDSP* unit, int rate, int channels) {
    std::unique_ptr<IDSP, void (*)(IDSP*)> owned(unit, DestroyDsp);
    unit->SetEnabled(true);
    const int frames = rate / 100;
    const auto source = speechLike(frames, channels);
    auto block = source;
    for (auto _ : state) {
        block = source;
        benchmark::DoNotOptimize(unit->Process(block.data(), frames, rate, channels, 16));
    }
}

void BM_IIREq(benchmark::State& s) {
    IEqualizer* eq = CreateEqualizer();
    eq->SetGain(3, 6);
    runUnit(s, eq, 48000, 2);
}
void BM_EqualizerEx(benchmark::State& s) {
    IEqualizer* eq = CreateEqualizerEx(kEqualizerExBand);
    for (int b = 0; b < 10; ++b) eq->SetGain(b, static_cast<float>(b - 5));
    runUnit(s, eq, 48000, 2);
}
void BM_SoundKitEqualizer(benchmark::State& s) {
    IEqualizer* eq = CreateEqualizerEx(kEqualizerExSoundKit);
    eq->SetGain(4, 6);
    runUnit(s, eq, 48000, 2);
}
void BM_FixedPointCompressor(benchmark::State& s) { runUnit(s, CreateCompressor(), 48000, 2); }
void BM_LookaheadLimiter(benchmark::State& s) { runUnit(s, CreateLimiter(), 48000, 2); }
void BM_PitchShift16kMono(benchmark::State& s) {
    IVoiceChanger* vc = CreateVoiceChanger();
    vc->SetSemitone(5);
    runUnit(s, vc, 16000, 1);
}
void BM_PitchShift48k(benchmark::State& s) {
    IVoiceChanger* vc = CreateVoiceChanger();
    vc->SetSemitone(5);
    runUnit(s, vc, 48000, 2);
}
void BM_Accelerate(benchmark::State& s) {
    IAudioAccelerate* a = CreateAudioAccelerate();
    a->SetTempoChange(25);
    runUnit(s, a, 48000, 2);
}

void BM_ParametricEq16kMono(benchmark::State& state) {
    CEqualizer eq(16000, 1, 0);
    const auto source = speechLike(160, 1);
    auto block = source;
    for (auto _ : state) {
        block = source;
        benchmark::DoNotOptimize(eq.ProcessBlock(block.data(), 160));
    }
}

// The float blocks run 100 samples per call: 4.8 calls make 10 ms at 48 kHz;
// reported per 100-sample call.
void BM_FloatCompressor100(benchmark::State& state) {
    std::vector<float> l(100), r(100);
    Compressor c(l.data(), r.data());
    c.Compressor_Change_Preset(0, 2);
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) l[i] = r[i] = 0.3f * std::sin(0.05f * i);
        c.out(l.data(), r.data());
        benchmark::DoNotOptimize(l.data());
    }
}
void BM_AnalogBiquadCascade100(benchmark::State& state) {
    AnalogFilter f(2, 3000, 0.8f, 1);
    std::vector<float> x(100);
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) x[i] = std::sin(0.05f * i);
        f.filterout(x.data());
        benchmark::DoNotOptimize(x.data());
    }
}
void BM_SoftKneeLimiter(benchmark::State& state) {
    Limiter lim;
    lim.LimiterInit(-2, 48000, 2);
    const auto source = speechLike(480, 2);
    auto block = source;
    for (auto _ : state) {
        block = source;
        lim.process2(block.data(), 4.0f, 480);
        benchmark::DoNotOptimize(block.data());
    }
}

// The voice changer at 16 kHz mono, one 10 ms block per iteration, by option.
void BM_VoiceChanger16kMono(benchmark::State& state) {
    std::unique_ptr<IVoiceChangerToolbox> t(IVoiceChangerToolbox::Create(16000, 1));
    t->SetVoiceEffectOption(static_cast<VoiceEffectOption>(state.range(0)));
    const auto source = speechLike(160, 1);
    auto block = source;
    for (auto _ : state) {
        block = source;
        short n = 160;
        benchmark::DoNotOptimize(t->Process(block.data(), &n));
    }
}

// The voice beautifier at 48 kHz mono, option 2 (exciter and exciter
// equaliser on), once primed.
void BM_VoiceBeautify48kMono(benchmark::State& state) {
    std::unique_ptr<IAudioVoiceBeautify> v(IAudioVoiceBeautify::Create());
    v->SetEnabled(true);
    v->SetVoiceBeautifyOption(static_cast<VoiceBeautifyOption>(2), 1.05f, 0);
    const auto source = speechLike(480, 1);
    auto block = source;
    for (int i = 0; i < 10; ++i) {
        block = source;
        v->VoiceBeautifyProcess(block.data(), 480, 48000, 1);
    }
    for (auto _ : state) {
        block = source;
        benchmark::DoNotOptimize(v->VoiceBeautifyProcess(block.data(), 480, 48000, 1));
    }
}

void BM_EReverbEx(benchmark::State& s) {
    IReverb* r = CreateEReverbEx();
    r->SetPreset(5);
    runUnit(s, r, 48000, 2);
}
void BM_CReverbEx(benchmark::State& s) { runUnit(s, CreateCReverbEx(), 48000, 2); }
// The beat tracker analyses mono blocks only.
void BM_BeatTracker48kMono(benchmark::State& s) { runUnit(s, CreateBeatTracker(), 48000, 1); }
void BM_GVerbMono(benchmark::State& s) { runUnit(s, CreateReverb(), 48000, 1); }
void BM_NreverbFv3(benchmark::State& s) { runUnit(s, CreateReverbEx(), 48000, 2); }

// The harmonic exciter with its first preset, mono and stereo.
void BM_Exciter48k(benchmark::State& state) {
    const int channels = static_cast<int>(state.range(0));
    Exciter e;
    e.setSampleRate(48000);
    e.setChannel(channels);
    e.setLength(480);
    e.mallocBuffer(480);
    e.setpreset(0);
    const auto source = speechLike(480, channels);
    auto block = source;
    for (auto _ : state) {
        block = source;
        e.out(block.data());
        benchmark::DoNotOptimize(block.data());
    }
}

// The units of the voice beautifier's tone chain work on one channel of
// doubles, a 10 ms block at 48 kHz.
std::vector<double> speechLikeDoubles() {
    const auto pcm = speechLike(480, 1);
    std::vector<double> x(pcm.size());
    for (size_t i = 0; i < x.size(); ++i) x[i] = pcm[i] / 32768.0;
    return x;
}

template <typename Step>
void runDoubles(benchmark::State& state, Step step) {
    const auto source = speechLikeDoubles();
    auto block = source;
    for (auto _ : state) {
        block = source;
        step(block.data(), static_cast<int>(block.size()));
        benchmark::DoNotOptimize(block.data());
    }
}

// Every slot of the crossover bank once over the block (second-order
// Butterworth sections in cascades of two).
void BM_CrossoverBank48kMono(benchmark::State& state) {
    AudioExciterFilter bank;
    bank.Audio_Filter_Init(48000);
    bank.Audio_ACrossFrequencySet(3, 300);
    bank.Audio_BCrossFrequencySet(3, 1500);
    bank.Audio_CCrossFrequencySet(3, 4000);
    bank.Audio_DCrossFrequencySet(3, 8000);
    std::vector<double> out(480);
    runDoubles(state, [&](double* x, int n) {
        for (int slot = 0; slot < AudioExciterFilter::kSlots; ++slot) bank.Audio_Filter(slot, 0, x, out.data(), n);
    });
}

// The seven peaking bands, each boosting or cutting.
void BM_PeakingEq48kMono(benchmark::State& state) {
    AudioEqualizer eq;
    eq.Audio_Equalizer_init(48000);
    const double fc[AudioEqualizer::kBands] = {60, 150, 400, 1000, 2500, 6000, 12000};
    for (int b = 0; b < AudioEqualizer::kBands; ++b) eq.Audio_Equalizer_set(b, b % 2 ? 4 : -3, fc[b], 1.414);
    runDoubles(state, [&](double* x, int n) { eq.Audio_Equalizer_Mono(x, n); });
}

// The microphone modeller with its low cut, inverse and model stages on.
void BM_MicModeller48kMono(benchmark::State& state) {
    Audio_MicModuler m;
    m.Init(48000);
    m.SetLowCutFreqz(80);
    m.MicModulerSwitch(5, 48000);
    runDoubles(state, [&](double* x, int n) { m.Process(x, n); });
}

// The tuner chain as the beautifier sets it up: modeller low cut, three-band
// exciter with saturation, exciter equaliser and limiter.
void BM_TunerChain48kMono(benchmark::State& state) {
    AudioTuner t;
    t.Audio_ExciterWetOrDry_Set(1);
    t.Audio_Tuner_Init(48000, 480);
    t.Audio_Tuner_Switch(1);
    t.Audio_Exciter_Switch(1);
    t.Audio_ExciterEQ_Switch(1);
    t.Audio_DeEssers_Switch(0);
    t.Audio_Equalizer_Switch(0);
    t.Audio_Limiter_Switch(1);
    t.SetMicModuleMode(1, 20, 0, 0);
    runDoubles(state, [&](double* x, int n) { t.Audio_Tuner_Start(x, n); });
}

}  // namespace

BENCHMARK(BM_VoiceChanger16kMono)->DenseRange(1, 13);
BENCHMARK(BM_VoiceBeautify48kMono);
BENCHMARK(BM_EReverbEx);
BENCHMARK(BM_CReverbEx);
BENCHMARK(BM_BeatTracker48kMono);
BENCHMARK(BM_GVerbMono);
BENCHMARK(BM_NreverbFv3);
BENCHMARK(BM_IIREq);
BENCHMARK(BM_EqualizerEx);
BENCHMARK(BM_SoundKitEqualizer);
BENCHMARK(BM_FixedPointCompressor);
BENCHMARK(BM_LookaheadLimiter);
BENCHMARK(BM_SoftKneeLimiter);
BENCHMARK(BM_PitchShift16kMono);
BENCHMARK(BM_PitchShift48k);
BENCHMARK(BM_Accelerate);
BENCHMARK(BM_ParametricEq16kMono);
BENCHMARK(BM_FloatCompressor100);
BENCHMARK(BM_AnalogBiquadCascade100);
BENCHMARK(BM_Exciter48k)->Arg(1)->Arg(2);
BENCHMARK(BM_CrossoverBank48kMono);
BENCHMARK(BM_PeakingEq48kMono);
BENCHMARK(BM_MicModeller48kMono);
BENCHMARK(BM_TunerChain48kMono);
