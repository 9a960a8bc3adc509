// What a meeting leaves behind: the client (orvane_idle_client "meetings")
// signed in against the loopback peers of this process holds meetings of
// his own one after the other (quick start, microphone on, five seconds,
// ended as the host ends it) and this process reads its resident memory
// through /proc at the home window before the first, in each meeting and
// a few seconds after each one ended. The first row keeps to the
// microphone; the second ("camera-meetings") turns his camera on as well in
// every meeting, and its first end beside the first row's is what a camera
// meeting leaves that a microphone-only one does not. The goal: flat after
// the first, the last meeting's end within 2 MiB of the first's.
// ORVANE_MEETINGS sets how many (20 by default); on the offscreen platform
// unless DISPLAY names an X server. ORVANE_MEETINGS_SMAPS names a folder for
// the client's mappings after each meeting.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/app/ClientWatch.h"
#include "tools/app_pages/AppPeers.h"

namespace {

using namespace clientwatch;
namespace fs = std::filesystem;

double mib(long long kb) { return double(kb) / 1024.0; }

// Anonymous resident memory (the heap and the threads' arenas), kB.
long long anonymousKb(pid_t pid) {
    return statusField("\n" + slurp("/proc/" + std::to_string(pid) + "/status"), "RssAnon");
}

void BM_MeetingsInARow(benchmark::State& state) {
    const bool camera = state.range(0) != 0;
    const std::string role = camera ? "camera-meetings" : "meetings";
    const char* env = std::getenv("ORVANE_MEETINGS");
    const int meetings = std::max(2, env ? std::atoi(env) : 20);
    fs::path home;
    orvane::testing::AppPeers peers("1032837259");
    const std::string failed = setUpClientWorld("/tmp/orvane-meetings-bench-XXXXXX", home, peers, "会议用户");
    if (!failed.empty()) {
        state.SkipWithError(failed.c_str());
        return;
    }
    useSilentAlsa(home);
    const std::string count = std::to_string(meetings);
    for (auto _ : state) {
        const Watched w = start(role.c_str(), &peers, home, count.c_str());
        if (w.pid <= 0) {
            state.SkipWithError(("the client did not get ready; see " + (home / (role + ".log")).string()).c_str());
            break;
        }
        const long long homeKb = residentKb(w.pid);
        std::vector<long long> inKb, leftKb, leftAnonKb;
        std::string failed;
        for (int k = 1; k <= meetings && failed.empty(); ++k) {
            const std::string in = said(w, 180000);
            if (in != "in " + std::to_string(k)) {
                failed = "meeting " + std::to_string(k) + " did not start (\"" + in + "\")";
                break;
            }
            inKb.push_back(residentKb(w.pid));
            const std::string left = said(w, 180000);
            if (left != "left " + std::to_string(k)) {
                failed = "meeting " + std::to_string(k) + " did not end (\"" + left + "\")";
                break;
            }
            leftKb.push_back(residentKb(w.pid));
            leftAnonKb.push_back(anonymousKb(w.pid));
            // ORVANE_MEETINGS_SMAPS=folder: the client's mappings after each
            // meeting, to tell which of them grew.
            if (const char* dir = std::getenv("ORVANE_MEETINGS_SMAPS"))
                std::ofstream(fs::path(dir) / ("smaps." + std::to_string(k)))
                    << slurp("/proc/" + std::to_string(w.pid) + "/smaps");
        }
        stop(w);
        if (!failed.empty()) {
            state.SkipWithError((failed + "; see " + (home / (role + ".log")).string()).c_str());
            break;
        }
        std::printf("\n%s: resident memory, MiB: home window %.1f\n", camera ? "camera and microphone" : "microphone",
                    mib(homeKb));
        std::printf("  meeting  in it   after it  (anonymous)  against the first's end\n");
        for (size_t i = 0; i < leftKb.size(); ++i)
            std::printf("  %7zu  %6.1f  %8.1f  %11.1f  %+8.2f\n", i + 1, mib(inKb[i]), mib(leftKb[i]),
                        mib(leftAnonKb[i]), mib(leftKb[i] - leftKb[0]));
        std::fflush(stdout);
        const double growth = mib(leftKb.back() - leftKb.front());
        state.counters["rss_home_mib"] = mib(homeKb);
        state.counters["rss_first_end_mib"] = mib(leftKb.front());
        state.counters["rss_last_end_mib"] = mib(leftKb.back());
        state.counters["growth_after_first_mib"] = growth;
        state.counters["per_meeting_kib"] = 1024.0 * growth / double(leftKb.size() - 1);
        state.counters["anon_growth_after_first_mib"] = mib(leftAnonKb.back() - leftAnonKb.front());
        state.SetIterationTime(growth);
        state.SetLabel(camera ? "camera" : "microphone");
    }
    peers.stop();
    // The client's log stays where an error named it.
    if (!state.error_occurred()) {
        std::error_code ec;
        fs::remove_all(home, ec);
    }
}
// The reported "time" is the growth from the first meeting's end to the
// last's, in MiB.
BENCHMARK(BM_MeetingsInARow)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
