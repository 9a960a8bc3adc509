// Beat tracking: the effect unit on click tracks (120 and 100 BPM found and
// beats one period apart), its defaults, setters and rebuilds; the tracker's
// parameters, refusals and power; the tempo tracker's building blocks and
// its offline beats; the detection function's principal phase.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "media/audio/audiodsp/include/AudioDsp.h"
#include "media/audio/audiodsp/src/source/BeatTracker.h"
#include "media/audio/audiodsp/src/source/DetectionFunction.h"
#include "media/audio/audiodsp/src/source/MyBeatTracker.h"
#include "media/audio/audiodsp/src/source/TempoTrackV2.h"

namespace {

// A click (a 3 ms decaying 2 kHz burst) on every beat over faint noise.
std::vector<short> clickTrack(int rate, double bpm, double seconds) {
    std::vector<short> v(size_t(rate * seconds));
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0, 30);
    const double period = 60.0 / bpm * rate;
    for (size_t i = 0; i < v.size(); ++i) v[i] = short(noise(rng));
    for (double start = 0.25 * rate; start < double(v.size()); start += period) {
        const size_t s = size_t(start);
        for (int i = 0; i < rate * 3 / 1000 && s + size_t(i) < v.size(); ++i)
            v[s + size_t(i)] = short(20000 * std::exp(-i / (rate * 0.001)) * std::sin(2 * M_PI * 2000 * i / rate));
    }
    return v;
}

struct TempoCase {
    int rate;
    double bpm;
};

class BeatTrackerClicks : public ::testing::TestWithParam<TempoCase> {};

TEST_P(BeatTrackerClicks, FindsTheTempoAndBeatsOnePeriodApart) {
    const auto c = GetParam();
    std::unique_ptr<IBeatTracker, void (*)(IBeatTracker*)> unit(
        static_cast<IBeatTracker*>(CreateAudioDSP(kDspBeatTracker)), [](IBeatTracker* u) { u->Destroy(); });
    ASSERT_NE(unit, nullptr);
    unit->SetEnabled(true);
    const auto track = clickTrack(c.rate, c.bpm, 25);
    const int block = c.rate / 100;
    std::vector<int> beats;
    for (int b = 0; (b + 1) * block <= int(track.size()); ++b) {
        std::vector<short> data(track.begin() + b * block, track.begin() + (b + 1) * block);
        const auto in = data;
        ASSERT_EQ(unit->Process(data.data(), block, c.rate, 1, 16), 0);
        ASSERT_EQ(data, in) << "the audio passes unchanged";
        if (unit->GetLastBeat() == 0) beats.push_back(b);
    }
    const double period = 6000.0 / c.bpm;  // blocks
    EXPECT_NEAR(unit->GetLastBPM(), c.bpm, 3.0);
    std::string gaps;
    for (size_t i = 1; i < beats.size(); ++i) gaps += std::to_string(beats[i] - beats[i - 1]) + " ";
    // Once locked (within the 25 s of the track) the beats come one period
    // apart; the last five gaps show it.
    ASSERT_GT(beats.size(), 6u) << gaps;
    for (size_t i = beats.size() - 5; i < beats.size(); ++i)
        EXPECT_NEAR(beats[i] - beats[i - 1], period, 2) << "gaps: " << gaps;
}

INSTANTIATE_TEST_SUITE_P(ClickTracks, BeatTrackerClicks,
                         ::testing::Values(TempoCase{48000, 120}, TempoCase{48000, 100}, TempoCase{44100, 120},
                                           TempoCase{32000, 120}));

// A host keeps the figures as it reads them through the interface: the
// blocks since the beat and the tempo as whole numbers, the onset strength
// as a 32-bit percentage.
TEST(MyBeatTracker, FiguresReadAsWholeNumbersAndAFloatPercentage) {
    EXPECT_TRUE((std::is_same_v<decltype(std::declval<IBeatTracker&>().GetLastBeat()), int>));
    EXPECT_TRUE((std::is_same_v<decltype(std::declval<IBeatTracker&>().GetLastBPM()), int>));
    EXPECT_TRUE((std::is_same_v<decltype(std::declval<IBeatTracker&>().GetLastPower()), float>));
}

TEST(MyBeatTracker, DefaultsFirstBlockAndSilence) {
    MyBeatTracker unit;
    std::vector<short> block(480, 1000);
    EXPECT_FALSE(unit.IsActive());
    EXPECT_EQ(unit.GetLastBeat(), -1);
    EXPECT_EQ(unit.GetLastBPM(), 0);
    EXPECT_EQ(unit.GetLastPower(), 0);
    EXPECT_EQ(unit.Process(block.data(), 480, 48000, 1, 16), 0);
    EXPECT_FALSE(unit.IsActive()) << "disabled: nothing analysed";

    unit.SetEnabled(true);
    std::vector<short> silence(480, 0);
    unit.Process(silence.data(), 480, 48000, 1, 16);
    EXPECT_TRUE(unit.IsActive());
    EXPECT_EQ(unit.WindowLength(), 1024);
    EXPECT_EQ(unit.GetLastBPM(), 120);
    EXPECT_EQ(unit.GetLastBeat(), -1);
    EXPECT_EQ(unit.GetLastPower(), 0);

    std::vector<short> stereo(882, 0), shortBlock(300, 0);
    unit.Process(stereo.data(), 441, 44100, 2, 16);
    unit.Process(shortBlock.data(), 300, 48000, 1, 16);
    EXPECT_EQ(unit.WindowLength(), 1024) << "blocks outside the contract are refused";
    std::vector<short> b441(441, 0);
    unit.Process(b441.data(), 441, 44100, 1, 16);
    EXPECT_EQ(unit.WindowLength(), 1024);
}

TEST(MyBeatTracker, SettersKeepTheirRangesAndReachTheTrackerOnRebuild) {
    MyBeatTracker unit;
    unit.SetDelayDecision(513);
    unit.SetDelayDecision(-1);
    unit.SetPeriodTightness(0.5);
    unit.SetPeriodTightness(11);
    unit.SetDetectLevel(-0.1);
    unit.SetDetectLevel(2.5);
    unit.SetDetectLevel(std::nan(""));
    EXPECT_EQ(unit.DelayDecision(), 0);
    EXPECT_EQ(unit.PeriodTightness(), 3.0);
    EXPECT_EQ(unit.DetectLevel(), 0.6);
    unit.SetDelayDecision(512);
    unit.SetPeriodTightness(10);
    unit.SetDetectLevel(0);
    EXPECT_EQ(unit.DelayDecision(), 512);
    EXPECT_EQ(unit.PeriodTightness(), 10.0);
    EXPECT_EQ(unit.DetectLevel(), 0.0);
}

TEST(DetectionFunction, PrincipalArgumentLiesInMinusPiToPi) {
    const struct {
        double angle, expected;
    } cases[] = {
        {0, 0},
        {1, 1},
        {-1, -1},
        {3, 3},
        {M_PI, M_PI},
        {-M_PI, M_PI},
        {2 * M_PI, 0},
        {3.2, 3.2 - 2 * M_PI},
        {-4, -4 + 2 * M_PI},
        {7, 7 - 2 * M_PI},
        {-7, -7 + 2 * M_PI},
        {3 * M_PI, M_PI},
        {-3 * M_PI, M_PI},
    };
    for (const auto& c : cases) EXPECT_NEAR(MathUtilities::princarg(c.angle), c.expected, 1e-12) << c.angle;
}

// Phase deviation adds up, per bin, how far the phase strays from a steady
// advance: nothing for silence, at most pi per bin for any frame.
TEST(DetectionFunction, PhaseDeviationOfSilenceIsZeroAndOfNoiseAtMostPiPerBin) {
    constexpr unsigned n = 1024;
    DFConfig c;
    c.stepSize = n / 2;
    c.frameLength = n;
    c.DFType = DF_PHASEDEV;
    DetectionFunction silent(c);
    const std::vector<double> zeros(n, 0.0);
    for (int f = 0; f < 3; ++f) EXPECT_EQ(silent.processTimeDomain(zeros.data()), 0.0) << f;

    DetectionFunction noisy(c);
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0, 0.3);
    std::vector<double> frame(n);
    for (int f = 0; f < 4; ++f) {
        for (auto& s : frame) s = noise(rng);
        const double v = noisy.processTimeDomain(frame.data());
        EXPECT_GT(v, 0.0) << f;
        EXPECT_LE(v, (n / 2 + 1) * M_PI) << f;
    }
}

TEST(BeatTracker, ParametersByIdentifier) {
    BeatTracker t;
    const auto list = t.getParameterDescriptors();
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(list[0].description, "Basic method to use ");
    EXPECT_EQ(list[4].unit, "BPM");
    EXPECT_EQ(t.getParameter("dftype"), 3.0f);
    t.setParameter("dftype", 0);
    EXPECT_EQ(t.getParameter("dftype"), 0.0f);
    t.setParameter("dftype", 7);
    EXPECT_EQ(t.getParameter("dftype"), 3.0f);
    t.setParameter("whiten", 0.5f);
    EXPECT_EQ(t.getParameter("whiten"), 0.0f);
    t.setParameter("whiten", 0.51f);
    EXPECT_EQ(t.getParameter("whiten"), 1.0f);
    EXPECT_EQ(t.getParameter("tightness"), 0.0f);
    BeatTracker at44;
    EXPECT_TRUE(at44.initialise(44100, 1, 512, 1024, 0));
    EXPECT_EQ(at44.getPreferredStepSize(), 512u);
    EXPECT_EQ(at44.getPreferredBlockSize(), 1024u);
}

TEST(BeatTracker, RefusesStereoAndReportsPowerAgainstItsPeak) {
    BeatTracker t;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(t.initialise(44100, 2, 512, 1024, 0));
    std::vector<double> frame(1024, 0.0);
    EXPECT_FALSE(t.processRealTimetm(frame.data()));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("BeatTracker::initialise: Unsupported channel count: 2\n"), std::string::npos);
    EXPECT_NE(err.find("ERROR: BeatTracker::process: BeatTracker has not been initialised\n"), std::string::npos);
    EXPECT_EQ(t.getcurrentBPM(), 0);

    BeatTracker r;
    ASSERT_TRUE(r.initialise(48000, 1, 480, 1024, 0));
    EXPECT_EQ(r.getcurrentBPM(), 120);
    EXPECT_EQ(r.getcurrentPower(), 0.0f);
    r.processDetectionValue(50);
    EXPECT_NEAR(r.getcurrentPower(), 50.05f, 0.01f);
    r.processDetectionValue(200);
    EXPECT_NEAR(r.getcurrentPower(), 100.0f, 1e-4f);
    r.processDetectionValue(100);
    EXPECT_NEAR(r.getcurrentPower(), 50.05f, 0.01f);
}

TEST(TempoTrackV2, BuildingBlocks) {
    EXPECT_EQ(TempoTrackV2::get_max_ind({2, 2, 2}), 0);
    EXPECT_EQ(TempoTrackV2::get_max_ind({0, 0}), 0);
    EXPECT_EQ(TempoTrackV2::get_max_val({-1, -2}), 0.0);
    EXPECT_EQ(TempoTrackV2::get_max_ind({1, 3, 3}), 1);
    const auto w = TempoTrackV2::lagWeights(5167.0 / 120, false);
    EXPECT_EQ(TempoTrackV2::get_max_ind(w), 43);
    EXPECT_EQ(TempoTrackV2::combElements(512), 4);
    EXPECT_EQ(TempoTrackV2::combElements(384), 3);
    EXPECT_EQ(TempoTrackV2::combElements(256), 2);
    EXPECT_EQ(TempoTrackV2::combElements(128), 1);

    TempoTrackV2 rt(48000, 480);
    rt.initRealTime(600);
    EXPECT_EQ(rt.delayDecision(), 512);
    EXPECT_EQ(rt.getCurBPM(), 120);
    EXPECT_EQ(rt.beatPeriod(0), 50.0);
    EXPECT_EQ(TempoTrackV2::get_max_ind(TempoTrackV2::d_vec_t{rt.weight(46), rt.weight(47)}), 1 - 1 + 1)
        << "r = 46.875 puts the Rayleigh peak at 47";
    int beat = 0;
    for (int i = 0; i < 127; ++i) rt.calculateBeatRealTime(1.0, beat);
    EXPECT_EQ(rt.tempoSteps(), 0);
    rt.calculateBeatRealTime(1.0, beat);
    EXPECT_EQ(rt.tempoSteps(), 1) << "the first tempo step comes with the 128th value";
    TempoTrackV2 early(48000, 480);
    early.initRealTime(0);
    for (int i = 0; i < 49; ++i) {
        early.calculateBeatRealTime(i % 50 == 0 ? 10.0 : 0.1, beat);
        EXPECT_EQ(beat, 0) << "warm-up, call " << i + 1;
    }
}

// Offline: pulses every 50 frames give beat periods of 50 and beats 50
// frames apart; 700 values give two columns and 700 tempi.
TEST(TempoTrackV2, OfflinePeriodsAndBeats) {
    std::vector<double> df(700, 0.01);
    for (size_t i = 10; i < df.size(); i += 50) df[i] = 1.0;
    TempoTrackV2 t(44100, 441);
    std::vector<double> bp(df.size(), 0.0), tempi, beats;
    t.calculateBeatPeriod(df, bp, tempi, 120, false);
    EXPECT_EQ(tempi.size(), 700u);
    for (size_t i = 128; i < bp.size(); ++i) ASSERT_EQ(bp[i], bp[699]) << i;
    EXPECT_NEAR(bp[699], 50, 1);
    t.calculateBeats(df, bp, beats, 0.9, 4.0);
    ASSERT_GT(beats.size(), 8u);
    for (size_t i = 1; i < beats.size(); ++i) EXPECT_NEAR(beats[i] - beats[i - 1], 50, 2) << i;
    std::vector<double> none;
    t.calculateBeats(df, {}, none, 0.9, 4.0);
    EXPECT_TRUE(none.empty());
}

// 512 values or fewer form no column: every beat period stays 0 and every
// tempo is 60 x rate / step / 0.
TEST(TempoTrackV2, TooShortASequenceKeepsPeriodsZeroAndTempiInfinite) {
    std::vector<double> df(300, 0.5);
    TempoTrackV2 t(44100, 441);
    std::vector<double> bp(df.size(), 0.0), tempi;
    t.calculateBeatPeriod(df, bp, tempi, 120, false);
    ASSERT_EQ(tempi.size(), 300u);
    for (size_t i = 0; i < bp.size(); ++i) {
        ASSERT_EQ(bp[i], 0) << i;
        ASSERT_TRUE(std::isinf(tempi[i]) && tempi[i] > 0) << i << ": " << tempi[i];
    }
}

TEST(BeatTracker, OfflineFeaturesNeedMoreThanTwoPositiveValues) {
    BeatTracker t;
    ASSERT_TRUE(t.initialise(44100, 1, 512, 1024, 0));
    std::vector<int> beats{7};
    std::vector<double> periods{9};
    t.getRemainingFeatures(beats, periods);
    EXPECT_EQ(beats, std::vector<int>{7});
    EXPECT_EQ(periods, std::vector<double>{9});
}

}  // namespace
