#pragma once
// The meeting point of a device back end and the engine core: the back end
// copies each captured block in and asks for delivery (the transport's
// RecordedDataIsAvailable); for playout it asks for a block (the transport's
// NeedMorePlayData) and copies it out. The buffer keeps both formats, the
// delay and mic-level values travelling with each block, and the playback
// loopback that mixes the captured signal into the playout.

#include <atomic>
#include <cstdint>
#include <memory>

#include "media/audio/audio_engine/core/utility/AudioPlayBackBuffer.h"
#include "media/audio/audio_engine/webrtc/modules/audio_device/AudioDeviceDefines.h"
#include "media/audio/audio_engine/webrtc/system_wrappers/SystemWrappers.h"

namespace zqwebrtc {

class AudioDeviceBuffer {
public:
    enum ChannelType { kChannelLeft = 0, kChannelRight = 1, kChannelBoth = 2 };
    static constexpr uint32_t kMaxBufferSizeBytes = 3840;  // 10 ms, 16-bit stereo, 96 kHz

    AudioDeviceBuffer();
    virtual ~AudioDeviceBuffer();

    virtual int32_t SetRecordingSampleRate(uint32_t fsHz);
    virtual int32_t SetPlayoutSampleRate(uint32_t fsHz);
    virtual int32_t SetRecordingChannels(uint8_t channels);
    virtual int32_t SetPlayoutChannels(uint8_t channels);
    // Copies one captured block of nSamples per channel; -1 (nothing copied)
    // before the record format is set or for a block over 3840 bytes.
    virtual int32_t SetRecordedBuffer(const void* audioBuffer, uint32_t nSamples);
    virtual const int8_t* GetRecordedBuffer() const { return recBuffer_; }
    virtual int32_t SetVQEData(int playDelayMs, int recDelayMs, int clockDrift);
    virtual int32_t DeliverRecordedData();
    // Samples per channel the transport produced; -1 before the playout format
    // is set or for a block over 3840 bytes.
    virtual int32_t RequestPlayoutData(uint32_t nSamples);
    virtual int32_t GetPlayoutData(void* audioBuffer);

    int32_t SetId(uint32_t id);
    int32_t RegisterAudioCallback(AudioTransport* audioCallback);
    int32_t InitPlayout() { return 0; }
    int32_t InitRecording() { return 0; }
    uint32_t RecordingSampleRate() const;
    uint32_t PlayoutSampleRate() const;
    uint8_t RecordingChannels() const;
    uint8_t PlayoutChannels() const;
    int32_t SetRecordingChannel(ChannelType channel);
    int32_t RecordingChannel(ChannelType& channel) const;
    int32_t SetCurrentMicLevel(uint32_t level);
    int32_t SetTypingStatus(bool typingStatus);
    uint32_t NewMicLevel() const;
    bool SetPlayBackModeOn(bool on);
    AudioPlayBackBuffer& playBackBuffer() { return playBack_; }

    int32_t StartInputFileRecording(const char* fileName);
    int32_t StopInputFileRecording();
    int32_t StartOutputFileRecording(const char* fileName);
    int32_t StopOutputFileRecording();

private:
    AudioPlayBackBuffer playBack_;
    int32_t id_ = -1;
    std::unique_ptr<CriticalSectionWrapper> critSect_;
    std::unique_ptr<CriticalSectionWrapper> critSectCb_;
    std::atomic<AudioTransport*> ptrCbAudioTransport_{nullptr};
    uint32_t recSampleRate_ = 0, playSampleRate_ = 0;
    uint8_t recChannels_ = 0, playChannels_ = 0;
    ChannelType recChannel_ = kChannelBoth;
    uint8_t recBytesPerSample_ = 0, playBytesPerSample_ = 0;
    int8_t recBuffer_[kMaxBufferSizeBytes] = {};
    uint32_t recSamples_ = 0, recSize_ = 0;
    int8_t playBuffer_[kMaxBufferSizeBytes] = {};
    uint32_t playSamples_ = 0, playSize_ = 0;
    std::unique_ptr<FileWrapper> recFile_, playFile_;
    std::atomic<uint32_t> currentMicLevel_{0}, newMicLevel_{0};
    std::atomic<bool> typingStatus_{false};
    std::atomic<int> playDelayMS_{0}, recDelayMS_{0}, clockDrift_{0};
    int highDelayCounter_ = 500;
};

}  // namespace zqwebrtc
