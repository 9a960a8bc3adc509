#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

// A named worker thread that calls onThreadRun once per wake-up: the end of
// its interval or an explicit wakeUp (timer mode; interval 0 waits for wakeUp
// only), back to back (unconditional mode), or once per interval under
// real-time scheduling (urgent mode). It measures how long runs take and how
// late they start and logs a summary every 32 seconds.
class XThread {
public:
    XThread(const char* name, uint32_t intervalMs, bool urgent);
    virtual ~XThread();
    XThread(const XThread&) = delete;
    XThread& operator=(const XThread&) = delete;

    void startThread();
    void stopThread();
    void wakeUp();
    bool isQuit() const { return m_bQuit.load(); }
    void resetInterval(uint32_t ms) { m_interval.store(ms); }
    const char* name() const { return m_name; }

    static void* threadFunc(void* arg);

protected:
    virtual void loop();
    virtual void onThreadRun(uint32_t now) = 0;
    virtual void onCreate();
    virtual void onStop();

    std::atomic<bool> m_bUnconditional{false};

private:
    void timerLoop();
    void urgentLoop();
    void unconditionalLoop();
    void checkPerformance(uint32_t start);
    void monitorWakeupTimes(uint32_t end, uint32_t runUse);
    void resetWakeUpEvent();
    bool waitWithoutPipe(uint32_t interval);

    std::atomic<uint32_t> m_interval;
    uint32_t m_lastRunEnd = 0;
    uint32_t m_periodStart = 0;
    uint32_t m_wakeupCount = 0;
    std::atomic<uint32_t> m_callWakeupCount{0};
    uint32_t m_callResetWakeUpCount = 0;
    uint32_t m_runUse[16] = {};
    char m_name[100] = {};
    int m_wakeupPipe[2] = {-1, -1};
    // Stands for the pipe's byte when no pipe could be made.
    std::atomic<bool> m_pendingWakeUp{false};
    std::atomic<bool> m_bQuit{true};
    bool m_bUrgent;
    pthread_t m_thread{};
    bool m_hasThread = false;
    pthread_cond_t m_cond;
    pthread_mutex_t m_mutex;
    bool m_hasMutex = false;
    bool m_hasCond = false;
};

class ITask {
public:
    virtual ~ITask() = default;
    virtual void onTaskRun(uint32_t now) = 0;
};

// A worker thread running a task; with interval 0 the task runs in a loop
// without waiting (the task blocks by itself).
class XTaskThread : public XThread {
public:
    XTaskThread(const char* name, uint32_t intervalMs, ITask* task);

protected:
    void onThreadRun(uint32_t now) override;

private:
    ITask* m_pTask;
};
