// Cost of the engine core's two 10 ms paths: the render pull of the render
// manager with 1, 8 and 25 stream players decoding Opus on demand, and the
// capture chain from the device block through the processing module to a
// capture consumer (the processing module's own share is measured beside it
// in the audio-processing benchmark).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "media/audio/audio_engine/base/EngineLog.h"
#include "media/audio/audio_engine/core/AudioChannel.h"
#include "media/audio/audio_engine/core/AudioCore.h"
#include "media/audio/audiocodec/processor/AudioProcessor.h"

namespace {

// Engine log lines would swamp the report.
void quiet(const char*) {}
const bool kQuiet = (InstallEngineLogHook(&quiet), true);

std::vector<std::vector<uint8_t>> encodeTone(int frames) {
    AudioStreamFormat coded = FormatFromRawCodecId(52);
    AudioStreamFormat pcm = FormatFromRawCodecId(-1);
    pcm.sampleRate = coded.sampleRate;
    pcm.channel = coded.channel;
    AudioProcessor* enc = nullptr;
    AudioProcessor::Create(pcm, coded, enc);
    std::vector<std::vector<uint8_t>> out;
    std::vector<int16_t> block(static_cast<size_t>(coded.frameSize * coded.channel));
    uint8_t buf[8192];
    for (int f = 0; f < frames; ++f) {
        for (int i = 0; i < coded.frameSize; ++i) {
            const double t = static_cast<double>(f * coded.frameSize + i) / coded.sampleRate;
            const auto v =
                static_cast<int16_t>(8000 * std::sin(2 * M_PI * 300 * t) + 3000 * std::sin(2 * M_PI * 1700 * t));
            block[static_cast<size_t>(2 * i)] = block[static_cast<size_t>(2 * i + 1)] = v;
        }
        int in = static_cast<int>(block.size() * 2), outLen = sizeof buf;
        enc->ProcessData(reinterpret_cast<const uint8_t*>(block.data()), in, buf, outLen, 0, 0);
        out.emplace_back(buf, buf + outLen);
    }
    AudioProcessor::Release(enc);
    return out;
}

// A jitter buffer that always has the next frame of a looped recording.
struct EndlessStream : IAudioFramePlayerNotify {
    const std::vector<std::vector<uint8_t>>* frames;
    uint32_t index = 0;
    bool OnPullAudioFrame(unsigned, AudioFrameData& f, bool, FramePlayerFeedbackInfo&) override {
        const auto& b = (*frames)[index % frames->size()];
        std::memcpy(f.data, b.data(), b.size());
        f.length = static_cast<uint16_t>(b.size());
        f.index = ++index;
        f.captureTs = index * 20;
        f.ssrc = 1;
        f.codec = 52;
        return true;
    }
};

void BM_RenderPull(benchmark::State& state) {
    static const auto frames = encodeTone(50);
    const int players = static_cast<int>(state.range(0));
    IAudioChannel* channel = IAudioChannel::Create();
    std::vector<EndlessStream> streams(static_cast<size_t>(players));
    for (int i = 0; i < players; ++i) {
        streams[static_cast<size_t>(i)].frames = &frames;
        channel->StartPlay(&streams[static_cast<size_t>(i)], static_cast<uint32_t>(i + 1), 44100, 2);
    }
    CAudioRenderMgr* mgr = CAudioCore::Instance()->GetAudioRenderMgr();
    std::vector<int16_t> out(960);
    for (int i = 0; i < 20; ++i) mgr->GetAudio(out.data(), 480, 4, 2, 48000, 0);  // decoders made, buffers primed
    for (auto _ : state) {
        mgr->GetAudio(out.data(), 480, 4, 2, 48000, 0);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["players"] = players;
    state.SetLabel("one 10 ms pull at 48 kHz stereo (must stay well below 10 ms)");
    channel->Destroy();
}
BENCHMARK(BM_RenderPull)->Arg(1)->Arg(8)->Arg(25)->Unit(benchmark::kMicrosecond);

struct NullSink : IAudioCaptureNotify {
    void OnCaptureAudioData(const void* d, uint32_t, uint8_t, VADResultKind, uint32_t) override {
        benchmark::DoNotOptimize(d);
    }
};

void BM_CaptureChain(benchmark::State& state) {
    const bool processing = state.range(0) != 0;
    CAudioCore* core = CAudioCore::Instance();
    core->SetAudioProfile(kAudioEngineFeatureCommon);
    core->EnableAudioProcessingModule(processing);
    NullSink sink;
    CAudioCapture* consumer = core->CreateAudioCapture();
    consumer->Open(48000, 2, 16);
    consumer->Start(&sink);
    CAudioCapture* narrow = core->CreateAudioCapture();
    narrow->Open(16000, 1, 16);
    narrow->Start(&sink);
    std::vector<int16_t> block(960);
    for (size_t i = 0; i < 480; ++i)
        block[2 * i] = block[2 * i + 1] = static_cast<int16_t>(6000 * std::sin(2 * M_PI * 440 * i / 48000.0));
    uint32_t level = 0;
    for (auto _ : state) core->RecordedDataIsAvailable(block.data(), 480, 4, 2, 48000, 0, 0, 0, false, level);
    state.SetLabel(processing ? "device block to two consumers, processing module on"
                              : "device block to two consumers, processing module off");
    delete narrow;
    delete consumer;
    core->EnableAudioProcessingModule(true);
}
BENCHMARK(BM_CaptureChain)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
