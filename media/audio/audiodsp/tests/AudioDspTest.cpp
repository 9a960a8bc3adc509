#include <gtest/gtest.h>

#include <vector>

#include "media/audio/audiodsp/include/AudioDsp.h"

namespace {

TEST(AudioDspFactory, UnitNumbersAndTypes) {
    for (int t : {1, 9, -1}) EXPECT_EQ(CreateAudioDSP(static_cast<DSP_TYPES>(t)), nullptr) << t;
    IDSP* eq = CreateAudioDSP(kDspEqualizer);
    ASSERT_NE(eq, nullptr);
    EXPECT_FALSE(eq->GetEnabled());
    EXPECT_FALSE(eq->IsActive());
    eq->SetEnabled(true);
    EXPECT_TRUE(eq->GetEnabled());
    eq->Destroy();
    EXPECT_EQ(CreateEqualizerEx(static_cast<EqualizerExType>(2)), nullptr);
    EXPECT_EQ(CreateMusicDetector(), nullptr);
    EXPECT_EQ(CreateMusicDetector(), nullptr);
    DestroyDsp(nullptr);
}

TEST(AudioDspLibrary, VersionAndFirstLogHook) {
    EXPECT_STREQ(GetAudioDspVersion(), "1.0.0");
    EXPECT_EQ(GetAudioDspVersion(), kZQAudioDspVersion);
    SetDspLogFunction(nullptr);
    EXPECT_EQ(GetDspLogFunction(), nullptr);
    auto first = +[](const char*) {};
    auto second = +[](const char*) {};
    SetDspLogFunction(first);
    SetDspLogFunction(second);
    EXPECT_EQ(GetDspLogFunction(), first);
}

TEST(AudioDspUnit, DisabledUnitAndMissing32BitPathLeaveBlocksAlone) {
    IEqualizer* eq = CreateEqualizer();
    eq->SetGain(3, 12);
    std::vector<short> block(882);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<short>(i * 37);
    auto copy = block;
    eq->Process(block.data(), 441, 44100, 2, 16);
    EXPECT_EQ(block, copy);
    eq->SetEnabled(true);
    std::vector<int> wide(882, 1234);
    EXPECT_EQ(eq->Process(wide.data(), 441, 44100, 2, 16, 15), 441);
    EXPECT_EQ(wide, std::vector<int>(882, 1234));
    eq->Destroy();
}

}  // namespace
