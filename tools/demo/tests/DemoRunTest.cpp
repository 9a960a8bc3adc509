// Runs the demonstration program as `scripts/run` does, in a sandbox of its
// own (home, XDG directories and temp directory all fresh), and checks that it
// drives every layer to success, says so, and leaves no file behind.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/TempDir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct DemoOutcome {
    int exitCode = -1;   // -1: did not exit normally
    std::string output;  // stdout and stderr together
};

// Starts the demo with the given arguments and environment additions. When
// `interruptOn` appears in its output, SIGINT is sent. Killed after `bound`.
DemoOutcome runDemo(const std::vector<std::string>& args, const std::vector<std::string>& env,
                    const std::string& interruptOn = {}, std::chrono::seconds bound = 170s) {
    DemoOutcome run;
    // Everything the child needs is built before the fork.
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        bool replaced = false;
        for (const auto& o : env) replaced |= kv.compare(0, o.find('=') + 1, o, 0, o.find('=') + 1) == 0;
        if (!replaced) envText.push_back(kv);
    }
    envText.insert(envText.end(), env.begin(), env.end());
    std::vector<char*> envp, argv{const_cast<char*>(ORVANE_DEMO_PATH)};
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argText = args;
    for (auto& a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return run;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        execve(ORVANE_DEMO_PATH, argv.data(), envp.data());
        _exit(127);
    }
    close(fds[1]);
    const auto deadline = Clock::now() + bound;
    bool interrupted = false;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            kill(pid, SIGKILL);
            run.output += "\n[test: killed after the bound]\n";
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, int(left)) <= 0) continue;
        char buf[4096];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        run.output.append(buf, std::size_t(n));
        if (!interruptOn.empty() && !interrupted && run.output.find(interruptOn) != std::string::npos) {
            kill(pid, SIGINT);
            interrupted = true;
        }
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    return run;
}

// A sandbox: the demo's home, XDG directories and temp directory.
struct Sandbox {
    orvane::testing::TempDir root{"demo-run"};
    std::filesystem::path home = root / "home", tmp = root / "tmp";
    Sandbox() {
        std::filesystem::create_directories(home);
        std::filesystem::create_directories(tmp);
    }
    std::vector<std::string> env() const {
        return {"HOME=" + home.string(), "TMPDIR=" + tmp.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
                "XDG_DATA_HOME=" + (home / ".local/share").string(), "XDG_CACHE_HOME=" + (home / ".cache").string()};
    }
    bool emptyDir(const std::filesystem::path& p) const { return std::filesystem::is_empty(p); }
};

TEST(DemoRun, DrivesEveryLayerToSuccessAndLeavesNoFileBehind) {
    Sandbox box;
    DemoOutcome run = runDemo({}, box.env());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const char* lines[] = {
        "lookup service   udp+tcp 127.0.0.1 port",
        "access point     tcp     127.0.0.1 port",
        "the lookup service was asked",
        "key exchange: the client sent a fresh 512-bit RSA public key",
        "pong received",
        "Step 1 OK",
        "the channel object reported status 3 (connected)",
        "answered code 200: \"echo: hello from orvane_demo\"",
        "the client's delegate received it on the main queue: group 1/2026, meeting/notice",
        "Step 2 OK",
        "signed in: code 0, uid",
        "service token: present,",
        "for \"signap\": valid",
        "media token:   present,",
        "for \"10086\": valid",
        "channel bound to uid",
        "no password, token or credential appeared in the login kit's log",
        "Step 3 OK",
        "scheduled: meeting",
        "listed 1 scheduled meeting(s), among them",
        "joined: media room",
        "Step 4 OK",
        "orvane_demo: all steps succeeded.",
    };
    std::size_t at = 0;
    for (const char* line : lines) {
        auto found = run.output.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << line << "\n" << run.output;
        at = found;
    }
    EXPECT_EQ(run.output.find("FAILED"), std::string::npos) << run.output;
    // Nothing written to the user's directories, and the run's own temporary
    // directory is gone.
    EXPECT_TRUE(box.emptyDir(box.home)) << run.output;
    EXPECT_TRUE(box.emptyDir(box.tmp)) << run.output;
}

TEST(DemoRun, ServeKeepsThePeersUntilInterruptedThenStopsCleanly) {
    Sandbox box;
    DemoOutcome run = runDemo({"--serve"}, box.env(), "Serving the peers until interrupted");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    auto serving = run.output.find("Serving the peers until interrupted");
    ASSERT_NE(serving, std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Stopping the test peers", serving), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("orvane_demo: all steps succeeded.", serving), std::string::npos) << run.output;
    EXPECT_TRUE(box.emptyDir(box.tmp)) << run.output;
}

TEST(DemoRun, UnknownArgumentIsRefused) {
    Sandbox box;
    DemoOutcome run = runDemo({"--bogus"}, box.env());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.output.find("usage:"), std::string::npos) << run.output;
}

}  // namespace
