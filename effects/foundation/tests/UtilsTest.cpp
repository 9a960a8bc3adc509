#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "effects/foundation/MD5.h"
#include "effects/foundation/Utils.h"

using namespace SaffraFilter;

TEST(Utils, LusSwapsRowsSolvesAndReportsSign) {
    double a[4] = {0, 1, 1, 0};
    double b[2] = {2, 3};
    EXPECT_EQ(LUS(a, sizeof(double) * 2, 2, b, sizeof(double), 1), -1);
    EXPECT_DOUBLE_EQ(b[0], 3);
    EXPECT_DOUBLE_EQ(b[1], 2);
    double singular[4] = {0, 1, 0, 1};
    EXPECT_EQ(LUS(singular, sizeof(double) * 2, 2, nullptr, 0, 0), 0);
    double ident[4] = {2, 0, 0, 3};
    EXPECT_EQ(LUS(ident, sizeof(double) * 2, 2, nullptr, 0, 0), 1);
}

TEST(Utils, AffineTransformFromThreePoints) {
    const Vec2f src[3] = {{0, 0}, {1, 0}, {0, 1}};
    const Vec2f dst[3] = {{10, 20}, {12, 20}, {10, 23}};
    double m[6];
    ASSERT_TRUE(GetAffineTransform(src, dst, 3, m));
    const double expected[6] = {2, 0, 10, 0, 3, 20};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(m[i], expected[i], 1e-9) << i;
    const Vec2f collinear[3] = {{0, 0}, {1, 1}, {2, 2}};
    EXPECT_FALSE(GetAffineTransform(collinear, dst, 3, m));
}

TEST(Utils, RotationAndProduct2D) {
    double r[6];
    EXPECT_TRUE(GetRotationMatrix2D(0, 0, 90, 1, 1, r));
    const double expected[6] = {0, 1, 0, -1, 0, 0};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(r[i], expected[i], 1e-6) << i;
    const double a[6] = {1, 2, 100, 3, 4, 200};
    const double b[6] = {5, 6, 7, 8, 9, 10};
    double out[6];
    MultiplyMatrix2D(a, b, out);
    // The translation terms of a take no part.
    const double prod[6] = {21, 24, 27, 47, 54, 61};
    for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(out[i], prod[i]) << i;
}

TEST(Utils, RectOverlapTouchingIsNotOverlap) {
    EXPECT_FALSE(IsTwoRectOverlap(0, 0, 10, 10, 10, 0, 10, 10));
    EXPECT_TRUE(IsTwoRectOverlap(0, 0, 10, 10, 9, 0, 10, 10));
    EXPECT_FALSE(IsTwoRectOverlap(0, 0, 10, 10, 0, 10, 10, 10));
}

TEST(Utils, TableTrigonometry) {
    EXPECT_FLOAT_EQ(table_cosf(0), 1.0f);
    EXPECT_FLOAT_EQ(table_sinf(1.5707964f), 1.0f);
    EXPECT_FLOAT_EQ(table_cosf(-3.1415927f), table_cosf(3.1415927f));
    EXPECT_NEAR(table_sinf(0.5236f), 0.5f, 1e-5);            // 30 degrees
    EXPECT_FLOAT_EQ(table_cosf(0.0174533f * 359.6f), 1.0f);  // rounds to 360, wraps to 0
}

TEST(Utils, Md5) {
    EXPECT_EQ(MD5Crypt("abc", 3), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(MD5Crypt("", 0), "");
    EXPECT_EQ(MD5Crypt(nullptr, 3), "");
    const std::string longText(1000, 'x');
    encryption::MD5 md5;
    char hex[33];
    EXPECT_STREQ(md5.hex_digest(hex), "");
    unsigned char raw[16];
    md5.raw_digest(raw);
    EXPECT_EQ(raw[0] | raw[15], 0);
    for (size_t i = 0; i < longText.size(); i += 100)
        md5.update(reinterpret_cast<const unsigned char*>(longText.data() + i), 100);
    md5.finalize();
    md5.update(reinterpret_cast<const unsigned char*>("ignored"), 7);
    EXPECT_EQ(std::string(md5.hex_digest(hex)), MD5Crypt(longText.data(), 1000));
    EXPECT_EQ(MD5Crypt("The quick brown fox jumps over the lazy dog", 43), "9e107d9d372bb6826bd81d3542a419d6");
}

TEST(Utils, UuidLayoutAndSeededRepeatability) {
    srand(42);
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string id = CreateUuid();
        ASSERT_EQ(id.size(), 36u);
        EXPECT_EQ(id[8], '-');
        EXPECT_EQ(id[13], '-');
        EXPECT_EQ(id[18], '-');
        EXPECT_EQ(id[23], '-');
        EXPECT_EQ(id[14], '4');
        EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
        EXPECT_NE(id[15], 'f');
        EXPECT_NE(id[20], 'f');
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
    srand(42);
    const std::string first = CreateUuid();
    EXPECT_EQ(seen.count(first), 1u);
    srand(42);
    EXPECT_EQ(CreateUuid(), first);
}

// Identifiers come from the process's rand: 16 draws for the bytes and one
// for the variant letter, so what another part of the process drew before
// or draws after follows the same sequence.
TEST(Utils, UuidDrawsFromTheProcessGenerator) {
    srand(7);
    const int firstByte = rand() % 255;
    srand(7);
    const std::string id = CreateUuid();
    char hex[3];
    snprintf(hex, sizeof hex, "%02x", firstByte);
    EXPECT_EQ(id.substr(0, 2), hex);
    const int afterId = rand();
    srand(7);
    for (int i = 0; i < 17; ++i) rand();
    EXPECT_EQ(rand(), afterId);
}

TEST(Utils, ClockIsInjectable) {
    const uint64_t before = CurrentTime();
    EXPECT_GT(before, 1600000000000ull);
    SetCurrentTimeSource([] { return uint64_t(1234); });
    EXPECT_EQ(CurrentTime(), 1234u);
    SetCurrentTimeSource(nullptr);
    EXPECT_GE(CurrentTime(), before);
}
