#include <gtest/gtest.h>

#include <cstring>

#include "effects/foundation/StringUtils.h"

using namespace SaffraFilter;

TEST(StringUtils, SplitTrimCase) {
    EXPECT_EQ(SplitString(",a,,b,", ','), (std::vector<std::string>{"", "a", "", "b"}));
    EXPECT_TRUE(SplitString("", ',').empty());
    EXPECT_EQ(SplitString("abc", ','), (std::vector<std::string>{"abc"}));
    std::vector<std::string> out{"keep"};
    SplitString("x,y", ',', out);
    EXPECT_EQ(out, (std::vector<std::string>{"keep", "x", "y"}));

    std::string s = "  a b  ";
    EXPECT_EQ(Trim(s), "a b");
    s = "   ";
    EXPECT_EQ(Trim(s), "");
    s = "\ta \n";
    EXPECT_EQ(Trim(s), "\ta \n");
    s = "aB\xC3\xA9z";
    EXPECT_EQ(ToUpper(s), "AB\xC3\xA9Z");
    EXPECT_EQ(ToLower(s), "ab\xC3\xA9z");
}

TEST(StringUtils, ReplaceAndRemove) {
    std::string s = "a///b";
    EXPECT_EQ(ReplaceString(s, "//", "/"), 1u);
    EXPECT_EQ(s, "a//b");
    s = "aa";
    EXPECT_EQ(ReplaceString(s, "a", "aa"), 2u);
    EXPECT_EQ(s, "aaaa");
    EXPECT_EQ(ReplaceString(s, "", "x"), 0u);
    s = "aabb";
    EXPECT_EQ(RemoveString(s, "ab"), 2u);
    EXPECT_EQ(s, "");
    s = "xyz";
    EXPECT_EQ(RemoveString(s, ""), 0u);
}

TEST(StringUtils, VersionComparison) {
    struct Case {
        const char* a;
        const char* b;
        bool greater;
    };
    const Case cases[] = {{"4.10", "4.9", true},   {"4.5", "4.5.9", false}, {"5", "4.9", true},
                          {"4.5.1", "4.5", false}, {"4.5", "4.5", false},   {"x.1", "0.0", true},
                          {"4.9", "4.10", false}};
    for (const auto& c : cases) EXPECT_EQ(IsVersionGreaterThan(c.a, c.b), c.greater) << c.a << " vs " << c.b;
}

TEST(StringUtils, Utf8Lengths) {
    EXPECT_EQ(getUTF8StringLength(reinterpret_cast<const UTF8*>("a\xE4\xB8\xAD")), 2);
    EXPECT_EQ(getUTF8StringLength(reinterpret_cast<const UTF8*>("a\xE4\xB8")), 0);
    EXPECT_EQ(getUTF8StringLength(reinterpret_cast<const UTF8*>("")), 0);
    EXPECT_EQ(getNumBytesForUTF8(0x41), 1);
    EXPECT_EQ(getNumBytesForUTF8(0xC3), 2);
    EXPECT_EQ(getNumBytesForUTF8(0xE4), 3);
    EXPECT_EQ(getNumBytesForUTF8(0xF0), 4);
    EXPECT_EQ(getNumBytesForUTF8(0xF8), 5);
    EXPECT_EQ(getNumBytesForUTF8(0xFC), 6);
}

TEST(StringUtils, Utf8LegalityTable) {
    struct Case {
        std::string bytes;
        bool legal;
    };
    const Case cases[] = {
        {"A", true},
        {"\xC3\xA9", true},
        {"\xC1\xBF", false},
        {"\x80", false},
        {"\xE0\xA0\x80", true},
        {"\xE0\x9F\xBF", false},
        {"\xED\x9F\xBF", true},
        {"\xED\xA0\x80", false},
        {"\xF0\x90\x80\x80", true},
        {"\xF0\x8F\xBF\xBF", false},
        {"\xF4\x8F\xBF\xBF", true},
        {"\xF4\x90\x80\x80", false},
        {"\xF5\x80\x80\x80", false},
        {"\xC3\x41", false},
        {"\xE4\xB8", false},
    };
    for (const auto& c : cases) {
        const auto* p = reinterpret_cast<const UTF8*>(c.bytes.data());
        EXPECT_EQ(isLegalUTF8Sequence(p, p + c.bytes.size()), c.legal) << testing::PrintToString(c.bytes);
        const UTF8* q = p;
        EXPECT_EQ(isLegalUTF8String(&q, p + c.bytes.size()), c.legal);
    }
}

TEST(StringUtils, Utf8Utf32RoundTripAndFailureKeepsOutput) {
    std::u32string u32 = U"keep";
    EXPECT_FALSE(UTF8ToUTF32("a\xC3", u32));
    EXPECT_EQ(u32, U"keep");
    EXPECT_FALSE(UTF8ToUTF32("\xED\xA0\x80", u32));
    EXPECT_EQ(u32, U"keep");
    ASSERT_TRUE(UTF8ToUTF32("a\xE4\xB8\xAD\xF0\x9F\x98\x80", u32));
    EXPECT_EQ(u32, (std::u32string{U'a', 0x4E2D, 0x1F600}));
    std::string back;
    ASSERT_TRUE(UTF32ToUTF8(u32, back));
    EXPECT_EQ(back, "a\xE4\xB8\xAD\xF0\x9F\x98\x80");
    EXPECT_TRUE(UTF8ToUTF32("", u32));
    EXPECT_TRUE(u32.empty());
    EXPECT_FALSE(UTF32ToUTF8(std::u32string{0xD800}, back));
}

TEST(StringUtils, Utf16ConversionsSurrogatesAndModes) {
    // U+1F600 as a surrogate pair.
    const UTF16 pair[] = {0xD83D, 0xDE00};
    UTF32 out32[4];
    const UTF16* s16 = pair;
    UTF32* t32 = out32;
    EXPECT_EQ(ConvertUTF16toUTF32(&s16, pair + 2, &t32, out32 + 4, strictConversion), conversionOK);
    EXPECT_EQ(t32 - out32, 1);
    EXPECT_EQ(out32[0], 0x1F600u);

    // A lone high surrogate at the end: source exhausted, pointer stays on it.
    s16 = pair;
    t32 = out32;
    EXPECT_EQ(ConvertUTF16toUTF32(&s16, pair + 1, &t32, out32 + 4, strictConversion), sourceExhausted);
    EXPECT_EQ(s16, pair);

    // An unpaired low surrogate: illegal when strict, carried over when lenient.
    const UTF16 lone[] = {0x41, 0xDC00, 0x42};
    s16 = lone;
    UTF8 out8[16];
    UTF8* t8 = out8;
    EXPECT_EQ(ConvertUTF16toUTF8(&s16, lone + 3, &t8, out8 + 16, strictConversion), sourceIllegal);
    EXPECT_EQ(s16, lone + 1);
    EXPECT_EQ(t8 - out8, 1);
    s16 = lone;
    t8 = out8;
    EXPECT_EQ(ConvertUTF16toUTF8(&s16, lone + 3, &t8, out8 + 16, lenientConversion), conversionOK);
    EXPECT_EQ(t8 - out8, 5);

    // UTF-32 above U+10FFFF: code 3 and the conversion goes on.
    const UTF32 big[] = {0x110000, 0x41};
    const UTF32* s32 = big;
    UTF16 out16[4];
    UTF16* t16 = out16;
    EXPECT_EQ(ConvertUTF32toUTF16(&s32, big + 2, &t16, out16 + 4, strictConversion), sourceIllegal);
    ASSERT_EQ(t16 - out16, 1);
    EXPECT_EQ(out16[0], 0x41);
    s32 = big;
    t16 = out16;
    EXPECT_EQ(ConvertUTF32toUTF16(&s32, big + 2, &t16, out16 + 4, lenientConversion), sourceIllegal);
    ASSERT_EQ(t16 - out16, 2);
    EXPECT_EQ(out16[0], 0xFFFD);
    s32 = big;
    t8 = out8;
    EXPECT_EQ(ConvertUTF32toUTF8(&s32, big + 2, &t8, out8 + 16, strictConversion), sourceIllegal);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out8), t8 - out8),
              "\xEF\xBF\xBD"
              "A");

    // A surrogate value in UTF-32 becomes U+FFFD in lenient UTF-16 output.
    const UTF32 sur[] = {0xD800};
    s32 = sur;
    t16 = out16;
    EXPECT_EQ(ConvertUTF32toUTF16(&s32, sur + 1, &t16, out16 + 4, lenientConversion), conversionOK);
    EXPECT_EQ(out16[0], 0xFFFD);

    // A full target: the source pointer stays at the character that did not fit.
    const UTF8 text[] = {'a', 0xE4, 0xB8, 0xAD};
    const UTF8* s8 = text;
    t16 = out16;
    EXPECT_EQ(ConvertUTF8toUTF16(&s8, text + 4, &t16, out16 + 1, strictConversion), targetExhausted);
    EXPECT_EQ(s8, text + 1);
    s8 = text;
    t32 = out32;
    EXPECT_EQ(ConvertUTF8toUTF32(&s8, text + 4, &t32, out32 + 4, strictConversion), conversionOK);
    EXPECT_EQ(out32[1], 0x4E2Du);
}

TEST(StringUtils, IsValidUtf8IsStructural) {
    EXPECT_TRUE(IsValidUTF8(""));
    EXPECT_TRUE(IsValidUTF8("a\xC3\xA9"));
    EXPECT_TRUE(IsValidUTF8("\xC0\x80"));      // overlong but well formed
    EXPECT_TRUE(IsValidUTF8("\xED\xA0\x80"));  // surrogate accepted
    EXPECT_FALSE(IsValidUTF8("\x80"));
    EXPECT_FALSE(IsValidUTF8("\xE4\xB8"));
    EXPECT_FALSE(IsValidUTF8("\xFE\x80\x80\x80\x80\x80"));  // 0xFE asks for six
    EXPECT_TRUE(IsValidUTF8("\xFE\x80\x80\x80\x80\x80\x80"));
}

TEST(StringUtils, Base64Encode) {
    unsigned char out[16];
    unsigned long len = sizeof out;
    EXPECT_EQ(Base64Encode(reinterpret_cast<const unsigned char*>("abc"), 3, out, &len), 0);
    EXPECT_EQ(len, 4u);
    EXPECT_STREQ(reinterpret_cast<char*>(out), "YWJj");
    len = 4;
    EXPECT_EQ(Base64Encode(reinterpret_cast<const unsigned char*>("abc"), 3, out, &len), 1);
    EXPECT_EQ(len, 5u);
    len = sizeof out;
    EXPECT_EQ(Base64Encode(reinterpret_cast<const unsigned char*>("ab"), 2, out, &len), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(out), "YWI=");
}

TEST(StringUtils, Base64DecodeTable) {
    struct Case {
        std::string text;
        int result;
        std::string bytes;
    };
    const Case cases[] = {
        {"YW Jj\n", 0, "abc"}, {"YQ==YQ==", 2, ""}, {"YWJ", 2, ""}, {"QQ==", 0, "A"},      {"QQ===", 2, ""},
        {"Q===", 0, "\x40"},   {"YWI=", 0, "ab"},   {"", 0, ""},    {"YWJj@#$", 0, "abc"}, {"YQ=a", 2, ""},
    };
    for (const auto& c : cases) {
        unsigned char out[16];
        unsigned long len = sizeof out;
        const int r = Base64Decode(reinterpret_cast<const unsigned char*>(c.text.data()), c.text.size(), out, &len);
        EXPECT_EQ(r, c.result) << c.text;
        if (r == 0) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(out), len), c.bytes) << c.text;
        }
    }
    unsigned char small[2];
    unsigned long len = 2;
    EXPECT_EQ(Base64Decode(reinterpret_cast<const unsigned char*>("YWJj"), 4, small, &len), 1);
    EXPECT_EQ(len, 2u);
}
