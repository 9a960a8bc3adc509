#include "media/audio/audio_engine/core/AudioCapture.h"

#include <algorithm>

#include "media/audio/audio_engine/base/EngineLog.h"
#include "media/audio/audio_engine/core/AudioCore.h"
#include "media/audio/audio_engine/core/utility/AudioLevel.h"
#include "media/audio/audio_engine/core/utility/AudioResamplerEx.h"

CAudioCapture::CAudioCapture(CAudioCaptureMgr* mgr) : mgr_(mgr), meter_(CreateAudioLevel(true)) {
    meter_->Reset();
    OutputDebugInfo("CAudioCapture(%u): capture create, mgr_size=%d.", LogTag(this), mgr_ ? mgr_->Count() : 0);
}

CAudioCapture::~CAudioCapture() {
    if (mgr_) mgr_->RemoveAudioCapture(this);
    delete meter_;
    IAudioResamplerEx::Destroy(converter_);
    OutputDebugInfo("CAudioCapture(%u): capture destroy, mgr_size=%d.", LogTag(this), mgr_ ? mgr_->Count() : 0);
}

bool CAudioCapture::Open(uint32_t sampleRate, uint32_t channels, uint32_t) {
    rate_ = sampleRate;
    channels_ = channels;
    return true;
}

void CAudioCapture::Start(IAudioCaptureNotify* sink) {
    if (sink_) return;
    sink_ = sink;
    started_ = true;
    if (mgr_) mgr_->AddAudioCapture(this);
}

void CAudioCapture::Stop() {
    if (!started_) return;
    if (mgr_) mgr_->RemoveAudioCapture(this);
    started_ = false;
    sink_ = nullptr;
    IAudioResamplerEx::Destroy(converter_);
    convBuffer_.clear();
}

void CAudioCapture::NotifyCaptureData(const void* data, uint32_t spc, uint32_t srcRate, uint32_t srcCh,
                                      VADResultKind vad, uint32_t timestamp) {
    if (rate_ == 0 || channels_ == 0 || !sink_) return;
    if (converter_ && converter_->IsFormatChange(srcRate, srcCh, rate_, channels_))
        IAudioResamplerEx::Destroy(converter_);
    if (!converter_ && (srcRate != rate_ || srcCh != channels_)) {
        converter_ = IAudioResamplerEx::Create(srcRate / 100, srcRate, srcCh, rate_ / 100, rate_, channels_,
                                               "CAudioCapture::NotifyCaptureData");
    }
    if (mgr_ && mgr_->IsVolumeVisual()) {
        if (meter_->ComputeLevel(data, spc * 2 * srcCh, static_cast<uint8_t>(2 * srcCh))) {
            const uint32_t level = meter_->GetLevel();
            sink_->OnCaptureVolumeVisual(level);
        }
    }
    if (!converter_) {
        sink_->OnCaptureAudioData(data, spc * 2 * srcCh, static_cast<uint8_t>(2 * srcCh), vad, timestamp);
        return;
    }
    // Sized for 10 ms at the wanted rate: a consumer opened above 48 kHz
    // must not overrun a buffer sized for 48 kHz.
    const size_t want = static_cast<size_t>(channels_) * (rate_ / 100);
    if (convBuffer_.size() != want) convBuffer_.assign(want, 0);
    if (!converter_->Convert(static_cast<const int16_t*>(data), srcRate * srcCh / 100, convBuffer_.data(),
                             static_cast<unsigned>(convBuffer_.size())))
        OutputDebugInfo("CAudioCapture(%u): rate convert fail in NotifyCaptureData.", LogTag(this));
    sink_->OnCaptureAudioData(convBuffer_.data(), converter_->GetDestSamples() * 2, static_cast<uint8_t>(2 * channels_),
                              vad, timestamp);
}

void CAudioCaptureMgr::AddAudioCapture(CAudioCapture* capture) {
    CLockGuard g(lock_);
    if (captures_.empty()) CAudioCore::Instance()->EnableNotifyErrorAgain(true);
    captures_.push_back(capture);
    hasConsumers_ = true;
    OutputDebugInfo("CAudioCaptureMgr(%u): capture list size is %d after add capture(%u)", LogTag(this),
                    static_cast<int>(captures_.size()), LogTag(capture));
}

void CAudioCaptureMgr::RemoveAudioCapture(CAudioCapture* capture) {
    CLockGuard g(lock_);
    auto it = std::find(captures_.begin(), captures_.end(), capture);
    if (it != captures_.end()) {
        captures_.erase(it);
        OutputDebugInfo("CAudioCaptureMgr(%u): capture list size is %d after remove capture(%u)", LogTag(this),
                        static_cast<int>(captures_.size()), LogTag(capture));
    }
    if (captures_.empty()) hasConsumers_ = false;
}

void CAudioCaptureMgr::NotifyAllAudioCapture(const zqwebrtc::AudioFrame& f) {
    NotifyAllAudioCapture(f.data_, static_cast<uint32_t>(f.samples_per_channel_),
                          static_cast<uint32_t>(f.sample_rate_hz_), static_cast<uint8_t>(f.num_channels_),
                          static_cast<VADResultKind>(f.vad_activity_), f.timestamp_);
}

void CAudioCaptureMgr::NotifyAllAudioCapture(const void* data, uint32_t spc, uint32_t rate, uint8_t ch,
                                             VADResultKind vad, uint32_t timestamp) {
    {
        CLockGuard g(lock_);
        if (!hasConsumers_) return;
    }
    CLockGuard g(lock_);
    const uint32_t start = GetExactTickCount();
    // A sink may stop (or start) a consumer from inside its callback.
    WalkRegistered(captures_, [&](CAudioCapture* c) { c->NotifyCaptureData(data, spc, rate, ch, vad, timestamp); });
    const uint32_t interval = GetExactTickCount() - start;
    if (interval > 30)
        OutputDebugInfo(
            "CAudioCaptureMgr(%u): warning, send audio out time more than 30ms, maybe cause capture block: interval=%dms",
            LogTag(this), static_cast<int>(interval));
}

void CAudioCaptureMgr::EnableVolumeVisual(bool enable) {
    CLockGuard g(lock_);
    volumeVisual_ = enable;
}

bool CAudioCaptureMgr::IsVolumeVisual() {
    CLockGuard g(lock_);
    return volumeVisual_;
}

bool CAudioCaptureMgr::IsEmpty() {
    CLockGuard g(lock_);
    return captures_.empty();
}

int CAudioCaptureMgr::Count() {
    CLockGuard g(lock_);
    return static_cast<int>(captures_.size());
}
