// Per-frame cost of the codecs the engine runs every 20 ms: Opus at 16 and
// 48 kHz and AAC-LC (one 1024-sample frame, about 23 ms). Counters report
// microseconds per 20 ms of audio.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "media/audio/audiocodec/processor/AudioProcessorImp.h"

namespace {

std::vector<int16_t> signal(int frames, int rate, int channels) {
    std::vector<int16_t> out(static_cast<size_t>(frames) * channels);
    uint32_t noise = 12345;
    for (int i = 0; i < frames; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const double v = 0.2 * std::sin(2 * M_PI * 220 * i / rate) + 0.1 * std::sin(2 * M_PI * 1700 * i / rate) +
                         0.02 * ((noise >> 16) / 32768.0 - 1.0);
        for (int c = 0; c < channels; ++c) out[static_cast<size_t>(i) * channels + c] = static_cast<int16_t>(v * 32767);
    }
    return out;
}

AudioStreamFormat pcmOf(const AudioStreamFormat& coded) {
    AudioStreamFormat f;
    f.codecType = kCodecPcm;
    f.sampleRate = coded.sampleRate;
    f.channel = coded.channel;
    f.frameSize = coded.frameSize;
    return f;
}

struct Stream {
    AudioStreamFormat coded, pcm;
    AudioProcessor* enc = nullptr;
    AudioProcessor* dec = nullptr;
    std::vector<int16_t> input;
    std::vector<std::vector<uint8_t>> packets;
    int frameBytes;
    explicit Stream(int wireId) : coded(FormatFromRawCodecId(wireId)), pcm(pcmOf(coded)) {
        AudioProcessor::Create(pcm, coded, enc);
        AudioProcessor::Create(coded, pcm, dec);
        frameBytes = coded.frameSize * coded.channel * 2;
        input = signal(coded.frameSize * 50, coded.sampleRate, coded.channel);
        std::vector<uint8_t> out(8192);
        for (int i = 0; i < 50; ++i) {
            int in = frameBytes, len = 8192;
            enc->ProcessData(reinterpret_cast<const uint8_t*>(input.data()) + i * frameBytes, in, out.data(), len, 0,
                             0);
            packets.emplace_back(out.begin(), out.begin() + len);
        }
    }
    ~Stream() {
        AudioProcessor::Release(enc);
        AudioProcessor::Release(dec);
    }
    double frameMs() const { return coded.frameSize * 1000.0 / coded.sampleRate; }
};

void report(benchmark::State& state, const Stream& s) {
    state.counters["us_per_20ms"] =
        benchmark::Counter(s.frameMs() / 20.0 / 1e6 * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Encode(benchmark::State& state) {
    Stream s(static_cast<int>(state.range(0)));
    std::vector<uint8_t> out(8192);
    int i = 0;
    for (auto _ : state) {
        int in = s.frameBytes, len = 8192;
        s.enc->ProcessData(reinterpret_cast<const uint8_t*>(s.input.data()) + (i++ % 50) * s.frameBytes, in, out.data(),
                           len, 0, 0);
        benchmark::DoNotOptimize(len);
    }
    report(state, s);
}

void BM_Decode(benchmark::State& state) {
    Stream s(static_cast<int>(state.range(0)));
    int needed = 0, one = 1;
    s.dec->ProcessData(s.packets[0].data(), one, nullptr, needed, 0, 0);
    std::vector<uint8_t> out(needed);
    int i = 0;
    for (auto _ : state) {
        auto& p = s.packets[i++ % 50];
        int in = static_cast<int>(p.size()), len = needed;
        s.dec->ProcessData(p.data(), in, out.data(), len, 0, 0);
        benchmark::DoNotOptimize(len);
    }
    report(state, s);
}

void BM_Conceal(benchmark::State& state) {
    Stream s(static_cast<int>(state.range(0)));
    int needed = 0, lost = 1;
    s.dec->ProcessData(nullptr, lost, nullptr, needed, 0, 1);
    std::vector<uint8_t> out(needed);
    for (int i = 0; i < 10; ++i) {
        int in = static_cast<int>(s.packets[i].size()), len = 32768;
        std::vector<uint8_t> warm(32768);
        s.dec->ProcessData(s.packets[i].data(), in, warm.data(), len, 0, 0);
    }
    for (auto _ : state) {
        int n = 1, len = needed;
        s.dec->ProcessData(nullptr, n, out.data(), len, 0, 1);
        benchmark::DoNotOptimize(len);
    }
    report(state, s);
}

// Wire ids: 50 Opus 16 kHz mono, 52 Opus 48 kHz stereo, 51 Opus 48 kHz mono,
// 35 AAC-LC 44.1 kHz stereo 128 kbit/s, 53 AAC-LC mono.
BENCHMARK(BM_Encode)->Arg(50)->Arg(51)->Arg(52)->Arg(35)->Arg(53);
BENCHMARK(BM_Decode)->Arg(50)->Arg(51)->Arg(52)->Arg(35)->Arg(53);
BENCHMARK(BM_Conceal)->Arg(50)->Arg(51)->Arg(52)->Arg(35)->Arg(53);

}  // namespace
