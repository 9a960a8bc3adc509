#pragma once
// The sung note of 16-bit mono PCM, one 20 ms frame per call: converted to
// 32 kHz and fed to the estimator, whose semitone index above C2 becomes a
// MIDI note (36 to 92), or -1 when too quiet or without clear pitch.

#include <cstdint>
#include <string>
#include <vector>

class IAudioResamplerEx;
class PtAKF;

class IPitchTracker {
public:
    virtual ~IPitchTracker() = default;
    // One 20 ms frame (rate / 50 samples) from bytes; the count is not read.
    virtual void InputByte(const char* bytes, unsigned count) = 0;
    virtual float GetPitchNote() = 0;
    virtual float GetAuxValue() = 0;
    virtual void Reset() = 0;
    virtual void Destroy() = 0;

    static IPitchTracker* Create(unsigned sampleRate, unsigned blockBytes);
    // The note number plus one half (truncation rounds to the nearest note);
    // -1 for 0 Hz or less.
    static float PitchToNote(double hertz);
    static double NoteToPitch(short note);
};

class PitchTrackerAKF final : public IPitchTracker {
public:
    static constexpr unsigned kRate = 32000;
    static constexpr unsigned kStep = 640;
    static constexpr unsigned kHop = 1024;

    explicit PitchTrackerAKF(unsigned sampleRate);
    ~PitchTrackerAKF() override;
    void InputByte(const char* bytes, unsigned count) override;
    float GetPitchNote() override { return note_; }
    float GetAuxValue() override { return 0.0f; }
    void Reset() override;
    void Destroy() override { delete this; }

private:
    unsigned rate_;
    float note_ = -1.0f;
    PtAKF* estimator_;
    std::vector<float> scores_;
    IAudioResamplerEx* converter_ = nullptr;
    std::string buffer_;
};
