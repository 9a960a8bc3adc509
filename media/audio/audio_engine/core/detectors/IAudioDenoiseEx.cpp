#include "media/audio/audio_engine/core/detectors/IAudioDenoiseEx.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "media/audio/audio_engine/PreProc/libAecMobile/AecMobile_ns.h"
#include "media/audio/audio_engine/base/EngineLog.h"
#include "media/audio/audio_engine/core/detectors/SpeexPreprocessor.h"
#include "media/audio/audio_engine/core/utility/AudioResamplerEx.h"
#include "media/audio/audio_engine/webrtc/modules/audio_processing/WebRtcAudioBuffer.h"
#include "media/audio/audio_engine/webrtc/modules/audio_processing/WebRtcCoreApi.h"

namespace {

// Switch of every implementation: logged when it changes.
class DenoiseBase : public IAudioDenoiseEx {
public:
    DenoiseBase(const char* name, int rate, int channels) : name_(name), rate_(rate), channels_(channels) {}
    bool Enable(bool enable) override {
        if (enable != enabled_) {
            enabled_ = enable;
            OutputDebugInfo("%s(%u): Set Enable %d.", name_, LogTag(this), enable ? 1 : 0);
        }
        return true;
    }
    bool IsEnabled() const override { return enabled_; }

protected:
    const char* name_;
    int rate_;
    int channels_;
    bool enabled_ = false;
};

// The engine's own suppressor, on one channel whatever the channel count.
class AecImproveDenoise : public DenoiseBase {
public:
    AecImproveDenoise(int rate, int channels) : DenoiseBase("AecImproveDenoise", rate, channels) {
        // Both callers make it at 32 kHz; at a rate the suppressor does not
        // run at, its state stays uninitialised and refuses every block.
        if (Ns_Create(&ns_) == 0) Ns_Init(ns_, static_cast<uint32_t>(rate));
    }
    ~AecImproveDenoise() override { Ns_Free(ns_); }
    int16_t Process(int16_t* s, int samplesPerChannel, int, int channels) override {
        if (!enabled_ || !s || !ns_) return 0;
        Ns_Process2(ns_, s, s, rate_ / 100);
        return static_cast<int16_t>(samplesPerChannel * channels);
    }

private:
    S_NS_State* ns_ = nullptr;
};

class SpeexDenoise : public DenoiseBase {
public:
    SpeexDenoise(int rate, int channels) : DenoiseBase("SpeexDenoise", rate, channels), frame_(rate / 100) {
        for (int c = 0; c < channels; ++c) {
            SpeexPreprocessState* st = CreateSpeexPreprocessor(frame_, rate, 24000, 20, -10);
            if (st) states_.push_back(st);
        }
    }
    ~SpeexDenoise() override {
        for (auto* st : states_) speex_preprocess_state_destroy(st);
    }
    int16_t Process(int16_t* s, int samplesPerChannel, int, int) override {
        if (!enabled_ || !s || samplesPerChannel != frame_ || states_.size() != static_cast<size_t>(channels_))
            return 0;
        if (channels_ == 1) {
            speex_preprocess_run(states_[0], s);
        } else {
            if (scratch_.empty()) scratch_.assign(frame_, 0);
            for (int c = 0; c < channels_; ++c) {
                for (int i = 0; i < frame_; ++i) scratch_[i] = s[i * channels_ + c];
                speex_preprocess_run(states_[c], scratch_.data());
                for (int i = 0; i < frame_; ++i) s[i * channels_ + c] = scratch_[i];
            }
        }
        return static_cast<int16_t>(frame_ * channels_);
    }

private:
    int frame_;
    std::vector<SpeexPreprocessState*> states_;
    std::vector<int16_t> scratch_;
};

// The float suppressor of webrtc-audio-processing stands in for its
// fixed-point one, which the library does not export. The block goes through
// the library's audio buffer: deinterleaved, split into two bands at 32 kHz,
// each channel's bands suppressed in place at 16-bit scale, merged, and
// interleaved again (back to 16 bits rounded and saturated).
class WebrtcDenoise : public DenoiseBase {
public:
    WebrtcDenoise(int rate, int channels)
        : DenoiseBase("WebrtcDenoise", rate, channels),
          frame_(rate / 100),
          buffer_(static_cast<size_t>(frame_), channels, static_cast<size_t>(frame_), channels,
                  static_cast<size_t>(frame_)),
          block_(std::make_unique<webrtc::AudioFrame>()) {
        for (int c = 0; c < channels; ++c) {
            WebRtcNsInst* ns = WebRtcNs_Create();
            WebRtcNs_Init(ns, static_cast<uint32_t>(rate));
            WebRtcNs_set_policy(ns, 2);
            ns_.push_back(ns);
        }
    }
    ~WebrtcDenoise() override {
        for (auto* ns : ns_) WebRtcNs_Free(ns);
    }
    int16_t Process(int16_t* s, int samplesPerChannel, int, int) override {
        if (!enabled_ || !s || samplesPerChannel != frame_) return 0;
        const size_t samples = static_cast<size_t>(frame_) * static_cast<size_t>(channels_);
        std::copy(s, s + samples, block_->data_);
        block_->num_channels_ = channels_;
        buffer_.DeinterleaveFrom(block_.get());
        if (rate_ == 32000) buffer_.SplitIntoFrequencyBands();
        for (int c = 0; c < channels_; ++c) {
            WebRtcNs_Analyze(ns_[static_cast<size_t>(c)], buffer_.split_bands_const_f(c)[webrtc::kBand0To8kHz]);
            WebRtcNs_Process(ns_[static_cast<size_t>(c)], buffer_.split_bands_const_f(c), buffer_.num_bands(),
                             buffer_.split_bands_f(c));
        }
        if (rate_ == 32000) buffer_.MergeFrequencyBands();
        buffer_.InterleaveTo(block_.get(), true);
        std::copy(block_->data_, block_->data_ + samples, s);
        return static_cast<int16_t>(frame_ * channels_);
    }

private:
    int frame_;
    webrtc::AudioBuffer buffer_;
    std::unique_ptr<webrtc::AudioFrame> block_;
    std::vector<WebRtcNsInst*> ns_;
};

}  // namespace

IAudioDenoiseEx* IAudioDenoiseEx::Create(int sampleRate, int channels, int type) {
    switch (type) {
        case kDenoiseAecImprove:
            return new AecImproveDenoise(sampleRate, channels);
        case kDenoiseSpeex:
            return new SpeexDenoise(sampleRate, channels);
        case kDenoiseWebrtc:
            if (channels == 1 || channels == 2) return new WebrtcDenoise(sampleRate, channels);
            break;
        default:
            // Only a type outside the table is a missing match; a known type
            // refused for its rate or channels is not.
            OutputDebugInfo("IAudioDenoiseEx: no match denoise type, return null.");
            break;
    }
    return nullptr;
}

Denoiser32k::Denoiser32k() = default;

Denoiser32k::~Denoiser32k() {
    if (denoiser_) denoiser_->Destroy();
    IAudioResamplerEx::Destroy(in_);
    IAudioResamplerEx::Destroy(out_);
}

void Denoiser32k::EnableDenoiser(bool enable) {
    if (enable == enabled_) return;
    enabled_ = enable;
    if (!enable && denoiser_) {
        denoiser_->Destroy();
        denoiser_ = nullptr;
    }
    OutputDebugInfo("Denoiser32k(%u): enable denoise %d.", LogTag(this), enable ? 1 : 0);
}

void Denoiser32k::SetDenoiseType(DenoiseModuleType type) {
    if (type == type_) return;
    if (denoiser_) {
        denoiser_->Destroy();
        denoiser_ = nullptr;
    }
    type_ = type;
    OutputDebugInfo("Denoiser32k(%u): set noiseType %d.", LogTag(this), static_cast<int>(type));
}

void Denoiser32k::Process(uint8_t* data, int samplesPerChannel, int sampleRate, int channels) {
    if (!enabled_ || !data || samplesPerChannel <= 0 || channels <= 0) return;
    if (!denoiser_) {
        denoiser_ = IAudioDenoiseEx::Create(32000, 1, type_);
        if (!denoiser_) return;
        denoiser_->Enable(true);
    }
    const unsigned rate = static_cast<unsigned>(sampleRate), ch = static_cast<unsigned>(channels);
    if (!in_ || in_->IsFormatChange(rate, ch, 32000, 1)) {
        IAudioResamplerEx::Destroy(in_);
        in_ = IAudioResamplerEx::Create(rate / 100, rate, ch, 320, 32000, 1, "Denoiser32k::Process audio_denoise_ex");
    }
    if (!out_ || out_->IsFormatChange(32000, 1, rate, ch)) {
        IAudioResamplerEx::Destroy(out_);
        out_ = IAudioResamplerEx::Create(320, 32000, 1, rate / 100, rate, ch, "Denoiser32k::Process audio_denoise_ex");
    }
    if (!in_ || !out_) return;
    auto* block = reinterpret_cast<int16_t*>(data);
    const unsigned samples = static_cast<unsigned>(samplesPerChannel * channels);
    // The 32 kHz mono block lives in our own buffer, so a caller's block
    // shorter than 320 samples is never written past its end.
    block32k_.resize(320);
    if (!in_->Convert(block, samples, block32k_.data(), 320)) return;
    denoiser_->Process(block32k_.data(), 320, 32000, 1);
    out_->Convert(block32k_.data(), 320, block, samples);
}
