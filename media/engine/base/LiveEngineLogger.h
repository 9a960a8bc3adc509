#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <list>
#include <map>
#include <string>

#include "media/engine/base/LiveEngineLogConfig.h"
#include "media/engine/base/MediaMutex.h"
#include "media/engine/base/PlatLog.h"
#include "media/engine/base/XThread.h"

using LiveEngineLogCallback = void (*)(LogLevel level, LogModule module, const char* text);

class ILiveEngineLogger {
public:
    static ILiveEngineLogger* instance();

    virtual void setLogInfo(bool logging, LogLevel level, const char* directory, LiveEngineLogCallback callback) = 0;
    virtual void putLog(LogLevel level, LogModule module, const char* tag, const char* message, bool raw) = 0;
    virtual ~ILiveEngineLogger() = default;
};

struct ZQLogItem {
    LogLevel level;
    LogModule module;
    std::string time;
    std::string text;
};

// The media engine log: producers on any thread queue lines (bounded, and
// rate-limited per module once a remote policy has arrived); its own thread
// hands them once a second to the application's callback or to
// "LiveEngine.txt" in the chosen directory, rotated above 5 MiB with the
// three newest rotated files kept. A queued line waits for the next pass.
class LiveEngineLogger : public ILiveEngineLogger, public XThread {
public:
    static LiveEngineLogger* instance();
    ~LiveEngineLogger() override;

    void setLogInfo(bool logging, LogLevel level, const char* directory, LiveEngineLogCallback callback) override;
    void putLog(LogLevel level, LogModule module, const char* tag, const char* message, bool raw) override;

    void setNimboConfig(const LiveEngineLogConfig& config);
    std::string getLogPath();
    std::string getLogFileName();
    void getFileList(std::list<std::string>& out);

    // Passes its thread has made (diagnostics, tests).
    uint64_t passes() const { return passCount.load(); }
    // Lines queued and not handed out yet.
    uint64_t pendingCount() const { return pushedCount.load() - writtenCount.load(); }
    // Lines of a module dropped by the limiter since its last report.
    uint32_t droppedCount(LogModule module);

    static std::atomic<bool> s_bReady;
    static std::atomic<bool> s_bLogging;
    static std::atomic<int> s_level;
    static std::atomic<uint32_t> s_count;
    static std::atomic<bool> s_bUseDefaultConfig;

    static const char* levelText(int level);
    static const char* moduleName(int module);

protected:
    void onThreadRun(uint32_t now) override;
    void onCreate() override;
    void onStop() override;

private:
    LiveEngineLogger();
    static constexpr uint32_t kInterval = 1000;
    bool isLogDropped(LogLevel level, LogModule module);
    bool handOut(const ZQLogItem& item);
    bool writeLine(const std::string& line);
    bool openFile();
    void rotate();
    void closeFile();

    FILE* file = nullptr;
    std::string logDir;
    LiveEngineLogCallback callback = nullptr;
    MediaMutex callbackLock;
    std::deque<ZQLogItem> queue;
    MediaMutex queueLock;
    std::atomic<uint64_t> pushedCount{0};
    std::atomic<uint64_t> writtenCount{0};
    std::atomic<uint64_t> passCount{0};
    MediaMutex limiterLock;
    uint32_t limitStartTick = 0;
    std::atomic<uint32_t> freelyWriteLogCount{0};
    std::atomic<uint32_t> maxQueueSize{5000};
    std::atomic<uint32_t> limitingInterval{1000};
    std::atomic<uint32_t> audioengineLimit{5};
    std::atomic<uint32_t> transsdkLimit{5};
    std::atomic<uint32_t> platformLimit{5};
    std::map<int, uint32_t> limitCounts;
    std::map<int, uint32_t> droppedCounts;
    uint64_t fileSize = 0;
    MediaMutex fileLock;
    std::atomic<LiveEngineLogCallback> callbackSet{nullptr};
    std::atomic<bool> logDirEmpty{true};
};

// Creates every missing directory of the path (mode 0755), top down.
bool mkdirIterative(const std::string& path);
