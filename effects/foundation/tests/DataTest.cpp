#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "effects/foundation/Data.h"

using SaffraFilter::Data;

namespace {
Data make(const std::string& s) {
    Data d;
    d.copy(reinterpret_cast<const unsigned char*>(s.data()), s.size());
    return d;
}
}  // namespace

TEST(Data, MoveEmptiesTheSourceAndCopyOfEmptyIsEmpty) {
    Data a = make("abc");
    Data b(std::move(a));
    EXPECT_TRUE(a.isNull());
    EXPECT_EQ(a.getSize(), 0u);
    EXPECT_EQ(b.getSize(), 3u);
    EXPECT_EQ(memcmp(b.getBytes(), "abc", 3), 0);

    Data empty;
    Data copy(empty);
    EXPECT_TRUE(copy.isNull());
    copy = b;
    EXPECT_EQ(copy.getSize(), 3u);
    EXPECT_NE(copy.getBytes(), b.getBytes());
}

TEST(Data, CopyStartsAtPositionZero) {
    Data a = make("abcd");
    char two[2];
    a.read(two, 2);
    Data b(a);
    EXPECT_EQ(b.tellg(), 0u);
    EXPECT_EQ(a.tellg(), 2u);
}

TEST(Data, TakeBufferHandsOwnershipAndFastSetAdopts) {
    Data a = make("xyz");
    unsigned long long n = 0;
    unsigned char* bytes = a.takeBuffer(&n);
    EXPECT_EQ(n, 3u);
    EXPECT_TRUE(a.isNull());
    Data b;
    b.fastSet(bytes, n);
    EXPECT_EQ(b.getSize(), 3u);
    EXPECT_EQ(b.getBytes(), bytes);
}

TEST(Data, SeekAndReadBounds) {
    Data d = make("abc");
    d.seekg(0, 2);
    EXPECT_TRUE(d.eof());
    EXPECT_TRUE(d.seekg(5, 0));
    char c;
    EXPECT_THROW(d.read(&c, 1), std::runtime_error);
    EXPECT_EQ(d.tellg(), 5u);
    d.seekg(1, 7);
    EXPECT_EQ(d.tellg(), 0u);

    char buf[3];
    d.read(buf, 3);
    EXPECT_EQ(d.gcount(), 3u);
    EXPECT_TRUE(d.eof());
    // A read that starts at the end fails even for 0 bytes, and changes nothing.
    EXPECT_THROW(d.read(buf, 0), std::runtime_error);
    EXPECT_EQ(d.gcount(), 3u);

    d.seekg(1, 0);
    std::string s;
    EXPECT_THROW(d.read(s, 3), std::runtime_error);
    d.read(s, 2);
    EXPECT_EQ(s, "bc");
    // A length that would wrap the position around is refused too.
    d.seekg(1, 0);
    EXPECT_THROW(d.read(buf, static_cast<unsigned long>(-1)), std::runtime_error);
}

TEST(Data, ReadLineCases) {
    struct Case {
        std::string content;
        unsigned long len;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"ab\ncd", 1024, {"ab", "cd"}},
        {"\n\n", 1024, {"", ""}},
        {"abcdef\n", 4, {"abc", "def"}},
        {"a\r\nb", 16, {"a\r", "b"}},
    };
    for (const auto& c : cases) {
        Data d = make(c.content);
        char buf[1024];
        for (const auto& expected : c.lines) {
            d.readLine(buf, c.len);
            EXPECT_EQ(std::string(buf), expected) << c.content;
            EXPECT_EQ(d.gcount(), 0u);
        }
        EXPECT_TRUE(d.eof()) << c.content;
        EXPECT_THROW(d.readLine(buf, c.len), std::runtime_error) << c.content;
    }
}

// The room of a line read counts its terminator, so len 0 wraps to no bound
// at all and the line runs to its newline; an adopted array is taken with the
// size its owner gives; a buffer copied onto itself keeps its bytes.
TEST(Data, LineRoomAdoptedSizeAndSelfCopy) {
    Data d = make("abc\ndef");
    char buf[16];
    d.readLine(buf, 0);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(d.tellg(), 4u);

    Data adopted;
    auto* bytes = static_cast<unsigned char*>(malloc(16));
    memset(bytes, 7, 16);
    adopted.fastSet(bytes, 16);
    EXPECT_EQ(adopted.getSize(), 16u);
    adopted.fastSet(nullptr, 16);
    free(bytes);
    EXPECT_TRUE(adopted.isNull());
    EXPECT_EQ(adopted.getSize(), 16u);
    unsigned long long n = 1;
    EXPECT_EQ(adopted.takeBuffer(&n), nullptr);
    EXPECT_EQ(n, 16u);

    Data& same = d;
    d = same;
    ASSERT_EQ(d.getSize(), 7u);
    EXPECT_EQ(memcmp(d.getBytes(), "abc\ndef", 7), 0);
}

TEST(Paths, JoinForms) {
    char dir[64] = "res\\";
    SaffraFilter::PathJoin(dir, "a.png");
    EXPECT_STREQ(dir, "res\\a.png");

    char out[64];
    SaffraFilter::PathJoin(out, "res", "");
    EXPECT_STREQ(out, "res");
    SaffraFilter::PathJoin(out, "res", nullptr);
    EXPECT_STREQ(out, "res");
    SaffraFilter::PathJoin(out, "res", "x");
    EXPECT_STREQ(out, "res/x");

    std::string s;
    SaffraFilter::PathJoin(s, "res", "");
    EXPECT_EQ(s, "res/");
    SaffraFilter::PathJoin(s, "res/", "b");
    EXPECT_EQ(s, "res/b");
}

// A resource directory that is still empty joins to the name alone, in each
// form: a leading separator would send a relative name to the root.
TEST(Paths, AnEmptyDirectoryGivesTheNameAlone) {
    struct Case {
        const char* dir;
        const char* name;
        const char* joined;
    };
    const Case cases[] = {{"", "a.png", "a.png"}, {"", "fx/b.json", "fx/b.json"}, {"res", "a.png", "res/a.png"}};
    for (const Case& c : cases) {
        char out[64] = "untouched";
        SaffraFilter::PathJoin(out, c.dir, c.name);
        EXPECT_STREQ(out, c.joined) << c.dir << " + " << c.name;

        char dir[64];
        strcpy(dir, c.dir);
        SaffraFilter::PathJoin(dir, c.name);
        EXPECT_STREQ(dir, c.joined) << c.dir << " + " << c.name;

        std::string s;
        SaffraFilter::PathJoin(s, c.dir, c.name);
        EXPECT_EQ(s, c.joined) << c.dir << " + " << c.name;
    }
}

TEST(Paths, ParentPathFormsDiffer) {
    char out[64] = "untouched";
    EXPECT_TRUE(SaffraFilter::GetParentPath("a\\b\\c.png", out));
    EXPECT_STREQ(out, "a/b/");
    EXPECT_TRUE(SaffraFilter::GetParentPath("a/b/", out));
    EXPECT_STREQ(out, "a/");
    strcpy(out, "untouched");
    EXPECT_FALSE(SaffraFilter::GetParentPath("c.png", out));
    EXPECT_STREQ(out, "untouched");

    std::string s = "keep";
    EXPECT_TRUE(SaffraFilter::GetParentPath(std::string("a\\b\\c.png"), s));
    EXPECT_EQ(s, "a\\b\\");
    // The string form prefers the last backslash even when a slash follows.
    EXPECT_TRUE(SaffraFilter::GetParentPath(std::string("a\\b/c"), s));
    EXPECT_EQ(s, "a\\");
    EXPECT_TRUE(SaffraFilter::GetParentPath(std::string("a/b/"), s));
    EXPECT_EQ(s, "a/");
    s = "keep";
    EXPECT_FALSE(SaffraFilter::GetParentPath(std::string("c.png"), s));
    EXPECT_EQ(s, "keep");
}

TEST(Paths, Extensions) {
    EXPECT_EQ(SaffraFilter::GetFileExtension("dir/Name.PNG"), ".png");
    EXPECT_EQ(SaffraFilter::GetFileExtension("a.b/c"), ".b/c");
    EXPECT_EQ(SaffraFilter::GetFileExtension("noext"), "");
    EXPECT_EQ(SaffraFilter::GetPathWithoutFileExtension("dir/x.sfeffect"), "dir/x");
    EXPECT_EQ(SaffraFilter::GetPathWithoutFileExtension("noext"), "noext");
}
