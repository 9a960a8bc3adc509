#pragma once
// Keys pressed and released on a test's X server as a person's keyboard
// would (XTest, through xdotool), for tests of what reads the keyboard.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace xkeys {

inline bool haveXdotool() { return access("/usr/bin/xdotool", X_OK) == 0; }

// Runs xdotool with `args` on `display` and waits for it; true when it
// succeeded. It closes its connection with a round trip, so the server has
// taken the keys in when it returns.
inline bool xdotool(const std::string& display, std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    std::vector<std::string> env = {"DISPLAY=" + display, "PATH=/usr/bin:/bin"};
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, "/usr/bin/xdotool", nullptr, nullptr, argv.data(), envp.data()) != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline bool keyDown(const std::string& display, const std::string& key) { return xdotool(display, {"keydown", key}); }
inline bool keyUp(const std::string& display, const std::string& key) { return xdotool(display, {"keyup", key}); }

}  // namespace xkeys
