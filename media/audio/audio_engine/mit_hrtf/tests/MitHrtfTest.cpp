// Lookup of the generated response tables: snapping of elevation and
// azimuth, the ±40° and 50° rows, refusals, mirroring for negative
// azimuths, and what the responses say about direction (louder and earlier
// at the near ear, balanced in front), and the diffuse-field equalised sets
// (flat on average over all directions, the cues between the ears kept).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <utility>
#include <vector>

#include "media/audio/audio_engine/mit_hrtf/mit_hrtf_lib.h"

namespace {

struct Lookup {
    int taps = 0, azimuth = 0, elevation = 0;
    std::vector<short> left, right;
};

Lookup get(int azimuth, int elevation, unsigned rate = 44100, unsigned diffused = 0) {
    Lookup l;
    l.left.assign(279, 0);
    l.right.assign(279, 0);
    l.azimuth = azimuth;
    l.elevation = elevation;
    l.taps = mit_hrtf_get(&l.azimuth, &l.elevation, rate, diffused, l.left.data(), l.right.data());
    l.left.resize(size_t(l.taps));
    l.right.resize(size_t(l.taps));
    return l;
}

double energyDb(const std::vector<short>& v) {
    double e = 1e-9;
    for (short s : v) e += double(s) * s;
    return 10 * std::log10(e);
}

// The lag (in samples) at which b best matches a: positive when b comes later.
int lagOf(const std::vector<short>& a, const std::vector<short>& b) {
    int best = 0;
    double bestValue = -1e300;
    for (int lag = -40; lag <= 40; ++lag) {
        double acc = 0;
        for (int i = 0; i < int(a.size()); ++i) {
            const int j = i + lag;
            if (j >= 0 && j < int(b.size())) acc += double(a[size_t(i)]) * b[size_t(j)];
        }
        if (acc > bestValue) {
            bestValue = acc;
            best = lag;
        }
    }
    return best;
}

TEST(MitHrtf, SnapsToTheNearestStoredPosition) {
    struct Case {
        int azimuth, elevation, snappedAz, snappedEl, position;
    };
    for (const Case& c : {Case{7, 3, 5, 0, 134 + 1}, Case{-7, 3, 5, 0, 134 + 1}, Case{42, 40, 45, 40, 276 + 7},
                          Case{180, 50, 176, 50, 305 + 22}, Case{104, 50, 104, 50, 305 + 13},
                          Case{10, -44, 13, -40, 105 + 2}, Case{33, 86, 0, 90, 367}, Case{-180, 0, 180, 0, 134 + 36}}) {
        const auto l = get(c.azimuth, c.elevation);
        EXPECT_EQ(l.taps, 128) << c.azimuth << "," << c.elevation;
        EXPECT_EQ(l.azimuth, c.snappedAz) << c.azimuth << "," << c.elevation;
        EXPECT_EQ(l.elevation, c.snappedEl) << c.azimuth << "," << c.elevation;
        EXPECT_EQ(mit_hrtf_position(c.azimuth, c.elevation), c.position) << c.azimuth << "," << c.elevation;
    }
}

TEST(MitHrtf, RefusalsAndTapCounts) {
    int az = 0, el = -45;
    short l[279], r[279];
    EXPECT_EQ(mit_hrtf_get(&az, &el, 44100, 0, l, r), 0);
    EXPECT_EQ(el, -45) << "nothing written back";
    az = 181;
    el = 0;
    EXPECT_EQ(mit_hrtf_get(&az, &el, 44100, 0, l, r), 0);
    az = 0;
    EXPECT_EQ(mit_hrtf_get(&az, &el, 32000, 0, l, r), 0);
    EXPECT_EQ(mit_hrtf_get(&az, &el, 44100, 2, l, r), 0);
    EXPECT_EQ(mit_hrtf_availability(0, 0, 44100, 0), 128);
    EXPECT_EQ(mit_hrtf_availability(0, 0, 48000, 0), 140);
    EXPECT_EQ(mit_hrtf_availability(0, 0, 88200, 0), 256);
    EXPECT_EQ(mit_hrtf_availability(0, 0, 96000, 1), 279);
    EXPECT_EQ(mit_hrtf_availability(0, 0, 22050, 0), 0);
    EXPECT_EQ(mit_hrtf_availability(0, 94, 44100, 0), 128) << "still the 90° row";
    EXPECT_EQ(mit_hrtf_availability(0, 95, 44100, 0), 0);
    EXPECT_EQ(get(30, 0, 96000).taps, 279);
}

TEST(MitHrtf, FortyDegreeRowRanges) {
    struct Case {
        int azimuth, measured, index;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{3, 0, 0}, Case{4, 6, 1}, Case{16, 13, 2}, Case{17, 19, 3},
                          Case{87, 84, 13}, Case{88, 90, 14}, Case{177, 174, 27}, Case{178, 180, 28}}) {
        EXPECT_EQ(mit_hrtf_findAzimuthFor40Elev(c.azimuth), c.measured) << c.azimuth;
        EXPECT_EQ(mit_hrtf_findIndexFor40Elev(c.azimuth), c.index) << c.azimuth;
    }
}

TEST(MitHrtf, NegativeAzimuthExchangesTheEars) {
    const auto pos = get(60, 10), neg = get(-60, 10);
    EXPECT_EQ(pos.left, neg.right);
    EXPECT_EQ(pos.right, neg.left);
    EXPECT_EQ(neg.azimuth, 60);
}

// A source on the right reaches the right ear louder and earlier; in front
// both ears get about the same.
TEST(MitHrtf, LevelAndDelayFollowTheAzimuth) {
    for (unsigned rate : {44100u, 48000u, 96000u}) {
        SCOPED_TRACE(rate);
        const auto front = get(0, 0, rate), right = get(90, 0, rate), left = get(-90, 0, rate);
        EXPECT_NEAR(energyDb(front.left), energyDb(front.right), 3.0);
        EXPECT_GT(energyDb(right.right) - energyDb(right.left), 6.0);
        EXPECT_GT(energyDb(left.left) - energyDb(left.right), 6.0);
        // Interaural delay: about 0.6 ms at 90°, none in front.
        const int lag = lagOf(right.right, right.left);
        EXPECT_GT(lag, int(0.0003 * rate));
        EXPECT_LT(lag, int(0.0010 * rate));
        EXPECT_LE(std::abs(lagOf(front.right, front.left)), 2);
    }
    // The level difference grows from the front to the side.
    const double d30 = energyDb(get(30, 0).right) - energyDb(get(30, 0).left);
    const double d90 = energyDb(get(90, 0).right) - energyDb(get(90, 0).left);
    EXPECT_GT(d30, 1.0);
    EXPECT_GT(d90, d30);
}

// Every stored direction of the tables, by its row's elevation and azimuths
// (the ±40° rows at their measured azimuths); with the mirrored side the
// lookup makes of negative azimuths, these are all measured directions.
std::vector<std::pair<int, int>> storedDirections() {
    static constexpr int k40[29] = {0,  6,   13,  19,  26,  32,  39,  45,  51,  58,  64,  71,  77,  84, 90,
                                    96, 103, 109, 116, 122, 129, 135, 141, 148, 154, 161, 167, 174, 180};
    struct Row {
        int elevation, positions, increment;
    };
    std::vector<std::pair<int, int>> out;
    for (const Row& r : {Row{-10, 37, 5}, Row{-20, 37, 5}, Row{-30, 31, 6}, Row{-40, 29, 0}, Row{0, 37, 5},
                         Row{10, 37, 5}, Row{20, 37, 5}, Row{30, 31, 6}, Row{40, 29, 0}, Row{50, 23, 8},
                         Row{60, 19, 10}, Row{70, 13, 15}, Row{80, 7, 30}, Row{90, 1, 0}})
        for (int p = 0; p < r.positions; ++p) out.emplace_back(r.increment ? p * r.increment : k40[p], r.elevation);
    return out;
}

// A response's value at a frequency, full scale 1.
std::complex<double> responseAt(const std::vector<short>& h, double hz, unsigned rate) {
    std::complex<double> acc;
    for (size_t n = 0; n < h.size(); ++n)
        acc += double(h[n]) / 32768 * std::polar(1.0, -2 * M_PI * hz * double(n) / rate);
    return acc;
}

double magnitudeAt(const std::vector<short>& h, double hz, unsigned rate) { return std::abs(responseAt(h, hz, rate)); }

// The RMS average magnitude over both ears of every stored direction, in
// dB, at third-octave frequencies from 400 Hz to 16 kHz (below, the
// responses are too short to be equalised).
std::vector<double> diffuseAverageDb(unsigned rate, unsigned diffused) {
    std::vector<double> hz;
    for (double f = 400; f <= 16000 * 1.01; f *= std::pow(2.0, 1.0 / 3)) hz.push_back(f);
    std::vector<double> power(hz.size(), 0.0);
    size_t count = 0;
    for (const auto& [azimuth, elevation] : storedDirections()) {
        const auto l = get(azimuth, elevation, rate, diffused);
        EXPECT_EQ(l.azimuth, azimuth);
        EXPECT_EQ(l.elevation, elevation);
        for (const auto* h : {&l.left, &l.right}) {
            for (size_t i = 0; i < hz.size(); ++i) power[i] += std::pow(magnitudeAt(*h, hz[i], rate), 2);
            ++count;
        }
    }
    std::vector<double> db(hz.size());
    for (size_t i = 0; i < hz.size(); ++i) db[i] = 10 * std::log10(power[i] / double(count));
    return db;
}

double spreadDb(const std::vector<double>& db) {
    const auto [lo, hi] = std::minmax_element(db.begin(), db.end());
    return *hi - *lo;
}

// Averaged over all directions, the equalised responses are flat and at the
// same level at every rate; the measured ones are far from flat (the ear
// canal's resonance, the loudspeaker's roll-off), which the equalisation
// removed.
TEST(MitHrtf, DiffuseFieldSetIsFlatOnAverageOverAllDirections) {
    EXPECT_EQ(storedDirections().size(), 368u);
    for (unsigned rate : {44100u, 48000u, 88200u, 96000u}) {
        SCOPED_TRACE(rate);
        const auto measured = diffuseAverageDb(rate, 0), equalised = diffuseAverageDb(rate, 1);
        EXPECT_GT(spreadDb(measured), 10.0);
        EXPECT_LT(spreadDb(equalised), 2.0);
        for (double db : equalised) EXPECT_NEAR(db, -3.0, 1.0);
    }
}

// One equaliser for both ears: the level and phase differences between the
// ears, which place the source, stay as measured. Cutting the filtered
// responses back to their tap count changes them a little (most behind the
// head, where the far ear's response is faint and long), so the check is on
// the spread over all stored directions.
TEST(MitHrtf, DiffuseFieldSetKeepsTheCuesBetweenTheEars) {
    for (unsigned rate : {44100u, 96000u}) {
        SCOPED_TRACE(rate);
        std::vector<double> levelErrors, phaseErrors;
        for (const auto& [azimuth, elevation] : storedDirections()) {
            const auto measured = get(azimuth, elevation, rate, 0), equalised = get(azimuth, elevation, rate, 1);
            ASSERT_EQ(equalised.taps, measured.taps);
            ASSERT_NE(equalised.left, measured.left);
            for (double hz : {1000.0, 2000.0, 4000.0, 8000.0}) {
                const auto ratio = responseAt(measured.right, hz, rate) / responseAt(measured.left, hz, rate);
                const auto eqRatio = responseAt(equalised.right, hz, rate) / responseAt(equalised.left, hz, rate);
                levelErrors.push_back(std::fabs(20 * std::log10(std::abs(eqRatio) / std::abs(ratio))));
                phaseErrors.push_back(std::fabs(std::arg(eqRatio / ratio)));
            }
        }
        std::sort(levelErrors.begin(), levelErrors.end());
        std::sort(phaseErrors.begin(), phaseErrors.end());
        const size_t median = levelErrors.size() / 2, p90 = levelErrors.size() * 9 / 10;
        EXPECT_LT(levelErrors[median], 0.3);
        EXPECT_LT(levelErrors[p90], 1.0);
        EXPECT_LT(phaseErrors[median], 0.05);
        EXPECT_LT(phaseErrors[p90], 0.2);
    }
    const auto pos = get(60, 10, 48000, 1), neg = get(-60, 10, 48000, 1);
    EXPECT_EQ(pos.left, neg.right);
    EXPECT_EQ(pos.right, neg.left);
}

}  // namespace
