// The clip the speaker test plays, as the build made it, read back through
// the application's own audio-file path (the file decoder behind the file
// player): its length, its level and its notes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "media/audio/tools/FileConversion.h"
#include "testing/TempDir.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Power of one frequency in a stretch of samples (Goertzel).
double powerAt(const std::vector<std::int16_t>& s, std::size_t from, std::size_t n, double freq, int rate) {
    const double k = 2 * std::cos(2 * kPi * freq / rate);
    double a = 0, b = 0;
    for (std::size_t i = from; i < from + n && i < s.size(); ++i) {
        const double c = s[i] / 32768.0 + k * a - b;
        b = a;
        a = c;
    }
    return a * a + b * b - k * a * b;
}

TEST(SpeakerClip, TheBuiltClipDecodesToThreeRisingChimes) {
    const char* clip = ORVANE_SPEAKER_CLIP;
    const std::uint32_t ms = GetAudioFileTime(clip);
    EXPECT_GE(ms, 3000u);
    EXPECT_LE(ms, 3400u);

    orvane::testing::TempDir dir{"clip"};
    const std::string wav = (dir.path() / "clip.wav").string();
    ASSERT_TRUE(TransAudioFileToWav(clip, wav.c_str(), -1));
    std::ifstream in(wav, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 44u);
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::memcpy(&channels, bytes.data() + 22, 2);
    std::memcpy(&rate, bytes.data() + 24, 4);
    ASSERT_GT(channels, 0);
    ASSERT_GT(rate, 8000u);
    // The first channel, whatever the file decoder's output layout.
    std::vector<std::int16_t> s;
    for (std::size_t off = 44; off + 2u * channels <= bytes.size(); off += 2u * channels) {
        std::int16_t v;
        std::memcpy(&v, bytes.data() + off, 2);
        s.push_back(v);
    }

    // Loud enough to be heard, not clipped.
    int peak = 0;
    for (auto v : s) peak = std::max(peak, std::abs(int(v)));
    EXPECT_GT(peak, 8000);
    EXPECT_LT(peak, 32767);

    // C5, then E5 joins, then G5: each note leads the stretch it starts.
    const int r = static_cast<int>(rate);
    const std::size_t win = r / 10;
    const double notes[] = {523.25, 659.25, 783.99};
    for (int k = 0; k < 3; ++k) {
        const std::size_t from = static_cast<std::size_t>((0.35 * k + 0.05) * r);
        const double own = powerAt(s, from, win, notes[k], r);
        EXPECT_GT(own, 10 * powerAt(s, from, win, 1000.0, r)) << k;
        if (k < 2) {
            EXPECT_GT(own, powerAt(s, from, win, notes[k + 1], r)) << k;
        }
    }
}

}  // namespace
