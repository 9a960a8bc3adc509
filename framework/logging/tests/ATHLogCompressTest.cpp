#include "framework/logging/ATHLogCompressFileManager.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "framework/logging/ATHLogIdentity.h"
#include "platform/dispatch/MainLoop.h"
#include "testing/TempDir.h"
#include "testing/WaitUntil.h"

namespace fs = std::filesystem;
using orvane::testing::TempDir;
using orvane::testing::waitUntil;

namespace {

std::string gunzip(const fs::path& p) {
    gzFile f = gzopen(p.c_str(), "rb");
    if (!f) return "<unreadable>";
    std::string out;
    char buf[4096];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    gzclose(f);
    return out;
}

bool isGzip(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    unsigned char magic[2] = {};
    in.read(reinterpret_cast<char*>(magic), 2);
    return magic[0] == 0x1f && magic[1] == 0x8b;
}

std::string randomText(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, ' ');
    for (auto& c : s) c = static_cast<char>('a' + rng() % 7);
    return s;
}

fs::path archivedLog(const TempDir& dir, const std::string& date, const std::string& content) {
    const auto p = dir / (ATHLogApplicationName() + " " + date + ".log");
    std::ofstream(p, std::ios::binary) << content;
    ATHLogFileInfo(p.string()).setIsArchived(true);
    return p;
}

TEST(ATHLogCompressFileManager, GzipStreamsFilesOfAnySize) {
    TempDir dir("athgz");
    for (size_t n : {0u, 1u, 2047u, 2048u, 5000u, 300000u}) {
        const std::string content = randomText(n, static_cast<unsigned>(n));
        const auto src = dir.write("in.log", content);
        ASSERT_FALSE(ATHLogCompressFileManager::gzipFile(src.string(), (dir / "out.gz").string())) << n;
        EXPECT_TRUE(isGzip(dir / "out.gz"));
        EXPECT_EQ(gunzip(dir / "out.gz"), content) << n;
    }
    EXPECT_TRUE(ATHLogCompressFileManager::gzipFile((dir / "missing").string(), (dir / "x.gz").string()));
}

// A file that fits in one read has no bytes left after it, so that read is
// deflated with finish at once: the gzip file is the one-call deflate of the
// content, with no empty flush block before its end.
TEST(ATHLogCompressFileManager, AFileThatFitsOneReadIsFinishedInThatPass) {
    TempDir dir("athgz");
    for (size_t n : {1u, 700u, 2047u}) {
        const std::string content = randomText(n, static_cast<unsigned>(n) + 7);
        const auto src = dir.write("in.log", content);
        ASSERT_FALSE(ATHLogCompressFileManager::gzipFile(src.string(), (dir / "out.gz").string())) << n;
        std::ifstream in(dir / "out.gz", std::ios::binary);
        const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

        z_stream strm{};
        ASSERT_EQ(deflateInit2(&strm, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
        std::string once(deflateBound(&strm, static_cast<uLong>(n)) + 64, '\0');
        strm.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
        strm.avail_in = static_cast<uInt>(n);
        strm.next_out = reinterpret_cast<Bytef*>(once.data());
        strm.avail_out = static_cast<uInt>(once.size());
        ASSERT_EQ(deflate(&strm, Z_FINISH), Z_STREAM_END);
        once.resize(strm.total_out);
        deflateEnd(&strm);
        EXPECT_EQ(written, once) << n;
    }
}

TEST(ATHLogCompressFileManager, FirstScanReplacesArchivedFilesByGzipOneAfterAnother) {
    TempDir dir("athgz");
    const auto older = archivedLog(dir, "2024-03-05--10-00-00", randomText(9000, 1));
    const auto newer = archivedLog(dir, "2024-03-05--11-00-00", randomText(100, 2));
    const auto current = dir / (ATHLogApplicationName() + " 2024-03-05--12-00-00.log");
    std::ofstream(current) << "being written";
    // Made on the main thread, the first scan waits for the main run loop.
    auto manager = ATHLogCompressFileManager::create(dir.path().string(), std::chrono::milliseconds(0));
    EXPECT_FALSE(waitUntil([&] { return manager->isUpToDate(); }, std::chrono::milliseconds(300)));
    EXPECT_TRUE(fs::exists(older));
    ASSERT_TRUE(platform::drainMainQueueUntil(
        [&] {
            return fs::exists(older.string() + ".gz") && fs::exists(newer.string() + ".gz") &&
                   !manager->isCompressing();
        },
        std::chrono::seconds(5)));
    EXPECT_FALSE(fs::exists(older));
    EXPECT_FALSE(fs::exists(newer));
    EXPECT_EQ(gunzip(older.string() + ".gz"), randomText(9000, 1));
    EXPECT_TRUE(ATHLogFileInfo(older.string() + ".gz").isArchived());
    EXPECT_TRUE(fs::exists(current));  // not archived: left alone
    EXPECT_FALSE(fs::exists(dir / ("temp-" + older.filename().string() + ".gz")));
}

TEST(ATHLogCompressFileManager, MadeOnAnotherThreadTheFirstScanNeedsNoMainLoop) {
    TempDir dir("athgz");
    const auto log = archivedLog(dir, "2024-03-05--10-00-00", "abc");
    std::shared_ptr<ATHLogCompressFileManager> manager;
    std::thread([&] {
        manager = ATHLogCompressFileManager::create(dir.path().string(), std::chrono::milliseconds(0));
    }).join();
    ASSERT_TRUE(waitUntil([&] { return fs::exists(log.string() + ".gz") && !manager->isCompressing(); }));
    EXPECT_EQ(gunzip(log.string() + ".gz"), "abc");
}

TEST(ATHLogCompressFileManager, CustomCompressorIsUsedAndNoneFallsBackToGzip) {
    TempDir dir("athgz");
    const auto a = archivedLog(dir, "2024-03-05--10-00-00", "AAAA");
    const auto b = archivedLog(dir, "2024-03-05--11-00-00", "BBBB");
    TempDir elsewhere("athgz-out");
    auto manager = ATHLogCompressFileManager::create(dir.path().string(), std::chrono::hours(1));
    manager->setCompressBlock([&](const std::string& path) -> std::optional<std::string> {
        if (path != a.string()) return std::nullopt;
        return elsewhere.write("custom.bin", "custom:" + path).string();
    });
    manager->compressNext();  // takes the oldest: a, through the custom compressor
    ASSERT_TRUE(waitUntil([&] { return fs::exists(a.string() + ".gz") && fs::exists(b.string() + ".gz"); }));
    std::ifstream in(a.string() + ".gz");
    std::string custom((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(custom, "custom:" + a.string());
    EXPECT_EQ(gunzip(b.string() + ".gz"), "BBBB");
}

TEST(ATHLogCompressFileManager, FailedCompressionKeepsTheFileAndNoTemporary) {
    TempDir dir("athgz");
    // A directory with a log file's name cannot be read as a file.
    const auto bogus = dir / (ATHLogApplicationName() + " 2024-03-05--10-00-00.log");
    fs::create_directory(bogus);
    ATHLogFileInfo(bogus.string()).setIsArchived(true);
    auto manager = ATHLogCompressFileManager::create(dir.path().string(), std::chrono::hours(1));
    manager->compressNext();
    ASSERT_TRUE(waitUntil([&] { return !manager->isCompressing(); }));
    EXPECT_TRUE(fs::is_directory(bogus));
    EXPECT_FALSE(fs::exists(bogus.string() + ".gz"));
    EXPECT_FALSE(fs::exists(dir / ("temp-" + bogus.filename().string() + ".gz")));
}

TEST(ATHLogCompressFileManager, SwitchedOffCompressesNothingAndGzFilesAreFinal) {
    TempDir dir("athgz");
    const auto plain = archivedLog(dir, "2024-03-05--10-00-00", "plain");
    auto manager = ATHLogCompressFileManager::create(dir.path().string(), std::chrono::hours(1));
    manager->setOn(false);
    manager->compressNext();
    manager->didRollAndArchiveLogFile(plain.string());
    EXPECT_FALSE(manager->isCompressing());
    EXPECT_TRUE(fs::exists(plain));
    ATHLogFileInfo gz((dir / "x.log.gz").string());
    EXPECT_TRUE(gz.ath_isCompressed());
    EXPECT_EQ(gz.ath_fileNameByAppendingPathExtension("gz"), "x.log.gz");
}

}  // namespace
