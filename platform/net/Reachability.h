#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct NetworkInterface {
    std::string name;
    bool up = false;       // IFF_UP
    bool running = false;  // IFF_RUNNING: the link is there
    bool loopback = false;
    int family = 0;       // AF_INET, AF_INET6, AF_PACKET (link layer), or 0
    std::string address;  // numeric form of an AF_INET or AF_INET6 address
    // AF_PACKET records: the hardware address and its ARPHRD_ type
    // (ARPHRD_ETHER = 1 for Ethernet and Wi-Fi).
    std::vector<unsigned char> hardwareAddress = {};
    int hardwareType = 0;
};

// The interfaces and their addresses, one record per address record of
// getifaddrs (IPv4, IPv6 and link layer).
std::vector<NetworkInterface> listNetworkInterfaces();

// Reachable when an interface that is up and running holds a usable
// address: IPv4 outside 127/8 and 169.254/16, or IPv6 outside ::1 and
// fe80::/10. With `allowLoopback`, loopback addresses count too (tests).
bool isNetworkReachable(const std::vector<NetworkInterface>& interfaces, bool allowLoopback);

// Watches reachability: a monitor thread re-reads the interface list when
// the kernel announces a link or address change (netlink), and reports each
// change. The kernel's own list is read only on its announcements; another
// source (or any, where netlink cannot be opened) is re-read every poll
// interval besides. The first report is the state at start(). Reports run on
// the monitor thread.
class Reachability {
public:
    using Source = std::function<std::vector<NetworkInterface>()>;
    using Callback = std::function<void(bool reachable)>;

    explicit Reachability(bool allowLoopback = false, Source source = listNetworkInterfaces);
    ~Reachability();
    Reachability(const Reachability&) = delete;
    Reachability& operator=(const Reachability&) = delete;

    bool isReachable() const;
    void setAllowLoopback(bool allow);
    bool allowLoopback() const;

    // Starts monitoring (a running monitor is restarted with the new callback).
    void start(Callback onChange, std::chrono::milliseconds pollInterval = std::chrono::seconds(2));
    // Stops monitoring; no report runs after it returns (unless called from a report).
    void stop();
    // Times the monitor has read the interface list (diagnostics, tests).
    std::uint64_t monitorReads() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
