// The stream reader target's pool of FFmpeg's large zeroed blocks: a block
// comes back zeroed and only after others have waited, and a stream decoded
// on blocks another stream wrote decodes as it does on fresh ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "media/audio/audiocodec/file/AudioFileStreamDecoder.h"
#include "media/audio/audiocodec/testing/AudioFixtures.h"
#include "testing/TempDir.h"

extern "C" {
#include <libavutil/mem.h>
}

#if defined(__SANITIZE_ADDRESS__)
#define POOL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define POOL_TEST_ASAN 1
#endif
#endif
#ifdef POOL_TEST_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

using audiofixtures::AudioTrack;

// Each test its own size, so that no test sees blocks another returned.
constexpr size_t kBig = 600 << 10;
constexpr size_t kBigToo = 700 << 10;

TEST(LargeBlockPool, AReturnedBlockComesBackZeroedOnlyWhileFourWait) {
    // Four returned blocks wait; the fifth request takes the oldest of them.
    std::vector<void*> returned;
    for (int i = 0; i < 4; ++i) {
        void* b = av_mallocz(kBig);
        ASSERT_NE(b, nullptr);
        for (size_t k = 0; k < kBig; ++k) ASSERT_EQ(static_cast<unsigned char*>(b)[k], 0u);
        std::memset(b, 0xAB, kBig);
        returned.push_back(b);
    }
    // Held at once, none is served twice.
    EXPECT_EQ(std::set<void*>(returned.begin(), returned.end()).size(), 4u);
    for (void* b : returned) av_free(b);
    void* again = av_mallocz(kBig);
    EXPECT_EQ(again, returned.front());
    const auto* bytes = static_cast<const unsigned char*>(again);
    EXPECT_TRUE(std::all_of(bytes, bytes + kBig, [](unsigned char c) { return c == 0; }));
    // Three wait now: the next request is served a block of its own.
    void* fresh = av_mallocz(kBig);
    EXPECT_EQ(std::count(returned.begin(), returned.end(), fresh), 0);
    av_free(fresh);
    av_freep(&again);
    EXPECT_EQ(again, nullptr);
}

TEST(LargeBlockPool, AReturnedBlockIsPoisonedUntilServedAgain) {
#ifdef POOL_TEST_ASAN
    std::vector<void*> returned;
    for (int i = 0; i < 4; ++i) returned.push_back(av_mallocz(kBigToo));
    for (void* b : returned) {
        EXPECT_EQ(__asan_region_is_poisoned(b, kBigToo), nullptr);
        av_free(b);
        // Its first and last byte: a read through a stale pointer stops the run.
        EXPECT_TRUE(__asan_address_is_poisoned(b));
        EXPECT_TRUE(__asan_address_is_poisoned(static_cast<char*>(b) + kBigToo - 1));
    }
    void* again = av_mallocz(kBigToo);
    EXPECT_EQ(again, returned.front());
    EXPECT_EQ(__asan_region_is_poisoned(again, kBigToo), nullptr);
    av_free(again);
#else
    GTEST_SKIP() << "the poisoning is the address sanitizer's";
#endif
}

std::vector<char> decodeAll(const std::vector<uint8_t>& stream) {
    AudioStreamReader reader(44100, 2);
    for (size_t pos = 0; pos < stream.size(); pos += 500)
        reader.push(stream.data() + pos, std::min<size_t>(500, stream.size() - pos));
    reader.push(nullptr, 0);
    std::vector<char> pcm, buf(1764);
    while (reader.pull(buf.data(), 1764) > 0 && !reader.eof()) pcm.insert(pcm.end(), buf.begin(), buf.end());
    for (int i = 0; i < 200 && reader.pull(buf.data(), 1764) > 0; ++i) pcm.insert(pcm.end(), buf.begin(), buf.end());
    return pcm;
}

TEST(LargeBlockPool, AStreamDecodedOnAnotherStreamsBlocksDecodesAsOnFreshOnes) {
    // Two streams of other layouts and tones; each decodes first on fresh
    // blocks, then, rounds later, on blocks the other stream's decoder wrote.
    orvane::testing::TempDir dir("pool");
    audiofixtures::encodeFile((dir / "a.aac").string(), "adts", AV_CODEC_ID_AAC,
                              {AudioTrack{audiofixtures::tone(44100, 44100, 2, 440), 44100, 2}});
    audiofixtures::encodeFile((dir / "b.aac").string(), "adts", AV_CODEC_ID_AAC,
                              {AudioTrack{audiofixtures::tone(22050, 22050, 1, 1000, 0.8), 22050, 1}});
    const auto a = audiofixtures::readFile((dir / "a.aac").string());
    const auto b = audiofixtures::readFile((dir / "b.aac").string());
    const std::vector<char> firstA = decodeAll(a), firstB = decodeAll(b);
    ASSERT_GT(firstA.size(), 44100u * 2 * 2 / 2);
    ASSERT_TRUE(std::any_of(firstA.begin(), firstA.end(), [](char c) { return c != 0 && c != 1; }));
    for (int round = 0; round < 4; ++round) {
        EXPECT_EQ(decodeAll(a), firstA) << "round " << round;
        EXPECT_EQ(decodeAll(b), firstB) << "round " << round;
    }
}

}  // namespace
