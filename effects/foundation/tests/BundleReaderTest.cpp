// The bundle reader over bytes in memory: whole and partial items, strings,
// seeks, lines, and the one message it writes for a read past the end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "effects/foundation/BundleReader.h"
#include "effects/foundation/Log.h"

using namespace SaffraFilter;

namespace {
std::vector<std::pair<std::string, int>> g_lines;
void sink(const char* line, int level) { g_lines.emplace_back(line, level); }

struct Captured {
    Captured() {
        g_lines.clear();
        SetLogLevelCallback(sink);
    }
    ~Captured() { SetLogLevelCallback(nullptr); }
};

// A read past the end is an error of the file being read: it goes to the
// error log, once per read.
void expectOutOfRange(int times) {
    ASSERT_EQ(g_lines.size(), size_t(times));
    for (const auto& [line, level] : g_lines) {
        EXPECT_EQ(line, "warning: bundle reader out of range");
        EXPECT_EQ(level, int(kLogError));
    }
    g_lines.clear();
}
}  // namespace

TEST(BundleReader, ItemsStringsAndThePastTheEndMessage) {
    Captured log;
    char bytes[] = {1, 2, 3, 4, 5, 6, 7};
    BundleReader r;
    r.init(bytes, 7);
    std::uint32_t word = 0;
    EXPECT_EQ(r.read(&word, 4, 1), 1u);
    EXPECT_EQ(word, 0x04030201u);
    expectOutOfRange(0);
    // Three bytes left: the partial item counts, its missing byte untouched.
    std::uint32_t partial = 0xAAAAAAAA;
    EXPECT_EQ(r.read(&partial, 4, 1), 1u);
    EXPECT_EQ(partial, 0xAA070605u);
    EXPECT_TRUE(r.eof());
    expectOutOfRange(1);
    EXPECT_EQ(r.read(&word, 4, 1), 0u);
    expectOutOfRange(1);

    char text[] = {3, 0, 0, 0, 'a', 'b', 'c', 5, 0, 0, 0, 'x', 'y'};
    r.init(text, sizeof text);
    EXPECT_EQ(r.readString(), "abc");
    EXPECT_EQ(r.tell(), 7u);
    EXPECT_EQ(r.readString(), "");  // longer than what is left: no message
    EXPECT_EQ(r.tell(), 11u);
    expectOutOfRange(0);
    ASSERT_TRUE(r.seek(0, 2));
    EXPECT_EQ(r.readString(), "");
    expectOutOfRange(1);

    float m[16];
    r.init(text, sizeof text);
    EXPECT_FALSE(r.readMatrix(m));
    expectOutOfRange(1);

    ASSERT_TRUE(r.seek(-4, 2));
    EXPECT_EQ(r.tell(), sizeof text - 4);
    EXPECT_FALSE(r.seek(1, 3));
    EXPECT_EQ(r.tell(), sizeof text - 4);

    char lines[] = {'a', 'b', '\n', 'c', 'd'};
    r.init(lines, sizeof lines);
    char line[8];
    EXPECT_STREQ(r.readLine(7, line), "ab");
    EXPECT_STREQ(r.readLine(7, line), "");  // the newline is never consumed
    EXPECT_EQ(r.tell(), 2u);

    BundleReader none;
    EXPECT_TRUE(none.eof());
    EXPECT_EQ(none.tell(), -1);
    EXPECT_EQ(none.read(&word, 4, 1), 0u);
    EXPECT_EQ(none.readLine(7, line), nullptr);
    expectOutOfRange(1);
}

TEST(BundleReader, EmptyItemsAreReadWithoutCopying) {
    // An item of no bytes always fits while the position is inside the
    // buffer: every one asked for is read, nothing is copied or passed.
    Captured log;
    char bytes[] = {1, 2};
    BundleReader r;
    r.init(bytes, 2);
    char out = 9;
    EXPECT_EQ(r.read(&out, 0, 3), 3u);
    EXPECT_EQ(r.read(&out, 1, 0), 0u);
    EXPECT_EQ(out, 9);
    EXPECT_EQ(r.tell(), 0);
    expectOutOfRange(0);
    ASSERT_TRUE(r.seek(0, 2));
    EXPECT_EQ(r.read(&out, 0, 3), 0u);
    expectOutOfRange(1);
}

// Pointed at no block, the reader still reports the length it was given;
// with no bytes to read it is at its end and every read fails.
TEST(BundleReader, ANullBlockKeepsItsLengthAndReadsNothing) {
    Captured log;
    BundleReader r;
    r.init(nullptr, 8);
    EXPECT_EQ(r.length(), 8u);
    EXPECT_EQ(r.buffer(), nullptr);
    EXPECT_TRUE(r.eof());
    EXPECT_EQ(r.tell(), -1);
    EXPECT_FALSE(r.seek(0, 0));
    std::uint32_t word = 7;
    EXPECT_EQ(r.read(&word, 4, 1), 0u);
    EXPECT_EQ(r.readString(), "");
    EXPECT_EQ(word, 7u);
    expectOutOfRange(2);
}
