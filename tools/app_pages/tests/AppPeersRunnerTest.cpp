// The person's runner as a program: every server whose address it prints
// answers there in its own protocol, the bots it starts have signed in by the
// time it says it is ready, a second runner on the same machine gets ports of
// its own, and the program it runs is given the settings it printed; the
// program's end ends the runner, but a crash of it leaves the world running.
// A bot killed in the middle leaves and the runner goes on; stopped, the
// runner says that the application closes with it.
#include <gtest/gtest.h>

#include <curl/curl.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/LoopbackClient.h"
#include "testing/TempDir.h"
#include "testing/media_peer/MediaAccessPoint.h"
#include "testing/media_peer/MediaPeerWire.h"
#include "testing/signalling_peer/PeerTestClient.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace media = orvane::testing::media;

// The runner in a child process, its output read line by line.
class Runner {
public:
    explicit Runner(std::vector<std::string> args) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        args.insert(args.begin(), ORVANE_APP_PEERS_PATH);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&fa);
        ::close(out[1]);
        from_ = out[0];
    }
    ~Runner() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        if (from_ >= 0) ::close(from_);
    }

    // Lines up to and with the first starting with `prefix` (within the
    // bound); false when it did not come.
    bool readUntil(const std::string& prefix, std::chrono::milliseconds bound = 90s) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < deadline) {
            for (auto nl = buffer_.find('\n'); nl != std::string::npos; nl = buffer_.find('\n')) {
                const std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                lines.push_back(line);
                if (line.rfind("  ORVANE_", 0) == 0) {
                    const auto eq = line.find('=');
                    settings[line.substr(2, eq - 2)] = line.substr(eq + 1);
                }
                if (line.rfind(prefix, 0) == 0) return true;
            }
            pollfd p{from_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char chunk[4096];
            const auto n = ::read(from_, chunk, sizeof chunk);
            if (n <= 0) return false;
            buffer_.append(chunk, std::size_t(n));
        }
        return false;
    }
    // The runner's exit status once it ended by itself (-1: still running
    // after the bound).
    int exitStatus(std::chrono::milliseconds bound = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = 0;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            ::poll(nullptr, 0, 20);
        }
        return -1;
    }
    std::uint16_t port(const std::string& key) const {
        auto it = settings.find(key);
        if (it == settings.end()) return 0;
        const auto colon = it->second.rfind(':');
        return std::uint16_t(std::stoi(colon == std::string::npos ? it->second : it->second.substr(colon + 1)));
    }

    pid_t pid() const { return pid_; }
    std::vector<std::string> lines;
    std::map<std::string, std::string> settings;

private:
    pid_t pid_ = 0;
    int from_ = -1;
    std::string buffer_;
};

// The HTTP status of one request (0: no answer).
long httpStatus(const std::string& method, const std::string& url, const std::string& body = {}) {
    CURL* c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (!body.empty()) curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(
        c, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
    long status = 0;
    if (curl_easy_perform(c) == CURLE_OK) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(c);
    return status;
}

// A ping of the media access point, answered with its stamp.
bool mediaAccessPointAnswers(std::uint16_t port) {
    orvane::testing::TcpTestClient tcp;
    if (!tcp.connect(port)) return false;
    media::Writer w;
    w << std::uint32_t{0} << std::uint32_t{7} << std::uint32_t{1032837259} << std::uint32_t{4242};
    if (!tcp.send(media::packet(media::MediaAccessPoint::kPing, w.bytes()))) return false;
    media::StreamCutter cutter;
    for (int i = 0; i < 50; ++i) {
        const auto bytes = tcp.receiveSome(200ms);
        cutter.feed(bytes.data(), bytes.size());
        std::string whole;
        media::Frame f;
        while (cutter.next(whole))
            if (media::parse(whole, f) && f.uri == media::MediaAccessPoint::kPingRes) {
                mediaSox::Unpack up(f.body.data(), f.body.size());
                up.pop_uint32();
                up.pop_uint32();
                up.pop_uint32();
                return up.pop_uint32() == 4242 && !up.hasError();
            }
    }
    return false;
}

bool signallingAnswers(std::uint16_t port) {
    orvane::testing::PeerTestClient client;
    return client.connect(port) && client.exchangeKeys(false) == orvane::testing::PeerTestClient::Outcome::Ok;
}

TEST(AppPeersRunner, EveryPrintedServerAnswersOnItsAddress) {
    Runner runner({"--bots", "1"});
    ASSERT_TRUE(runner.readUntil("Ready")) << (runner.lines.empty() ? "" : runner.lines.back());
    auto& s = runner.settings;
    // The bot signed in (signalling and messaging) before the runner was ready.
    bool botLine = false;
    for (const auto& l : runner.lines) botLine = botLine || l.rfind("Meeting bots: 1", 0) == 0;
    EXPECT_TRUE(botLine);

    struct Check {
        std::vector<std::string> keys;  // the settings that name this server
        std::function<bool()> answers;
    };
    const std::vector<Check> checks = {
        {{"ORVANE_SIGNALLING_HOST", "ORVANE_SIGNALLING_PORT"},
         [&] {
             return s["ORVANE_SIGNALLING_HOST"] == "127.0.0.1" &&
                    signallingAnswers(runner.port("ORVANE_SIGNALLING_PORT"));
         }},
        {{"ORVANE_MEDIA_HOST", "ORVANE_MEDIA_PORT"},
         [&] {
             return s["ORVANE_MEDIA_HOST"] == "127.0.0.1" && mediaAccessPointAnswers(runner.port("ORVANE_MEDIA_PORT"));
         }},
        {{"ORVANE_WEB_BASE_URL"},
         [&] { return httpStatus("GET", s["ORVANE_WEB_BASE_URL"] + "/WxQrLogin.html") == 200; }},
        {{"ORVANE_UPDATE_SERVICE_URL"},
         [&] {
             return httpStatus("POST", s["ORVANE_UPDATE_SERVICE_URL"] + "/api/check/OrvaneMac/check4update", "{}") ==
                    200;
         }},
        {{"ORVANE_AVATAR_STORAGE_HOST"},
         [&] {
             return httpStatus("PUT", "http://" + s["ORVANE_AVATAR_STORAGE_HOST"] + "/avatar/a.png", "png") == 200;
         }},
        {{"ORVANE_ANALYTICS_HOST"},
         [&] { return httpStatus("GET", "http://" + s["ORVANE_ANALYTICS_HOST"] + "/c.gif?act=probe") != 0; }},
        {{"ORVANE_FEEDBACK_URL"},
         [&] { return httpStatus("POST", s["ORVANE_FEEDBACK_URL"] + "/userFeedback", "x") == 204; }},
        {{"ORVANE_REMOTE_CONFIG_URL"},
         [&] {
             return httpStatus("POST", s["ORVANE_REMOTE_CONFIG_URL"] + "/configs/httpQuery", R"({"module":"sdk"})") ==
                    200;
         }},
    };
    std::set<std::string> covered;
    for (const auto& c : checks) {
        for (const auto& k : c.keys) {
            EXPECT_TRUE(s.count(k)) << k << " is not printed";
            covered.insert(k);
        }
        EXPECT_TRUE(c.answers()) << c.keys.front() << " does not answer at " << s[c.keys.front()];
    }
    // A server the runner prints is a server this test reaches.
    for (const auto& [k, v] : s) {
        const bool server = k.find("HOST") != std::string::npos || k.find("PORT") != std::string::npos ||
                            k.find("URL") != std::string::npos;
        EXPECT_TRUE(!server || covered.count(k)) << k << "=" << v << " is printed but not checked";
    }
}

TEST(AppPeersRunner, ASecondRunnerGetsOtherPorts) {
    Runner first({"--no-bot"}), second({"--no-bot"});
    ASSERT_TRUE(first.readUntil("Ready"));
    ASSERT_TRUE(second.readUntil("Ready"));
    // Within a runner two settings may name one server (the web pages and
    // the update service); across runners none is shared.
    auto portsOf = [](const Runner& r) {
        std::set<std::uint16_t> ports;
        for (const auto& [k, v] : r.settings)
            if (k.find("PORT") != std::string::npos || v.find("127.0.0.1:") != std::string::npos ||
                v.find("localhost:") != std::string::npos)
                ports.insert(r.port(k));
        return ports;
    };
    const auto firstPorts = portsOf(first), secondPorts = portsOf(second);
    // Signalling, media, web pages, storage, analytics, feedback, remote configuration.
    EXPECT_GE(firstPorts.size(), 7u);
    for (auto p : firstPorts) EXPECT_FALSE(secondPorts.count(p)) << "port " << p << " is in both runners";
    EXPECT_TRUE(signallingAnswers(second.port("ORVANE_SIGNALLING_PORT")));
    EXPECT_TRUE(mediaAccessPointAnswers(second.port("ORVANE_MEDIA_PORT")));
}

// The program's own output file the runner named, from its lines.
std::string programOutputOf(const Runner& runner) {
    for (const auto& l : runner.lines)
        if (l.rfind("  the program's own output: ", 0) == 0) return l.substr(28);
    return {};
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The program prints its environment and ends once the test has read it
// (the file `done` exists): its end ends the runner, which then removes
// the program's output file, having ended well.
TEST(AppPeersRunner, TheProgramItRunsGetsThePrintedSettingsAndItsEndEndsTheRunner) {
    const std::string done = "/tmp/orvane-runner-test-done-" + std::to_string(::getpid());
    std::remove(done.c_str());
    Runner runner({"--no-bot", "--exec", "/bin/sh", "-c", "env; while [ ! -e \"$0\" ]; do sleep 0.1; done", done});
    ASSERT_TRUE(runner.readUntil("Ready"));
    const auto printed = runner.settings;
    // The program's own output, its environment, goes to the file the runner
    // names, not to the runner's terminal.
    const std::string outputFile = programOutputOf(runner);
    ASSERT_FALSE(outputFile.empty()) << "the runner does not say where the program's output goes";
    std::map<std::string, std::string> seen;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (seen.size() < printed.size() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(100ms);
        std::ifstream output(outputFile);
        for (std::string l; std::getline(output, l);)
            if (l.rfind("ORVANE_", 0) == 0) seen[l.substr(0, l.find('='))] = l.substr(l.find('=') + 1);
    }
    std::ofstream(done).put('\n');
    runner.readUntil("\x01", 20s);
    std::remove(done.c_str());
    for (const auto& l : runner.lines) EXPECT_NE(l.rfind("ORVANE_", 0), 0u) << "on the terminal: " << l;
    for (const auto& [k, v] : printed) {
        ASSERT_TRUE(seen.count(k)) << k;
        if (v != "(made up for this run)") {
            EXPECT_EQ(seen[k], v) << k;
        }
    }
    EXPECT_EQ(runner.exitStatus(), 0);
    EXPECT_FALSE(exists(outputFile)) << "the output of a program that ended well stays: " << outputFile;
    std::remove(outputFile.c_str());
}

// The runner says how to start the program again in its world: a settings
// file, readable by this user only, that gives every setting it printed,
// the signing keys it did not print among them.
TEST(AppPeersRunner, ItSaysHowToStartTheProgramAgainWithEverySettingItsKeysIncluded) {
    Runner runner({"--no-bot", "--exec", "/bin/sleep", "300"});
    ASSERT_TRUE(runner.readUntil("Ready"));
    std::string file;
    for (const auto& l : runner.lines) {
        const std::string lead = "  to start the program again in this world: (. ";
        if (l.rfind(lead, 0) == 0) {
            file = l.substr(lead.size(), l.find(" && ") - lead.size());
            EXPECT_NE(l.find("&& exec '/bin/sleep' '300')"), std::string::npos) << l;
        }
    }
    ASSERT_FALSE(file.empty()) << "no word on starting the program again";
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // What a shell that reads the file has, and nothing else of this
    // process's environment.
    FILE* shell = ::popen(("env -i /bin/sh -c \". '" + file + "' && env\"").c_str(), "r");
    ASSERT_NE(shell, nullptr);
    std::map<std::string, std::string> seen;
    char line[8192];
    while (std::fgets(line, sizeof line, shell)) {
        std::string l(line);
        if (!l.empty() && l.back() == '\n') l.pop_back();
        if (l.rfind("ORVANE_", 0) == 0 || l.rfind("QTWEBENGINE_", 0) == 0)
            seen[l.substr(0, l.find('='))] = l.substr(l.find('=') + 1);
    }
    EXPECT_EQ(::pclose(shell), 0);
    // As root the web pages' engine starts only without its sandbox: the
    // program started again as the runner says must be told so.
    if (::geteuid() == 0) {
        EXPECT_NE((" " + seen["QTWEBENGINE_CHROMIUM_FLAGS"] + " ").find(" --no-sandbox "), std::string::npos)
            << "QTWEBENGINE_CHROMIUM_FLAGS=" << seen["QTWEBENGINE_CHROMIUM_FLAGS"];
    }
    ASSERT_FALSE(runner.settings.empty());
    int keys = 0;
    for (const auto& [k, v] : runner.settings) {
        ASSERT_TRUE(seen.count(k)) << k;
        if (v == "(made up for this run)") {
            ++keys;
            EXPECT_FALSE(seen[k].empty()) << k;
        } else {
            EXPECT_EQ(seen[k], v) << k;
        }
    }
    EXPECT_GE(keys, 2) << "the signing keys";
    ASSERT_EQ(::kill(runner.pid(), SIGTERM), 0);
    EXPECT_EQ(runner.exitStatus(60s), 0);
}

// A program that crashes (ends by a signal) leaves the world running, for
// it to be started again: the runner says so and its servers still answer;
// stopped, the runner ends and keeps what the program wrote, saying where.
TEST(AppPeersRunner, AProgramThatCrashesLeavesTheWorldRunningToBeStartedAgain) {
    Runner runner({"--no-bot", "--exec", "/bin/sh", "-c", "echo going; kill -9 $$"});
    ASSERT_TRUE(runner.readUntil("Ready"));
    const std::string outputFile = programOutputOf(runner);
    ASSERT_FALSE(outputFile.empty());
    ASSERT_TRUE(runner.readUntil("  the application ended by signal 9"))
        << "the runner did not say the program crashed";
    EXPECT_TRUE(signallingAnswers(runner.port("ORVANE_SIGNALLING_PORT")));
    ASSERT_EQ(::kill(runner.pid(), SIGTERM), 0);
    EXPECT_TRUE(runner.readUntil("  the program's own output is kept: " + outputFile, 30s));
    EXPECT_EQ(runner.exitStatus(), 0);
    std::ifstream output(outputFile);
    std::string said;
    std::getline(output, said);
    EXPECT_EQ(said, "going") << outputFile;
    std::remove(outputFile.c_str());
}

// The output files kept by earlier runs (their programs crashed, or their
// runners were killed) do not pile up: a runner that starts a program
// leaves only the newest few of them, and never one of a runner still
// running, whose program may have crashed a moment ago.
TEST(AppPeersRunner, OnlyTheNewestFewProgramOutputsOfEndedRunsAreKept) {
    Runner holder({"--no-bot", "--exec", "/bin/sh", "-c", "kill -9 $$"});
    ASSERT_TRUE(holder.readUntil("Ready"));
    const std::string held = programOutputOf(holder);
    ASSERT_FALSE(held.empty());
    ASSERT_TRUE(holder.readUntil("  the application ended by signal 9"));
    // Left by ended runs, the oldest a week ago; the held one is older still.
    const auto now = std::filesystem::file_time_type::clock::now();
    std::filesystem::last_write_time(held, now - std::chrono::hours(24 * 30));
    std::vector<std::string> left;
    for (int day = 7; day >= 1; --day) {
        char name[] = "/tmp/orvane-app-output-XXXXXX.log";
        const int fd = ::mkstemps(name, 4);
        ASSERT_GE(fd, 0);
        ::close(fd);
        std::filesystem::last_write_time(name, now - std::chrono::hours(24 * day));
        left.push_back(name);
    }
    Runner runner({"--no-bot", "--exec", "/bin/sleep", "300"});
    ASSERT_TRUE(runner.readUntil("Ready"));
    EXPECT_TRUE(exists(programOutputOf(runner)));
    EXPECT_TRUE(exists(held)) << "the output of a runner still running was removed";
    // The newest few stay (another runner starting meanwhile may take more).
    EXPECT_FALSE(exists(left[0])) << "the oldest of seven stays";
    EXPECT_FALSE(exists(left[1])) << "the second oldest of seven stays";
    EXPECT_FALSE(exists(left[2])) << "the third oldest of seven stays";
    for (const auto& f : left) std::remove(f.c_str());
    ASSERT_EQ(::kill(holder.pid(), SIGTERM), 0);
    EXPECT_TRUE(holder.readUntil("  the program's own output is kept: " + held, 30s));
    std::remove(held.c_str());
}

// While the servers are stopped their freed port can be taken for a moment by
// another program (as an ephemeral port of a connection of its own); the
// runner brings them back once it is free again instead of giving up.
TEST(AppPeersRunner, ServersBroughtBackWaitForTheirPortWhileAnotherProgramHoldsIt) {
    Runner runner({"--no-bot"});
    ASSERT_TRUE(runner.readUntil("Ready"));
    const std::uint16_t port = runner.port("ORVANE_SIGNALLING_PORT");
    ASSERT_EQ(::kill(runner.pid(), SIGUSR1), 0);
    ASSERT_TRUE(runner.readUntil("  the signalling and media servers are stopped"));
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << "the freed port is not free";
    ASSERT_EQ(::kill(runner.pid(), SIGUSR2), 0);
    std::this_thread::sleep_for(1500ms);
    ::close(holder);
    ASSERT_TRUE(runner.readUntil("  the signalling and media servers are ", 30s));
    EXPECT_EQ(runner.lines.back(), "  the signalling and media servers are back");
    EXPECT_TRUE(signallingAnswers(port));
}

// The runner's children that run the bot program, oldest first.
std::vector<pid_t> botsOf(pid_t runner) {
    std::vector<std::pair<unsigned long long, pid_t>> found;
    DIR* d = opendir("/proc");
    while (dirent* e = d ? readdir(d) : nullptr) {
        const pid_t p = std::atoi(e->d_name);
        if (p <= 0) continue;
        std::ifstream stat("/proc/" + std::to_string(p) + "/stat");
        std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const auto close = all.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream in(all.substr(close + 2));
        std::string field;
        pid_t parent = 0;
        unsigned long long started = 0;
        for (int i = 3; in >> field; ++i) {
            if (i == 4) parent = std::atoi(field.c_str());
            if (i == 22) started = std::stoull(field);
        }
        if (parent != runner) continue;
        std::ifstream cmd("/proc/" + std::to_string(p) + "/cmdline");
        std::string program;
        std::getline(cmd, program, '\0');
        if (program.size() >= 18 && program.compare(program.size() - 18, 18, "orvane_meeting_bot") == 0)
            found.push_back({started, p});
    }
    if (d) closedir(d);
    std::sort(found.begin(), found.end());
    std::vector<pid_t> out;
    for (auto& f : found) out.push_back(f.second);
    return out;
}

TEST(AppPeersRunner, ABotKilledLeavesWhileTheRunnerGoesOnAndStoppedItSaysTheApplicationCloses) {
    Runner runner({"--bots", "3", "--exec", "/bin/sleep", "300"});
    ASSERT_TRUE(runner.readUntil("Ready"));
    const auto bots = botsOf(runner.pid());
    ASSERT_EQ(bots.size(), 3u);
    ASSERT_EQ(::kill(bots[2], SIGKILL), 0);
    ASSERT_TRUE(runner.readUntil("  测试机器人 3 left (its process ended)", 30s));
    // The runner and the other two go on.
    EXPECT_EQ(runner.exitStatus(1s), -1);
    EXPECT_EQ(botsOf(runner.pid()), (std::vector<pid_t>{bots[0], bots[1]}));
    ASSERT_EQ(::kill(runner.pid(), SIGTERM), 0);
    EXPECT_TRUE(runner.readUntil("stopping: the application is closed with the loopback world", 30s));
    EXPECT_EQ(runner.exitStatus(60s), 0);
    for (pid_t b : {bots[0], bots[1]}) EXPECT_NE(::kill(b, 0), 0) << b;  // gone with the runner
}

// A bot's folder (its keychain, settings and logs) and its log are this
// user's only.
TEST(AppPeersRunner, ABotsFolderAndItsLogAreThisUsersOnly) {
    Runner runner({"--bots", "1", "--exec", "/bin/sleep", "300"});
    ASSERT_TRUE(runner.readUntil("Ready"));
    const auto bots = botsOf(runner.pid());
    ASSERT_EQ(bots.size(), 1u);
    std::ifstream cmd("/proc/" + std::to_string(bots[0]) + "/cmdline");
    std::vector<std::string> args;
    for (std::string a; std::getline(cmd, a, '\0');) args.push_back(a);
    ASSERT_GE(args.size(), 3u);
    const std::filesystem::path folder = args[2];
    struct Case {
        std::filesystem::path path;
        unsigned mode;
    };
    for (const Case& c : {Case{folder, 0700}, Case{folder / "home", 0700}, Case{folder / "config", 0700},
                          Case{folder / "data", 0700}, Case{folder / "cache", 0700}, Case{folder / "bot.log", 0600}}) {
        struct stat st {};
        ASSERT_EQ(::stat(c.path.c_str(), &st), 0) << c.path;
        EXPECT_EQ(st.st_mode & 0777, c.mode) << c.path;
    }
}

// scripts/run hands the runner's options to it as they stand (the runner
// checks them), adding the program to run; --exec is its own to give. Run
// in a copy of the tree whose installing, building, runner and program are
// stand-ins: the runner's stand-in writes the arguments it was given.
TEST(AppPeersRunner, ScriptsRunPassesTheRunnersOptionsThrough) {
    struct Case {
        std::vector<std::string> given;
        int exitCode;
        std::string runnerGot;  // one argument a line; empty: not started
    };
    for (const Case& c :
         {Case{{}, 0, "--exec\nbuild/app/Orvane\n"},
          Case{{"--bots", "3", "--user-tone", "1500"}, 0, "--bots\n3\n--user-tone\n1500\n--exec\nbuild/app/Orvane\n"},
          Case{{"--no-bot"}, 0, "--no-bot\n--exec\nbuild/app/Orvane\n"},
          Case{{"--bots", "two words"}, 0, "--bots\ntwo words\n--exec\nbuild/app/Orvane\n"},
          Case{{"--exec", "/bin/sh"}, 2, ""}}) {
        orvane::testing::TempDir tree("scripts-run");
        std::filesystem::create_directories(tree / "scripts");
        std::filesystem::copy_file(ORVANE_SCRIPTS_RUN_PATH, tree / "scripts" / "run");
        const std::string got = (tree / "runner-got").string();
        const auto script = [&](const std::filesystem::path& rel, const std::string& text) {
            const auto path = tree.write(rel, "#!/bin/sh\n" + text);
            std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        };
        script("scripts/deps", "exit 0\n");
        script("scripts/build", "exit 0\n");
        script("build/app/Orvane", "exit 0\n");
        script("build/tools/app_pages/orvane_app_peers",
               "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + got + "'\n");
        std::string command = "cd '" + tree.path().string() + "' && DISPLAY=:0 scripts/run";
        for (const auto& a : c.given) command += " '" + a + "'";
        const int status = std::system((command + " 2>/dev/null").c_str());
        ASSERT_TRUE(WIFEXITED(status)) << command;
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << command;
        std::ifstream in(got);
        const std::string runnerGot{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_EQ(runnerGot, c.runnerGot) << command;
    }
}

TEST(AppPeersRunner, RefusesABotCountOutsideOneToEight) {
    for (const char* n : {"0", "9", "x", "-1"}) {
        Runner runner({"--bots", n, "--exec", "/bin/true"});
        EXPECT_EQ(runner.exitStatus(), 2) << "--bots " << n;
    }
}

}  // namespace

// The control file the runner prints makes a service stall and lets it go
// again; a line it does not understand, or a mode the service lacks, is
// told, not taken.
TEST(AppPeersRunner, TheStallControlFileMakesAServiceMisbehaveUntilItIsLifted) {
    Runner runner({"--no-bot"});
    ASSERT_TRUE(runner.readUntil("  stall control: "));
    std::string file = runner.lines.back().substr(std::string("  stall control: ").size());
    file = file.substr(0, file.find(' '));
    ASSERT_TRUE(runner.readUntil("Ready"));
    const std::string config = runner.settings["ORVANE_REMOTE_CONFIG_URL"] + "/configs/httpQuery";
    ASSERT_EQ(httpStatus("POST", config, R"({"module":"sdk"})"), 200);

    std::ofstream(file) << "config status\nconfig sometimes\nmedia cut\n";
    ASSERT_TRUE(runner.readUntil("  stall: config status", 10s));
    ASSERT_TRUE(runner.readUntil("  stall: media has no mode cut", 10s));
    ASSERT_TRUE(runner.readUntil("  stall: not understood: config sometimes", 10s));
    EXPECT_EQ(httpStatus("POST", config, R"({"module":"sdk"})"), 503);

    std::ofstream(file) << "";
    ASSERT_TRUE(runner.readUntil("  stall: config off", 10s));
    EXPECT_EQ(httpStatus("POST", config, R"({"module":"sdk"})"), 200);
}

// "media loss <percent>" sets the media road's loss on every hop; it is
// printed like the stalls, a percentage it cannot take is told, and the
// line gone means no loss.
TEST(AppPeersRunner, TheStallControlFileSetsTheMediaRoadsLoss) {
    Runner runner({"--no-bot"});
    ASSERT_TRUE(runner.readUntil("  stall control: "));
    EXPECT_NE(runner.lines.back().find("media loss <percent>"), std::string::npos) << runner.lines.back();
    std::string file = runner.lines.back().substr(std::string("  stall control: ").size());
    file = file.substr(0, file.find(' '));
    ASSERT_TRUE(runner.readUntil("Ready"));

    std::ofstream(file) << "media loss 5\nmedia loss 101\n";
    ASSERT_TRUE(runner.readUntil("  stall: media loss 5", 10s));
    ASSERT_TRUE(runner.readUntil("  stall: not understood: media loss 101", 10s));
    std::ofstream(file) << "media hold\n";
    ASSERT_TRUE(runner.readUntil("  stall: media hold", 10s));
    ASSERT_TRUE(runner.readUntil("  stall: media loss 0", 10s));
}
