// Loopback demonstration: starts the test peers (signalling lookup service and
// access point with its service side, and the account service behind it) and
// drives the real client stack against them, step by step, saying what
// happens in plain words:
//   1. the signalling network layer finds the access point through the lookup
//      service, connects, exchanges keys and pings;
//   2. the service core with its channel object makes a remote call over the
//      encrypted link and receives a pushed broadcast;
//   3. the login kit signs a test user in by password and produces the
//      service and media tokens, and the channel is bound with them;
//   4. the request middleware schedules, lists and joins a meeting.
// Everything the stack writes goes to a temporary directory that is removed
// at exit. Exit status 0 when every step succeeded; every wait is bounded and
// a guard ends the run if it does not finish in time. With --serve the peers
// keep running afterwards until Ctrl-C.

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "tools/demo/Demo.h"
#include "testing/TempDir.h"

using namespace std::chrono_literals;

namespace {

// The whole run (start, four steps, stop) must end within this bound.
constexpr auto kRunBound = 120s;

std::atomic<bool> gFinished{false};
std::atomic<bool> gServing{false};
std::atomic<bool> gStopServing{false};
std::mutex gTempMu;
std::filesystem::path gTempRoot;  // under gTempMu

void setTempRoot(std::filesystem::path p) {
    std::lock_guard<std::mutex> g(gTempMu);
    gTempRoot = std::move(p);
}

void removeTemp() {
    std::lock_guard<std::mutex> g(gTempMu);
    std::error_code ec;
    if (!gTempRoot.empty()) std::filesystem::remove_all(gTempRoot, ec);
}

// Waits for Ctrl-C/SIGTERM and for the run's deadline. A signal while the
// steps run, or a run that overstays its bound, ends the process after the
// temporary directory is removed; a signal while serving ends the serving.
void guard(sigset_t set) {
    const auto deadline = std::chrono::steady_clock::now() + kRunBound;
    for (;;) {
        timespec slice{0, 200 * 1000 * 1000};
        int sig = sigtimedwait(&set, nullptr, &slice);
        if (gFinished.load()) return;
        if (sig > 0) {
            if (gServing.load()) {
                gStopServing = true;
                return;
            }
            std::fprintf(stderr, "\norvane_demo: interrupted (signal %d); the temporary directory is removed.\n", sig);
            removeTemp();
            std::_Exit(130);
        }
        if (!gServing.load() && std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "\norvane_demo: FAILED: the run did not finish within %lld s\n",
                         static_cast<long long>(kRunBound.count()));
            std::fflush(stdout);
            removeTemp();
            std::_Exit(3);
        }
    }
}

void pointFilesAt(const std::filesystem::path& root) {
    // Anything that falls back to the XDG locations lands in the temporary
    // directory too.
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        std::filesystem::path dir = root / "xdg" / var;
        std::filesystem::create_directories(dir);
        setenv(var, dir.c_str(), 1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool serve = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--serve") == 0) {
            serve = true;
        } else {
            std::fprintf(stderr, "usage: %s [--serve]\n", argv[0]);
            return 2;
        }
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    // SIGINT and SIGTERM go to the guard thread only: blocked before any other
    // thread starts, so that every thread inherits the mask.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread guardThread(guard, set);

    int rc = 0;
    std::unique_ptr<orvane::testing::TempDir> tempDir;
    try {
        tempDir = std::make_unique<orvane::testing::TempDir>("orvane-demo");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvane_demo: FAILED: no temporary directory (%s)\n", e.what());
        gFinished = true;
        guardThread.join();
        return 1;
    }
    {
        const orvane::testing::TempDir& temp = *tempDir;
        setTempRoot(temp.path());
        pointFilesAt(temp.path());

        std::printf("orvane_demo: the client stack against loopback test peers\n");
        std::printf(
            "Everything the stack writes (logs, user defaults, keychains, address store) goes to\n  %s\n"
            "  which is removed at exit.\n",
            temp.path().c_str());

        demo::Demo run(temp.path());
        rc = run.runAll();

        if (rc == 0 && serve) {
            gServing = true;
            run.printPeers();
            std::printf("Serving the peers until interrupted (Ctrl-C) ...\n");
            while (!gStopServing.load()) std::this_thread::sleep_for(100ms);
        }
        std::printf("Stopping the test peers ...\n");
        run.stopPeers();
    }
    setTempRoot({});
    tempDir.reset();
    gFinished = true;
    guardThread.join();
    if (rc == 0) {
        std::printf("orvane_demo: all steps succeeded.\n");
    } else {
        std::fprintf(stderr, "orvane_demo: FAILED (see the message above).\n");
    }
    return rc;
}
