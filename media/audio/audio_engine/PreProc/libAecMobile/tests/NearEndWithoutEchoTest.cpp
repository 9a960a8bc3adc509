// A near end that holds no echo at all, in bursts, against a far end that
// plays a tone (a headset, or a loudspeaker the microphone does not hear):
// what the canceller and its suppressor send should keep every burst whole.
// The far end's bursts overlap the near end's at a beat of 6 s, so the rows
// cover double talk and near end alone.
//
// They do not all keep it. With no echo the delay estimate never settles,
// every move of it restarts the block filter, and in its fixed-step phase the
// filter learns the talker who speaks while the far end plays; its echo
// estimate then carries his voice, and the noise suppressor that takes out
// what the estimate calls echo takes out part of his bursts with it. Nothing
// in the filter tells an echo it cannot predict yet from no echo at all. The
// rows that fall short hold the figures the chain reaches, so that it gets no
// worse, and each row prints its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "media/audio/audio_engine/PreProc/libAecMobile/AecMobile.h"

namespace {

constexpr int kRate = 16000, kFrame = 160;

// The tone's amplitude in one 10 ms window.
double ToneLevel(const int16_t* x, double hz) {
    const double c = 2 * std::cos(2 * M_PI * hz / kRate);
    double s1 = 0, s2 = 0;
    for (int i = 0; i < kFrame; ++i) {
        const double s = x[i] + c * s1 - s2;
        s2 = s1, s1 = s;
    }
    return std::sqrt(s1 * s1 + s2 * s2 - c * s1 * s2) * 2 / kFrame;
}

struct Case {
    const char* name;
    int aecOn, nsOn;
    int nonLinear;    // the canceller's non-linear stage after its filter
    double farLevel;  // the far end's tone, full scale 1
    // At most this many ms of the 6120 inside the bursts lost, and no hole
    // longer than this; the goal is none lost and no hole over 20 ms.
    int maxLostMs, maxHoleMs;
};

class NearEndWithoutEcho : public testing::TestWithParam<Case> {};

TEST_P(NearEndWithoutEcho, BurstsPassWhileTheFarEndPlaysATone) {
    const Case& c = GetParam();
    int32_t err = 0;
    Aecm_aec_t* inst = AecMobile_Creat(&err);
    ASSERT_NE(inst, nullptr);
    ASSERT_EQ(AecMobile_Init(inst, kRate, kRate, kRate), 0);
    AecMobile_SetAecNewOn(inst, c.nonLinear);
    // 400 ms of 800 Hz every 1.2 s far away; 400 ms of 1500 Hz every second near.
    constexpr int kSeconds = 20, n = kSeconds * kRate;
    constexpr double kNear = 1638;
    std::vector<int16_t> far(n), near(n), out(n);
    for (int i = 0; i < n; ++i) {
        const int ms = i * 1000 / kRate;
        far[i] =
            ms % 1200 < 400 ? static_cast<int16_t>(c.farLevel * 32767 * std::sin(2 * M_PI * 800.0 * i / kRate)) : 0;
        near[i] = ms % 1000 < 400 ? static_cast<int16_t>(kNear * std::sin(2 * M_PI * 1500.0 * i / kRate)) : 0;
    }
    int16_t count = 0;
    for (int f = 0; f < n / kFrame; ++f) {
        ASSERT_EQ(AecMobile_BufferFarend(inst, far.data() + f * kFrame, kFrame), 0);
        ASSERT_EQ(AecMobile_Process(inst, near.data() + f * kFrame, kFrame, out.data() + f * kFrame, nullptr, nullptr,
                                    &count, nullptr, c.aecOn, c.nsOn),
                  0);
    }
    EXPECT_EQ(AecMobile_Free(inst), 0);
    // From 2 s on, the windows inside each burst (clear of its first and last
    // 30 ms, which hold the canceller's 6 ms lag and the suppressor's ramps):
    // a run of windows under half the burst's level is a hole.
    int longest = 0, run = 0, lost = 0, inside = 0;
    for (int w = 200; w < n / kFrame; ++w) {
        const int ms = w * 10 % 1000;
        if (ms < 30 || ms >= 370) {
            run = 0;
            continue;
        }
        ++inside;
        if (ToneLevel(out.data() + w * kFrame, 1500) < kNear / 2) {
            ++lost;
            longest = std::max(longest, 10 * ++run);
        } else {
            run = 0;
        }
    }
    ASSERT_EQ(10 * inside, 6120);
    std::printf("%s: %d of %d ms inside the bursts lost (%.1f %%), longest hole %d ms\n", c.name, 10 * lost,
                10 * inside, 100.0 * lost / inside, longest);
    EXPECT_LE(10 * lost, c.maxLostMs);
    EXPECT_LE(longest, std::max(c.maxHoleMs, 20));
}

// name, canceller, suppressor, non-linear stage, far level, lost ms, longest hole
INSTANTIATE_TEST_SUITE_P(
    Stages, NearEndWithoutEcho,
    testing::Values(Case{"Canceller", 1, 0, 0, 0.1, 0, 20}, Case{"Suppressor", 0, 1, 0, 0.1, 0, 20},
                    Case{"BothFarEndSilent", 1, 1, 0, 0, 0, 20}, Case{"BothFarEndQuiet", 1, 1, 0, 0.01, 120, 80},
                    // A meeting's setting: the canceller and its noise suppressor.
                    Case{"Both", 1, 1, 0, 0.1, 2610, 240}, Case{"BothFarEndLoud", 1, 1, 0, 0.5, 2530, 280},
                    // The other setting: the non-linear stage in place of the
                    // suppressor, which takes the 400 ms after every move for
                    // echo only unless the near end is plainly active.
                    Case{"NonLinearStage", 1, 0, 1, 0.1, 1820, 260}),
    [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
