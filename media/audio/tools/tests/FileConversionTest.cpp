#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "media/audio/audiocodec/testing/AudioFixtures.h"
#include "media/audio/audiocodec/tests/CodecTestKit.h"
#include "media/audio/tools/FileConversion.h"
#include "testing/TempDir.h"

namespace {

using audiofixtures::AudioTrack;

TEST(TransAudioFileToWav, WholeFileOrAPrefixAsWav) {
    orvane::testing::TempDir dir("conversion");
    const auto pcm = audiofixtures::tone(44100 * 3, 44100, 2, 440);
    audiofixtures::writeWav((dir / "in.wav").string(), pcm, 44100, 2);
    const std::string out = (dir / "out.wav").string();
    ASSERT_TRUE(TransAudioFileToWav((dir / "in.wav").c_str(), out.c_str(), -1));
    auto bytes = audiofixtures::readFile(out);
    ASSERT_EQ(bytes.size(), 44u + 529200);
    uint32_t dataSize = 0;
    std::memcpy(&dataSize, bytes.data() + 40, 4);
    EXPECT_EQ(dataSize, 529200u);
    EXPECT_EQ(std::memcmp(bytes.data() + 44, pcm.data(), 529200), 0);
    const std::string shortOut = (dir / "short.wav").string();
    ASSERT_TRUE(TransAudioFileToWav((dir / "in.wav").c_str(), shortOut.c_str(), 1000));
    EXPECT_EQ(audiofixtures::readFile(shortOut).size(), 44u + 176400);
    const std::string none = (dir / "none.wav").string();
    EXPECT_FALSE(TransAudioFileToWav((dir / "in.wav").c_str(), none.c_str(), 4000));
    EXPECT_TRUE(audiofixtures::readFile(none).empty());
    EXPECT_FALSE(TransAudioFileToWav("/assets/speaker_test.aac", none.c_str(), -1));
    EXPECT_EQ(GetAudioFileTime((dir / "in.wav").c_str()), 3000u);
    EXPECT_EQ(GetAudioFileTime((dir / "in.xyz").c_str()), 0u);
    EXPECT_EQ(GetAudioFileTime("/assets/speaker_test.aac"), 0u);
}

// The data holds the integer part of the duration's byte count, even where
// that ends inside a sample frame (7 ms of 22,050 Hz stereo is 617.4 bytes;
// 20 ms of 11,025 Hz mono is 441): every whole frame in its place.
TEST(TransAudioFileToWav, ThePcmIsTheIntegerPartOfTheDurationsBytes) {
    struct Row {
        int rate, channels, ms;
        uint32_t bytes;
    };
    for (const Row r : {Row{22050, 2, 7, 617}, Row{11025, 1, 20, 441}, Row{44100, 1, 10, 882}}) {
        SCOPED_TRACE(r.rate);
        orvane::testing::TempDir dir("conversion");
        const auto pcm = audiofixtures::tone(r.rate, r.rate, r.channels, 440);
        audiofixtures::writeWav((dir / "in.wav").string(), pcm, r.rate, r.channels);
        const std::string out = (dir / "out.wav").string();
        ASSERT_TRUE(TransAudioFileToWav((dir / "in.wav").c_str(), out.c_str(), r.ms));
        const auto bytes = audiofixtures::readFile(out);
        ASSERT_EQ(bytes.size(), 44u + r.bytes);
        uint32_t dataSize = 0;
        std::memcpy(&dataSize, bytes.data() + 40, 4);
        EXPECT_EQ(dataSize, r.bytes);
        const uint32_t whole = r.bytes - r.bytes % (2u * r.channels);
        EXPECT_EQ(std::memcmp(bytes.data() + 44, pcm.data(), whole), 0);
    }
}

// ADTS frames of 1024 samples at 8 kHz: (frames) from the output.
int adtsFrames(const std::string& s) {
    int n = 0;
    for (size_t pos = 0; pos + 7 <= s.size();) {
        const auto* p = reinterpret_cast<const uint8_t*>(s.data() + pos);
        if (p[0] != 0xFF) return -1;
        pos += ((p[3] & 3) << 11) | (p[4] << 3) | (p[5] >> 5);
        ++n;
    }
    return n;
}

TEST(TransPCM2AAC, EncodesEverySampleAt8kMono) {
    // One second at 16 kHz: 100 blocks become 8000 samples, about 7.8 frames:
    // eight frames (the last padded) and the two the encoder's look-ahead
    // still holds.
    const auto pcm = audiofixtures::tone(16000, 16000, 1, 400);
    std::string out = "prefix";
    const int n = TransPCM2AAC(reinterpret_cast<const char*>(pcm.data()), 32000, 16000, 1, out);
    EXPECT_EQ(n, static_cast<int>(out.size()));
    EXPECT_EQ(out.substr(0, 6), "prefix");
    EXPECT_EQ(adtsFrames(out.substr(6)), 10);
    // Exactly one frame at 8 kHz mono: that frame and the held two.
    const auto one = audiofixtures::tone(1024, 8000, 1, 400);
    std::string single;
    TransPCM2AAC(reinterpret_cast<const char*>(one.data()), 2048, 8000, 1, single);
    EXPECT_EQ(adtsFrames(single), 3);
    std::string empty;
    EXPECT_EQ(TransPCM2AAC(nullptr, 0, 8000, 1, empty), 0);
}

// The stream keeps the input's end: decoded (FFmpeg's own decoder, which
// holds nothing back), the last 100 ms of the input, a 1 kHz tone after
// speech, are there at their level once the codec's delay is allowed for.
// One silent frame after the input used to leave ~250 ms of it inside the
// encoder.
TEST(TransPCM2AAC, TheLast100msOfTheInputAreInTheDecodedStream) {
    struct Row {
        int rate, channels;
    };
    // 22,050 and 11,025 Hz have no whole number of samples in 10 ms.
    for (const Row r :
         {Row{8000, 1}, Row{16000, 1}, Row{48000, 2}, Row{22050, 1}, Row{22050, 2}, Row{11025, 1}, Row{44100, 2}}) {
        SCOPED_TRACE(r.rate);
        const size_t frames = static_cast<size_t>(r.rate) * 13 / 10;  // 1.3 s, no whole number of AAC frames
        auto pcm = codectest::speech(frames, r.rate, r.channels);
        const size_t toneFrom = frames - r.rate / 10;
        for (size_t i = toneFrom; i < frames; ++i)
            for (int c = 0; c < r.channels; ++c)
                pcm[i * r.channels + c] =
                    static_cast<int16_t>(std::lround(8000 * std::sin(2 * M_PI * 1000.0 * i / r.rate)));
        std::string aac;
        ASSERT_GT(TransPCM2AAC(reinterpret_cast<const char*>(pcm.data()), static_cast<int>(pcm.size() * 2), r.rate,
                               r.channels, aac),
                  0);
        codectest::FfmpegDecoder dec(AV_CODEC_ID_AAC, 8000, 1);
        std::vector<int16_t> out;
        for (size_t pos = 0; pos + 7 <= aac.size();) {
            const auto* p = reinterpret_cast<const uint8_t*>(aac.data() + pos);
            const size_t len = ((p[3] & 3) << 11) | (p[4] << 3) | (p[5] >> 5);
            ASSERT_GE(len, 7u);
            ASSERT_LE(pos + len, aac.size());
            ASSERT_TRUE(dec.decode(p, len, out));
            pos += len;
        }
        // The input as the encoder saw it, for the delay: first channel, the
        // sample at or before each 8 kHz instant.
        const size_t end = frames * 8000 / static_cast<size_t>(r.rate);
        std::vector<int16_t> ref;
        for (size_t i = 0; i < end; ++i) ref.push_back(pcm[(i * static_cast<size_t>(r.rate) / 8000) * r.channels]);
        const int delay = codectest::bestDelay(ref, out, 1, 4096);
        ASSERT_GE(out.size(), end + delay) << "the decoded stream stops before the input's end";
        double e = 0;
        for (size_t i = end - 800; i < end; ++i) e += double(out[i + delay]) * out[i + delay];
        const double rmsDb = 10 * std::log10(e / 800 / (8000.0 * 8000.0 / 2));
        EXPECT_NEAR(rmsDb, 0, 2) << "the last 100 ms (a 1 kHz tone) at its level";
        EXPECT_NEAR(audiofixtures::dominantHz(out.data() + delay + end - 512, 512, 1, 8000), 1000, 20);
    }
}

}  // namespace
