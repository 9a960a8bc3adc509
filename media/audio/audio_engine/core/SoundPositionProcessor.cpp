#include "media/audio/audio_engine/core/SoundPositionProcessor.h"

#include <algorithm>
#include <cmath>

#include "media/audio/audio_engine/base/AudioFrame.h"
#include "media/audio/audio_engine/base/EngineLog.h"
#include "media/audio/audio_engine/mit_hrtf/mit_hrtf_lib.h"
#include "media/audio/audio_engine/webrtc/system_wrappers/SystemWrappers.h"

// The 16-bit and float conversions of webrtc-audio-processing (the package
// ships no header for them): positive values scaled by 32767, negative ones by
// 32768; back to 16 bits rounded half away from zero and saturated.
namespace webrtc {
void S16ToFloat(const int16_t* src, size_t size, float* dest);
void FloatToS16(const float* src, size_t size, int16_t* dest);
}  // namespace webrtc

// Direct-form FIR with its own taps and the last taps - 1 inputs.
class SoundPositionProcessor::FirFilter {
public:
    FirFilter(const float* taps, int count, int maxBlock)
        : taps_(taps, taps + count), history_(size_t(count - 1 + std::max(maxBlock, 1)), 0.0f) {}
    void SetCoefficients(const float* taps) { std::copy(taps, taps + taps_.size(), taps_.begin()); }
    void Filter(const float* in, int n, float* out) {
        const size_t keep = taps_.size() - 1;
        if (history_.size() < keep + size_t(n)) history_.resize(keep + size_t(n), 0.0f);
        std::copy(in, in + n, history_.begin() + long(keep));
        for (int i = 0; i < n; ++i) {
            float acc = 0;
            const float* x = history_.data() + keep + size_t(i);
            for (size_t k = 0; k < taps_.size(); ++k) acc += taps_[k] * x[-long(k)];
            out[i] = acc;
        }
        std::copy(history_.begin() + n, history_.begin() + long(keep) + n, history_.begin());
    }

private:
    std::vector<float> taps_;
    std::vector<float> history_;
};

namespace {
class Guard {
public:
    Guard(zqwebrtc::CriticalSectionWrapper* cs, int32_t& depth) : cs_(cs), depth_(depth) {
        cs_->Enter();
        ++depth_;
    }
    ~Guard() {
        --depth_;
        cs_->Leave();
    }

private:
    zqwebrtc::CriticalSectionWrapper* cs_;
    int32_t& depth_;
};

}  // namespace

SoundPositionProcessor::SoundPositionProcessor()
    : leftResponse_(kMaxTaps, 0),
      rightResponse_(kMaxTaps, 0),
      lock_(zqwebrtc::CriticalSectionWrapper::CreateCriticalSection()) {
    rebuild(44100);
}

SoundPositionProcessor::~SoundPositionProcessor() = default;

bool SoundPositionProcessor::IsSupportAudioParameter(int rate, int channels) {
    return channels == 2 && (rate == 44100 || rate == 48000 || rate == 88200 || rate == 96000);
}

void SoundPositionProcessor::rebuild(int rate) {
    sampleRate_ = rate;
    channels_ = 2;
    int az = azimuth_, el = elevation_;
    taps_ = mit_hrtf_get(&az, &el, unsigned(rate), 0, leftResponse_.data(), rightResponse_.data());
    if (taps_ <= 0) taps_ = 1;
    leftTarget_.resize(size_t(taps_));
    rightTarget_.resize(size_t(taps_));
    for (int i = 0; i < taps_; ++i) {
        leftTarget_[size_t(i)] = float(leftResponse_[size_t(i)]) / 32768.0f;
        rightTarget_[size_t(i)] = float(rightResponse_[size_t(i)]) / 32768.0f;
    }
    leftCurrent_ = leftTarget_;
    rightCurrent_ = rightTarget_;
    const int maxBlock = (channels_ * rate / 50) | 1;
    leftFilter_ = std::make_unique<FirFilter>(leftCurrent_.data(), taps_, maxBlock);
    rightFilter_ = std::make_unique<FirFilter>(rightCurrent_.data(), taps_, maxBlock);
}

void SoundPositionProcessor::SetEnable(bool enable) {
    Guard g(lock_.get(), depth_);
    if (enable == enabled_) return;
    OutputDebugInfo("SoundPositionProcessor(%u), SetEnable: %d", LogTag(this), enable ? 1 : 0);
    enabled_ = enable;
}

bool SoundPositionProcessor::SetRemoteVoicePosition(int azimuth, int elevation) {
    Guard g(lock_.get(), depth_);
    if (!enabled_) {
        OutputDebugInfo("SoundPositionProcessor(%u) is not enable...", LogTag(this));
        return false;
    }
    OutputDebugInfo("SoundPositionProcessor(%u) ResetFirFilter, azimuth: %d, elevation: %d, samplerate: %d",
                    LogTag(this), azimuth, elevation, sampleRate_);
    int az = azimuth, el = elevation;
    const int taps = mit_hrtf_get(&az, &el, unsigned(sampleRate_), 0, leftResponse_.data(), rightResponse_.data());
    if (taps != taps_) {
        OutputDebugInfo("SoundPositionProcessor(%u) mit_hrtf_get err %d, %d", LogTag(this), az, el);
        return false;
    }
    azimuth_ = azimuth;
    elevation_ = elevation;
    for (int i = 0; i < taps_; ++i) {
        leftTarget_[size_t(i)] = float(leftResponse_[size_t(i)]) / 32768.0f;
        rightTarget_[size_t(i)] = float(rightResponse_[size_t(i)]) / 32768.0f;
    }
    return true;
}

void SoundPositionProcessor::Process(zqwebrtc::AudioFrame& f) {
    Process(f.data_, f.samples_per_channel_, f.num_channels_, f.sample_rate_hz_);
}

void SoundPositionProcessor::Process(int16_t* data, int, int channels, int rate) {
    Guard g(lock_.get(), depth_);
    if (!enabled_ || !data || !IsSupportAudioParameter(rate, channels)) return;
    if (rate != sampleRate_ || channels != channels_) rebuild(rate);
    const int frames = rate / 100;
    left_.resize(size_t(frames));
    right_.resize(size_t(frames));
    left16_.resize(size_t(frames));
    right16_.resize(size_t(frames));
    out_.resize(size_t(frames));
    for (int i = 0; i < frames; ++i) {
        left16_[size_t(i)] = data[2 * i];
        right16_[size_t(i)] = data[2 * i + 1];
    }
    webrtc::S16ToFloat(left16_.data(), size_t(frames), left_.data());
    webrtc::S16ToFloat(right16_.data(), size_t(frames), right_.data());
    for (int k = 0; k < taps_; ++k) {
        leftCurrent_[size_t(k)] = (1 - smoothing_) * leftTarget_[size_t(k)] + smoothing_ * leftCurrent_[size_t(k)];
        rightCurrent_[size_t(k)] = (1 - smoothing_) * rightTarget_[size_t(k)] + smoothing_ * rightCurrent_[size_t(k)];
    }
    leftFilter_->SetCoefficients(leftCurrent_.data());
    rightFilter_->SetCoefficients(rightCurrent_.data());
    leftFilter_->Filter(left_.data(), frames, out_.data());
    webrtc::FloatToS16(out_.data(), size_t(frames), left16_.data());
    rightFilter_->Filter(right_.data(), frames, out_.data());
    webrtc::FloatToS16(out_.data(), size_t(frames), right16_.data());
    for (int i = 0; i < frames; ++i) {
        data[2 * i] = left16_[size_t(i)];
        data[2 * i + 1] = right16_[size_t(i)];
    }
}

int SoundPositionProcessor::Taps() {
    Guard g(lock_.get(), depth_);
    return taps_;
}

std::vector<float> SoundPositionProcessor::CurrentTaps(bool left) {
    Guard g(lock_.get(), depth_);
    return left ? leftCurrent_ : rightCurrent_;
}

std::vector<float> SoundPositionProcessor::TargetTaps(bool left) {
    Guard g(lock_.get(), depth_);
    return left ? leftTarget_ : rightTarget_;
}
