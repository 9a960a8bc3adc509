// The package reader: the memory source's file functions minizip reads
// through, and the reader's entry rules on real archives written here.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "effects/foundation/Unzipper.h"
#include "effects/foundation/tests/ZipFixture.h"
#include "testing/TempDir.h"

using namespace ziputils;
using effects_test::writeZip;

namespace {

struct Source {
    // From a string: GCC 12 at -O1 takes the copy of an initializer list of
    // chars for a read of uninitialized memory (-Wmaybe-uninitialized).
    static constexpr std::string_view kDigits = "0123456789";
    std::vector<char> bytes = std::vector<char>(kDigits.begin(), kDigits.end());
    StreamBuffer sb;
    zlib_filefunc_def table{};
    Source() {
        sb.data = bytes.data();
        sb.size = static_cast<uint32_t>(bytes.size());
        unzipper_fill_fopen_filefunc(&table, &sb);
    }
};

TEST(UnzipperFileFunctions, TableHoldsTheMemoryFunctionsAndTheSource) {
    Source s;
    EXPECT_EQ(s.table.opaque, &s.sb);
    EXPECT_EQ(s.table.zopen_file, &unzipper_fopen_file_func);
    EXPECT_EQ(s.table.zread_file, &unzipper_fread_file_func);
    EXPECT_EQ(s.table.zwrite_file, &unzipper_fwrite_file_func);
    EXPECT_EQ(s.table.ztell_file, &unzipper_ftell_file_func);
    EXPECT_EQ(s.table.zseek_file, &unzipper_fseek_file_func);
    EXPECT_EQ(s.table.zclose_file, &unzipper_fclose_file_func);
    EXPECT_EQ(s.table.zerror_file, &unzipper_ferror_file_func);
    // Opening ignores name and mode and hands back the source itself.
    EXPECT_EQ(unzipper_fopen_file_func(&s.sb, "any name", ZLIB_FILEFUNC_MODE_READ), &s.sb);
    EXPECT_EQ(unzipper_fopen_file_func(&s.sb, nullptr, 0), &s.sb);
}

TEST(UnzipperFileFunctions, SeekTellAndRead) {
    struct Case {
        uint64_t start;
        unsigned long offset;
        int origin;
        long result;
        uint64_t position;
    } cases[] = {
        {7, 3, ZLIB_FILEFUNC_SEEK_SET, 0, 3},
        {4, 3, ZLIB_FILEFUNC_SEEK_CUR, 0, 7},
        {0, static_cast<unsigned long>(-2L), ZLIB_FILEFUNC_SEEK_END, 0, 8},  // size - 2
        {5, 0xFFFFFFFFul, ZLIB_FILEFUNC_SEEK_CUR, 0, 4},                     // 32-bit sum wraps
        {0, 4, ZLIB_FILEFUNC_SEEK_END, 0, 14},                               // past the end is kept
        {6, 1, 3, -1, 6},                                                    // unknown origin
        {6, 1, -1, -1, 6},
    };
    for (const Case& c : cases) {
        Source s;
        s.sb.position = c.start;
        EXPECT_EQ(unzipper_fseek_file_func(&s.sb, &s.sb, c.offset, c.origin), c.result) << c.origin;
        EXPECT_EQ(s.sb.position, c.position) << c.origin << " " << c.offset;
        EXPECT_EQ(unzipper_ftell_file_func(&s.sb, &s.sb), static_cast<long>(c.position));
    }

    Source s;
    char buf[16] = {};
    ASSERT_EQ(unzipper_fseek_file_func(&s.sb, &s.sb, 2, ZLIB_FILEFUNC_SEEK_SET), 0);
    EXPECT_EQ(unzipper_fread_file_func(&s.sb, &s.sb, buf, 5), 5u);
    EXPECT_EQ(std::string(buf, 5), "23456");
    EXPECT_EQ(s.sb.position, 7u);
    EXPECT_EQ(s.sb.lastCount, 5u);
    // A read that would pass the end delivers nothing and moves nothing.
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(unzipper_ferror_file_func(&s.sb, &s.sb), 0);
    EXPECT_EQ(unzipper_fread_file_func(&s.sb, &s.sb, buf, 4), 0u);
    EXPECT_EQ(buf[0], 'x');
    // The failed read is reported as an error, so that minizip does not take
    // it for a clean end of data; the next good read clears it.
    EXPECT_EQ(unzipper_ferror_file_func(&s.sb, &s.sb), 1);
    EXPECT_EQ(s.sb.position, 7u);
    EXPECT_EQ(unzipper_fread_file_func(&s.sb, &s.sb, buf, 3), 3u);
    EXPECT_EQ(std::string(buf, 3), "789");
    EXPECT_EQ(unzipper_ferror_file_func(&s.sb, &s.sb), 0);
    EXPECT_EQ(unzipper_fread_file_func(&s.sb, &s.sb, buf, 1), 0u);  // at the end
    // From a position past the end (a seek from the end) nothing is read.
    ASSERT_EQ(unzipper_fseek_file_func(&s.sb, &s.sb, 4, ZLIB_FILEFUNC_SEEK_END), 0);
    EXPECT_EQ(unzipper_fread_file_func(&s.sb, &s.sb, buf, 1), 0u);
}

TEST(UnzipperFileFunctions, AReadPastTheEndThrowsAndCopiesNothing) {
    struct Case {
        uint64_t position;
        unsigned long len;
    } cases[] = {{7, 4}, {10, 1}, {14, 1}, {0, 11}};
    for (const Case& c : cases) {
        Source s;
        s.sb.position = c.position;
        char buf[16];
        memset(buf, 'x', sizeof buf);
        try {
            s.sb.read(buf, c.len);
            ADD_FAILURE() << c.position << "+" << c.len << " was read";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Data::read failed, Premature end of array!");
        }
        EXPECT_EQ(buf[0], 'x');
        EXPECT_EQ(s.sb.position, c.position);
    }
}

TEST(UnzipperFileFunctions, WriteIsRefusedAndCloseReleasesNothing) {
    Source s;
    testing::internal::CaptureStdout();
    EXPECT_EQ(unzipper_fwrite_file_func(&s.sb, &s.sb, "ab", 2), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "unzipper_fwrite_file_func Error: unzipper not support write mode\n");
    EXPECT_EQ(s.bytes[0], '0');
    EXPECT_EQ(unzipper_fclose_file_func(&s.sb, &s.sb), 0);
    // Closing releases nothing: the source is still readable.
    char c = 0;
    EXPECT_EQ(unzipper_fread_file_func(&s.sb, &s.sb, &c, 1), 1u);
    EXPECT_EQ(c, '0');
}

TEST(UnzipperFileFunctions, MinizipReadsAnArchiveThroughTheTable) {
    orvane::testing::TempDir dir;
    const std::string path = (dir.path() / "t.zip").string();
    ASSERT_TRUE(writeZip(path, {{"a.txt", "alpha"}, {"b/", ""}, {"b/c.txt", std::string(3000, 'c')}}));
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    StreamBuffer sb;
    sb.data = bytes.data();
    sb.size = static_cast<uint32_t>(bytes.size());
    zlib_filefunc_def table{};
    unzipper_fill_fopen_filefunc(&table, &sb);
    unzFile zf = unzOpen2("", &table);
    ASSERT_NE(zf, nullptr);
    ASSERT_EQ(unzLocateFile(zf, "b/c.txt", 1), UNZ_OK);
    ASSERT_EQ(unzOpenCurrentFile(zf), UNZ_OK);
    std::vector<char> data(3000);
    EXPECT_EQ(unzReadCurrentFile(zf, data.data(), 3000), 3000);
    EXPECT_EQ(std::string(data.begin(), data.end()), std::string(3000, 'c'));
    unzCloseCurrentFile(zf);
    unzClose(zf);
}

class Reader : public ::testing::Test {
protected:
    std::string zip(const std::vector<effects_test::ZipEntry>& entries) {
        const std::string path = (dir_.path() / ("z" + std::to_string(n_++) + ".zip")).string();
        EXPECT_TRUE(writeZip(path, entries));
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    orvane::testing::TempDir dir_;
    int n_ = 0;
};

TEST_F(Reader, FoldersMarkerAndEmptyNames) {
    struct Case {
        std::vector<effects_test::ZipEntry> entries;
        std::vector<std::string> files, folders;
        bool encrypted;
    } cases[] = {
        {{{"x/", ""}, {"x\\y\\", ""}}, {}, {"x/", "x\\y\\"}, false},
        {{{"d/__SF_ENCRYPT_INFO__", "k"}, {"e.json", "{}"}}, {"d/__SF_ENCRYPT_INFO__", "e.json"}, {}, false},
        {{{"e.json", "{}"}, {"__SF_ENCRYPT_INFO__", ""}}, {"e.json", "__SF_ENCRYPT_INFO__"}, {}, true},
        {{{"", "nameless"}, {"f/", ""}}, {""}, {"f/"}, false},
    };
    for (const Case& c : cases) {
        const std::string bytes = zip(c.entries);
        unzipper r;
        ASSERT_TRUE(r.openMemory(bytes.data(), static_cast<unsigned>(bytes.size())));
        EXPECT_EQ(r.getFilenames(), c.files);
        EXPECT_EQ(r.getFolders(), c.folders);
        EXPECT_EQ(r.isEncrypted(), c.encrypted);
    }
}

TEST_F(Reader, EntriesAreReadOnceAndServedFromTheCache) {
    std::string bytes = zip({{"effect.json", std::string(4000, 'e')}, {"Small.txt", "tiny"}});
    unzipper r;
    ASSERT_TRUE(r.openMemory(bytes.data(), static_cast<unsigned>(bytes.size())));
    // The caller's block may go at once: the reader holds its own copy.
    std::fill(bytes.begin(), bytes.end(), '\0');
    EXPECT_EQ(r.getEntrySize(), 0u);
    EXPECT_FALSE(r.openEntry("small.txt"));  // names match case-sensitively
    ASSERT_TRUE(r.openEntry("effect.json"));
    ASSERT_EQ(r.getEntrySize(), 4000u);
    std::vector<char> buf(4000);
    EXPECT_FALSE(r.getEntryData(buf.data(), 3999));
    ASSERT_TRUE(r.getEntryData(buf.data(), 4000));
    EXPECT_EQ(std::string(buf.begin(), buf.end()), std::string(4000, 'e'));
    // The same name again is not rewound; the bytes come from the cache.
    std::fill(buf.begin(), buf.end(), '\0');
    EXPECT_TRUE(r.openEntry("effect.json"));
    ASSERT_TRUE(r.getEntryData(buf.data(), 4000));
    EXPECT_EQ(std::string(buf.begin(), buf.end()), std::string(4000, 'e'));
    ASSERT_TRUE(r.openEntry("Small.txt"));
    std::ostringstream out;
    r >> out;
    EXPECT_EQ(out.str(), "tiny");

    r.close();
    EXPECT_FALSE(r.isOpen());
    EXPECT_FALSE(r.isMemory());
    EXPECT_TRUE(r.getFilenames().empty());
    EXPECT_FALSE(r.openEntry("effect.json"));
}

TEST_F(Reader, ArchiveCutInsideItsDirectoryIsRefused) {
    const std::string bytes = zip({{"a.txt", "aaaa"}, {"b.txt", "bbbb"}});
    unzipper r;
    // Dropping the end record's last bytes, then half the directory.
    for (size_t cut : {size_t(10), size_t(40)}) {
        const std::string part = bytes.substr(0, bytes.size() - cut);
        EXPECT_FALSE(r.openMemory(part.data(), static_cast<unsigned>(part.size()))) << cut;
        EXPECT_FALSE(r.isOpen());
    }
}

// A memory open that fails leaves the reader closed, with its memory source
// (and the copy, when one was made) attached until close().
TEST_F(Reader, AFailedMemoryOpenKeepsItsSourceUntilClose) {
    const std::string notZip(64, 'z');
    const struct {
        const char* data;
        unsigned size;
    } cases[] = {{notZip.data(), static_cast<unsigned>(notZip.size())}, {notZip.data(), 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        unzipper r;
        EXPECT_FALSE(r.openMemory(c.data, c.size));
        EXPECT_FALSE(r.isOpen());
        EXPECT_TRUE(r.isMemory());
        EXPECT_TRUE(r.getFilenames().empty());
        EXPECT_FALSE(r.openEntry("a.txt"));
        r.close();
        EXPECT_FALSE(r.isMemory());
    }
}

}  // namespace

// An entry's declared size comes from the archive and steers the reader's
// allocation: a size its own bytes cannot give (stored: not their count;
// deflated: past the format's 1032:1) makes the entry unreadable.
TEST_F(Reader, DeclaredSizesTheEntryCannotGiveAreRefused) {
    const struct {
        bool deflate;
        uint32_t declared;
        unsigned expected;
    } cases[] = {
        {false, 4000, 4000},  // as written
        {false, 4001, 0},     // a stored entry holds exactly its bytes
        {true, 4000, 4000},
        {true, 200000000, 0},  // a deflated 4000 bytes of one letter is a few dozen bytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.declared);
        std::string bytes = zip({{"a.txt", std::string(4000, 'a'), c.deflate}});
        // The uncompressed size in the entry's local header (offset 22) and in
        // its central directory record (offset 24), where the reader takes it.
        const size_t local = bytes.find("PK\x03\x04"), central = bytes.find("PK\x01\x02");
        ASSERT_NE(local, std::string::npos);
        ASSERT_NE(central, std::string::npos);
        memcpy(&bytes[local + 22], &c.declared, 4);
        memcpy(&bytes[central + 24], &c.declared, 4);
        unzipper r;
        ASSERT_TRUE(r.openMemory(bytes.data(), static_cast<unsigned>(bytes.size())));
        ASSERT_TRUE(r.openEntry("a.txt"));
        EXPECT_EQ(r.getEntrySize(), c.expected);
    }
}

// A directory that names one stretch of deflated data several times (each
// record pointing at the same local header) would inflate it once per name:
// every entry sharing data with another is refused, the others read.
TEST_F(Reader, EntriesSharingTheirDataAreRefused) {
    // b and c hold what a holds, so that a's local header agrees with their
    // records (checksum and sizes); then their local header offsets (at 42
    // in each central record) become a's.
    std::string bytes = zip({{"a.txt", std::string(5000, 'a')},
                             {"b.txt", std::string(5000, 'a')},
                             {"c.txt", std::string(5000, 'a')},
                             {"d.txt", std::string(5000, 'd')}});
    size_t central = bytes.find("PK\x01\x02");
    for (int record = 0; record < 4; ++record) {
        ASSERT_NE(central, std::string::npos);
        const uint32_t zero = 0;
        if (record == 1 || record == 2) memcpy(&bytes[central + 42], &zero, 4);
        central = bytes.find("PK\x01\x02", central + 4);
    }
    unzipper r;
    ASSERT_TRUE(r.openMemory(bytes.data(), static_cast<unsigned>(bytes.size())));
    EXPECT_EQ(r.getFilenames(), std::vector<std::string>{"d.txt"});
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) EXPECT_FALSE(r.openEntry(name)) << name;
    ASSERT_TRUE(r.openEntry("d.txt"));
    ASSERT_EQ(r.getEntrySize(), 5000u);
    std::vector<char> buf(5000);
    ASSERT_TRUE(r.getEntryData(buf.data(), 5000));
    EXPECT_EQ(std::string(buf.begin(), buf.end()), std::string(5000, 'd'));
}

// What a package inflates in all is bounded: past the bound an entry reads
// as unreadable, while entries read before still come from the cache.
TEST_F(Reader, APackageInflatesNoMoreThanItsBound) {
    const std::string bytes = zip({{"one.txt", std::string(6000, '1')}, {"two.txt", std::string(6000, '2')}});
    unzipper r(10000);
    ASSERT_TRUE(r.openMemory(bytes.data(), static_cast<unsigned>(bytes.size())));
    std::vector<char> buf(6000);
    ASSERT_TRUE(r.openEntry("one.txt"));
    ASSERT_EQ(r.getEntrySize(), 6000u);
    ASSERT_TRUE(r.getEntryData(buf.data(), 6000));
    ASSERT_TRUE(r.openEntry("two.txt"));
    EXPECT_EQ(r.getEntrySize(), 0u);
    EXPECT_FALSE(r.getEntryData(buf.data(), 6000));
    ASSERT_TRUE(r.openEntry("one.txt"));
    EXPECT_EQ(r.getEntrySize(), 6000u);
    EXPECT_TRUE(r.getEntryData(buf.data(), 6000));
    EXPECT_EQ(buf[5999], '1');
}

// Writing an entry to a stream flushes the stream, also when the entry gives
// no bytes.
TEST_F(Reader, WritingAnEntryToAStreamFlushesIt) {
    struct CountingBuf : std::stringbuf {
        int syncs = 0;
        int sync() override {
            ++syncs;
            return std::stringbuf::sync();
        }
    };
    const std::string bytes = zip({{"empty.txt", ""}, {"full.txt", "full"}});
    unzipper r;
    ASSERT_TRUE(r.openMemory(bytes.data(), static_cast<unsigned>(bytes.size())));
    for (const char* name : {"empty.txt", "full.txt"}) {
        SCOPED_TRACE(name);
        CountingBuf buf;
        std::ostream out(&buf);
        ASSERT_TRUE(r.openEntry(name));
        r >> out;
        EXPECT_EQ(buf.syncs, 1);
        EXPECT_EQ(buf.str(), std::string(name) == "full.txt" ? "full" : "");
    }
}

// An entry that inflates to fewer bytes than its records declare is
// damaged: reading it fails, rather than passing the caller's buffer off as
// the entry with its tail never written.
TEST_F(Reader, AnEntryShorterThanItsDeclaredSizeIsNotRead) {
    std::string bytes = zip({{"a.txt", std::string(4000, 'a')}});
    const uint32_t declared = 4100;
    const size_t local = bytes.find("PK\x03\x04"), central = bytes.find("PK\x01\x02");
    ASSERT_NE(local, std::string::npos);
    ASSERT_NE(central, std::string::npos);
    memcpy(&bytes[local + 22], &declared, 4);
    memcpy(&bytes[central + 24], &declared, 4);
    unzipper r;
    ASSERT_TRUE(r.openMemory(bytes.data(), static_cast<unsigned>(bytes.size())));
    ASSERT_TRUE(r.openEntry("a.txt"));
    ASSERT_EQ(r.getEntrySize(), declared);
    std::vector<char> buf(declared, 'x');
    EXPECT_FALSE(r.getEntryData(buf.data(), declared));
}
