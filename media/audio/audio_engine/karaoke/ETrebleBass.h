#pragma once
// Treble and bass shaping of interleaved samples: two all-pass sections
// whose sum and difference split the band, with smoothed band gains and
// headroom driven by one value from -50 (bass) to 50 (treble).

#include <cstdint>
#include <memory>

class ETrebleBass {
public:
    ETrebleBass(int sampleRate, int channels);
    ~ETrebleBass();
    ETrebleBass(const ETrebleBass&) = delete;
    ETrebleBass& operator=(const ETrebleBass&) = delete;

    bool SetEnable(bool enable);
    bool IsEnabled() const { return enabled_; }
    // 0; -1 while disabled; -2 outside -50 … 50.
    int SetValue(int value);
    // In place, while enabled.
    void Process(int32_t* data, int samplesPerChannel, int sampleRate, int channels);
    void Process(float* data, int frames, int sampleRate, int channels, float* makeUp);

    struct State;
    State* CreateTrebleBass();
    void FreeTrebleBass();
    // The smoothed gains, for inspection.
    double InputGain() const;
    double OutputGain() const;

private:
    int rate_, channels_;
    bool enabled_ = false;
    std::unique_ptr<State> state_;
};
