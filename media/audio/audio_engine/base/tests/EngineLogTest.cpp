#include <gtest/gtest.h>

#include <string>

#include "media/audio/audio_engine/base/AudioTypes.h"
#include "media/audio/audio_engine/base/EngineLog.h"
#include "media/audio/audio_engine/base/testing/EngineLogCapture.h"

namespace {

using audiotest::EngineLogCapture;

TEST(EngineLog, LongLinesAreCutAt1023Characters) {
    auto& cap = EngineLogCapture::instance();
    cap.clear();
    std::string text(2000, 'x');
    OutputDebugInfo("%s", text.c_str());
    auto lines = cap.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), 1023u);
}

static std::vector<std::string>* gSecond = nullptr;
static void secondHook(const char* l) {
    if (gSecond) gSecond->push_back(l);
}

TEST(EngineLog, TheFirstHookStays) {
    auto& cap = EngineLogCapture::instance();
    std::vector<std::string> second;
    gSecond = &second;
    InstallEngineLogHook(&secondHook);
    cap.clear();
    OutputDebugInfo("after %d", 2);
    gSecond = nullptr;
    EXPECT_TRUE(second.empty());
    EXPECT_EQ(cap.count("after 2"), 1);
}

TEST(EngineLog, PlaceStringAndRounding) {
    EXPECT_EQ(GetPlaceString("f", "/a/b/c.cpp", 12), "f:c.cpp:12");
    EXPECT_EQ(GetPlaceString("f", "a\\b\\d.cpp", 3), "f:d.cpp:3");
    EXPECT_EQ(Round(-2.5), -3);
    EXPECT_EQ(Round(0.0), 0);
    EXPECT_EQ(Round(2.5), 3);
    EXPECT_STREQ(GetSdkVersion(), "MAC:10.100.104:525");
}

// The place names the file by what follows its last separator of either
// kind; a path without any separator leaves the name empty.
TEST(EngineLog, APlaceNamesTheFileByItsBaseName) {
    const struct {
        const char* path;
        const char* place;
    } cases[] = {
        {"plain.cpp", "f::3"},
        {"a/b\\c.cpp", "f:c.cpp:3"},
        {"a\\b/c.cpp", "f:c.cpp:3"},
        {"dir/", "f::3"},
    };
    for (const auto& c : cases) EXPECT_EQ(GetPlaceString("f", c.path, 3), c.place) << c.path;
}

TEST(EngineLog, SettableTickReplacesTheClock) {
    audiotest::ManualTick tick;
    tick.set(0xFFFFFFF0u);
    EXPECT_EQ(GetExactTickCount(), 0xFFFFFFF0u);
    tick.advance(0x20);
    EXPECT_EQ(GetExactTickCount(), 0x10u);  // wraps
}

TEST(EngineLog, SampleHelpers) {
    int16_t pcm[11] = {0, 7, 7, 7, 7, -300, 7, 7, 7, 7, 200};
    EXPECT_EQ(QuickCalcEnergy(pcm, 11), 300u);  // indices 0, 5, 10
    EXPECT_EQ(QuickCalcEnergy(pcm, 0), 0xFFFFFFFFu);
    EXPECT_FALSE(IsAllZeroInRecordedData(pcm, 11));
    EXPECT_TRUE(IsAllZeroInRecordedData(pcm, 1));
    EXPECT_TRUE(IsAllZeroInRecordedData(pcm, 0));
    float f[3] = {1.5f, -1.0f, 0.5f};
    int16_t out[3];
    EXPECT_EQ(ConvertFloatTo16Bit(f, out, 12), 6u);
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], -32768);
    EXPECT_EQ(out[2], 16384);
}

TEST(AudioTypes, NamesAndFormats) {
    EXPECT_STREQ(FeatureString(static_cast<AudioEngineFeature_t>(3)), "LiveBroadcast");
    EXPECT_STREQ(FeatureString(static_cast<AudioEngineFeature_t>(-1)), "Error");
    EXPECT_STREQ(StringFromAudioCodec(2048), "None");
    EXPECT_STREQ(StringFromAudioCodec(1024), "Opus Common");
    EXPECT_STREQ(StringFromRawCodecId(52), "Opus common");
    EXPECT_STREQ(StringFromRawCodecId(7), "None");
    AudioStreamFormat f = FormatFromRawCodecId(55);
    EXPECT_EQ(f.codecType, 2048);
    EXPECT_EQ(f.sampleRate, 44100);
    EXPECT_EQ(f.channel, 2);
    EXPECT_EQ(f.bitRate, 24000);
    EXPECT_EQ(f.frameSize, 2048);
    EXPECT_EQ(f.profile, 29);
    EXPECT_EQ(f.codecId, 55);
    AudioStreamFormat u = FormatFromRawCodecId(999);
    EXPECT_EQ(u.codecType, 32);
    EXPECT_EQ(u.codecId, -1);
}

// The two further codec parameters of a wire format: 41 and 4 mark AMR-WB,
// 2 "Eaac+" and 4 the 24 kHz SILK; every other format, the unknown one
// included, has 0 and 1.
TEST(AudioTypes, TheFurtherCodecParametersOfEachWireFormat) {
    const struct {
        int id;
        int32_t first, second;
    } cases[] = {{1, 0, 2}, {3, 41, 4}, {22, 0, 4}, {2, 0, 1}, {35, 0, 1}, {52, 0, 1}, {999, 0, 1}};
    for (const auto& c : cases) {
        const AudioStreamFormat f = FormatFromRawCodecId(c.id);
        EXPECT_EQ(f.codecParam1, c.first) << c.id;
        EXPECT_EQ(f.codecParam2, c.second) << c.id;
    }
}

}  // namespace
