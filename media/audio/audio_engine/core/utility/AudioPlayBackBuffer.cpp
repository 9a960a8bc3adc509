#include "media/audio/audio_engine/core/utility/AudioPlayBackBuffer.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "media/audio/audio_engine/base/AudioFrame.h"
#include "media/audio/audio_engine/base/EngineLog.h"
#include "media/audio/audio_engine/core/utility/AudioMixer.h"
#include "media/audio/audio_engine/core/utility/AudioResamplerEx.h"
#include "media/audio/audio_engine/core/utility/CycBuffer.h"

using zqwebrtc::CriticalSectionScoped;

AudioPlayBackBuffer::AudioPlayBackBuffer() : lock_(zqwebrtc::CriticalSectionWrapper::CreateCriticalSection()) {}

AudioPlayBackBuffer::~AudioPlayBackBuffer() { IAudioResamplerEx::Destroy(converter_); }

void AudioPlayBackBuffer::setPlaybackModeOn(bool on) {
    CriticalSectionScoped g(lock_.get());
    on_ = on;
    if (!on) {
        mixer_.reset();
        IAudioResamplerEx::Destroy(converter_);
        loop_.reset();
        playoutRate_ = 0;
        playoutChannels_ = 0;
    }
}

bool AudioPlayBackBuffer::getPlaybackModeOn() {
    CriticalSectionScoped g(lock_.get());
    return on_;
}

void AudioPlayBackBuffer::pushData(const int16_t* data, int spc, int channels) {
    CriticalSectionScoped g(lock_.get());
    if (!on_ || playoutRate_ == 0 || playoutChannels_ == 0) return;
    if (!loop_) {
        uint32_t capacity = static_cast<uint32_t>((playoutRate_ * playoutChannels_ * 2) / 4 / 25) * 100;
        loop_.reset(new CCycBuffer(capacity));
    }
    const unsigned srcRate = static_cast<unsigned>(spc * 100);
    if (!converter_ || converter_->IsFormatChange(srcRate, channels, playoutRate_, playoutChannels_)) {
        IAudioResamplerEx::Destroy(converter_);
        converter_ = IAudioResamplerEx::Create(spc, srcRate, channels, playoutRate_ / 100, playoutRate_,
                                               playoutChannels_, ZQ_PLACE);
    }
    const unsigned blockSamples = static_cast<unsigned>(playoutChannels_ * playoutRate_ / 100);
    int16_t block[zqwebrtc::AudioFrame::kMaxDataSizeSamples];
    std::memset(block, 0, blockSamples * sizeof(int16_t));
    if (!converter_ || !converter_->Convert(data, static_cast<unsigned>(spc * channels), block, blockSamples)) {
        OutputDebugInfo("AudioPlayBackBuffer(%u): rate convert fail in pushData.",
                        static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
    }
    const uint32_t bytes = blockSamples * 2;
    if (loop_->GetFreeSize() >= bytes) loop_->Write(block, bytes);
}

void AudioPlayBackBuffer::popMixData(int16_t* data, int spc, int channels) {
    CriticalSectionScoped g(lock_.get());
    const uint32_t blockBytes = static_cast<uint32_t>(spc * channels * 2);
    if (on_ && loop_ && loop_->GetUsedSize() >= blockBytes) {
        if (!mixer_ || mixer_->IsFormatChange(spc * 100, channels))
            mixer_.reset(new CAudioMixer(spc * 100, spc, channels));
        zqwebrtc::AudioFrame* playout = mixer_->NewMixFrame();
        std::memcpy(playout->data_, data, blockBytes);
        zqwebrtc::AudioFrame* looped = mixer_->NewMixFrame();
        loop_->Read(looped->data_, blockBytes);
        zqwebrtc::AudioFrame mixed;
        mixer_->GetMixedFrame(&mixed);
        std::memcpy(data, mixed.data_, blockBytes);
    }
    playoutRate_ = spc * 100;
    playoutChannels_ = channels;
}

float AudioPlayBackBuffer::loc_aveenergy(const int16_t* const* ch, int samples, int) {
    if (samples <= 0) return 0.0f;
    double sum = 0;
    for (int i = 0; i < samples; ++i) sum += std::abs(static_cast<int>(ch[0][i]));
    float mean = static_cast<float>(sum / samples);
    return mean > 32767.0f ? 32767.0f : mean;
}

uint32_t AudioPlayBackBuffer::bufferedBytes() {
    CriticalSectionScoped g(lock_.get());
    return loop_ ? loop_->GetUsedSize() : 0;
}

uint32_t AudioPlayBackBuffer::capacityBytes() {
    CriticalSectionScoped g(lock_.get());
    return loop_ ? loop_->GetBufferSize() : 0;
}
