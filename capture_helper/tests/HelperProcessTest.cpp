// The helper program itself: it refuses to run without the descriptor the
// application hands over, and refuses a descriptor that is not a connected
// Unix stream socket; started properly it answers over that socket, keeps
// its logs in its own folder, and exits when the application's end closes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "capture_helper/OVCaptureHelperLauncher.h"
#include "capture_helper/OVXPCConnection.h"
#include "platform/dispatch/MainLoop.h"
#include "testing/TempDir.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string helperPath() { return ORVANE_CAPTURE_HELPER_PROGRAM; }

std::string readFile(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(HelperProcess, RefusesToRunWithoutItsConnection) {
    orvane::testing::TempDir home;
    const std::string err = (fs::path(home.path()) / "stderr").string();
    struct Case {
        const char* what;
        std::function<int()> makeFd;  // -1: none handed over
        std::string variable;         // ORVANE_CAPTURE_HELPER_FD's value ("" unset)
        int status;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"no descriptor", [] { return -1; }, "", 2, "ORVANE_CAPTURE_HELPER_FD is not set"},
        {"not a number", [] { return -1; }, "3x", 2, "not a descriptor number"},
        {"not open", [] { return -1; }, "3", 2, "3 is not open"},
        {"a pipe",
         [] {
             int p[2];
             EXPECT_EQ(::pipe2(p, O_CLOEXEC), 0);
             ::close(p[1]);
             return p[0];
         },
         "3", 3, "not a Unix-domain socket"},
        {"a datagram socket",
         [] {
             int s[2];
             EXPECT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, s), 0);
             ::close(s[1]);
             return s[0];
         },
         "3", 3, "not a stream socket"},
        {"a listening socket",
         [] {
             int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
             sockaddr_un a{};
             a.sun_family = AF_UNIX;
             EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(sa_family_t)), 0);  // abstract, autobound
             EXPECT_EQ(::listen(s, 1), 0);
             return s;
         },
         "3", 3, "is a listening socket"},
        {"an unconnected socket", [] { return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); }, "3", 3,
         "has no connected peer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> env = {"XDG_DATA_HOME=" + home.path().string(), "ORVANE_CAPTURE_HELPER_FD=" + c.variable};
        const int fd = c.makeFd();
        // stderr to a file: the helper's message is read back.
        const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(errFd, 0);
        const int savedErr = ::dup(2);
        ::dup2(errFd, 2);
        const auto pid = OVCaptureHelperLauncher::launchWithDescriptor(helperPath(), fd, env);
        ::dup2(savedErr, 2);
        ::close(savedErr);
        ::close(errFd);
        if (fd >= 0) ::close(fd);
        ASSERT_TRUE(pid.has_value());
        OVCaptureHelperProcess process{*pid, -1};
        EXPECT_EQ(process.waitForExit(30s), std::optional<int>(c.status));
        EXPECT_NE(readFile(err).find(c.message), std::string::npos) << readFile(err);
    }
}

TEST(HelperProcess, AnswersOverItsSocketAndEndsWithIt) {
    orvane::testing::TempDir home;
    auto process = OVCaptureHelperLauncher::launch(helperPath(), {"XDG_DATA_HOME=" + home.path().string()});
    ASSERT_TRUE(process.has_value());
    auto connection = OVXPCConnection::create(process->fd, platform::DispatchQueue::main());
    bool ended = false;
    connection->setEndHandler([&](bool) { ended = true; });
    connection->resume();
    std::string upper, directory;
    ASSERT_TRUE(connection->send(OVXPCMethod::UpperCaseString, {{"text", std::string("hello")}},
                                 [&](const OVXPCMessage& r) { upper = r.stringField("text").value_or("?"); }));
    ASSERT_TRUE(connection->send(OVXPCMethod::GetLogDirectory, {},
                                 [&](const OVXPCMessage& r) { directory = r.stringField("directory").value_or("?"); }));
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return !upper.empty() && !directory.empty(); }, 30s));
    EXPECT_EQ(upper, "HELLO");
    // Its own folder, named after the program, under the user's data folder.
    EXPECT_EQ(fs::path(directory), fs::path(home.path()) / "orvane" / "Logs" / "OrvaneCaptureHelper");
    EXPECT_TRUE(fs::is_directory(directory));

    // A start without a region is refused at once.
    int started = -1;
    ASSERT_TRUE(connection->send(OVXPCMethod::StartScreenRecord, {{"roomId", std::string("500")}},
                                 [&](const OVXPCMessage& r) { started = r.boolField("result").value_or(true) ? 1 : 0; }));
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return started >= 0; }, 30s));
    EXPECT_EQ(started, 0);

    connection->invalidate();
    EXPECT_EQ(process->waitForExit(30s), std::optional<int>(0));
    platform::drainMainQueueUntil([&] { return ended; }, 5s);
    EXPECT_TRUE(ended);
}

}  // namespace
