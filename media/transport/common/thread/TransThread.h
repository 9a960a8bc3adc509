#pragma once

#include "media/transport/common/thread/XThread.h"

class ITransThreadHandler {
public:
    virtual ~ITransThreadHandler() = default;
    virtual void onTransStart() = 0;
    virtual void onTransRun(unsigned int now) = 0;
    virtual void onTransStop() = 0;
    // True when nothing is pending and the thread may sleep a full interval.
    virtual bool isTransAbleToSleep() = 0;
};

// The "transport" thread: calls its handler every 30 ms (at once again while
// the handler has work pending) and drives the timer pool at most every 50 ms.
class TransThread : public mediaTrans::XThread {
public:
    static constexpr uint32_t kInterval = 30;
    static constexpr uint32_t kTimerStep = 50;

    explicit TransThread(ITransThreadHandler* handler);
    ~TransThread() override;

    void stopTransThread();
    // The timer-pool step of a pass.
    void checkTimer(unsigned int now);
    uint32_t lastTimerTick() const { return m_lastTimerTick; }

protected:
    void onThreadRun(unsigned int now) override;
    void onCreate() override;
    void onStop() override;

private:
    ITransThreadHandler* m_handler;
    uint32_t m_lastTimerTick = 0;
};
