#pragma once
// Opens enough descriptors that the next ones get numbers above FD_SETSIZE,
// raising the soft RLIMIT_NOFILE if it is lower than that needs. Loops that
// still used fixed-size descriptor sets would then lose (or overrun) them.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <unistd.h>

#include <vector>

class DescriptorFlood {
public:
    // Descriptors opened from now on are numbered above FD_SETSIZE when
    // ok() is true.
    explicit DescriptorFlood(int extra = 64) {
        rlimit lim{};
        if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return;
        const rlim_t need = FD_SETSIZE + 2 * static_cast<rlim_t>(extra) + 64;
        if (lim.rlim_cur < need) {
            if (lim.rlim_max != RLIM_INFINITY && lim.rlim_max < need) return;
            m_saved = lim;
            m_restore = true;
            lim.rlim_cur = need;
            if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) return;
        }
        int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (devnull < 0) return;
        m_fds.push_back(devnull);
        for (;;) {
            int fd = ::fcntl(devnull, F_DUPFD_CLOEXEC, 0);
            if (fd < 0) return;
            m_fds.push_back(fd);
            if (fd >= FD_SETSIZE + extra) break;
        }
        // Free a few numbers above the limit for the code under test.
        for (int i = 0; i < extra && m_fds.size() > 1; ++i) {
            ::close(m_fds.back());
            m_fds.pop_back();
        }
        m_ok = m_fds.back() >= FD_SETSIZE;
    }
    ~DescriptorFlood() {
        for (int fd : m_fds) ::close(fd);
        if (m_restore) ::setrlimit(RLIMIT_NOFILE, &m_saved);
    }
    DescriptorFlood(const DescriptorFlood&) = delete;
    DescriptorFlood& operator=(const DescriptorFlood&) = delete;

    bool ok() const { return m_ok; }

private:
    std::vector<int> m_fds;
    rlimit m_saved{};
    bool m_restore = false;
    bool m_ok = false;
};
