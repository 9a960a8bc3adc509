#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

// Processor and memory use of this process, sampled on the fifth engine tick
// after joining and on every twentieth; the audio and video reports read the
// stored figures. Read from the process file system: the per-thread processor
// time of <root>/self/task/*/stat against <root>/uptime, the resident size of
// <root>/self/statm and the free memory of <root>/meminfo.
class SystemStateMonitor {
public:
    static void create();
    static SystemStateMonitor* instance();
    static void release();

    // root: the process file system, "/proc" but for tests.
    explicit SystemStateMonitor(std::string root = "/proc");
    virtual ~SystemStateMonitor() = default;
    SystemStateMonitor(const SystemStateMonitor&) = delete;
    SystemStateMonitor& operator=(const SystemStateMonitor&) = delete;

    void onTimeout(uint32_t tick);

    uint32_t getCpuNum() const { return m_cpuNum.load(); }
    uint32_t getSysCpuRate() const { return m_sysCpuRate.load(); }
    uint32_t getSysMemRate() const { return m_sysMemRate.load(); }
    uint32_t getAppMemRate() const { return m_appMemRate.load(); }
    uint32_t getAppCpuRate() const { return m_appCpuRate.load(); }
    uint32_t getCpuMaxFreq() const { return m_cpuMaxFreq.load(); }
    uint32_t getCpuMinFreq() const { return m_cpuMinFreq.load(); }
    uint32_t getCpuCurFreq() const { return m_cpuCurFreq.load(); }
    uint32_t getTotalPhysByMb() const { return m_totalPhysByMb.load(); }
    static uint32_t getPid();

    void readMemrate();
    void readCpuRate();
    // Resident bytes of the process, 0 when unreadable. Kept wide: a 32-bit
    // figure wraps on hosts with more than 4 GB.
    uint64_t readIosUsedMemory() const;
    // Free bytes of the host, 0 when unreadable.
    uint64_t readIosFreeMemory() const;
    // Summed processor use of the process's threads since the previous sample
    // (since each thread's start for threads not seen before), in percent of
    // one processor; 0 when the thread list or a thread's record is unreadable.
    uint32_t readIosCpuUsage();
    void readCpuFreq() {}
    void readAppMemrate(uint32_t) {}
    void readAppCpuRate(uint64_t, uint64_t) {}

private:
    struct ThreadTime {
        uint64_t ticks = 0;
    };

    std::string m_root;
    std::atomic<uint32_t> m_cpuNum{1};
    std::atomic<uint32_t> m_sysCpuRate{0};
    std::atomic<uint32_t> m_sysMemRate{0};
    std::atomic<uint32_t> m_appMemRate{0};
    std::atomic<uint32_t> m_appCpuRate{0};
    std::atomic<uint32_t> m_cpuMaxFreq{0};
    std::atomic<uint32_t> m_cpuMinFreq{0};
    std::atomic<uint32_t> m_cpuCurFreq{0};
    std::atomic<uint32_t> m_totalPhysByMb{0};

    // Per-thread processor ticks of the previous sample, and its uptime.
    std::map<uint64_t, ThreadTime> m_lastThreads;
    double m_lastUptime = -1.0;

    static std::atomic<SystemStateMonitor*> m_pSystemStateMonitor;
};
