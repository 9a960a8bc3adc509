#pragma once
// Fan-out of the engine's events to every registered IAudioEngineNotify, in
// registration order. The lock is held while listeners run, so a listener
// removed from another thread is never called after its removal returns. A
// listener may add or remove listeners from inside a callback: the walk runs
// over a snapshot and skips entries that left meanwhile.

#include <vector>

#include "media/audio/audio_engine/core/AudioEngineDefines.h"

class AudioNotifyMgr {
public:
    void AddAudioNotify(IAudioEngineNotify* listener);
    void RemoveAudioNotify(IAudioEngineNotify* listener);
    bool IsEmpty();
    int Count();

    void OnAudioCaptureError(AudioDeviceErrorType error);
    void OnAudioRenderError(AudioDeviceErrorType error);
    void OnReceivePhoneCall(bool inCall);
    void OnAudioModeChange();
    void OnHeadsetPlug(bool plugged);
    void OnInterruptStatus(bool interrupted);
    void OnAudioRenderSpectrumData(float* values, int count);
    void OnAudioCapturePcmData(char* data, unsigned bytes, unsigned sampleRate, unsigned channels);
    void OnAudioRenderPcmData(char* data, unsigned bytes, unsigned sampleRate, unsigned channels);
    void OnAudioCapturePcmDataVolume(unsigned volume);

private:
    template <typename F>
    void forEach(F&& call);
    bool contains(IAudioEngineNotify* listener) const;

    CLock lock_;
    std::vector<IAudioEngineNotify*> listeners_;
};
