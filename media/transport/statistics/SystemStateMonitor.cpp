#include "media/transport/statistics/SystemStateMonitor.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "media/transport/common/log/Logger.h"

std::atomic<SystemStateMonitor*> SystemStateMonitor::m_pSystemStateMonitor{nullptr};

namespace {

bool readFile(const std::string& path, std::string& out) {
    std::ifstream in(path);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

// Fields of a /proc stat line after the command name, which may itself hold
// spaces and parentheses: field 3 (the state) is element 0.
bool statFields(const std::string& line, std::vector<std::string>& fields) {
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream s(line.substr(close + 1));
    std::string f;
    fields.clear();
    while (s >> f) fields.push_back(f);
    return fields.size() >= 20;  // up to field 22 (start time)
}

bool toU64(const std::string& text, uint64_t& v) {
    if (text.empty()) return false;
    char* end = nullptr;
    v = std::strtoull(text.c_str(), &end, 10);
    return end != nullptr && *end == '\0';
}

}  // namespace

void SystemStateMonitor::create() {
    if (m_pSystemStateMonitor.load() == nullptr) m_pSystemStateMonitor.store(new SystemStateMonitor());
}

SystemStateMonitor* SystemStateMonitor::instance() { return m_pSystemStateMonitor.load(); }

void SystemStateMonitor::release() { delete m_pSystemStateMonitor.exchange(nullptr); }

SystemStateMonitor::SystemStateMonitor(std::string root) : m_root(std::move(root)) {}

uint32_t SystemStateMonitor::getPid() { return static_cast<uint32_t>(::getpid()); }

void SystemStateMonitor::onTimeout(uint32_t tick) {
    if (tick != 5 && tick % 20 != 0) return;
    readMemrate();
    readCpuRate();
    Logger::m_instance.logger(2, "%s current system monitor state.(%ux cpu:%u%% mem:%u%%)", "[phoneDevice]",
                              getCpuNum(), getSysCpuRate(), getSysMemRate());
}

void SystemStateMonitor::readMemrate() {
    const uint64_t resident = readIosUsedMemory();
    const uint64_t sum = resident + readIosFreeMemory();
    if (sum != 0) m_sysMemRate.store(static_cast<uint32_t>(resident * 100 / sum));
}

void SystemStateMonitor::readCpuRate() { m_sysCpuRate.store(readIosCpuUsage()); }

uint64_t SystemStateMonitor::readIosUsedMemory() const {
    std::string text;
    if (!readFile(m_root + "/self/statm", text)) return 0;
    std::istringstream s(text);
    uint64_t size = 0, resident = 0;
    if (!(s >> size >> resident)) return 0;
    return resident * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

uint64_t SystemStateMonitor::readIosFreeMemory() const {
    std::ifstream in(m_root + "/meminfo");
    std::string key;
    uint64_t kb = 0;
    std::string unit;
    while (in >> key >> kb) {
        std::getline(in, unit);
        if (key == "MemFree:") return kb * 1024;
    }
    return 0;
}

uint32_t SystemStateMonitor::readIosCpuUsage() {
    std::string text;
    if (!readFile(m_root + "/uptime", text)) return 0;
    const double uptime = std::strtod(text.c_str(), nullptr);
    const double hz = static_cast<double>(::sysconf(_SC_CLK_TCK));

    DIR* dir = ::opendir((m_root + "/self/task").c_str());
    if (dir == nullptr) return 0;
    std::map<uint64_t, ThreadTime> seen;
    bool failed = false;
    float total = 0.0f;
    std::vector<std::string> fields;
    while (struct dirent* e = ::readdir(dir)) {
        uint64_t tid = 0;
        if (!toU64(e->d_name, tid)) continue;
        std::string line;
        // A thread that ended since the listing has no record left: it simply
        // takes no part in this sample.
        if (!readFile(m_root + "/self/task/" + e->d_name + "/stat", line)) continue;
        uint64_t utime = 0, stime = 0, start = 0;
        if (!statFields(line, fields) || !toU64(fields[11], utime) || !toU64(fields[12], stime) ||
            !toU64(fields[19], start)) {
            failed = true;
            break;
        }
        const uint64_t ticks = utime + stime;
        seen[tid].ticks = ticks;
        if (fields[0] == "I") continue;  // an idle thread adds nothing
        double busy = 0.0, span = 0.0;
        auto prev = m_lastThreads.find(tid);
        if (prev != m_lastThreads.end() && m_lastUptime >= 0.0) {
            busy = static_cast<double>(ticks - prev->second.ticks) / hz;
            span = uptime - m_lastUptime;
        } else {
            busy = static_cast<double>(ticks) / hz;
            span = uptime - static_cast<double>(start) / hz;
        }
        if (span > 0.0 && ticks >= (prev != m_lastThreads.end() ? prev->second.ticks : 0))
            total = static_cast<float>(total + busy / span * 100.0);
    }
    ::closedir(dir);
    if (failed) return 0;
    m_lastThreads.swap(seen);
    m_lastUptime = uptime;
    return static_cast<uint32_t>(total);
}
