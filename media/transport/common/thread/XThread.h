#pragma once

#include <pthread.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace mediaTrans {

// A named worker thread with a wake-up interval. Each pass waits in poll()
// on the thread's non-blocking wake-up pipe with the interval as time-out
// (none when the interval is 0); one byte written to the pipe wakes it early.
// The base never empties the pipe between passes: a subclass that keeps work
// pending leaves it full and runs again at once.
class XThread {
public:
    static constexpr int kDurationRanges = 16;
    static constexpr uint32_t kMonitorWindowMs = 32000;

    XThread(const char* name, uint32_t interval, bool checkJoin);
    virtual ~XThread();
    XThread(const XThread&) = delete;
    XThread& operator=(const XThread&) = delete;

    void startThread();
    void stopThread();
    void wakeUp();
    void resetWakeUpEvent();
    void resetInterval(unsigned int interval) { m_interval.store(interval); }
    uint32_t interval() const { return m_interval.load(); }

    // For tests and fuzz targets that step the passes themselves, on their
    // own thread and clock: while set, a start makes no thread (it counts
    // as running, with its start and stop work done by the caller) and a
    // pass runs when runPassForTesting is called. A fuzz target whose
    // inputs each make a stream started and joined its decode thread per
    // input, and the thread's passes fell at no fixed point of the input.
    static void setPassesByCallerForTesting(bool byCaller) { s_passesByCaller.store(byCaller); }
    // One pass of a thread started that way, as its loop runs it.
    void runPassForTesting();

    bool isThreadJoinSucc() const { return m_joinSucc.load(); }
    void setCheckThreadJoinStatus(bool check);
    bool isRunning() const { return !m_quit.load(); }
    const std::string& name() const { return m_name; }

    // Index of the pass-duration counter for a pass of ms milliseconds, and
    // the label printed for that counter.
    static int durationIndex(uint32_t ms);
    static const char* durationLabel(int index);

protected:
    virtual void loop();
    virtual void onThreadRun(unsigned int now) = 0;
    virtual void onCreate();
    virtual void onStop();

    // Self-monitoring after each pass; logs one summary per 32 s window.
    void recordPass(uint32_t endTick, uint32_t duration);
    uint32_t passesInWindow() const { return m_passes; }
    uint32_t durationCount(int index) const { return m_durations[index]; }

    static uint32_t nowTick();

private:
    static void* threadMain(void* self);
    void openPipe();
    bool writeWakeByte();
    void finishStop();

    static inline std::atomic<bool> s_passesByCaller{false};

    std::string m_name;
    std::atomic<uint32_t> m_interval;
    int m_pipe[2] = {-1, -1};
    std::atomic<bool> m_quit{true};
    pthread_t m_thread{};
    bool m_hasThread = false;
    bool m_byCaller = false;  // started with no thread of its own
    std::atomic<bool> m_checkJoin;
    std::atomic<bool> m_joinSucc{true};

    uint32_t m_lastPassEnd = 0;
    uint32_t m_windowStart = 0;
    uint32_t m_passes = 0;
    std::atomic<uint32_t> m_wakeCalls{0};
    uint32_t m_resetCalls = 0;
    uint32_t m_maxSleep = 0;
    uint32_t m_durations[kDurationRanges] = {};
};

// Wake-up pipes of threads that went, kept for the threads made after them
// (a fuzz target or bench making a stream, and so its decode thread, with
// every input: a pipe made and closed each time was four system calls). A
// pipe is kept emptied and handed out as a new one is, empty and
// non-blocking, so a thread cannot tell a kept pipe from a new one. One per
// process, like the packet pools: while there is none, every thread makes
// its own pipe and closes it.
class KeptWakeupPipes {
public:
    static constexpr size_t kMaxKept = 8;
    static inline std::atomic<KeptWakeupPipes*> m_pInstance{nullptr};

    KeptWakeupPipes() = default;
    ~KeptWakeupPipes();  // closes the pipes it keeps
    KeptWakeupPipes(const KeptWakeupPipes&) = delete;
    KeptWakeupPipes& operator=(const KeptWakeupPipes&) = delete;

    // A kept pipe into `fds`; false when there is none.
    static bool take(int (&fds)[2]);
    // Empties the pipe and keeps it; false when there is no store or it is
    // full, and the caller closes it.
    static bool give(int (&fds)[2]);
    size_t size();

private:
    std::mutex m_lock;
    std::vector<std::array<int, 2>> m_pipes;
};

}  // namespace mediaTrans
