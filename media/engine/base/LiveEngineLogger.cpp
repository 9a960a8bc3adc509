#include "media/engine/base/LiveEngineLogger.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <set>
#include <vector>

#include "media/engine/base/LiveEngineUtils.h"

namespace {

constexpr const char* kFileName = "LiveEngine";
constexpr const char* kFileExt = ".txt";
constexpr uint64_t kMaxFileSize = 5242880;
constexpr size_t kKeptBackups = 3;

std::string timeText() { return LiveEngineUtils::localTimeText("%F %T", "."); }

bool isDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::atomic<bool> LiveEngineLogger::s_bReady{false};
std::atomic<bool> LiveEngineLogger::s_bLogging{false};
std::atomic<int> LiveEngineLogger::s_level{LOG_DEBUG};
std::atomic<uint32_t> LiveEngineLogger::s_count{0};
std::atomic<bool> LiveEngineLogger::s_bUseDefaultConfig{true};

namespace {
// Set once the logger's members exist, before its thread starts: lines
// logged while the singleton is still being constructed (by its own thread
// start) must not ask for the singleton again.
std::atomic<LiveEngineLogger*> g_logger{nullptr};
}  // namespace

void PlatLog(LogLevel level, LogModule module, const char* tag, const char* format, ...) {
    if (!LiveEngineLogger::s_bReady.load() || static_cast<int>(level) < LiveEngineLogger::s_level.load()) return;
    char buffer[2048] = {};
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, 2047, format, args);
    va_end(args);
    if (LiveEngineLogger* logger = g_logger.load()) logger->putLog(level, module, tag, buffer, false);
}

bool mkdirIterative(const std::string& path) {
    if (path.empty()) return false;
    if (path == "/") return true;
    for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
        std::string prefix = path.substr(0, pos);
        if (!isDirectory(prefix) && mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    if (!isDirectory(path) && mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return false;
    return true;
}

ILiveEngineLogger* ILiveEngineLogger::instance() { return LiveEngineLogger::instance(); }

LiveEngineLogger* LiveEngineLogger::instance() {
    static LiveEngineLogger logger;
    return &logger;
}

LiveEngineLogger::LiveEngineLogger() : XThread("LiveEngineLoggerThread", kInterval, false) {
    s_bLogging.store(false);
    s_level.store(LOG_DEBUG);
    s_count.store(0);
    g_logger.store(this);
    startThread();
}

LiveEngineLogger::~LiveEngineLogger() {
    s_bLogging.store(false);
    stopThread();
    g_logger.store(nullptr);
    closeFile();
}

const char* LiveEngineLogger::levelText(int level) {
    switch (level) {
        case LOG_TRACE:
            return " T/";
        case LOG_DEBUG:
            return " D/";
        case LOG_INFO:
            return " I/";
        case LOG_WARN:
            return " W/";
        case LOG_ERROR:
            return " E/";
        case LOG_ASSERT:
            return " A/";
        default:
            return level >= 6 && level <= 9 ? " X/" : " R/";
    }
}

const char* LiveEngineLogger::moduleName(int module) {
    switch (module) {
        case LOG_MODULE_SDK:
            return "ysdk$$";
        case LOG_MODULE_AUDIO:
            return "yaudio";
        case LOG_MODULE_VIDEO:
            return "rivodu";
        case LOG_MODULE_TRANS:
            return "ytrans";
        case LOG_MODULE_LOGCTRL:
            return "ylogctrl";
        case LOG_MODULE_RECORD:
            return "yrecord";
        default:
            return "yother";
    }
}

void LiveEngineLogger::onCreate() { s_bReady.store(true); }

void LiveEngineLogger::onStop() { s_bReady.store(false); }

void LiveEngineLogger::setLogInfo(bool logging, LogLevel level, const char* directory, LiveEngineLogCallback callback) {
    s_bLogging.store(logging);
    s_level.store(level);
    {
        MutexStackLock lock(fileLock);
        logDir = directory == nullptr ? std::string() : std::string(directory);
        logDirEmpty.store(logDir.empty());
    }
    {
        MutexStackLock lock(callbackLock);
        this->callback = callback;
        callbackSet.store(callback);
    }
    if (!logging) closeFile();
}

bool LiveEngineLogger::isLogDropped(LogLevel level, LogModule module) {
    if (isQuit()) return true;
    if (static_cast<int>(level) < s_level.load()) return true;
    uint64_t pending = pendingCount();
    if (!s_bLogging.load() && pending > 1000) return true;
    if (callbackSet.load() == nullptr && logDirEmpty.load() && pending > 100) return true;
    if (pending > maxQueueSize.load()) return true;
    if (level == LOG_ERROR) return false;
    if (s_bUseDefaultConfig.load()) return false;
    if (level == LOG_RELEASE && module == LOG_MODULE_LOGCTRL) return false;
    if (writtenCount.load() <= freelyWriteLogCount.load()) return false;

    MutexStackLock lock(limiterLock);
    auto entry = limitCounts.find(module);
    if (entry == limitCounts.end()) return true;
    if (limitStartTick == 0) {
        putLog(LOG_RELEASE, LOG_MODULE_LOGCTRL, "ylogctrl", "start to limit writing logs", false);
        limitStartTick = static_cast<uint32_t>(LiveEngineUtils::getTickCount());
    }
    uint32_t now = static_cast<uint32_t>(LiveEngineUtils::getTickCount());
    if (LiveEngineUtils::isBiggerUint32(now, limitStartTick + limitingInterval.load())) {
        uint32_t ended = s_count.fetch_add(1) + 1;
        if (ended % 10 == 0) {
            char text[160];
            snprintf(text, sizeof(text), "dropped logs statics: audioengine=%u transsdk=%u platform=%u",
                     droppedCounts[LOG_MODULE_AUDIO], droppedCounts[LOG_MODULE_TRANS], droppedCounts[LOG_MODULE_SDK]);
            putLog(LOG_RELEASE, LOG_MODULE_LOGCTRL, "ylogctrl", text, false);
            droppedCounts[LOG_MODULE_AUDIO] = 0;
            droppedCounts[LOG_MODULE_TRANS] = 0;
            droppedCounts[LOG_MODULE_SDK] = 0;
        }
        limitStartTick = now;
        limitCounts[LOG_MODULE_AUDIO] = 0;
        limitCounts[LOG_MODULE_TRANS] = 0;
        limitCounts[LOG_MODULE_SDK] = 0;
        limitCounts[module] = 1;
        return false;
    }
    uint32_t limit = 0;
    switch (module) {
        case LOG_MODULE_AUDIO:
            limit = audioengineLimit.load();
            break;
        case LOG_MODULE_TRANS:
            limit = transsdkLimit.load();
            break;
        case LOG_MODULE_SDK:
            limit = platformLimit.load();
            break;
        default:
            entry->second += 1;
            return false;
    }
    if (entry->second >= limit) {
        droppedCounts[module] += 1;
        return true;
    }
    entry->second += 1;
    return false;
}

void LiveEngineLogger::putLog(LogLevel level, LogModule module, const char* tag, const char* message, bool raw) {
    if (isLogDropped(level, module)) return;
    ZQLogItem item{level, module, timeText(), std::string()};
    const char* msg = message == nullptr ? "" : message;
    if (raw) {
        item.text = msg;
    } else {
        item.text = "[" + std::to_string(static_cast<long>(syscall(SYS_gettid))) + "] [" + (tag == nullptr ? "" : tag) +
                    "] " + msg;
    }
    {
        MutexStackLock lock(queueLock);
        queue.push_back(std::move(item));
        pushedCount.fetch_add(1);
    }
}

void LiveEngineLogger::setNimboConfig(const LiveEngineLogConfig& config) {
    bool taken = false;
    {
        MutexStackLock lock(limiterLock);
        for (int module : {LOG_MODULE_AUDIO, LOG_MODULE_TRANS, LOG_MODULE_SDK}) {
            limitCounts[module] = 0;
            droppedCounts[module] = 0;
        }
        if (config.freelyWriteLogCount != 0) {
            s_bUseDefaultConfig.store(false);
            freelyWriteLogCount.store(config.freelyWriteLogCount);
            maxQueueSize.store(config.maxQueueSize);
            limitingInterval.store(config.limitingInterval);
            audioengineLimit.store(config.audioengineLimit);
            transsdkLimit.store(config.transsdkLimit);
            platformLimit.store(config.platformLimit);
            taken = true;
        } else {
            s_bUseDefaultConfig.store(true);
            freelyWriteLogCount.store(500);
            maxQueueSize.store(5000);
            limitingInterval.store(1000);
            audioengineLimit.store(5);
            transsdkLimit.store(5);
            platformLimit.store(5);
        }
    }
    char text[400];
    snprintf(text, sizeof(text),
             "setNimboConfig %s freelyWriteLogCount=%d maxQueueSize=%d limitingInterval=%d audioengineLimit=%d "
             "transsdkLimit=%d platformLimit=%d",
             taken ? "successfully" : "failed", static_cast<int>(freelyWriteLogCount.load()),
             static_cast<int>(maxQueueSize.load()), static_cast<int>(limitingInterval.load()),
             static_cast<int>(audioengineLimit.load()), static_cast<int>(transsdkLimit.load()),
             static_cast<int>(platformLimit.load()));
    putLog(LOG_RELEASE, LOG_MODULE_LOGCTRL, "ylogctrl", text, false);
}

uint32_t LiveEngineLogger::droppedCount(LogModule module) {
    MutexStackLock lock(limiterLock);
    auto it = droppedCounts.find(module);
    return it == droppedCounts.end() ? 0 : it->second;
}

void LiveEngineLogger::onThreadRun(uint32_t) {
    passCount.fetch_add(1);
    uint64_t target = pushedCount.load();
    while (writtenCount.load() < target) {
        if (isQuit()) return;
        if (!s_bLogging.load() && pendingCount() < 1000) break;
        ZQLogItem item;
        {
            MutexStackLock lock(queueLock);
            if (queue.empty()) break;
            item = queue.front();
        }
        if (!handOut(item)) {
            // A destination that fails (a file that will not open) is tried
            // again on the next tick; without one the line waits for one.
            if (callbackSet.load() != nullptr || !logDirEmpty.load()) return;
            break;
        }
        MutexStackLock lock(queueLock);
        queue.pop_front();
        writtenCount.fetch_add(1);
    }
}

bool LiveEngineLogger::handOut(const ZQLogItem& item) {
    const char* letter = levelText(item.level);
    {
        MutexStackLock lock(callbackLock);
        if (callback != nullptr) {
            std::string text = std::string(letter) + " " + item.text;
            callback(item.level, item.module, text.c_str());
            return true;
        }
    }
    return writeLine(item.time + letter + moduleName(item.module) + " " + item.text);
}

bool LiveEngineLogger::writeLine(const std::string& line) {
    MutexStackLock lock(fileLock);
    if (file == nullptr && !openFile()) return false;
    if (fileSize > kMaxFileSize) {
        fclose(file);
        file = nullptr;
        rotate();
        if (!openFile()) return false;
    }
    std::string out = line + "\n";
    if (fwrite(out.data(), 1, out.size(), file) != out.size() || fflush(file) != 0) {
        fclose(file);
        file = nullptr;
        return false;
    }
    fileSize += out.size();
    return true;
}

bool LiveEngineLogger::openFile() {
    if (logDir.empty()) return false;
    if (!isDirectory(logDir) && !mkdirIterative(logDir)) return false;
    std::string path = logDir + "/" + kFileName + kFileExt;
    // Descriptor-level open so the file is not inherited by children; the
    // mode is the ordinary one, the umask decides.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    file = fdopen(fd, "a");
    if (file == nullptr) {
        close(fd);
        return false;
    }
    struct stat st {};
    fileSize = fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    return true;
}

void LiveEngineLogger::rotate() {
    if (logDir.empty() || !isDirectory(logDir)) return;
    std::string current = logDir + "/" + kFileName + kFileExt;
    struct stat st {};
    if (stat(current.c_str(), &st) != 0) return;
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    strftime(stamp, sizeof(stamp), "%m-%d-%H-%M-%S", &local);
    std::string rotated = current + "-" + stamp + ".bak";
    if (rename(current.c_str(), rotated.c_str()) != 0) return;

    // Keep the three newest backups; backups sharing a second count as one.
    std::map<time_t, std::string> byTime;
    if (DIR* dir = opendir(logDir.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name.size() <= 9 || name.rfind(kFileName, 0) != 0 || name.compare(name.size() - 4, 4, ".bak") != 0)
                continue;
            std::string path = logDir + "/" + name;
            struct stat bst {};
            if (stat(path.c_str(), &bst) == 0) byTime[bst.st_mtime] = path;
        }
        closedir(dir);
    }
    while (byTime.size() > kKeptBackups) {
        unlink(byTime.begin()->second.c_str());
        byTime.erase(byTime.begin());
    }
}

void LiveEngineLogger::closeFile() {
    MutexStackLock lock(fileLock);
    if (file != nullptr) {
        fclose(file);
        file = nullptr;
    }
}

std::string LiveEngineLogger::getLogPath() {
    MutexStackLock lock(fileLock);
    return logDir + "/";
}

std::string LiveEngineLogger::getLogFileName() {
    MutexStackLock lock(fileLock);
    return logDir.empty() ? std::string() : logDir + "/" + kFileName + kFileExt;
}

void LiveEngineLogger::getFileList(std::list<std::string>& out) {
    MutexStackLock lock(fileLock);
    if (logDir.empty() || !isDirectory(logDir)) return;
    DIR* dir = opendir(logDir.c_str());
    if (dir == nullptr) return;
    while (dirent* entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
        std::string path = logDir + "/" + entry->d_name;
        struct stat st {};
        if (stat(path.c_str(), &st) == 0) out.push_back(path);
    }
    closedir(dir);
}
