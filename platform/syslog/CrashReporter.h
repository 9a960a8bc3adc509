#pragma once

#include <string>

namespace platform {

// Writes a short crash report when the process dies of SIGSEGV, SIGABRT,
// SIGBUS, SIGFPE or SIGILL: the signal, the fault address, the process id, the
// time and a backtrace. The handler uses only async-signal-safe calls
// (open, write, backtrace_symbols_fd), runs the registered callbacks, then
// puts back the handler that was there before and raises the signal again,
// so the process still dies of it (and a core dump or an outer handler
// still sees it).
//
// The handler runs on an alternate signal stack of the installing thread so
// that a stack overflow there can still be reported; other threads report on
// their own stacks.
class CrashReporter {
public:
    // Called inside the signal handler after the report is written: only
    // async-signal-safe work belongs here (write to a descriptor opened
    // beforehand, set a flag). `reportPath` is the report just written.
    using Callback = void (*)(int signal, const char* reportPath, void* context);

    // Installs the handler for the five signals; a second call changes the
    // report path. False when the path is too long or sigaction fails.
    static bool install(const std::string& reportPath);
    // Restores the handlers that were there before install().
    static void uninstall();
    static bool installed();

    // Up to 16 callbacks; false when full. Register them before a crash can
    // happen, not from inside the handler.
    static bool addCallback(Callback callback, void* context);
    static void removeAllCallbacks();
};

}  // namespace platform
