#pragma once
// The second messaging client of two-client tests: the test client program
// in its own process, driven line by line over pipes (see
// client/MessagingTestClient.cpp for its commands).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dispatch/MainLoop.h"

extern char** environ;

namespace orvane::testing {

class ChildClient {
public:
    // `program` is the test client program's path.
    ChildClient(const char* program, std::uint16_t ap, std::uint16_t lookup, std::uint64_t uid,
                const std::filesystem::path& dir) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, in[1]);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        std::vector<std::string> args = {program, std::to_string(ap), std::to_string(lookup), std::to_string(uid),
                                         dir.string()};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn(&pid_, program, &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        toChild_ = in[1];
        fromChild_ = out[0];
    }
    ~ChildClient() {
        send("quit");
        ::close(toChild_);
        int status = 0;
        for (int i = 0; i < 500 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) ::poll(nullptr, 0, 10);
        if (::waitpid(pid_, &status, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        ::close(fromChild_);
    }
    void send(const std::string& line) {
        std::string l = line + "\n";
        if (::write(toChild_, l.data(), l.size()) < 0) {}
    }
    // Waits for a line that starts with the prefix, keeping this process's
    // main queue running meanwhile; the line or "" when the bound passed.
    std::string waitFor(const std::string& prefix, std::chrono::milliseconds bound = std::chrono::seconds(15)) {
        auto deadline = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < deadline) {
            for (auto it = lines_.begin(); it != lines_.end(); ++it)
                if (it->rfind(prefix, 0) == 0) {
                    auto l = *it;
                    lines_.erase(it);
                    return l;
                }
            platform::drainMainQueue();
            pollfd p{fromChild_, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0) continue;
            char chunk[512];
            auto n = ::read(fromChild_, chunk, sizeof chunk);
            if (n <= 0) break;
            buf_.append(chunk, std::size_t(n));
            for (auto nl = buf_.find('\n'); nl != std::string::npos; nl = buf_.find('\n')) {
                lines_.push_back(buf_.substr(0, nl));
                buf_.erase(0, nl + 1);
            }
        }
        return {};
    }

private:
    pid_t pid_ = 0;
    int toChild_ = -1, fromChild_ = -1;
    std::string buf_;
    std::vector<std::string> lines_;
};

}  // namespace orvane::testing
