// The pitch tracker on sines (440 Hz → note 69, 220 Hz → 57, quiet → -1),
// the first frames before a full window, silence after a tone, the
// estimator's ring and median, the note/pitch conversions, the real
// transforms against direct sums, the transform cache and the Hann window.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <vector>

#include "media/audio/audio_engine/karaoke/pitch/HanningWindow.h"
#include "media/audio/audio_engine/karaoke/pitch/PitchTracker.h"
#include "media/audio/audio_engine/karaoke/pitch/PtAKF.h"
#include "media/audio/audio_engine/karaoke/pitch/RealFFTf.h"

namespace {

std::vector<int16_t> frame(double freq, double amplitude, int index, int rate = 44100) {
    const int n = rate / 50;
    std::vector<int16_t> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[size_t(i)] = int16_t(amplitude * 32767 * std::sin(2 * M_PI * freq * (index * n + i) / rate));
    return v;
}

std::vector<float> notes(IPitchTracker* t, double freq, double amplitude, int frames, int first = 0) {
    std::vector<float> out;
    for (int f = first; f < first + frames; ++f) {
        const auto v = frame(freq, amplitude, f);
        t->InputByte(reinterpret_cast<const char*>(v.data()), unsigned(v.size() * 2));
        out.push_back(t->GetPitchNote());
    }
    return out;
}

struct SineCase {
    double freq;
    float note;
};

class PitchTrackerSine : public ::testing::TestWithParam<SineCase> {};

TEST_P(PitchTrackerSine, FullScaleSineGivesItsNoteFromTheFourthFrame) {
    IPitchTracker* t = IPitchTracker::Create(44100, 882);
    const auto n = notes(t, GetParam().freq, 1.0, 30);
    for (int f = 0; f < 3; ++f) EXPECT_EQ(n[size_t(f)], -1.0f) << "frame " << f << ": no full window yet";
    for (int f = 3; f < 30; ++f) EXPECT_EQ(n[size_t(f)], GetParam().note) << "frame " << f;
    t->Destroy();
}

INSTANTIATE_TEST_SUITE_P(Notes, PitchTrackerSine,
                         ::testing::Values(SineCase{440, 69}, SineCase{220, 57}, SineCase{261.63, 60},
                                           SineCase{880, 81}, SineCase{110, 45}));

TEST(PitchTracker, QuietInputAndSilenceAfterATone) {
    IPitchTracker* quiet = IPitchTracker::Create(44100, 882);
    for (float n : notes(quiet, 440, 0.005, 30)) EXPECT_EQ(n, -1.0f);
    quiet->Destroy();

    IPitchTracker* t = IPitchTracker::Create(44100, 882);
    notes(t, 440, 1.0, 20);
    const auto after = notes(t, 440, 0.0, 20, 20);
    EXPECT_EQ(after.back(), -1.0f);
    int firstQuiet = -1;
    for (size_t i = 0; i < after.size(); ++i)
        if (after[i] == -1.0f) {
            firstQuiet = int(i);
            break;
        }
    ASSERT_GE(firstQuiet, 0);
    for (size_t i = size_t(firstQuiet) + 8; i < after.size(); ++i) EXPECT_EQ(after[i], -1.0f) << i;
    t->Reset();
    EXPECT_EQ(t->GetPitchNote(), -1.0f);
    EXPECT_EQ(t->GetAuxValue(), 0.0f);
    t->Destroy();
}

TEST(PitchTracker, NoteAndPitchConversions) {
    EXPECT_FLOAT_EQ(IPitchTracker::PitchToNote(440), 69.5f);
    EXPECT_EQ(IPitchTracker::PitchToNote(0), -1.0f);
    EXPECT_DOUBLE_EQ(IPitchTracker::NoteToPitch(81), 880.0);
    EXPECT_NEAR(GetFrequencyFromTone(33), 440.0, 0.01);
    EXPECT_EQ(PtAKF_GetNumHalfTones(), 57);
    EXPECT_EQ(PtAKF_GetVolumeThreshold(nullptr), 0.0f);
    PtAKF* e = PtAKF_Create(1024);  // the tables live with the estimators
    EXPECT_NEAR(PtAKF::_SamplesPerPeriodPerTone()[0], 489.25f, 0.01f);
    EXPECT_NEAR(PtAKF::_SamplesPerPeriodPerTone()[60], 15.289f, 0.001f);
    EXPECT_NEAR(PtAKF::_Window()[0], 0.08f, 1e-6f);
    EXPECT_NEAR(PtAKF::_Window()[2047], 1.0f, 1e-5f);
    PtAKF_Free(e);
}

// The shared tables are built with the first estimator and freed with the
// last one; a later estimator builds them anew, with the same values.
TEST(PtAKF, SharedTablesLiveFromTheFirstEstimatorToTheLast) {
    ASSERT_EQ(PtAKF::_InitCount(), 0);
    EXPECT_EQ(PtAKF::_SamplesPerPeriodPerTone(), nullptr);
    PtAKF* a = PtAKF_Create(1024);
    PtAKF* b = PtAKF_Create(1024);
    EXPECT_EQ(PtAKF::_InitCount(), 2);
    ASSERT_NE(PtAKF::_SamplesPerPeriodPerTone(), nullptr);
    const float first = PtAKF::_SamplesPerPeriodPerToneFine()[1];
    PtAKF_Free(a);
    ASSERT_NE(PtAKF::_Window(), nullptr);  // one estimator left
    PtAKF_Free(b);
    EXPECT_EQ(PtAKF::_InitCount(), 0);
    EXPECT_EQ(PtAKF::_SamplesPerPeriodPerTone(), nullptr);
    EXPECT_EQ(PtAKF::_SamplesPerPeriodPerToneFine(), nullptr);
    EXPECT_EQ(PtAKF::_Window(), nullptr);
    PtAKF* c = PtAKF_Create(1024);
    ASSERT_NE(PtAKF::_SamplesPerPeriodPerToneFine(), nullptr);
    EXPECT_EQ(PtAKF::_SamplesPerPeriodPerToneFine()[1], first);
    PtAKF_Free(c);
}

TEST(PtAKF, RingKeepsTheNewest4095AndTheMedianSmooths) {
    PtAKF* e = PtAKF_Create(1024);
    std::vector<int16_t> s(5000, 100);
    PtAKF_InputByte(e, reinterpret_cast<const char*>(s.data()), 5000);
    EXPECT_EQ(e->Available(), 4095u);
    struct Case {
        int a, b, c, expected;
    };
    for (const Case& c : {Case{24, -1, 26, 25}, Case{24, 25, 30, 25}, Case{-1, -1, -1, -1}, Case{-1, 40, -1, 40}}) {
        e->SetHistory(c.a, c.b, c.c);
        EXPECT_EQ(e->_GetSmoothTone(), c.expected) << c.a << " " << c.b << " " << c.c;
    }
    PtAKF_Free(e);
    PtAKF_Free(nullptr);
}

TEST(RealFFT, TransformsMatchDirectSums) {
    constexpr int n = 64;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1, 1);
    std::vector<float> x(n);
    for (float& v : x) v = u(rng);
    std::vector<float> re(n), im(n), back(n), power(n / 2 + 1), akf(n / 2);
    RealFFT(n, x.data(), re.data(), im.data());
    for (int k = 0; k < n; ++k) {
        double r = 0, i = 0;
        for (int j = 0; j < n; ++j) {
            r += x[size_t(j)] * std::cos(2 * M_PI * j * k / n);
            i -= x[size_t(j)] * std::sin(2 * M_PI * j * k / n);
        }
        ASSERT_NEAR(re[size_t(k)], r, 1e-3) << k;
        ASSERT_NEAR(im[size_t(k)], i, 1e-3) << k;
    }
    InverseRealFFT(n, re.data(), im.data(), back.data());
    for (int j = 0; j < n; ++j) ASSERT_NEAR(back[size_t(j)], x[size_t(j)], 1e-5) << j;
    PowerSpectrum(n, x.data(), power.data());
    RealInverseRealFFT(n, power.data(), akf.data());
    for (int m = 0; m < n / 2; ++m) {
        double c = 0;
        for (int j = 0; j < n; ++j) c += double(x[size_t(j)]) * x[size_t((j + m) % n)];
        ASSERT_NEAR(akf[size_t(m)], n * c, 1e-2) << m;
    }
}

TEST(RealFFT, CacheHoldsTenSizesAndBuildsAnEleventhPerCall) {
    CleanupFFT();
    std::vector<FFTParamType*> held;
    for (int b = 2; b < 12; ++b) held.push_back(GetFFT(1 << b));
    EXPECT_EQ(CachedFFTCount(), 10);
    FFTParamType* extra = GetFFT(1 << 13);
    EXPECT_EQ(CachedFFTCount(), 10);
    ReleaseFFT(extra);
    EXPECT_EQ(GetFFT(1 << 5), held[3]) << "a cached size is shared";
    ReleaseFFT(held[3]);
    for (auto* s : held) ReleaseFFT(s);
    CleanupFFT();
    EXPECT_EQ(CachedFFTCount(), 0);
}

// A transform setup whose tables cannot be allocated ends the process with
// status 8 and a line naming the table. The address space is capped in the
// child so that the table of that case, and only it, cannot be had.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
size_t mappedBytes() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    statm >> pages;
    return pages * size_t(sysconf(_SC_PAGESIZE));
}

void initializeWithRoom(int n, size_t room) {
    const rlimit cap{mappedBytes() + room, RLIM_INFINITY};
    setrlimit(RLIMIT_AS, &cap);
    EndFFT(InitializeFFT(n));
    std::exit(0);
}

TEST(RealFFTDeathTest, TableAllocationFailureNamesTheTable) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        int n;
        size_t room;
        const char* text;
    };
    // 2^28 points: the 512 MiB bit-reversal table is the first that cannot
    // be had. 2^24 points: its 32 MiB fit in 48 MiB, the 64 MiB sine table
    // does not.
    const Case cases[] = {{1 << 28, size_t(64) << 20, "Error allocating memory for BitReversed\\.\n"},
                          {1 << 24, size_t(48) << 20, "Error allocating memory for Sine table\\.\n"}};
    for (const Case& c : cases)
        EXPECT_EXIT(initializeWithRoom(c.n, c.room), ::testing::ExitedWithCode(8), c.text) << c.n;
}
#endif

TEST(HanningWindow, SymmetricHalfTable) {
    CHanningWindow w(512);
    EXPECT_FLOAT_EQ(w.ProcessSample(1.0f, 255), 1.0f);
    EXPECT_FLOAT_EQ(w.ProcessSample(1.0f, 256), 1.0f);
    EXPECT_FLOAT_EQ(w.ProcessSample(1.0f, 0), w.ProcessSample(1.0f, 511));
    EXPECT_NEAR(w.ProcessSample(2.0f, 0), 2 * (0.5 - 0.5 * std::cos(2 * M_PI / 512)), 1e-7);
    std::vector<float> b(256, 1.0f);
    EXPECT_FALSE(w.Process(b.data(), 256));
    EXPECT_EQ(b, std::vector<float>(256, 1.0f));
    std::vector<float> full(512, 1.0f);
    EXPECT_TRUE(w.Process(full.data(), 512));
    EXPECT_FLOAT_EQ(full[100], w.ProcessSample(1.0f, 411));
}

}  // namespace
