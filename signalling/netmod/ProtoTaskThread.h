#pragma once
// The task thread of a network module: immediate, normal, delayed, start and
// exit tasks, all run under the module lock.
#include "signalling/netmod/CNetEvent.h"
#include "signalling/netmod/IBaseMod.h"
#include "signalling/netmod/MutexLock.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace BaseNetMod {

class INetMod;
class Log;
class IProtoPacket;

// Process-wide exit flag: set when the service core shuts down; the task, I/O
// and DNS loops end when they see it.
extern std::atomic<bool> gToExit;

class IProtoTask {
public:
    virtual ~IProtoTask() {}
    virtual void run() = 0;
    virtual void setRepeat(bool r) { m_repeat = r; }
    virtual bool getRepeat() const { return m_repeat; }
    virtual int getPriority() const { return m_priority; }
    virtual void post() = 0;
    virtual void post(uint32_t delayMs) = 0;
    virtual void remove() = 0;

protected:
    int m_priority = 1;
    bool m_repeat = false;
};

class ITaskThread {
public:
    virtual ~ITaskThread() {}
    virtual void post(IProtoTask* task) = 0;
    virtual void post(IProtoTask* task, uint32_t delayMs) = 0;
    virtual void remove(IProtoTask* task) = 0;
    virtual void stop() = 0;
    virtual void clear() = 0;
    virtual void start() = 0;
};

class ProtoTask : public IProtoTask {
public:
    ProtoTask(bool repeat, INetMod* mod) : m_mod(mod) { m_repeat = repeat; }
    void post() override;
    void post(uint32_t delayMs) override;
    void remove() override;
    void setPriority(int p) { m_priority = p; }

protected:
    INetMod* m_mod;
};

class ProtoDataTask : public ProtoTask {
public:
    ProtoDataTask(INetMod* mod, INetModOwner* mgr, IProtoPacket* pkt);
    ~ProtoDataTask() override;
    void run() override;

private:
    INetModOwner* m_mgr;
    IProtoPacket* m_pkt;
};

class ProtoNetTask : public ProtoTask {
public:
    ProtoNetTask(INetMod* mod, INetModOwner* mgr, const CNetEvent& evt);
    void run() override;

private:
    INetModOwner* m_mgr;
    CNetEvent m_evt;
};

// A task that runs a function once; handy for posting work onto the thread.
template <class F>
class FuncTask : public IProtoTask {
public:
    FuncTask(ITaskThread* t, F f, int priority = 1) : m_thread(t), m_f(std::move(f)) { m_priority = priority; }
    void run() override { m_f(); }
    void post() override { m_thread->post(this); }
    void post(uint32_t ms) override { m_thread->post(this, ms); }
    void remove() override { m_thread->remove(this); }

private:
    ITaskThread* m_thread;
    F m_f;
};
template <class F>
inline void postFunc(ITaskThread* t, F f, int priority = 0) {
    t->post(new FuncTask<F>(t, std::move(f), priority));
}

template <class T>
class ProtoTimer : public IProtoTask {
public:
    ProtoTimer(bool repeat, ITaskThread* thread) : m_thread(thread), m_lastRun(currentSystemTimeMs()) {
        m_repeat = repeat;
    }
    void init(T* target, void (T::*method)(), const std::string& name = std::string()) {
        m_target = target;
        m_method = method;
        m_name = name;
    }
    void run() override {
        if (m_target && m_method) (m_target->*m_method)();
        uint64_t now = currentSystemTimeMs();
        m_lastInterval = now - m_lastRun;
        m_lastRun = now;
    }
    void post() override { m_thread->post(this); }
    void post(uint32_t ms) override { m_thread->post(this, ms); }
    void remove() override { m_thread->remove(this); }
    const std::string& name() const { return m_name; }
    uint64_t lastInterval() const { return m_lastInterval; }

private:
    ITaskThread* m_thread;
    uint64_t m_lastRun;
    uint64_t m_lastInterval = 0;
    T* m_target = nullptr;
    void (T::*m_method)() = nullptr;
    std::string m_name;
};

// Runs everything on one thread: an immediate task wakes it through its pipe
// at once; normal and delayed tasks run on a tick of more than kTickMs, the
// thread waking at least every kWaitMs to look for them.
class ProtoTaskThreadImp : public ITaskThread {
public:
    static constexpr int kWaitMs = 50;
    static constexpr uint64_t kTickMs = 25;

    // owner may be null (the thread then uses a lock of its own).
    ProtoTaskThreadImp(Log* log, IBaseMod* owner);
    ~ProtoTaskThreadImp() override;
    void post(IProtoTask* task) override;
    void post(IProtoTask* task, uint32_t delayMs) override;
    // Cancels the task's delayed runs. Called from another thread while due
    // timers run, it waits for the scan to end (so the caller must not hold
    // anything a callback waits for).
    void remove(IProtoTask* task) override;
    void stop() override;
    void clear() override;
    void start() override;

    bool isStarted() const { return m_started.load() == 1; }
    bool onThread() const { return std::this_thread::get_id() == m_threadId.load(); }
    size_t delayedCount();
    // Whether a wake byte waits in the pipe (for tests: only immediate posts
    // write one).
    bool wakeSignalled() const;
    // How many wake bytes the pipe holds before a write fails (0 without it).
    long wakePipeCapacity() const;

private:
    struct TaskContext {
        IProtoTask* task;
        uint64_t postTime;
        uint64_t delay;
        bool removed;
    };
    void loop();
    void wake();
    void drainWake();
    void onHighTasks();
    void onTasks();
    void onDelayTasks();
    void cancelLocked(IProtoTask* task);
    MutexLock* ownerLock();

    IBaseMod* m_owner;
    Log* m_log;
    AdaptLock m_pendingLock, m_delayLock, m_highLock, m_startExitLock;
    MutexLock m_ownLock;
    std::thread m_thread;
    std::atomic<std::thread::id> m_threadId{};
    std::vector<IProtoTask*> m_pending;
    std::deque<IProtoTask*> m_high;
    std::deque<IProtoTask*> m_work;
    std::deque<IProtoTask*> m_exit;
    std::deque<IProtoTask*> m_startQ;
    std::vector<TaskContext> m_delayed;
    uint64_t m_delayedGen = 0;  // bumped by clear(): a scan in progress stops
    std::atomic<bool> m_stop{false};
    int m_pipe[2] = {-1, -1};
    uint64_t m_tickCount = 0;
    uint64_t m_lastTick = 0;
    std::atomic<int> m_started{0};
};

}  // namespace BaseNetMod
