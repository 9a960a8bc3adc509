#pragma once

#include <atomic>

class PlayModule;
class PublishModule;
class StatusHandler;

// The transport engine's face given to its handlers, through which they
// reach the play module, the publish module and the status handler at the
// moment of use, and control the worker intervals and the one-second tick.
// The running engine is also reachable as instance().
class ITransEngineExtend {
public:
    static ITransEngineExtend* instance() { return s_instance.load(std::memory_order_acquire); }
    static void setInstance(ITransEngineExtend* e) { s_instance.store(e, std::memory_order_release); }

    virtual ~ITransEngineExtend() = default;
    virtual PlayModule* playDelegate() = 0;
    virtual PublishModule* publishDelegate() = 0;
    virtual StatusHandler* statusHandler() = 0;
    virtual void slowerThreadsInterval() {}
    virtual void recoverThreadsInterval() {}
    virtual void startTimer() {}
    virtual void stopTimer() {}

private:
    static inline std::atomic<ITransEngineExtend*> s_instance{nullptr};
};
