#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "media/audio/audiocodec/AudioCodec.h"

namespace {

struct FactoryRow {
    uint32_t bit;
    int mode;
    int codecId;
    const char* describe;
};

class CodecFactory : public ::testing::TestWithParam<FactoryRow> {};

TEST_P(CodecFactory, BuildsTheClassOfTheBitAndMode) {
    const FactoryRow& row = GetParam();
    std::unique_ptr<CAudioCodec> codec(
        CreateAudioCodec(static_cast<ZQAudioCodec>(row.bit), static_cast<AudioLibraryCodecMode>(row.mode)));
    ASSERT_NE(codec, nullptr);
    EXPECT_EQ(codec->CodecMode(), row.mode);
    EXPECT_EQ(codec->CodecID(), row.codecId);
    EXPECT_STREQ(codec->CodecDescribe(), row.describe);
    EXPECT_EQ(codec->CodecLevel(), 0);
    EXPECT_TRUE(codec->IsAvailable());
}

INSTANTIATE_TEST_SUITE_P(Bits, CodecFactory,
                         ::testing::Values(FactoryRow{128, 1, 128, "Opus 1.1 Encoder"},
                                           FactoryRow{128, 0, 128, "Opus 1.1 Decoder"},
                                           FactoryRow{1024, 1, 1024, "Opus Common Encoder"},
                                           FactoryRow{1024, 0, 1024, "Opus Common Decoder"}));

TEST(CodecFactoryRefusal, BitsAndModesWithoutACodecGiveNull) {
    // PCM needs no codec; SILK has no library here; 3 is not one bit; mode 2
    // is neither encoder nor decoder.
    EXPECT_EQ(CreateAudioCodec(kCodecPcm, kAudioCodecModeDecoder), nullptr);
    EXPECT_EQ(CreateAudioCodec(kCodecSilk, kAudioCodecModeEncoder), nullptr);
    EXPECT_EQ(CreateAudioCodec(kCodecSilk, kAudioCodecModeDecoder), nullptr);
    EXPECT_EQ(CreateAudioCodec(kCodecSilk, static_cast<AudioLibraryCodecMode>(2)), nullptr);
    EXPECT_EQ(CreateAudioCodec(static_cast<ZQAudioCodec>(3), kAudioCodecModeEncoder), nullptr);
    EXPECT_EQ(CreateAudioCodec(kCodecOpus, static_cast<AudioLibraryCodecMode>(2)), nullptr);
    EXPECT_EQ(CreateAudioCodec(kCodecSpeex, kAudioCodecModeDecoder), nullptr);
    EXPECT_EQ(CreateAudioCodec(kCodecMp3, kAudioCodecModeDecoder), nullptr);
}

TEST(CodecLibrary, VersionAndLogHookKeepTheirFirstValue) {
    EXPECT_STREQ(GetAudioCodecVersion(), "10.1.45-dev.0");
    SetCodecLogFunction(nullptr);
    EXPECT_EQ(GetCodecLogFunction(), nullptr);
    auto first = +[](const char*) {};
    auto second = +[](const char*) {};
    SetCodecLogFunction(first);
    SetCodecLogFunction(second);
    SetCodecLogFunction(nullptr);
    EXPECT_EQ(GetCodecLogFunction(), first);
    EXPECT_STREQ(GetAudioCodecVersion(), "10.1.45-dev.0");
}

TEST(CodecDefaults, NonAacCodecsHaveNoAncillaryDataAndNoDelayAsDecoders) {
    std::unique_ptr<CAudioCodec> dec(CreateAudioCodec(kCodecOpus, kAudioCodecModeDecoder));
    std::unique_ptr<CAudioCodec> enc(CreateAudioCodec(kCodecOpus, kAudioCodecModeEncoder));
    uint8_t* blocks[8];
    int sizes[8], tags[8];
    for (int len : {0, 1, 8, 9}) {
        EXPECT_EQ(dec->GetAncData(blocks, sizes, tags, len), 0);
        EXPECT_EQ(enc->GetAncData(blocks, sizes, tags, len), 0);
    }
    EXPECT_EQ(dec->CodecDelay(), 0);
    EXPECT_EQ(enc->GetDecodedSampleRate(), 0);
    EXPECT_EQ(enc->GetDecodedChannel(), 0);
    EXPECT_EQ(enc->GetEncoderSize(), 0);
}

TEST(FrameHeader, CarriesTheLengthBehindSixSetBits) {
    uint8_t h[2];
    ZQAudio::WriteFrameHeader(h, 0x1AB);
    EXPECT_EQ(h[0], 0xAB);
    EXPECT_EQ(h[1], 0xFD);
    const uint16_t w = ZQAudio::ReadHeaderWord(h);
    EXPECT_TRUE(ZQAudio::IsFrameHeader(w));
    EXPECT_EQ(ZQAudio::HeaderFrameLength(w), 0x1AB);
    EXPECT_FALSE(ZQAudio::IsFrameHeader(0xF8FF));
}

}  // namespace
