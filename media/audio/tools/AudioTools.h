#pragma once
// Application-facing audio tools over the engine's services: a sing-along
// recorder (looping accompaniment, voice recording, a WAV copy of the
// accompaniment in step), a player and mixer of the recorded voice with that
// copy, a thin file player, a PCM file encoder (WAV, or AAC in M4A), a file
// decoder and a PCM-to-AAC helper. Each tool that needs the engine makes its
// own engine object on the live-broadcast profile. Delegates are abstract
// classes whose methods do nothing unless overridden; they are called on the
// thread that delivers the underlying notification.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/audio/tools/SpeechMsgRecorder.h"
#include "media/audio/tools/file_player/IAudioFilePlayer.h"

class IAudioEngine;
class IAudioFileDecoder;
class IFileMixer;
class IFileMixerPoint;

namespace audiotools {

// ---------------------------------------------------------------- recorder

class AudioRecordToolDelegate {
public:
    virtual ~AudioRecordToolDelegate() = default;
    virtual void accompanyPlayEnd() {}
    virtual void accompanyPlayVolume(uint32_t level, uint32_t curTimeMs) { (void)level, (void)curTimeMs; }
    virtual void voiceRecordVolume(uint32_t level, uint32_t curTimeMs) { (void)level, (void)curTimeMs; }
};

class AudioRecordTool;

class AudioRecordToolCallback final : public IAudioFilePlayerNotify, public ISpeechMsgRecorderNotify {
public:
    explicit AudioRecordToolCallback(AudioRecordTool* tool) : tool_(tool) {}
    void OnAudioPlayEnd() override;
    void OnAudioPlayVolume(uint32_t level, uint32_t currentMs, uint32_t totalMs) override;
    void OnAudioVolumeVisual(uint32_t recordedMs, uint32_t level) override;
    void OnAudioRecordError() override {}
    void OnGetFirstRecordData() override {}
    void OnStopRecordData(uint32_t, uint32_t) override {}
    void OnReachMaxDuration(uint32_t, uint32_t) override {}

private:
    AudioRecordTool* tool_;
};

class AudioRecordTool {
public:
    static std::string documentDirPath();
    static std::string voiceDefaultPath();
    static std::string acmpyWavDefaultPath();

    AudioRecordTool();
    explicit AudioRecordTool(const std::string& accompanyPath);
    ~AudioRecordTool();
    AudioRecordTool(const AudioRecordTool&) = delete;
    AudioRecordTool& operator=(const AudioRecordTool&) = delete;

    bool startPlayAccompany();
    void changeAccompany(const std::string& path);
    void pauseAccompany();
    void resumeAccompany();
    void stopAccompany();
    bool startRecord();
    bool startRecord(SpeechMsgCodecType codec, const std::string& saveFilePath);
    void pauseRecord();
    void resumeRecord();
    void stopRecord();
    void SetAccompanyVolume(uint32_t volume);
    void SetVoiceVolume(uint32_t volume);
    void enablePlayBack(bool on);
    void setVoiceFilePath(const std::string& path) { voicePath_ = path; }
    void setAcmpyWavPath(const std::string& path) { wavPath_ = path; }
    void clearCacheFile();
    void setDelegate(AudioRecordToolDelegate* delegate) { delegate_ = delegate; }

    void handlePlayEndEvent();
    void handlePlayCurrentVolume(uint32_t level, uint32_t curTimeMs);
    void handleRecordVolume(uint32_t level, uint32_t curTimeMs);

    bool HasAccompanyPlayer() const { return player_ != nullptr; }
    bool HasRecorder() const { return recorder_ != nullptr; }

private:
    bool startRecordWith(SpeechMsgCodecType codec);

    std::string sourcePath_, wavPath_, voicePath_;
    IAudioFilePlayer* player_ = nullptr;
    ISpeechMsgRecorder* recorder_ = nullptr;
    IAudioEngine* engine_ = nullptr;
    std::unique_ptr<AudioRecordToolCallback> callback_;
    AudioRecordToolDelegate* delegate_ = nullptr;
};

// ------------------------------------------------------------------- mixer

class AudioFileMixerDelegate {
public:
    virtual ~AudioFileMixerDelegate() = default;
    virtual void playBackProgress(uint32_t curMs, uint32_t totalMs) { (void)curMs, (void)totalMs; }
    virtual void playBackEnd() {}
    virtual void fileMixerProgress(uint32_t positionMs, uint32_t totalMs) { (void)positionMs, (void)totalMs; }
    virtual void finishMixer() {}
};

// Playback notifications of one file player to its owner's two handlers.
template <typename Owner>
class AudioPlayBackCallBackOf final : public IAudioFilePlayerNotify {
public:
    explicit AudioPlayBackCallBackOf(Owner* owner) : owner_(owner) {}
    void OnAudioPlayEnd() override { owner_->playBackEnd(); }
    void OnAudioPlayVolume(uint32_t, uint32_t currentMs, uint32_t totalMs) override {
        owner_->playBackProgress(currentMs, totalMs);
    }

private:
    Owner* owner_;
};

class AudioFileMixer;
using AudioPlayBackCallBack = AudioPlayBackCallBackOf<AudioFileMixer>;
class AudioFileMixerCallback;

class AudioFileMixer {
public:
    explicit AudioFileMixer(const std::string& outputAacPath);
    ~AudioFileMixer();
    AudioFileMixer(const AudioFileMixer&) = delete;
    AudioFileMixer& operator=(const AudioFileMixer&) = delete;

    void setVoiceFilePath(const std::string& path) { voicePath_ = path; }
    void setAccompanyFilePath(const std::string& path) { wavPath_ = path; }
    bool startPlay();
    void pausePlay();
    void resumePlay();
    void stopPlay();
    void SetVoiceVolume(uint32_t volume);
    void SetAccompanyVolume(uint32_t volume);
    static bool isFileExist(const std::string& path);
    bool startMixVoice();
    void StopMix();
    bool IsMixing() const { return mixing_.load(); }
    void setDelegate(AudioFileMixerDelegate* delegate) { delegate_ = delegate; }

    void playBackProgress(uint32_t curMs, uint32_t totalMs);
    void playBackEnd();
    void OnFileMixerState(uint32_t positionMs, uint32_t totalMs);
    void OnFinishMixer();

private:
    void releaseMixer();

    std::string outputPath_, wavPath_, voicePath_;
    IAudioFilePlayer* acmpPlayer_ = nullptr;
    IAudioFilePlayer* voicePlayer_ = nullptr;
    IAudioEngine* engine_ = nullptr;
    IFileMixer* mixer_ = nullptr;
    IFileMixerPoint* voicePoint_ = nullptr;
    IFileMixerPoint* acmpPoint_ = nullptr;
    std::unique_ptr<AudioPlayBackCallBack> playBackCallback_;
    std::unique_ptr<AudioFileMixerCallback> mixerCallback_;
    // Set before the mix starts: a short mix may finish (on the mixer's
    // thread) before Start returns.
    std::atomic<bool> mixing_{false};
    uint32_t acmpVolume_ = 0, voiceVolume_ = 0;
    AudioFileMixerDelegate* delegate_ = nullptr;
};

// ------------------------------------------------------------------ player

class AudioFilePlayerDelegate {
public:
    virtual ~AudioFilePlayerDelegate() = default;
    virtual void playBackProgress(uint32_t curMs, uint32_t totalMs) { (void)curMs, (void)totalMs; }
    virtual void playBackEnd() {}
};

class AudioFilePlayer;
using AudioFilePlayerBackCallBack = AudioPlayBackCallBackOf<AudioFilePlayer>;

class AudioFilePlayer {
public:
    // The class-wide engine every player plays through.
    static void InitEnv();
    static void DeInitEnv();

    AudioFilePlayer();
    ~AudioFilePlayer();
    AudioFilePlayer(const AudioFilePlayer&) = delete;
    AudioFilePlayer& operator=(const AudioFilePlayer&) = delete;

    void openWithAudioFile(const std::string& path);
    void seekTo(uint32_t ms);
    uint32_t getCurrentPlayTimeMS();
    void setPlayerVolume(uint32_t volume);
    void play();
    void pause();
    void stop();
    void resume();
    uint32_t getPlayTotalLenMS();
    void enableEffect(bool on);
    void enableReverbEx(bool on);
    void enableEqualizerEx(bool on);
    void enableCompressor(bool on);
    // Nine numbers; fewer leave the call out.
    void SetReverbParamEx(const std::vector<double>& values);
    // Eleven numbers; fewer leave the call out.
    void SetEqGains(const std::vector<double>& values);
    // Threshold, make-up gain, ratio, release and attack (hard knee); fewer
    // than five numbers leave the call out.
    void SetCompressorParam(const std::vector<double>& values);
    static std::optional<ZQCprParam> CompressorParamFrom(const std::vector<double>& values);
    void setPlayerDelegate(AudioFilePlayerDelegate* delegate) { delegate_ = delegate; }
    AudioFilePlayerDelegate* playerDelegate() const { return delegate_; }

    void playBackProgress(uint32_t curMs, uint32_t totalMs);
    void playBackEnd();

private:
    IAudioFilePlayer* player_ = nullptr;
    std::unique_ptr<AudioFilePlayerBackCallBack> callback_;
    AudioFilePlayerDelegate* delegate_ = nullptr;
};

// -------------------------------------------------------- encoder, decoder

class ZQAudioFileEncoder {
public:
    enum Type { kWav = 0, kM4a = 1 };
    ZQAudioFileEncoder(const std::string& path, int type, int sampleRate, int channelCount, int bitRate);
    ~ZQAudioFileEncoder();
    ZQAudioFileEncoder(const ZQAudioFileEncoder&) = delete;
    ZQAudioFileEncoder& operator=(const ZQAudioFileEncoder&) = delete;

    // Creates the file (an existing one is replaced); false on any error.
    bool prepare();
    // Interleaved 16-bit PCM; returns bytes on success, 0 on failure.
    uint32_t write(const void* data, uint32_t bytes);
    const std::string& audioUrl() const { return path_; }
    int sampleRate() const { return sampleRate_; }
    int channelCount() const { return channels_; }
    int type() const { return type_; }

    // Where the samples go: a WAV file or the AAC encoder and M4A muxer.
    class Sink;

private:
    std::unique_ptr<Sink> sink_;
    int sampleRate_, channels_;
    std::string path_;
    int type_;
};

class ZQAudioFileDecoder {
public:
    explicit ZQAudioFileDecoder(const std::string& path);
    ~ZQAudioFileDecoder();
    ZQAudioFileDecoder(const ZQAudioFileDecoder&) = delete;
    ZQAudioFileDecoder& operator=(const ZQAudioFileDecoder&) = delete;

    bool prepare();
    uint32_t totalLenMS();
    uint32_t sampleRate();
    uint32_t channelCount();
    uint32_t currentPositionMS();
    void seekTo(uint32_t ms);
    int readDataOfLength(char* buffer, int bytes);
    const std::string& audioUrl() const { return path_; }

private:
    IAudioFileDecoder* decoder_;
    std::string path_;
};

class AudioUtil {
public:
    // AAC (8 kHz mono ADTS) of the PCM, or nothing for bad input or a failed
    // conversion.
    static std::optional<std::vector<uint8_t>> TransPcm2Aac(const std::vector<uint8_t>* data, int sampleRate,
                                                            int channels);
};

}  // namespace audiotools
