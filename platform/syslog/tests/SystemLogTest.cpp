#include "platform/syslog/SystemLog.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/TempDir.h"

namespace {

using platform::SystemLogLevel;

class SystemLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/orvane-syslog-test-XXXXXX";
        fd_ = ::mkstemp(tmpl);
        ASSERT_GE(fd_, 0);
        path_ = tmpl;
        platform::setSystemLogStderrDescriptor(fd_);
        platform::setSystemLogDestinations(platform::kSystemLogToStderr);
        platform::setSystemLogIdentity("orvanetest");
    }
    void TearDown() override {
        platform::setSystemLogStderrDescriptor(2);
        platform::setSystemLogDestinations(platform::kSystemLogToSyslog | platform::kSystemLogToStderr);
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    std::string contents() const {
        std::ifstream in(path_);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    int fd_ = -1;
    std::string path_;
};

TEST_F(SystemLogTest, LinesCarryIdentityLevelTagAndFormattedText) {
    const std::string prefix = "orvanetest[" + std::to_string(::getpid()) + "] ";
    struct Case {
        SystemLogLevel level;
        const char* name;
    } cases[] = {{SystemLogLevel::Debug, "debug"},   {SystemLogLevel::Info, "info"},
                 {SystemLogLevel::Notice, "notice"}, {SystemLogLevel::Warning, "warning"},
                 {SystemLogLevel::Error, "error"},   {SystemLogLevel::Critical, "critical"}};
    std::string expected;
    for (const auto& c : cases) {
        platform::systemLog(c.level, "Rolling", "deleted %d of %s", 3, "files");
        expected += prefix + c.name + " [Rolling] deleted 3 of files\n";
    }
    platform::systemLog(SystemLogLevel::Info, "T", "already ends\n");
    expected += prefix + "info [T] already ends\n";
    EXPECT_EQ(contents(), expected);
}

TEST_F(SystemLogTest, LongMessagesAreNotCut) {
    const std::string big(5000, 'x');
    platform::systemLog(SystemLogLevel::Warning, "Big", "<%s>", big.c_str());
    EXPECT_NE(contents().find("<" + big + ">\n"), std::string::npos);
}

TEST_F(SystemLogTest, NoDestinationWritesNothing) {
    platform::setSystemLogDestinations(0);
    platform::systemLog(SystemLogLevel::Error, "T", "dropped");
    EXPECT_EQ(contents(), "");
}

TEST_F(SystemLogTest, ConcurrentLinesNeverInterleave) {
    constexpr int kThreads = 8, kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            const std::string payload(300, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i)
                platform::systemLog(SystemLogLevel::Info, "MT", "%d:%d:%s", t, i, payload.c_str());
        });
    }
    for (auto& th : threads) th.join();

    std::istringstream in(contents());
    std::string line;
    std::set<std::string> seen;
    while (std::getline(in, line)) {
        auto body = line.substr(line.find("[MT] ") + 5);
        int t = std::stoi(body);
        auto payload = body.substr(body.rfind(':') + 1);
        ASSERT_EQ(payload, std::string(300, static_cast<char>('a' + t))) << line;
        seen.insert(body.substr(0, body.rfind(':')));
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines));
}

// A system log daemon's socket in a folder of the test's, as the daemon
// binds /dev/log: datagram or stream.
class DaemonSocket {
public:
    DaemonSocket(const std::string& path, int type) : path_(path) {
        fd_ = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
        const sockaddr_un addr = address();
        ::unlink(path.c_str());
        bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
                 (type != SOCK_STREAM || ::listen(fd_, 4) == 0);
    }
    ~DaemonSocket() {
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    bool bound() const { return bound_; }
    // The next datagram, or "" after `seconds` without one.
    std::string next(int seconds = 10) {
        timeval tv{seconds, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char buf[8192];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        return n > 0 ? std::string(buf, std::size_t(n)) : std::string();
    }
    // Fills the daemon's queue as a daemon that stopped reading leaves it.
    int fill() {
        const int c = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const sockaddr_un addr = address();
        int sent = 0;
        while (::sendto(c, "queued", 6, 0, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 6) ++sent;
        ::close(c);
        return sent;
    }
    // Reads whatever is queued (what a daemon that reads again does).
    void drain() {
        char buf[8192];
        while (::recv(fd_, buf, sizeof buf, MSG_DONTWAIT) > 0) {}
    }
    int fd() const { return fd_; }

private:
    sockaddr_un address() const {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path_.c_str());
        return addr;
    }
    std::string path_;
    int fd_ = -1;
    bool bound_ = false;
};

class SystemLogDaemonTest : public SystemLogTest {
protected:
    void SetUp() override {
        SystemLogTest::SetUp();
        socketPath_ = (dir_.path() / "log").string();
        platform::setSystemLogSocketPath(socketPath_);
        platform::setSystemLogDestinations(platform::kSystemLogToSyslog | platform::kSystemLogToStderr);
    }
    void TearDown() override {
        platform::setSystemLogSocketPath("/dev/log");
        SystemLogTest::TearDown();
    }
    std::string pidName() const { return "orvanetest[" + std::to_string(::getpid()) + "]: "; }
    orvane::testing::TempDir dir_{"orvane-syslog-daemon"};
    std::string socketPath_;
};

TEST_F(SystemLogDaemonTest, LinesReachTheDaemonWithTheirPriorityTimeNameAndPid) {
    DaemonSocket daemon(socketPath_, SOCK_DGRAM);
    ASSERT_TRUE(daemon.bound());
    // The user facility (8) with the level's priority.
    const std::pair<SystemLogLevel, int> cases[] = {{SystemLogLevel::Debug, 15},  {SystemLogLevel::Info, 14},
                                                    {SystemLogLevel::Notice, 13}, {SystemLogLevel::Warning, 12},
                                                    {SystemLogLevel::Error, 11},  {SystemLogLevel::Critical, 10}};
    for (const auto& [level, priority] : cases) {
        platform::systemLog(level, "Rolling", "deleted %d of %s", 3, "files");
        const std::string line = daemon.next();
        const std::string head = "<" + std::to_string(priority) + ">";
        ASSERT_EQ(line.substr(0, head.size()), head) << line;
        // "Mmm dd hh:mm:ss " before the name.
        const std::string stamp = line.substr(head.size(), 16);
        EXPECT_TRUE(stamp.size() == 16 && stamp[3] == ' ' && stamp[6] == ' ' && stamp[9] == ':' && stamp[12] == ':' &&
                    stamp[15] == ' ')
            << line;
        EXPECT_EQ(line.substr(head.size() + 16), pidName() + "[Rolling] deleted 3 of files");
    }
}

TEST_F(SystemLogDaemonTest, ADaemonThatStoppedReadingHoldsNoThreadThatLogs) {
    DaemonSocket daemon(socketPath_, SOCK_DGRAM);
    ASSERT_TRUE(daemon.bound());
    ASSERT_GT(daemon.fill(), 0);
    auto done = std::make_shared<std::promise<void>>();
    auto logged = done->get_future();
    std::thread([done] {
        platform::systemLog(SystemLogLevel::Notice, "Web", "page loading");
        done->set_value();
    }).detach();
    const bool returned = logged.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // A logger held in send() is let go before the test's folder goes.
    if (!returned) daemon.drain();
    logged.wait();
    EXPECT_TRUE(returned) << "the line waited for the system log";
    EXPECT_NE(contents().find("notice [Web] page loading\n"), std::string::npos) << contents();
    // Reading again, the daemon gets the lines that follow.
    daemon.drain();
    platform::systemLog(SystemLogLevel::Notice, "Web", "page shown");
    const std::string line = daemon.next();
    EXPECT_NE(line.find(pidName() + "[Web] page shown"), std::string::npos) << line;
}

TEST_F(SystemLogDaemonTest, ADaemonThatStartsAgainGetsTheNextLine) {
    {
        DaemonSocket daemon(socketPath_, SOCK_DGRAM);
        ASSERT_TRUE(daemon.bound());
        platform::systemLog(SystemLogLevel::Info, "T", "before");
        EXPECT_NE(daemon.next().find("[T] before"), std::string::npos);
    }
    // Gone: the line goes to standard error alone.
    platform::systemLog(SystemLogLevel::Info, "T", "while away");
    DaemonSocket again(socketPath_, SOCK_DGRAM);
    ASSERT_TRUE(again.bound());
    platform::systemLog(SystemLogLevel::Info, "T", "after");
    const std::string line = again.next();
    EXPECT_NE(line.find(pidName() + "[T] after"), std::string::npos) << line;
    EXPECT_NE(contents().find("info [T] while away\n"), std::string::npos);
}

TEST_F(SystemLogDaemonTest, AStreamDaemonGetsEachLineEndedByANul) {
    DaemonSocket daemon(socketPath_, SOCK_STREAM);
    ASSERT_TRUE(daemon.bound());
    platform::systemLog(SystemLogLevel::Warning, "T", "one");
    platform::systemLog(SystemLogLevel::Warning, "T", "two");
    const int c = ::accept(daemon.fd(), nullptr, nullptr);
    ASSERT_GE(c, 0);
    timeval tv{10, 0};
    setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string got;
    char buf[512];
    while (std::count(got.begin(), got.end(), '\0') < 2) {
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, std::size_t(n));
    }
    ::close(c);
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = got.find('\0', at)) != std::string::npos; at = end + 1)
        lines.push_back(got.substr(at, end - at));
    ASSERT_EQ(lines.size(), 2u) << got;
    EXPECT_EQ(lines[0].substr(0, 4), "<12>");
    EXPECT_EQ(lines[0].substr(lines[0].find(pidName())), pidName() + "[T] one");
    EXPECT_EQ(lines[1].substr(lines[1].find(pidName())), pidName() + "[T] two");
}

}  // namespace
