#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "media/audio/audiodsp/src/source/CReverb.h"
#include "media/audio/audiodsp/tests/DecayTime.h"

namespace {

using reverbb::CReverb;

TEST(CReverb, PresetZeroValues) {
    CReverb r(44100, 2, 1764);
    EXPECT_EQ(r.blockFrames(), 441);
    EXPECT_EQ(r.GetPreset(), 0);
    EXPECT_NEAR(r.roomSize(), 0.3652, 1e-4);
    EXPECT_NEAR(r.roomRoot(), 0.6043, 1e-4);
    EXPECT_FALSE(r.hasLowPass());
    ASSERT_TRUE(r.hasHighPass());
    const double corner = std::exp(std::sqrt(5.0 / 127) * std::log(10000.0)) + 20;
    EXPECT_NEAR(corner, 26.2, 0.05);
    EXPECT_NEAR(r.highPass()->H(static_cast<float>(corner)), 1.0, 0.01);  // a Q of 1 keeps 0 dB at the corner
    EXPECT_NEAR(r.lohiFeedback(), 0.0477, 1e-4);
    EXPECT_EQ(r.GetVolume(), 78);
    EXPECT_EQ(r.GetInputVolume(), 90);
}

TEST(CReverb, CombLengthsWithSpreadFromCombNine) {
    CReverb r(16000, 1, 320);
    r.SetRoomSize(64);
    r.SetType(1);
    EXPECT_EQ(r.combLength(0), 404);
    EXPECT_EQ(r.combLength(8), 404);
    EXPECT_EQ(r.combLength(9), 439);
    r.SetRoomSize(0);  // taken as 64
    EXPECT_FLOAT_EQ(r.roomSize(), 1.0f);
}

TEST(CReverb, PresetNumbersAndInitialDelay) {
    CReverb r(44100, 1, 882);
    r.SetPreset(200);
    EXPECT_EQ(r.GetPreset(), 13);
    // Below 1 ms the delay is negative: no delay line, and the length kept is
    // the delay's floor in samples (-1 ms is -44.1, -0.845 ms is -37.26).
    const struct {
        unsigned char v;
        int length;
    } shortDelays[] = {{0, -45}, {1, -38}};
    for (const auto& c : shortDelays) {
        r.SetIdelay(c.v);
        EXPECT_EQ(r.idelayLength(), c.length) << int(c.v);
    }
    r.SetIdelay(3);
    EXPECT_EQ(r.idelayLength(), 17);
}

TEST(CReverb, WholeBlocksOnlyAndTheConstructionFormat) {
    CReverb r(16000, 1, 320);  // 160 frames
    std::vector<float> x(400, 1000.0f);
    EXPECT_EQ(r.Process(x.data(), 400, 48000, 1, 0), 0);
    EXPECT_EQ(x[0], 1000.0f);
    EXPECT_EQ(r.Process(x.data(), 100, 16000, 1, 0), 1);
    EXPECT_EQ(x[0], 1000.0f);
    EXPECT_EQ(r.Process(x.data(), 400, 16000, 1, 0), 1);
    EXPECT_NEAR(x[0], 900.0f, 1e-3);  // dry 0.9, the wet path still empty
    EXPECT_EQ(x[320], 1000.0f);
    EXPECT_EQ(x[399], 1000.0f);
}

TEST(CReverb, DecayGrowsWithTheTimeParameter) {
    auto rt = [](unsigned char time) {
        CReverb r(44100, 1, 882);
        r.SetPreset(2);
        r.SetTime(time);
        r.SetIdelay(0);
        r.SetInputVolume(0);
        std::vector<double> h;
        for (int b = 0; b < 400; ++b) {
            std::vector<float> x(441, 0.0f);
            if (b == 0) x[0] = 1.0f;
            r.Process(x.data(), 441, 44100, 1, 0);
            h.insert(h.end(), x.begin(), x.end());
        }
        return SchroederRt60(h, 44100);
    };
    const double shortTail = rt(30), longTail = rt(100);
    EXPECT_GT(shortTail, 0.05);
    EXPECT_GT(longTail, 2 * shortTail);
}

TEST(CReverb, StereoPanSplitsTheWetSides) {
    CReverb r(48000, 2, 1920);
    r.SetPan(127);  // all wet to the left
    r.SetInputVolume(0);
    std::vector<float> x(960 * 20, 0.0f);
    x[0] = x[1] = 1.0f;
    for (int b = 0; b < 20; ++b) r.Process(x.data() + 960 * b, 480, 48000, 2, 0);
    double l = 0, rr = 0;
    for (size_t i = 0; i < x.size(); i += 2) l += x[i] * x[i], rr += x[i + 1] * x[i + 1];
    EXPECT_GT(l, 0);
    EXPECT_EQ(rr, 0);
}

}  // namespace
