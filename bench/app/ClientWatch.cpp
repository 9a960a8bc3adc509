#include "bench/app/ClientWatch.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "tools/app_pages/AppPeers.h"

namespace clientwatch {

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

long long statusField(const std::string& status, const std::string& key) {
    const auto at = status.find("\n" + key + ":");
    if (at == std::string::npos) return 0;
    return std::atoll(status.c_str() + at + key.size() + 2);
}

long long cpuTicks(pid_t pid) {
    const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; in >> field; ++i) {
        if (i == 14) utime = std::atoll(field.c_str());
        if (i == 15) {
            stime = std::atoll(field.c_str());
            break;
        }
    }
    return utime + stime;
}

long long residentKb(pid_t pid) {
    return statusField("\n" + slurp("/proc/" + std::to_string(pid) + "/status"), "VmRSS");
}

std::vector<pid_t> descendantsOf(pid_t pid) {
    std::map<pid_t, pid_t> parent;
    DIR* d = opendir("/proc");
    while (dirent* e = d ? readdir(d) : nullptr) {
        const pid_t p = std::atoi(e->d_name);
        if (p <= 0) continue;
        const std::string stat = slurp(std::string("/proc/") + e->d_name + "/stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream in(stat.substr(close + 2));
        std::string state;
        pid_t pp = 0;
        in >> state >> pp;
        parent[p] = pp;
    }
    if (d) closedir(d);
    std::vector<pid_t> out;
    for (bool grew = true; grew;) {
        grew = false;
        for (auto [p, pp] : parent)
            if ((pp == pid || std::count(out.begin(), out.end(), pp)) && !std::count(out.begin(), out.end(), p)) {
                out.push_back(p);
                grew = true;
            }
    }
    return out;
}

void useSilentAlsa(const std::filesystem::path& home) {
    {
        std::ofstream rc(home / "asoundrc");
        rc << "pcm.null { type null }\n"
              "pcm.toplayed { type file slave.pcm \"null\" file \"/dev/null\" format \"raw\" }\n"
              "pcm.fromfile { type file slave.pcm \"null\" file \"/dev/null\" infile \"/dev/zero\" format \"raw\" }\n"
              "pcm.!default { type asym\n"
              "  playback.pcm { type plug slave { pcm \"toplayed\" format S16_LE channels 1 rate 48000 } }\n"
              "  capture.pcm { type plug slave { pcm \"fromfile\" format S16_LE channels 1 rate 48000 } } }\n";
    }
    setenv("ALSA_CONFIG_PATH", (home / "asoundrc").c_str(), 1);
}

std::string setUpClientWorld(const char* pattern, std::filesystem::path& home, orvane::testing::AppPeers& peers,
                             const char* nick) {
    std::string folder(pattern);
    if (!mkdtemp(folder.data())) return "no temporary folder";
    home = folder;
    if (!peers.start()) return "the loopback peers did not start";
    peers.addUser(kAccount, kPassword, nick);
    return "";
}

Watched start(const char* role, const orvane::testing::AppPeers* peers, const std::filesystem::path& home,
              const char* count) {
    int ready[2];
    if (pipe(ready) != 0) return {};
    Watched w;
    w.log = (home / (std::string(role) + ".log")).string();
    w.pid = fork();
    if (w.pid == 0) {
        close(ready[0]);
        if (peers)
            for (auto& [k, v] : peers->environment()) setenv(k.c_str(), v.c_str(), 1);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
        setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        setenv("ORVANE_IDLE_READY_FD", std::to_string(ready[1]).c_str(), 1);
        if (!std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
        if (geteuid() == 0) setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox", 1);
        const int out = open(w.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        // ORVANE_IDLE_UNDER: a program the client runs under (a heap
        // profiler, say "heaptrack").
        const char* under = std::getenv("ORVANE_IDLE_UNDER");
        if (peers && under && *under)
            execl("/bin/sh", "sh", "-c", "exec $ORVANE_IDLE_UNDER \"$0\" \"$@\"", ORVANE_IDLE_CLIENT_PATH, role, kTyped,
                  kPassword, count, nullptr);
        else if (peers)
            execl(ORVANE_IDLE_CLIENT_PATH, ORVANE_IDLE_CLIENT_PATH, role, kTyped, kPassword, count, nullptr);
        else
            execl(ORVANE_IDLE_BARE_WINDOW_PATH, ORVANE_IDLE_BARE_WINDOW_PATH, nullptr);
        _exit(127);
    }
    close(ready[1]);
    w.status = ready[0];
    const bool ok = said(w, 120000) == "ready";
    if (!ok) {
        close(ready[0]);
        w.status = -1;
        kill(w.pid, SIGKILL);
        waitpid(w.pid, nullptr, 0);
        w.pid = -1;
    }
    return w;
}

std::string said(const Watched& w, int ms) {
    if (w.status < 0) return {};
    // One byte at a time: what follows the line stays for the next call.
    std::string line;
    pollfd p{w.status, POLLIN, 0};
    char c = 0;
    while (poll(&p, 1, ms) == 1 && read(w.status, &c, 1) == 1) {
        if (c == '\n') return line;
        line += c;
    }
    return line;
}

void stop(const Watched& w) {
    if (w.status >= 0) close(w.status);
    if (w.pid <= 0) return;
    // Under a profiler the client may end by itself (ORVANE_IDLE_EXIT_AT_END)
    // and the profiler then writes its record: given a minute for both.
    const char* under = std::getenv("ORVANE_IDLE_UNDER");
    if (under && *under)
        for (int i = 0; i < 600; ++i) {
            if (waitpid(w.pid, nullptr, WNOHANG) == w.pid) return;
            usleep(100000);
        }
    for (pid_t p : descendantsOf(w.pid)) kill(p, SIGKILL);
    kill(w.pid, SIGKILL);
    waitpid(w.pid, nullptr, 0);
}

}  // namespace clientwatch
