// Whose tones a bot hears: the level of each of several tones mixed
// together, each in bursts of its own and with the phase steps a jitter
// buffer makes, and the level of what is none of them.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "testing/engine_process/ToneMeter.h"

namespace orvane::testing::engine {
namespace {

constexpr double kRate = 48000;

struct Voice {
    double hz, amplitude;
    int onMs, periodMs;  // bursts: on for onMs of every periodMs
};

struct MixCase {
    std::string name;
    std::vector<Voice> voices;
    double noise;                // amplitude of white noise added
    std::vector<double> asked;   // frequencies read
    std::vector<double> levels;  // their expected levels
    double rest;                 // expected level of what is none of them
};

// One second of stereo audio: the voices summed into both channels, the
// phase of each jumping every 60 ms, as concealment and stretching do.
std::vector<float> mixOf(const MixCase& c) {
    std::vector<float> out(std::size_t(kRate) * 2);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> noise(-c.noise, c.noise);
    std::uniform_real_distribution<double> phase(0, 2 * std::numbers::pi);
    std::vector<double> phases(c.voices.size(), 0);
    for (std::size_t i = 0; i < std::size_t(kRate); ++i) {
        if (i % std::size_t(kRate * 0.06) == 0)
            for (auto& p : phases) p = phase(random);
        double v = noise(random);
        const double ms = double(i) * 1000 / kRate;
        for (std::size_t k = 0; k < c.voices.size(); ++k) {
            const auto& voice = c.voices[k];
            if (std::fmod(ms, voice.periodMs) < voice.onMs)
                v += voice.amplitude * std::sin(2 * std::numbers::pi * voice.hz * double(i) / kRate + phases[k]);
        }
        out[2 * i] = out[2 * i + 1] = float(v);
    }
    return out;
}

// The level a sine of this amplitude has when it sounds this share of the time.
double burstLevel(double amplitude, double share) { return amplitude / std::sqrt(2.0) * std::sqrt(share); }

TEST(ToneMix, EachTonesLevelAndWhatIsNoneOfThem) {
    const std::vector<MixCase> cases = {
        {"one tone alone", {{1000, 0.2, 1000, 1000}}, 0, {1000, 800, 1500}, {burstLevel(0.2, 1), 0, 0}, 0},
        {"three bots and the user, in bursts",
         {{1000, 0.2, 400, 800}, {800, 0.1, 400, 800}, {1200, 0.05, 400, 800}, {1500, 0.1, 400, 1000}},
         0,
         {1000, 800, 1200, 1500, 700},
         {burstLevel(0.2, 0.5), burstLevel(0.1, 0.5), burstLevel(0.05, 0.5), burstLevel(0.1, 0.4), 0},
         0},
        {"a tone no one was asked about is the rest",
         {{1000, 0.1, 1000, 1000}, {440, 0.1, 1000, 1000}},
         0,
         {1000, 800},
         {burstLevel(0.1, 1), 0},
         burstLevel(0.1, 1)},
        {"noise is the rest", {{800, 0.1, 1000, 1000}}, 0.1, {800}, {burstLevel(0.1, 1)}, 0.1 / std::sqrt(3.0)},
        {"silence", {}, 0, {1000, 1500}, {0, 0}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto mix = toneLevels(mixOf(c), 2, kRate, std::size_t(kRate), c.asked);
        ASSERT_EQ(mix.levels.size(), c.asked.size());
        for (std::size_t k = 0; k < c.asked.size(); ++k)
            EXPECT_NEAR(mix.levels[k], c.levels[k], 0.1 * c.levels[k] + 0.002) << c.asked[k] << " Hz";
        EXPECT_NEAR(mix.rest(), c.rest, 0.15 * c.rest + 0.01);
    }
}

}  // namespace
}  // namespace orvane::testing::engine
