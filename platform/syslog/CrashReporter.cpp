#include "platform/syslog/CrashReporter.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

namespace platform {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr std::size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];
constexpr std::size_t kMaxPath = 4096;
constexpr std::size_t kMaxCallbacks = 16;
constexpr int kMaxFrames = 64;

// Everything the handler reads is fixed-size and set up beforehand.
char gReportPath[kMaxPath];
struct sigaction gPrevious[kSignalCount];
std::atomic<bool> gInstalled{false};
std::atomic<int> gHandling{0};
struct CallbackSlot {
    std::atomic<CrashReporter::Callback> fn{nullptr};
    std::atomic<void*> context{nullptr};
};
CallbackSlot gCallbacks[kMaxCallbacks];
std::mutex gInstallMutex;  // install/uninstall/addCallback only, never in the handler
void* gAltStack = nullptr;

const char* signalName(int sig) {
    switch (sig) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGABRT:
            return "SIGABRT";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
    }
    return "signal";
}

void put(int fd, const char* text) {
    std::size_t n = std::strlen(text);
    while (n > 0) {
        ssize_t w = ::write(fd, text, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        text += w;
        n -= static_cast<std::size_t>(w);
    }
}

void putUnsigned(int fd, unsigned long long value, unsigned base) {
    char buf[32];
    int i = sizeof buf - 1;
    buf[i] = '\0';
    do {
        buf[--i] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value && i > 0);
    put(fd, buf + i);
}

void writeReport(int sig, siginfo_t* info) {
    int fd = ::open(gReportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) fd = 2;  // no report file: at least stderr gets it
    put(fd, "Crash report\nsignal: ");
    putUnsigned(fd, static_cast<unsigned>(sig), 10);
    put(fd, " (");
    put(fd, signalName(sig));
    put(fd, ")\ncode: ");
    putUnsigned(fd, static_cast<unsigned>(info ? info->si_code : 0), 10);
    if (info && sig != SIGABRT) {
        put(fd, "\nfault address: 0x");
        putUnsigned(fd, reinterpret_cast<unsigned long long>(info->si_addr), 16);
    }
    put(fd, "\npid: ");
    putUnsigned(fd, static_cast<unsigned long long>(::getpid()), 10);
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    put(fd, "\ntime: ");
    putUnsigned(fd, static_cast<unsigned long long>(ts.tv_sec), 10);
    put(fd, "\nbacktrace:\n");
    void* frames[kMaxFrames];
    int count = ::backtrace(frames, kMaxFrames);
    ::backtrace_symbols_fd(frames, count, fd);
    put(fd, "end of report\n");
    if (fd != 2) {
        ::fsync(fd);
        ::close(fd);
    }
}

void handler(int sig, siginfo_t* info, void*) {
    if (gHandling.fetch_add(1) != 0) {
        // Another thread is writing the report; it ends the process.
        for (int i = 0; i < 50; ++i) {
            struct timespec delay {
                0, 100 * 1000 * 1000
            };
            ::nanosleep(&delay, nullptr);
        }
    } else {
        const int savedErrno = errno;
        writeReport(sig, info);
        for (auto& slot : gCallbacks) {
            CrashReporter::Callback fn = slot.fn.load();
            if (fn) fn(sig, gReportPath, slot.context.load());
        }
        errno = savedErrno;
    }
    // Hand the signal to whatever was there before, then deliver it again.
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        if (kSignals[i] == sig) ::sigaction(sig, &gPrevious[i], nullptr);
    }
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    ::raise(sig);
    // A fault re-executes its instruction on return and now meets the
    // previous disposition; an ignored SIGABRT ends here.
    if (sig == SIGABRT) ::_exit(128 + sig);
}

}  // namespace

bool CrashReporter::install(const std::string& reportPath) {
    std::lock_guard lock(gInstallMutex);
    if (reportPath.empty() || reportPath.size() >= kMaxPath) return false;
    std::memcpy(gReportPath, reportPath.c_str(), reportPath.size() + 1);
    if (gInstalled) return true;

    // backtrace() loads its unwinder on first use, which is not safe inside
    // a handler: do it now.
    void* warm[2];
    ::backtrace(warm, 2);

    if (!gAltStack) {
        const std::size_t size = SIGSTKSZ > 65536 ? SIGSTKSZ : 65536;
        gAltStack = std::malloc(size);
        if (gAltStack) {
            stack_t ss{};
            ss.ss_sp = gAltStack;
            ss.ss_size = size;
            ::sigaltstack(&ss, nullptr);
        }
    }

    struct sigaction sa {};
    sa.sa_sigaction = handler;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int s : kSignals) sigaddset(&sa.sa_mask, s);
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        if (::sigaction(kSignals[i], &sa, &gPrevious[i]) != 0) {
            for (std::size_t j = 0; j < i; ++j) ::sigaction(kSignals[j], &gPrevious[j], nullptr);
            return false;
        }
    }
    gHandling = 0;
    gInstalled = true;
    return true;
}

void CrashReporter::uninstall() {
    std::lock_guard lock(gInstallMutex);
    if (!gInstalled) return;
    for (std::size_t i = 0; i < kSignalCount; ++i) ::sigaction(kSignals[i], &gPrevious[i], nullptr);
    gInstalled = false;
}

bool CrashReporter::installed() { return gInstalled; }

bool CrashReporter::addCallback(Callback callback, void* context) {
    if (!callback) return false;
    std::lock_guard lock(gInstallMutex);
    for (auto& slot : gCallbacks) {
        if (!slot.fn.load()) {
            slot.context = context;
            slot.fn = callback;
            return true;
        }
    }
    return false;
}

void CrashReporter::removeAllCallbacks() {
    std::lock_guard lock(gInstallMutex);
    for (auto& slot : gCallbacks) {
        slot.fn = nullptr;
        slot.context = nullptr;
    }
}

}  // namespace platform
