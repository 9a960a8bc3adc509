#include <gtest/gtest.h>

#include <string>

#include "media/transport/common/type/StrStream.h"
#include "media/transport/common/utils/FrameUtils.h"

TEST(StrStreamTest, CutsAtCapacityAndIgnoresLaterAppends) {
    StrStream s(8);
    s << "abcdef" << 1234u;
    EXPECT_STREQ(s.str(), "abcdef1");
    EXPECT_EQ(s.size(), 8u);
    s << "x" << 5;
    EXPECT_STREQ(s.str(), "abcdef1");
    EXPECT_EQ(s.size(), 8u);
}

TEST(StrStreamTest, ValueFormats) {
    struct Case {
        std::string expect;
        void (*fill)(StrStream&);
    } cases[] = {
        {"3.14", [](StrStream& s) { s << 3.14159f; }},
        {"2.00", [](StrStream& s) { s << 2.0f; }},
        {"200", [](StrStream& s) { s << static_cast<unsigned char>(200); }},
        {"65535", [](StrStream& s) { s << static_cast<unsigned short>(65535); }},
        {"18446744073709551615", [](StrStream& s) { s << 18446744073709551615ull; }},
        {"-7", [](StrStream& s) { s << -7; }},
    };
    for (const auto& c : cases) {
        StrStream s;
        c.fill(s);
        EXPECT_EQ(std::string(s.str()), c.expect);
    }
}

TEST(StrStreamTest, ResetEmptiesForReuse) {
    StrStream s;
    s << "abc";
    EXPECT_FALSE(s.empty());
    s.reset();
    EXPECT_TRUE(s.empty());
    EXPECT_STREQ(s.str(), "");
    s << 1u;
    EXPECT_STREQ(s.str(), "1");
}

TEST(StrStreamTest, WithoutBufferAppendsAreIgnored) {
    StrStream s(0);
    s << "abc" << 1u;
    EXPECT_STREQ(s.str(), "");
    EXPECT_TRUE(s.empty());
}

// A text builder's buffer counts in the frame helper's pool counters while
// the helper is up, taken at construction and given back at destruction;
// one made before the helper came up is not counted when it goes.
TEST(StrStreamTest, BuffersCountInTheFrameHelpersPoolCounters) {
    auto* early = new StrStream(16);
    FrameUtils::create();
    const FrameUtils::Counters before = FrameUtils::instance()->counters();
    {
        StrStream s(64);
        s << "counted";
        EXPECT_STREQ(s.str(), "counted");
        EXPECT_EQ(FrameUtils::instance()->counters().allocPool, before.allocPool + 1);
        EXPECT_EQ(FrameUtils::instance()->counters().releasePool, before.releasePool);
    }
    EXPECT_EQ(FrameUtils::instance()->counters().releasePool, before.releasePool + 1);
    delete early;
    EXPECT_EQ(FrameUtils::instance()->counters().releasePool, before.releasePool + 1);
    FrameUtils::release();
}

// Once the helper is released the text buffers no longer go through it: one
// made while it is down is freed uncounted even after a new helper came up,
// and one made under the old helper is given back to the one standing.
TEST(StrStreamTest, BuffersFollowTheHelperThatStandsNow) {
    FrameUtils::create();
    auto* underOld = new StrStream(16);
    FrameUtils::release();
    auto* whileDown = new StrStream(16);
    FrameUtils::create();
    const FrameUtils::Counters before = FrameUtils::instance()->counters();
    delete whileDown;
    EXPECT_EQ(FrameUtils::instance()->counters().releasePool, before.releasePool);
    delete underOld;
    EXPECT_EQ(FrameUtils::instance()->counters().releasePool, before.releasePool + 1);
    EXPECT_EQ(FrameUtils::instance()->counters().allocPool, before.allocPool);
    FrameUtils::release();
}
