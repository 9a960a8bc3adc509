#pragma once
// Places a remote participant's voice at a direction around the listener:
// each 10 ms stereo block's left channel goes through the left-ear and its
// right channel through the right-ear head-related impulse response of the
// direction, and the taps glide towards a new direction block by block.
// Every call runs under the processor's recursive lock.

#include <cstdint>
#include <memory>
#include <vector>

namespace zqwebrtc {
class AudioFrame;
class CriticalSectionWrapper;
}  // namespace zqwebrtc

class SoundPositionProcessor {
public:
    static constexpr int kMaxTaps = 279;
    static constexpr float kSmoothing = 0.9355f;

    SoundPositionProcessor();
    ~SoundPositionProcessor();
    SoundPositionProcessor(const SoundPositionProcessor&) = delete;
    SoundPositionProcessor& operator=(const SoundPositionProcessor&) = delete;

    void SetEnable(bool enable);
    // False while disabled or when the direction cannot be looked up.
    bool SetRemoteVoicePosition(int azimuth, int elevation);
    // One 10 ms block of interleaved 16-bit stereo, in place; the length is
    // not read (the block is rate / 100 frames).
    void Process(int16_t* data, int length, int channels, int sampleRate);
    void Process(zqwebrtc::AudioFrame& frame);
    static bool IsSupportAudioParameter(int sampleRate, int channels);

    // Observers for tests.
    int Taps();
    std::vector<float> CurrentTaps(bool left);
    std::vector<float> TargetTaps(bool left);

private:
    class FirFilter;
    void rebuild(int sampleRate);

    bool enabled_ = false;
    std::unique_ptr<FirFilter> leftFilter_, rightFilter_;
    int sampleRate_ = 44100;
    int channels_ = 2;
    int taps_ = 0;
    std::vector<int16_t> leftResponse_, rightResponse_;
    std::vector<float> leftTarget_, rightTarget_, leftCurrent_, rightCurrent_;
    int azimuth_ = 0, elevation_ = 0;
    float smoothing_ = kSmoothing;
    std::unique_ptr<zqwebrtc::CriticalSectionWrapper> lock_;
    int32_t depth_ = 0;
    std::vector<float> left_, right_, out_;
    std::vector<int16_t> left16_, right16_;  // one channel of the block in 16 bits
};
