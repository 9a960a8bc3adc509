// What the client costs while nobody uses it: the application signed in and
// left at its home window (no meeting, no preview) beside a bare Qt window,
// each in a process of its own (orvane_idle_client, orvane_idle_bare_window:
// Qt Widgets alone), watched from outside
// through /proc after it has settled:
//   wakeups/s  voluntary + involuntary context switches of all its threads
//   cpu %      user + system time of the process over the window
//   RSS MiB    resident memory; the details name its largest holders (the
//              mappings by file, anonymous memory, heap) and the web engine's
//              helper processes, if any run
// The application runs against the loopback peers of this process. The
// window is ORVANE_IDLE_SECONDS (10 by default) after 5 s of settling; on the
// offscreen platform unless DISPLAY names an X server. ORVANE_IDLE_TRACE=1
// has the client log what its main thread handles (see IdleClient.cpp).
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/app/ClientWatch.h"
#include "tools/app_pages/AppPeers.h"

namespace {

using namespace clientwatch;

std::string trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// Context switches of every thread of a process, by thread id.
struct ThreadSample {
    std::string name;
    long long switches = 0;
};
std::map<int, ThreadSample> threadsOf(pid_t pid) {
    std::map<int, ThreadSample> out;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        const int tid = std::atoi(e->d_name);
        if (tid <= 0) continue;
        const std::string status = slurp(dir + "/" + e->d_name + "/status");
        out[tid] = {trim(slurp(dir + "/" + e->d_name + "/comm")),
                    statusField("\n" + status, "voluntary_ctxt_switches") +
                        statusField("\n" + status, "nonvoluntary_ctxt_switches")};
    }
    closedir(d);
    return out;
}

// Resident kB by what holds it: each mapped file by name, anonymous memory,
// the heap and the stacks.
std::vector<std::pair<long long, std::string>> residentHolders(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    std::map<std::string, long long> kb;
    std::string line, current = "[anonymous]";
    while (std::getline(in, line)) {
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 17) {
            std::istringstream f(line);
            std::string range, perms, offset, dev, inode, path;
            f >> range >> perms >> offset >> dev >> inode;
            std::getline(f, path);
            path.erase(0, path.find_first_not_of(' '));
            if (path.empty()) path = "[anonymous]";
            if (path.rfind("[stack", 0) == 0) path = "[stacks]";
            current = path.find('/') != std::string::npos ? std::filesystem::path(path).filename().string() : path;
        } else if (line.rfind("Rss:", 0) == 0) {
            kb[current] += std::atoll(line.c_str() + 4);
        }
    }
    std::vector<std::pair<long long, std::string>> out;
    for (auto& [name, k] : kb) out.push_back({k, name});
    std::sort(out.rbegin(), out.rend());
    return out;
}

void BM_IdleClient(benchmark::State& state) {
    const bool app = state.range(0) == 1;
    const char* secondsEnv = std::getenv("ORVANE_IDLE_SECONDS");
    const double seconds = secondsEnv && std::atof(secondsEnv) > 0 ? std::atof(secondsEnv) : 10.0;
    char folder[] = "/tmp/orvane-idle-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::filesystem::path home(folder);
    std::unique_ptr<orvane::testing::AppPeers> peers;
    if (app) {
        peers = std::make_unique<orvane::testing::AppPeers>("1032837259");
        if (!peers->start()) {
            state.SkipWithError("the loopback peers did not start");
            return;
        }
        peers->addUser(kAccount, kPassword, "空闲用户");
    }
    for (auto _ : state) {
        const Watched w = start(app ? "home" : "bare", peers.get(), home);
        if (w.pid <= 0) {
            state.SkipWithError(
                ("the client did not get ready; see " + (home / (app ? "home.log" : "bare.log")).string()).c_str());
            break;
        }
        std::this_thread::sleep_for(std::chrono::seconds(5));
        const auto before = threadsOf(w.pid);
        const long long cpu0 = cpuTicks(w.pid);
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const auto after = threadsOf(w.pid);
        const long long cpu1 = cpuTicks(w.pid);
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const std::string status = "\n" + slurp("/proc/" + std::to_string(w.pid) + "/status");
        const auto holders = residentHolders(w.pid);
        long long helpersKb = 0;
        const auto helpers = descendantsOf(w.pid);
        for (pid_t p : helpers)
            helpersKb += statusField("\n" + slurp("/proc/" + std::to_string(p) + "/status"), "VmRSS");
        stop(w);

        // Per thread: the switches in the window (a thread born in it counts
        // from zero), grouped by name.
        std::map<std::string, long long> byName;
        long long total = 0;
        for (auto& [tid, t] : after) {
            const auto b = before.find(tid);
            const long long n = t.switches - (b != before.end() ? b->second.switches : 0);
            // Threads nobody named carry the program's name: each is
            // listed by its id, the main thread apart.
            const std::string name = tid == w.pid                     ? std::string("(main thread)")
                                     : t.name == after.at(w.pid).name ? "(unnamed " + std::to_string(tid) + ")"
                                                                      : t.name;
            byName[name] += n;
            total += n;
        }
        const double wakeups = double(total) / elapsed;
        const double cpu = 100.0 * double(cpu1 - cpu0) / double(sysconf(_SC_CLK_TCK)) / elapsed;
        const double rssMiB = double(statusField(status, "VmRSS")) / 1024.0;
        std::printf("\n%s: %.2f wake-ups/s, %.2f %% of a core, %.0f MiB resident (%zu threads)\n",
                    app ? "client at the home window" : "bare Qt window", wakeups, cpu, rssMiB, after.size());
        std::vector<std::pair<long long, std::string>> threads;
        for (auto& [name, n] : byName) threads.push_back({n, name});
        std::sort(threads.rbegin(), threads.rend());
        std::printf("  wake-ups/s by thread:");
        for (std::size_t i = 0; i < threads.size() && i < 10 && threads[i].first > 0; ++i)
            std::printf(" %s %.2f;", threads[i].second.c_str(), double(threads[i].first) / elapsed);
        std::printf("\n  resident: anonymous %.0f MiB, files %.0f MiB; largest holders (MiB):",
                    double(statusField(status, "RssAnon")) / 1024.0, double(statusField(status, "RssFile")) / 1024.0);
        for (std::size_t i = 0; i < holders.size() && i < 10; ++i)
            std::printf(" %s %.1f;", holders[i].second.c_str(), double(holders[i].first) / 1024.0);
        std::printf("\n  helper processes: %zu, %.0f MiB resident\n", helpers.size(), double(helpersKb) / 1024.0);
        std::fflush(stdout);
        state.counters["wakeups_per_s"] = wakeups;
        state.counters["cpu_percent"] = cpu;
        state.counters["rss_MiB"] = rssMiB;
        state.counters["helpers_MiB"] = double(helpersKb) / 1024.0;
    }
    state.SetLabel(app ? "client at the home window" : "bare Qt window");
    if (peers) peers->stop();
    // A failed or traced run keeps its client's log for reading.
    if (!state.error_occurred() && !std::getenv("ORVANE_IDLE_TRACE"))
        std::filesystem::remove_all(home);
    else
        std::printf("  the client's log: %s\n", (home / (app ? "home.log" : "bare.log")).c_str());
}

}  // namespace

BENCHMARK(BM_IdleClient)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
