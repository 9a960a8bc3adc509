#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dispatch/Dispatch.h"
#include "TestSupport.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using test::kBound;

class Pipe {
public:
    Pipe() { EXPECT_EQ(pipe2(fds_, O_NONBLOCK | O_CLOEXEC), 0); }
    ~Pipe() {
        closeWrite();
        if (fds_[0] >= 0) close(fds_[0]);
    }
    int readFd() const { return fds_[0]; }
    void write(const std::string& s) { ASSERT_EQ(::write(fds_[1], s.data(), s.size()), (ssize_t)s.size()); }
    void closeWrite() {
        if (fds_[1] >= 0) close(fds_[1]);
        fds_[1] = -1;
    }
    std::string drain() {
        std::string out;
        char buf[256];
        ssize_t n;
        while ((n = ::read(fds_[0], buf, sizeof buf)) > 0) out.append(buf, n);
        return out;
    }

private:
    int fds_[2] = {-1, -1};
};

TEST(DispatchFileSource, ReadableSourceRunsOnItsQueueForEachBatchOfData) {
    Pipe p;
    auto q = DispatchQueue::createSerial("test.fd.read");
    std::string received;  // touched only on q
    std::string label;
    DispatchSemaphore got(0);
    auto src = DispatchFileSource::readable(p.readFd(), q);
    ASSERT_TRUE(src);
    src->setEventHandler([&] {
        label = DispatchQueue::currentLabel();
        received += p.drain();
        got.signal();
    });
    p.write("early");  // data before resume() is reported after it
    src->resume();
    ASSERT_TRUE(got.wait(kBound));
    p.write("-late");  // the source re-arms after each handler
    ASSERT_TRUE(got.wait(kBound));
    EXPECT_EQ(q->syncResult([&] { return received; }), "early-late");
    EXPECT_EQ(label, "test.fd.read");
}

TEST(DispatchFileSource, CancelledReadableSourceStaysQuiet) {
    Pipe p, sentinelPipe;
    auto q = DispatchQueue::createSerial("test.fd.cancel");
    std::atomic<int> calls{0};
    std::atomic<int> cancelCalls{0};
    auto src = DispatchFileSource::readable(p.readFd(), q);
    ASSERT_TRUE(src);
    src->setEventHandler([&] { ++calls; });
    src->setCancelHandler([&] { ++cancelCalls; });
    src->resume();
    src->cancel();
    p.write("ignored");

    DispatchSemaphore sentinelFired(0);
    auto sentinel = DispatchFileSource::readable(sentinelPipe.readFd(), q);
    sentinel->setEventHandler([&] {
        sentinelPipe.drain();
        sentinelFired.signal();
    });
    sentinel->resume();
    sentinelPipe.write("x");
    ASSERT_TRUE(sentinelFired.wait(kBound));
    q->sync([] {});
    EXPECT_EQ(calls.load(), 0);
    EXPECT_EQ(cancelCalls.load(), 1);
    EXPECT_TRUE(src->isCancelled());
}

class VnodeSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir =
            std::filesystem::temp_directory_path() / ("orvane-vnode-" + std::to_string(getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        file = dir / "watched.log";
        std::ofstream(file) << "start\n";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Starts a source for `mask` that records the bits of every call.
    std::shared_ptr<DispatchFileSource> watch(std::uint32_t mask) {
        auto src = DispatchFileSource::vnode(file.string(), mask, q);
        EXPECT_TRUE(src);
        if (!src) return nullptr;
        src->setEventHandler([this, raw = src.get()] {
            seen |= raw->data();
            called.signal();
        });
        src->resume();
        return src;
    }
    bool waitFor(std::uint32_t bits) {
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        while ((seen.load() & bits) != bits) {
            if (!called.wait(
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())))
                return false;
        }
        return true;
    }

    std::filesystem::path dir, file;
    std::shared_ptr<DispatchQueue> q = DispatchQueue::createSerial("test.vnode");
    std::atomic<std::uint32_t> seen{0};
    DispatchSemaphore called{0};
};

TEST_F(VnodeSourceTest, ReportsWritesThatExtendTheFile) {
    auto src = watch(kVnodeWrite | kVnodeExtend);
    ASSERT_TRUE(src);
    std::ofstream(file, std::ios::app) << "more\n";
    EXPECT_TRUE(waitFor(kVnodeWrite | kVnodeExtend));
}

TEST_F(VnodeSourceTest, ReportsRenameAndThenDeletion) {
    auto src = watch(kVnodeDelete | kVnodeRename);
    ASSERT_TRUE(src);
    auto moved = dir / "moved.log";
    std::filesystem::rename(file, moved);
    EXPECT_TRUE(waitFor(kVnodeRename));
    std::filesystem::remove(moved);
    EXPECT_TRUE(waitFor(kVnodeDelete));
}

TEST_F(VnodeSourceTest, IgnoresEventsOutsideItsMask) {
    auto deleteOnly = watch(kVnodeDelete);
    ASSERT_TRUE(deleteOnly);
    std::ofstream(file, std::ios::app) << "write\n";
    // A second source on the same file sees the write; the first must not.
    std::atomic<bool> writeSeen{false};
    DispatchSemaphore other(0);
    auto writes = DispatchFileSource::vnode(file.string(), kVnodeWrite, q);
    ASSERT_TRUE(writes);
    writes->setEventHandler([&] {
        writeSeen = true;
        other.signal();
    });
    writes->resume();
    std::ofstream(file, std::ios::app) << "again\n";
    ASSERT_TRUE(other.wait(kBound));
    q->sync([] {});
    EXPECT_EQ(seen.load(), 0u);
    EXPECT_TRUE(writeSeen);
}

// The kernel mask of the watch on a file, as the inotify descriptor's fdinfo
// shows it (0 when there is none).
std::uint32_t kernelMaskOf(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return 0;
    char ino[32];
    std::snprintf(ino, sizeof ino, "ino:%llx ", static_cast<unsigned long long>(st.st_ino));
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (std::filesystem::read_symlink(fd.path(), ec).string() != "anon_inode:inotify") continue;
        std::ifstream info("/proc/self/fdinfo/" + fd.path().filename().string());
        for (std::string line; std::getline(info, line);) {
            if (line.rfind("inotify ", 0) != 0 || line.find(ino) == std::string::npos) continue;
            auto at = line.find(" mask:");
            if (at != std::string::npos)
                return static_cast<std::uint32_t>(std::stoul(line.substr(at + 6), nullptr, 16));
        }
    }
    return 0;
}

// A source asks the kernel only for the events it wants: one for deletion and
// renaming (the logger's) is not woken by the writes to its file; a second
// source that wants writes widens the shared watch.
TEST_F(VnodeSourceTest, KernelWatchAsksOnlyForTheRequestedEvents) {
    auto src = watch(kVnodeDelete | kVnodeRename);
    ASSERT_TRUE(src);
    std::uint32_t mask = kernelMaskOf(file);
    ASSERT_NE(mask, 0u);
    EXPECT_EQ(mask & IN_MODIFY, 0u);
    EXPECT_NE(mask & IN_MOVE_SELF, 0u);
    EXPECT_NE(mask & IN_DELETE_SELF, 0u);
    auto writes = DispatchFileSource::vnode(file.string(), kVnodeWrite, q);
    ASSERT_TRUE(writes);
    mask = kernelMaskOf(file);
    EXPECT_NE(mask & IN_MODIFY, 0u);
    EXPECT_NE(mask & IN_MOVE_SELF, 0u);
}

TEST(DispatchFileSource, MissingFileCannotBeWatched) {
    EXPECT_EQ(DispatchFileSource::vnode("/nonexistent/orvane/file", kVnodeWrite,
                                        DispatchQueue::createSerial("test.vnode.missing")),
              nullptr);
    EXPECT_EQ(DispatchFileSource::readable(-1, DispatchQueue::main()), nullptr);
}

}  // namespace
}  // namespace platform
