#pragma once
// The device back end that drives HAL devices directly: its own I/O
// procedures on the chosen input and output devices, converters between the
// devices' native formats and the engine's 48 kHz 16-bit PCM, and 10 ms
// blocks (480 frames) exchanged with the device buffer on two worker
// threads. The I/O procedures only move samples between the device and a
// lock-free ring; the workers convert and call the engine. Capture carries
// the buffering delays of both sides to the processing chain.

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "media/audio/audio_engine/webrtc/modules/audio_device/AudioDeviceGeneric.h"
#include "media/audio/audio_engine/webrtc/modules/audio_device/mac/AudioDeviceManagerMac.h"
#include "media/audio/audio_engine/webrtc/modules/audio_device/mac/AudioMixerManagerMac.h"
#include "media/audio/audio_engine/webrtc/modules/audio_device/mac/PaRingBuffer.h"
#include "media/audio/audio_engine/webrtc/modules/audio_device/mac/SignalAllSemaphore.h"
#include "platform/coreaudio/AudioConverter.h"
#include "platform/coreaudio/CoreAudioTypes.h"

namespace zqwebrtc {

class AudioDeviceMac final : public AudioDeviceGeneric, public AudioDeviceMacStateObserver {
public:
    static constexpr int kMaxDevices = 64;
    static constexpr int kEngineRate = 48000;
    static constexpr int kBlockFrames = 480;
    static constexpr int kRenderRingSamples = 8192;
    static constexpr int kCaptureRingSamples = 65536;
    static constexpr int kRenderConvertSamples = 7680;
    static constexpr int kIOStopWaitMs = 2000;

    explicit AudioDeviceMac(int32_t id);
    ~AudioDeviceMac() override;

    int32_t ActiveAudioLayer(AudioLayer& audioLayer) const override;
    int32_t Init() override;
    int32_t Terminate() override;
    bool Initialized() const override { return _isInitialized.load(); }
    int16_t PlayoutDevices() override;
    int16_t RecordingDevices() override;
    int32_t PlayoutDeviceName(uint16_t index, char* name, char* guid) override;
    int32_t RecordingDeviceName(uint16_t index, char* name, char* guid) override;
    int32_t SetPlayoutDevice(uint16_t index) override;
    int32_t SetPlayoutDevice(WindowsDeviceType device) override;
    int32_t SetRecordingDevice(uint16_t index) override;
    int32_t SetRecordingDevice(WindowsDeviceType device) override;
    int32_t PlayoutIsAvailable(bool& available) override;
    int32_t InitPlayout() override;
    bool PlayoutIsInitialized() const override { return _playoutReady.load(); }
    int32_t RecordingIsAvailable(bool& available) override;
    int32_t InitRecording() override;
    bool RecordingIsInitialized() const override { return _recordingReady.load(); }
    int32_t StartPlayout() override;
    int32_t StopPlayout() override;
    bool Playing() const override { return _isPlaying.load(); }
    int32_t StartRecording() override;
    int32_t StopRecording() override;
    bool Recording() const override { return _isRecording.load(); }
    int32_t SetAGC(bool enable) override;
    bool AGC() const override { return _agcOn.load(); }
    int32_t SetWaveOutVolume(uint16_t, uint16_t) override;
    int32_t WaveOutVolume(uint16_t&, uint16_t&) const override;
    int32_t InitSpeaker() override;
    bool SpeakerIsInitialized() const override { return _mixer.SpeakerIsInitialized(); }
    int32_t InitMicrophone() override;
    bool MicrophoneIsInitialized() const override { return _mixer.MicrophoneIsInitialized(); }
    int32_t SpeakerVolumeIsAvailable(bool& available) override;
    int32_t SetSpeakerVolume(uint32_t volume) override;
    int32_t SpeakerVolume(uint32_t& volume) const override;
    int32_t MaxSpeakerVolume(uint32_t& maxVolume) const override;
    int32_t MinSpeakerVolume(uint32_t& minVolume) const override;
    int32_t SpeakerVolumeStepSize(uint16_t& stepSize) const override;
    int32_t MicrophoneVolumeIsAvailable(bool& available) override;
    int32_t SetMicrophoneVolume(uint32_t volume) override;
    int32_t MicrophoneVolume(uint32_t& volume) const override;
    int32_t MaxMicrophoneVolume(uint32_t& maxVolume) const override;
    int32_t MinMicrophoneVolume(uint32_t& minVolume) const override;
    int32_t MicrophoneVolumeStepSize(uint16_t& stepSize) const override;
    int32_t SpeakerMuteIsAvailable(bool& available) override;
    int32_t SetSpeakerMute(bool enable) override;
    int32_t SpeakerMute(bool& enabled) const override;
    int32_t MicrophoneMuteIsAvailable(bool& available) override;
    int32_t SetMicrophoneMute(bool enable) override;
    int32_t MicrophoneMute(bool& enabled) const override;
    int32_t MicrophoneBoostIsAvailable(bool& available) override;
    int32_t SetMicrophoneBoost(bool enable) override;
    int32_t MicrophoneBoost(bool& enabled) const override;
    int32_t StereoPlayoutIsAvailable(bool& available) override;
    int32_t SetStereoPlayout(bool enable) override;
    int32_t StereoPlayout(bool& enabled) const override;
    int32_t StereoRecordingIsAvailable(bool& available) override;
    int32_t SetStereoRecording(bool enable) override;
    int32_t StereoRecording(bool& enabled) const override;
    int32_t SetPlayoutBuffer(BufferType type, uint16_t sizeMS) override;
    int32_t PlayoutBuffer(BufferType& type, uint16_t& sizeMS) const override;
    int32_t PlayoutDelay(uint16_t& delayMS) const override;
    int32_t RecordingDelay(uint16_t& delayMS) const override;
    int32_t CPULoad(uint16_t& load) const override;
    bool PlayoutWarning() const override { return _playoutWarning.load() != 0; }
    bool PlayoutError() const override { return _playoutError.load() != 0; }
    bool RecordingWarning() const override { return _recordingWarning.load() != 0; }
    bool RecordingError() const override { return _recordingError.load() != 0; }
    void ClearPlayoutWarning() override { _playoutWarning = 0; }
    void ClearPlayoutError() override { _playoutError = 0; }
    void ClearRecordingWarning() override { _recordingWarning = 0; }
    void ClearRecordingError() override { _recordingError = 0; }
    void AttachAudioBuffer(AudioDeviceBuffer* audioBuffer) override;

    virtual int32_t MicrophoneIsAvailable(bool& available);
    virtual int32_t SpeakerIsAvailable(bool& available);
    void OnAudioDevicePlugin(uint32_t newInputDeviceId, uint32_t newOutputDeviceId) override;
    void OnAudioDevicePlugout() override;

    // Devices usable in the scope, the default first (and again at its place);
    // -1 on failure.
    int32_t GetNumberDevices(AudioObjectPropertyScope scope, AudioDeviceID* ids, uint32_t capacity);
    int32_t GetDeviceName(AudioObjectPropertyScope scope, uint16_t index, char* name);
    int32_t InitDevice(uint16_t userDeviceIndex, AudioDeviceID& deviceId, bool isInput);
    int32_t HandleStreamFormatChange(AudioObjectID objectId, AudioObjectPropertyAddress propertyAddress);
    // Processor overloads are noticed and not acted on.
    int32_t HandleProcessorOverload(AudioObjectPropertyAddress) { return 0; }
    // True when a key went down since the last call (typing, handed to the
    // engine with each recorded block); a key held down counts once.
    bool KeyPressed();

    AudioDeviceID inputDeviceId() const { return _inputDeviceID.load(); }
    AudioDeviceID outputDeviceId() const { return _outputDeviceID.load(); }

private:
    static OSStatus objectListenerProc(AudioObjectID objectId, UInt32 numberAddresses,
                                       const AudioObjectPropertyAddress addresses[], void* clientData);
    OSStatus implObjectListenerProc(AudioObjectID objectId, UInt32 numberAddresses,
                                    const AudioObjectPropertyAddress addresses[]);
    static OSStatus deviceIOProc(AudioObjectID, const AudioTimeStamp*, const AudioBufferList* inputData,
                                 const AudioTimeStamp* inputTime, AudioBufferList* outputData,
                                 const AudioTimeStamp* outputTime, void* clientData);
    static OSStatus inDeviceIOProc(AudioObjectID, const AudioTimeStamp*, const AudioBufferList* inputData,
                                   const AudioTimeStamp* inputTime, AudioBufferList*, const AudioTimeStamp*,
                                   void* clientData);
    static OSStatus outConverterProc(AudioConverterRef, UInt32* numberDataPackets, AudioBufferList* data,
                                     AudioStreamPacketDescription**, void* userData);
    static OSStatus inConverterProc(AudioConverterRef, UInt32* numberDataPackets, AudioBufferList* data,
                                    AudioStreamPacketDescription**, void* userData);
    OSStatus implDeviceIOProc(const AudioBufferList* inputData, const AudioTimeStamp* inputTime,
                              AudioBufferList* outputData, const AudioTimeStamp* outputTime);
    OSStatus implInDeviceIOProc(const AudioBufferList* inputData, const AudioTimeStamp* inputTime);
    OSStatus implOutConverterProc(UInt32* numberDataPackets, AudioBufferList* data);
    OSStatus implInConverterProc(UInt32* numberDataPackets, AudioBufferList* data);
    static bool RunCapture(void* obj) { return static_cast<AudioDeviceMac*>(obj)->CaptureWorkerThread(); }
    static bool RunRender(void* obj) { return static_cast<AudioDeviceMac*>(obj)->RenderWorkerThread(); }
    bool CaptureWorkerThread();
    bool RenderWorkerThread();
    void logCAError(int level, const char* text, OSStatus err) const;
    // The channels a side hands the engine from a device stream of f: two
    // while the side asks for stereo and the device has more than one,
    // else one, and the side's count falls to one.
    UInt32 engineChannels(const AudioStreamBasicDescription& f, bool input);
    // Whether the capture ring holds two 10 ms blocks of f (logged when not).
    bool captureRingHoldsTwoBlocks(const AudioStreamBasicDescription& f) const;
    void stopSide(bool input, bool shared);
    void stopProc(AudioDeviceID device, AudioDeviceIOProcID proc, bool capture, int stopLevel, const char* doneText);
    int32_t setHardwareBuffer(AudioDeviceID device, bool input, UInt32 bytes);
    int32_t readLatency(AudioDeviceID device, bool input, uint32_t& latencyUs);
    void restart(bool play, bool rec);
    // Takes over a device format and converter that a format change left for
    // the capture worker; runs on that worker between two blocks.
    void adoptCaptureFormat();
    void dropPendingCapture();

    std::atomic<AudioDeviceBuffer*> _deviceBuffer{nullptr};
    std::unique_ptr<CriticalSectionWrapper> _lock;
    std::unique_ptr<EventWrapper> _stopEventRec;
    std::unique_ptr<EventWrapper> _stopEvent;
    std::unique_ptr<ThreadWrapper> capture_worker_thread_;
    uint32_t _captureThreadId = 0;
    std::unique_ptr<ThreadWrapper> render_worker_thread_;
    uint32_t _renderThreadId = 0;
    int32_t _traceId;
    AudioMixerManagerMac _mixer;
    uint16_t _inputIndex = 0, _outputIndex = 0;
    std::atomic<AudioDeviceID> _inputDeviceID{0}, _outputDeviceID{0};
    AudioDeviceIOProcID _inDeviceIOProcID = nullptr, _deviceIOProcID = nullptr;
    bool _inputChosen = false, _outputChosen = false;
    uint8_t _recChannelCount = 1, _playChannelCount = 2;
    std::vector<float> _captureRingData;
    std::vector<int16_t> _renderRingData;
    int16_t _renderConvertBuffer[kRenderConvertSamples] = {};
    std::vector<float> _captureConvertBuffer;  // what the capture converter reads
    BufferType _playBufferType = AudioDeviceModule::kFixedBufferSize;
    std::atomic<bool> _isInitialized{false}, _isTerminated{false}, _isRecording{false}, _isPlaying{false};
    std::atomic<bool> _recordingReady{false}, _playoutReady{false}, _agcOn{false};
    std::atomic<int32_t> _renderAlive{1}, _captureAlive{1};
    std::atomic<bool> _separateDevices{true};
    std::atomic<bool> _stopPending{false}, _stopRecPending{false};
    AudioConverterRef _captureConverter = nullptr, _renderConverter = nullptr;
    // A shared procedure may render while playout is being stopped or set up
    // again; the render converter is used and replaced under this lock.
    std::mutex _renderConverterLock;
    AudioStreamBasicDescription _outStreamFormat{}, _outDesiredFormat{}, _inStreamFormat{}, _inDesiredFormat{};
    // A capture format change made while the worker runs waits here for the
    // worker, which alone uses the capture converter.
    struct PendingCapture {
        bool set = false;
        AudioStreamBasicDescription format{}, desired{};
        AudioConverterRef converter = nullptr;
    };
    std::mutex _captureSwapLock;
    PendingCapture _pendingCapture;
    // The input format as the capture I/O procedure reads it for its delay.
    std::atomic<UInt32> _captureDeviceChannels{1};
    std::atomic<double> _captureDeviceRate{48000};
    // Set when a direction is initialised, read by the capture worker of the
    // other direction while it runs.
    std::atomic<uint32_t> _captureLatencyUs{0}, _renderLatencyUs{0};
    std::atomic<int32_t> _captureDelayUs{0}, _renderDelayUs{0};
    int32_t _renderDelayOffsetSamples = 0;
    uint16_t _playBufferDelayMs = 20;
    std::atomic<uint16_t> _playoutWarning{0}, _playoutError{0}, _recordingWarning{0}, _recordingError{0};
    PaUtilRingBuffer* _captureRing = nullptr;
    PaUtilRingBuffer* _renderRing = nullptr;
    SignalAllSemaphore _renderSpaceSemaphore, _captureDataSemaphore;
    int32_t _captureRingSamples = 0, _renderRingSamples = 0;
    bool _keyWasDown[93] = {};
};

}  // namespace zqwebrtc
