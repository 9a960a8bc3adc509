#pragma once
// The file player: decodes one file through a file decoder, runs each 10 ms
// block through its stages (player volume, saver, mute, pitch shift, volume
// meter, equaliser) and converts it to the format the playout asks for. The
// file player manager pulls its frames on the playout thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/audio/audio_engine/base/AudioFrame.h"
#include "media/audio/audiocodec/file/AudioFileDecoder.h"
#include "media/audio/tools/file_player/IAudioFilePlayer.h"

class CPreamp;
class ToneChanger;
class IAudioLevel;
class IAudioResamplerEx;
class IDSP;
class IEqualizer;
class PlayerEffects;
namespace zqaudio {
class Spectrum;
}
namespace zqwebrtc {
class ThreadWrapper;
class EventWrapper;
}  // namespace zqwebrtc
namespace ZQAudio {
class WavHeaderWriter;
}

class AudioFilePlayerImpl : public IAudioFilePlayer {
public:
    enum State : int { kPlaying = 0, kStopped = 1, kPaused = 2, kResumed = 3, kFakePaused = 4 };
    static constexpr int kBlockBytes = 7680;
    static constexpr uint32_t kSaverHandOver = 8000;
    static constexpr int kSpectrumBands = 256;

    AudioFilePlayerImpl();
    ~AudioFilePlayerImpl() override;

    void Destroy() override { delete this; }
    uint32_t GetPlayerId() override { return playerId_; }
    int Open(const char* path) override;
    uint32_t Seek(uint32_t ms) override;
    uint32_t GetTotalPlayLengthMS() override { return totalPlayLength_.load(); }
    void Play() override;
    bool Stop() override;
    void EnableFakePause(bool enable) override { fakePauseAtEnd_.store(enable); }
    void FakePause() override;
    void Pause() override;
    void Resume() override;
    uint32_t GetCurrentPlayTimeMS() override { return currentTime_.load(); }
    bool SetFeedBackToMicMode(AudioSourceType mode) override;
    void SetPlayerNotify(IAudioFilePlayerNotify* notify) override { notify_.store(notify); }
    void SetPlayerVolume(uint32_t percent) override;
    void SetPlayerLocalVolume(uint32_t percent) override;
    void SetPlayerPublishVolume(uint32_t percent) override;
    uint32_t GetPlayerLocalVolume() override;
    uint32_t GetPlayerPublishVolume() override;
    void EnableEqualizer(bool enable) override;
    void SetEqualizerGain(int band, float gain) override;
    void SetSemitone(float semitone) override;
    void EnableVolumeNotify(bool enable) override;
    void EnableLoopPlay(bool enable, int cycle) override;
    void EnableMute(bool enable) override;
    bool StartSaver(const char* path) override { return StartSaver(path, nullptr); }
    // As StartSaver(path), with a watcher of the writer thread: whenever the
    // writer has taken a batch of audio and is about to write it, it calls
    // beforeWrite with the batch's size, on the writer thread.
    bool StartSaver(const char* path, std::function<void(size_t)> beforeWrite);
    bool SeekSaver(uint32_t ms) override;
    bool StopSaver() override;
    bool SelectAudioTrack(int track) override;
    int GetAudioTrackCount() override;
    void EnableEffect(bool on) override;
    void EnableReverbEx(bool on) override;
    void EnableEqualizerEx(bool on) override;
    void EnableCompressor(bool on) override;
    void EnableLimiter(bool on) override;
    void SetReverbParamEx(ZQReverbExParam p) override;
    void SetEqGains(float* gains, bool smooth) override;
    void SetCompressorParam(ZQCprParam p) override;
    void SetLimiterParam(ZQLimiterParameter p) override;
    void SetDspExEnable(bool on) override;
    void SetDspExReverbEnable(bool on) override;
    void SetDspExReverbFv3Param(ZQNreverbFv3Parameter p) override;
    void SetDspExLimiterEnable(bool on) override;
    void SetDspExLimiterParameter(ZQLimiterParameter p) override;
    void SetDspExEqEnable(bool on) override;
    void SetDspExEqGains(float* gains) override;
    // Whether an effect module exists and, when it does, whether it has work.
    bool HasEffectModule();
    bool EffectsNeedProcess();
    void EnableSpectrum(bool enable) override;
    int GetCurrentSpectrum(float* out, int count) override;

    // Used by the manager on the playout thread.
    zqwebrtc::AudioFrame* GetPlayOutData(uint32_t length, uint8_t bytesPerSampleFrame, uint16_t sampleRate,
                                         uint16_t channels);
    void ProcessLocalVolume(zqwebrtc::AudioFrame& frame);
    void ProcessPublishVolume(zqwebrtc::AudioFrame& frame);
    AudioSourceType GetFeedBackToMicMode() { return feedBack_.load(); }
    void EnableVoiceChanger(bool enable);
    // Runs the effect module, when there is one, over the frame in place.
    void EffectProcess(zqwebrtc::AudioFrame& frame);
    void OnAudioPlayError(int code);

    int State() const { return state_.load(); }
    int FileSampleRate() const { return fileRate_; }
    int FileChannels() const { return fileChannels_; }
    bool HasEqualizer();
    AudioDecoderType DecoderType() const { return decoderType_; }

private:
    IAudioFileDecoder* TryCreateAudioFileDecoder(const std::string& path, AudioDecoderType type);
    bool applyOutputFormat(IAudioFileDecoder* decoder, bool openTime, int* result);
    bool DoStop(bool notify);
    bool GetToneChangeData(int bytes);
    zqwebrtc::AudioFrame* generalPath(uint32_t length, int sampleRate, int channels);
    zqwebrtc::AudioFrame* specialPath(uint32_t length, int sampleRate, int channels, int blockMs);
    void endOfFile(int path, bool fakePauseAllowed);
    void advanceClock(int ms);
    void feedSaver(const char* data, int bytes);
    void calcuFFT(const int16_t* samples, int count, int channels);
    void notifyListener(const std::function<void(IAudioFilePlayerNotify*)>& event);
    void writePending(bool final);
    static bool ThreadFunc(void* player);
    void DoWriteData();

    uint32_t playerId_;
    IAudioFileDecoder* decoder_ = nullptr;
    AudioDecoderType decoderType_ = kAudioDecoderUnknown;
    std::atomic<int> state_{kStopped};
    std::atomic<uint32_t> currentTime_{0};
    int fileRate_ = 0;
    int fileChannels_ = 0;
    std::atomic<AudioSourceType> feedBack_{kAudioSourceOff};
    std::string path_;
    std::atomic<IAudioFilePlayerNotify*> notify_{nullptr};
    std::unique_ptr<CPreamp> playerVolume_, localVolume_, publishVolume_;
    IEqualizer* equalizer_ = nullptr;
    std::atomic<bool> equalizerOn_{false};
    // Made by EnableEffect(true), dropped by EnableEffect(false); settings
    // reach it only while it exists. Guarded by effectLock_.
    std::unique_ptr<PlayerEffects> effects_;
    std::recursive_mutex effectLock_;
    template <typename F>
    void withEffects(F f) {
        std::lock_guard<std::recursive_mutex> g(effectLock_);
        if (effects_) f(*effects_);
    }
    std::recursive_mutex mainLock_, toneLock_, localLock_, publishLock_, eqLock_, saverLock_;
    bool opened_ = false;
    IAudioResamplerEx* converter_ = nullptr;
    std::string queue2205_, queue11025_, pitchQueue_;
    std::unique_ptr<ToneChanger> tone_;
    std::atomic<bool> volumeNotify_{false};
    std::unique_ptr<IAudioLevel> level_;
    std::atomic<bool> mute_{false}, saverActive_{false}, fakePauseAtEnd_{false};
    // Saver.
    FILE* saverFile_ = nullptr;
    std::unique_ptr<ZQAudio::WavHeaderWriter> header_;
    uint32_t savedBytes_ = 0;
    std::atomic<uint32_t> totalPlayLength_{0};
    std::string writeQueue_, pending_;
    std::atomic<bool> writerStop_{true}, writerStopped_{true};
    std::unique_ptr<zqwebrtc::ThreadWrapper> writer_;
    std::unique_ptr<zqwebrtc::EventWrapper> writerEvent_;
    std::function<void(size_t)> beforeWrite_;  // set before the writer thread starts
    std::string saverPath_;
    std::mutex fileLock_;                       // the writer's writes and the saver's repositioning
    std::atomic<uint32_t> saverGeneration_{0};  // raised by every repositioning
    uint32_t saverTime_ = 0;
    // Spectrum.
    std::atomic<bool> spectrumOn_{false};
    std::unique_ptr<zqaudio::Spectrum> spectrum_;
    std::vector<float> spectrumResult_;
    bool spectrumComputed_ = false;
    std::unique_ptr<zqwebrtc::AudioFrame> work_, output_;
    int selectedTrack_ = 0;
    bool loop_ = false;
    int cycle_ = 0;
    std::vector<char> block_;

    static std::atomic<uint32_t> g_playerId;
};
