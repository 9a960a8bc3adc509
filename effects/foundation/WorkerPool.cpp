#include "effects/foundation/WorkerPool.h"

#include <chrono>

#include "effects/foundation/Log.h"

namespace SaffraFilter {

struct WorkerPool::Private {
    WorkerPool* owner;
    ThreadTasks workers[2];
    Private(WorkerPool* o, ICallBackCaller* caller) : owner(o), workers{ThreadTasks(caller), ThreadTasks(caller)} {}
};

WorkerPool::WorkerPool(ICallBackCaller* caller) : d_(new Private(this, caller)) {}

WorkerPool::~WorkerPool() {
    // Worker 1 ends first, then worker 0 (members are destroyed in reverse).
    delete d_;
}

void WorkerPool::enqueue(TaskType type, std::function<void(void*)> callback, void* parameter,
                         std::function<void()> task, std::function<void()> cancel) {
    d_->workers[type == TaskType1 ? 1 : 0].enqueue(std::move(callback), parameter, std::move(task), std::move(cancel));
}

void WorkerPool::enqueue(TaskType type, std::function<void()> task, std::function<void()> cancel) {
    enqueue(
        type, [](void*) {}, nullptr, std::move(task), std::move(cancel));
}

void WorkerPool::stopTasks(TaskType type) { d_->workers[type == TaskType1 ? 1 : 0].clear(); }

void WorkerPool::sleep(int milliseconds) {
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

ThreadTasks::ThreadTasks(WorkerPool::ICallBackCaller* caller) : caller_(caller), thread_([this] { run(); }) {}

ThreadTasks::~ThreadTasks() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        cancelQueuedLocked();
    }
    condition_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void ThreadTasks::enqueue(std::function<void(void*)> callback, void* parameter, std::function<void()> task,
                          std::function<void()> cancel) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopped_) {
            _LogError("SaffraFilter", "already stop");
            return;
        }
        tasks_.push_back(std::move(task));
        callbacks_.push_back({std::move(callback), parameter});
        cancels_.push_back(std::move(cancel));
    }
    condition_.notify_one();
}

void ThreadTasks::cancelQueuedLocked() {
    for (auto& cancel : cancels_)
        if (cancel) cancel();
    tasks_.clear();
    callbacks_.clear();
    cancels_.clear();
}

void ThreadTasks::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelQueuedLocked();
}

void ThreadTasks::run() {
    for (;;) {
        std::function<void()> task;
        AsyncTaskCallBack done;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            condition_.wait(lock, [this] { return !tasks_.empty() || stopped_; });
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            done = std::move(callbacks_.front());
            tasks_.pop_front();
            callbacks_.pop_front();
            cancels_.pop_front();
        }
        if (task) task();
        if (caller_ != nullptr && done.callback) {
            auto callback = std::move(done.callback);
            void* parameter = done.parameter;
            caller_->performFunctionInCallerThread([callback, parameter] { callback(parameter); });
        }
    }
}

void* MutexCreate() { return new std::mutex; }
void MutexLock(void* handle) { static_cast<std::mutex*>(handle)->lock(); }
void MutexUnlock(void* handle) { static_cast<std::mutex*>(handle)->unlock(); }
void MutexDestroy(void* handle) { delete static_cast<std::mutex*>(handle); }

}  // namespace SaffraFilter
