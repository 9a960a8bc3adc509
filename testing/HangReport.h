#pragma once
// A test program that can block where none of its own waits ends it (inside
// a library's start-up on another thread, say) says where each of its
// threads stands before the runner's timeout kills it without a word: past
// `after`, gdb prints every thread's stack to standard error and the program
// aborts. Without gdb it only says so and aborts.
// Header only.

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace orvane::testing {

inline void reportStacksWhenStuck(std::chrono::seconds after) {
    // Where ptrace is limited to a process's ancestors, the debugger (our
    // child) is let in explicitly.
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    std::thread([after] {
        std::this_thread::sleep_for(after);
        const std::string pid = std::to_string(getpid());
        std::fprintf(stderr, "\nstill running after %lld s; the stack of every thread follows\n",
                     static_cast<long long>(after.count()));
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t child = fork();
        if (child == 0) {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            execlp("gdb", "gdb", "-nx", "-batch", "-p", pid.c_str(), "-ex", "thread apply all bt",
                   static_cast<char*>(nullptr));
            std::fprintf(stderr, "no stacks: gdb could not be started\n");
            _exit(127);
        }
        if (child > 0) waitpid(child, nullptr, 0);
        std::abort();
    }).detach();
}

}  // namespace orvane::testing
