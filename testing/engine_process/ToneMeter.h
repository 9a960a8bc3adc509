#pragma once
// Objective readings of a tone in recorded audio, for tests and benchmarks
// that send a sine through the media road: its frequency (zero crossings),
// its level per channel, the share of the energy that is the tone, and the
// onsets of tone bursts with the time they were sent or heard.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace orvane::testing::engine {

struct ToneReading {
    size_t frames = 0;       // frames read (0: nothing to read)
    double frequency = 0;    // Hz, from the first channel's zero crossings
    double rms[2] = {0, 0};  // level of the first two channels (full scale 1)
    double toneShare = 0;    // energy at the frequency / all energy, first channel
};

// Reads the last `frames` frames of interleaved audio (all of it when fewer).
ToneReading measureTone(const std::vector<float>& interleaved, unsigned channels, double rate, size_t frames);

// The reading of a tone that comes in bursts, or with some of it concealed
// or stretched on the way: within the last `frames`, the 10 ms windows whose
// level is at least half the loudest window's are read one by one, and each
// figure is the median over them (`frames` of the result: how much was
// loud).
ToneReading measureLoudWindows(const std::vector<float>& interleaved, unsigned channels, double rate, size_t frames);

// What each of several tones mixed together brings: for each frequency, the
// level (rms, full scale 1) of its component in the first channel of the
// last `frames`, read in 20 ms windows (phase steps between windows, as a
// jitter buffer makes them, do not count), and the level of all of it. Tones
// on multiples of 50 Hz do not leak into each other's figures.
struct ToneMix {
    double total = 0;
    std::vector<double> levels;  // one per frequency asked for
    // The level of what is none of those tones.
    double rest() const;
};
ToneMix toneLevels(const std::vector<float>& interleaved, unsigned channels, double rate, size_t frames,
                   const std::vector<double>& frequencies);

// The time (s) in the last `frames` of the first channel that is sound: the
// 10 ms windows whose RMS is above `level`. Unlike measureLoudWindows, a
// loud moment does not hide the softer sound around it.
double soundSeconds(const std::vector<float>& interleaved, unsigned channels, double rate, size_t frames, double level);

// Sample indexes (frames) where a burst starts in the first channel: the
// level of 1 ms windows rises above `threshold` after at least `quietMs` of
// windows below it. The first window counts as following quiet.
std::vector<size_t> burstOnsets(const std::vector<float>& interleaved, unsigned channels, double rate,
                                float threshold = 0.05f, double quietMs = 150);

// The holes inside the bursts of a tone (first channel), each in ms: read in
// 5 ms windows, a window is loud at a third of the median loud window's
// level (loud: at least half the loudest); a run of quiet windows between
// two loud ones and shorter than `pauseMs` (the bursts' own pauses are
// longer) is a hole. Concealment that keeps the tone up makes none; a
// stretch muted or faded to a third does.
std::vector<double> holesInBursts(const std::vector<float>& interleaved, unsigned channels, double rate,
                                  double pauseMs = 250);

// The same for one tone in a mix of several: each 10 ms window's level is
// that of `frequency` alone (tones 100 Hz apart or more fall between each
// other's readings), so one tone's hole shows while another plays on.
std::vector<double> holesInToneBursts(const std::vector<float>& interleaved, unsigned channels, double rate,
                                      double frequency, double pauseMs = 250);

using Clock = std::chrono::steady_clock;  // the monotonic clock: the same in every process

// A capture source of tone bursts: `onMs` of a sine, then silence, every
// `periodMs`. It records when each burst entered the capture (the time the
// device asked for the block holding its first sample, plus the sample's
// place in the block).
class ToneBursts {
public:
    ToneBursts(double frequency, double amplitude, double rate, int onMs, int periodMs);
    // For VirtualAudioDevice::setCaptureSource; the object must outlive it.
    void fill(float* out, uint32_t frames, uint32_t channels, uint64_t sampleIndex);
    std::vector<Clock::time_point> sent() const;
    // Moves the bursts so that one starts at `burstStart` (and every period
    // before and after it), from the next block the device asks for; a burst
    // under way may be cut short.
    void align(Clock::time_point burstStart);

private:
    double m_frequency, m_amplitude, m_rate;
    uint64_t m_on, m_period;
    mutable std::mutex m_mu;
    std::vector<Clock::time_point> m_sent;
    bool m_aligning = false;
    Clock::time_point m_anchor;
    uint64_t m_shift = 0;  // added to the device's sample index
};

// The times of an engine process's "heard" or "sent" answer.
std::vector<Clock::time_point> parseTimes(const std::string& answer);

// Latencies (ms) from each heard onset back to the latest sent onset before
// it; heard onsets with no sent one within `maxMs` are left out.
std::vector<double> burstLatenciesMs(const std::vector<Clock::time_point>& sent,
                                     const std::vector<Clock::time_point>& heard, double maxMs = 900);

}  // namespace orvane::testing::engine

namespace coreaudio {
class VirtualAudioDevice;
}

namespace orvane::testing::engine {

// When each burst onset the device has played so far went out: the device
// plays in real time, so a frame went out as many frame periods after the
// moment the device asked for its last block as it lies after that block's
// first frame (before it, for earlier frames). The device's own moment, not
// the time of this reading: copying minutes of what it played takes tens of
// milliseconds, which would count as latency. The device must keep all it
// played (a played limit above the run's length).
std::vector<Clock::time_point> heardOnsets(coreaudio::VirtualAudioDevice& device, unsigned channels, double rate);

}  // namespace orvane::testing::engine
