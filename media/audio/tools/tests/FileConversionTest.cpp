#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/audio/audiocodec/testing/AudioFixtures.h"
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
  // eight frames (the last padded) and one more that empties the encoder.
  const auto pcm = audiofixtures::tone(16000, 16000, 1, 400);
  std::string out = "prefix";
  const int n = TransPCM2AAC(reinterpret_cast<const char*>(pcm.data()), 32000, 16000, 1, out);
  EXPECT_EQ(n, static_cast<int>(out.size()));
  EXPECT_EQ(out.substr(0, 6), "prefix");
  EXPECT_EQ(adtsFrames(out.substr(6)), 9);
  // Exactly one frame at 8 kHz mono: that frame and the flush.
  const auto one = audiofixtures::tone(1024, 8000, 1, 400);
  std::string single;
  TransPCM2AAC(reinterpret_cast<const char*>(one.data()), 2048, 8000, 1, single);
  EXPECT_EQ(adtsFrames(single), 2);
  std::string empty;
  EXPECT_EQ(TransPCM2AAC(nullptr, 0, 8000, 1, empty), 0);
}

}  // namespace
