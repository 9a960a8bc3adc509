#include "tools/meeting_bot/MeetingBotProcess.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/dispatch/MainLoop.h"
#include "tools/meeting_bot/PipedChild.h"

extern char** environ;

namespace orvane::testing::bot {

std::string describeEnd(int status) {
    if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        const char* name = ::strsignal(sig);
        return "killed by signal " + std::to_string(sig) + (name ? std::string(" (") + name + ")" : std::string()) +
               (WCOREDUMP(status) ? ", core dumped" : "");
    }
    return "ended with status " + std::to_string(status);
}

MeetingBotProcess::MeetingBotProcess(const std::string& program, MeetingBotOptions options)
    : m_options(std::move(options)) {
    std::vector<std::string> args = {program,
                                     std::to_string(m_options.uid),
                                     m_options.dataRoot.string(),
                                     m_options.nickname,
                                     m_options.account,
                                     m_options.password,
                                     std::to_string(std::lround(m_options.toneHz)),
                                     std::to_string(m_options.burstPeriodMs),
                                     std::to_string(m_options.burstOffsetMs)};
    // This process's environment with the bot's settings over it.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (!m_options.settings.count(entry.substr(0, entry.find('=')))) env.push_back(entry);
    }
    for (const auto& [name, value] : m_options.settings) env.push_back(name + "=" + value);
    PipedChild child;
    if (!spawnPipedChild(args, &env, m_options.logFile.string(), child)) {
        m_lastError = "the bot program did not start";
        return;
    }
    m_pid = child.pid;
    m_toChild = child.toChild;
    m_fromChild = child.fromChild;
    const std::string first = waitFor("");
    m_started = first == "started";
    if (!m_started) m_lastError = first.empty() ? "the bot did not answer" : first;
}

MeetingBotProcess::~MeetingBotProcess() {
    if (m_pid > 0 && !ended()) {
        send("quit");
        ::close(m_toChild);
        m_toChild = -1;
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + m_options.bound;
        while (::waitpid(m_pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline)
            ::poll(nullptr, 0, 10);
        if (::waitpid(m_pid, &status, WNOHANG) == 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
        }
    }
    if (m_toChild >= 0) ::close(m_toChild);
    if (m_fromChild >= 0) ::close(m_fromChild);
}

bool MeetingBotProcess::ended() {
    if (m_pid <= 0) return m_reaped;
    int status = 0;
    // A child whose end of the pipe closed is going (killed, crashed): the
    // kernel reaps it a moment later, and until then it would look alive to
    // a caller that just found it answering nothing.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    pid_t reaped = ::waitpid(m_pid, &status, WNOHANG);
    while (reaped == 0 && m_pipeClosed && std::chrono::steady_clock::now() < deadline) {
        ::poll(nullptr, 0, 10);
        reaped = ::waitpid(m_pid, &status, WNOHANG);
    }
    if (reaped != m_pid) return false;
    m_pid = 0;
    m_reaped = true;
    m_howItEnded = describeEnd(status);
    m_lastError = "the bot is gone";
    return true;
}

// A write to the pipe of a child that is gone fails with EPIPE; the signal
// the kernel raises with it is held back for this thread and taken, so it
// ends neither this process nor the application it serves.
void MeetingBotProcess::send(const std::string& line) {
    const std::string l = line + "\n";
    if (m_toChild < 0) {
        m_lastError = "the bot is gone";
        return;
    }
    sigset_t pipe, before;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &before);
    const bool wasPending = [&] {
        sigset_t pending;
        sigpending(&pending);
        return sigismember(&pending, SIGPIPE) == 1;
    }();
    const ssize_t n = ::write(m_toChild, l.data(), l.size());
    const int error = errno;
    if (n < 0 && error == EPIPE && !wasPending) {
        const timespec now{0, 0};
        while (sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {}
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (n < 0) m_lastError = "the bot is gone";
}

std::string MeetingBotProcess::waitFor(const std::string& prefix) {
    const auto deadline = std::chrono::steady_clock::now() + m_options.bound;
    while (std::chrono::steady_clock::now() < deadline) {
        for (auto it = m_lines.begin(); it != m_lines.end(); ++it)
            if (it->rfind(prefix, 0) == 0) {
                std::string l = *it;
                m_lines.erase(it);
                return l;
            }
        platform::drainMainQueue();
        if (m_fromChild < 0) return {};
        pollfd p{m_fromChild, POLLIN, 0};
        if (::poll(&p, 1, 10) <= 0) continue;
        char chunk[512];
        const auto n = ::read(m_fromChild, chunk, sizeof chunk);
        if (n == 0) m_pipeClosed = true;
        if (n <= 0) return {};
        m_buffer.append(chunk, std::size_t(n));
        for (auto nl = m_buffer.find('\n'); nl != std::string::npos; nl = m_buffer.find('\n')) {
            m_lines.push_back(m_buffer.substr(0, nl));
            m_buffer.erase(0, nl + 1);
        }
    }
    return {};
}

std::string MeetingBotProcess::logTail(std::size_t bytes) const {
    std::ifstream in(m_options.logFile, std::ios::binary);
    if (!in) return {};
    in.seekg(0, std::ios::end);
    const auto size = std::size_t(std::max<std::streamoff>(0, in.tellg()));
    in.seekg(std::streamoff(size > bytes ? size - bytes : 0));
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::int64_t MeetingBotProcess::join(const std::string& meetingNumber, const std::string& password) {
    send("join " + meetingNumber + (password.empty() ? "" : " " + password));
    std::istringstream in(waitFor("join "));
    std::string word, room;
    std::int64_t code = -1;
    std::uint64_t chatRoom = 0;
    std::uint32_t uid = 0;
    if (!(in >> word >> code >> chatRoom >> room >> uid)) {
        m_lastError = "no answer to join";
        return -1;
    }
    m_joined = code == 0;
    if (code != 0) {
        std::getline(in >> std::ws, m_lastError);
        if (m_lastError.empty()) m_lastError = "join refused: " + std::to_string(code);
    }
    m_chatRoomId = chatRoom;
    m_mediaRoom = room == "-" ? "" : room;
    m_mediaUid = uid;
    return code;
}

bool MeetingBotProcess::speak(bool on) {
    send(std::string("speak ") + (on ? "1" : "0"));
    return waitFor("speak ") == std::string("speak ") + (on ? "1" : "0");
}

bool MeetingBotProcess::leave() {
    send("leave");
    const bool left = waitFor("leave ") == "leave 1";
    m_joined = false;
    m_chatRoomId = 0;
    m_mediaRoom.clear();
    return left;
}

std::size_t MeetingBotProcess::framesPushed() {
    send("frames");
    std::istringstream in(waitFor("frames "));
    std::string word;
    std::size_t n = 0;
    in >> word >> n;
    return n;
}

std::vector<std::string> MeetingBotProcess::remoteVideos() {
    send("videos");
    std::istringstream in(waitFor("videos "));
    std::string word, uid;
    std::size_t n = 0;
    std::vector<std::string> list;
    if (!(in >> word >> n)) return list;
    while (list.size() < n && in >> uid) list.push_back(uid);
    return list;
}

std::optional<PictureGrid> MeetingBotProcess::picture(const std::string& uid, int cols, int rows) {
    send("picture " + uid + " " + std::to_string(cols) + " " + std::to_string(rows));
    const std::string line = waitFor("picture ");
    return line.size() > 8 ? parseGrid(line.substr(8)) : std::nullopt;
}

engine::ToneReading MeetingBotProcess::hearing(int ms) {
    send("hearing " + std::to_string(ms));
    std::istringstream in(waitFor("hearing "));
    std::string word;
    engine::ToneReading r;
    if (!(in >> word >> r.frames >> r.frequency >> r.rms[0] >> r.rms[1] >> r.toneShare)) return {};
    return r;
}

double MeetingBotProcess::soundSeconds(int ms, double level) {
    std::ostringstream line;
    line << "sound " << ms << ' ' << level;
    send(line.str());
    std::istringstream in(waitFor("sound "));
    std::string word;
    double seconds = 0;
    if (!(in >> word >> seconds)) return 0;
    return seconds;
}

engine::ToneMix MeetingBotProcess::toneLevels(int ms, const std::vector<double>& frequencies) {
    std::string line = "tones " + std::to_string(ms);
    for (double f : frequencies) line += " " + std::to_string(std::lround(f));
    send(line);
    std::istringstream in(waitFor("tones "));
    std::string word;
    engine::ToneMix mix;
    if (!(in >> word >> mix.total)) return {};
    for (double v; in >> v;) mix.levels.push_back(v);
    if (mix.levels.size() != frequencies.size()) return {};
    return mix;
}

std::vector<engine::Clock::time_point> MeetingBotProcess::heardOnsets() {
    send("heard");
    return engine::parseTimes(waitFor("heard "));
}

std::optional<MeetingBotMemberState> MeetingBotProcess::memberState() {
    send("member");
    std::istringstream in(waitFor("member "));
    std::string word;
    int a = 0, v = 0, seat = 0, mic = 0, cam = 0, taken = 0;
    if (!(in >> word >> a >> v >> seat >> mic >> cam >> taken)) return std::nullopt;
    MeetingBotMemberState s;
    s.audioRight = a != 0;
    s.videoRight = v != 0;
    s.auditor = seat != 0;
    s.microphone = mic != 0;
    s.camera = cam != 0;
    s.microphoneTakenByRight = taken != 0;
    return s;
}

bool MeetingBotProcess::setMicrophone(bool on) {
    send(std::string("mic ") + (on ? "1" : "0"));
    return waitFor("mic ") == "mic 1";
}

bool MeetingBotProcess::share(bool on) {
    send(std::string("share ") + (on ? "1" : "0"));
    const std::string line = waitFor("share ");
    if (line == "share 1") return true;
    m_lastError = line.size() > 8 ? line.substr(8) : std::string("the bot did not answer");
    return false;
}

std::string MeetingBotProcess::exitReason() {
    send("exited");
    const std::string line = waitFor("exited");
    return line.size() > 7 ? line.substr(7) : std::string();
}

std::vector<engine::Clock::time_point> MeetingBotProcess::toneSent() {
    send("sent");
    return engine::parseTimes(waitFor("sent "));
}

}  // namespace orvane::testing::bot
