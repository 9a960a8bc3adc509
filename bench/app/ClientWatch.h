#pragma once
// Watching a client process from outside, through /proc, as the idle and
// servers-gone benchmarks do: its CPU time, its memory, its helpers, and the
// client itself (orvane_idle_client) started signed in against the loopback
// peers and stopped again.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace orvane::testing {
class AppPeers;
}

namespace clientwatch {

// The account as the peers know it, and as the login form takes it (the form
// adds the country code).
inline constexpr const char* kAccount =
    "0086"
    "13600004321";
inline constexpr const char* kTyped = "13600004321";
inline constexpr const char* kPassword = "idle-bench-pw";

std::string slurp(const std::string& path);
// A "Key:   value" line of a /proc status file (given with a leading newline), as a number.
long long statusField(const std::string& status, const std::string& key);
// utime + stime of a process, in clock ticks.
long long cpuTicks(pid_t pid);
// Resident kB of a process.
long long residentKb(pid_t pid);
// Every process below pid (the web engine's helpers and their zygotes).
std::vector<pid_t> descendantsOf(pid_t pid);

// ALSA's default device without a sound card for the clients started from
// now on (ALSA_CONFIG_PATH, a file under `home`): playback into nothing,
// capture of silence, both paced by the null device.
void useSilentAlsa(const std::filesystem::path& home);

// A benchmark's world for the client: a new folder made from `pattern`
// (mkdtemp's, ending in XXXXXX) as its home, and `peers` started with the
// account in them, named `nick`. Empty once both are there; else what
// failed, in the words the benchmark skips with.
std::string setUpClientWorld(const char* pattern, std::filesystem::path& home, orvane::testing::AppPeers& peers,
                             const char* nick);

struct Watched {
    pid_t pid = -1;
    std::string log;  // the program's standard output and error
    int status = -1;  // what the client says after "ready", line by line
};

// Starts the client in `role` ("home": signed in at the home window;
// "meeting": in a meeting of his own with his microphone on; "bare": a bare
// Qt window; "meetings" with `count`: that many meetings one after the
// other) with HOME and the XDG folders under `home`, and waits until it
// says it is ready; pid -1 when it does not get there.
Watched start(const char* role, const orvane::testing::AppPeers* peers, const std::filesystem::path& home,
              const char* count = nullptr);
// The next line the client said after "ready", waiting at most `ms`; empty
// when it said nothing.
std::string said(const Watched& w, int ms);
// Kills the client and its helpers.
void stop(const Watched& w);

}  // namespace clientwatch
