#pragma once
// The beat-tracking effect unit: listens to 10 ms mono blocks and reports,
// per block, whether a beat was just decided (blocks since the last beat),
// the tempo and a relative onset strength. The audio passes unchanged.

#include <memory>
#include <vector>

#include "media/audio/audiodsp/include/AudioDsp.h"

class BeatTracker;

class MyBeatTracker final : public IBeatTracker {
public:
    MyBeatTracker();
    ~MyBeatTracker() override;
    int Process(short* data, int samplesPerChannel, int sampleRate, int channels, int bitsPerSample) override;
    void Flush() override;
    bool GetEnabled() override { return m_enabled; }
    void SetEnabled(bool enabled) override { m_enabled = enabled; }
    bool IsActive() override { return m_tracker != nullptr; }
    int GetLastBeat() override;
    int GetLastBPM() override;
    float GetLastPower() override;
    void SetDetectLevel(double level) override;
    void SetPeriodTightness(double tightness) override;
    void SetDelayDecision(int frames) override;

    int WindowLength() const { return m_windowLength; }
    double DetectLevel() const { return m_detectLevel; }
    double PeriodTightness() const { return m_periodTightness; }
    int DelayDecision() const { return m_delayDecision; }

private:
    void rebuild();

    bool m_enabled = false;
    int m_sampleRate = 0;
    int m_channels = 0;
    int m_tenmsSampleCount = 0;
    std::unique_ptr<BeatTracker> m_tracker;
    int m_lastBeat = -1;
    double m_periodTightness = 3.0;
    double m_detectLevel = 0.6;
    int m_delayDecision = 0;
    std::vector<double> m_window;
    int m_windowLength = 0;
};
