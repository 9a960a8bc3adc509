#pragma once
// Records the call's audio into a local file while the engine runs: the
// microphone (processed or raw), the loudspeaker, or both mixed. Device
// threads queue 10 ms blocks; the saver's own thread converts them to the
// encoder's format, mixes, encodes and appends the chunks to the file.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>

#include "media/audio/audio_engine/base/AudioFrame.h"
#include "media/audio/audio_engine/core/AudioEngineDefines.h"

namespace AudioLocalCodec {
class IAudioEncoder;
}
namespace zqwebrtc {
class ThreadWrapper;
}
class IAudioResamplerEx;
class IAudioBlockMixer;

class AudioSaver {
public:
    explicit AudioSaver(const char* fileName);
    ~AudioSaver();
    AudioSaver(const AudioSaver&) = delete;
    AudioSaver& operator=(const AudioSaver&) = delete;

    bool Init(AudioSaverMode mode, AudioSaverWfMode fileMode, int encoderType);
    // One 10 ms block; false before Init, for a microphone block while paused
    // and for a block larger than a frame holds.
    bool PushRecordedData(const void* samples, int32_t bytes, int32_t sampleRate, int32_t channels);
    bool PushPlayBackData(const void* samples, int32_t bytes, int32_t sampleRate, int32_t channels);
    bool PushRecordedData(const zqwebrtc::AudioFrame& frame);
    bool PushPlayBackData(const zqwebrtc::AudioFrame& frame);
    bool PauseSaver(bool pause);
    AudioSaverMode CurrentMode() const { return mode_; }

private:
    using Queue = std::deque<zqwebrtc::AudioFrame*>;
    static bool ThreadFunc(void* self);
    bool DoMixAndEncode();
    void MixAndEncodeInner();
    void Resample(CLock& lock, Queue& queue, IAudioResamplerEx*& converter, zqwebrtc::AudioFrame& into,
                  const char* place);
    void MixRecordAndPlaybackData(zqwebrtc::AudioFrame& playback, const zqwebrtc::AudioFrame& recorded);
    void EncodeMixeredData(const zqwebrtc::AudioFrame& mixed);
    void encodeFrame();
    void FlushMixAndEncode();
    void ClearMixedBuffer();
    static void ClearAudioFrames(CLock& lock, Queue& queue);
    void CloseFile();
    void CloseEncoder();
    bool push(CLock& lock, Queue& queue, const void* samples, int32_t bytes, int32_t rate, int32_t channels);
    size_t length(CLock& lock, const Queue& queue);

    CLock playbackLock_, recordedLock_;
    IAudioResamplerEx* playbackConv_ = nullptr;
    IAudioResamplerEx* recordedConv_ = nullptr;
    Queue recorded_, playback_;
    AudioLocalCodec::IAudioEncoder* encoder_ = nullptr;
    std::FILE* file_ = nullptr;
    std::atomic<bool> initialised_{false}, paused_{false};
    IAudioBlockMixer* mixer_ = nullptr;
    std::string fileName_;
    std::string encodeBuffer_;
    size_t buffered_ = 0;
    int encoderBytes_ = 0;
    std::unique_ptr<zqwebrtc::ThreadWrapper> thread_;
    std::atomic<bool> stop_{true};
    AudioSaverMode mode_ = kAudioSaverCapture;
    int rate_ = 0, channels_ = 0, blockSize_ = 0;
    int idle_ = 0;
};
