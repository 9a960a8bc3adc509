// What the client costs once its servers are gone: the application signed in
// at its home window (orvane_idle_client) against the loopback peers of this
// process, then the signalling road (lookup and access point) stopped as a
// killed server process would be, watched from outside for the window:
//   cpu %          user + system time of the process over the window
//   log lines/s    lines its log files grew by (rolled files count by size)
//   log kB/s       bytes its log folder grew by, rolled files included
//   connects/s     access-point connect attempts its log shows
//   RSS MiB/min    how its resident memory moved over the window
// then the road started again on the same ports, and the seconds until the
// client had its link back (a session established at the access point).
// The window is ORVANE_GONE_SECONDS (20 by default) after 3 s of settling;
// on the offscreen platform unless DISPLAY names an X server. With
// ORVANE_GONE_ALL=1 every server of the world goes (only the signalling road
// comes back), so the other links' retries show too. A failed run,
// or one with ORVANE_GONE_KEEP=1, keeps the client's files for reading.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "bench/app/ClientWatch.h"
#include "testing/app_pages/AppPeers.h"
#include "testing/signalling_peer/SignallingPeer.h"

namespace {

using namespace clientwatch;
namespace fs = std::filesystem;

// Sizes of the files in every "Logs" folder below home.
std::map<std::string, std::uintmax_t> logFiles(const fs::path& home) {
    std::map<std::string, std::uintmax_t> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(home, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        if (it->path().string().find("/Logs/") == std::string::npos) continue;
        out[it->path().string()] = it->file_size(ec);
    }
    return out;
}

struct LogGrowth {
    long long bytes = 0, lines = 0, connects = 0;
};

// What the log folder gained since `before`: bytes of every file, and the
// lines (and connect attempts) of the plain-text ones.
LogGrowth grown(const std::map<std::string, std::uintmax_t>& before, const std::map<std::string, std::uintmax_t>& after) {
    LogGrowth g;
    for (auto& [path, size] : after) {
        const auto b = before.find(path);
        const std::uintmax_t from = b == before.end() ? 0 : b->second;
        if (size <= from) continue;
        g.bytes += static_cast<long long>(size - from);
        if (path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0) continue;
        std::ifstream in(path, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(from));
        std::string line;
        while (std::getline(in, line)) {
            ++g.lines;
            if (line.find("timeout/ip/port=") != std::string::npos) ++g.connects;
        }
    }
    return g;
}

void BM_ServersGone(benchmark::State& state) {
    const char* secondsEnv = std::getenv("ORVANE_GONE_SECONDS");
    const double seconds = secondsEnv && std::atof(secondsEnv) > 0 ? std::atof(secondsEnv) : 20.0;
    char folder[] = "/tmp/orvane-gone-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const fs::path home(folder);
    orvane::testing::AppPeers peers("1032837259");
    if (!peers.start()) {
        state.SkipWithError("the loopback peers did not start");
        return;
    }
    peers.addUser(kAccount, kPassword, "空闲用户");
    for (auto _ : state) {
        const Watched w = start("home", &peers, home);
        if (w.pid <= 0) {
            state.SkipWithError(("the client did not get ready; see " + (home / "home.log").string()).c_str());
            break;
        }
        std::this_thread::sleep_for(std::chrono::seconds(3));
        // ORVANE_GONE_ALL=1: every server of the world goes (media road,
        // analytics, feedback, remote configuration, web and storage too),
        // not the signalling road alone; only the signalling road comes back.
        const bool all = std::getenv("ORVANE_GONE_ALL") != nullptr;
        if (all) peers.stop();
        peers.signalling().stop();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const auto logs0 = logFiles(home);
        const long long cpu0 = cpuTicks(w.pid);
        const long long rss0 = residentKb(w.pid);
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const long long cpu1 = cpuTicks(w.pid);
        const long long rss1 = residentKb(w.pid);
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const LogGrowth g = grown(logs0, logFiles(home));

        const std::size_t sessionsBefore = peers.signalling().keyExchanges();
        const auto back = std::chrono::steady_clock::now();
        double reconnect = -1;
        if (peers.signalling().start()) {
            while (std::chrono::steady_clock::now() - back < std::chrono::seconds(240)) {
                if (peers.signalling().keyExchanges() > sessionsBefore && peers.signalling().establishedSessions() > 0) {
                    reconnect = std::chrono::duration<double>(std::chrono::steady_clock::now() - back).count();
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        stop(w);

        const double cpu = 100.0 * double(cpu1 - cpu0) / double(sysconf(_SC_CLK_TCK)) / elapsed;
        const double rssPerMin = double(rss1 - rss0) / 1024.0 / elapsed * 60.0;
        std::printf("\nservers gone for %.0f s: %.2f %% of a core, %.1f log lines/s, %.1f log kB/s, %.2f connects/s, "
                    "resident %.0f -> %.0f MiB (%+.2f MiB/min); link back %.2f s after the servers returned\n",
                    elapsed, cpu, double(g.lines) / elapsed, double(g.bytes) / 1024.0 / elapsed,
                    double(g.connects) / elapsed, double(rss0) / 1024.0, double(rss1) / 1024.0, rssPerMin, reconnect);
        std::fflush(stdout);
        state.counters["cpu_percent"] = cpu;
        state.counters["log_lines_per_s"] = double(g.lines) / elapsed;
        state.counters["log_kB_per_s"] = double(g.bytes) / 1024.0 / elapsed;
        state.counters["connects_per_s"] = double(g.connects) / elapsed;
        state.counters["rss_MiB_per_min"] = rssPerMin;
        state.counters["reconnect_s"] = reconnect;
        if (reconnect < 0) state.SkipWithError("the client did not get its link back within 240 s");
    }
    state.SetLabel("client at the home window, servers gone");
    peers.stop();
    if (!state.error_occurred() && !std::getenv("ORVANE_GONE_KEEP"))
        fs::remove_all(home);
    else
        std::printf("  the client's files: %s\n", home.c_str());
}

}  // namespace

BENCHMARK(BM_ServersGone)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
