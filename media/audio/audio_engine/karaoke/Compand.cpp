#include "media/audio/audio_engine/karaoke/Compand.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "media/audio/audio_engine/base/EngineLog.h"

namespace ZQAudio {

namespace {

constexpr int kTableSize = 32768;

// One float with nothing after it.
bool readFloat(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end && *end == '\0' && end != text.c_str();
}

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return parts;
}

}  // namespace

Compand::Compand(uint32_t sampleRate, uint32_t channels, int bits)
    : rate_(sampleRate), channels_(channels), bits_(bits), table_(kTableSize, 0.0f) {}

bool Compand::fail(const char* message) {
    OutputDebugInfo("Compand(%u): %s", LogTag(this), message);
    Free();
    return false;
}

void Compand::Free() {
    ready_ = false;
    // The curve is built with the output gain in it: a new set starts from
    // none, not from the last set's.
    outGain_ = 0;
    pairs_.clear();
    entries_.clear();
    entryCount_ = 0;
    delayLine_.clear();
    delayPos_ = delayFill_ = 0;
}

bool Compand::SetParameter(const char* attackDecay, const char* transfer, const char* gain, const char* initialVolume,
                           const char* delay) {
    Free();
    const std::string ad = attackDecay ? attackDecay : "";
    const auto values = split(ad);
    if (values.size() % 2 != 0) return fail("there must be an even number of attack/decay parameters");
    for (size_t i = 0; i < values.size(); i += 2) {
        Pair p;
        if (!readFloat(values[i], p.attack) || !readFloat(values[i + 1], p.decay))
            return fail("syntax error trying to read attack/decay time");
        if (p.attack < 0 || p.decay < 0) return fail("attack & decay times can't be less than 0 seconds");
        pairs_.push_back(p);
    }
    if (!lsx_compandt_parse(transfer ? transfer : "")) return false;
    if (gain && !readFloat(gain, outGain_)) return fail("syntax error trying to read post-processing gain value");
    if (initialVolume) {
        for (Pair& p : pairs_) {
            double dB = 0;
            if (!readFloat(initialVolume, dB)) return fail("syntax error trying to read initial volume");
            if (dB > 0) return fail("initial volume is relative to maximum volume so can't exceed 0dB");
            p.volume = std::pow(10.0, dB / 20.0);
        }
    }
    delaySeconds_ = 0;
    if (delay) {
        if (!readFloat(delay, delaySeconds_)) return fail("syntax error trying to read delay value");
        if (delaySeconds_ < 0) return fail("delay can't be less than 0 seconds");
    }
    // The output gain joins every point of the curve; parse again now that it is known.
    if (outGain_ != 0 && !lsx_compandt_parse(transfer ? transfer : "")) return false;
    Start();
    for (int m = 0; m < kTableSize; ++m)
        table_[static_cast<size_t>(m)] = static_cast<float>(lsx_compandt(static_cast<double>(m) / kTableSize));
    ready_ = true;
    return true;
}

bool Compand::parse_transfer_value(const std::string& text, double minusInf, double& value) {
    if (text == "-inf") {
        value = minusInf;
        return true;
    }
    return readFloat(text, value);
}

bool Compand::lsx_compandt_parse(const char* text) {
    std::string rest = text;
    knee_ = 0.01;
    const size_t colon = rest.find(':');
    if (colon != std::string::npos) {
        double k = 0;
        if (!readFloat(rest.substr(0, colon), k)) return fail("syntax error trying to read transfer function value");
        knee_ = std::max(k, 0.01);
        rest = rest.substr(colon + 1);
    }
    std::vector<std::pair<double, double>> pts;  // (input, output) in dB
    if (!rest.empty()) {
        const auto values = split(rest);
        const double inf = -40.0 * bits_ * 0.30103;
        std::vector<double> v;
        for (const auto& s : values) {
            double d = 0;
            if (!parse_transfer_value(s, inf, d)) return fail("syntax error trying to read transfer function value");
            if (d > 0) return fail("transfer function values are relative to maximum volume so can't exceed 0dB");
            v.push_back(d);
        }
        size_t i = 0;
        if (v.size() % 2 == 1) {  // an input alone first
            pts.emplace_back(v[0], v[0]);
            i = 1;
        }
        for (; i + 1 < v.size(); i += 2) {
            if (!pts.empty() && v[i] < pts.back().first)
                return fail("transfer function input values must be strictly increasing");
            pts.emplace_back(v[i], v[i + 1]);
        }
    }
    return prepare_transfer_fn(pts);
}

// Adds the end and tail points, drops collinear ones and rounds the corners
// into quadratic pieces in natural-log units.
bool Compand::prepare_transfer_fn(std::vector<std::pair<double, double>> pts) {
    if (pts.empty() || pts.back().first != 0) pts.emplace_back(0.0, 0.0);
    // The tail leads into the first point at that point's own gain, so the
    // first corner is rounded and nothing below it changes: a tail at the
    // first point's output would lie on a flat first segment, be taken for
    // collinear and drop the first point, moving the floor up to the second.
    pts.insert(pts.begin(), {pts.front().first - 2 * knee_, pts.front().second - 2 * knee_});
    // The middle one of three collinear points adds nothing.
    for (size_t i = 2; i < pts.size(); ++i) {
        const double g1 = (pts[i - 1].second - pts[i - 2].second) * (pts[i].first - pts[i - 1].first);
        const double g2 = (pts[i].second - pts[i - 1].second) * (pts[i - 1].first - pts[i - 2].first);
        if (std::fabs(g1 - g2) != 0) continue;
        pts.erase(pts.begin() + static_cast<long>(i - 1));
        --i;
    }
    // Points at even entries, a curve entry after each; one zero entry ends the list.
    const double toLog = std::log(10.0) / 20.0;
    entryCount_ = pts.size() * 2;
    entries_.assign(entryCount_ + 2, Entry{});
    for (size_t j = 0; j < pts.size(); ++j) {
        entries_[2 * j].x = pts[j].first * toLog;
        entries_[2 * j].y = (pts[j].second - pts[j].first + outGain_) * toLog;
    }
    const double radius = knee_ * toLog;
    size_t i = 4;
    for (; i < entryCount_; i += 2) {
        Entry& p1 = entries_[i - 4];
        Entry& e = entries_[i - 3];
        Entry& p2 = entries_[i - 2];
        Entry& p3 = entries_[i];
        p1.a = 0;
        p1.b = (p2.y - p1.y) / (p2.x - p1.x);
        p2.a = 0;
        p2.b = (p3.y - p2.y) / (p3.x - p2.x);
        double theta = std::atan2(p2.y - p1.y, p2.x - p1.x);
        double len = std::hypot(p2.x - p1.x, p2.y - p1.y);
        double r = std::min(radius, len);
        e.x = p2.x - r * std::cos(theta);
        e.y = p2.y - r * std::sin(theta);
        theta = std::atan2(p3.y - p2.y, p3.x - p2.x);
        len = std::hypot(p3.x - p2.x, p3.y - p2.y);
        r = std::min(radius, len / 2);
        const double qx = p2.x + r * std::cos(theta), qy = p2.y + r * std::sin(theta);
        const double cx = (e.x + p2.x + qx) / 3, cy = (e.y + p2.y + qy) / 3;
        p2.x = qx;
        p2.y = qy;
        const double in1 = cx - e.x, out1 = cy - e.y, in2 = p2.x - e.x, out2 = p2.y - e.y;
        e.a = (out2 / in2 - out1 / in1) / (in2 - in1);
        e.b = out1 / in1 - e.a * in1;
    }
    entries_[i - 3].x = 0;
    entries_[i - 3].y = entries_[i - 2].y;
    floorIn_ = std::exp(entries_[1].x);
    floorGain_ = std::exp(entries_[1].y);
    return true;
}

double Compand::lsx_compandt(double input) const {
    if (entryCount_ == 0) return 1.0;
    if (input <= floorIn_) return floorGain_;
    const double l = std::log(input);
    size_t i = 1;
    while (i < entryCount_ && l > entries_[i + 1].x) ++i;
    const Entry& s = entries_[i];
    const double d = l - s.x;
    return std::exp(s.y + d * (s.a * d + s.b));
}

void Compand::Start() {
    const double rate = static_cast<double>(rate_);
    for (Pair& p : pairs_) {
        p.attack = p.attack > 1.0 / rate ? 1.0 - std::exp(-1.0 / (p.attack * rate)) : 1.0;
        p.decay = p.decay > 1.0 / rate ? 1.0 - std::exp(-1.0 / (p.decay * rate)) : 1.0;
    }
    const size_t length = static_cast<size_t>(channels_) * static_cast<size_t>(rate * delaySeconds_);
    delayLine_.assign(length, 0);
    delayPos_ = delayFill_ = 0;
}

void Compand::doVolume(double& volume, double level, const Pair& p) {
    volume += (level - volume) * (level > volume ? p.attack : p.decay);
}

bool Compand::Process(const int32_t* in, int count, int32_t* out, int bits) {
    if (!ready_ || pairs_.empty() || channels_ == 0 || count <= 0) return true;
    const double scale = std::ldexp(1.0, bits);
    const bool shared = channels_ > 1 && pairs_.size() == 1;
    const size_t ch = channels_;
    auto gainOf = [&](double v) {
        const long idx = std::clamp(static_cast<long>(v * kTableSize), 0L, static_cast<long>(kTableSize - 1));
        return static_cast<double>(table_[static_cast<size_t>(idx)]);
    };
    size_t written = 0;
    for (size_t f = 0; f + ch <= static_cast<size_t>(count); f += ch) {
        if (shared) {
            double level = 0;
            for (size_t c = 0; c < ch; ++c) level = std::max(level, std::fabs(static_cast<double>(in[f + c])));
            doVolume(pairs_[0].volume, level / scale, pairs_[0]);
        } else {
            for (size_t c = 0; c < ch; ++c) {
                Pair& p = pairs_[std::min(c, pairs_.size() - 1)];
                doVolume(p.volume, std::fabs(static_cast<double>(in[f + c])) / scale, p);
            }
        }
        for (size_t c = 0; c < ch; ++c) {
            const double g = gainOf(shared ? pairs_[0].volume : pairs_[std::min(c, pairs_.size() - 1)].volume);
            if (delayLine_.empty()) {
                out[f + c] = static_cast<int32_t>(static_cast<double>(in[f + c]) * g);
                continue;
            }
            const int32_t leaving = delayLine_[delayPos_];
            delayLine_[delayPos_] = in[f + c];
            delayPos_ = (delayPos_ + 1) % delayLine_.size();
            if (delayFill_ < delayLine_.size()) {
                ++delayFill_;
                continue;
            }
            out[written++] = static_cast<int32_t>(static_cast<double>(leaving) * g);
        }
    }
    return true;
}

}  // namespace ZQAudio
