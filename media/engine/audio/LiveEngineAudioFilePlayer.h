#pragma once

#include <atomic>
#include <cstdint>

#include "media/audio/tools/file_player/IAudioFilePlayer.h"
#include "media/engine/engine/ILiveEngineAudioFilePlayer.h"

// The media engine's face of one audio file player: forwards the controls,
// turns the player's notifications into the caller's two callbacks (with
// its context) and thins the volume reports out to a chosen interval.
class LiveEngineAudioFilePlayer : public ILiveEngineAudioFilePlayer, public IAudioFilePlayerNotify {
public:
    LiveEngineAudioFilePlayer(IAudioFilePlayer* player, void* context, StateCallback stateCallback,
                              VolumeCallback volumeCallback);
    ~LiveEngineAudioFilePlayer() override;

    bool open(const char* path) override;
    void close() override { m_pPlayer->Stop(); }
    void play() override { m_pPlayer->Play(); }
    void stop() override { m_pPlayer->Stop(); }
    void pause() override { m_pPlayer->Pause(); }
    void resume() override { m_pPlayer->Resume(); }
    void seek(uint32_t ms) override { m_pPlayer->Seek(ms); }
    uint32_t getTotalPlayTime() override { return m_pPlayer->GetTotalPlayLengthMS(); }
    uint32_t getCurrentPlayTime() override { return m_pPlayer->GetCurrentPlayTimeMS(); }
    void setPlayVolume(uint32_t volume) override { m_pPlayer->SetPlayerVolume(volume); }
    void setPlayerLocalVolume(uint32_t volume) override { m_pPlayer->SetPlayerLocalVolume(volume); }
    void setPlayerPublishVolume(uint32_t volume) override { m_pPlayer->SetPlayerPublishVolume(volume); }
    uint32_t getPlayerLocalVolume() override { return m_pPlayer->GetPlayerLocalVolume(); }
    uint32_t getPlayerPublishVolume() override { return m_pPlayer->GetPlayerPublishVolume(); }
    void setSemitone(float semitone) override { m_pPlayer->SetSemitone(semitone); }
    bool selectAudioTrack(int32_t track) override { return m_pPlayer->SelectAudioTrack(track); }
    int32_t getAudioTrackCount() override { return m_pPlayer->GetAudioTrackCount(); }
    void enablePublish(bool on) override;
    void enableVolumeNotify(bool on, int32_t intervalMs) override;
    void enableSpectrum(bool on) override { m_pPlayer->EnableSpectrum(on); }
    int32_t getCurrentSpectrum(float* out, int32_t length) override {
        return m_pPlayer->GetCurrentSpectrum(out, length);
    }
    int32_t setLooping(int32_t count) override;
    void* getContext() override { return m_context; }

    void OnAudioPlayPlaying() override { state(4, 0); }
    void OnAudioPlayPause() override { state(5, 0); }
    void OnAudioPlayResume() override { state(6, 0); }
    void OnAudioPlayStop() override { state(7, 0); }
    void OnAudioPlaySeekComplete(uint32_t ms) override { state(8, static_cast<int32_t>(ms)); }
    void OnAudioPlayError(int code) override { state(3, code); }
    void OnAudioPlayEnd() override { state(2, 0); }
    void OnAudioPlayVolume(uint32_t volume, uint32_t currentMs, uint32_t totalMs) override;

private:
    void state(int32_t event, int32_t value);

    IAudioFilePlayer* m_pPlayer;
    void* m_context;
    std::atomic<int32_t> m_volumeInterval{0};
    std::atomic<uint32_t> m_lastVolumeTick{0};
    StateCallback m_stateCallback;
    VolumeCallback m_volumeCallback;
};
