#include "platform/syslog/SystemLog.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

}  // namespace
