#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "media/audio/audiodsp/include/AudioDsp.h"
#include "media/audio/audiodsp/src/source/NreverbFv3.h"
#include "media/audio/audiodsp/tests/DecayTime.h"

namespace {

std::vector<double> impulseResponse(float reverbTime, float factor, int rate, double seconds) {
    NreverbFv3 rev;
    NreverbFv3Parameter p;
    p.factor = factor;
    p.wet = 0;
    p.dry = -200;
    p.damp1 = p.damp2 = p.damp3 = 0;
    p.reverbTime = reverbTime;
    p.delay = 0;
    rev.SetParameter(p);
    rev.SetEnabled(true);
    const int n = rate / 100;
    std::vector<double> out;
    std::vector<int> block(n);
    for (int b = 0; b < seconds * 100; ++b) {
        std::fill(block.begin(), block.end(), 0);
        if (b == 0) block[0] = 1 << 23;
        rev.Process(block.data(), n, rate, 1, 32, 23);
        for (int v : block) out.push_back(v / 8388608.0);
    }
    return out;
}

TEST(NreverbFv3, ModelAndOverSamplingFromTheFactor) {
    struct Row {
        float factor;
        bool modelA;
        long os;
    } rows[] = {{3.6f, false, 4}, {3.5f, true, 4},  {3.51f, false, 4},
                {4.0f, true, 4},  {5.0f, false, 5}, {0.0f, true, 1}};
    for (auto r : rows) {
        NreverbFv3 rev;
        NreverbFv3Parameter p;
        p.factor = r.factor;
        rev.SetParameter(p);
        EXPECT_EQ(rev.ModelAIsCurrent(), r.modelA) << r.factor;
        EXPECT_EQ(rev.Current().getOSFactor(), r.os) << r.factor;
    }
    NreverbFv3 fresh;
    EXPECT_FALSE(fresh.ModelAIsCurrent());  // the default 3.6
    EXPECT_NEAR(fresh.ModelB().getapfeedback(), 0.3f, 1e-6);
}

TEST(NreverbFv3, SwitchingModelsLeavesTheOtherAsItWas) {
    NreverbFv3 rev;
    NreverbFv3Parameter p;
    p.wet = -12;
    rev.SetParameter(p);  // 3.6: model B
    short x[2] = {0, 0};
    rev.SetEnabled(true);
    rev.Process(x, 1, 44100, 1, 16);
    p.factor = 3.4f;
    p.wet = -6;
    rev.SetParameter(p);
    ASSERT_TRUE(rev.ModelAIsCurrent());
    EXPECT_EQ(rev.ModelA().getSampleRate(), 44100.0f);
    EXPECT_EQ(rev.ModelA().getwet(), -6.0f);
    EXPECT_EQ(rev.ModelB().getwet(), -12.0f);
}

TEST(NreverbFv3, DecayFollowsTheReverberationTime) {
    const double one = SchroederRt60(impulseResponse(1.0f, 1.0f, 48000, 3), 48000);
    const double two = SchroederRt60(impulseResponse(2.0f, 1.0f, 48000, 5), 48000);
    EXPECT_NEAR(one, 1.0, 0.25);
    EXPECT_NEAR(two, 2.0, 0.5);
    EXPECT_NEAR(two / one, 2.0, 0.3);
    // Over-sampled (model B at factor 2.6 -> 3) the time still holds.
    EXPECT_NEAR(SchroederRt60(impulseResponse(1.0f, 2.6f, 16000, 3), 16000), 1.0, 0.25);
}

TEST(NreverbFv3, SixteenBitClampsThirtyTwoBitDoesNot) {
    NreverbFv3 rev;
    NreverbFv3Parameter p;
    p.dry = 20 * std::log10(1.5f);
    p.wet = -200;
    p.factor = 1;
    rev.SetParameter(p);
    rev.SetEnabled(true);
    short x[2] = {32000, -32000};
    rev.Process(x, 2, 48000, 1, 16);
    EXPECT_EQ(x[0], 32767);
    EXPECT_EQ(x[1], -32768);
    int w[2] = {32000, -32000};
    rev.Process(w, 2, 48000, 1, 32, 15);
    EXPECT_NEAR(w[0], 48000, 2);
    EXPECT_NEAR(w[1], -48000, 2);
    EXPECT_EQ(NreverbFv3::LimitInt32(40000), 32767);
}

TEST(NreverbFv3, DisabledAndUnusedSetters) {
    IReverb* rev = CreateReverbEx();
    short x[2] = {1000, 1000};
    EXPECT_EQ(rev->Process(x, 2, 48000, 1, 16), 0);
    EXPECT_EQ(x[0], 1000);
    rev->SetReverbParam(ReverbParam{});
    rev->SetReverbExParam(ReverbExParam{});
    rev->SetPreset(3);
    EXPECT_FALSE(rev->IsActive());
    rev->SetEnabled(true);
    EXPECT_TRUE(rev->IsActive());
    std::vector<short> stereo(960, 1000);
    EXPECT_EQ(rev->Process(stereo.data(), 480, 48000, 2, 16), 480);
    rev->Destroy();
}

}  // namespace
