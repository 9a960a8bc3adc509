#include "platform/net/Reachability.h"

#include <gtest/gtest.h>

#include <linux/if_packet.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::NetworkInterface;

NetworkInterface iface(const char* name, bool up, bool running, bool loopback, int family, const char* address) {
    NetworkInterface ni;
    ni.name = name;
    ni.up = up;
    ni.running = running;
    ni.loopback = loopback;
    ni.family = family;
    ni.address = address;
    return ni;
}

TEST(Reachability, DecidedByUpInterfacesWithUsableAddresses) {
    const auto lo4 = iface("lo", true, true, true, AF_INET, "127.0.0.1");
    const auto lo6 = iface("lo", true, true, true, AF_INET6, "::1");
    const auto eth = iface("eth0", true, true, false, AF_INET, "192.168.1.20");
    struct Case {
        const char* name;
        std::vector<NetworkInterface> list;
        bool strict;      // loopback not allowed
        bool loopbackOk;  // loopback allowed
    } cases[] = {
        {"nothing", {}, false, false},
        {"loopback only", {lo4, lo6}, false, true},
        {"ethernet v4", {lo4, eth}, true, true},
        {"ethernet down", {lo4, iface("eth0", false, false, false, AF_INET, "192.168.1.20")}, false, true},
        {"link without carrier", {iface("eth0", true, false, false, AF_INET, "10.0.0.2")}, false, false},
        {"link-local v4 only", {iface("eth0", true, true, false, AF_INET, "169.254.3.4")}, false, false},
        {"link-local v6 only", {iface("eth0", true, true, false, AF_INET6, "fe80::1")}, false, false},
        {"global v6", {iface("wlan0", true, true, false, AF_INET6, "2001:db8::5")}, true, true},
        {"no address record", {iface("eth0", true, true, false, 0, "")}, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::isNetworkReachable(c.list, false), c.strict) << c.name;
        EXPECT_EQ(platform::isNetworkReachable(c.list, true), c.loopbackOk) << c.name;
    }
}

TEST(Reachability, RealInterfaceListHasAnUpLoopback) {
    const auto list = platform::listNetworkInterfaces();
    bool loopback = false, loopbackLink = false;
    for (const auto& ni : list) {
        if (ni.loopback && ni.up && ni.family == AF_INET && ni.address == "127.0.0.1") loopback = true;
        // The loopback's link-layer record: type ARPHRD_LOOPBACK (772), six zero bytes.
        if (ni.name == "lo" && ni.family == AF_PACKET && ni.hardwareType == 772 &&
            ni.hardwareAddress == std::vector<unsigned char>(6, 0))
            loopbackLink = true;
    }
    EXPECT_TRUE(loopback);
    EXPECT_TRUE(loopbackLink);
    EXPECT_TRUE(platform::Reachability(true).isReachable());
}

TEST(Reachability, MonitorReportsStartStateThenEachChange) {
    std::mutex m;
    std::condition_variable cv;
    std::vector<NetworkInterface> current;  // guarded by m
    std::vector<bool> reports;              // guarded by m
    auto source = [&] {
        std::lock_guard lock(m);
        return current;
    };
    auto setNetwork = [&](bool on) {
        std::lock_guard lock(m);
        current.clear();
        if (on) current.push_back(iface("eth0", true, true, false, AF_INET, "10.1.2.3"));
    };
    auto waitReports = [&](std::size_t n) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, 10s, [&] { return reports.size() >= n; });
    };

    platform::Reachability monitor(false, source);
    monitor.start(
        [&](bool reachable) {
            std::lock_guard lock(m);
            reports.push_back(reachable);
            cv.notify_all();
        },
        10ms);
    ASSERT_TRUE(waitReports(1));
    setNetwork(true);
    ASSERT_TRUE(waitReports(2));
    setNetwork(false);
    ASSERT_TRUE(waitReports(3));
    monitor.stop();
    setNetwork(true);
    {
        std::lock_guard lock(m);
        EXPECT_EQ(reports, (std::vector<bool>{false, true, false}));
    }
    EXPECT_TRUE(monitor.isReachable());
}

TEST(Reachability, StopFromInsideAReportDoesNotDeadlock) {
    platform::Reachability monitor(true);
    std::mutex m;
    std::condition_variable cv;
    bool reported = false;
    monitor.start([&](bool) {
        monitor.stop();
        std::lock_guard lock(m);
        reported = true;
        cv.notify_all();
    });
    std::unique_lock lock(m);
    EXPECT_TRUE(cv.wait_for(lock, 10s, [&] { return reported; }));
}

// The kernel's own list is read again only when the kernel announces a
// change: an idle machine leaves the monitor asleep however short the poll
// interval, while a source nobody announces is polled.
TEST(Reachability, TheKernelsListIsReadOnlyOnItsAnnouncements) {
    std::mutex m;
    std::condition_variable cv;
    int reports = 0;
    auto report = [&](bool) {
        std::lock_guard lock(m);
        ++reports;
        cv.notify_all();
    };
    platform::Reachability kernel(true);
    kernel.start(report, 10ms);
    std::atomic<int> polled{0};
    platform::Reachability other(true, [&] {
        ++polled;
        return platform::listNetworkInterfaces();
    });
    other.start(report, 10ms);
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return reports >= 2; }));
    }
    for (auto end = std::chrono::steady_clock::now() + 10s;
         polled.load() < 10 && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(1ms);
    ASSERT_GE(polled.load(), 10);
    // Ten polls of the other source took as long as ten intervals; an
    // address or link change in that time (none is made here) would
    // account for a read or two.
    EXPECT_LE(kernel.monitorReads(), 3u);
    EXPECT_GE(kernel.monitorReads(), 1u);
    kernel.stop();
    other.stop();
}

}  // namespace
