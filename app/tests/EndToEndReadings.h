#pragma once
// What the end-to-end tests read from what a person would see and hear: the
// user's own picture in an area of a screen or window picture, and the tones
// of the meeting in the sound the application played; and the sound devices
// those tests give the application.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include <QColor>
#include <QImage>
#include <QRect>

#include "testing/TempDir.h"
#include "testing/engine_process/ToneMeter.h"

namespace tone = orvane::testing::engine;

inline constexpr double kRate = 48000;
// The bot speaks at 1 kHz, the user at 1.5 kHz: the echo canceller of a
// device that plays one tone while it captures the same one would take the
// user's voice for echo once the two coincide.
inline constexpr double kBotHz = 1000, kUserHz = 1500, kUserAmplitude = 0.1;
// The share of each second the user's captured voice sounds (its bursts).
inline constexpr double kUserVoiceShare = 0.4;

// A clean tone of `hz` over the loud windows: within 1 % (a wrong sample
// rate on the road is 9 %), at least 150 ms of it, and not far below the
// level sent (the capture's gain control and noise suppression take a few dB).
inline bool isTheTone(const tone::ToneReading& r, double hz, double amplitude) {
    return r.frames >= std::size_t(kRate * 0.15) && std::fabs(r.frequency - hz) < hz / 100 &&
           r.rms[0] > amplitude / std::sqrt(2.0) / 2;
}

inline std::string describe(const tone::ToneReading& r) {
    return std::to_string(r.frames) + " frames, " + std::to_string(r.frequency) + " Hz, rms " +
           std::to_string(r.rms[0]) + ", share " + std::to_string(r.toneShare);
}

// The last `seconds` of a raw file of 16-bit mono samples at kRate (what an
// ALSA file PCM wrote), full scale 1; nothing of what lies before byte
// `from` (what was played before a moment the caller marked).
inline std::vector<float> rawMonoTail(const std::filesystem::path& file, double seconds, std::streamoff from = 0) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    const std::streamoff size = in.tellg(), tail = std::streamoff(kRate * seconds) * 2;
    if (size <= from) return {};
    in.seekg(std::max(size > tail ? (size - tail) & ~std::streamoff(1) : 0, from & ~std::streamoff(1)));
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> out(bytes.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        std::int16_t v;
        std::memcpy(&v, bytes.data() + 2 * i, 2);
        out[i] = float(v) / 32768.0f;
    }
    return out;
}

// When each tone burst in the last `seconds` of such a file began, the
// file's end taken as the moment it is read (the file PCM writes what the
// device plays as it plays it).
inline std::vector<tone::Clock::time_point> heardOnsetsIn(const std::filesystem::path& file, double seconds) {
    const std::vector<float> samples = rawMonoTail(file, seconds);
    const tone::Clock::time_point now = tone::Clock::now();
    std::vector<tone::Clock::time_point> onsets;
    for (std::size_t onset : tone::burstOnsets(samples, 1, kRate))
        onsets.push_back(now - std::chrono::nanoseconds(std::int64_t(1e9 * double(samples.size() - onset) / kRate)));
    return onsets;
}

// ALSA's "default" device made of ALSA's own file PCMs over its null PCM (no
// sound card needed), in a configuration written into `dir`, whose path is
// returned (for ALSA_CONFIG_PATH): what is played lands in `played`, what is
// captured comes from `captured` (both raw 16-bit mono at kRate). A capture
// stream of the file plugin also writes what it reads into its `file`: each
// direction has a PCM of its own.
inline std::filesystem::path writeAlsaFileDevices(const orvane::testing::TempDir& dir,
                                                  const std::filesystem::path& played,
                                                  const std::filesystem::path& captured) {
    return dir.write(
        "asoundrc",
        "pcm.null { type null }\n"
        "pcm.toplayed { type file slave.pcm \"null\" file \"" +
            played.string() +
            "\" format \"raw\" }\n"
            "pcm.fromfile { type file slave.pcm \"null\" file \"/dev/null\" infile \"" +
            captured.string() +
            "\" format \"raw\" }\n"
            "pcm.!default { type asym\n"
            "  playback.pcm { type plug slave { pcm \"toplayed\" format S16_LE channels 1 rate 48000 } }\n"
            "  capture.pcm { type plug slave { pcm \"fromfile\" format S16_LE channels 1 rate 48000 } } }\n");
}

// The same devices capturing the user's voice from a file written beside
// the configuration: bursts of his tone 400 ms in every second for
// `voiceSeconds`.
inline std::filesystem::path writeAlsaFileDevices(const orvane::testing::TempDir& dir,
                                                  const std::filesystem::path& played, double voiceSeconds) {
    std::vector<std::int16_t> voice(std::size_t(kRate * voiceSeconds));
    std::uint32_t breath = 1;
    for (std::size_t i = 0; i < voice.size(); ++i) {
        const bool on = i % std::size_t(kRate) < std::size_t(kRate * kUserVoiceShare);
        // A voice is no pure tone: some breath across the band, 20 dB below
        // the tone, as a talker has (an echo canceller hearing a pure tone as
        // its far end learns only that tone's frequency, and at each start
        // and end of it takes the near end for echo).
        breath = breath * 1664525u + 1013904223u;
        const double noise = (double(breath >> 8) / double(1u << 24) - 0.5) * 2 * kUserAmplitude / 10;
        voice[i] =
            on ? std::int16_t(std::lround(
                     32767 * (kUserAmplitude * std::sin(2 * std::numbers::pi * kUserHz * double(i) / kRate) + noise)))
               : 0;
    }
    std::ofstream(dir / "voice.raw", std::ios::binary)
        .write(reinterpret_cast<const char*>(voice.data()), std::streamsize(voice.size() * 2));
    return writeAlsaFileDevices(dir, played, dir / "voice.raw");
}

// The user's own picture as a window shows it in `area`: the synthetic
// camera's pattern, moving diagonal stripes of luma over a chroma ramp, is
// neither black nor one flat colour; a tile with a name on its ground is
// nearly flat. Spread is the standard deviation of the luma over a grid of
// samples; `describe` says what was seen.
struct OwnPictureReading {
    double meanLuma = 0, lumaSpread = 0;
    int distinctColours = 0;
    bool looksLikeTheCamera() const { return meanLuma > 40 && lumaSpread > 20 && distinctColours > 20; }
    std::string describe() const {
        return "mean luma " + std::to_string(meanLuma) + ", spread " + std::to_string(lumaSpread) + ", " +
               std::to_string(distinctColours) + " distinct colours";
    }
};

inline OwnPictureReading readOwnPicture(const QImage& image, const QRect& area) {
    OwnPictureReading r;
    std::set<QRgb> colours;
    double sum = 0, sq = 0;
    int n = 0;
    for (int j = 1; j < 20; ++j)
        for (int i = 1; i < 20; ++i) {
            const QPoint p(area.left() + area.width() * i / 20, area.top() + area.height() * j / 20);
            if (!image.rect().contains(p)) continue;
            const QColor c = image.pixelColor(p);
            colours.insert(c.rgb() & 0xf0f0f0);
            const double y = 0.299 * c.red() + 0.587 * c.green() + 0.114 * c.blue();
            sum += y, sq += y * y, ++n;
        }
    if (n == 0) return r;
    r.meanLuma = sum / n;
    r.lumaSpread = std::sqrt(std::max(0.0, sq / n - r.meanLuma * r.meanLuma));
    r.distinctColours = int(colours.size());
    return r;
}
