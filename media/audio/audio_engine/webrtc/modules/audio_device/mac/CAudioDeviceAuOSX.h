#pragma once
// The device back end the engine uses: microphone and loudspeaker through one
// voice-processing I/O unit (echo cancellation between the hardware and the
// engine), fixed engine formats of 44.1 kHz 16-bit stereo, one sample ring
// per direction between the unit's real-time callbacks and two worker
// threads that move 10 ms blocks to and from the device buffer, so the
// callbacks never call into the engine. It follows the system's default
// devices (switches to a newly plugged device, falls back when its device
// disappears) and can mix the captured signal into the output ("listening").

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "media/audio/audio_engine/webrtc/modules/audio_device/AudioDeviceGeneric.h"
#include "media/audio/audio_engine/webrtc/modules/audio_device/mac/AudioDeviceManagerMac.h"
#include "media/audio/audio_engine/webrtc/modules/audio_device/mac/AudioMixerManagerMac.h"
#include "media/audio/audio_engine/webrtc/modules/audio_device/mac/SignalAllSemaphore.h"
#include "platform/coreaudio/CoreAudioTypes.h"

// Buffer lists with room for n buffers: 8 + 16 per buffer bytes, zeroed,
// the buffer count set.
size_t CAAudioBufferList_CalculateByteSize(UInt32 buffers);
AudioBufferList* CAAudioBufferList_Create(UInt32 buffers);
void CAAudioBufferList_Destroy(AudioBufferList* list);

namespace zqwebrtc {

class CAudioDeviceAuOSX final : public AudioDeviceGeneric, public AudioDeviceMacStateObserver {
public:
    explicit CAudioDeviceAuOSX(int32_t id);
    ~CAudioDeviceAuOSX() override;

    int32_t ActiveAudioLayer(AudioLayer& audioLayer) const override;
    int32_t Init() override;
    int32_t Terminate() override;
    bool Initialized() const override { return initialized_.load(); }
    int16_t PlayoutDevices() override { return 1; }
    int16_t RecordingDevices() override { return 1; }
    int32_t PlayoutDeviceName(uint16_t index, char* name, char* guid) override;
    int32_t RecordingDeviceName(uint16_t index, char* name, char* guid) override;
    int32_t SetPlayoutDevice(uint16_t) override { return 0; }
    int32_t SetPlayoutDevice(WindowsDeviceType) override { return -1; }
    int32_t SetRecordingDevice(uint16_t) override { return 0; }
    int32_t SetRecordingDevice(WindowsDeviceType) override { return -1; }
    int32_t PlayoutIsAvailable(bool& available) override;
    int32_t InitPlayout() override;
    bool PlayoutIsInitialized() const override;
    int32_t RecordingIsAvailable(bool& available) override;
    int32_t InitRecording() override;
    bool RecordingIsInitialized() const override;
    int32_t StartPlayout() override;
    int32_t StopPlayout() override;
    bool Playing() const override;
    int32_t StartRecording() override;
    int32_t StopRecording() override;
    bool Recording() const override;
    int32_t SetAGC(bool) override { return 0; }
    bool AGC() const override { return false; }
    int32_t SetWaveOutVolume(uint16_t, uint16_t) override { return -1; }
    int32_t WaveOutVolume(uint16_t&, uint16_t&) const override { return -1; }
    int32_t InitSpeaker() override;
    bool SpeakerIsInitialized() const override { return true; }
    int32_t InitMicrophone() override { return 0; }
    bool MicrophoneIsInitialized() const override { return true; }
    int32_t SpeakerVolumeIsAvailable(bool& available) override;
    int32_t SetSpeakerVolume(uint32_t) override { return -1; }
    int32_t SpeakerVolume(uint32_t&) const override { return -1; }
    int32_t MaxSpeakerVolume(uint32_t&) const override { return -1; }
    int32_t MinSpeakerVolume(uint32_t&) const override { return -1; }
    int32_t SpeakerVolumeStepSize(uint16_t&) const override { return -1; }
    int32_t MicrophoneVolumeIsAvailable(bool& available) override;
    int32_t SetMicrophoneVolume(uint32_t) override { return -1; }
    int32_t MicrophoneVolume(uint32_t&) const override { return -1; }
    int32_t MaxMicrophoneVolume(uint32_t&) const override { return -1; }
    int32_t MinMicrophoneVolume(uint32_t&) const override { return -1; }
    int32_t MicrophoneVolumeStepSize(uint16_t&) const override { return -1; }
    int32_t SpeakerMuteIsAvailable(bool& available) override;
    int32_t SetSpeakerMute(bool) override { return -1; }
    int32_t SpeakerMute(bool&) const override { return -1; }
    int32_t MicrophoneMuteIsAvailable(bool& available) override;
    int32_t SetMicrophoneMute(bool enable) override;
    int32_t MicrophoneMute(bool&) const override { return -1; }
    int32_t MicrophoneBoostIsAvailable(bool& available) override;
    int32_t SetMicrophoneBoost(bool) override { return 0; }
    int32_t MicrophoneBoost(bool& enabled) const override;
    int32_t StereoPlayoutIsAvailable(bool& available) override;
    int32_t SetStereoPlayout(bool enable) override;
    int32_t StereoPlayout(bool& enabled) const override;
    int32_t StereoRecordingIsAvailable(bool& available) override;
    int32_t SetStereoRecording(bool enable) override;
    int32_t StereoRecording(bool& enabled) const override;
    int32_t SetPlayoutBuffer(BufferType, uint16_t) override { return -1; }
    int32_t PlayoutBuffer(BufferType& type, uint16_t& sizeMS) const override;
    int32_t PlayoutDelay(uint16_t& delayMS) const override;
    int32_t RecordingDelay(uint16_t& delayMS) const override;
    int32_t CPULoad(uint16_t&) const override { return -1; }
    bool PlayoutWarning() const override { return false; }
    bool PlayoutError() const override { return false; }
    bool RecordingWarning() const override { return false; }
    bool RecordingError() const override { return false; }
    void ClearPlayoutWarning() override {}
    void ClearPlayoutError() override {}
    void ClearRecordingWarning() override {}
    void ClearRecordingError() override {}
    void AttachAudioBuffer(AudioDeviceBuffer* audioBuffer) override;

    void OnAudioDevicePlugin(uint32_t newInputDeviceId, uint32_t newOutputDeviceId) override;
    void OnAudioDevicePlugout() override;

    int32_t SetListeningMicState(bool on);
    int32_t GetListeningMicState(bool& on) const;

    // The devices in use (0: the system's current ones), for tests.
    AudioDeviceID inputDeviceId() const { return inputDeviceID_.load(); }
    AudioDeviceID outputDeviceId() const { return outputDeviceID_.load(); }
    AudioUnit voiceUnit() const { return voipUnit_; }
    // The converter units between the unit's formats and the engine's (null
    // where the formats match), for tests.
    AudioUnit playConverter() const { return playConverter_; }
    AudioUnit captureConverter() const { return captureConverter_; }
    // The playout ring's size in 10 ms blocks, chosen when the unit is set up.
    uint32_t playRingBlocks() const;

private:
    struct Ring {
        std::vector<int16_t> data;
        uint32_t size = 0;
        uint32_t writePos = 0, readPos = 0;
        std::atomic<int32_t> fill{0};
        void allocate(uint32_t samples) {
            data.assign(samples, 0);
            size = samples;
            reset();
        }
        void reset() {
            writePos = readPos = 0;
            fill.store(0);
        }
        void release() {
            data.clear();
            data.shrink_to_fit();
            size = 0;
            reset();
        }
        // Copies n samples in at the write position (two pieces at the wrap).
        void write(const int16_t* src, uint32_t n);
        void read(int16_t* dst, uint32_t n);
    };

    bool initPlayOrCapture();
    void terminatePlayOrCapture();
    static bool RunRender(void* obj) { return static_cast<CAudioDeviceAuOSX*>(obj)->playWorker(); }
    static bool RunCapture(void* obj) { return static_cast<CAudioDeviceAuOSX*>(obj)->recordWorker(); }
    bool playWorker();
    bool recordWorker();
    static OSStatus renderCallback(void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* ts,
                                   UInt32 bus, UInt32 frames, AudioBufferList* io);
    // The unit's render callback when a converter sits between: it renders
    // the converter, which pulls the engine's blocks through renderCallback.
    static OSStatus pullPlayConverter(void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* ts,
                                      UInt32 bus, UInt32 frames, AudioBufferList* io);
    static AudioUnit CreateAudioConverterUnit_HelpFunction();
    bool fixMaxFrames(bool playNeedsConverter, bool captureNeedsConverter);
    static OSStatus inputCallback(void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* ts, UInt32 bus,
                                  UInt32 frames, AudioBufferList* io);
    void playProcess(AudioBufferList* io, UInt32 frames);
    void captureProcess(AudioUnitRenderActionFlags* flags, const AudioTimeStamp* ts, UInt32 bus, UInt32 frames);
    void mixListening(int16_t* out, uint32_t samples);
    static const char* getErrorString(OSStatus err);
    void restartDirections(bool play, bool rec);

    int32_t id_;
    std::unique_ptr<CriticalSectionWrapper> critSect_;
    AudioUnit voipUnit_ = nullptr;
    AudioUnit playConverter_ = nullptr;
    AudioUnit captureConverter_ = nullptr;
    std::atomic<bool> initialized_{false};
    std::atomic<bool> playIsInitialized_{false};
    std::atomic<bool> playing_{false};
    std::atomic<bool> stopPlayRequest_{false};
    Ring playRing_;
    SignalAllSemaphore playSemaphore_;
    std::unique_ptr<ThreadWrapper> renderThread_;
    AudioStreamBasicDescription playFormat_{};
    AudioStreamBasicDescription unitPlayFormat_{};
    std::atomic<bool> recIsInitialized_{false};
    std::atomic<bool> recording_{false};
    std::atomic<bool> stopRecRequest_{false};
    Ring recRing_;
    SignalAllSemaphore recSemaphore_;
    std::vector<int16_t> scratch_;
    AudioBufferList* captureList_ = nullptr;  // two buffers, for the capture render
    std::unique_ptr<ThreadWrapper> captureThread_;
    AudioStreamBasicDescription recFormat_{};
    AudioStreamBasicDescription unitRecFormat_{};
    std::atomic<bool> listening_{false};
    Ring listenRing_;
    std::atomic<AudioDeviceBuffer*> audioBuffer_{nullptr};
    std::atomic<AudioDeviceID> inputDeviceID_{0};
    std::atomic<AudioDeviceID> outputDeviceID_{0};
    AudioMixerManagerMac mixerManager_{0};
    uint32_t keepUnmutedMs_ = 0;
};

}  // namespace zqwebrtc
