#include "signalling/netmod/LogFile.h"

#include <dirent.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <map>
#include <mutex>

namespace BaseNetMod {

const char* LOGFILE_PREFIX = "zqsdk";
const char* LOGFILE_SUFFIX = ".bak";

namespace {
constexpr int kSlots = 8;
Log* gLogInstance[kSlots] = {nullptr};
std::mutex gInstanceMutex;
constexpr long kRotateBytes = 2621440;
constexpr size_t kKeepRotated = 10;
}  // namespace

Log::Log(int index) : m_index(index), m_lock(new MutexLock) {}

Log::~Log() {
    if (!m_stopped.load()) {
        m_stopped = true;
        if (m_thread.joinable()) m_thread.join();
    }
    if (m_thread.joinable()) m_thread.join();
    delete m_lock;
    m_lock = nullptr;
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
}

Log* Log::newInstance(int index) {
    if (index < 0 || index >= kSlots) return nullptr;
    std::lock_guard<std::mutex> g(gInstanceMutex);
    if (!gLogInstance[index]) gLogInstance[index] = new Log(index);
    return gLogInstance[index];
}

Log* Log::getInstance(int index) {
    if (index < 0 || index >= kSlots) return nullptr;
    std::lock_guard<std::mutex> g(gInstanceMutex);
    return gLogInstance[index];
}

void Log::deleteInstance(int index) {
    if (index < 0 || index >= kSlots) return;
    Log* l = nullptr;
    {
        std::lock_guard<std::mutex> g(gInstanceMutex);
        l = gLogInstance[index];
        gLogInstance[index] = nullptr;
    }
    delete l;
}

bool Log::checkLogPath(const std::string& path) {
    if (path.empty() || path.size() > 254) return false;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    std::string cur;
    size_t pos = 0;
    while (pos != std::string::npos) {
        size_t next = path.find('/', pos + 1);
        cur = path.substr(0, next);
        if (!cur.empty() && ::stat(cur.c_str(), &st) != 0) ::mkdir(cur.c_str(), 0744);
        pos = next;
    }
    return ::stat(path.c_str(), &st) == 0;
}

void Log::SetFile(std::string dir, std::string name, std::string prefix) {
    if (dir.empty() || !checkLogPath(dir) || name.empty()) return;
    {
        AutoLock l(m_lock);
        if (m_stopped.load() && !m_thread.joinable()) startRun();
        m_dir = dir;
        m_name = name;
        m_prefix = prefix.empty() ? LOGFILE_PREFIX : prefix;
    }
}

void Log::startRun() {
    m_dir.clear();
    m_name.clear();
    m_stopped = false;
    m_prefix = LOGFILE_PREFIX;
    try {
        m_thread = std::thread([this] { logRun(); });
        m_createResult = 0;
        std::string n = "log_thread_" + std::to_string(m_index);
        pthread_setname_np(m_thread.native_handle(), n.c_str());
    } catch (...) {
        m_createResult = -1;
        m_stopped = true;
    }
}

void Log::RegisterLoger(ILog* sink) {
    m_mode = 1;
    {
        AutoLock l(m_lock);
        m_sink = sink;
    }
    if (m_thread.joinable()) {
        m_stopped = true;
        m_thread.join();
    }
}

void Log::UnRegisterLoger() {
    if (m_mode != 1) return;
    AutoLock l(m_lock);
    m_sink = nullptr;
}

void Log::outputLog(int, const char*, const std::string& line) {
    if (m_mode == 1) {
        ILog* sink = nullptr;
        {
            AutoLock l(m_lock);
            sink = m_sink;
            if (sink && m_produced != 0) {
                for (auto it = m_pending.rbegin(); it != m_pending.rend(); ++it) sink->Log(*it);
                m_pending.clear();
                m_produced = 0;
                m_consumed = 0;
            } else if (!sink) {
                if (m_produced <= 99) {
                    m_pending.push_front(line);
                    ++m_produced;
                }
                return;
            }
        }
        sink->Log(line);
        return;
    }
    {
        AutoLock l(m_lock);
        if (m_produced - m_consumed > 100) return;
        m_pending.push_front(line);
        ++m_produced;
    }
}

void Log::logRun() {
    while (!m_stopped.load()) {
        // The writer passes on its own period whether or not a line came, so a
        // line the file refused is tried again on the next pass.
        ::poll(nullptr, 0, 50);
        AutoLock l(m_lock);
        uint64_t target = m_produced;
        if (m_consumed >= target) continue;
        while (m_consumed < target && !m_stopped.load() && !m_pending.empty() && writeLogToFile(m_pending.back())) {
            m_pending.pop_back();
            ++m_consumed;
        }
        if (m_file) std::fflush(m_file);
    }
}

std::string Log::currentFileName() const {
    if (m_dir.empty() || m_name.empty()) return std::string();
    return m_dir + "/" + m_prefix + "-" + m_name + ".txt";
}

std::string Log::rotatedFileName() const {
    if (m_dir.empty() || m_name.empty()) return std::string();
    char ts[32];
    time_t now = time(nullptr);
    struct tm tmv;
    localtime_r(&now, &tmv);
    strftime(ts, sizeof(ts), "%m-%d-%H-%M-%S", &tmv);
    return m_dir + "/" + m_prefix + "-" + m_name + "-" + ts + LOGFILE_SUFFIX + ".txt";
}

bool Log::openLog() {
    std::string f = currentFileName();
    if (f.empty()) return false;
    m_file = std::fopen(f.c_str(), "a");
    return m_file != nullptr;
}

bool Log::writeLogToFile(const std::string& line) {
    if (!m_file && !openLog()) return false;
    std::fseek(m_file, 0, SEEK_END);
    if (std::ftell(m_file) >= kRotateBytes) {
        std::fclose(m_file);
        m_file = nullptr;
        rotateFileName();
        if (!openLog()) return false;
    }
    if (std::fwrite(line.data(), 1, line.size(), m_file) != line.size() || std::fputc('\n', m_file) == EOF) {
        std::fclose(m_file);
        m_file = nullptr;
        return false;
    }
    return true;
}

void Log::rotateFileName() {
    struct stat st;
    if (m_dir.empty() || m_name.empty() || m_prefix.empty()) return;
    if (::stat(m_dir.c_str(), &st) != 0) return;
    std::string cur = currentFileName();
    if (::stat(cur.c_str(), &st) != 0) return;
    if (::rename(cur.c_str(), rotatedFileName().c_str()) != 0) return;
    std::string stem = m_prefix + "-" + m_name;
    std::map<time_t, std::string> byTime;
    if (DIR* d = ::opendir(m_dir.c_str())) {
        while (struct dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n.size() < stem.size() + 4 || n.compare(0, stem.size(), stem) != 0) continue;
            std::string full = m_dir + "/" + n;
            if (::stat(full.c_str(), &st) != 0) continue;
            byTime[st.st_mtime] = full;
        }
        ::closedir(d);
    }
    while (byTime.size() > kKeepRotated) {
        ::unlink(byTime.begin()->second.c_str());
        byTime.erase(byTime.begin());
    }
}

}  // namespace BaseNetMod
