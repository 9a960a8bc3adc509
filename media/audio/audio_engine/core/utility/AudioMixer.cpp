#include "media/audio/audio_engine/core/utility/AudioMixer.h"

#include <algorithm>
#include <cstring>

#include "media/audio/audio_engine/base/AudioFrameOperations.h"

using zqwebrtc::AudioFrame;

void MixGainState::Sum(const std::vector<const int16_t*>& inputs, int spc, int channels) {
    if (static_cast<int>(gains_.size()) != channels || static_cast<int>(appliedGains_.size()) != channels) {
        gains_.assign(channels, 0.0);
        appliedGains_.assign(channels, 1.0);
    }
    size_t n = static_cast<size_t>(spc) * channels;
    if (mixBuffer_.size() < n) mixBuffer_.resize(n);
    for (int c = 0; c < channels; ++c) {
        gains_[c] = 1.0;
        for (int s = 0; s < spc; ++s) {
            int idx = s * channels + c;
            int32_t sum = 0;
            for (const int16_t* in : inputs) sum += in[idx];
            mixBuffer_[idx] = sum;
            if (sum > 32767) {
                gains_[c] = std::min(gains_[c], 32767.0 / sum);
            } else if (sum < -32768) {
                gains_[c] = std::min(gains_[c], -32768.0 / sum);
            }
        }
    }
}

void MixGainState::Apply(int spc, int channels, int16_t* out) {
    constexpr double kStep = 1.0 / 32.0;
    for (int c = 0; c < channels; ++c) {
        double p = appliedGains_[c];
        double g = gains_[c];
        double applied;
        if (p > g)
            applied = p > kStep ? p - kStep : g;
        else
            applied = p + kStep < 1.0 ? p + kStep : g;
        appliedGains_[c] = applied;
        gains_[c] = applied;
    }
    for (int s = 0; s < spc; ++s) {
        for (int c = 0; c < channels; ++c) {
            int idx = s * channels + c;
            double v = mixBuffer_[idx] * appliedGains_[c];
            int32_t r = static_cast<int32_t>(v);
            out[idx] = static_cast<int16_t>(std::clamp(r, -32768, 32767));
        }
    }
}

void MixGainState::Mix(const std::vector<const int16_t*>& inputs, int spc, int channels, int16_t* out) {
    Sum(inputs, spc, channels);
    Apply(spc, channels, out);
}

// ------------------------------------------------------------ CAudioMixerEx
CAudioMixerEx::CAudioMixerEx(int sampleRate, int samplesPerChannel, int channels)
    : samplesPerChannel_(samplesPerChannel), channels_(channels), sampleRate_(sampleRate) {}

void CAudioMixerEx::PushFrameToMix(AudioFrame* frame) { frames_.push_back(frame); }

void CAudioMixerEx::ClearFrame() { frames_.clear(); }

bool CAudioMixerEx::IsFormatChange(int sampleRate, int channels) const {
    return sampleRate != sampleRate_ || channels != channels_;
}

namespace {
// Widens mono inputs of a stereo mix and narrows stereo inputs of a mono one,
// in place on the inputs.
void adaptChannelsOf(const std::list<AudioFrame*>& frames, int channels) {
    for (AudioFrame* f : frames) {
        if (f->num_channels_ == 1 && channels == 2)
            zqwebrtc::AudioFrameOperations::MonoToStereo(f);
        else if (f->num_channels_ == 2 && channels == 1)
            zqwebrtc::AudioFrameOperations::StereoToMono(f);
    }
}
}  // namespace

void CAudioMixerEx::adaptChannels() { adaptChannelsOf(frames_, channels_); }

bool CAudioMixerEx::GetMixedFrame(void* dst, int dstBytes) {
    if (frames_.empty()) {
        if (dstBytes > 0) std::memset(dst, 0, static_cast<size_t>(dstBytes));
        return false;
    }
    if (frames_.size() == 1) {
        AudioFrame* f = frames_.front();
        int bytes = std::min(dstBytes, f->samples_per_channel_ * f->num_channels_ * 2);
        if (bytes > 0) std::memcpy(dst, f->data_, static_cast<size_t>(bytes));
        frames_.clear();
        return true;
    }
    adaptChannels();
    std::vector<const int16_t*> inputs;
    for (AudioFrame* f : frames_) inputs.push_back(f->data_);
    gains_.Sum(inputs, samplesPerChannel_, channels_);
    if (dstBytes >= samplesPerChannel_ * channels_ * 2)
        gains_.Apply(samplesPerChannel_, channels_, static_cast<int16_t*>(dst));
    frames_.clear();
    return true;
}

bool CAudioMixerEx::GetMixedFrame(AudioFrame* out) {
    if (frames_.empty()) {
        zqwebrtc::AudioFrameOperations::Mute(*out);
        return false;
    }
    if (frames_.size() == 1) {
        AudioFrame* f = frames_.front();
        int n = std::min(f->samples_per_channel_ * f->num_channels_, AudioFrame::kMaxDataSizeSamples);
        if (n > 0) std::memcpy(out->data_, f->data_, sizeof(int16_t) * n);
        frames_.clear();
        return true;
    }
    adaptChannels();
    std::vector<const int16_t*> inputs;
    for (AudioFrame* f : frames_) inputs.push_back(f->data_);
    gains_.Mix(inputs, samplesPerChannel_, channels_, out->data_);
    out->samples_per_channel_ = samplesPerChannel_;
    out->sample_rate_hz_ = sampleRate_;
    out->num_channels_ = channels_;
    frames_.clear();
    return true;
}

// ------------------------------------------------------------ CAudioMixer
CAudioMixer::CAudioMixer(int sampleRate, int samplesPerChannel, int channels)
    : samplesPerChannel_(samplesPerChannel), channels_(channels), sampleRate_(sampleRate) {}

CAudioMixer::~CAudioMixer() { Clear(); }

AudioFrame* CAudioMixer::NewMixFrame() {
    auto* f = new AudioFrame();
    f->UpdateFrame(nullptr, samplesPerChannel_, sampleRate_, channels_);
    frames_.push_back(f);
    return f;
}

void CAudioMixer::DeleteMixFrame(AudioFrame* frame) {
    auto it = std::find(frames_.begin(), frames_.end(), frame);
    if (it == frames_.end()) return;
    frames_.erase(it);
    delete frame;
}

void CAudioMixer::Clear() {
    for (AudioFrame* f : frames_) delete f;
    frames_.clear();
}

bool CAudioMixer::IsFormatChange(int sampleRate, int channels) const {
    return sampleRate != sampleRate_ || channels != channels_;
}

bool CAudioMixer::GetMixedFrame(AudioFrame* out) {
    if (frames_.empty()) return false;
    if (frames_.size() == 1) {
        out->CopyFrom(*frames_.front());
        Clear();
        return true;
    }
    adaptChannelsOf(frames_, channels_);
    std::vector<const int16_t*> inputs;
    for (AudioFrame* f : frames_) inputs.push_back(f->data_);
    AudioFrame tmp;
    tmp.UpdateFrame(nullptr, samplesPerChannel_, sampleRate_, channels_);
    gains_.Mix(inputs, samplesPerChannel_, channels_, tmp.data_);
    out->CopyFrom(tmp);
    Clear();
    return true;
}

// ------------------------------------------------------------ block mixer
namespace {
class CAudioBlockMixer final : public IAudioBlockMixer {
public:
    CAudioBlockMixer(int spc, int channels)
        : spc_(spc), channels_(channels), blockBytes_(static_cast<size_t>(spc) * channels * 2) {}
    void Destroy() override { delete this; }
    bool IsFormatChange(int spc, int channels) const override { return spc != spc_ || channels != channels_; }
    bool Process(const std::vector<const std::string*>& blocks, std::string& out) override {
        for (const std::string* b : blocks)
            if (b->size() != blockBytes_) return false;
        if (blocks.empty()) return false;
        if (blocks.size() == 1) {
            out.clear();
            out.append(*blocks[0]);
            return true;
        }
        std::vector<const int16_t*> inputs;
        for (const std::string* b : blocks) inputs.push_back(reinterpret_cast<const int16_t*>(b->data()));
        out.resize(blockBytes_);
        gains_.Mix(inputs, spc_, channels_, reinterpret_cast<int16_t*>(out.data()));
        return true;
    }

private:
    int spc_;
    int channels_;
    size_t blockBytes_;
    MixGainState gains_;
};
}  // namespace

IAudioBlockMixer* CreateAudioBlockMixer(int samplesPerChannel, int channels) {
    return new CAudioBlockMixer(samplesPerChannel, channels);
}
