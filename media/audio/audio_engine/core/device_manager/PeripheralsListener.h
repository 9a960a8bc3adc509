#pragma once
// Loudspeaker, playback-loopback, Bluetooth and phone-call state. Requests are
// stored from any thread and applied to the device processor on the device
// manager's thread; a loudspeaker request waits while a headset or Bluetooth
// device is connected.

#include <atomic>

#include "media/audio/audio_engine/base/AudioTypes.h"

class CAudioDeviceMgr;

class PeripheralsListener {
public:
    static PeripheralsListener* Create(PlatFormID platform, CAudioDeviceMgr* mgr);
    explicit PeripheralsListener(CAudioDeviceMgr* mgr) : mgr_(mgr) {}
    virtual ~PeripheralsListener() = default;

    virtual void Process() {}
    virtual void SetLoudSpeakerOn(bool on) { requestedLoudspeaker_ = on ? 1 : 0; }
    virtual bool GetLoudSpeakerOn() { return requestedLoudspeaker_.load() == 1; }
    virtual void OnBluetoothPlug(bool plugged) { bluetooth_ = plugged; }
    virtual bool GetBluetoothConnectStatus() { return bluetooth_.load(); }
    virtual void OnReceivePhoneCall(bool inCall) { phoneCall_ = inCall; }
    virtual bool GetPhoneCallState() { return phoneCall_.load(); }
    virtual void SetCurrentAudioEngineMode(AudioEngineFeature_t mode) { mode_ = mode; }
    virtual bool isBluetoothConnectedOnce() { return bluetoothOnce_.load(); }
    virtual bool isSystemLoudSpeakerOn() { return requestedLoudspeaker_.load() == 1; }
    virtual void EnablePlayBack(bool enable);
    virtual bool IsPlayBackEnabled() { return playbackEnabled_.load(); }

protected:
    CAudioDeviceMgr* mgr_;
    std::atomic<AudioEngineFeature_t> mode_{kAudioEngineFeatureCommon};
    std::atomic<int> requestedLoudspeaker_{0};
    std::atomic<bool> bluetooth_{false};
    std::atomic<bool> phoneCall_{false};
    std::atomic<bool> bluetoothOnce_{false};
    std::atomic<bool> playbackEnabled_{false};
    std::atomic<bool> playbackApplied_{false};
    std::atomic<int> appliedLoudspeaker_{0};
};

class PeripheralsListenerIos final : public PeripheralsListener {
public:
    using PeripheralsListener::PeripheralsListener;
    void Process() override;

private:
    void HandleLoudSpeakerStatus();
    void PlayBackProcess();
};
