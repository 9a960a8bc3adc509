#include "platform/net/Reachability.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

namespace platform {

std::vector<NetworkInterface> listNetworkInterfaces() {
    std::vector<NetworkInterface> result;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return result;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        NetworkInterface ni;
        ni.name = a->ifa_name ? a->ifa_name : "";
        ni.up = a->ifa_flags & IFF_UP;
        ni.running = a->ifa_flags & IFF_RUNNING;
        ni.loopback = a->ifa_flags & IFF_LOOPBACK;
        if (a->ifa_addr && (a->ifa_addr->sa_family == AF_INET || a->ifa_addr->sa_family == AF_INET6)) {
            ni.family = a->ifa_addr->sa_family;
            char buf[INET6_ADDRSTRLEN] = {};
            const void* src = ni.family == AF_INET
                                  ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr)
                                  : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(a->ifa_addr)->sin6_addr);
            if (::inet_ntop(ni.family, src, buf, sizeof buf)) ni.address = buf;
        } else if (a->ifa_addr && a->ifa_addr->sa_family == AF_PACKET) {
            const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
            ni.family = AF_PACKET;
            ni.hardwareType = ll->sll_hatype;
            const std::size_t n = std::min<std::size_t>(ll->sll_halen, sizeof ll->sll_addr);
            ni.hardwareAddress.assign(ll->sll_addr, ll->sll_addr + n);
        }
        result.push_back(std::move(ni));
    }
    ::freeifaddrs(list);
    return result;
}

namespace {

bool usableAddress(const NetworkInterface& ni, bool allowLoopback) {
    if (ni.family == AF_INET) {
        in_addr a{};
        if (::inet_pton(AF_INET, ni.address.c_str(), &a) != 1) return false;
        const std::uint32_t h = ntohl(a.s_addr);
        const bool loop = (h >> 24) == 127;
        if (loop) return allowLoopback;
        if ((h >> 16) == 0xA9FE) return false;  // 169.254/16: no DHCP answer
        return h != 0;
    }
    if (ni.family == AF_INET6) {
        in6_addr a{};
        if (::inet_pton(AF_INET6, ni.address.c_str(), &a) != 1) return false;
        if (IN6_IS_ADDR_LOOPBACK(&a)) return allowLoopback;
        if (IN6_IS_ADDR_LINKLOCAL(&a) || IN6_IS_ADDR_UNSPECIFIED(&a)) return false;
        return true;
    }
    return false;
}

}  // namespace

bool isNetworkReachable(const std::vector<NetworkInterface>& interfaces, bool allowLoopback) {
    for (const auto& ni : interfaces) {
        if (!ni.up || !ni.running) continue;
        if (ni.loopback && !allowLoopback) continue;
        if (usableAddress(ni, allowLoopback)) return true;
    }
    return false;
}

struct Reachability::Impl {
    Source source;
    // The kernel announces every change of its own interface list; any
    // other source can only be re-read now and then.
    bool announced = false;
    std::atomic<std::uint64_t> reads{0};
    std::atomic<bool> allowLoopback;
    std::mutex controlMutex;  // start/stop
    std::thread monitor;
    int stopFd = -1;
    std::shared_ptr<bool> detached;  // written only by the monitor thread itself

    bool evaluate() { return isNetworkReachable(source(), allowLoopback); }

    void run(Callback onChange, std::chrono::milliseconds interval, int wakeFd, std::shared_ptr<bool> detached) {
        // Kernel announcements of link and address changes; without them the
        // poll interval alone finds changes.
        int nl = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
        if (nl >= 0) {
            sockaddr_nl addr{};
            addr.nl_family = AF_NETLINK;
            addr.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
            if (::bind(nl, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
                ::close(nl);
                nl = -1;
            }
        }
        // With the kernel's announcements at hand its list needs no timer.
        const int timeout = nl >= 0 && announced ? -1 : static_cast<int>(interval.count());
        std::optional<bool> last;
        while (true) {
            reads.fetch_add(1);
            const bool now = evaluate();
            if (!last || *last != now) {
                last = now;
                onChange(now);
            }
            pollfd fds[2] = {{wakeFd, POLLIN, 0}, {nl, POLLIN, 0}};
            int n = ::poll(fds, nl >= 0 ? 2 : 1, timeout);
            if (n > 0 && (fds[0].revents & POLLIN)) break;
            if (nl >= 0 && (fds[1].revents & POLLIN)) {
                char buf[8192];
                while (::recv(nl, buf, sizeof buf, 0) > 0) {}
            }
        }
        if (nl >= 0) ::close(nl);
        // Nothing of the Impl is touched after the loop: stop() may have
        // detached this thread, which then owns the descriptor.
        if (*detached) ::close(wakeFd);
    }

    void stopLocked() {
        if (!monitor.joinable()) return;
        const bool self = monitor.get_id() == std::this_thread::get_id();
        if (self) *detached = true;
        std::uint64_t one = 1;
        (void)::write(stopFd, &one, sizeof one);
        if (self) {
            monitor.detach();  // stop() from inside a report: the loop ends after it returns
        } else {
            monitor.join();
            ::close(stopFd);
        }
        stopFd = -1;
    }
};

Reachability::Reachability(bool allowLoopback, Source source) : impl_(std::make_unique<Impl>()) {
    impl_->source = source ? std::move(source) : Source(listNetworkInterfaces);
    using List = std::vector<NetworkInterface> (*)();
    const List* f = impl_->source.target<List>();
    impl_->announced = f && *f == &listNetworkInterfaces;
    impl_->allowLoopback = allowLoopback;
}

Reachability::~Reachability() { stop(); }

bool Reachability::isReachable() const { return impl_->evaluate(); }
std::uint64_t Reachability::monitorReads() const { return impl_->reads.load(); }
void Reachability::setAllowLoopback(bool allow) { impl_->allowLoopback = allow; }
bool Reachability::allowLoopback() const { return impl_->allowLoopback; }

void Reachability::start(Callback onChange, std::chrono::milliseconds pollInterval) {
    std::lock_guard lock(impl_->controlMutex);
    impl_->stopLocked();
    impl_->stopFd = ::eventfd(0, EFD_CLOEXEC);
    if (impl_->stopFd < 0) return;
    if (pollInterval.count() <= 0) pollInterval = std::chrono::milliseconds(1);
    impl_->detached = std::make_shared<bool>(false);
    impl_->monitor = std::thread([impl = impl_.get(), onChange = std::move(onChange), pollInterval, fd = impl_->stopFd,
                                  detached = impl_->detached]() mutable {
        impl->run(std::move(onChange), pollInterval, fd, std::move(detached));
    });
}

void Reachability::stop() {
    std::lock_guard lock(impl_->controlMutex);
    impl_->stopLocked();
}

}  // namespace platform
