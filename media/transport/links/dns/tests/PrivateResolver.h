#pragma once
// The system resolver pointed at a DNS peer on loopback: a forked child
// takes a network and mount namespace of its own, brings its loopback up,
// binds a resolver configuration naming 127.0.0.1 over /etc/resolv.conf and
// runs the body there, so getaddrinfo in that child asks the peer and no
// one else. The peer answers A queries with one address, other queries
// with no answer, and can hold its answers back until told (or until its
// bound passes).

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace privateresolver {

constexpr int kUnavailable = 77;  // the child could not set up its namespaces

class DnsPeer {
public:
    // holdFor: how long answers wait for release() at most.
    DnsPeer(uint32_t answer, std::chrono::milliseconds holdFor) : m_answer(answer), m_holdFor(holdFor) {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(53);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_ok = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        if (m_ok) m_thread = std::thread([this] { serve(); });
    }
    ~DnsPeer() {
        m_quit = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_fd >= 0) ::close(m_fd);
    }
    bool ok() const { return m_ok; }
    void release() { m_released = true; }
    bool answered() const { return m_answered.load(); }
    size_t queries() const {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_count;
    }
    bool asked(const std::string& name) const {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_names.count(name) != 0;
    }

private:
    struct Held {
        std::vector<uint8_t> query;
        sockaddr_in from;
    };

    void serve() {
        const auto start = std::chrono::steady_clock::now();
        std::vector<Held> held;
        while (!m_quit) {
            const bool holding = !m_released && std::chrono::steady_clock::now() - start < m_holdFor;
            if (!holding) {
                for (const Held& h : held) reply(h);
                held.clear();
            }
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 5) <= 0) continue;
            Held h;
            h.query.resize(512);
            socklen_t len = sizeof h.from;
            ssize_t n = ::recvfrom(m_fd, h.query.data(), h.query.size(), 0, reinterpret_cast<sockaddr*>(&h.from), &len);
            if (n < 12) continue;
            h.query.resize(static_cast<size_t>(n));
            note(h.query);
            if (holding) {
                held.push_back(h);
            } else {
                reply(h);
            }
        }
    }

    // The question's name, its end in the query, and its type.
    static bool question(const std::vector<uint8_t>& q, std::string& name, size_t& end, uint16_t& type) {
        size_t i = 12;
        name.clear();
        while (i < q.size() && q[i] != 0) {
            size_t n = q[i];
            if (i + 1 + n > q.size()) return false;
            if (!name.empty()) name += '.';
            name.append(reinterpret_cast<const char*>(&q[i + 1]), n);
            i += 1 + n;
        }
        if (i + 5 > q.size()) return false;
        type = static_cast<uint16_t>(q[i + 1] << 8 | q[i + 2]);
        end = i + 5;
        return true;
    }

    void note(const std::vector<uint8_t>& q) {
        std::string name;
        size_t end = 0;
        uint16_t type = 0;
        if (!question(q, name, end, type)) return;
        std::lock_guard<std::mutex> g(m_mutex);
        ++m_count;
        m_names.insert(name);
    }

    void reply(const Held& h) {
        std::string name;
        size_t end = 0;
        uint16_t type = 0;
        if (!question(h.query, name, end, type)) return;
        std::vector<uint8_t> r(h.query.begin(), h.query.begin() + static_cast<long>(end));
        r[2] = 0x81;  // an answer to a recursive query
        r[3] = 0x80;
        r[4] = 0, r[5] = 1;  // one question
        r[6] = 0, r[7] = type == 1 ? 1 : 0;
        std::memset(&r[8], 0, 4);
        if (type == 1) {
            const uint8_t rr[] = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4};
            r.insert(r.end(), rr, rr + sizeof rr);
            const auto* b = reinterpret_cast<const uint8_t*>(&m_answer);
            r.insert(r.end(), b, b + 4);
        }
        ::sendto(m_fd, r.data(), r.size(), 0, reinterpret_cast<const sockaddr*>(&h.from), sizeof h.from);
        m_answered = true;
    }

    uint32_t m_answer;
    std::chrono::milliseconds m_holdFor;
    int m_fd = -1;
    bool m_ok = false;
    std::atomic<bool> m_quit{false};
    std::atomic<bool> m_released{false};
    std::atomic<bool> m_answered{false};
    mutable std::mutex m_mutex;
    size_t m_count = 0;
    std::set<std::string> m_names;
    std::thread m_thread;
};

inline bool loopbackUp() {
    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    ifreq r{};
    std::strncpy(r.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(s, SIOCGIFFLAGS, &r) == 0;
    r.ifr_flags = static_cast<short>(r.ifr_flags | IFF_UP | IFF_RUNNING);
    ok = ok && ::ioctl(s, SIOCSIFFLAGS, &r) == 0;
    ::close(s);
    return ok;
}

// Runs body in a forked child with the resolver set up as above; returns
// the child's exit code (kUnavailable when the namespaces could not be had,
// -1 when it died). Call it while the test has no threads of its own.
inline int run(const std::function<int()>& body) {
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) ::_exit(kUnavailable);
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(kUnavailable);
        char path[] = "/tmp/orvane-resolv-XXXXXX";
        int fd = ::mkstemp(path);
        if (fd < 0) ::_exit(kUnavailable);
        // One try, waited for long: only the peer decides when a lookup ends.
        const char conf[] = "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n";
        bool written = ::write(fd, conf, sizeof conf - 1) == static_cast<ssize_t>(sizeof conf - 1);
        ::close(fd);
        bool bound = written && ::mount(path, "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0;
        ::unlink(path);
        if (!bound || !loopbackUp()) ::_exit(kUnavailable);
        int rc = body();
        std::fflush(nullptr);
        ::_exit(rc);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace privateresolver
