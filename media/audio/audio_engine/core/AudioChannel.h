#pragma once
// The stream channel through which the media engine drives one send stream
// (at most one frame packer) and any number of receive streams (one frame
// player per stream id).

#include <cstdint>
#include <map>

#include "media/audio/audio_engine/core/AudioEngineDefines.h"

class CAudioFramePacker;
class CAudioFramePlayer;

class IAudioChannel {
public:
    static IAudioChannel* Create();
    virtual ~IAudioChannel() = default;
    virtual void Destroy() = 0;
    virtual bool StartPacker(IAudioFramePackerNotify* notify, int codecId, int bitrate, int samplesPerSec, int channels,
                             int profile) = 0;
    virtual bool OpenCapture() = 0;
    virtual bool CloseCapture() = 0;
    virtual void StopPacker() = 0;
    virtual void EnablePackerVad(bool enable) = 0;
    virtual bool SetVolume(uint32_t volume) = 0;
    virtual void PushPcmData(const char* data, uint32_t bytes, uint32_t timestamp, VADResultKind vad) = 0;
    virtual void PushPcmData(uint32_t sourceId, const char* data, uint32_t bytes, uint32_t sampleRate,
                             uint32_t channels, uint32_t timestamp) = 0;
    virtual bool StartPlay(IAudioFramePlayerNotify* notify, uint32_t id, uint32_t sampleRate, uint32_t channels) = 0;
    virtual void StopPlay(uint32_t id) = 0;
    virtual bool SetPlayVolume(uint32_t id, uint32_t volume) = 0;
    virtual bool IsPlayStarted(uint32_t id) = 0;
    virtual bool SetRemoteVoicePosition(uint32_t id, int azimuth, int second) = 0;
};

class CAudioChannel final : public IAudioChannel {
public:
    CAudioChannel() = default;
    ~CAudioChannel() override;
    CAudioChannel(const CAudioChannel&) = delete;
    CAudioChannel& operator=(const CAudioChannel&) = delete;

    void Destroy() override;
    bool StartPacker(IAudioFramePackerNotify* notify, int codecId, int bitrate, int samplesPerSec, int channels,
                     int profile) override;
    bool OpenCapture() override;
    bool CloseCapture() override;
    void StopPacker() override;
    void EnablePackerVad(bool enable) override;
    bool SetVolume(uint32_t volume) override;
    void PushPcmData(const char* data, uint32_t bytes, uint32_t timestamp, VADResultKind vad) override;
    void PushPcmData(uint32_t sourceId, const char* data, uint32_t bytes, uint32_t sampleRate, uint32_t channels,
                     uint32_t timestamp) override;
    bool StartPlay(IAudioFramePlayerNotify* notify, uint32_t id, uint32_t sampleRate, uint32_t channels) override;
    void StopPlay(uint32_t id) override;
    bool SetPlayVolume(uint32_t id, uint32_t volume) override;
    bool IsPlayStarted(uint32_t id) override;
    bool SetRemoteVoicePosition(uint32_t id, int azimuth, int second) override;

    CAudioFramePacker* packer() { return packer_; }
    CAudioFramePlayer* player(uint32_t id);

private:
    CLock packerLock_;
    CAudioFramePacker* packer_ = nullptr;
    bool vad_ = true;
    CLock playerLock_;
    std::map<uint32_t, CAudioFramePlayer*> players_;
};
