#include "platform/syslog/CrashReporter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

int gMarkerFd = -1;

void markerCallback(int sig, const char* reportPath, void* context) {
    const char* tag = static_cast<const char*>(context);
    char line[256];
    int n = 0;
    for (const char* p = tag; *p && n < 100;) line[n++] = *p++;
    line[n++] = ' ';
    line[n++] = static_cast<char>('0' + sig / 10);
    line[n++] = static_cast<char>('0' + sig % 10);
    line[n++] = ' ';
    for (const char* p = reportPath; *p && n < 250;) line[n++] = *p++;
    line[n++] = '\n';
    (void)::write(gMarkerFd, line, static_cast<std::size_t>(n));
}

// Crashes are made on purpose here; the undefined-behaviour sanitizer must
// not stop them first.
__attribute__((noinline, no_sanitize("undefined"))) void crashSegv() {
    // A page that may not be touched.
    auto* page = static_cast<volatile int*>(::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    *page = 1;
}
__attribute__((noinline, no_sanitize("undefined"))) int crashFpe() {
    volatile int numerator = 7, zero = 0;  // unknown to the compiler: a real division
    int r = numerator / zero;
    asm volatile("" ::"r"(r));  // the quotient is used, so the division happens
    return r;
}
[[gnu::noinline]] void crashBus(const fs::path& dir) {
    // Touching a mapped page past the end of its file is a bus error.
    int fd = ::open((dir / "empty").c_str(), O_RDWR | O_CREAT, 0600);
    auto* page = static_cast<volatile char*>(::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0));
    (void)page[0];
}

class CrashReporterTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/orvane-crash-test-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs `body` in a child with the reporter installed; returns the wait status.
    int runChild(const std::function<void()>& before, const std::function<void()>& crash) {
        pid_t pid = ::fork();
        if (pid == 0) {
            struct rlimit noCore {
                0, 0
            };
            ::setrlimit(RLIMIT_CORE, &noCore);
            gMarkerFd = ::open((dir_ / "marker").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            // Start from the default dispositions (a sanitizer runtime installs its own).
            for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) ::signal(sig, SIG_DFL);
            before();
            if (!platform::CrashReporter::install((dir_ / "crash.txt").string())) ::_exit(3);
            platform::CrashReporter::addCallback(markerCallback, const_cast<char*>("first"));
            platform::CrashReporter::addCallback(markerCallback, const_cast<char*>("second"));
            crash();
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return status;
    }
    fs::path dir_;
};

TEST_F(CrashReporterTest, EachFatalSignalIsReportedThenStillKillsTheProcess) {
    struct Case {
        int sig;
        const char* name;
        std::function<void(const fs::path&)> crash;
    } cases[] = {
        {SIGSEGV, "SIGSEGV", [](const fs::path&) { crashSegv(); }},
        {SIGABRT, "SIGABRT", [](const fs::path&) { std::abort(); }},
        {SIGILL, "SIGILL", [](const fs::path&) { __builtin_trap(); }},
        {SIGFPE, "SIGFPE", [](const fs::path&) { crashFpe(); }},
        {SIGBUS, "SIGBUS", [](const fs::path& d) { crashBus(d); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir_ / "crash.txt");
        fs::remove(dir_ / "marker");
        int status = runChild([] {}, [&] { c.crash(dir_); });
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
        EXPECT_EQ(WTERMSIG(status), c.sig);

        const std::string report = readFile(dir_ / "crash.txt");
        EXPECT_NE(report.find("signal: " + std::to_string(c.sig) + " (" + c.name + ")\n"), std::string::npos) << report;
        EXPECT_NE(report.find("pid: "), std::string::npos);
        const auto bt = report.find("backtrace:\n");
        ASSERT_NE(bt, std::string::npos);
        // backtrace_symbols_fd names the program's own frames.
        EXPECT_NE(report.find("orvane_platform_syslog_tests", bt), std::string::npos) << report;
        EXPECT_NE(report.find("end of report\n"), std::string::npos);
        EXPECT_EQ(fs::status(dir_ / "crash.txt").permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);

        const std::string path = (dir_ / "crash.txt").string();
        const std::string num = (c.sig < 10 ? "0" : "") + std::to_string(c.sig);
        EXPECT_EQ(readFile(dir_ / "marker"), "first " + num + " " + path + "\nsecond " + num + " " + path + "\n");
    }
}

int gPreviousRan = -1;
void previousHandler(int sig) {
    (void)::write(gMarkerFd, "previous\n", 9);
    ::_exit(40 + sig % 10 + (gPreviousRan = 0));
}

TEST_F(CrashReporterTest, HandlerInstalledBeforeRunsAfterTheReport) {
    int status = runChild(
        [] {
            struct sigaction sa {};
            sa.sa_handler = previousHandler;
            ::sigaction(SIGSEGV, &sa, nullptr);
        },
        [] { crashSegv(); });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 40 + SIGSEGV % 10);
    EXPECT_NE(readFile(dir_ / "crash.txt").find("SIGSEGV"), std::string::npos);
    const std::string marker = readFile(dir_ / "marker");
    EXPECT_LT(marker.find("second"), marker.find("previous\n")) << marker;
}

TEST_F(CrashReporterTest, UninstallRestoresThePreviousHandlers) {
    int status = runChild([] {},
                          [] {
                              platform::CrashReporter::uninstall();
                              crashSegv();
                          });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_FALSE(fs::exists(dir_ / "crash.txt"));
}

}  // namespace
