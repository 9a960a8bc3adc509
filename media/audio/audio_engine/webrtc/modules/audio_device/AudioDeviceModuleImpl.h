#pragma once
// The device module: owns its back end (chosen by audio layer), a device
// utility and the device buffer; forwards to the back end only while
// initialised; reports back-end warnings and errors to an observer.

#include <atomic>
#include <memory>

#include "media/audio/audio_engine/webrtc/modules/audio_device/AudioDeviceGeneric.h"

namespace zqwebrtc {

class AudioDeviceModuleImpl : public AudioDeviceModule {
public:
    // A new module with reference count 0, or null when the layer has no back
    // end here. The creator calls AddRef before it keeps it.
    static AudioDeviceModule* Create(int32_t id, AudioLayer audioLayer);

    int32_t CheckPlatform();
    int32_t CreatePlatformSpecificObjects();
    int32_t AttachAudioBuffer();
    AudioLayer PlatformAudioLayer() const { return platformAudioLayer_; }
    int32_t Platform() const { return platformType_; }
    // The back end, for tests and the owner's diagnostics.
    AudioDeviceGeneric* backEnd() const { return ptrAudioDevice_.get(); }
    AudioDeviceBuffer& deviceBuffer() { return audioDeviceBuffer_; }

    int64_t TimeUntilNextProcess() override;
    int32_t Process() override;
    int32_t ActiveAudioLayer(AudioLayer* audioLayer) const override;
    int32_t LastError() const override { return lastError_; }
    int32_t RegisterEventObserver(AudioDeviceObserver* eventCallback) override;
    int32_t RegisterAudioCallback(AudioTransport* audioCallback) override;
    int32_t Init() override;
    int32_t Terminate() override;
    bool Initialized() const override { return initialized_; }
    int16_t PlayoutDevices() override;
    int16_t RecordingDevices() override;
    int32_t PlayoutDeviceName(uint16_t index, char* name, char* guid) override;
    int32_t RecordingDeviceName(uint16_t index, char* name, char* guid) override;
    void FlushOutputBuffer(bool flag) override;
    void PauseOutputBuffer() override;
    void ResumeOutputPlay() override;
    void PauseInputBuffer() override;
    int32_t SetPlayoutDevice(uint16_t index) override;
    int32_t SetPlayoutDevice(WindowsDeviceType device) override;
    int32_t SetRecordingDevice(uint16_t index) override;
    int32_t SetRecordingDevice(WindowsDeviceType device) override;
    bool SetPlayBackVolume(uint32_t volume) override;
    int32_t PlayoutIsAvailable(bool* available) override;
    int32_t InitPlayout() override;
    bool PlayoutIsInitialized() const override;
    int32_t RecordingIsAvailable(bool* available) override;
    int32_t InitRecording() override;
    bool RecordingIsInitialized() const override;
    int32_t StartPlayout() override;
    int32_t StopPlayout() override;
    bool Playing() const override;
    int32_t StartRecording() override;
    int32_t StopRecording() override;
    bool Recording() const override;
    int32_t SetAGC(bool enable) override;
    bool AGC() const override;
    int32_t SetWaveOutVolume(uint16_t left, uint16_t right) override;
    int32_t WaveOutVolume(uint16_t* left, uint16_t* right) const override;
    int32_t InitSpeaker() override;
    bool SpeakerIsInitialized() const override;
    int32_t InitMicrophone() override;
    bool MicrophoneIsInitialized() const override;
    int32_t SpeakerVolumeIsAvailable(bool* available) override;
    int32_t SetSpeakerVolume(uint32_t volume) override;
    int32_t SpeakerVolume(uint32_t* volume) const override;
    int32_t MaxSpeakerVolume(uint32_t* maxVolume) const override;
    int32_t MinSpeakerVolume(uint32_t* minVolume) const override;
    int32_t SpeakerVolumeStepSize(uint16_t* stepSize) const override;
    int32_t MicrophoneVolumeIsAvailable(bool* available) override;
    int32_t SetMicrophoneVolume(uint32_t volume) override;
    int32_t MicrophoneVolume(uint32_t* volume) const override;
    int32_t MaxMicrophoneVolume(uint32_t* maxVolume) const override;
    int32_t MinMicrophoneVolume(uint32_t* minVolume) const override;
    int32_t MicrophoneVolumeStepSize(uint16_t* stepSize) const override;
    int32_t SpeakerMuteIsAvailable(bool* available) override;
    int32_t SetSpeakerMute(bool enable) override;
    int32_t SpeakerMute(bool* enabled) const override;
    int32_t MicrophoneMuteIsAvailable(bool* available) override;
    int32_t SetMicrophoneMute(bool enable) override;
    int32_t MicrophoneMute(bool* enabled) const override;
    int32_t MicrophoneBoostIsAvailable(bool* available) override;
    int32_t SetMicrophoneBoost(bool enable) override;
    int32_t MicrophoneBoost(bool* enabled) const override;
    int32_t StereoPlayoutIsAvailable(bool* available) const override;
    int32_t SetStereoPlayout(bool enable) override;
    int32_t StereoPlayout(bool* enabled) const override;
    int32_t StereoRecordingIsAvailable(bool* available) const override;
    int32_t SetStereoRecording(bool enable) override;
    int32_t StereoRecording(bool* enabled) const override;
    int32_t SetRecordingChannel(ChannelType channel) override;
    int32_t RecordingChannel(ChannelType* channel) const override;
    int32_t SetPlayoutBuffer(BufferType type, uint16_t sizeMS) override;
    int32_t PlayoutBuffer(BufferType* type, uint16_t* sizeMS) const override;
    int32_t PlayoutDelay(uint16_t* delayMS) const override;
    int32_t RecordingDelay(uint16_t* delayMS) const override;
    int32_t CPULoad(uint16_t* load) const override;
    int32_t StartRawOutputFileRecording(const char* fileName) override;
    int32_t StopRawOutputFileRecording() override;
    int32_t StartRawInputFileRecording(const char* fileName) override;
    int32_t StopRawInputFileRecording() override;
    int32_t SetRecordingSampleRate(uint32_t samplesPerSec) override;
    int32_t RecordingSampleRate(uint32_t* samplesPerSec) const override;
    int32_t SetPlayoutSampleRate(uint32_t samplesPerSec) override;
    int32_t PlayoutSampleRate(uint32_t* samplesPerSec) const override;
    int32_t SetPlayoutChannel(uint32_t channels) override;
    int32_t ResetAudioDevice() override;
    int32_t SetLoudspeakerStatus(bool enable) override;
    int32_t GetLoudspeakerStatus(bool* enabled) const override;
    int32_t GetDeviceVolume(int* volume) const override;
    bool BuiltInAECIsAvailable() const override;
    int32_t EnableBuiltInAEC(bool enable) override;
    bool BuiltInAECIsEnabled() const override;
    void SetAudioDeviceNotify(IAudioDeviceNotify* notify) override;
    bool SetPlayBackModeOn(bool on) override;
    int32_t GetRecordingCount() const override;
    int32_t GetPlayingCount() const override;

protected:
    AudioDeviceModuleImpl(int32_t id, AudioLayer audioLayer);
    ~AudioDeviceModuleImpl() override;

private:
    std::unique_ptr<CriticalSectionWrapper> critSect_, critSectEventCb_, critSectAudioCb_;
    AudioDeviceObserver* ptrCbAudioDeviceObserver_ = nullptr;
    std::unique_ptr<AudioDeviceUtility> ptrAudioDeviceUtility_;
    std::unique_ptr<AudioDeviceGeneric> ptrAudioDevice_;
    AudioDeviceBuffer audioDeviceBuffer_;
    int32_t id_;
    AudioLayer platformAudioLayer_;
    uint32_t lastProcessTime_;
    int32_t platformType_ = 0;
    // Set on the device manager's thread, read from the audio threads that pull
    // playout; the store publishes everything the device's Init wrote.
    std::atomic<bool> initialized_{false};
    mutable int32_t lastError_ = 0;
};

// The reference count beside the module; at 0 the module deletes itself.
class RefCountImpl final : public AudioDeviceModuleImpl {
public:
    RefCountImpl(int32_t id, AudioLayer layer) : AudioDeviceModuleImpl(id, layer) {}
    int32_t AddRef() override { return ++count_; }
    int32_t Release() override {
        int32_t n = --count_;
        if (n == 0) delete this;
        return n;
    }

private:
    Atomic32 count_{0};
};

AudioDeviceModule* CreateAudioDeviceModule(int32_t id, AudioDeviceModule::AudioLayer audioLayer);

}  // namespace zqwebrtc
