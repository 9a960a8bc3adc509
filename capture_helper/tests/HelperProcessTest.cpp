// The helper program itself: it refuses to run without the descriptor the
// application hands over, and refuses a descriptor that is not a connected
// Unix stream socket; started properly it answers over that socket, keeps
// its logs in its own folder, and exits when the application's end closes.
// It serves no other descriptor: one it was handed besides its own is
// closed unread. An application killed while sharing takes the helper out
// of the room: the helper sees its socket close, leaves and exits.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/xpc/OVCaptureHelperLauncher.h"
#include "platform/xpc/OVXPCConnection.h"
#include "capture_helper/tests/HelperRoom.h"
#include "platform/capture/tests/XvfbServer.h"
#include "platform/dispatch/MainLoop.h"
#include "testing/TempDir.h"
#include "testing/WaitUntil.h"

extern char** environ;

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
        std::vector<std::string> env = {"XDG_DATA_HOME=" + home.path().string(),
                                        "ORVANE_CAPTURE_HELPER_FD=" + c.variable};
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
    ASSERT_TRUE(
        connection->send(OVXPCMethod::StartScreenRecord, {{"roomId", std::string("500")}},
                         [&](const OVXPCMessage& r) { started = r.boolField("result").value_or(true) ? 1 : 0; }));
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return started >= 0; }, 30s));
    EXPECT_EQ(started, 0);

    connection->invalidate();
    EXPECT_EQ(process->waitForExit(30s), std::optional<int>(0));
    platform::drainMainQueueUntil([&] { return ended; }, 5s);
    EXPECT_TRUE(ended);
}

// Whether the peer of `fd` has closed its end, within `timeout`.
bool peerClosed(int fd, std::chrono::milliseconds timeout) {
    return orvane::testing::waitUntil(
        [&] {
            pollfd p{fd, POLLIN, 0};
            return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR)) != 0;
        },
        timeout);
}

// Starts `path` with `fds` as its descriptors 3, 4, ... (a launcher that
// lets more than the helper's own socket through, as a careless parent
// would).
std::optional<pid_t> spawnWith(const std::string& path, std::vector<std::string> args, const std::vector<int>& fds,
                               const std::vector<std::string>& extraEnv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (std::size_t i = 0; i < fds.size(); ++i) posix_spawn_file_actions_adddup2(&actions, fds[i], int(3 + i));
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> argv, envp;
    args.insert(args.begin(), path);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return std::nullopt;
    return pid;
}

// Socket pairs whose ends close with the test.
struct Pair {
    int fd[2] = {-1, -1};
    Pair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd), 0); }
    ~Pair() {
        for (int f : fd)
            if (f >= 0) ::close(f);
    }
    void close(int i) {
        ::close(fd[i]);
        fd[i] = -1;
    }
};

TEST(HelperProcess, ServesNoDescriptorButItsOwn) {
    orvane::testing::TempDir home;
    Pair own, other;
    const auto pid = spawnWith(helperPath(), {}, {own.fd[1], other.fd[1]},
                               {"XDG_DATA_HOME=" + home.path().string(), "ORVANE_CAPTURE_HELPER_FD=3"});
    ASSERT_TRUE(pid.has_value());
    own.close(1);
    other.close(1);
    OVCaptureHelperProcess process{*pid, -1};
    // A well-formed request on the other socket: the helper holds no end of
    // it any more, so nobody reads it and no answer comes.
    OVXPCMessage request;
    request.callId = 1;
    request.kind = OVXPCKind::Request;
    request.method = OVXPCMethod::UpperCaseString;
    request.fields["text"] = std::string("hello");
    const auto bytes = request.encode();
    ASSERT_TRUE(peerClosed(other.fd[0], 30s));
    EXPECT_LT(::send(other.fd[0], bytes.data(), bytes.size(), MSG_NOSIGNAL), 0);
    EXPECT_EQ(errno, EPIPE);
    char byte = 0;
    EXPECT_EQ(::recv(other.fd[0], &byte, 1, MSG_DONTWAIT), 0);  // closed, never answered

    // Its own socket is served as ever.
    auto connection = OVXPCConnection::create(own.fd[0], platform::DispatchQueue::main());
    own.fd[0] = -1;  // the connection owns it
    connection->resume();
    std::string upper;
    ASSERT_TRUE(connection->send(OVXPCMethod::UpperCaseString, {{"text", std::string("hello")}},
                                 [&](const OVXPCMessage& r) { upper = r.stringField("text").value_or("?"); }));
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return !upper.empty(); }, 30s));
    EXPECT_EQ(upper, "HELLO");
    connection->invalidate();
    EXPECT_EQ(process.waitForExit(30s), std::optional<int>(0));
}

// The application's end of the socket belongs to a stand-in process, as it
// belongs to the application the launcher runs in; the test only sends the
// start through it, then lets the stand-in hold the one copy and kills it.
TEST(HelperProcess, AKilledApplicationTakesTheHelperOutOfTheRoom) {
    using namespace capture_helper_test;
    XvfbServer xvfb("1280x720x24");
    if (!xvfb.valid()) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(fillRootRectangles(xvfb.display(), {{{0, 0, 1280, 720}, 0x808080}}));
    HelperRoom room;
    ASSERT_TRUE(room.start());
    orvane::testing::TempDir home;
    Pair pair;
    const auto helper = OVCaptureHelperLauncher::launchWithDescriptor(
        helperPath(), pair.fd[1],
        {"XDG_DATA_HOME=" + home.path().string(), "ORVANE_CAPTURE_HELPER_FD=3", "DISPLAY=" + xvfb.display(),
         "ORVANE_MEDIA_HOST=127.0.0.1", "ORVANE_MEDIA_PORT=" + std::to_string(room.ap.port()),
         "ORVANE_APP_ID=" + std::to_string(kAppId)});
    ASSERT_TRUE(helper.has_value());
    pair.close(1);
    OVCaptureHelperProcess helperProcess{*helper, -1};
    const auto standIn = spawnWith("/bin/sleep", {"3600"}, {pair.fd[0]}, {});
    ASSERT_TRUE(standIn.has_value());

    OVXPCMessage start;
    start.callId = 1;
    start.kind = OVXPCKind::Request;
    start.method = OVXPCMethod::StartScreenRecord;
    start.setInfo({std::string("media-token"), kSubUid, kRoom});
    start.fields["region"] = OVXPCRect{0, 0, 1280, 720};
    const auto bytes = start.encode();
    ASSERT_EQ(::send(pair.fd[0], bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    pair.close(0);  // the stand-in's copy is the only one now

    // Joined as the sub-uid and publishing the screen.
    ASSERT_TRUE(orvane::testing::waitUntil(
        [&] {
            room.pushStreams();
            return !room.video.video().empty();
        },
        60s, 50ms));
    const auto leaves = [&] {
        std::size_t n = 0;
        for (const std::uint32_t leave :
             {orvane::testing::media::MediaProxy::avp(30003), orvane::testing::media::MediaProxy::avp(30004)})
            n += room.proxy.count(leave, false) + room.proxy.count(leave, true);
        return n;
    };
    EXPECT_EQ(leaves(), 0u);

    ASSERT_EQ(::kill(*standIn, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(*standIn, &status, 0), *standIn);
    // The helper sees its socket close, leaves the room and ends.
    EXPECT_EQ(helperProcess.waitForExit(60s), std::optional<int>(0));
    EXPECT_TRUE(orvane::testing::waitUntil([&] { return leaves() >= 1; }, 30s));
    EXPECT_TRUE(orvane::testing::waitUntil([&] { return room.ap.openConnections() == 0; }, 30s));
    room.stop();
}

}  // namespace
