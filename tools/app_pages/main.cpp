// orvane_app_peers: the loopback world the desktop application runs in, for
// a person trying the program. Starts every server it talks to on 127.0.0.1,
// adds a demo account with a password made up for this run, starts the
// meeting bots (each a second participant in a process of its own, joining
// every meeting the demo user holds), prints the settings the application
// needs and, with --exec, runs the program with them and stops everything
// when it exits. A program that crashed (ended by a signal) leaves the world
// running, for it to be started again with the same settings; the world
// then serves until Ctrl-C, as without --exec.
//
//   orvane_app_peers [--no-bot] [--bots N] [--user-tone Hz] --exec build/app/Orvane
//
// Each bot speaks a tone of its own, and the runner says whose sound each
// one hears when that changes: the other bots' by their tones, the user's by
// --user-tone (the tone a test's microphone source gives) or, without it, as
// the user's sound: what is none of the bots' tones, at its own level.
//
// To try an outage by hand: SIGUSR1 stops the signalling road and the media
// road's servers as killed server processes would go (their ports close
// with every connection); SIGUSR2 brings them back on the same ports.
// SIGRTMIN (kill -RTMIN) makes the first bot leave and come back at once.
// SIGRTMIN+1 makes the meeting service fail the next user profile asked for,
// as one it cannot give (a user whose name the program never learns).
// SIGRTMIN+2 makes the log service ask every person signed in (not the
// bots) for his logs; each archive the program puts into the log storage is
// told with its entries, and each result the program reports.
// SIGRTMIN+3 makes the first bot share a screen (a moving pattern, sent as
// the product sends a screen share), and stop on the next one.
// A service that is there but misbehaves: the runner prints the path of a
// control file of this run; each line "<service> <mode>" in it makes that
// service stall so (see usage()), a service not in the file behaves. The
// file is read again whenever it changes.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdlib.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "login/proto/account_login.pb.h"
#include "testing/account_peer/AccountPeer.h"
#include "tools/app_pages/AppPeers.h"
#include "tools/app_pages/BotCrew.h"
#include "testing/log_peer/ZipReader.h"
#include "testing/media_room/MediaRoad.h"
#include "testing/meeting_peer/MeetingPeer.h"
#include "testing/signalling_peer/ServicePeer.h"
#include "testing/signalling_peer/SignallingPeer.h"

namespace {
volatile std::sig_atomic_t gStop = 0, gRejoin = 0;
void onSignal(int) { gStop = 1; }
volatile std::sig_atomic_t gOutage = 0, gBack = 0;
void onOutage(int) { gOutage = 1; }
void onBack(int) { gBack = 1; }
// SIGRTMIN: the first bot leaves its meeting and comes back at once, as a
// member whose client reconnects does, while the person stays; out of every
// meeting (kept out of a locked one), it tries them again.
void onRejoin(int) { gRejoin = 1; }
volatile std::sig_atomic_t gProfileFails = 0;
void onProfileFails(int) { gProfileFails = 1; }
volatile std::sig_atomic_t gAskLogs = 0;
void onAskLogs(int) { gAskLogs = 1; }
volatile std::sig_atomic_t gShare = 0;
void onShare(int) { gShare = 1; }

std::string randomPassword() {
    static const char kChars[] = "abcdefghijkmnpqrstuvwxyz23456789";
    std::random_device rd;
    std::string s;
    for (int i = 0; i < 10; ++i) s += kChars[rd() % (sizeof(kChars) - 1)];
    return s;
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (auto& n : names) out += (out.empty() ? "" : " ") + n;
    return out;
}

int usage() {
    std::fprintf(
        stderr,
        "usage: orvane_app_peers [--no-bot] [--bots N (1-8)] [--user-tone Hz] [--exec <program> [arguments]]\n");
    std::fprintf(stderr,
                 "  stalls: write lines \"<service> <mode>\" to the control file it prints (\"stall control:\"),\n"
                 "  services: %s;\n"
                 "  modes: hold (the request taken, no answer), head (the answer's head, then nothing),\n"
                 "  cut (half the answer, then the connection closed), status (a server error),\n"
                 "  garbage (\"fine\" with a body that is not what was asked), off; a service not named behaves;\n"
                 "  media has hold and status only\n",
                 joined(orvane::testing::AppPeers::stallServices()).c_str());
    return 2;
}

// A word as the shell reads it back unchanged: in single quotes, each
// single quote of it closed, escaped and opened again.
std::string shellQuoted(const std::string& word) {
    std::string out = "'";
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The program's own output files: in the temporary folder, each held open
// by its runner for as long as that runs (its program may have crashed), so
// that another runner's pruning passes over it.
constexpr const char* kProgramOutputDir = "/tmp";
constexpr const char* kProgramOutputPrefix = "orvane-app-output-";
constexpr std::size_t kKeptProgramOutputs = 5;

int holdProgramOutput(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }

// The files some process has open now (device and inode), as far as this
// user may look.
std::set<std::pair<dev_t, ino_t>> filesOpenNow() {
    std::set<std::pair<dev_t, ino_t>> open;
    namespace fs = std::filesystem;
    std::error_code e;
    // Processes come and go meanwhile: every step takes its error instead
    // of throwing.
    for (fs::directory_iterator p("/proc", e), end; !e && p != end; p.increment(e)) {
        const std::string pid = p->path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code fe;
        for (fs::directory_iterator fd(p->path() / "fd", fe); !fe && fd != end; fd.increment(fe)) {
            struct stat st {};
            if (::stat(fd->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) open.insert({st.st_dev, st.st_ino});
        }
    }
    return open;
}

// Removes the program output files of runs that have ended, but for the
// newest `keep` of them (those kept after a crash, or left by a runner that
// was killed). A file some process has open (another runner, a program
// still writing) is not of an ended run and stays.
void pruneProgramOutputs(const std::string& dir, std::size_t keep) {
    namespace fs = std::filesystem;
    std::vector<std::pair<fs::file_time_type, fs::path>> ended;
    const auto open = filesOpenNow();
    std::error_code e;
    for (fs::directory_iterator entry(dir, e), end; !e && entry != end; entry.increment(e)) {
        const std::string name = entry->path().filename().string();
        if (name.rfind(kProgramOutputPrefix, 0) != 0 || name.size() < 4 || name.substr(name.size() - 4) != ".log")
            continue;
        struct stat st {};
        if (::lstat(entry->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || open.count({st.st_dev, st.st_ino}))
            continue;
        std::error_code te;
        const auto when = fs::last_write_time(entry->path(), te);
        if (!te) ended.emplace_back(when, entry->path());
    }
    std::sort(ended.begin(), ended.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = keep; i < ended.size(); ++i) fs::remove(ended[i].second, e);
}

// The settings as a shell file that exports each, readable by this user only.
bool writeSettings(const std::string& path, const std::map<std::string, std::string>& settings) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::string text = "# The loopback world's settings for Orvane, for this run only.\n";
    for (const auto& [k, v] : settings) text += "export " + k + "=" + shellQuoted(v) + "\n";
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// The stall each service should have by the control file's text; every
// service the text does not name is Off. Bad lines are told. The media
// road's loss on every hop ("media loss <percent>") is a setting beside the
// media service's stall, 0 when no line names it.
std::map<std::string, orvane::testing::Stall> stallsOf(const std::string& text, std::vector<std::string>& bad,
                                                       unsigned& mediaLoss) {
    mediaLoss = 0;
    std::map<std::string, orvane::testing::Stall> out;
    for (auto& s : orvane::testing::AppPeers::stallServices()) out[s] = orvane::testing::Stall::Off;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string service, mode, extra;
        if (!(words >> service)) continue;
        const bool haveMode = static_cast<bool>(words >> mode);
        if (unsigned percent = 0; service == "media" && haveMode && mode == "loss") {
            if (!(words >> percent) || percent > 100 || (words >> extra)) {
                bad.push_back(line);
                continue;
            }
            mediaLoss = percent;
            continue;
        }
        const auto stall = haveMode ? orvane::testing::stallNamed(mode) : std::nullopt;
        if (!stall || (words >> extra) || !out.count(service)) {
            bad.push_back(line);
            continue;
        }
        out[service] = *stall;
    }
    return out;
}
}  // namespace

int main(int argc, char** argv) {
    int execAt = 0, bots = 1;
    double userToneHz = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--exec") == 0 && i + 1 < argc) {
            execAt = i + 1;
            break;
        } else if (std::strcmp(argv[i], "--no-bot") == 0) {
            bots = 0;
        } else if (std::strcmp(argv[i], "--user-tone") == 0 && i + 1 < argc) {
            char* end = nullptr;
            const long hz = std::strtol(argv[++i], &end, 10);
            if (!end || *end || hz < 100 || hz > 8000) return usage();
            userToneHz = double(hz);
        } else if (std::strcmp(argv[i], "--bots") == 0 && i + 1 < argc) {
            char* end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            if (!end || *end || n < 1 || n > 8) return usage();
            bots = int(n);
        } else {
            return usage();
        }
    }
    const char* appId = std::getenv("ORVANE_APP_ID");
    orvane::testing::AppPeers peers(appId && *appId ? appId : "1032837259");
    if (!peers.start()) {
        std::fprintf(stderr, "orvane_app_peers: the loopback servers could not start\n");
        return 1;
    }
    const std::string password = randomPassword();
    const auto uid = peers.addUser(
        "0086"
        "13600001234",
        password, "演示用户");
    peers.addWechatCodeNeedingBinding("demo-wechat-code", peers.addUser("wx-demo", randomPassword(), "微信用户"));
    std::printf("Loopback servers for Orvane are running.\n");
    std::printf("  demo account: 13600001234, password: %s (uid %llu; made up for this run)\n", password.c_str(),
                static_cast<unsigned long long>(uid));
    std::printf(
        "  SMS login: any mobile number (a new one is named 用户 and its last four digits); the code is printed "
        "here when requested\n");
    std::printf("  WeChat: the QR page's \"扫码确认\" link signs in after binding a mobile number\n");
    std::printf("  kill -USR1 %d: its signalling and media servers go; kill -USR2 %d: they come back\n", int(getpid()),
                int(getpid()));
    std::printf("  kill -RTMIN+1 %d: the next user profile asked for cannot be had\n", int(getpid()));
    std::printf("  kill -RTMIN+2 %d: the log service asks whoever is signed in for his logs\n", int(getpid()));
    // The folder of this run: the bots' SDK files, the stall control file
    // and the settings to start the program again with.
    char folder[] = "/tmp/orvane-app-peers-XXXXXX";
    const bool haveFolder = mkdtemp(folder) != nullptr;
    std::printf("Settings:\n");
    for (auto& [k, v] : peers.environment()) {
        // Signing keys go to the program only, not to the screen.
        const bool secret = k.find("SIGNING_KEY") != std::string::npos;
        std::printf("  %s=%s\n", k.c_str(), secret ? "(made up for this run)" : v.c_str());
        setenv(k.c_str(), v.c_str(), 1);
    }
    // The same settings, the signing keys with them, in a file only this
    // user can read: the program started again by hand (after a crash, or
    // beside the runner) needs all of them, or its avatar upload has no key.
    // The web pages' engine refuses to start its sandbox as root: the
    // program run as root, here or again by hand, has it without one, or
    // its pages stay empty.
    std::map<std::string, std::string> programSettings = peers.environment();
    if (::geteuid() == 0) {
        std::string flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS") ? std::getenv("QTWEBENGINE_CHROMIUM_FLAGS") : "";
        if ((" " + flags + " ").find(" --no-sandbox ") == std::string::npos)
            flags += (flags.empty() ? "" : " ") + std::string("--no-sandbox");
        setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
        programSettings["QTWEBENGINE_CHROMIUM_FLAGS"] = flags;
    }
    if (haveFolder) {
        const std::string settingsFile = std::string(folder) + "/settings.sh";
        if (writeSettings(settingsFile, programSettings)) {
            std::string program = "build/app/Orvane";
            if (execAt) {
                program.clear();
                for (int i = execAt; i < argc; ++i) program += (program.empty() ? "" : " ") + shellQuoted(argv[i]);
            }
            std::printf("  to start the program again in this world: (. %s && exec %s)\n", settingsFile.c_str(),
                        program.c_str());
        }
    }
    std::fflush(stdout);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGUSR1, onOutage);
    std::signal(SIGUSR2, onBack);
    std::signal(SIGRTMIN, onRejoin);
    std::signal(SIGRTMIN + 1, onProfileFails);
    std::signal(SIGRTMIN + 2, onAskLogs);
    std::signal(SIGRTMIN + 3, onShare);
    // A write to a peer that is gone (a bot's pipe, a client's socket) fails
    // with its error instead of ending the whole world.
    std::signal(SIGPIPE, SIG_IGN);

    // The bots keep their SDKs' files in the folder of this run.
    std::unique_ptr<orvane::testing::BotCrew> crew;
    if (bots > 0 && haveFolder) {
        orvane::testing::BotCrew::Options o;
        o.program = ORVANE_MEETING_BOT_PATH;
        o.count = bots;
        o.addUser = [&peers](const std::string& account, const std::string& password, const std::string& nick,
                             std::uint64_t uid) { return peers.addUser(account, password, nick, uid); };
        o.dataRoot = folder;
        o.mediaRoad = &peers.mediaRoad();
        o.settings = peers.environment();
        o.userToneHz = userToneHz;
        crew = std::make_unique<orvane::testing::BotCrew>(o, peers.meetings(), peers.messaging(),
                                                          [](const std::string& s) {
                                                              std::printf("  %s\n", s.c_str());
                                                              std::fflush(stdout);
                                                          });
        std::string error;
        if (!crew->start(error)) {
            std::fprintf(stderr, "orvane_app_peers: a meeting bot did not start: %s\n", error.c_str());
            crew.reset();
            peers.stop();
            std::filesystem::remove_all(folder);
            return 1;
        }
        std::printf("Meeting bots: %d (uid %llu%s); each joins the meetings the demo user holds\n", bots,
                    static_cast<unsigned long long>(crew->uidOf(0)), bots > 1 ? " and on" : "");
        for (int i = 0; i < bots; ++i)
            std::printf("  %s speaks a %.0f Hz tone\n", orvane::testing::BotCrew::nicknameOf(i).c_str(),
                        orvane::testing::BotCrew::toneOf(i));
        if (userToneHz > 0) std::printf("  the user's microphone gives a %.0f Hz tone\n", userToneHz);
        std::printf(
            "  kill -RTMIN %d: the first bot leaves its meeting and comes back (kept out of one, it tries again)\n",
            int(getpid()));
        std::printf(
            "  kill -RTMIN+3 %d: the first bot shares a screen in its meeting (once the host gave him 允许演示); again: it stops\n",
            int(getpid()));
        std::fflush(stdout);
    }

    // The control file of the stalls, read again whenever its text changes.
    const std::string stallFile = haveFolder ? std::string(folder) + "/stall" : std::string();
    if (haveFolder) {
        std::printf(
            "  stall control: %s (lines \"<service> <mode>\"; services: %s; modes: hold head cut status "
            "garbage off; and \"media loss <percent>\": loss on every hop of the media road)\n",
            stallFile.c_str(), joined(orvane::testing::AppPeers::stallServices()).c_str());
    }
    std::string stallText;
    std::map<std::string, orvane::testing::Stall> stalls;
    unsigned mediaLoss = 0;

    // The program's own output (its log lines, its libraries' and the web
    // engine's words) goes to a file of its own that outlives the run, so
    // that the terminal keeps the world's lines a person is told to watch.
    // It is removed when the world ends well and kept when the program
    // failed; of the files kept by earlier runs only the newest few stay.
    int programOutput = -1, outputHeld = -1;
    std::string outputPath;
    if (execAt) {
        pruneProgramOutputs(kProgramOutputDir, kKeptProgramOutputs - 1);
        std::string pattern = std::string(kProgramOutputDir) + "/" + kProgramOutputPrefix + "XXXXXX.log";
        programOutput = mkostemps(pattern.data(), 4, O_CLOEXEC);
        if (programOutput >= 0) {
            outputPath = pattern;
            outputHeld = holdProgramOutput(outputPath);
            std::printf("  the program's own output: %s\n", outputPath.c_str());
            std::fflush(stdout);
        }
    }
    std::printf("Ready.\n");
    std::fflush(stdout);

    pid_t child = -1;
    bool programFailed = false;
    if (execAt) {
        child = fork();
        if (child == 0) {
            if (programOutput >= 0) {
                dup2(programOutput, 1);
                dup2(programOutput, 2);
            }
            execv(argv[execAt], argv + execAt);
            std::perror("orvane_app_peers: exec");
            _exit(127);
        }
        if (programOutput >= 0) ::close(programOutput);
    }
    std::string lastCodes;
    std::size_t logsTold = 0, resultsTold = 0;
    while (!gStop) {
        if (child > 0) {
            int status = 0;
            if (waitpid(child, &status, WNOHANG) == child) {
                if (!WIFSIGNALED(status)) {
                    programFailed = WEXITSTATUS(status) != 0;
                    break;
                }
                programFailed = true;
                std::printf(
                    "  the application ended by signal %d; the loopback world stays (Ctrl-C ends it): start "
                    "the program again with the same settings\n",
                    WTERMSIG(status));
                std::fflush(stdout);
                child = -1;
            }
        }
        // Show SMS codes as they are issued (there is no SMS gateway).
        if (auto req = peers.accounts().lastRequest("LoginSendSms")) {
            QarnApp::LoginServer::SendSmsReq sms;
            if (sms.ParseFromString(*req))
                if (auto code = peers.accounts().lastCode(sms.user()); code && *code != lastCodes) {
                    lastCodes = *code;
                    std::printf("  SMS code for %s: %s\n", sms.user().c_str(), code->c_str());
                    std::fflush(stdout);
                }
        }
        if (gOutage) {
            gOutage = 0;
            peers.signalling().stop();
            peers.mediaRoad().stopServers();
            std::printf("  the signalling and media servers are stopped (SIGUSR2 brings them back)\n");
            std::fflush(stdout);
        }
        if (gBack) {
            gBack = 0;
            // A port the stop freed can be taken meanwhile as another program's
            // ephemeral port, mostly for a moment: the start is tried again for
            // a while before the runner says it could not have the port.
            bool signalling = false, media = false;
            for (int tries = 0; tries < 100 && !(signalling && media); ++tries) {
                if (tries > 0) usleep(100 * 1000);
                signalling = signalling || peers.signalling().start();
                media = media || peers.mediaRoad().startServers();
            }
            std::printf("  the signalling and media servers are %s\n",
                        signalling && media ? "back" : "not all back: a port could not be had again");
            std::fflush(stdout);
        }
        if (!stallFile.empty()) {
            std::ifstream in(stallFile);
            std::stringstream text;
            if (in) text << in.rdbuf();
            if (text.str() != stallText) {
                stallText = text.str();
                std::vector<std::string> bad;
                unsigned loss = 0;
                for (auto& [service, mode] : stallsOf(stallText, bad, loss)) {
                    auto& was = stalls[service];
                    if (was == mode) continue;
                    if (!peers.setStall(service, mode)) {
                        std::printf("  stall: %s has no mode %s\n", service.c_str(), orvane::testing::stallName(mode));
                        continue;
                    }
                    was = mode;
                    std::printf("  stall: %s %s\n", service.c_str(), orvane::testing::stallName(mode));
                }
                if (loss != mediaLoss) {
                    mediaLoss = loss;
                    peers.mediaRoad().setLoss(loss, 95);
                    std::printf("  stall: media loss %u\n", loss);
                }
                for (auto& line : bad) std::printf("  stall: not understood: %s\n", line.c_str());
                std::fflush(stdout);
            }
        }
        if (gProfileFails) {
            gProfileFails = 0;
            peers.meetings().failNext("vmtgGrpmgrGetUserinfo", orvane::testing::kRescodeNotFound, "用户不存在");
            std::printf("  the meeting service fails the next user profile asked for\n");
            std::fflush(stdout);
        }
        if (gAskLogs) {
            gAskLogs = 0;
            // Those signed in now, not the bots. His program hears the ask
            // only once its log upload runs, which its first meeting starts:
            // until then he is asked once it does.
            bool anyone = false;
            for (const auto who : peers.signedIn()) {
                bool bot = false;
                for (int i = 0; crew && i < bots; ++i) bot = bot || who == crew->uidOf(i);
                if (bot) continue;
                anyone = true;
                if (const auto task = peers.askForLogsWhenReached(who))
                    std::printf("  log service: asked uid %llu for his logs (task %llu)\n",
                                static_cast<unsigned long long>(who), static_cast<unsigned long long>(task));
                else
                    std::printf(
                        "  log service: uid %llu cannot be reached by the log service yet (his program starts its "
                        "log upload with its first meeting); he is asked once he can be\n",
                        static_cast<unsigned long long>(who));
            }
            if (!anyone) std::printf("  log service: nobody is signed in to ask for logs\n");
            std::fflush(stdout);
        }
        for (const auto& [who, task] : peers.followLogAsks()) {
            if (task)
                std::printf("  log service: asked uid %llu for his logs (task %llu), now that he can be reached\n",
                            static_cast<unsigned long long>(who), static_cast<unsigned long long>(task));
            else
                std::printf("  log service: uid %llu signed out before he could be asked for his logs\n",
                            static_cast<unsigned long long>(who));
            std::fflush(stdout);
        }
        if (const auto uploads = peers.uploadedLogs(); uploads.size() > logsTold) {
            for (; logsTold < uploads.size(); ++logsTold) {
                const auto& [key, bytes] = uploads[logsTold];
                const auto entries = orvane::testing::readZipBytes(bytes);
                std::string names;
                if (entries)
                    for (const auto& [name, content] : *entries) names += (names.empty() ? "" : ", ") + name;
                std::printf("  log service: received %s (%zu bytes; %s)\n", key.c_str(), bytes.size(),
                            entries ? ("entries: " + names).c_str() : "not a readable zip");
            }
            std::fflush(stdout);
        }
        if (const auto results = peers.logResults(); results.size() > resultsTold) {
            for (; resultsTold < results.size(); ++resultsTold)
                std::printf("  log service: %s %s\n", results[resultsTold].first.c_str(),
                            results[resultsTold].second.c_str());
            std::fflush(stdout);
        }
        if (crew) {
            if (gRejoin) {
                gRejoin = 0;
                crew->rejoin(0);
            }
            if (gShare) {
                gShare = 0;
                crew->toggleShare(0);
            }
            crew->follow(uid);
        }
        usleep(200 * 1000);
    }
    if (child > 0 && gStop) {
        std::printf("stopping: the application is closed with the loopback world\n");
        std::fflush(stdout);
        kill(child, SIGTERM);
    }
    crew.reset();
    peers.stop();
    if (haveFolder) std::filesystem::remove_all(folder);
    if (!outputPath.empty()) {
        if (programFailed) {
            std::printf("  the program's own output is kept: %s\n", outputPath.c_str());
            std::fflush(stdout);
        } else {
            ::unlink(outputPath.c_str());
        }
    }
    if (outputHeld >= 0) ::close(outputHeld);
    return 0;
}
