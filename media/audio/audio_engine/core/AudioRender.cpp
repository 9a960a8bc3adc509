#include "media/audio/audio_engine/core/AudioRender.h"

#include <algorithm>
#include <cmath>

#include "media/audio/audio_engine/base/EngineLog.h"
#include "media/audio/audio_engine/core/AudioCore.h"
#include "media/audio/audio_engine/core/utility/AudioLevel.h"
#include "media/audio/audio_engine/core/utility/AudioMixer.h"
#include "media/audio/audio_engine/core/utility/AudioResamplerEx.h"
#include "media/audio/audio_engine/core/utility/Preamp.h"

namespace {
int16_t scaled(int16_t s, double g) {
    double v = s * g;
    v = v > 0 ? v + 0.5 : v - 0.5;
    if (v > 32767) v = 32767;
    if (v < -32768) v = -32768;
    return static_cast<int16_t>(v);
}
}  // namespace

CAudioRender::CAudioRender(CAudioRenderMgr* mgr) : mgr_(mgr), meter_(CreateAudioLevel(true)) {
    meter_->Reset();
    OutputDebugInfo("CAudioRender(%u): Render create, mgr_size=%d", LogTag(this), mgr_ ? mgr_->Count() : 0);
}

CAudioRender::~CAudioRender() {
    if (mgr_) mgr_->RemoveAudioRender(this);
    IAudioResamplerEx::Destroy(converter_);
    OutputDebugInfo("CAudioRender(%u): Render destroy, mgr_size=%d", LogTag(this), mgr_ ? mgr_->Count() : 0);
}

bool CAudioRender::Open(unsigned fs, unsigned ch, unsigned, unsigned fadeInMs) {
    fs_ = fs;
    ch_ = ch;
    frameBytes_ = 2 * ch;
    gain_ = std::make_unique<CPreamp>();
    gain_->SetEnable(true);
    gain_->SetScale(static_cast<float>(volume_.load()) / 100.0f);
    fadeGain_ = 0;
    fadeBytes_ = 0;
    mute_ = false;
    if (fadeInMs >= 1 && fadeInMs <= 2000 && !CAudioCore::Instance()->IsRecording())
        fadeBytes_ = static_cast<unsigned>(static_cast<uint64_t>(fadeInMs) * fs * ch * 2 / 1000);
    return true;
}

void CAudioRender::Start(IAudioRenderNotify* notify) {
    if (notify_ || !notify) return;
    notify_ = notify;
    if (mgr_) mgr_->AddAudioRender(this);
}

void CAudioRender::Stop() {
    if (!notify_) return;
    if (mgr_) mgr_->RemoveAudioRender(this);
    notify_ = nullptr;
}

void CAudioRender::SetVolume(unsigned percent) {
    volume_ = percent;
    if (gain_) gain_->SetScale(static_cast<float>(percent) / 100.0f);
}

zqwebrtc::AudioFrame* CAudioRender::GetAudio(unsigned fs, unsigned ch, unsigned spc, uint16_t flags) {
    frame_.num_channels_ = static_cast<int>(ch);
    frame_.sample_rate_hz_ = static_cast<int>(fs);
    frame_.samples_per_channel_ = static_cast<int>(fs / 100);
    return fill(frame_, spc, flags) ? &frame_ : nullptr;
}

bool CAudioRender::fill(zqwebrtc::AudioFrame& frame, unsigned n, uint16_t flags) {
    if (fs_ == 0 || ch_ == 0 || paused_ || !notify_) return false;
    const unsigned dstFs = static_cast<unsigned>(frame.sample_rate_hz_);
    const unsigned dstCh = static_cast<unsigned>(frame.num_channels_);
    unsigned fs = fs_, ch = ch_;
    notify_->OnRenderAudioFormatChange(fs, ch);
    // A producer between two formats may report none; taking it would stop
    // every later pull at the first check, so the last good format stays and
    // the next pull asks again.
    if (fs == 0 || ch == 0) return false;
    if (fs != fs_ || ch != ch_) {
        if (fadeBytes_ > 0)
            fadeBytes_ =
                static_cast<unsigned>(std::llround(static_cast<double>(fadeBytes_) * fs * ch / (double(fs_) * ch_)));
        fs_ = fs;
        ch_ = ch;
        frameBytes_ = 2 * ch;
        convBuffer_.clear();
        IAudioResamplerEx::Destroy(converter_);
    }
    if (converter_ && converter_->IsFormatChange(fs_, ch_, dstFs, dstCh)) IAudioResamplerEx::Destroy(converter_);
    // A converter made here mostly replaces one while the voice plays (the
    // device or the echo canceller changed the format it pulls in): it starts
    // from the producer's block, not from silence the listener would hear.
    if (!converter_ && (fs_ != dstFs || ch_ != dstCh))
        converter_ = IAudioResamplerEx::CreateForPlayingStream(fs_ / 100, fs_, ch_, dstFs / 100, dstFs, dstCh,
                                                               "CAudioRender::GetAudio");
    bool ok;
    if (fs_ != dstFs || ch_ != dstCh) {
        // The producer still advances by 10 ms of its own format. When no
        // converter exists for the pair the source plays silence rather than
        // the producer's samples taken as the device format; a conversion
        // that fails leaves the frame as the converter left it.
        const size_t samples = static_cast<size_t>(fs_) * ch_ / 100;
        if (convBuffer_.size() != samples) convBuffer_.assign(samples, 0);
        ok = notify_->OnRenderAudioData(convBuffer_.data(), static_cast<unsigned>(samples * 2),
                                        static_cast<uint8_t>(frameBytes_), flags);
        if (ok && (!converter_ || !converter_->Convert(convBuffer_.data(), static_cast<unsigned>(samples), frame.data_,
                                                       dstFs * dstCh / 100))) {
            OutputDebugInfo("CAudioRender(%u): rate convert fail in GetAudio.", LogTag(this));
            if (!converter_) std::fill(frame.data_, frame.data_ + n * dstCh, int16_t{0});
        }
    } else {
        ok = notify_->OnRenderAudioData(frame.data_, n * frameBytes_, static_cast<uint8_t>(frameBytes_), flags);
    }
    notify_->OnRenderPostProcess(frame.data_, n * frameBytes_, dstCh, dstFs);
    if (ok) {
        if (gain_) gain_->Process(frame.data_, static_cast<int>(n * dstCh));
        ProcessFadeIn(frame.data_, n, dstCh);
    }
    if (mgr_ && mgr_->IsVolumeVisual()) NotifyVolumeInfo(frame, n);
    if (mute_) std::fill(frame.data_, frame.data_ + n * dstCh, int16_t{0});
    return ok;
}

void CAudioRender::NotifyVolumeInfo(const zqwebrtc::AudioFrame& frame, unsigned n) {
    const unsigned ch = static_cast<unsigned>(frame.num_channels_);
    if (meter_->ComputeLevel(frame.data_, n * 2 * ch, static_cast<uint8_t>(2 * ch))) {
        level_ = meter_->GetLevel();
        if (notify_) notify_->OnAudioVolumeData(level_);
    }
}

void CAudioRender::ProcessFadeIn(int16_t* data, unsigned n, unsigned channels) {
    if (fadeBytes_ == 0 || fadeGain_ >= 1.0 || n == 0) return;
    const unsigned c = n * channels * 2;
    const double target = c < fadeBytes_ ? fadeGain_ + (1.0 - fadeGain_) * c / fadeBytes_ : 1.0;
    fadeBytes_ = c < fadeBytes_ ? fadeBytes_ - c : 0;
    ScaleFadeInPCM(data, n, channels, fadeGain_, target);
    fadeGain_ = target;
}

void CAudioRender::ScaleFadeInPCM(int16_t* data, unsigned frames, unsigned channels, double start, double end) {
    if (end <= start || frames == 0) return;
    for (unsigned i = 0; i < frames; ++i) {
        const double g = start + (i + 1) * (end - start) / frames;
        if (g >= 1.0) break;
        for (unsigned c = 0; c < channels; ++c) data[i * channels + c] = scaled(data[i * channels + c], g);
    }
}

CAudioRenderMgr::CAudioRenderMgr() : speaker_(std::make_unique<CPreamp>()) {
    speaker_->SetEnable(true);
    speaker_->SetScale(1.0f);
}

CAudioRenderMgr::~CAudioRenderMgr() = default;

void CAudioRenderMgr::AddAudioRender(CAudioRender* render) {
    CLockGuard g(lock_);
    renders_.push_back(render);
    OutputDebugInfo("CAudioRenderMgr(%u): render list size is %d after add render(%u).", LogTag(this),
                    static_cast<int>(renders_.size()), LogTag(render));
}

void CAudioRenderMgr::RemoveAudioRender(CAudioRender* render) {
    CLockGuard g(lock_);
    auto it = std::find(renders_.begin(), renders_.end(), render);
    if (it == renders_.end()) return;
    renders_.erase(it);
    OutputDebugInfo("CAudioRenderMgr(%u): render list size is %d after remove render(%u).", LogTag(this),
                    static_cast<int>(renders_.size()), LogTag(render));
}

bool CAudioRenderMgr::GetAudio(void* dst, unsigned spc, uint8_t, uint8_t ch, unsigned fs, uint16_t flags) {
    CLockGuard g(lock_);
    if (!mixer_ || mixer_->IsFormatChange(static_cast<int>(fs), ch))
        mixer_ = std::make_unique<CAudioMixerEx>(static_cast<int>(fs), static_cast<int>(spc), ch);
    if (renders_.empty()) return false;
    const uint32_t start = GetExactTickCount();
    mixer_->ClearFrame();
    // A producer may stop a source from inside its pull.
    WalkRegistered(renders_, [&](CAudioRender* r) {
        if (zqwebrtc::AudioFrame* f = r->GetAudio(fs, ch, spc, flags)) mixer_->PushFrameToMix(f);
    });
    mixer_->GetMixedFrame(dst, static_cast<int>(spc * ch * 2));
    speaker_->Process(static_cast<int16_t*>(dst), static_cast<int>(spc * ch));
    const uint32_t interval = GetExactTickCount() - start;
    if (interval > 30)
        OutputDebugInfo(
            "CAudioRenderMgr(%u): warning, get audio time more than 30ms, maybe cause render block: interval=%dms, "
            "render_list=%d",
            LogTag(this), static_cast<int>(interval), static_cast<int>(renders_.size()));
    return true;
}

bool CAudioRenderMgr::IsEmpty() {
    CLockGuard g(lock_);
    return renders_.empty();
}

int CAudioRenderMgr::Count() {
    CLockGuard g(lock_);
    return static_cast<int>(renders_.size());
}

unsigned CAudioRenderMgr::GetMaxAudioRenderSampleRate() {
    CLockGuard g(lock_);
    unsigned m = 0;
    for (CAudioRender* r : renders_) m = std::max(m, r->GetSampleRate());
    return m;
}

bool CAudioRenderMgr::SetVirtualSpeakerVolume(unsigned percent) {
    CLockGuard g(lock_);
    speakerScale_ = static_cast<float>(percent) / 100.0f;
    speaker_->SetScale(speakerScale_);
    return true;
}

unsigned CAudioRenderMgr::GetVirtualSpeakerVolume() { return static_cast<unsigned>(speakerScale_.load() * 100); }

void CAudioRenderMgr::EnableVolumeVisual(bool enable) {
    CLockGuard g(lock_);
    volumeVisual_ = enable;
}

bool CAudioRenderMgr::IsVolumeVisual() { return volumeVisual_.load(); }
