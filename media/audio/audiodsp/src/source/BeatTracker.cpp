#include "media/audio/audiodsp/src/source/BeatTracker.h"

#include "media/audio/audiodsp/src/source/DetectionFunction.h"

#include <cmath>
#include <iostream>

#include "media/audio/audiodsp/src/source/TempoTrackV2.h"

struct BeatTracker::TrackerData {
    DFConfig dfConfig;
    std::unique_ptr<DetectionFunction> detector;
    std::vector<double> detectionValues;
    uint64_t origin = 0;
    bool haveOrigin = false;
    explicit TrackerData(const DFConfig& c) : dfConfig(c), detector(std::make_unique<DetectionFunction>(c)) {}
};

BeatTracker::BeatTracker() = default;
BeatTracker::~BeatTracker() = default;

std::vector<Vamp::ParameterDescriptor> BeatTracker::getParameterDescriptors() const {
    std::vector<Vamp::ParameterDescriptor> list;
    Vamp::ParameterDescriptor d;
    d.identifier = "method";
    d.name = "Beat Tracking Method";
    d.description = "Basic method to use ";
    d.minValue = 0;
    d.maxValue = 1;
    d.defaultValue = 1;
    d.isQuantized = true;
    d.quantizeStep = 1;
    d.valueNames = {"Old", "New"};
    list.push_back(d);

    d.identifier = "dftype";
    d.name = "Onset Detection Function Type";
    d.description = "Method used to calculate the onset detection function";
    d.maxValue = 4;
    d.defaultValue = 3;
    d.valueNames = {"High-Frequency Content", "Spectral Difference", "Phase Deviation", "Complex Domain",
                    "Broadband Energy Rise"};
    list.push_back(d);

    d.identifier = "whiten";
    d.name = "Adaptive Whitening";
    d.description = "Normalize frequency bin magnitudes relative to recent peak levels";
    d.maxValue = 1;
    d.defaultValue = 0;
    d.valueNames.clear();
    list.push_back(d);

    d.identifier = "alpha";
    d.name = "Alpha";
    d.description = "Inertia - Flexibility Trade Off";
    d.minValue = 0.1f;
    d.maxValue = 0.99f;
    d.defaultValue = 0.9f;
    d.isQuantized = false;
    list.push_back(d);

    d.identifier = "inputtempo";
    d.name = "Tempo Hint";
    d.description = "User-defined tempo on which to centre the tempo preference function";
    d.unit = "BPM";
    d.minValue = 50;
    d.maxValue = 250;
    d.defaultValue = 120;
    d.isQuantized = true;
    list.push_back(d);

    d.identifier = "constraintempo";
    d.name = "Constrain Tempo";
    d.description = "Constrain more tightly around the tempo hint, using a Gaussian weighting instead of Rayleigh";
    d.unit.clear();
    d.minValue = 0;
    d.maxValue = 1;
    d.defaultValue = 0;
    list.push_back(d);
    return list;
}

float BeatTracker::getParameter(const std::string& id) const {
    if (id == "dftype") return m_dfType >= 1 && m_dfType <= 5 ? float(m_dfType - 1) : 3.0f;
    if (id == "method") return float(m_method);
    if (id == "whiten") return m_whiten ? 1.0f : 0.0f;
    if (id == "constraintempo") return m_constrainTempo ? 1.0f : 0.0f;
    if (id == "alpha") return float(m_alpha);
    if (id == "inputtempo") return float(m_inputTempo);
    return 0.0f;
}

void BeatTracker::setParameter(const std::string& id, float value) {
    if (id == "dftype") {
        const int v = int(std::nearbyint(value));
        m_dfType = v >= 0 && v <= 4 ? v + 1 : 4;
    } else if (id == "method") {
        m_method = int(std::nearbyint(value));
    } else if (id == "whiten") {
        m_whiten = value > 0.5f;
    } else if (id == "constraintempo") {
        m_constrainTempo = value > 0.5f;
    } else if (id == "alpha") {
        m_alpha = value;
    } else if (id == "inputtempo") {
        m_inputTempo = value;
    }
}

bool BeatTracker::initialise(float rate, size_t channels, size_t step, size_t block, int delayDecision) {
    m_inputSampleRate = rate;
    m_data.reset();
    m_tempoTracker.reset();
    if (channels != 1) {
        std::cerr << "BeatTracker::initialise: Unsupported channel count: " << channels << std::endl;
        return false;
    }
    DFConfig c;
    c.stepSize = unsigned(step);
    c.frameLength = unsigned(block);
    c.DFType = m_dfType;
    c.dbRise = 3.0;
    c.adaptiveWhitening = m_whiten;
    c.whiteningRelaxCoeff = -1;
    c.whiteningFloor = -1;
    m_data = std::make_unique<TrackerData>(c);
    m_tempoTracker = std::make_unique<TempoTrackV2>(m_inputSampleRate, step);
    m_tempoTracker->setTightness(m_tightness);
    m_tempoTracker->setDetectLevel(m_detectLevel);
    m_tempoTracker->initRealTime(delayDecision);
    return true;
}

size_t BeatTracker::getPreferredStepSize() const { return size_t(m_inputSampleRate * m_stepSecs + 0.0001f); }
size_t BeatTracker::getPreferredBlockSize() const { return getPreferredStepSize() * 2; }

void BeatTracker::reset() {
    if (!m_data) return;
    m_data->detector = std::make_unique<DetectionFunction>(m_data->dfConfig);
    m_data->detectionValues.clear();
    m_data->origin = 0;
    m_data->haveOrigin = false;
}

bool BeatTracker::initialised(const char* where) const {
    if (m_data) return true;
    std::cerr << "ERROR: BeatTracker::" << where << ": "
              << "BeatTracker has not been initialised" << std::endl;
    return false;
}

void BeatTracker::process(const double* reals, const double* imags, uint64_t timestamp) {
    if (!initialised("process")) return;
    if (!m_data->haveOrigin) {
        m_data->origin = timestamp;
        m_data->haveOrigin = true;
    }
    m_data->detectionValues.push_back(m_data->detector->processFrequencyDomain(reals, imags));
}

void BeatTracker::processtm(const double* samples, uint64_t timestamp) {
    if (!initialised("process")) return;
    if (!m_data->haveOrigin) {
        m_data->origin = timestamp;
        m_data->haveOrigin = true;
    }
    m_data->detectionValues.push_back(m_data->detector->processTimeDomain(samples));
}

bool BeatTracker::processRealTime(const double* reals, const double* imags) {
    if (!initialised("process")) return false;
    int beat = 0;
    m_tempoTracker->calculateBeatRealTime(m_data->detector->processFrequencyDomain(reals, imags), beat);
    return beat == 1;
}

bool BeatTracker::processRealTimetm(const double* samples) {
    if (!initialised("process")) return false;
    return processDetectionValue(m_data->detector->processTimeDomain(samples));
}

bool BeatTracker::processDetectionValue(double value) {
    if (!m_tempoTracker) return false;
    m_currentDF = value;
    m_peakDF = std::max(value, 0.999 * m_peakDF);
    int beat = 0;
    m_tempoTracker->calculateBeatRealTime(value, beat);
    return beat == 1;
}

int BeatTracker::getcurrentBPM() const { return m_tempoTracker ? m_tempoTracker->getCurBPM() : 0; }

float BeatTracker::getcurrentPower() const {
    if (m_currentDF <= 0) return 0.0f;
    return float(m_currentDF / m_peakDF * 100);
}

size_t BeatTracker::detectionValueCount() const { return m_data ? m_data->detectionValues.size() : 0; }

void BeatTracker::getRemainingFeatures(std::vector<int>& beats, std::vector<double>& periods) {
    if (!m_data) {
        std::cerr << "ERROR: BeatTracker::getRemainingFeatures: "
                  << "BeatTracker has not been initialised" << std::endl;
        return;
    }
    beatTrackNew(beats, periods);
}

// The beats of the whole recording from the detection values collected.
void BeatTracker::beatTrackNew(std::vector<int>& beats, std::vector<double>& periods) {
    const auto& values = m_data->detectionValues;
    size_t n = 0;
    for (size_t i = 0; i < values.size(); ++i)
        if (values[i] > 0) n = i + 1;
    if (n <= 2) return;
    std::vector<double> df(values.begin() + 2, values.begin() + long(n));
    std::vector<double> bp(df.size(), 0.0), tempi, found;
    TempoTrackV2 tt(m_inputSampleRate, m_data->dfConfig.stepSize);
    tt.calculateBeatPeriod(df, bp, tempi, m_inputTempo, m_constrainTempo);
    tt.calculateBeats(df, bp, found, m_alpha, m_tightness);
    beats.resize(found.size());
    for (size_t i = 0; i < found.size(); ++i) beats[i] = int(found[i] + 2);
    periods.resize(bp.size() + 2);
    periods[0] = periods[1] = bp.empty() ? 0.0 : bp[0];
    for (size_t i = 0; i < bp.size(); ++i) periods[i + 2] = bp[i];
}
