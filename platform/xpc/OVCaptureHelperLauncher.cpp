#include "platform/xpc/OVCaptureHelperLauncher.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

extern char** environ;

namespace {

std::vector<std::string> mergedEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> out;
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    for (char** e = environ; e && *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const auto& x : extra) replaced = replaced || nameOf(x) == nameOf(entry);
        if (!replaced) out.push_back(entry);
    }
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

}  // namespace

std::optional<int> OVCaptureHelperProcess::waitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
        }
        if (r < 0 || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string OVCaptureHelperLauncher::defaultHelperPath() {
    if (const char* p = std::getenv("ORVANE_CAPTURE_HELPER_PATH"); p && *p) return p;
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "OrvaneCaptureHelper";
    return (self.parent_path() / "OrvaneCaptureHelper").string();
}

std::optional<pid_t> OVCaptureHelperLauncher::launchWithDescriptor(const std::string& path, int childFd,
                                                                   const std::vector<std::string>& environment) {
    // dup2 onto the same number would keep close-on-exec: move it first.
    int source = childFd;
    if (source == kChildDescriptor) source = ::fcntl(childFd, F_DUPFD_CLOEXEC, 10);
    if (childFd >= 0 && source < 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (source >= 0)
        posix_spawn_file_actions_adddup2(&actions, source, kChildDescriptor);
    else
        posix_spawn_file_actions_addclose(&actions, kChildDescriptor);  // nothing inherited there by chance
    auto env = mergedEnvironment(environment);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = path;
    char* argv[] = {program.data(), nullptr};
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (source != childFd) ::close(source);
    if (rc != 0) return std::nullopt;
    return pid;
}

std::optional<OVCaptureHelperProcess> OVCaptureHelperLauncher::launch(const std::string& path,
                                                                      const std::vector<std::string>& environment) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return std::nullopt;
    auto env = environment;
    env.push_back(std::string(kDescriptorVariable) + "=" + std::to_string(kChildDescriptor));
    auto pid = launchWithDescriptor(path, fds[1], env);
    ::close(fds[1]);
    if (!pid) {
        ::close(fds[0]);
        return std::nullopt;
    }
    return OVCaptureHelperProcess{*pid, fds[0]};
}
