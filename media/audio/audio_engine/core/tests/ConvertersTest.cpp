// The Speex converter and the pushed PCM blocks.

#include <gtest/gtest.h>

#include <cstring>

#include "media/audio/audio_engine/core/AudioPushBlockList.h"
#include "media/audio/audio_engine/core/SpeexConvert.h"

namespace {

std::string pcm(std::initializer_list<int16_t> samples) {
    std::string s(samples.size() * 2, '\0');
    std::memcpy(s.data(), samples.begin(), s.size());
    return s;
}

std::vector<int16_t> samples(const std::string& s) {
    std::vector<int16_t> v(s.size() / 2);
    std::memcpy(v.data(), s.data(), v.size() * 2);
    return v;
}

TEST(SpeexConvertTest, ChannelChangesAtTheSameRate) {
    std::unique_ptr<ISpeexConvert> down(ISpeexConvert::Create(44100, 44100, 2, 1));
    std::string out;
    ASSERT_TRUE(down->Process(pcm({-3, -4, 10, 20}).data(), 8, out));
    EXPECT_EQ(samples(out), (std::vector<int16_t>{-3, 15}));
    std::unique_ptr<ISpeexConvert> up(ISpeexConvert::Create(16000, 16000, 1, 2));
    out.clear();
    ASSERT_TRUE(up->Process(pcm({5, -6}).data(), 4, out));
    EXPECT_EQ(samples(out), (std::vector<int16_t>{5, 5, -6, -6}));
    std::unique_ptr<ISpeexConvert> same(ISpeexConvert::Create(16000, 16000, 1, 1));
    out.clear();
    ASSERT_TRUE(same->Process(pcm({1, 2, 3}).data(), 6, out));
    EXPECT_EQ(samples(out), (std::vector<int16_t>{1, 2, 3}));
    EXPECT_FALSE(same->IsFormatChange(16000, 1));
    EXPECT_TRUE(same->IsFormatChange(16000, 2));
}

TEST(SpeexConvertTest, ResamplingConsumesWholeBlocksInEveryLayout) {
    struct Case {
        int srcRate, dstRate, srcCh, dstCh;
    } cases[] = {{48000, 16000, 1, 1}, {48000, 16000, 2, 2}, {48000, 44100, 2, 1}, {16000, 48000, 1, 2}};
    for (const Case& c : cases) {
        std::unique_ptr<ISpeexConvert> conv(ISpeexConvert::Create(c.srcRate, c.dstRate, c.srcCh, c.dstCh));
        const size_t in = static_cast<size_t>(c.srcRate / 100 * c.srcCh);
        std::string block(in * 2, '\0');
        size_t total = 0;
        for (int i = 0; i < 50; ++i) {
            std::string out;
            ASSERT_TRUE(conv->Process(block.data(), static_cast<int>(block.size()), out));
            total += out.size();
        }
        // Half a second in, about half a second out (less the filter's delay).
        const double expected = 0.5 * c.dstRate * c.dstCh * 2;
        EXPECT_NEAR(static_cast<double>(total), expected, expected * 0.05) << c.srcRate << "->" << c.dstRate;
    }
}

// The raw form writes the whole result and stores its length: the number in
// dstBytes on entry is not a limit (callers size dst by the conversion).
TEST(SpeexConvertTest, TheRawFormWritesTheWholeResultAndItsLength) {
    struct Case {
        int srcRate, dstRate, srcCh, dstCh;
        int lengthOnEntry;
        bool produced;
    } cases[] = {
        {16000, 16000, 1, 2, 0, true},    // doubled at the same rate
        {16000, 16000, 1, 2, 4, true},    // a short stated length does not cut it
        {48000, 16000, 2, 2, -1, true},   // resampled
        {48000, 16000, 2, 3, 999, false}  // no such layout: nothing, 0 bytes
    };
    for (const Case& c : cases) {
        std::unique_ptr<ISpeexConvert> conv(ISpeexConvert::Create(c.srcRate, c.dstRate, c.srcCh, c.dstCh));
        std::unique_ptr<ISpeexConvert> reference(ISpeexConvert::Create(c.srcRate, c.dstRate, c.srcCh, c.dstCh));
        std::string in(960 * 2 * 2, '\0');
        for (size_t i = 0; i < in.size() / 2; ++i) reinterpret_cast<int16_t*>(in.data())[i] = int16_t(i * 37);
        std::string expected;
        reference->Process(in.data(), static_cast<int>(in.size()), expected);
        std::vector<char> dst(8192, '-');
        int length = c.lengthOnEntry;
        EXPECT_EQ(conv->Process(in.data(), static_cast<int>(in.size()), dst.data(), &length), c.produced);
        ASSERT_EQ(length, static_cast<int>(expected.size())) << c.srcRate << "->" << c.dstRate;
        EXPECT_EQ(c.produced, length > 0);
        EXPECT_EQ(std::string(dst.data(), expected.size()), expected);
        EXPECT_EQ(dst[expected.size()], '-');
    }
}

TEST(PushBlockTest, BlocksCarryTimestampsDerivedFromWhatIsPending) {
    CAudioPushBlock b(1, 44100, 2, 4096);
    EXPECT_EQ(b.BlockDuration(), 23u);
    std::string ten(10000, '\1');
    EXPECT_EQ(b.Push(ten.data(), 10000, 500, 0, kVadActive), 1808u);
    EXPECT_EQ(b.FrameSize(), 2u);
    std::string three(3000, '\2');
    EXPECT_EQ(b.Push(three.data(), 3000, 500, 0, kVadActive), 712u);
    ASSERT_EQ(b.FrameSize(), 3u);
    std::vector<char> out(4096);
    uint32_t ts = 0;
    ASSERT_TRUE(b.Get(out.data(), 4096, 0, ts));
    EXPECT_EQ(ts, 500u);
    ASSERT_TRUE(b.Get(out.data(), 4096, 0, ts));
    EXPECT_EQ(ts, 523u);
    ASSERT_TRUE(b.Get(out.data(), 4096, 0, ts));
    EXPECT_EQ(ts, 473u);
    EXPECT_FALSE(b.Get(out.data(), 4096, 0, ts));
    EXPECT_EQ(ts, 0u);
}

// The list keeps what a source pushed until it is drawn: it is its drawer
// (the frame packer) that keeps the queues short.
TEST(PushBlockTest, EveryBlockStaysUntilItIsDrawn) {
    CAudioPushBlock b(1, 44100, 2, 1764);
    std::string block(1764, '\1');
    for (uint32_t i = 0; i < 300; ++i) b.Push(block.data(), 1764, 1000 + 10 * i, 0, kVadActive);
    EXPECT_EQ(b.FrameSize(), 300u);
    std::vector<char> out(1764);
    uint32_t ts = 0;
    ASSERT_TRUE(b.Get(out.data(), 1764, 0, ts));
    EXPECT_EQ(ts, 1000u);
}

// The room the caller states bounds the copy: a block longer than it would
// be written past the end of the caller's buffer.
TEST(PushBlockTest, GetCopiesNoMoreThanTheRoomGiven) {
    CAudioPushBlock b(1, 8000, 1, 8);
    const std::string block("ABCDEFGH");
    b.Push(block.data(), 8, 100, 0, kVadActive);
    char dst[8];
    std::memset(dst, '-', sizeof dst);
    uint32_t ts = 0;
    ASSERT_TRUE(b.Get(dst, 4, 0, ts));
    EXPECT_EQ(ts, 100u);
    EXPECT_EQ(std::string(dst, 8), "ABCD----");
}

// A draw asked in a format with no channels is a caller's error, not an
// empty draw: it is not answered as if there were nothing to mix.
TEST(PushBlockListDeathTest, AGetForNoChannelsIsNotAnsweredAsAnEmptyDraw) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CAudioPushBlockList list(8000, 1, 160);
    std::string b(160, '\1');
    list.PushPcm(1, b.data(), 160, 8000, 1, 10);
    std::vector<char> dst(160, 'x');
    uint32_t ts = 1;
    EXPECT_DEATH(list.Get(dst.data(), 160, 8000, 0, ts), "");
    EXPECT_EQ(list.MaxFrameSize(), 1u);
}

TEST(PushBlockListTest, LateBlocksAreSkippedAndTheFirstSourceStampsTheMix) {
    const uint32_t block = 1764;  // 10 ms at 44.1 kHz stereo
    CAudioPushBlockList list(44100, 2, block);
    std::vector<char> dst(block, 'x');
    uint32_t ts = 1;
    EXPECT_FALSE(list.Get(dst.data(), block, 44100, 2, ts));
    EXPECT_EQ(dst[0], 'x');
    std::string b(block, '\0');
    list.PushPcm(2, b.data(), block, 44100, 2, 1000);
    ASSERT_TRUE(list.Get(dst.data(), block, 44100, 2, ts));
    EXPECT_EQ(ts, 1000u);
    // Blocks 100 and 599 ms older than the last mix are late; 600 ms is a restart.
    list.PushPcm(2, b.data(), block, 44100, 2, 900);
    list.PushPcm(7, b.data(), block, 44100, 2, 401);
    list.PushPcm(7, b.data(), block, 44100, 2, 400);
    EXPECT_EQ(list.MaxFrameSize(), 2u);
    ASSERT_TRUE(list.Get(dst.data(), block, 44100, 2, ts));
    EXPECT_EQ(ts, 400u);  // source 2 had only a late block; source 7's first was late too
    EXPECT_EQ(list.MaxFrameSize(), 0u);
}

TEST(PushBlockListTest, EachSourceHasItsOwnConverter) {
    CAudioPushBlockList list(44100, 2, 1764);
    std::string b(960, '\0');
    list.PushPcm(1, b.data(), 960, 48000, 1, 10);
    list.PushPcm(2, b.data(), 960, 48000, 1, 10);
    EXPECT_EQ(list.ConverterCount(), 2u);
    list.PushPcm(1, b.data(), 640, 32000, 1, 20);
    EXPECT_EQ(list.ConverterCount(), 2u);
    list.Clear();
    EXPECT_EQ(list.ConverterCount(), 0u);
    EXPECT_EQ(list.MaxFrameSize(), 0u);
}

}  // namespace
