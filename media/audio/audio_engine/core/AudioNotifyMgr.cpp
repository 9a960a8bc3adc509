#include "media/audio/audio_engine/core/AudioNotifyMgr.h"

#include <algorithm>

void AudioNotifyMgr::AddAudioNotify(IAudioEngineNotify* listener) {
    if (!listener) return;
    CLockGuard g(lock_);
    if (!contains(listener)) listeners_.push_back(listener);
}

void AudioNotifyMgr::RemoveAudioNotify(IAudioEngineNotify* listener) {
    if (!listener) return;
    CLockGuard g(lock_);
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

bool AudioNotifyMgr::IsEmpty() {
    CLockGuard g(lock_);
    return listeners_.empty();
}

int AudioNotifyMgr::Count() {
    CLockGuard g(lock_);
    return static_cast<int>(listeners_.size());
}

bool AudioNotifyMgr::contains(IAudioEngineNotify* listener) const {
    return std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end();
}

template <typename F>
void AudioNotifyMgr::forEach(F&& call) {
    {
        CLockGuard g(lock_);
        if (listeners_.empty()) return;
    }
    CLockGuard g(lock_);
    WalkRegistered(listeners_, call);
}

void AudioNotifyMgr::OnAudioCaptureError(AudioDeviceErrorType e) {
    forEach([&](IAudioEngineNotify* l) { l->OnAudioCaptureError(e); });
}
void AudioNotifyMgr::OnAudioRenderError(AudioDeviceErrorType e) {
    forEach([&](IAudioEngineNotify* l) { l->OnAudioRenderError(e); });
}
void AudioNotifyMgr::OnReceivePhoneCall(bool inCall) {
    forEach([&](IAudioEngineNotify* l) { l->OnReceivePhoneCall(inCall); });
}
void AudioNotifyMgr::OnAudioModeChange() {
    forEach([&](IAudioEngineNotify* l) { l->OnAudioModeChange(); });
}
void AudioNotifyMgr::OnHeadsetPlug(bool plugged) {
    forEach([&](IAudioEngineNotify* l) { l->OnHeadsetPlug(plugged); });
}
void AudioNotifyMgr::OnInterruptStatus(bool interrupted) {
    forEach([&](IAudioEngineNotify* l) { l->OnInterruptStatus(interrupted); });
}
void AudioNotifyMgr::OnAudioRenderSpectrumData(float* values, int count) {
    forEach([&](IAudioEngineNotify* l) { l->OnAudioRenderSpectrumData(values, count); });
}
void AudioNotifyMgr::OnAudioCapturePcmData(char* data, unsigned bytes, unsigned rate, unsigned ch) {
    forEach([&](IAudioEngineNotify* l) { l->OnAudioCapturePcmData(data, bytes, rate, ch); });
}
void AudioNotifyMgr::OnAudioRenderPcmData(char* data, unsigned bytes, unsigned rate, unsigned ch) {
    forEach([&](IAudioEngineNotify* l) { l->OnAudioRenderPcmData(data, bytes, rate, ch); });
}
void AudioNotifyMgr::OnAudioCapturePcmDataVolume(unsigned volume) {
    forEach([&](IAudioEngineNotify* l) { l->OnAudioCapturePcmDataVolume(volume); });
}
