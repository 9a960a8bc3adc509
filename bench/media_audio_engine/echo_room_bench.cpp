// Echo cancellation on synthetic rooms: far-end speech through a room with
// an exponentially decaying tail (30, 150 or 250 ms to -60 dB) behind a
// loudspeaker-to-microphone latency of 40 ms plus 0, 50 or 150 ms that the
// canceller is not told, and a near-end talker during seconds 6 to 9
// (double talk). Reported per case: ERLE (echo in over residual out) in the
// third second and in seconds 10 to 12, and in double talk the correlation
// of the output with the clean near end and its level against it. For the
// engine's own canceller alone and for the engine's software processing
// path that holds it (SoftwareAec, as every call that captures while it
// plays runs it, with a headset or the loudspeaker; at 16 kHz and at the
// high-definition profiles' 32 kHz). And for the platform voice-processing
// unit's own canceller, which the engine's device layer bypasses, told the
// nominal 40 ms as its device latencies, at 16 kHz and at a desktop
// device's 48 kHz. A figure, not a speed: one iteration each.

#include <benchmark/benchmark.h>
#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "media/audio/audio_engine/PreProc/libAecMobile/AecMobile.h"
#include "media/audio/audio_engine/core/apm/AecModule.h"
#include "media/audio/audio_engine/base/testing/EchoRooms.h"
#include "platform/coreaudio/VoiceProcessing.h"

namespace {

using orvane::audiotest::EchoRoom;
constexpr int kRate = EchoRoom::kRate, kBlock = kRate / 100;

void report(benchmark::State& state, const EchoRoom& r, const std::vector<int16_t>& out) {
    state.counters["ERLE_3s_dB"] = orvane::audiotest::echoRoomErle(r, out, 2.0, 3.0);
    state.counters["ERLE_10s_dB"] = orvane::audiotest::echoRoomErle(r, out, 10.0, 12.0);
    const auto kept = orvane::audiotest::echoRoomDoubleTalk(r, out);
    state.counters["DT_corr"] = kept.correlation;
    state.counters["DT_level_dB"] = kept.levelDb;
}

std::vector<int16_t> runOwnCanceller(const EchoRoom& r) {
    std::vector<int16_t> out(r.echo.size());
    int32_t err = 0;
    Aecm_aec_t* aec = AecMobile_Creat(&err);
    AecMobile_Init(aec, kRate, kRate, kRate);
    AecMobile_SetAecNewOn(aec, 1);
    for (size_t f = 0; f + kBlock <= r.far.size(); f += kBlock) {
        AecMobile_BufferFarend(aec, r.far.data() + f, kBlock);
        int16_t count = 0;
        AecMobile_Process(aec, r.mic.data() + f, kBlock, out.data() + f, nullptr, nullptr, &count, nullptr, 1, 0);
    }
    AecMobile_Free(aec);
    return out;
}

std::vector<int16_t> runSoftwarePath(const EchoRoom& r) {
    const int rate = r.rate, frame = rate / 100;
    std::vector<int16_t> out(r.echo.size());
    SoftwareAec aec;
    aec.SetFsAndCh(static_cast<unsigned>(rate), 1, kPlatFormFsChProcessing);
    aec.EnableAGC(false);
    for (size_t f = 0; f + frame <= r.far.size(); f += frame) {
        zqwebrtc::AudioFrame farFrame, nearFrame;
        farFrame.UpdateFrame(r.far.data() + f, frame, rate, 1);
        aec.ProcessRenderAudio(farFrame, false);
        nearFrame.UpdateFrame(r.mic.data() + f, frame, rate, 1);
        aec.ProcessCaptureAudio(nearFrame, false, false);
        std::copy(nearFrame.data_, nearFrame.data_ + frame, out.begin() + static_cast<std::ptrdiff_t>(f));
    }
    return out;
}

// Image-source rooms (250 ms), the echo 0, +6 or +12 dB over the talker
// (first argument), 50 or 150 ms of latency the canceller is not told
// (second); the software path at 16 or 32 kHz (third), 0 for the canceller
// alone at 16 kHz. Besides the figures above: ERLE in the second after the
// talk ends (9 to 10 s), and the residual echo level in seconds 10 to 12
// and in the second before the talk (5 to 6 s), dBFS.
double levelDbfs(const std::vector<int16_t>& out, int rate, double fromS, double toS) {
    double e = 0;
    const size_t a = static_cast<size_t>(fromS * rate), b = std::min(out.size(), static_cast<size_t>(toS * rate));
    for (size_t i = a; i < b; ++i) e += double(out[i]) * out[i];
    return 10 * std::log10(e / double(std::max<size_t>(b - a, 1)) / (32768.0 * 32768.0) + 1e-12);
}

void ImageRoom(benchmark::State& state) {
    const int rate = state.range(2) ? static_cast<int>(state.range(2)) : kRate;
    const EchoRoom r = orvane::audiotest::makeImageSourceEchoRoom(250, static_cast<int>(state.range(1)), rate,
                                                                  static_cast<double>(state.range(0)));
    std::vector<int16_t> out;
    for (auto _ : state) out = state.range(2) ? runSoftwarePath(r) : runOwnCanceller(r);
    report(state, r, out);
    state.counters["ERLE_after_talk_dB"] = orvane::audiotest::echoRoomErle(r, out, 9.0, 10.0);
    state.counters["residual_10s_dBFS"] = levelDbfs(out, rate, 10.0, 12.0);
    state.counters["residual_before_dBFS"] = levelDbfs(out, rate, 5.0, 6.0);
}

void OwnCanceller(benchmark::State& state) {
    const EchoRoom r =
        orvane::audiotest::makeEchoRoom(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::vector<int16_t> out(r.echo.size());
    for (auto _ : state) {
        int32_t err = 0;
        Aecm_aec_t* aec = AecMobile_Creat(&err);
        AecMobile_Init(aec, kRate, kRate, kRate);
        AecMobile_SetAecNewOn(aec, 1);
        for (size_t f = 0; f + kBlock <= r.far.size(); f += kBlock) {
            AecMobile_BufferFarend(aec, r.far.data() + f, kBlock);
            int16_t count = 0;
            AecMobile_Process(aec, r.mic.data() + f, kBlock, out.data() + f, nullptr, nullptr, &count, nullptr, 1, 0);
        }
        AecMobile_Free(aec);
    }
    report(state, r, out);
}

// Third argument: the processing rate (16 kHz for calls, 32 kHz for the
// high-definition profiles).
void SoftwarePath(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(2)), frame = rate / 100;
    const EchoRoom r =
        orvane::audiotest::makeEchoRoom(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), rate);
    std::vector<int16_t> out(r.echo.size());
    for (auto _ : state) {
        SoftwareAec aec;
        aec.SetFsAndCh(static_cast<unsigned>(rate), 1, kPlatFormFsChProcessing);
        // Its denoising switch is the whole pre-processing component's (the
        // canceller with it): left on, as a call runs it.
        aec.EnableAGC(false);
        for (size_t f = 0; f + frame <= r.far.size(); f += frame) {
            zqwebrtc::AudioFrame farFrame, nearFrame;
            farFrame.UpdateFrame(r.far.data() + f, frame, rate, 1);
            aec.ProcessRenderAudio(farFrame, false);
            nearFrame.UpdateFrame(r.mic.data() + f, frame, rate, 1);
            aec.ProcessCaptureAudio(nearFrame, false, false);
            std::copy(nearFrame.data_, nearFrame.data_ + frame, out.begin() + static_cast<std::ptrdiff_t>(f));
        }
    }
    report(state, r, out);
}

// Third argument: the device rate. The unit works on float samples, one
// 10 ms chunk of the loudspeaker's signal before each of the microphone's.
void VoiceProcessingUnit(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(2)), frame = rate / 100;
    const EchoRoom r =
        orvane::audiotest::makeEchoRoom(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), rate);
    std::vector<int16_t> out(r.echo.size());
    std::vector<float> farChunk(static_cast<size_t>(frame)), nearChunk(static_cast<size_t>(frame));
    for (auto _ : state) {
        const auto apm = coreaudio::createVoiceProcessing(false);
        const webrtc::StreamConfig cfg(rate, 1);
        for (size_t f = 0; f + frame <= r.far.size(); f += frame) {
            for (int i = 0; i < frame; ++i) {
                farChunk[static_cast<size_t>(i)] = r.far[f + static_cast<size_t>(i)] / 32768.f;
                nearChunk[static_cast<size_t>(i)] = r.mic[f + static_cast<size_t>(i)] / 32768.f;
            }
            float* farPlanar[] = {farChunk.data()};
            float* nearPlanar[] = {nearChunk.data()};
            apm->ProcessReverseStream(farPlanar, cfg, cfg, farPlanar);
            apm->set_stream_delay_ms(EchoRoom::kBulkMs);
            apm->ProcessStream(nearPlanar, cfg, cfg, nearPlanar);
            for (int i = 0; i < frame; ++i)
                out[f + static_cast<size_t>(i)] = static_cast<int16_t>(
                    std::lround(std::clamp(nearChunk[static_cast<size_t>(i)] * 32768.f, -32768.f, 32767.f)));
        }
    }
    report(state, r, out);
}

}  // namespace

BENCHMARK(OwnCanceller)->ArgsProduct({{30, 150, 250}, {0, 50, 150}})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SoftwarePath)
    ->ArgsProduct({{30, 150, 250}, {0, 50, 150}, {16000, 32000}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ImageRoom)
    ->ArgsProduct({{0, 6, 12}, {50, 150}, {0, 16000, 32000}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(VoiceProcessingUnit)
    ->ArgsProduct({{30, 150, 250}, {0, 50, 150}, {16000, 48000}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
