#include "media/audio/audiodsp/src/source/MyBeatTracker.h"

#include <algorithm>

#include "media/audio/audiodsp/src/source/BeatTracker.h"

namespace {
int windowLength(int rate) {
    switch (rate) {
        case 16000:
            return 256;
        case 32000:
            return 512;
        case 44100:
        case 48000:
            return 1024;
        default:
            return 0;
    }
}
}  // namespace

MyBeatTracker::MyBeatTracker() = default;
MyBeatTracker::~MyBeatTracker() = default;

void MyBeatTracker::rebuild() {
    m_windowLength = windowLength(m_sampleRate);
    m_window.assign(size_t(m_windowLength), 0.0);
    m_tracker = std::make_unique<BeatTracker>();
    m_tracker->setTightness(m_periodTightness);
    m_tracker->setDetectLevel(m_detectLevel);
    m_tracker->initialise(float(m_sampleRate), 1, size_t(m_tenmsSampleCount), size_t(m_windowLength), m_delayDecision);
}

// Only 10 ms mono blocks at the four supported rates are analysed; anything
// else is refused through the library's diagnostic entry point.
int MyBeatTracker::Process(short* data, int spc, int rate, int channels, int) {
    if (!m_enabled || !data) return 0;
    const int tenmsSampleCount = rate / 100;
    if (channels != 1 || spc != tenmsSampleCount || windowLength(rate) == 0) {
        DspOutputDebugInfo("MyBeatTracker(%u): block refused, %d samples at %d Hz, %d channels.", UnitId(this), spc,
                           rate, channels);
        return 0;
    }
    if (!m_tracker || rate != m_sampleRate || channels != m_channels || spc != m_tenmsSampleCount) {
        m_sampleRate = rate;
        m_channels = channels;
        m_tenmsSampleCount = spc;
        rebuild();
    }
    const size_t tail = size_t(m_windowLength - spc);
    for (int i = 0; i < spc; ++i) m_window[tail + size_t(i)] = double(data[i]);
    const bool beat = m_tracker->processRealTimetm(m_window.data());
    std::copy(m_window.begin() + spc, m_window.end(), m_window.begin());
    if (beat)
        m_lastBeat = 0;
    else if (m_lastBeat != -1)
        ++m_lastBeat;
    return 0;
}

void MyBeatTracker::Flush() {
    if (m_enabled && m_tracker) rebuild();
}

int MyBeatTracker::GetLastBeat() { return m_tracker ? m_lastBeat : -1; }
int MyBeatTracker::GetLastBPM() { return m_tracker ? m_tracker->getcurrentBPM() : 0; }
float MyBeatTracker::GetLastPower() { return m_tracker ? m_tracker->getcurrentPower() : 0.0f; }

void MyBeatTracker::SetDetectLevel(double level) {
    if (level >= 0 && level <= 2) m_detectLevel = level;
}
void MyBeatTracker::SetPeriodTightness(double t) {
    if (t >= 1 && t <= 10) m_periodTightness = t;
}
void MyBeatTracker::SetDelayDecision(int frames) {
    if (frames >= 0 && frames <= 512) m_delayDecision = frames;
}
