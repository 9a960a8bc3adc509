#pragma once

#include <atomic>
#include <cstdint>
#include <deque>

#include "media/engine/base/MediaMutex.h"
#include "media/engine/base/XThread.h"
#include "media/engine/callback/ILiveEngineCallBackEventHandler.h"
#include "media/transport/bridge/MediaEvent.h"

// The transport's callback into the media engine. Notifications are copied
// and queued on the transport's threads and delivered oldest first on the
// "SDKCallBack" thread; questions pass straight through on the caller's
// thread. Events still queued when the thread stops stay queued and go out
// in the first cycle after the next start; the queue is emptied only when
// the instance goes.
class LiveEngineEventCallBacker : public XThread, public ITransEngineCallBack {
public:
    static constexpr uint32_t kIdleInterval = 120000;
    static constexpr uint32_t kActiveInterval = 100;

    static LiveEngineEventCallBacker* instance();
    static void releaseLiveEngineEventCallBacker();

    ~LiveEngineEventCallBacker() override;

    void setZQCallBackEventHandler(ILiveEngineCallBackEventHandler* handler) { m_handler.store(handler); }
    void setRuntimeInfoNotifier(ILiveEngineRuntimeInfoNotifier* notifier) { m_runtimeNotifier.store(notifier); }
    void active();
    void deActive();

    int32_t notify(IMediaEvent* event) override;
    int32_t invoke(IMediaEvent* event) override;

    size_t queuedCount();

protected:
    void onThreadRun(uint32_t now) override;

private:
    LiveEngineEventCallBacker();
    void releaseQueued();

    MediaMutex m_queueLock;
    std::atomic<ILiveEngineCallBackEventHandler*> m_handler{nullptr};
    std::atomic<ILiveEngineRuntimeInfoNotifier*> m_runtimeNotifier{nullptr};
    std::deque<IMediaEvent*> m_queue;
};
