#include "testing/engine_process/ToneMeter.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <optional>
#include <sstream>

namespace orvane::testing::engine {

ToneReading measureTone(const std::vector<float>& interleaved, unsigned channels, double rate, size_t frames) {
    ToneReading r;
    if (channels == 0) return r;
    const size_t total = interleaved.size() / channels;
    frames = std::min(frames, total);
    if (frames < 2) return r;
    const float* x = interleaved.data() + (total - frames) * channels;
    r.frames = frames;
    for (unsigned c = 0; c < std::min(channels, 2u); ++c) {
        double e = 0;
        for (size_t i = 0; i < frames; ++i) e += double(x[i * channels + c]) * x[i * channels + c];
        r.rms[c] = std::sqrt(e / double(frames));
    }
    // Rising zero crossings, placed between samples by interpolation.
    double first = -1, last = -1;
    size_t crossings = 0;
    for (size_t i = 1; i < frames; ++i) {
        const double a = x[(i - 1) * channels], b = x[i * channels];
        if (a < 0 && b >= 0) {
            const double at = double(i - 1) + a / (a - b);
            if (first < 0) first = at;
            last = at;
            ++crossings;
        }
    }
    if (crossings >= 2 && last > first) r.frequency = double(crossings - 1) * rate / (last - first);
    if (r.frequency > 0 && r.rms[0] > 0) {
        // The tone's energy window by window (10 ms, so that small frequency
        // errors and phase steps between windows do not count), over all
        // the energy.
        const size_t window = std::max<size_t>(1, size_t(rate / 100));
        double toneEnergy = 0, energy = 0;
        for (size_t w = 0; w + window <= frames; w += window) {
            std::complex<double> acc;
            for (size_t i = w; i < w + window; ++i) {
                const double v = x[i * channels];
                acc += v * std::polar(1.0, -2 * M_PI * r.frequency * double(i - w) / rate);
                energy += v * v;
            }
            toneEnergy += 2 * std::norm(acc) / double(window);
        }
        if (energy > 0) r.toneShare = std::min(1.0, toneEnergy / energy);
    }
    return r;
}

ToneReading measureLoudWindows(const std::vector<float>& interleaved, unsigned channels, double rate, size_t frames) {
    if (channels == 0) return {};
    const size_t total = interleaved.size() / channels;
    frames = std::min(frames, total);
    const size_t window = size_t(rate / 100);
    std::vector<ToneReading> readings;
    for (size_t w = total - frames; w + window <= total; w += window) {
        const std::vector<float> part(interleaved.begin() + std::ptrdiff_t(w * channels),
                                      interleaved.begin() + std::ptrdiff_t((w + window) * channels));
        readings.push_back(measureTone(part, channels, rate, window));
    }
    double loudest = 0;
    for (const auto& r : readings) loudest = std::max(loudest, r.rms[0]);
    std::vector<double> hz, rms0, rms1, share;
    for (const auto& r : readings) {
        if (loudest <= 0 || r.rms[0] < loudest / 2) continue;
        hz.push_back(r.frequency);
        rms0.push_back(r.rms[0]);
        rms1.push_back(r.rms[1]);
        share.push_back(r.toneShare);
    }
    ToneReading out;
    if (hz.empty()) return out;
    auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    out.frames = hz.size() * window;
    out.frequency = median(hz);
    out.rms[0] = median(rms0);
    out.rms[1] = median(rms1);
    out.toneShare = median(share);
    return out;
}

namespace {

// The holes in a series of window levels, as holesInBursts counts them.
std::vector<double> holesInLevels(const std::vector<double>& levels, double windowMs, double pauseMs) {
    std::vector<double> holes;
    const double loudest = levels.empty() ? 0 : *std::max_element(levels.begin(), levels.end());
    std::vector<double> loud;
    for (double l : levels)
        if (loudest > 0 && l >= loudest / 2) loud.push_back(l);
    if (loud.empty()) return holes;
    std::nth_element(loud.begin(), loud.begin() + std::ptrdiff_t(loud.size() / 2), loud.end());
    const double threshold = loud[loud.size() / 2] / 3;
    std::optional<size_t> lastLoud;
    for (size_t w = 0; w < levels.size(); ++w) {
        if (levels[w] < threshold) continue;
        if (lastLoud && w - *lastLoud > 1) {
            const double quietMs = double(w - *lastLoud - 1) * windowMs;
            if (quietMs < pauseMs) holes.push_back(quietMs);
        }
        lastLoud = w;
    }
    return holes;
}

}  // namespace

std::vector<double> holesInBursts(const std::vector<float>& interleaved, unsigned channels, double rate,
                                  double pauseMs) {
    if (channels == 0) return {};
    const size_t window = size_t(rate / 200), total = interleaved.size() / channels;
    std::vector<double> levels;
    for (size_t w = 0; w + window <= total; w += window) {
        double e = 0;
        for (size_t i = w; i < w + window; ++i) e += double(interleaved[i * channels]) * interleaved[i * channels];
        levels.push_back(std::sqrt(e / double(window)));
    }
    return holesInLevels(levels, 1000.0 * double(window) / rate, pauseMs);
}

std::vector<double> holesInToneBursts(const std::vector<float>& interleaved, unsigned channels, double rate,
                                      double frequency, double pauseMs) {
    if (channels == 0) return {};
    const size_t window = size_t(rate / 100), total = interleaved.size() / channels;
    const std::complex<double> step = std::polar(1.0, -2 * M_PI * frequency / rate);
    std::vector<double> levels;
    for (size_t w = 0; w + window <= total; w += window) {
        std::complex<double> acc, turn(1.0, 0.0);
        for (size_t i = w; i < w + window; ++i) {
            acc += double(interleaved[i * channels]) * turn;
            turn *= step;
        }
        levels.push_back(std::abs(acc) / double(window));
    }
    return holesInLevels(levels, 1000.0 * double(window) / rate, pauseMs);
}

double ToneMix::rest() const {
    double e = total * total;
    for (double l : levels) e -= l * l;
    return e > 0 ? std::sqrt(e) : 0;
}

ToneMix toneLevels(const std::vector<float>& interleaved, unsigned channels, double rate, size_t frames,
                   const std::vector<double>& frequencies) {
    ToneMix out;
    out.levels.assign(frequencies.size(), 0);
    if (channels == 0) return out;
    const size_t total = interleaved.size() / channels;
    frames = std::min(frames, total);
    const size_t window = std::max<size_t>(1, size_t(rate / 50));
    if (frames < window) return out;
    const size_t used = frames / window * window;
    const float* x = interleaved.data() + (total - used) * channels;
    double all = 0;
    for (size_t i = 0; i < used; ++i) all += double(x[i * channels]) * x[i * channels];
    out.total = std::sqrt(all / double(used));
    for (size_t k = 0; k < frequencies.size(); ++k) {
        const std::complex<double> step = std::polar(1.0, -2 * M_PI * frequencies[k] / rate);
        double energy = 0;
        for (size_t w = 0; w < used; w += window) {
            std::complex<double> acc, turn(1.0, 0.0);
            for (size_t i = w; i < w + window; ++i) {
                acc += double(x[i * channels]) * turn;
                turn *= step;
            }
            energy += 2 * std::norm(acc) / double(window);
        }
        out.levels[k] = std::sqrt(energy / double(used));
    }
    return out;
}

double soundSeconds(const std::vector<float>& interleaved, unsigned channels, double rate, size_t frames,
                    double level) {
    if (channels == 0) return 0;
    const size_t total = interleaved.size() / channels, window = std::max<size_t>(1, size_t(rate / 100));
    frames = std::min(frames, total);
    size_t sound = 0;
    for (size_t w = total - frames; w + window <= total; w += window) {
        double e = 0;
        for (size_t i = w; i < w + window; ++i) e += double(interleaved[i * channels]) * interleaved[i * channels];
        if (std::sqrt(e / double(window)) > level) sound += window;
    }
    return double(sound) / rate;
}

std::vector<size_t> burstOnsets(const std::vector<float>& interleaved, unsigned channels, double rate, float threshold,
                                double quietMs) {
    std::vector<size_t> onsets;
    if (channels == 0) return onsets;
    const size_t window = std::max<size_t>(1, size_t(rate / 1000));
    const size_t frames = interleaved.size() / channels;
    const size_t quietWindows = size_t(quietMs);
    size_t quiet = quietWindows;
    for (size_t start = 0; start + window <= frames; start += window) {
        size_t loud = window;
        for (size_t i = start; i < start + window; ++i)
            if (std::fabs(interleaved[i * channels]) > threshold) {
                loud = i - start;
                break;
            }
        if (loud == window) {
            ++quiet;
            continue;
        }
        if (quiet >= quietWindows) onsets.push_back(start + loud);
        quiet = 0;
    }
    return onsets;
}

ToneBursts::ToneBursts(double frequency, double amplitude, double rate, int onMs, int periodMs)
    : m_frequency(frequency),
      m_amplitude(amplitude),
      m_rate(rate),
      m_on(uint64_t(rate * onMs / 1000)),
      m_period(uint64_t(rate * periodMs / 1000)) {}

void ToneBursts::fill(float* out, uint32_t frames, uint32_t channels, uint64_t sampleIndex) {
    const Clock::time_point now = Clock::now();
    uint64_t shift;
    {
        std::lock_guard<std::mutex> lock(m_mu);
        if (m_aligning) {
            // The block's first sample enters now: the anchor falls that many
            // samples after it (or before), and a burst must start there.
            const double ahead = std::chrono::duration<double>(m_anchor - now).count() * m_rate;
            const int64_t atAnchor = int64_t(sampleIndex) + int64_t(std::llround(ahead));
            const int64_t period = int64_t(m_period);
            m_shift = uint64_t(((-atAnchor) % period + period) % period);
            m_aligning = false;
        }
        shift = m_shift;
    }
    for (uint32_t i = 0; i < frames; ++i) {
        const uint64_t n = sampleIndex + shift + i;
        const uint64_t inPeriod = n % m_period;
        float v = 0;
        if (inPeriod < m_on) v = float(m_amplitude * std::sin(2 * M_PI * m_frequency * double(inPeriod) / m_rate));
        if (inPeriod == 0) {
            std::lock_guard<std::mutex> lock(m_mu);
            m_sent.push_back(now + std::chrono::nanoseconds(int64_t(1e9 * i / m_rate)));
        }
        for (uint32_t c = 0; c < channels; ++c) out[i * channels + c] = v;
    }
}

void ToneBursts::align(Clock::time_point burstStart) {
    std::lock_guard<std::mutex> lock(m_mu);
    m_anchor = burstStart;
    m_aligning = true;
}

std::vector<Clock::time_point> ToneBursts::sent() const {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_sent;
}

std::vector<Clock::time_point> parseTimes(const std::string& answer) {
    std::istringstream in(answer);
    std::string word;
    size_t n = 0;
    in >> word >> n;
    std::vector<Clock::time_point> out;
    for (size_t i = 0; i < n; ++i) {
        int64_t ns = 0;
        if (!(in >> ns)) break;
        out.emplace_back(std::chrono::nanoseconds(ns));
    }
    return out;
}

std::vector<double> burstLatenciesMs(const std::vector<Clock::time_point>& sent,
                                     const std::vector<Clock::time_point>& heard, double maxMs) {
    std::vector<double> out;
    for (const auto& h : heard) {
        const Clock::time_point* best = nullptr;
        for (const auto& s : sent)
            if (s <= h) best = &s;
        if (!best) continue;
        const double ms = std::chrono::duration<double, std::milli>(h - *best).count();
        if (ms <= maxMs) out.push_back(ms);
    }
    return out;
}

}  // namespace orvane::testing::engine

#include "platform/coreaudio/VirtualAudioDevice.h"

namespace orvane::testing::engine {

std::vector<Clock::time_point> heardOnsets(coreaudio::VirtualAudioDevice& device, unsigned channels, double rate) {
    const coreaudio::VirtualAudioDevice::PlayedSpan played = device.playedWithTime();
    const size_t frames = played.samples.size() / channels;
    // The last block's first frame went out when the device asked for it.
    const double lastBlockStart = double(frames) - double(played.lastBlockFrames);
    std::vector<Clock::time_point> out;
    for (size_t onset : burstOnsets(played.samples, channels, rate))
        out.push_back(played.lastBlockAt +
                      std::chrono::nanoseconds(int64_t(1e9 * (double(onset) - lastBlockStart) / rate)));
    return out;
}

}  // namespace orvane::testing::engine
