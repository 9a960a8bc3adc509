// What the client costs once its servers are gone: the application signed in
// at its home window (orvane_idle_client) against the loopback peers of this
// process, then the signalling road (lookup and access point) stopped as a
// killed server process would be, watched from outside for the window:
//   cpu %          user + system time of the process over the window
//   log lines/s    lines its log files grew by (rolled files count by size)
//   log kB/s       bytes its log folder grew by, rolled files included
//   connects/s     access-point connect attempts its log shows (and, apart,
//                  the TCP connects of the media links)
//   RSS MiB/min    how its resident memory moved over the window
// then the road started again on the same ports, and the seconds until the
// client had its link back (a session established at the access point).
// The window is ORVANE_GONE_SECONDS (20 by default) after 3 s of settling;
// on the offscreen platform unless DISPLAY names an X server. With
// ORVANE_GONE_ALL=1 every server of the world goes (only the signalling road
// comes back), so the other links' retries show too. A failed run,
// or one with ORVANE_GONE_KEEP=1, keeps the client's files for reading.
//
// The second row is the client in a meeting of his own (his microphone on,
// ALSA's file and null devices standing in for a sound card), whose media
// servers (the media access point and the proxy) go as killed processes
// would: the same figures over a window in the meeting before they go and
// over ORVANE_GONE_SECONDS (60 by default) from the moment they go, media
// connects counted from the transport's log, and when the room closed (a
// media connection not back within the engine's time-out closes it with the
// network alert) with what it said; then the servers back on their ports,
// the seconds until the access point has his login again, and for a room
// still open the proxy's login and whether it is open 10 s later. With
// ORVANE_GONE_ALL=1 the analytics collector and the feedback service go
// with them (and stay gone); with ORVANE_GONE_PROXY=1 the proxy goes alone.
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
#include "testing/HttpTestServer.h"
#include "testing/analytics_peer/AnalyticsPeer.h"
#include "tools/app_pages/AppPeers.h"
#include "testing/media_room/MediaRoad.h"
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
    long long bytes = 0, lines = 0, connects = 0, mediaConnects = 0;
};

// What the log folder gained since `before`: bytes of every file, and the
// lines (and connect attempts) of the plain-text ones.
LogGrowth grown(const std::map<std::string, std::uintmax_t>& before,
                const std::map<std::string, std::uintmax_t>& after) {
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
            if (line.find("[netio] _connect, connId") != std::string::npos) ++g.mediaConnects;
        }
    }
    return g;
}

void BM_ServersGone(benchmark::State& state) {
    const char* secondsEnv = std::getenv("ORVANE_GONE_SECONDS");
    const double seconds = secondsEnv && std::atof(secondsEnv) > 0 ? std::atof(secondsEnv) : 20.0;
    fs::path home;
    orvane::testing::AppPeers peers("1032837259");
    const std::string failed = setUpClientWorld("/tmp/orvane-gone-bench-XXXXXX", home, peers, "空闲用户");
    if (!failed.empty()) {
        state.SkipWithError(failed.c_str());
        return;
    }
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
                if (peers.signalling().keyExchanges() > sessionsBefore &&
                    peers.signalling().establishedSessions() > 0) {
                    reconnect = std::chrono::duration<double>(std::chrono::steady_clock::now() - back).count();
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        stop(w);

        const double cpu = 100.0 * double(cpu1 - cpu0) / double(sysconf(_SC_CLK_TCK)) / elapsed;
        const double rssPerMin = double(rss1 - rss0) / 1024.0 / elapsed * 60.0;
        std::printf(
            "\nservers gone for %.0f s: %.2f %% of a core, %.1f log lines/s, %.1f log kB/s, %.2f connects/s "
            "(media links %.2f/s), resident %.0f -> %.0f MiB (%+.2f MiB/min); link back %.2f s after the "
            "servers returned\n",
            elapsed, cpu, double(g.lines) / elapsed, double(g.bytes) / 1024.0 / elapsed, double(g.connects) / elapsed,
            double(g.mediaConnects) / elapsed, double(rss0) / 1024.0, double(rss1) / 1024.0, rssPerMin, reconnect);
        std::fflush(stdout);
        state.counters["cpu_percent"] = cpu;
        state.counters["log_lines_per_s"] = double(g.lines) / elapsed;
        state.counters["log_kB_per_s"] = double(g.bytes) / 1024.0 / elapsed;
        state.counters["connects_per_s"] = double(g.connects) / elapsed;
        state.counters["media_connects_per_s"] = double(g.mediaConnects) / elapsed;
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

// What the client did over one window, watched from outside.
struct Window {
    double seconds = 0, cpu = 0, rssFrom = 0, rssTo = 0;
    LogGrowth log;
    double per(long long n) const { return double(n) / seconds; }
};

// Over the window, the first thing the client says (and when) lands in
// `heard` and `heardAt` when they are given.
Window watch(const Watched& w, const fs::path& home, double seconds, std::string* heard = nullptr,
             double* heardAt = nullptr) {
    const auto logs0 = logFiles(home);
    const long long cpu0 = cpuTicks(w.pid);
    const long long rss0 = residentKb(w.pid);
    const auto t0 = std::chrono::steady_clock::now();
    const auto end = t0 + std::chrono::duration<double>(seconds);
    while (heard && heard->empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        *heard = said(w, static_cast<int>(left.count()));
        if (!heard->empty() && heardAt)
            *heardAt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    std::this_thread::sleep_until(end);
    Window r;
    const long long cpu1 = cpuTicks(w.pid);
    r.rssTo = double(residentKb(w.pid)) / 1024.0;
    r.rssFrom = double(rss0) / 1024.0;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.log = grown(logs0, logFiles(home));
    r.cpu = 100.0 * double(cpu1 - cpu0) / double(sysconf(_SC_CLK_TCK)) / r.seconds;
    return r;
}

void print(const char* what, const Window& r) {
    std::printf(
        "  %-26s %5.0f s: %6.2f %% of a core, %6.1f log lines/s, %6.1f log kB/s, %5.2f media connects/s, "
        "%5.2f signalling connects/s, resident %.0f -> %.0f MiB (%+.2f MiB/min)\n",
        what, r.seconds, r.cpu, r.per(r.log.lines), double(r.log.bytes) / 1024.0 / r.seconds,
        r.per(r.log.mediaConnects), r.per(r.log.connects), r.rssFrom, r.rssTo,
        (r.rssTo - r.rssFrom) / r.seconds * 60.0);
}

// Waits (bounded) until the condition holds; the seconds it took, or -1.
template <class F>
double secondsUntil(F cond, double bound) {
    const auto t0 = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - t0 < std::chrono::duration<double>(bound)) {
        if (cond()) return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

void BM_MeetingMediaServersGone(benchmark::State& state) {
    const char* secondsEnv = std::getenv("ORVANE_GONE_SECONDS");
    const double seconds = secondsEnv && std::atof(secondsEnv) > 0 ? std::atof(secondsEnv) : 60.0;
    fs::path home;
    orvane::testing::AppPeers peers("1032837259");
    const std::string failed = setUpClientWorld("/tmp/orvane-gone-meeting-bench-XXXXXX", home, peers, "会议用户");
    if (!failed.empty()) {
        state.SkipWithError(failed.c_str());
        return;
    }
    useSilentAlsa(home);
    auto& road = peers.mediaRoad();
    for (auto _ : state) {
        const Watched w = start("meeting", &peers, home);
        if (w.pid <= 0) {
            state.SkipWithError(
                ("the client did not get into a meeting; see " + (home / "meeting.log").string()).c_str());
            break;
        }
        if (secondsUntil([&] { return road.proxyLogins() > 0; }, 60) < 0) {
            stop(w);
            state.SkipWithError("the client's media links did not reach the proxy");
            break;
        }
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const Window before = watch(w, home, 10);

        // The window starts as they go: the room's time-out counts from here.
        // ORVANE_GONE_PROXY=1: the proxy alone goes, the access point stays.
        const bool apGone = !std::getenv("ORVANE_GONE_PROXY");
        road.stopServers(apGone);
        if (std::getenv("ORVANE_GONE_ALL")) {
            peers.analytics().stop();
            peers.feedback().stop();
        }
        std::string closed;
        double closedAt = -1;
        const Window gone = watch(w, home, seconds, &closed, &closedAt);

        const std::size_t proxyLogins = road.proxyLogins(), apLogins = road.accessPointLogins();
        // Both from the servers' return: the proxy link may come back before
        // the access point's, as it retries on its own address.
        const bool back = road.startServers();
        const auto backAt = std::chrono::steady_clock::now();
        // An access point that stayed has nothing to come back from.
        double apBack = apGone ? -1 : 0, proxyBack = -1;
        // A room that stayed open takes its proxy again; a closed one has
        // nothing to take it for.
        const bool open = closed.empty();
        if (back)
            secondsUntil(
                [&] {
                    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - backAt).count();
                    if (apBack < 0 && road.accessPointLogins() > apLogins) apBack = t;
                    if (proxyBack < 0 && road.proxyLogins() > proxyLogins) proxyBack = t;
                    return apBack >= 0 && (proxyBack >= 0 || !open);
                },
                240);
        if (open) closed = said(w, 10000);
        stop(w);

        std::printf("\nthe client in a meeting, its media servers gone:\n");
        print("in the meeting", before);
        print("media servers gone", gone);
        if (closed.empty())
            std::printf(
                "  servers back: access point login after %.2f s, proxy login after %.2f s; the room stayed "
                "open 10 s later\n",
                apBack, proxyBack);
        else if (open)
            std::printf(
                "  servers back: access point login after %.2f s, proxy login after %.2f s; then the room "
                "closed (%s)\n",
                apBack, proxyBack, closed.c_str());
        else
            std::printf(
                "  the room closed %.1f s after the servers went (%s); servers back: access point login "
                "after %.2f s\n",
                closedAt, closed.c_str(), apBack);
        std::fflush(stdout);
        state.counters["cpu_percent_before"] = before.cpu;
        state.counters["cpu_percent"] = gone.cpu;
        state.counters["log_lines_per_s"] = gone.per(gone.log.lines);
        state.counters["log_kB_per_s"] = double(gone.log.bytes) / 1024.0 / gone.seconds;
        state.counters["media_connects_per_s"] = gone.per(gone.log.mediaConnects);
        state.counters["rss_MiB_per_min"] = (gone.rssTo - gone.rssFrom) / gone.seconds * 60.0;
        state.counters["ap_back_s"] = apBack;
        state.counters["proxy_back_s"] = proxyBack;
        state.counters["room_closed_after_s"] = closedAt;
        if (apBack < 0)
            state.SkipWithError("the client's access-point link did not come back within 240 s");
        else if (open && proxyBack < 0)
            state.SkipWithError("the open room did not get its proxy back");
    }
    state.SetLabel("client in a meeting, media servers gone");
    peers.stop();
    unsetenv("ALSA_CONFIG_PATH");
    if (!state.error_occurred() && !std::getenv("ORVANE_GONE_KEEP"))
        fs::remove_all(home);
    else
        std::printf("  the client's files: %s\n", home.c_str());
}

}  // namespace

BENCHMARK(BM_ServersGone)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_MeetingMediaServersGone)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
