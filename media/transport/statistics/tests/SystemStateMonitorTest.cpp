#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/statistics/SystemStateMonitor.h"
#include "testing/TempDir.h"

namespace {

using orvane::testing::TempDir;

// A /proc stat line of a thread with the given state, user and system ticks
// and start time (in clock ticks since boot).
std::string statLine(uint32_t tid, char state, uint64_t utime, uint64_t stime, uint64_t start) {
    std::string s = std::to_string(tid) + " (worker (1)) " + state;
    // fields 4..13
    for (int f = 4; f <= 13; ++f) s += " 0";
    s += " " + std::to_string(utime) + " " + std::to_string(stime);
    for (int f = 16; f <= 21; ++f) s += " 0";
    s += " " + std::to_string(start) + " 0 0\n";
    return s;
}

uint64_t hz() { return static_cast<uint64_t>(::sysconf(_SC_CLK_TCK)); }

TEST(SystemStateMonitor, BusyThreadsAddTheirShareIdleOnesNothing) {
    TempDir proc;
    proc.write("uptime", "100.00 50.00\n");
    proc.write("self/task/11/stat", statLine(11, 'R', 0, 0, 0));
    proc.write("self/task/12/stat", statLine(12, 'S', 0, 0, 0));
    proc.write("self/task/13/stat", statLine(13, 'I', 0, 0, 0));
    SystemStateMonitor m(proc.path().string());
    EXPECT_EQ(m.readIosCpuUsage(), 0u);

    // Ten seconds later: 6 s and 7 s of processor time; the idle one would
    // add 9 s if it counted.
    proc.write("uptime", "110.00 50.00\n");
    proc.write("self/task/11/stat", statLine(11, 'R', 4 * hz(), 2 * hz(), 0));
    proc.write("self/task/12/stat", statLine(12, 'S', 7 * hz(), 0, 0));
    proc.write("self/task/13/stat", statLine(13, 'I', 9 * hz(), 0, 0));
    EXPECT_EQ(m.readIosCpuUsage(), 130u);
}

TEST(SystemStateMonitor, ANewThreadCountsFromItsStart) {
    TempDir proc;
    proc.write("uptime", "20.00 0\n");
    proc.write("self/task/5/stat", statLine(5, 'R', 5 * hz(), 0, 10 * hz()));  // 5 s busy of 10 s
    SystemStateMonitor m(proc.path().string());
    EXPECT_EQ(m.readIosCpuUsage(), 50u);
}

TEST(SystemStateMonitor, AnUnreadableThreadRecordMakesTheSampleZero) {
    TempDir proc;
    proc.write("uptime", "20.00 0\n");
    proc.write("self/task/5/stat", statLine(5, 'R', 5 * hz(), 0, 10 * hz()));
    proc.write("self/task/6/stat", "garbage");
    SystemStateMonitor m(proc.path().string());
    EXPECT_EQ(m.readIosCpuUsage(), 0u);
    // A thread listed but gone before its record is read has ended: it takes
    // no part, and the sample stands.
    std::filesystem::remove(proc / "self/task/6/stat");
    SystemStateMonitor ended(proc.path().string());
    EXPECT_EQ(ended.readIosCpuUsage(), 50u);
    TempDir empty;
    SystemStateMonitor none(empty.path().string());
    EXPECT_EQ(none.readIosCpuUsage(), 0u);
}

TEST(SystemStateMonitor, MemoryShareIsComputedWideAndKeptWhenNothingIsReadable) {
    TempDir proc;
    const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    // 6 GB resident and 2 GB free: both far above 32 bits together.
    const uint64_t residentPages = (6ull << 30) / page;
    proc.write("self/statm", "1 " + std::to_string(residentPages) + " 0 0 0 0 0\n");
    proc.write("meminfo", "MemTotal: 100 kB\nMemFree:        2097152 kB\nMemAvailable: 5 kB\n");
    SystemStateMonitor m(proc.path().string());
    EXPECT_EQ(m.readIosUsedMemory(), 6ull << 30);
    EXPECT_EQ(m.readIosFreeMemory(), 2ull << 30);
    m.readMemrate();
    EXPECT_EQ(m.getSysMemRate(), 75u);

    // No resident size readable: the share becomes 0.
    std::filesystem::remove(proc / "self/statm");
    m.readMemrate();
    EXPECT_EQ(m.getSysMemRate(), 0u);

    // Nothing readable at all: the last value stays.
    proc.write("self/statm", "1 " + std::to_string(residentPages) + "\n");
    m.readMemrate();
    EXPECT_EQ(m.getSysMemRate(), 75u);
    std::filesystem::remove(proc / "self/statm");
    std::filesystem::remove(proc / "meminfo");
    m.readMemrate();
    EXPECT_EQ(m.getSysMemRate(), 75u);
}

TEST(SystemStateMonitor, SamplesOnTickFiveAndEveryTwentiethOnly) {
    LogCapture log;
    SystemStateMonitor m;
    EXPECT_EQ(m.getCpuNum(), 1u);
    EXPECT_EQ(m.getSysCpuRate(), 0u);
    EXPECT_EQ(m.getSysMemRate(), 0u);
    EXPECT_EQ(m.getAppMemRate() + m.getAppCpuRate() + m.getCpuMaxFreq() + m.getCpuMinFreq() + m.getCpuCurFreq() +
                  m.getTotalPhysByMb(),
              0u);
    const std::string line = "current system monitor state.";
    for (uint32_t t = 1; t <= 41; ++t) {
        log.clear();
        m.onTimeout(t);
        const bool sampled = t == 5 || t % 20 == 0;
        EXPECT_EQ(log.count(line), sampled ? 1u : 0u) << t;
    }
    log.clear();
    m.onTimeout(0);
    ASSERT_EQ(log.count(line), 1u);
    EXPECT_NE(log.lines()[0].second.find("[phoneDevice] current system monitor state.(1x cpu:"), std::string::npos);
    // The real process has resident memory and the host has free memory.
    EXPECT_GT(m.readIosUsedMemory(), 0u);
    EXPECT_GT(m.readIosFreeMemory(), 0u);
}

TEST(SystemStateMonitor, MeasuresABusyThreadOfThisProcess) {
    SystemStateMonitor m;
    m.readCpuRate();
    std::atomic<bool> stop{false};
    std::thread spin([&] {
        volatile uint64_t x = 0;
        while (!stop.load()) x = x + 1;
    });
    // Processor time is accounted in clock ticks: spin until the sample sees
    // a clearly busy process (bounded).
    uint32_t rate = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (rate < 20 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        m.readCpuRate();
        rate = m.getSysCpuRate();
    }
    stop = true;
    spin.join();
    EXPECT_GE(rate, 20u);
}

TEST(SystemStateMonitor, OneInstanceFromCreateToRelease) {
    EXPECT_EQ(SystemStateMonitor::instance(), nullptr);
    SystemStateMonitor::create();
    SystemStateMonitor* first = SystemStateMonitor::instance();
    ASSERT_NE(first, nullptr);
    SystemStateMonitor::create();
    EXPECT_EQ(SystemStateMonitor::instance(), first);
    SystemStateMonitor::release();
    EXPECT_EQ(SystemStateMonitor::instance(), nullptr);
    SystemStateMonitor::release();
    EXPECT_EQ(SystemStateMonitor::getPid(), static_cast<uint32_t>(::getpid()));
}

}  // namespace
