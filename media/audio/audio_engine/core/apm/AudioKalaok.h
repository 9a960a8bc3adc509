#pragma once
// The karaoke path of the software echo canceller: the played accompaniment
// and the captured voice go through the engine's own echo canceller, which
// gives back the accompaniment time-aligned to the microphone and the
// aligned voice; the accompaniment is compressed and both are mixed into the
// captured frame, so voice and accompaniment leave the device in step.

#include <cstdint>
#include <memory>

#include "media/audio/audio_engine/base/AudioFrame.h"
#include "media/audio/audio_engine/core/detectors/Drc.h"
#include "media/audio/audio_engine/core/utility/AudioMixer.h"
#include "media/audio/audio_engine/webrtc/modules/audio_processing/AudioBuffer.h"
#include "media/audio/audio_engine/webrtc/modules/audio_processing/HighPassBiquad.h"
#include "media/audio/audio_engine/webrtc/system_wrappers/SystemWrappers.h"

struct Aecm_aec_t;

class AudioKalaok {
public:
    AudioKalaok();
    AudioKalaok(int sampleRate, int channels);
    ~AudioKalaok();
    AudioKalaok(const AudioKalaok&) = delete;
    AudioKalaok& operator=(const AudioKalaok&) = delete;

    // True when the value changed (the processing objects are rebuilt).
    bool SetEnable(bool enable);
    bool IsEnabled() const;
    void SetFsAndChannels(int sampleRate, int channels);
    // The accompaniment as it is played (its first channel is the reference).
    void ProcessPlayoutData(const zqwebrtc::AudioFrame& frame);
    // Replaces out by the mix of the aligned accompaniment and the aligned voice.
    void ProcessRecordedData(const zqwebrtc::AudioFrame& in, zqwebrtc::AudioFrame& out);
    // The echo canceller's delay estimate in ms, 0xFFFFFFFF without one.
    uint32_t GetDelay();
    void CreateAecmHandle();
    void DestroyAecmHandle();

private:
    void ProcessAlignedNearendData(zqwebrtc::AudioFrame&) {}
    void ProcessAlignedFarendData(zqwebrtc::AudioFrame& frame);
    void ProcessMixedData(zqwebrtc::AudioFrame&) {}
    void createObjects();
    void dropObjects();

    std::unique_ptr<zqwebrtc::CriticalSectionWrapper> lock_;
    int sampleRate_ = 16000;
    int channels_ = 1;
    int samplesPerChannel_ = 160;
    bool enabled_ = false;
    Aecm_aec_t* echoCanceller_ = nullptr;
    zqwebrtc::HighPassBiquad highPass_;
    std::unique_ptr<zqwebrtc::AudioBuffer> nearBuffer_, farBuffer_, alignedFar_, alignedNear_;
    std::unique_ptr<CAudioMixer> mixer_;
    std::unique_ptr<Drc> compressor_;
};
