#include "media/audio/audio_engine/core/AudioRecordMixer.h"

#include <algorithm>
#include <cstring>

#include "media/audio/audio_engine/base/EngineLog.h"
#include "media/audio/audio_engine/core/utility/AudioMixer.h"
#include "media/audio/audio_engine/core/utility/AudioResamplerEx.h"
#include "media/audio/tools/file_player/AudioFilePlayerMgr.h"

namespace {
// The karaoke delay compensation of the file players.
int filePlayerDelayCompensate() { return AudioFilePlayerMgr::DelayCompensate(); }

void zero(zqwebrtc::AudioFrame& f) {
    const int n = std::min(f.samples_per_channel_ * f.num_channels_, zqwebrtc::AudioFrame::kMaxDataSizeSamples);
    if (n > 0) std::memset(f.data_, 0, sizeof(int16_t) * static_cast<size_t>(n));
}
}  // namespace

CMixerPoint::CMixerPoint() : lastPush_(GetExactTickCount()) {
    const int d = filePlayerDelayCompensate();
    if (d > 9) {
        for (int i = 0; i < d / 10; ++i) {
            auto* f = new zqwebrtc::AudioFrame();
            f->UpdateFrame(nullptr, 441, 44100, 2);
            frames_.push_back(f);
        }
    }
}

CMixerPoint::~CMixerPoint() {
    for (auto* f : frames_) delete f;
    IAudioResamplerEx::Destroy(converter_);
}

void CMixerPoint::Push(zqwebrtc::AudioFrame* frame) {
    frames_.push_back(frame);
    lastPush_ = GetExactTickCount();
}

zqwebrtc::AudioFrame* CMixerPoint::Pop() {
    if (frames_.empty()) return nullptr;
    auto* f = frames_.front();
    frames_.pop_front();
    return f;
}

bool CMixerPoint::IsExpire() const { return GetExactTickCount() - lastPush_ > 2000u; }

AudioRecordMixer::AudioRecordMixer() : mixer_(std::make_unique<CAudioMixerEx>(44100, 441, 2)) {}

AudioRecordMixer::~AudioRecordMixer() {
    ClearFrameBuffer();
    IAudioResamplerEx::Destroy(captureConv_);
    IAudioResamplerEx::Destroy(queueConv_);
    IAudioResamplerEx::Destroy(captureDebugConv_);
    IAudioResamplerEx::Destroy(farendDebugConv_);
    if (blockMixer_) blockMixer_->Destroy();
}

bool AudioRecordMixer::SetMixerMode(int mode) {
    CLockGuard g(lock_);
    if (mode == 0 && (mode_ == 1 || mode_ == 2)) {
        OutputDebugInfo("AudioRecordMixer: Flush...");
        ClearFrameBuffer();
        OutputDebugInfo("AudioRecordMixer(%u): flush nowMode=%d,setMode=%d.", LogTag(this), mode_, 0);
    }
    OutputDebugInfo("AudioRecordMixer: SetMixerMode %d, %d", mode_, mode);
    mode_ = mode;
    return true;
}

int AudioRecordMixer::GetMixerMode() {
    CLockGuard g(lock_);
    return mode_;
}

bool AudioRecordMixer::IsEnabled() {
    CLockGuard g(lock_);
    return mode_ == 1 || mode_ == 2;
}

bool AudioRecordMixer::PushAudioFrame(zqwebrtc::AudioFrame* frame, unsigned) {
    CLockGuard g(lock_);
    if (!frame || (mode_ != 1 && mode_ != 2)) return false;
    outer_.push_back(frame);
    return true;
}

bool AudioRecordMixer::PushAudioFrame(zqwebrtc::AudioFrame* frame, unsigned, unsigned sourceId) {
    CLockGuard g(lock_);
    if (!frame || (mode_ != 1 && mode_ != 2)) return false;
    auto& p = points_[sourceId];
    if (!p) p = std::make_unique<CMixerPoint>();
    p->Push(frame);
    return true;
}

void AudioRecordMixer::PushAudioFrame(const zqwebrtc::AudioFrame& frame) {
    auto* copy = new zqwebrtc::AudioFrame();
    copy->CopyFrom(frame);
    if (!PushAudioFrame(copy, 0)) delete copy;
}

size_t AudioRecordMixer::Size() {
    CLockGuard g(lock_);
    return outer_.size();
}

size_t AudioRecordMixer::PointCount() {
    CLockGuard g(lock_);
    return points_.size();
}

void AudioRecordMixer::Flush() {
    OutputDebugInfo("AudioRecordMixer: Flush...");
    ClearFrameBuffer();
}

void AudioRecordMixer::ClearFrameBuffer() {
    CLockGuard g(lock_);
    for (auto* f : outer_) delete f;
    outer_.clear();
    points_.clear();
}

bool AudioRecordMixer::FlushOuterAudioData(unsigned sourceId) {
    CLockGuard g(lock_);
    return points_.erase(sourceId) > 0;
}

void AudioRecordMixer::EnableDebugLoopDelay(bool on) {
    CLockGuard g(lock_);
    loopDelayDebug_ = on;
}

void AudioRecordMixer::SetAudioProfile(AudioEngineFeature_t profile) {
    CLockGuard g(lock_);
    profile_ = profile;
}

bool AudioRecordMixer::IsAudioPlayerNULL() { return AudioFilePlayerMgr::IsNULL(); }

void AudioRecordMixer::MuteSignal(zqwebrtc::AudioFrame& f, int channel) {
    const int stride = f.num_channels_;
    const int start = f.num_channels_ == 2 ? channel : 0;
    for (int i = 0; i < f.samples_per_channel_; ++i) f.data_[i * stride + start] = 0;
}

void AudioRecordMixer::upsample(IAudioResamplerEx*& conv, zqwebrtc::AudioFrame& f, const char* place) {
    const unsigned rate = static_cast<unsigned>(f.sample_rate_hz_), ch = static_cast<unsigned>(f.num_channels_);
    if (!conv || conv->IsFormatChange(rate, ch, 44100, 2)) {
        IAudioResamplerEx::Destroy(conv);
        conv = IAudioResamplerEx::Create(rate / 100, rate, ch, 441, 44100, 2, place);
    }
    // The capture devices deliver 44.1 or 48 kHz in one or two channels, which
    // every converter takes; should one fail, the line below is all that
    // tells of it and the frame goes on in the mixing format regardless.
    if (!conv || !conv->Convert(f.data_, ch * rate / 100, f.data_, 882))
        OutputDebugInfo("AudioRecordMixer(%u): rate convert failed in DoCaptureUpsample", LogTag(this));
    f.num_channels_ = 2;
    f.samples_per_channel_ = 441;
    f.sample_rate_hz_ = 44100;
}

void AudioRecordMixer::DoCaptureUpsample(zqwebrtc::AudioFrame& f) { upsample(captureConv_, f, "DoCaptureUpsample"); }
void AudioRecordMixer::DoCaptureUpsampleDebug(zqwebrtc::AudioFrame& f) {
    upsample(captureDebugConv_, f, "DoCaptureUpsampleDebug");
}
void AudioRecordMixer::DoFarendUpsampleDeubg(zqwebrtc::AudioFrame& f) {
    upsample(farendDebugConv_, f, "DoFarendUpsampleDeubg");
}

bool AudioRecordMixer::toFormat(IAudioResamplerEx*& conv, const zqwebrtc::AudioFrame& src, zqwebrtc::AudioFrame& dst,
                                const char* place) {
    const unsigned sr = static_cast<unsigned>(src.sample_rate_hz_), sc = static_cast<unsigned>(src.num_channels_);
    const unsigned dr = static_cast<unsigned>(dst.sample_rate_hz_), dc = static_cast<unsigned>(dst.num_channels_);
    if (!conv || conv->IsFormatChange(sr, sc, dr, dc)) {
        IAudioResamplerEx::Destroy(conv);
        conv = IAudioResamplerEx::Create(sr / 100, sr, sc, dr / 100, dr, dc, place);
    }
    if (!conv) {
        zero(dst);
        return false;
    }
    // A conversion that fails leaves the frame as the converter left it; the
    // caller logs it.
    return conv->Convert(src.data_, sc * sr / 100, dst.data_, dc * dr / 100);
}

bool AudioRecordMixer::GetResampledFrame(zqwebrtc::AudioFrame& frame) {
    zqwebrtc::AudioFrame* src = nullptr;
    {
        CLockGuard g(lock_);
        if (!outer_.empty()) {
            src = outer_.front();
            outer_.pop_front();
        }
    }
    if (!src) {
        zero(frame);
        return false;
    }
    if (!toFormat(queueConv_, *src, frame, "GetResampledFrame")) {
        // No converter serves the pair of formats at all, or one did and failed.
        if (!queueConv_)
            OutputDebugInfo("AudioRecordMixer(%u): error, convert is null....", LogTag(this));
        else
            OutputDebugInfo("AudioRecordMixer(%u): rate convert failed in GetResampledFrame", LogTag(this));
    }
    delete src;
    return true;
}

void AudioRecordMixer::MixAudioFrame(const zqwebrtc::AudioFrame& a, zqwebrtc::AudioFrame& b) {
    const int n = a.samples_per_channel_ * a.num_channels_;
    if (n <= 0) return;
    if (GetMixerMode() == 2) {
        if (!blockMixer_ || blockMixer_->IsFormatChange(a.samples_per_channel_, a.num_channels_)) {
            if (blockMixer_) blockMixer_->Destroy();
            blockMixer_ = CreateAudioBlockMixer(a.samples_per_channel_, a.num_channels_);
        }
        std::string sa(reinterpret_cast<const char*>(a.data_), static_cast<size_t>(n) * 2);
        std::string sb(reinterpret_cast<const char*>(b.data_), static_cast<size_t>(n) * 2);
        std::string out;
        if (blockMixer_ && blockMixer_->Process({&sb, &sa}, out) && out.size() >= sa.size())
            std::memcpy(b.data_, out.data(), sa.size());
    } else {
        std::memcpy(b.data_, a.data_, static_cast<size_t>(n) * 2);
    }
}

void AudioRecordMixer::GetMixedAudioFrame(zqwebrtc::AudioFrame& frame) {
    int mode;
    AudioEngineFeature_t profile;
    bool loopDebug;
    {
        CLockGuard g(lock_);
        mode = mode_;
        profile = profile_;
        loopDebug = loopDelayDebug_;
    }
    if (mode != 1 && mode != 2) return;
    if (profile == kAudioEngineFeatureLiveBroadcast || profile == kAudioEngineFeatureHDVOIP ||
        (profile == kAudioEngineFeatureVOIP && !IsAudioPlayerNULL()))
        DoCaptureUpsample(frame);
    if (loopDebug) MuteSignal(frame, 0);
    if (MixAudioNewFrame(frame, mode)) frame.vad_activity_ = zqwebrtc::AudioFrame::kVadActive;
}

bool AudioRecordMixer::MixAudioNewFrame(zqwebrtc::AudioFrame& frame, int mode) {
    CLockGuard g(lock_);
    if (mixer_->IsFormatChange(frame.sample_rate_hz_, frame.num_channels_))
        mixer_ =
            std::make_unique<CAudioMixerEx>(frame.sample_rate_hz_, frame.samples_per_channel_, frame.num_channels_);
    mixer_->ClearFrame();
    popped_.clear();
    bool any = false;
    for (auto it = points_.begin(); it != points_.end();) {
        CMixerPoint& p = *it->second;
        zqwebrtc::AudioFrame* f = p.Pop();
        if (!f) {
            if (p.IsExpire())
                it = points_.erase(it);
            else
                ++it;
            continue;
        }
        if (converted_.size() <= popped_.size()) converted_.push_back(std::make_unique<zqwebrtc::AudioFrame>());
        zqwebrtc::AudioFrame& c = *converted_[popped_.size()];
        popped_.push_back(f);
        if (f->sample_rate_hz_ == frame.sample_rate_hz_ && f->num_channels_ == frame.num_channels_) {
            c.CopyFrom(*f);
        } else {
            // Sources are mixed in the capture frame's own format, whatever rate
            // they were pushed at.
            c.UpdateFrame(nullptr, frame.samples_per_channel_, frame.sample_rate_hz_, frame.num_channels_);
            toFormat(p.converter(), *f, c, "MixAudioNewFrame");
        }
        mixer_->PushFrameToMix(&c);
        any = true;
        ++it;
    }
    // Raw PCM pushed by the application is one more source of the pass.
    if (!outer_.empty()) {
        outerFrame_.UpdateFrame(nullptr, frame.samples_per_channel_, frame.sample_rate_hz_, frame.num_channels_);
        if (GetResampledFrame(outerFrame_)) {
            mixer_->PushFrameToMix(&outerFrame_);
            any = true;
        }
    }
    if (any) {
        if (mode == 2) mixer_->PushFrameToMix(&frame);
        mixer_->GetMixedFrame(&frame);
        for (zqwebrtc::AudioFrame* p : popped_) delete p;
        popped_.clear();
        return true;
    }
    if (mode == 1) zero(frame);
    return false;
}
