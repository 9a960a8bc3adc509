#include "media/transport/uplink/tests/ListenerProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "testing/WaitUntil.h"

namespace uplink_test {

namespace {

std::string unhex(const std::string& h) {
    std::string out;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return out;
}

}  // namespace

ListenerProcess::~ListenerProcess() { stop(std::chrono::seconds(20)); }

bool ListenerProcess::start(const std::string& program, const std::vector<std::string>& args,
                            std::chrono::milliseconds timeout) {
    int toChild[2], fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0) return false;
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        return false;
    }
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(toChild[0], 0);
        ::dup2(fromChild[1], 1);
        ::execv(program.c_str(), cargv.data());
        ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    m_in = toChild[1];
    m_out = fromChild[0];
    if (m_pid < 0) {
        ::close(m_in);
        ::close(m_out);
        m_in = m_out = -1;
        return false;
    }
    // A listener that ended must not take the parent down with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    m_reader = std::thread([this] { read(); });
    return orvane::testing::waitUntil(
        [&] {
            std::lock_guard<std::mutex> g(m_mu);
            for (const auto& l : m_lines)
                if (l == "ready") return true;
            return false;
        },
        timeout);
}

void ListenerProcess::read() {
    std::string buffer;
    char chunk[8192];
    for (;;) {
        const ssize_t n = ::read(m_out, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        buffer.append(chunk, static_cast<size_t>(n));
        size_t end;
        while ((end = buffer.find('\n')) != std::string::npos) {
            std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            std::lock_guard<std::mutex> g(m_mu);
            if (line.rfind("frame ", 0) == 0) {
                const size_t space = line.find(' ', 6);
                PulledFrame f;
                f.atNs = std::stoll(line.substr(6, space - 6));
                if (space != std::string::npos) f.payload = unhex(line.substr(space + 1));
                m_frames.push_back(std::move(f));
            } else {
                m_lines.push_back(std::move(line));
            }
        }
    }
}

std::vector<PulledFrame> ListenerProcess::frames() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_frames;
}

int ListenerProcess::stop(std::chrono::milliseconds timeout) {
    if (m_pid <= 0) return -1;
    if (m_in >= 0) {
        const char quit[] = "quit\n";
        (void)!::write(m_in, quit, sizeof quit - 1);
        ::close(m_in);
        m_in = -1;
    }
    int status = 0;
    int result = -1;
    const bool ended = orvane::testing::waitUntil(
        [&] {
            const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
            return r == m_pid || r < 0;
        },
        timeout);
    if (ended) {
        result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    } else {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &status, 0);
    }
    m_pid = -1;
    if (m_reader.joinable()) m_reader.join();
    if (m_out >= 0) ::close(m_out);
    m_out = -1;
    return result;
}

}  // namespace uplink_test
