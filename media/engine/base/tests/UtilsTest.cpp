#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <vector>

#include "media/engine/base/AvcUtils.h"
#include "media/engine/base/CValueAvgStat.h"
#include "media/engine/base/FixedSizeBufferPool.h"
#include "media/engine/base/LiveEngineData.h"
#include "media/engine/base/LiveEngineUtils.h"

namespace {

struct BiggerCase {
    uint32_t a, b;
    bool later;
};

TEST(LiveEngineUtils, WrapAroundComparison) {
    const BiggerCase cases[] = {
        {5, 4294967290u, true}, {7, 7, false}, {2147483648u, 0, false},
        {2147483646u, 0, true}, {0, 1, false}, {1, 0, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LiveEngineUtils::isBiggerUint32(c.a, c.b), c.later) << c.a << " vs " << c.b;
    }
}

struct ParseCase {
    const char* text;
    bool ok;
    uint32_t value;
};

TEST(LiveEngineUtils, String2UintAcceptsOnlyDigitsUpToTheLimit) {
    const ParseCase cases[] = {
        {"4294967294", true, 4294967294u},
        {"4294967295", false, 0},
        {"12a", false, 0},
        {"-1", false, 0},
        {"", true, 0},
        {"0042", true, 42},
        {"99999999999999999999", false, 0},
    };
    for (const auto& c : cases) {
        uint32_t out = 77;
        EXPECT_EQ(LiveEngineUtils::string2uint(c.text, out), c.ok) << c.text;
        EXPECT_EQ(out, c.value) << c.text;
    }
}

TEST(LiveEngineUtils, NumberTextsAndMapLookup) {
    EXPECT_EQ(LiveEngineUtils::bigint2string(18446744073709551615ull), "18446744073709551615");
    EXPECT_EQ(LiveEngineUtils::bigint2string(0), "0");
    EXPECT_EQ(LiveEngineUtils::uint2string(4294967295u), "4294967295");
    std::map<uint32_t, uint32_t> m{{3, 30}};
    EXPECT_EQ(LiveEngineUtils::getMapValue(m, 3, 9), 30u);
    EXPECT_EQ(LiveEngineUtils::getMapValue(m, 4, 9), 9u);
    EXPECT_EQ(LiveEngineUtils::getMapValue({}, 3, 9), 9u);
}

TEST(LiveEngineUtils, DateTimeTextIsSeventeenPaddedDigits) {
    std::string text = LiveEngineUtils::getCurrentDateTimeString();
    ASSERT_EQ(text.size(), 17u) << text;
    for (char c : text) EXPECT_TRUE(c >= '0' && c <= '9') << text;
    int month = std::stoi(text.substr(4, 2));
    EXPECT_GE(month, 1);
    EXPECT_LE(month, 12);
}

TEST(LiveEngineData, ResetKeepsTheVersions) {
    LiveEngineData* data = LiveEngineData::instance();
    data->setAppid(7);
    data->setSceneId(8);
    data->setChannelId(9);
    data->setUid("u1");
    data->setOsVer("6.1");
    data->setAppVer("2.0");
    data->setChannelName("room");
    data->setModel("box");
    data->resetEngineData();
    EXPECT_EQ(data->getAppid(), 0u);
    EXPECT_EQ(data->getSceneId(), 0u);
    EXPECT_EQ(data->getChannelId(), 0u);
    EXPECT_EQ(data->getUid(), "");
    EXPECT_EQ(data->getChannelName(), "");
    EXPECT_EQ(data->getModel(), "");
    EXPECT_EQ(data->getOsVer(), "6.1");
    EXPECT_EQ(data->getAppVer(), "2.0");
    EXPECT_EQ(data->getOs(), "macos");
}

TEST(FixedSizeBufferPool, HandsOutEachBlockOnceUntilReleased) {
    FixedSizeBufferPool pool(2, 64);
    void* first = pool.getBuffer();
    void* second = pool.getBuffer();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    memset(first, 0xAB, 64);  // the whole payload is usable
    EXPECT_EQ(pool.getBuffer(), nullptr);

    EXPECT_EQ(pool.retainBuffer(first), first);  // count 2
    pool.releaseBuffer(first);                   // count 1: still in use
    EXPECT_EQ(pool.getBuffer(), nullptr);
    pool.releaseBuffer(first);  // count 0: back in the pool
    EXPECT_EQ(pool.retainBuffer(first), nullptr);
    EXPECT_EQ(pool.getBuffer(), first);
    EXPECT_EQ(pool.retainBuffer(nullptr), nullptr);
    pool.releaseBuffer(nullptr);
    pool.releaseBuffer(first);
    pool.releaseBuffer(second);
}

// The count is the holders' balance: every release lowers it, and only the
// one from 1 to 0 queues the block. A release too many leaves the queued
// block at -1, so one retain brings it to 0 and a second is refused; the
// block is queued once and handed out once.
TEST(FixedSizeBufferPool, EveryReleaseLowersTheCountAndOnlyTheLastQueues) {
    FixedSizeBufferPool pool(1, 16);
    void* block = pool.getBuffer();
    ASSERT_NE(block, nullptr);
    pool.releaseBuffer(block);                   // 1 -> 0: queued
    pool.releaseBuffer(block);                   // 0 -> -1: not queued again
    EXPECT_EQ(pool.retainBuffer(block), block);  // -1 -> 0
    EXPECT_EQ(pool.retainBuffer(block), nullptr);
    EXPECT_EQ(pool.getBuffer(), block);
    EXPECT_EQ(pool.getBuffer(), nullptr);
    pool.releaseBuffer(block);
    EXPECT_EQ(pool.getBuffer(), block);
    pool.releaseBuffer(block);
}

TEST(CValueAvgStat, SlidingWindowRescansWhenTheExtremeLeaves) {
    CValueAvgStat stat;
    int32_t avg = 0, mn = 0, mx = 0;
    stat.GetStat(avg, mn, mx);
    EXPECT_EQ(avg, 0);
    EXPECT_EQ(mn, 2147483647);
    EXPECT_EQ(mx, -1);

    stat.init(3);
    for (int32_t v : {5, 1, 9, 4}) stat.AddValue(v);
    stat.GetStat(avg, mn, mx);
    EXPECT_EQ(mn, 1);
    EXPECT_EQ(mx, 9);
    EXPECT_EQ(avg, 4);
    stat.AddValue(2);  // window 4, 2, 9: 1 left, so the minimum is rescanned
    stat.GetStat(avg, mn, mx);
    EXPECT_EQ(mn, 2);
    EXPECT_EQ(mx, 9);
    EXPECT_EQ(avg, 5);
}

TEST(AvcUtils, FindsThreeAndFourByteStartCodes) {
    const uint8_t four[] = {0, 0, 0, 1, 0x65};
    EXPECT_EQ(avc_find_startcode(four, four + sizeof(four)), four);
    // A start code past the word-at-a-time part, at every alignment.
    for (size_t offset = 0; offset < 8; ++offset) {
        std::vector<uint8_t> data(40, 0x55);
        data[offset + 20] = 0;
        data[offset + 21] = 0;
        data[offset + 22] = 1;
        EXPECT_EQ(avc_find_startcode(data.data(), data.data() + data.size()), data.data() + offset + 20) << offset;
    }
    const uint8_t none[] = {1, 2, 3, 0, 0};
    EXPECT_EQ(avc_find_startcode(none, none + sizeof(none)), none + sizeof(none));
}

// A start code in the last three bytes of the range is found like any other,
// whatever the alignment and length of the range.
TEST(AvcUtils, FindsAStartCodeThatEndsTheRange) {
    alignas(8) uint8_t buffer[48];
    for (size_t offset = 0; offset < 8; ++offset) {
        for (size_t length = 3; length < 24; ++length) {
            uint8_t* begin = buffer + offset;
            std::fill(begin, begin + length, uint8_t{0x55});
            begin[length - 3] = 0;
            begin[length - 2] = 0;
            begin[length - 1] = 1;
            EXPECT_EQ(avc_find_startcode(begin, begin + length), begin + length - 3)
                << "offset " << offset << ", length " << length;
        }
    }
}

TEST(AvcUtils, ConvertsNalUnitsToLengthPrefixed) {
    const uint8_t stream[] = {0, 0, 0, 1, 0x67, 0xAA, 0, 0, 1, 0x68, 0xBB};
    uint8_t out[32] = {};
    const uint8_t expected[] = {0, 0, 0, 2, 0x67, 0xAA, 0, 0, 0, 2, 0x68, 0xBB};
    ASSERT_EQ(avc_copy_nal_units_as_mp4(out, stream, sizeof(stream)), 12u);
    EXPECT_EQ(memcmp(out, expected, 12), 0);

    uint8_t first[16] = {};
    ASSERT_EQ(avc_parse_nal_units(first, stream, sizeof(stream)), 6u);
    EXPECT_EQ(memcmp(first, expected, 6), 0);

    const uint8_t plain[] = {1, 2, 3};
    EXPECT_EQ(avc_copy_nal_units_as_mp4(out, plain, sizeof(plain)), 0u);
    EXPECT_EQ(avc_parse_nal_units(out, plain, sizeof(plain)), 0u);
}

TEST(ConvertIntArrayToString, NeedsTheWorstCaseRoom) {
    const uint32_t values[] = {1, 2};
    char out[32];
    EXPECT_EQ(ConvertIntArrayToString(out, 24, values, 2), -1);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(ConvertIntArrayToString(out, 25, values, 2), 0);
    EXPECT_STREQ(out, " 1 2");
    const uint32_t negative[] = {4294967295u};
    EXPECT_EQ(ConvertIntArrayToString(out, 32, negative, 1), 0);
    EXPECT_STREQ(out, " -1");
    EXPECT_EQ(ConvertIntArrayToString(out, 32, values, 0), -1);
    EXPECT_EQ(ConvertIntArrayToString(nullptr, 32, values, 2), -1);
    // The text is emptied first, whatever size is named.
    char named[4] = "abc";
    EXPECT_EQ(ConvertIntArrayToString(named, 0, values, 2), -1);
    EXPECT_STREQ(named, "");
}

}  // namespace
