#pragma once

#include <cstdint>

// One audio file player as the media engine hands it out.
class ILiveEngineAudioFilePlayer {
public:
    // State events: 2 end, 3 error (0 reports a successful open), 4 playing,
    // 5 paused, 6 resumed, 7 stopped, 8 seek done (value: position in ms).
    using StateCallback = void (*)(void* context, int32_t event, int32_t value);
    using VolumeCallback = void (*)(void* context, uint32_t volume, uint32_t currentMs, uint32_t totalMs);

    virtual ~ILiveEngineAudioFilePlayer() = default;
    virtual bool open(const char* path) = 0;
    virtual void close() = 0;
    virtual void play() = 0;
    virtual void stop() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void seek(uint32_t ms) = 0;
    virtual uint32_t getTotalPlayTime() = 0;
    virtual uint32_t getCurrentPlayTime() = 0;
    virtual void setPlayVolume(uint32_t volume) = 0;
    virtual void setPlayerLocalVolume(uint32_t volume) = 0;
    virtual void setPlayerPublishVolume(uint32_t volume) = 0;
    virtual uint32_t getPlayerLocalVolume() = 0;
    virtual uint32_t getPlayerPublishVolume() = 0;
    virtual void setSemitone(float semitone) = 0;
    // False when the file has no such audio track.
    virtual bool selectAudioTrack(int32_t track) = 0;
    virtual int32_t getAudioTrackCount() = 0;
    virtual void enablePublish(bool on) = 0;
    virtual void enableVolumeNotify(bool on, int32_t intervalMs) = 0;
    virtual void enableSpectrum(bool on) = 0;
    // The count of values written (at most length; 0 while none is ready).
    virtual int32_t getCurrentSpectrum(float* out, int32_t length) = 0;
    virtual int32_t setLooping(int32_t count) = 0;
    virtual void* getContext() = 0;
};
