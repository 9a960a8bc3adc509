#include "signalling/netmod/LogFile.h"

#include "NetTestUtil.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <sstream>

using namespace BaseNetMod;
using nettest::waitUntil;

namespace {
struct TmpDir {
    TmpDir() {
        char t[] = "/tmp/netlogXXXXXX";
        path = mkdtemp(t);
    }
    ~TmpDir() { std::system(("rm -rf " + path).c_str()); }
    std::vector<std::string> entries() {
        std::vector<std::string> v;
        if (DIR* d = opendir(path.c_str())) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.') v.push_back(e->d_name);
            closedir(d);
        }
        return v;
    }
    std::string path;
};
std::string readFile(const std::string& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}
enum class Kind { Seven = 7 };
}  // namespace

TEST(NetLog, LineFormat) {
    nettest::TestLog tl;
    tl.log->L(LOG_LEVEL_DEFAULT, kLogTag, "ProtoTaskThreadImp", "post", 5891, "post task, exitTaskSize=", 2);
    tl.log->L(LOG_LEVEL_DEFAULT, kLogTag, "C", "f");
    tl.log->L(LOG_LEVEL_DEFAULT, kLogTag, "C", "g", true, Kind::Seven, uint64_t(1) << 40, std::string("s"));
    ASSERT_EQ(tl.sink.lines.size(), 3u);
    EXPECT_EQ(tl.sink.lines[0], "[ProtoTaskThreadImp::post] 5891 post task, exitTaskSize= 2");
    EXPECT_EQ(tl.sink.lines[1], "[C::f]");
    EXPECT_EQ(tl.sink.lines[2], "[C::g] 1 7 1099511627776 s");
}

// A handle is written in hexadecimal after "0x" whatever its value, so a key
// that could not be made reads as 0x0 beside the others in the same column.
TEST(NetLog, PointersPrintInHexWithPrefixAlsoWhenNull) {
    nettest::TestLog tl;
    const int* none = nullptr;
    tl.log->L(LOG_LEVEL_DEFAULT, kLogTag, "C", "f", "key:", none, reinterpret_cast<const int*>(uintptr_t(0x1a2b)));
    ASSERT_EQ(tl.sink.lines.size(), 1u);
    EXPECT_EQ(tl.sink.lines[0], "[C::f] key: 0x0 0x1a2b");
}

TEST(NetLog, PendingLinesBoundedThenWrittenOldestFirst) {
    TmpDir dir;
    Log::deleteInstance(6);
    Log* log = Log::newInstance(6);
    for (int i = 0; i < 150; ++i) log->L(LOG_LEVEL_DEFAULT, kLogTag, "C", "f", i);
    log->SetFile(dir.path, "signal", "");
    std::string file = dir.path + "/zqsdk-signal.txt";
    ASSERT_TRUE(waitUntil([&] {
        std::string s = readFile(file);
        return std::count(s.begin(), s.end(), '\n') == 101;
    }));
    std::string s = readFile(file);
    EXPECT_EQ(s.substr(0, 9), "[C::f] 0\n");
    EXPECT_NE(s.find("[C::f] 100\n"), std::string::npos);
    EXPECT_EQ(s.find("[C::f] 101\n"), std::string::npos);
    Log::deleteInstance(6);
}

TEST(NetLog, SinkGetsHeldLinesFirstAndUnregisterBoundsThem) {
    Log::deleteInstance(5);
    Log* log = Log::newInstance(5);
    nettest::CaptureLog first, second;
    log->RegisterLoger(&first);
    log->UnRegisterLoger();
    for (int i = 0; i < 120; ++i) log->L(LOG_LEVEL_DEFAULT, kLogTag, "C", "f", i);
    log->RegisterLoger(&second);
    log->L(LOG_LEVEL_DEFAULT, kLogTag, "C", "f", "new");
    ASSERT_EQ(second.lines.size(), 101u);
    EXPECT_EQ(second.lines.front(), "[C::f] 0");
    EXPECT_EQ(second.lines[99], "[C::f] 99");
    EXPECT_EQ(second.lines.back(), "[C::f] new");
    EXPECT_TRUE(first.lines.empty());
    Log::deleteInstance(5);
}

TEST(NetLog, RotationKeepsTenNewest) {
    TmpDir dir;
    std::string stem = dir.path + "/p-n";
    // Twelve earlier rotated files with distinct modification times.
    for (int i = 0; i < 12; ++i) {
        std::string f = stem + "-old" + std::to_string(i) + ".bak.txt";
        std::ofstream(f) << "x";
        struct timeval tv[2] = {{1000000 + i * 10, 0}, {1000000 + i * 10, 0}};
        utimes(f.c_str(), tv);
    }
    { std::ofstream(stem + ".txt") << std::string(2621440, 'a'); }
    Log::deleteInstance(4);
    Log* log = Log::newInstance(4);
    log->SetFile(dir.path, "n", "p");
    log->L(LOG_LEVEL_DEFAULT, kLogTag, "C", "f", "after");
    ASSERT_TRUE(waitUntil([&] { return readFile(stem + ".txt") == "[C::f] after\n"; }));
    auto names = dir.entries();
    // Ten kept files plus the fresh current one.
    EXPECT_EQ(names.size(), 11u);
    EXPECT_EQ(std::count(names.begin(), names.end(), "p-n-old0.bak.txt"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "p-n-old11.bak.txt"), 1);
    Log::deleteInstance(4);
}

// A line the file refuses is written once the file takes it again, with no
// other line logged: the writer retries on its own 50-ms period.
TEST(NetLog, RefusedLineRetriedWithoutNewLines) {
    TmpDir dir;
    std::string file = dir.path + "/zqsdk-signal.txt";
    // A directory where the log file belongs makes every open fail.
    ASSERT_EQ(mkdir(file.c_str(), 0700), 0);
    Log::deleteInstance(3);
    Log* log = Log::newInstance(3);
    log->SetFile(dir.path, "signal", "");
    log->L(LOG_LEVEL_DEFAULT, kLogTag, "C", "f", "held");
    // Long enough for the writer's first, failing, pass.
    usleep(300 * 1000);
    ASSERT_EQ(rmdir(file.c_str()), 0);
    EXPECT_TRUE(waitUntil([&] { return readFile(file) == "[C::f] held\n"; }, std::chrono::milliseconds(2500)));
    Log::deleteInstance(3);
}

TEST(NetLog, CheckLogPathCreatesNestedDirectories) {
    TmpDir dir;
    std::string nested = dir.path + "/a/b/c";
    EXPECT_TRUE(Log::checkLogPath(nested));
    struct stat st;
    EXPECT_EQ(stat(nested.c_str(), &st), 0);
    EXPECT_FALSE(Log::checkLogPath(std::string(300, 'x')));
}

// A path that exists counts as found even when it is not a directory; the
// file it names then simply cannot be opened.
TEST(NetLog, CheckLogPathTakesAnExistingPathOfAnyKind) {
    TmpDir dir;
    std::string plain = dir.path + "/plain";
    std::ofstream(plain) << "x";
    EXPECT_TRUE(Log::checkLogPath(plain));
    EXPECT_TRUE(Log::checkLogPath(dir.path));
}

namespace {
// Voluntary context switches of the thread named `name` in this process, or -1.
long switchesOf(const std::string& name) {
    for (auto& t : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string comm = readFile(t.path().string() + "/comm");
        if (comm != name + "\n") continue;
        std::istringstream st(readFile(t.path().string() + "/status"));
        std::string key;
        long v;
        while (st >> key)
            if (key == "voluntary_ctxt_switches:" && st >> v) return v;
    }
    return -1;
}
}  // namespace

// The writer passes on its own short period while nothing is logged: it goes
// to sleep and wakes many times over without a line to wake it.
TEST(NetLog, WriterPassesOnItsPeriodWhileIdle) {
    TmpDir dir;
    Log::deleteInstance(2);
    Log* log = Log::newInstance(2);
    log->SetFile(dir.path, "signal", "");
    long start = -1;
    ASSERT_TRUE(waitUntil([&] { return (start = switchesOf("log_thread_2")) >= 0; }));
    EXPECT_TRUE(waitUntil([&] { return switchesOf("log_thread_2") >= start + 20; }, std::chrono::milliseconds(4000)));
    Log::deleteInstance(2);
}

// Every value prints as the stream prints its type: numbers of 16 bits and
// wider in decimal, and a one-byte value as its character, as a char does.
TEST(NetLog, ValuesPrintAsTheStreamPrintsTheirType) {
    nettest::TestLog tl;
    tl.log->L(LOG_LEVEL_DEFAULT, kLogTag, "C", "f", "mark=", uint8_t('A'), int8_t('b'), uint16_t(65), int16_t(-3));
    ASSERT_EQ(tl.sink.lines.size(), 1u);
    EXPECT_EQ(tl.sink.lines[0], "[C::f] mark= A b 65 -3");
}

// Moving the log to another directory while the writer keeps trying to open
// its file: the names are stored under the logger's lock, the one the writer
// holds while it reads them for each open (the thread-sanitizer pass reports
// the stores otherwise), and the last directory set is the one written to.
TEST(NetLog, SetFileWhileTheWriterOpensUsesTheLastDirectory) {
    TmpDir a, b;
    const std::string da = a.path + "/first-directory-name-longer-than-a-short-string";
    const std::string db = b.path + "/second-directory-name-longer-than-a-short-string";
    ASSERT_TRUE(Log::checkLogPath(da));
    ASSERT_TRUE(Log::checkLogPath(db));
    // A directory where the log file belongs makes every open fail, so the
    // writer reads the names again on each pass.
    ASSERT_EQ(mkdir((da + "/zqsdk-signal.txt").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((db + "/zqsdk-signal.txt").c_str(), 0700), 0);
    Log::deleteInstance(1);
    Log* log = Log::newInstance(1);
    log->SetFile(da, "signal", "");
    log->L(LOG_LEVEL_DEFAULT, kLogTag, "C", "f", "held");
    std::thread mover([&] {
        for (int i = 0; i < 300; ++i) {
            log->SetFile(i % 2 ? da : db, "signal", "");
            usleep(1000);
        }
    });
    mover.join();
    log->SetFile(da, "signal", "");
    ASSERT_EQ(rmdir((da + "/zqsdk-signal.txt").c_str()), 0);
    ASSERT_EQ(rmdir((db + "/zqsdk-signal.txt").c_str()), 0);
    EXPECT_TRUE(waitUntil([&] { return readFile(da + "/zqsdk-signal.txt") == "[C::f] held\n"; }));
    EXPECT_EQ(readFile(db + "/zqsdk-signal.txt"), "");
    Log::deleteInstance(1);
}

// Sinks registered while another thread logs: the sink is stored under the
// logger's lock, the one each line is delivered under (the thread-sanitizer
// pass reports the store otherwise), and every line reaches one of them whole.
TEST(NetLog, SinkRegisteredWhileAnotherThreadLogs) {
    Log::deleteInstance(7);
    Log* log = Log::newInstance(7);
    nettest::CaptureLog one, two;
    log->RegisterLoger(&one);
    std::atomic<bool> done{false};
    std::thread logger([&] {
        for (int i = 0; !done.load(); ++i) log->L(LOG_LEVEL_DEFAULT, kLogTag, "C", "f", i);
    });
    for (int i = 0; i < 2000; ++i) log->RegisterLoger(i % 2 ? &one : &two);
    done = true;
    logger.join();
    log->L(LOG_LEVEL_DEFAULT, kLogTag, "C", "f", "last");
    EXPECT_TRUE(one.has("[C::f] last"));  // the last one registered
    for (auto* sink : {&one, &two}) {
        std::lock_guard<std::mutex> g(sink->mu);
        for (const std::string& l : sink->lines) EXPECT_EQ(l.rfind("[C::f] ", 0), 0u) << l;
    }
    Log::deleteInstance(7);
}
