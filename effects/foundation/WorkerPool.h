#pragma once
// Background workers of an effects context: one thread per task type, each
// running its jobs strictly in order. A job's completion is not run by the
// pool: it is handed to the owner's ICallBackCaller, which runs it on the
// owner's (rendering) thread.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace SaffraFilter {

class ThreadTasks;

class WorkerPool {
public:
    enum TaskType { TaskType0 = 0, TaskType1 = 1 };

    class ICallBackCaller {
    public:
        virtual ~ICallBackCaller() = default;
        // Must accept the function and run it later on the owner's thread.
        virtual void performFunctionInCallerThread(std::function<void()> function) = 0;
    };

    explicit WorkerPool(ICallBackCaller* caller);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void enqueue(TaskType type, std::function<void(void*)> callback, void* parameter, std::function<void()> task,
                 std::function<void()> cancel);
    void enqueue(TaskType type, std::function<void()> task, std::function<void()> cancel);
    void stopTasks(TaskType type);
    static void sleep(int milliseconds);

private:
    struct Private;
    Private* d_;
};

class ThreadTasks {
public:
    struct AsyncTaskCallBack {
        std::function<void(void*)> callback;
        void* parameter = nullptr;
    };

    explicit ThreadTasks(WorkerPool::ICallBackCaller* caller = nullptr);
    ~ThreadTasks();
    ThreadTasks(const ThreadTasks&) = delete;
    ThreadTasks& operator=(const ThreadTasks&) = delete;

    void enqueue(std::function<void(void*)> callback, void* parameter, std::function<void()> task,
                 std::function<void()> cancel);
    // Cancels every queued job (oldest first); a running job is not affected.
    void clear();

private:
    void run();
    void cancelQueuedLocked();

    WorkerPool::ICallBackCaller* caller_;
    std::deque<std::function<void()>> tasks_;
    std::deque<AsyncTaskCallBack> callbacks_;
    std::deque<std::function<void()>> cancels_;
    std::mutex mutex_;
    std::condition_variable condition_;
    bool stopped_ = false;
    std::thread thread_;  // last: starts after the queues exist
};

// A plain non-recursive mutex.
class CriticalSection {
public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    bool trylock() { return mutex_.try_lock(); }

private:
    std::mutex mutex_;
};

// Opaque mutex handles for the engine's shared caches.
void* MutexCreate();
void MutexLock(void* handle);
void MutexUnlock(void* handle);
void MutexDestroy(void* handle);

}  // namespace SaffraFilter
