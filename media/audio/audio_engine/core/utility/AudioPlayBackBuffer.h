#pragma once
// Playback mode ("hear yourself"): while on, each captured 10 ms block is
// converted to the playout format, held (at most one second) and mixed into
// the next playout block. pushData runs on the capture thread, popMixData on
// the render thread; both under the buffer's lock.

#include <cstdint>
#include <memory>

#include "media/audio/audio_engine/webrtc/system_wrappers/SystemWrappers.h"

class CCycBuffer;
class CAudioMixer;
class IAudioResamplerEx;

class AudioPlayBackBuffer {
public:
    AudioPlayBackBuffer();
    ~AudioPlayBackBuffer();
    AudioPlayBackBuffer(const AudioPlayBackBuffer&) = delete;
    AudioPlayBackBuffer& operator=(const AudioPlayBackBuffer&) = delete;

    // Off also forgets the buffered audio and the playout format.
    void setPlaybackModeOn(bool on);
    bool getPlaybackModeOn();
    // Drops the block while the playout format is unknown or the ring is full.
    void pushData(const int16_t* data, int samplesPerChannel, int channels);
    // Mixes one buffered block into the playout block in place and learns the
    // playout format.
    void popMixData(int16_t* data, int samplesPerChannel, int channels);
    // Mean absolute value of the first channel, capped at 32767.
    static float loc_aveenergy(const int16_t* const* channels, int samples, int unused);

    // Bytes held (for tests and statistics).
    uint32_t bufferedBytes();
    uint32_t capacityBytes();

private:
    std::unique_ptr<zqwebrtc::CriticalSectionWrapper> lock_;
    bool on_ = false;
    std::unique_ptr<CCycBuffer> loop_;
    IAudioResamplerEx* converter_ = nullptr;
    std::unique_ptr<CAudioMixer> mixer_;
    int playoutRate_ = 0;
    int playoutChannels_ = 0;
};
