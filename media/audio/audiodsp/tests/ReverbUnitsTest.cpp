#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "media/audio/audiodsp/include/AudioDsp.h"
#include "media/audio/audiodsp/src/source/CAudioReverb.h"
#include "media/audio/audiodsp/src/source/CReverbEx.h"
#include "media/audio/audiodsp/src/source/EReverbEx.h"
#include "media/audio/audiodsp/tests/DecayTime.h"

namespace {

TEST(CAudioReverb, RunsWithItsCreationValuesUntilToldOtherwise) {
    CAudioReverb r;
    short x[160] = {};
    EXPECT_EQ(r.Process(x, 160, 16000, 1, 16), 0);  // disabled
    EXPECT_FALSE(r.IsActive());
    r.SetEnabled(true);
    EXPECT_EQ(r.Process(x, 160, 16000, 1, 16), 160);
    ASSERT_TRUE(r.IsActive());
    EXPECT_EQ(r.Instance()->roomsize, 50.0f);
    EXPECT_EQ(r.Instance()->revtime, 7.0f);
    EXPECT_EQ(r.DryFactor(), 1.0f);
    ReverbParam p;
    p.roomsize = 0;  // equal to the initial last-applied value: never passed on
    p.revtime = 2;
    p.earlylevel = -95;
    p.drylevel = -90;
    r.SetReverbParam(p);
    r.Process(x, 160, 16000, 1, 16);
    EXPECT_EQ(r.Instance()->roomsize, 50.0f);
    EXPECT_EQ(r.Instance()->revtime, 2.0f);
    EXPECT_EQ(r.Instance()->earlylevel, 0.0f);
    EXPECT_EQ(r.DryFactor(), 0.0f);
    int wide[4] = {5, 6, 7, 8};
    EXPECT_EQ(r.Process(wide, 4, 16000, 1, 32, 15), 4);
    EXPECT_EQ(wide[0], 5);
}

TEST(GVerb, RoomSizeFloorAndDecayByReverbTime) {
    ty_gverb* g = gverb_new(48000, 600, 50, 1, 0.5f, 15, 0.5f, 0.5f, 0.5f);
    for (float v : {1.0f, 0.3f, -4.0f, std::numeric_limits<float>::quiet_NaN()}) {
        gverb_set_roomsize(g, v);
        EXPECT_EQ(g->roomsize, 1.0f);
    }
    gverb_free(g);
    auto rt = [](float revtime) {
        ty_gverb* v = gverb_new(16000, 600, 30, revtime, 0.0f, 15, 1.0f, 0.0f, 1.0f);
        std::vector<double> h;
        for (int b = 0; b < 500; ++b) {
            std::vector<short> x(160, 0);
            if (b == 0) x[0] = 30000;
            gverb_process_new_c(v, x.data(), 160, 0);
            h.insert(h.end(), x.begin(), x.end());
        }
        gverb_free(v);
        return SchroederRt60(h, 16000);
    };
    const double one = rt(1.0f), two = rt(2.0f);
    EXPECT_NEAR(one, 1.0, 0.35);
    EXPECT_NEAR(two / one, 2.0, 0.5);
}

TEST(GVerb, SampleConversions) {
    const short s[3] = {-32768, 16384, 1};
    float f[3];
    Convert16bitToFloat(s, f, 6);
    EXPECT_EQ(f[0], -1.0f);
    EXPECT_EQ(f[1], 0.5f);
    const float g[3] = {1.5f, -1.5f, 0.49999f / 32768};
    short o[3];
    ConvertFloatTo16bit(g, o, 12);
    EXPECT_EQ(o[0], 32767);
    EXPECT_EQ(o[1], -32768);
    EXPECT_EQ(o[2], 0);
}

TEST(EReverbEx, WholeTenMillisecondBlocksOnly) {
    IReverb* r = CreateEReverbEx();
    r->SetPreset(1);  // "Vocal II": dry -1 dB, no pre-delay
    r->SetEnabled(true);
    std::vector<short> x(500, 1000);
    EXPECT_EQ(r->Process(x.data(), 500, 44100, 1, 16), 0);
    EXPECT_TRUE(r->IsActive());
    EXPECT_EQ(x[0], 891);     // dry -1 dB; the wet path has not filled yet
    EXPECT_EQ(x[441], 1000);  // the last 59 frames untouched
    EXPECT_EQ(x[499], 1000);
    std::vector<int> w(160, 1000);
    r->Process(w.data(), 160, 16000, 1, 32, 15);
    EXPECT_NE(w[159], 1000);
    r->Destroy();
}

TEST(EReverbEx, VeryLowDryGainMeansWetOnlyAndFlushKeepsTheChoice) {
    EReverbEx r;
    r.SetEnabled(true);
    ReverbExParam p{60, 10, 50, 50, 100, 100, -3, -30, 80};
    r.SetReverbExParam(p);
    std::vector<short> x(160, 1000);
    r.Process(x.data(), 160, 16000, 1, 16);
    ASSERT_NE(r.Reverb(), nullptr);
    EXPECT_TRUE(r.Reverb()->params().wetOnly);
    EXPECT_EQ(r.Reverb()->params().dryGain, 0);
    r.Flush();
    EXPECT_TRUE(r.Reverb()->params().wetOnly);
    EXPECT_EQ(r.Reverb()->params().roomSize, 60);
    r.SetPreset(8);
    r.Flush();
    EXPECT_EQ(r.Reverb()->params().reverberance, 90);
    EXPECT_FALSE(r.Reverb()->params().wetOnly);
}

TEST(CReverbEx, PresetAndBlocks) {
    CReverbEx r;
    r.SetPreset(7);
    r.SetEnabled(true);
    std::vector<short> x(500, 1000);
    EXPECT_EQ(r.Process(x.data(), 500, 44100, 1, 16), 0);
    ASSERT_NE(r.Reverb(), nullptr);
    EXPECT_EQ(r.Reverb()->GetPreset(), 7);
    EXPECT_EQ(x[0], 900);  // dry 0.9 while the wet path fills
    EXPECT_EQ(x[499], 1000);
    int wide[2] = {3, 4};
    EXPECT_EQ(r.Process(wide, 2, 44100, 1, 32, 15), 2);
    EXPECT_EQ(wide[1], 4);
    r.SetPreset(300);  // low 8 bits: 44, above 12 -> 13
    EXPECT_EQ(r.Reverb()->GetPreset(), 13);
}

// A rate below 100 Hz has no 10 ms block and a GVerb that small has
// diffusers of no length: each unit must come back (in a child process, so a
// crash fails only this test), the block-based ones leaving the block as it was.
TEST(ReverbUnits, RatesWithoutATenMillisecondBlockAreSurvived) {
    struct Row {
        DSP_TYPES type;
        int rate;
        bool untouched;
    };
    for (const Row& row : {Row{kDspEReverbEx, 0, true}, Row{kDspEReverbEx, 50, true}, Row{kDspCReverbEx, 0, true},
                           Row{kDspCReverbEx, 50, true}, Row{kDspReverb, 50, false}, Row{kDspReverb, 0, false}}) {
        SCOPED_TRACE(testing::Message() << "unit " << row.type << " at " << row.rate << " Hz");
        EXPECT_EXIT(
            {
                IDSP* u = CreateAudioDSP(row.type);
                u->SetEnabled(true);
                std::vector<short> x(160, 1000);
                u->Process(x.data(), 160, row.rate, 1, 16);
                u->Destroy();
                std::exit(row.untouched && x != std::vector<short>(160, 1000) ? 1 : 0);
            },
            testing::ExitedWithCode(0), "");
    }
}

TEST(ReverbFactory, UnitNumbers) {
    for (DSP_TYPES t : {kDspReverb, kDspCReverbEx, kDspEReverbEx}) {
        IDSP* u = CreateAudioDSP(t);
        ASSERT_NE(u, nullptr) << t;
        EXPECT_FALSE(u->GetEnabled());
        EXPECT_FALSE(u->IsActive());
        u->Destroy();
    }
    IReverb* r = CreateReverb();
    r->Destroy();
    IReverb* c = CreateCReverbEx();
    c->Destroy();
}

}  // namespace
