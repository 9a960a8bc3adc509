// Cost per 10 ms capture frame of the own capture chain and its pieces, side
// by side with webrtc's AudioProcessing (echo cancellation, noise
// suppression, adaptive digital gain, high-pass filter) on the same frames:
// synthetic speech as the far end, its echo plus another talker as the
// microphone. BM_WholeCaptureChain against BM_AudioProcessingAlone is the
// chain's cost relative to the library's; its time over 10 ms is its share
// of one core.
#include <benchmark/benchmark.h>
#include <webrtc/common.h>
#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <memory>
#include <vector>

#include "media/audio/audio_engine/PreProc/libAecMobile/AecMobile.h"
#include "media/audio/audio_engine/PreProc/libAecMobile/AecMobile_delay_estimator.h"
#include "media/audio/audio_engine/PreProc/libAecMobile/AecMobile_ns.h"
#include "media/audio/audio_engine/PreProc/libAecMobile/aec_fft.h"
#include "media/audio/audio_engine/base/testing/SpeechSignals.h"
#include "media/audio/audio_engine/core/apm/AudioPlatformModule.h"
#include "media/audio/audio_engine/core/detectors/CVoiceDetectionEx.h"
#include "media/audio/audio_engine/core/echo_detection/EchoDetection.h"
#include "media/audio/audio_engine/webrtc/modules/audio_processing/AudioProcessingImpl.h"
#include "media/audio/audio_engine/webrtc/modules/audio_processing/WebRtcCoreApi.h"

namespace {

using namespace orvane::audiotest;

struct Signals {
    int rate;
    std::vector<float> far, mic;
    std::vector<int16_t> farPcm, micPcm;
    explicit Signals(int r) : rate(r) {
        const size_t n = static_cast<size_t>(r) * 4;
        far = speechLike(n, r, 91, 0.15f);
        mic = mix(echoOf(far, static_cast<size_t>(r) * 60 / 1000, roomResponse(r, 20, 0.5f, 92)),
                  speechLike(n, r, 93, 0.05f));
        farPcm = toPcm(far);
        micPcm = toPcm(mic);
    }
    size_t frame() const { return static_cast<size_t>(rate / 100); }
    size_t frames() const { return far.size() / frame(); }
};

void BM_AudioProcessingAlone(benchmark::State& state) {
    Signals s(static_cast<int>(state.range(0)));
    webrtc::Config config;
    std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create(config));
    apm->echo_cancellation()->Enable(true);
    apm->noise_suppression()->Enable(true);
    apm->high_pass_filter()->Enable(true);
    apm->gain_control()->set_mode(webrtc::GainControl::kAdaptiveDigital);
    apm->gain_control()->Enable(true);
    apm->voice_detection()->Enable(true);
    webrtc::StreamConfig cfg(s.rate, 1);
    std::vector<float> farF(s.far), micF(s.mic), out(s.frame());
    size_t f = 0;
    for (auto _ : state) {
        const size_t at = (f++ % s.frames()) * s.frame();
        const float* farPlane[1] = {farF.data() + at};
        float* farOut[1] = {out.data()};
        apm->ProcessReverseStream(farPlane, cfg, cfg, farOut);
        const float* micPlane[1] = {micF.data() + at};
        float* micOut[1] = {out.data()};
        apm->set_stream_delay_ms(60);
        apm->ProcessStream(micPlane, cfg, cfg, micOut);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel("per 10 ms frame");
}
BENCHMARK(BM_AudioProcessingAlone)->Arg(16000)->Arg(32000);

// Voice activity with hangover on the microphone, echo detection (at 16 kHz,
// fed every frame), a 128-point transform pair with the block delay
// estimator, and the own noise suppressor: the parts of the own chain that
// run today.
void BM_OwnChainPartsBuilt(benchmark::State& state) {
    Signals s(static_cast<int>(state.range(0)));
    CVoiceDetectionEx vad(s.rate, 1);
    EchoDetectionState* echo = echo_detection_create(nullptr, 16000, 500);
    AecMobileDelayEstimator* est = AecMobileCreateDelayEstimator(65, 150, 0);
    AecMobileInitDelayEstimator(est, 8000);
    aec_fft_init(128);
    S_NS_State* ns = nullptr;
    Ns_Create(&ns);
    Ns_Init(ns, static_cast<uint32_t>(s.rate));
    std::vector<int16_t> nsOut(s.frame());
    std::vector<float> block(128), spec(128);
    std::vector<uint16_t> mag(65);
    size_t f = 0;
    for (auto _ : state) {
        const size_t at = (f++ % s.frames()) * s.frame();
        benchmark::DoNotOptimize(vad.Detect(s.micPcm.data() + at, static_cast<int>(s.frame())));
        echo_detection_process(echo, s.farPcm.data() + at, s.micPcm.data() + at, 160);
        for (int side = 0; side < 2; ++side) {
            const float* src = side == 0 ? s.far.data() + at : s.mic.data() + at;
            for (int i = 0; i < 128; ++i) block[i] = src[i] * 32768.f;
            aec_fft(block.data(), spec.data(), 128);
            for (int k = 1; k < 64; ++k)
                mag[k] = static_cast<uint16_t>(std::min(65535.f, std::hypot(spec[2 * k], spec[2 * k + 1]) * 64));
            if (side == 0) {
                AecMobileMoveFarSpectrumFix(est, 150, 0);
                AecMobileAddFarSpectrumFix(est, mag.data(), 65, 0);
            } else {
                benchmark::DoNotOptimize(AecMobileDelayEstimatorProcessFix(est, mag.data(), 65, 0));
            }
        }
        Ns_Process2(ns, s.micPcm.data() + at, nsOut.data(), static_cast<int>(s.frame()));
        benchmark::DoNotOptimize(nsOut.data());
    }
    Ns_Free(ns);
    echo_detection_free(echo);
    AecMobileFreeDelayEstimator(est);
    state.SetLabel("per 10 ms frame");
}
BENCHMARK(BM_OwnChainPartsBuilt)->Arg(16000)->Arg(32000);

// The processing module as the platform module configures it, minus the own
// echo canceller: high-pass filter, adaptive digital gain, voice detection
// with hangover and the level meter, with render analysis every frame.
void BM_ProcessingModule(benchmark::State& state) {
    Signals s(static_cast<int>(state.range(0)));
    std::unique_ptr<zqwebrtc::AudioProcessingImpl> apm(zqwebrtc::AudioProcessingImpl::Create());
    apm->set_sample_rate_hz(s.rate);
    apm->high_pass_filter()->Enable(true);
    apm->gain_control()->set_compression_gain_db(0);
    apm->gain_control()->set_mode(zqwebrtc::GainControl::kAdaptiveDigital);
    apm->gain_control()->Enable(true);
    apm->voice_detection()->Enable(true);
    apm->level_estimator()->Enable(true);
    zqwebrtc::AudioFrame capture, render;
    size_t f = 0;
    for (auto _ : state) {
        const size_t at = (f++ % s.frames()) * s.frame();
        render.UpdateFrame(s.farPcm.data() + at, static_cast<int>(s.frame()), s.rate, 1);
        apm->AnalyzeReverseStream(&render);
        capture.UpdateFrame(s.micPcm.data() + at, static_cast<int>(s.frame()), s.rate, 1);
        apm->set_stream_delay_ms(60);
        benchmark::DoNotOptimize(apm->ProcessStream(&capture));
    }
    state.SetLabel("per 10 ms frame");
}
BENCHMARK(BM_ProcessingModule)->Arg(16000)->Arg(32000);

// The own echo canceller alone with its non-linear stage (the new mode) and
// its noise suppressor: full band at 16 kHz; at 32 kHz the microphone is
// split into two bands first (counted here), as the processing module does.
void BM_OwnEchoCanceller(benchmark::State& state) {
    Signals s(static_cast<int>(state.range(0)));
    int32_t error = 0;
    Aecm_aec_t* aec = AecMobile_Creat(&error);
    AecMobile_Init(aec, s.rate, s.rate, s.rate);
    AecMobile_SetAecNewOn(aec, 1);
    const auto L = static_cast<int16_t>(s.frame());
    std::vector<int16_t> out(s.frame()), lo(160), hi(160), outLo(160), outHi(160);
    int32_t state1[6] = {}, state2[6] = {};
    size_t f = 0;
    for (auto _ : state) {
        const size_t at = (f++ % s.frames()) * s.frame();
        AecMobile_BufferFarend(aec, s.farPcm.data() + at, L);
        if (s.rate == 16000) {
            int16_t count = 0;
            AecMobile_Process(aec, s.micPcm.data() + at, L, out.data(), nullptr, nullptr, &count, nullptr, 1, 1);
            benchmark::DoNotOptimize(out.data());
            continue;
        }
        WebRtcSpl_AnalysisQMF(s.micPcm.data() + at, s.frame(), lo.data(), hi.data(), state1, state2);
        const int16_t* in[2] = {lo.data(), hi.data()};
        int16_t* outs[2] = {outLo.data(), outHi.data()};
        int16_t* none[2] = {nullptr, nullptr};
        AecMobile_Process_Bands(aec, in, 2, 160, outs, none, none, nullptr, 1, 1);
        benchmark::DoNotOptimize(outLo.data());
    }
    AecMobile_Free(aec);
    state.SetLabel("per 10 ms frame");
}
BENCHMARK(BM_OwnEchoCanceller)->Arg(16000)->Arg(32000);

// The whole capture chain as the engine runs it with software echo
// cancellation: the platform module's software module (the processing
// module with the own echo canceller, high-pass filter, gain control, voice
// detection, level) for the profile whose rate is asked, one render frame
// and one capture frame per 10 ms. "product" is the switch the client
// leaves as it is: the canceller's own noise suppressor on and its
// non-linear stage off; "nonlinear" is the new-suppressor switch, which
// runs the non-linear stage instead of the noise suppressor.
void BM_WholeCaptureChain(benchmark::State& state, bool nonLinear) {
    Signals s(static_cast<int>(state.range(0)));
    std::unique_ptr<AudioPlatformModule> chain(AudioPlatformModule::Create(kPlatformDesktop));
    chain->Init(s.rate == 32000 ? kAudioEngineFeatureHDVOIP : kAudioEngineFeatureVOIP);
    chain->EnableSoftAec(true);
    chain->SetNewNsOn(nonLinear);
    unsigned rate = 0, channels = 0;
    if (!chain->GetFsAndCh(rate, channels, kPlatFormFsChProcessing) || static_cast<int>(rate) != s.rate) {
        state.SkipWithError("the chain does not run at this rate");
        return;
    }
    zqwebrtc::AudioFrame capture, render;
    size_t f = 0;
    for (auto _ : state) {
        const size_t at = (f++ % s.frames()) * s.frame();
        render.UpdateFrame(s.farPcm.data() + at, static_cast<int>(s.frame()), s.rate, 1);
        chain->ProcessRenderAudio(render, false);
        capture.UpdateFrame(s.micPcm.data() + at, static_cast<int>(s.frame()), s.rate, 1);
        chain->ProcessCaptureAudio(capture, false, false);
        benchmark::DoNotOptimize(capture.data_);
    }
    state.SetLabel("per 10 ms frame");
}
BENCHMARK_CAPTURE(BM_WholeCaptureChain, product, false)->Arg(16000)->Arg(32000);
BENCHMARK_CAPTURE(BM_WholeCaptureChain, nonlinear, true)->Arg(16000)->Arg(32000);

}  // namespace
