#pragma once
// The audio file player as the engine hands it out: one file (a local path,
// an http(s) URL or an "/assets/" path) played into the playout and, on
// request, into the published microphone stream, pulled 10 ms at a time by
// the file player manager.

#include <cstdint>

// AudioSourceType: 0 keeps the file out of the published stream, 1 and 2
// put it in.
#include "media/audio/audio_engine/core/AudioEngineDefines.h"

#include "media/audio/audiodsp/include/ZQEffectRecords.h"

class IAudioFilePlayerNotify {
public:
    virtual ~IAudioFilePlayerNotify() = default;
    virtual void OnAudioPlayPlaying() {}
    virtual void OnAudioPlayPause() {}
    virtual void OnAudioPlayResume() {}
    virtual void OnAudioPlayStop() {}
    virtual void OnAudioPlaySeekComplete(uint32_t /*positionMs*/) {}
    // 0 reports a successful open; negative codes a failure.
    virtual void OnAudioPlayError(int /*code*/) {}
    virtual void OnAudioPlayEnd() {}
    virtual void OnAudioPlayVolume(uint32_t /*level*/, uint32_t /*currentMs*/, uint32_t /*totalMs*/) {}
};

class IAudioFilePlayer {
public:
    static IAudioFilePlayer* Create();
    virtual ~IAudioFilePlayer() = default;
    virtual void Destroy() = 0;
    virtual uint32_t GetPlayerId() = 0;
    // 0 on success; -1 no decoder opens the file, -3 unknown or unusable
    // format, -4 no path or an unreadable local file.
    virtual int Open(const char* path) = 0;
    virtual uint32_t Seek(uint32_t ms) = 0;
    virtual uint32_t GetTotalPlayLengthMS() = 0;
    virtual void Play() = 0;
    virtual bool Stop() = 0;
    virtual void EnableFakePause(bool enable) = 0;
    virtual void FakePause() = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual uint32_t GetCurrentPlayTimeMS() = 0;
    virtual bool SetFeedBackToMicMode(AudioSourceType mode) = 0;
    virtual void SetPlayerNotify(IAudioFilePlayerNotify* notify) = 0;
    virtual void SetPlayerVolume(uint32_t percent) = 0;
    virtual void SetPlayerLocalVolume(uint32_t percent) = 0;
    virtual void SetPlayerPublishVolume(uint32_t percent) = 0;
    virtual uint32_t GetPlayerLocalVolume() = 0;
    virtual uint32_t GetPlayerPublishVolume() = 0;
    virtual void EnableEqualizer(bool enable) = 0;
    virtual void SetEqualizerGain(int band, float gain) = 0;
    virtual void SetSemitone(float semitone) = 0;
    virtual void EnableVolumeNotify(bool enable) = 0;
    virtual void EnableLoopPlay(bool enable, int cycle) = 0;
    virtual void EnableMute(bool enable) = 0;
    virtual bool StartSaver(const char* path) = 0;
    virtual bool SeekSaver(uint32_t ms) = 0;
    virtual bool StopSaver() = 0;
    virtual bool SelectAudioTrack(int track) = 0;
    virtual int GetAudioTrackCount() = 0;
    // The per-player effect chain; the player overrides all but
    // EnableReverbFv3, which stays empty.
    virtual void EnableEffect(bool) {}
    virtual void EnableReverbEx(bool) {}
    virtual void EnableReverbFv3(bool) {}
    virtual void EnableEqualizerEx(bool) {}
    virtual void EnableCompressor(bool) {}
    virtual void EnableLimiter(bool) {}
    virtual void SetReverbParamEx(ZQReverbExParam) {}
    virtual void SetEqGains(float*, bool) {}
    virtual void SetCompressorParam(ZQCprParam) {}
    virtual void SetLimiterParam(ZQLimiterParameter) {}
    virtual void EnableSpectrum(bool enable) = 0;
    virtual int GetCurrentSpectrum(float* out, int count) = 0;
    virtual void SetDspExEnable(bool) {}
    virtual void SetDspExReverbEnable(bool) {}
    virtual void SetDspExReverbFv3Param(ZQNreverbFv3Parameter) {}
    virtual void SetDspExLimiterEnable(bool) {}
    virtual void SetDspExLimiterParameter(ZQLimiterParameter) {}
    virtual void SetDspExEqEnable(bool) {}
    virtual void SetDspExEqGains(float*) {}
};
