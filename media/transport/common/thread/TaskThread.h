#pragma once

#include "media/transport/common/thread/XThread.h"

class ITaskThreadHandler {
public:
    virtual ~ITaskThreadHandler() = default;
    virtual void onTaskStart() = 0;
    virtual void onTaskRun(unsigned int now) = 0;
    virtual void onTaskStop() = 0;
};

// The "mediaTask" thread: calls its handler every 10 ms and empties its
// wake-up pipe after every pass.
class TaskThread : public mediaTrans::XThread {
public:
    static constexpr uint32_t kInterval = 10;

    explicit TaskThread(ITaskThreadHandler* handler);
    ~TaskThread() override;

    // Stops the thread, then calls onTaskStop on the caller's thread.
    void stopTaskThread();

protected:
    void onThreadRun(unsigned int now) override;
    void onCreate() override;

private:
    ITaskThreadHandler* m_handler;
};
