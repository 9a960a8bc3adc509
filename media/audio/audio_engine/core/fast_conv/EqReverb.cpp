#include "media/audio/audio_engine/core/fast_conv/EqReverb.h"

#include <algorithm>
#include <cmath>

#include "media/audio/audio_engine/core/fast_conv/FastConvolution.h"
#include "media/audio/audio_engine/core/utility/CycBuffer.h"

namespace {
constexpr int kFv3 = kDspReverb;
constexpr int kClassic = kDspCReverbEx;
constexpr int kExtended = kDspEReverbEx;
constexpr uint32_t kSample = sizeof(int);
constexpr uint32_t kResponseBytes = EqReverb::kResponseLength * kSample;
}  // namespace

EqReverb::EqReverb() = default;

EqReverb::~EqReverb() {
    DestroyDspSlot(reverb_);
    DestroyDspSlot(equalizer_);
}

int EqReverb::Latency(int blockSize) {
    if (blockSize <= 0) return 0;
    return (kResponseLength + blockSize - 1) / blockSize * blockSize;
}

uint8_t EqReverb::EnableSoundKitEq(bool soundKit) {
    const uint8_t previous = equalizerType_;
    equalizerType_ = soundKit ? 1 : 0;
    return previous;
}

void EqReverb::dropConvolution() { convolution_.reset(); }

void EqReverb::SetEqGain(int band, float gain) {
    if (!equalizer_) return;
    equalizer_->SetGain(band, gain);
    dropConvolution();
}

void EqReverb::SetEqGains(const float* g, bool withPreamp) {
    if (!equalizer_ || !g) return;
    if (withPreamp) {
        equalizer_->SetGain(-1, g[0]);
        for (int b = 0; b < 10; ++b) equalizer_->SetGain(b, g[b + 1]);
    } else {
        for (int b = 0; b < 10; ++b) equalizer_->SetGain(b, g[b]);
    }
    dropConvolution();
}

void EqReverb::SetEqualizerEnable(bool enable) {
    if (equalizer_ && equalizer_->GetEnabled() == enable) return;
    if (!equalizer_ && !enable) return;
    if (!equalizer_) equalizer_ = CreateEqualizerEx(static_cast<EqualizerExType>(equalizerType_));
    if (equalizer_) {
        equalizer_->SetEnabled(enable);
        if (!enable) DestroyDspSlot(equalizer_);
    }
    dropConvolution();
}

bool EqReverb::IsEqaulizerEnabled() const { return DspSlotEnabled(equalizer_); }

void EqReverb::enableReverb(bool enable, int kind) {
    if (reverb_ && reverb_->GetEnabled() == enable) return;
    if (!reverb_ && !enable) return;
    if (!reverb_) {
        reverb_ = kind == kFv3 ? CreateReverbEx() : kind == kClassic ? CreateCReverbEx() : CreateEReverbEx();
        if (reverb_ && kind != kFv3) reverb_->SetPreset(reverbPreset_);
    }
    if (reverb_) {
        reverb_->SetEnabled(enable);
        if (!enable) DestroyDspSlot(reverb_);
    }
    dropConvolution();
}

void EqReverb::EnableReverbFv3(bool e) { enableReverb(e, kFv3); }
void EqReverb::SetReverbEnable(bool e) { enableReverb(e, kClassic); }
void EqReverb::SetReverbExEnable(bool e) { enableReverb(e, kExtended); }
bool EqReverb::IsReverbEnabled() const { return DspSlotEnabled(reverb_); }

void EqReverb::SetReverbFv3Param(NreverbFv3Parameter p) {
    if (!reverb_) return;
    reverb_->SetParameter(p);
    dropConvolution();
}

bool EqReverb::SetReverbPreset(int preset) {
    reverbPreset_ = preset;
    if (!reverb_) return false;
    reverb_->SetPreset(preset);
    dropConvolution();
    return true;
}

bool EqReverb::SetReverbParam(ReverbParam p) {
    if (!reverb_) return false;
    reverb_->SetReverbParam(p);
    dropConvolution();
    return true;
}

bool EqReverb::SetReverbExParam(ReverbExParam p) {
    if (!reverb_) return false;
    reverb_->SetReverbExParam(p);
    dropConvolution();
    return true;
}

void EqReverb::ReverbFlush() {
    if (reverb_) reverb_->Flush();
}

bool EqReverb::active() const { return DspSlotEnabled(equalizer_) || DspSlotEnabled(reverb_); }

// Runs a unit impulse through the live units and keeps the first 65536
// values of the answer as the filter.
bool EqReverb::measure(int bs, int rate, int channels, int bits, int fractionBits) {
    const int length = bs * (kResponseLength / bs + 1);
    std::vector<int> pulse(static_cast<size_t>(length), 0);
    const int height = 1 << fractionBits;
    pulse[0] = height;
    for (int at = 0; at < length; at += bs) {
        if (equalizer_) equalizer_->Process(pulse.data() + at, bs, rate, channels, bits, fractionBits);
        if (reverb_) reverb_->Process(pulse.data() + at, bs, rate, channels, bits, fractionBits);
    }
    std::vector<float> response(kResponseLength);
    for (int i = 0; i < kResponseLength; ++i) response[i] = static_cast<float>(pulse[i]) / static_cast<float>(height);
    convolution_ = std::make_unique<FastConvolution>(response.data(), kResponseLength, false);
    if (input_) input_->Flush();
    if (output_) output_->Flush();
    taken_ = 0;
    return true;
}

// count samples of convIn_ (the rest zero) through the filter; count results
// to the output ring.
void EqReverb::convolve(int count, float height) {
    convolution_->ProcessOneFrame(convIn_.data(), convOut_.data());
    frame_.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) frame_[i] = static_cast<int>(std::trunc(convOut_[i] * height));
    output_->Write(frame_.data(), static_cast<uint32_t>(count) * kSample);
}

int EqReverb::Process(int* data, int samples, int rate, int channels, int bits, int fractionBits) {
    if (!data || samples <= 0 || channels != 1 || !active()) return 0;
    if (fractionBits < 0 || fractionBits > 30) return 0;
    if (!convolution_) measure(samples, rate, channels, bits, fractionBits);
    if (samples != blockSize_ || !input_ || !output_) {
        const uint32_t capacity = static_cast<uint32_t>(samples) * 8 + 262144;
        input_ = std::make_unique<CCycBuffer>(capacity, true);
        output_ = std::make_unique<CCycBuffer>(capacity, true);
        blockSize_ = samples;
        taken_ = 0;
    }
    if (convIn_.empty()) {
        convIn_.assign(kResponseLength, 0.0f);
        convOut_.assign(kResponseLength, 0.0f);
    }
    const uint32_t block = static_cast<uint32_t>(samples) * kSample;
    input_->Write(data, block);
    // Filtering before reading, with the first read only after the full delay,
    // keeps the output gapless when the block size does not divide the filter
    // length: read first, the filtered audio of a later pass would arrive one
    // call too late and leave a hole of a block.
    if (input_->GetUsedSize() >= kResponseBytes) {
        frame_.resize(kResponseLength);
        input_->Read(frame_.data(), kResponseBytes);
        const float height = static_cast<float>(1 << fractionBits);
        for (int i = 0; i < kResponseLength; ++i) convIn_[i] = static_cast<float>(frame_[i]) / height;
        convolve(kResponseLength, height);
    }
    const int64_t delay = Latency(samples);
    if (taken_ <= delay) taken_ += samples;
    if (taken_ <= delay) return 0;
    if (output_->GetUsedSize() >= block && output_->Read(data, block)) return samples;
    return 0;
}

int EqReverb::Flush(int* data, int samples, int, int channels, int, int fractionBits) {
    if (!data || samples <= 0 || channels != 1 || !active() || !convolution_ || !input_ || !output_) return 0;
    if (fractionBits < 0 || fractionBits > 30) return 0;
    const uint32_t block = static_cast<uint32_t>(blockSize_) * kSample;
    if (output_->GetUsedSize() < block) {
        // Blocks longer than the filter can leave more than one filter length
        // behind; each call drains at most one.
        const uint32_t left = std::min(input_->GetUsedSize(), kResponseBytes);
        if (left == 0) return 0;
        const int count = static_cast<int>(left / kSample);
        frame_.resize(static_cast<size_t>(count));
        input_->Read(frame_.data(), left);
        const float height = static_cast<float>(1 << fractionBits);
        for (int i = 0; i < kResponseLength; ++i)
            convIn_[i] = i < count ? static_cast<float>(frame_[i]) / height : 0.0f;
        convolve(count, height);
    }
    // The rings always hold a whole number of blocks between them, so one
    // block is there now; a caller asking for more than the stored block size
    // gets the stored block only.
    if (samples < blockSize_ || !output_->Read(data, block)) return 0;
    return samples;
}
