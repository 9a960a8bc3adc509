#pragma once
// The speech message recorder: captures the microphone through the engine,
// encodes it with a local-file encoder on the capture thread and writes it
// on a writer thread of its own, with pause, resume, re-recording from an
// earlier point and a maximum duration.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/audio/audio_engine/core/AudioEngineDefines.h"
#include "media/audio/audiocodec/local/AudioLocalCodec.h"
#include "media/audio/tools/HeaderWriters.h"

class IAudioCapture;
class IAudioLevel;
class CPreamp;
namespace zqwebrtc {
class ThreadWrapper;
class EventWrapper;
}  // namespace zqwebrtc

enum SpeechMsgCodecType : int {
    kSpeechSilk = 0,
    kSpeechCodec21 = 1,
    kSpeechHeAac = 2,
    kSpeechAacLc = 3,
    kSpeechWav = 4
};

class ISpeechMsgRecorderNotify {
public:
    virtual ~ISpeechMsgRecorderNotify() = default;
    virtual void OnAudioVolumeVisual(uint32_t recordedMs, uint32_t level) = 0;
    virtual void OnAudioRecordError() = 0;
    virtual void OnGetFirstRecordData() = 0;
    virtual void OnStopRecordData(uint32_t recordedMs, uint32_t maxMs) = 0;
    virtual void OnReachMaxDuration(uint32_t recordedMs, uint32_t maxMs) = 0;
};

class ISpeechMsgRecorder {
public:
    static ISpeechMsgRecorder* CreateAudioRecorder(const char* path, int userId, SpeechMsgCodecType codec,
                                                   uint32_t maxDurationMs);
    virtual ~ISpeechMsgRecorder() = default;
    virtual int Init() = 0;
    virtual void SetVolume(uint32_t percent) = 0;
    virtual bool Start(ISpeechMsgRecorderNotify* notify) = 0;
    virtual void Stop() = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual bool Seek(uint32_t ms) = 0;
    virtual bool EnablePlayBack(bool enable) = 0;
    virtual void Destroy() = 0;
};

namespace ZQAudio {

class SpeechMsgRecorder : public ISpeechMsgRecorder, public IAudioCaptureNotify, public IAudioEngineNotify {
public:
    enum State : int { kRecording = 0, kStopped = 1, kPaused = 2, kResumed = 3 };
    static constexpr uint32_t kWriteThreshold = 8000;

    SpeechMsgRecorder(const char* path, int userId, SpeechMsgCodecType codec, uint32_t maxDurationMs);
    ~SpeechMsgRecorder() override;
    static int MapToAudioCodecType(SpeechMsgCodecType codec);

    int Init() override;
    void SetVolume(uint32_t percent) override;
    bool Start(ISpeechMsgRecorderNotify* notify) override;
    void Stop() override;
    void Pause() override;
    void Resume() override;
    bool Seek(uint32_t ms) override;
    bool EnablePlayBack(bool enable) override;
    void Destroy() override { delete this; }

    void OnCaptureAudioData(const void* data, uint32_t bytes, uint8_t bytesPerSampleFrame, VADResultKind vad,
                            uint32_t timestamp) override;
    void OnAudioCaptureError(AudioDeviceErrorType) override;

    uint32_t RecordedMs() const { return recordedMs_.load(); }
    int State() const { return state_.load(); }

private:
    void EncodeRecordedData(const uint8_t* data, uint32_t bytes);
    void handOver(bool force);
    static bool ThreadFunc(void* recorder);
    void writerLoop();
    void writeOut(const std::string& bytes);
    void stopWriter();

    IAudioCapture* capture_ = nullptr;
    AudioLocalCodec::IAudioEncoder* encoder_ = nullptr;
    std::atomic<ISpeechMsgRecorderNotify*> notify_{nullptr};
    std::unique_ptr<IAudioLevel> level_;
    std::unique_ptr<BaseHeaderWriter> header_;
    std::string path_;
    FILE* file_ = nullptr;
    int codecType_;
    std::string pending_;
    AudioLocalCodec::AudioCodecParameter param_;
    std::atomic<uint32_t> recordedMs_{0};
    uint32_t dataBytes_ = 0;
    std::atomic<bool> firstData_{true}, stopAck_{false}, maxReached_{false};
    uint32_t maxMs_;
    uint32_t startTick_ = 0, stopTick_ = 0;
    std::atomic<int> state_{kStopped};
    std::unique_ptr<CPreamp> preamp_;
    std::mutex queueLock_;
    std::string writeQueue_, accumulation_;
    std::atomic<bool> writerStop_{true}, writerExited_{true};
    std::unique_ptr<zqwebrtc::ThreadWrapper> writer_;
    std::unique_ptr<zqwebrtc::EventWrapper> event_;
    // Where each recorded frame ends in the file (header included): seeking a
    // compressed recording lands on a frame boundary.
    std::vector<uint64_t> frameEnds_;
    uint64_t emitted_ = 0;
    int headerBytes_ = 0;
};

}  // namespace ZQAudio
