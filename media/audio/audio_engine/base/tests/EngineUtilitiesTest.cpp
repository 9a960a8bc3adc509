#include <gtest/gtest.h>

#include "media/audio/audio_engine/base/EngineUtilities.h"

namespace {

TEST(EngineUtilities, FileDecoderTypes) {
    struct Case {
        const char* path;
        int type;
    } cases[] = {{"HTTPS://x.invalid/a.mp3", 6},
                 {"/assets/tone.aac", 6},
                 {"song.MP3", 1},
                 {"a.wav", 0},
                 {"b.aac", 2},
                 {"c.m4a", 3},
                 {"d.3gp", 5},
                 {"e.mkv", -1},
                 {"noext", -1},
                 {nullptr, -1}};
    for (const auto& c : cases) EXPECT_EQ(ParseFileDecoderType(c.path), c.type) << (c.path ? c.path : "null");
    std::string ext = "keep";
    ParseFileExtension("noext", ext);
    EXPECT_EQ(ext, "keep");
    ParseFileExtension("a.b.WaV", ext);
    EXPECT_EQ(ext, ".wav");
}

TEST(EngineUtilities, FrameHeaders) {
    EXPECT_EQ(ParseTwoByteHeader(0xFBFF), 0);
    EXPECT_EQ(ParseTwoByteHeader(0xFC00), 2);
    EXPECT_EQ(ParseTwoByteHeader(0xFFFF), 1025);
    // ADTS: 44.1 kHz (index 4), stereo, 371-byte frame.
    const uint8_t adts[7] = {
        0xFF, 0xF1, 0x50, 0x80, static_cast<uint8_t>(371 >> 3), static_cast<uint8_t>((371 & 7) << 5), 0xFC};
    int rate = 0, ch = 0, len = 0;
    ASSERT_TRUE(ParseAdtsInfo(adts, rate, ch, len));
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(ch, 2);
    EXPECT_EQ(len, 371);
    const uint8_t bad[7] = {0xFF, 0xE1, 0, 0, 0, 0, 0};
    EXPECT_FALSE(ParseAdtsInfo(bad, rate, ch, len));
}

TEST(EngineUtilities, ContainerCodecIds) {
    EXPECT_EQ(ConvertFlvAudioObjectType(0, 44100, 2), 35);
    EXPECT_EQ(ConvertFlvAudioObjectType(0, 48000, 1), 42);
    EXPECT_EQ(ConvertFlvAudioObjectType(0, 22050, 6), 1);
    EXPECT_EQ(ConvertFlvAudioObjectType(0, 32000, 1), -1);
    EXPECT_EQ(GetDeviceInfo(), "ios device.");
}

}  // namespace
