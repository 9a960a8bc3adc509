#pragma once
// Onset detection (the detection function of qm-dsp) feeding the tempo
// tracker: in real time one frame per call with an immediate beat decision,
// the current tempo and a relative onset strength; offline all frames first
// and the beats of the whole recording at the end. Settings are described
// by parameter records and read and written by identifier.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TempoTrackV2;

namespace Vamp {
// The description of one setting: identifier, texts, range, default and
// quantisation.
struct ParameterDescriptor {
    std::string identifier, name, description, unit;
    float minValue = 0, maxValue = 0, defaultValue = 0;
    bool isQuantized = false;
    float quantizeStep = 0;
    std::vector<std::string> valueNames;
};
}  // namespace Vamp

class BeatTracker {
public:
    static constexpr float m_stepSecs = 0.01161f;

    BeatTracker();
    virtual ~BeatTracker();
    BeatTracker(const BeatTracker&) = delete;
    BeatTracker& operator=(const BeatTracker&) = delete;

    std::vector<Vamp::ParameterDescriptor> getParameterDescriptors() const;
    float getParameter(const std::string& id) const;
    void setParameter(const std::string& id, float value);
    void setTightness(double t) { m_tightness = t; }
    void setDetectLevel(double l) { m_detectLevel = l; }

    bool initialise(float inputSampleRate, size_t channels, size_t stepSize, size_t blockSize, int delayDecision);
    size_t getPreferredStepSize() const;
    size_t getPreferredBlockSize() const;
    void reset();

    void process(const double* reals, const double* imags, uint64_t timestamp);
    void processtm(const double* samples, uint64_t timestamp);
    bool processRealTime(const double* reals, const double* imags);
    bool processRealTimetm(const double* samples);
    // The real-time step after the detection function: power values and the
    // tempo tracker's decision for one detection value.
    bool processDetectionValue(double value);
    int getcurrentBPM() const;
    float getcurrentPower() const;
    void getRemainingFeatures(std::vector<int>& beats, std::vector<double>& periods);

    // Detection values collected offline.
    size_t detectionValueCount() const;

private:
    struct TrackerData;
    bool initialised(const char* where) const;
    void beatTrackNew(std::vector<int>& beats, std::vector<double>& periods);

    double m_currentDF = 0;
    double m_peakDF = 100.0;
    std::unique_ptr<TempoTrackV2> m_tempoTracker;
    std::unique_ptr<TrackerData> m_data;
    int m_method = 1;
    int m_dfType = 4;
    double m_alpha = 0.9;
    double m_tightness = 3.0;
    double m_inputTempo = 120.0;
    bool m_constrainTempo = false;
    double m_detectLevel = 0.6;
    bool m_whiten = false;
    float m_inputSampleRate = 0;
};
