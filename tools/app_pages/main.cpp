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
#include <cstdarg>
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

// What the command line asks for.
struct Options {
    int execAt = 0;  // where the program and its arguments start in argv (0: no --exec)
    int bots = 1;
    double userToneHz = 0;
};

bool readOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--exec") == 0 && i + 1 < argc) {
            o.execAt = i + 1;
            return true;
        } else if (std::strcmp(argv[i], "--no-bot") == 0) {
            o.bots = 0;
        } else if (std::strcmp(argv[i], "--user-tone") == 0 && i + 1 < argc) {
            char* end = nullptr;
            const long hz = std::strtol(argv[++i], &end, 10);
            if (!end || *end || hz < 100 || hz > 8000) return false;
            o.userToneHz = double(hz);
        } else if (std::strcmp(argv[i], "--bots") == 0 && i + 1 < argc) {
            char* end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            if (!end || *end || n < 1 || n > 8) return false;
            o.bots = int(n);
        } else {
            return false;
        }
    }
    return true;
}

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A line of the world's, on the terminal at once.
void say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

unsigned long long number(std::uint64_t n) { return static_cast<unsigned long long>(n); }

// One run of the world, in the steps main takes: the world up, the signals
// it answers, the bots, the program, serving until the end, the shutdown.
class WorldRun {
public:
    WorldRun(int argc, char** argv, const Options& o) : m_argc(argc), m_argv(argv), m_options(o) {}

    bool bringTheWorldUp();
    void catchSignals();
    bool startTheBots();
    void sayHowToStall();
    void startTheProgram();
    void serve();
    void shutDown();

private:
    // The steps of each look while serving.
    bool watchTheProgram();  // false: it ended of itself, and with it the world
    void showSmsCodes();
    void takeTheServersAwayAndBack();
    void letGoVanishedMembers();
    void followTheStallFile();
    void askForLogs();
    void tellTheLogs();
    void moveTheBots();
    void writeTheRestartFile();
    bool isBot(std::uint64_t uid) const;

    int m_argc;
    char** m_argv;
    Options m_options;
    const char* m_appId = std::getenv("ORVANE_APP_ID");
    orvane::testing::AppPeers m_peers{m_appId && *m_appId ? m_appId : "1032837259"};
    std::uint64_t m_uid = 0;
    // The folder of this run: the bots' SDK files, the stall control file
    // and the settings to start the program again with.
    char m_folder[32] = "/tmp/orvane-app-peers-XXXXXX";
    bool m_haveFolder = false;
    std::unique_ptr<orvane::testing::BotCrew> m_crew;
    std::string m_stallFile, m_stallText;
    std::map<std::string, orvane::testing::Stall> m_stalls;
    unsigned m_mediaLoss = 0;
    int m_programOutput = -1, m_outputHeld = -1;
    std::string m_outputPath;
    pid_t m_child = -1;
    bool m_programFailed = false;
    std::string m_lastCodes;
    std::size_t m_logsTold = 0, m_resultsTold = 0;
    bool m_serversUp = true;
};

bool WorldRun::bringTheWorldUp() {
    if (!m_peers.start()) {
        std::fprintf(stderr, "orvane_app_peers: the loopback servers could not start\n");
        return false;
    }
    const std::string password = randomPassword();
    m_uid = m_peers.addUser(
        "0086"
        "13600001234",
        password, "演示用户");
    m_peers.addWechatCodeNeedingBinding("demo-wechat-code", m_peers.addUser("wx-demo", randomPassword(), "微信用户"));
    std::printf("Loopback servers for Orvane are running.\n");
    std::printf("  demo account: 13600001234, password: %s (uid %llu; made up for this run)\n", password.c_str(),
                number(m_uid));
    std::printf(
        "  SMS login: any mobile number (a new one is named 用户 and its last four digits); the code is printed "
        "here when requested\n");
    std::printf("  WeChat: the QR page's \"扫码确认\" link signs in after binding a mobile number\n");
    std::printf("  kill -USR1 %d: its signalling and media servers go; kill -USR2 %d: they come back\n", int(getpid()),
                int(getpid()));
    std::printf("  kill -RTMIN+1 %d: the next user profile asked for cannot be had\n", int(getpid()));
    std::printf("  kill -RTMIN+2 %d: the log service asks whoever is signed in for his logs\n", int(getpid()));
    m_haveFolder = mkdtemp(m_folder) != nullptr;
    std::printf("Settings:\n");
    for (auto& [k, v] : m_peers.environment()) {
        // Signing keys go to the program only, not to the screen.
        const bool secret = k.find("SIGNING_KEY") != std::string::npos;
        std::printf("  %s=%s\n", k.c_str(), secret ? "(made up for this run)" : v.c_str());
        setenv(k.c_str(), v.c_str(), 1);
    }
    writeTheRestartFile();
    std::fflush(stdout);
    return true;
}

// The same settings, the signing keys with them, in a file only this user
// can read: the program started again by hand (after a crash, or beside the
// runner) needs all of them, or its avatar upload has no key. The web pages'
// engine refuses to start its sandbox as root: the program run as root, here
// or again by hand, has it without one, or its pages stay empty.
void WorldRun::writeTheRestartFile() {
    std::map<std::string, std::string> programSettings = m_peers.environment();
    if (::geteuid() == 0) {
        std::string flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS") ? std::getenv("QTWEBENGINE_CHROMIUM_FLAGS") : "";
        if ((" " + flags + " ").find(" --no-sandbox ") == std::string::npos)
            flags += (flags.empty() ? "" : " ") + std::string("--no-sandbox");
        setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
        programSettings["QTWEBENGINE_CHROMIUM_FLAGS"] = flags;
    }
    if (!m_haveFolder) return;
    const std::string settingsFile = std::string(m_folder) + "/settings.sh";
    if (!writeSettings(settingsFile, programSettings)) return;
    std::string program = "build/app/Orvane";
    if (m_options.execAt) {
        program.clear();
        for (int i = m_options.execAt; i < m_argc; ++i)
            program += (program.empty() ? "" : " ") + shellQuoted(m_argv[i]);
    }
    std::printf("  to start the program again in this world: (. %s && exec %s)\n", settingsFile.c_str(),
                program.c_str());
}

void WorldRun::catchSignals() {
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
}

// The bots keep their SDKs' files in the folder of this run.
bool WorldRun::startTheBots() {
    const int bots = m_options.bots;
    if (bots <= 0 || !m_haveFolder) return true;
    orvane::testing::BotCrew::Options o;
    o.program = ORVANE_MEETING_BOT_PATH;
    o.count = bots;
    o.addUser = [this](const std::string& account, const std::string& password, const std::string& nick,
                       std::uint64_t uid) { return m_peers.addUser(account, password, nick, uid); };
    o.dataRoot = m_folder;
    o.mediaRoad = &m_peers.mediaRoad();
    o.settings = m_peers.environment();
    o.userToneHz = m_options.userToneHz;
    m_crew = std::make_unique<orvane::testing::BotCrew>(o, m_peers.meetings(), m_peers.messaging(),
                                                        [](const std::string& s) { say("  %s\n", s.c_str()); });
    std::string error;
    if (!m_crew->start(error)) {
        std::fprintf(stderr, "orvane_app_peers: a meeting bot did not start: %s\n", error.c_str());
        m_crew.reset();
        return false;
    }
    std::printf("Meeting bots: %d (uid %llu%s); each joins the meetings the demo user holds\n", bots,
                number(m_crew->uidOf(0)), bots > 1 ? " and on" : "");
    for (int i = 0; i < bots; ++i)
        std::printf("  %s speaks a %.0f Hz tone\n", orvane::testing::BotCrew::nicknameOf(i).c_str(),
                    orvane::testing::BotCrew::toneOf(i));
    if (m_options.userToneHz > 0) std::printf("  the user's microphone gives a %.0f Hz tone\n", m_options.userToneHz);
    std::printf("  kill -RTMIN %d: the first bot leaves its meeting and comes back (kept out of one, it tries again)\n",
                int(getpid()));
    std::printf(
        "  kill -RTMIN+3 %d: the first bot shares a screen in its meeting (once the host gave him 允许演示); again: it "
        "stops\n",
        int(getpid()));
    std::fflush(stdout);
    return true;
}

// The control file of the stalls, read again whenever its text changes.
void WorldRun::sayHowToStall() {
    if (!m_haveFolder) return;
    m_stallFile = std::string(m_folder) + "/stall";
    say("  stall control: %s (lines \"<service> <mode>\"; services: %s; modes: hold head cut status "
        "garbage off; and \"media loss <percent>\": loss on every hop of the media road)\n",
        m_stallFile.c_str(), joined(orvane::testing::AppPeers::stallServices()).c_str());
}

// The program's own output (its log lines, its libraries' and the web
// engine's words) goes to a file of its own, so that the terminal keeps the
// world's lines a person is told to watch. It is removed when the world
// ends well and kept when the program failed; of the files kept by earlier
// runs only the newest few stay.
void WorldRun::startTheProgram() {
    if (m_options.execAt) {
        pruneProgramOutputs(kProgramOutputDir, kKeptProgramOutputs - 1);
        std::string pattern = std::string(kProgramOutputDir) + "/" + kProgramOutputPrefix + "XXXXXX.log";
        m_programOutput = mkostemps(pattern.data(), 4, O_CLOEXEC);
        if (m_programOutput >= 0) {
            m_outputPath = pattern;
            m_outputHeld = holdProgramOutput(m_outputPath);
            say("  the program's own output: %s\n", m_outputPath.c_str());
        }
    }
    say("Ready.\n");
    if (!m_options.execAt) return;
    m_child = fork();
    if (m_child == 0) {
        if (m_programOutput >= 0) {
            dup2(m_programOutput, 1);
            dup2(m_programOutput, 2);
        }
        execv(m_argv[m_options.execAt], m_argv + m_options.execAt);
        std::perror("orvane_app_peers: exec");
        _exit(127);
    }
    if (m_programOutput >= 0) ::close(m_programOutput);
}

void WorldRun::serve() {
    while (!gStop) {
        if (!watchTheProgram()) break;
        showSmsCodes();
        takeTheServersAwayAndBack();
        letGoVanishedMembers();
        followTheStallFile();
        askForLogs();
        tellTheLogs();
        moveTheBots();
        usleep(200 * 1000);
    }
}

bool WorldRun::watchTheProgram() {
    int status = 0;
    if (m_child <= 0 || waitpid(m_child, &status, WNOHANG) != m_child) return true;
    if (!WIFSIGNALED(status)) {
        m_programFailed = WEXITSTATUS(status) != 0;
        return false;
    }
    m_programFailed = true;
    say("  the application ended by signal %d; the loopback world stays (Ctrl-C ends it): start the program again "
        "with the same settings\n",
        WTERMSIG(status));
    m_child = -1;
    return true;
}

// Show SMS codes as they are issued (there is no SMS gateway).
void WorldRun::showSmsCodes() {
    const auto req = m_peers.accounts().lastRequest("LoginSendSms");
    if (!req) return;
    QarnApp::LoginServer::SendSmsReq sms;
    if (!sms.ParseFromString(*req)) return;
    if (auto code = m_peers.accounts().lastCode(sms.user()); code && *code != m_lastCodes) {
        m_lastCodes = *code;
        say("  SMS code for %s: %s\n", sms.user().c_str(), code->c_str());
    }
}

void WorldRun::takeTheServersAwayAndBack() {
    if (gOutage) {
        gOutage = 0;
        m_peers.signalling().stop();
        m_peers.mediaRoad().stopServers();
        m_serversUp = false;
        say("  the signalling and media servers are stopped (SIGUSR2 brings them back)\n");
    }
    if (gBack) {
        gBack = 0;
        // A port the stop freed can be taken meanwhile as another program's
        // ephemeral port, mostly for a moment: the start is tried again for
        // a while before the runner says it could not have the port.
        bool signalling = false, media = false;
        for (int tries = 0; tries < 100 && !(signalling && media); ++tries) {
            if (tries > 0) usleep(100 * 1000);
            signalling = signalling || m_peers.signalling().start();
            media = media || m_peers.mediaRoad().startServers();
        }
        m_serversUp = signalling && media;
        say("  the signalling and media servers are %s\n",
            signalling && media ? "back" : "not all back: a port could not be had again");
    }
    if (gProfileFails) {
        gProfileFails = 0;
        m_peers.meetings().failNext("vmtgGrpmgrGetUserinfo", orvane::testing::kRescodeNotFound, "用户不存在");
        say("  the meeting service fails the next user profile asked for\n");
    }
}

// Members whose clients vanished are let go while the servers run (while
// they are away nobody's links reach them).
void WorldRun::letGoVanishedMembers() {
    if (m_serversUp) m_peers.letGoVanishedMembers();
}

void WorldRun::followTheStallFile() {
    if (m_stallFile.empty()) return;
    std::ifstream in(m_stallFile);
    std::stringstream text;
    if (in) text << in.rdbuf();
    if (text.str() == m_stallText) return;
    m_stallText = text.str();
    std::vector<std::string> bad;
    unsigned loss = 0;
    for (auto& [service, mode] : stallsOf(m_stallText, bad, loss)) {
        auto& was = m_stalls[service];
        if (was == mode) continue;
        if (!m_peers.setStall(service, mode)) {
            std::printf("  stall: %s has no mode %s\n", service.c_str(), orvane::testing::stallName(mode));
            continue;
        }
        was = mode;
        std::printf("  stall: %s %s\n", service.c_str(), orvane::testing::stallName(mode));
    }
    if (loss != m_mediaLoss) {
        m_mediaLoss = loss;
        m_peers.mediaRoad().setLoss(loss, 95);
        std::printf("  stall: media loss %u\n", loss);
    }
    for (auto& line : bad) std::printf("  stall: not understood: %s\n", line.c_str());
    std::fflush(stdout);
}

bool WorldRun::isBot(std::uint64_t uid) const {
    for (int i = 0; m_crew && i < m_options.bots; ++i)
        if (uid == m_crew->uidOf(i)) return true;
    return false;
}

// Those signed in now, not the bots. His program hears the ask only once
// its log upload runs, which its first meeting starts: until then he is
// asked once it does.
void WorldRun::askForLogs() {
    if (gAskLogs) {
        gAskLogs = 0;
        bool anyone = false;
        for (const auto who : m_peers.signedIn()) {
            if (isBot(who)) continue;
            anyone = true;
            if (const auto task = m_peers.askForLogsWhenReached(who))
                std::printf("  log service: asked uid %llu for his logs (task %llu)\n", number(who), number(task));
            else
                std::printf(
                    "  log service: uid %llu cannot be reached by the log service yet (his program starts its log "
                    "upload with its first meeting); he is asked once he can be\n",
                    number(who));
        }
        if (!anyone) std::printf("  log service: nobody is signed in to ask for logs\n");
        std::fflush(stdout);
    }
    for (const auto& [who, task] : m_peers.followLogAsks()) {
        if (task)
            say("  log service: asked uid %llu for his logs (task %llu), now that he can be reached\n", number(who),
                number(task));
        else
            say("  log service: uid %llu signed out before he could be asked for his logs\n", number(who));
    }
}

// Each archive the program put into the log storage, with its entries, and
// each result it reported.
void WorldRun::tellTheLogs() {
    if (const auto uploads = m_peers.uploadedLogs(); uploads.size() > m_logsTold) {
        for (; m_logsTold < uploads.size(); ++m_logsTold) {
            const auto& [key, bytes] = uploads[m_logsTold];
            const auto entries = orvane::testing::readZipBytes(bytes);
            std::string names;
            if (entries)
                for (const auto& [name, content] : *entries) names += (names.empty() ? "" : ", ") + name;
            std::printf("  log service: received %s (%zu bytes; %s)\n", key.c_str(), bytes.size(),
                        entries ? ("entries: " + names).c_str() : "not a readable zip");
        }
        std::fflush(stdout);
    }
    if (const auto results = m_peers.logResults(); results.size() > m_resultsTold) {
        for (; m_resultsTold < results.size(); ++m_resultsTold)
            std::printf("  log service: %s %s\n", results[m_resultsTold].first.c_str(),
                        results[m_resultsTold].second.c_str());
        std::fflush(stdout);
    }
}

void WorldRun::moveTheBots() {
    if (!m_crew) return;
    if (gRejoin) {
        gRejoin = 0;
        m_crew->rejoin(0);
    }
    if (gShare) {
        gShare = 0;
        m_crew->toggleShare(0);
    }
    m_crew->follow(m_uid);
}

void WorldRun::shutDown() {
    if (m_child > 0 && gStop) {
        say("stopping: the application is closed with the loopback world\n");
        kill(m_child, SIGTERM);
    }
    m_crew.reset();
    m_peers.stop();
    if (m_haveFolder) std::filesystem::remove_all(m_folder);
    if (!m_outputPath.empty()) {
        if (m_programFailed)
            say("  the program's own output is kept: %s\n", m_outputPath.c_str());
        else
            ::unlink(m_outputPath.c_str());
    }
    if (m_outputHeld >= 0) ::close(m_outputHeld);
}
}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!readOptions(argc, argv, options)) return usage();
    WorldRun run(argc, argv, options);
    if (!run.bringTheWorldUp()) return 1;
    run.catchSignals();
    if (!run.startTheBots()) {
        run.shutDown();
        return 1;
    }
    run.sayHowToStall();
    run.startTheProgram();
    run.serve();
    run.shutDown();
    return 0;
}
