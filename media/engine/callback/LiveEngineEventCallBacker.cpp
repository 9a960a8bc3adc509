#include "media/engine/callback/LiveEngineEventCallBacker.h"

#include <mutex>

#include "media/engine/base/PlatLog.h"

namespace {
std::mutex g_instanceMutex;
LiveEngineEventCallBacker* g_instance = nullptr;
}  // namespace

LiveEngineEventCallBacker* LiveEngineEventCallBacker::instance() {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (g_instance == nullptr) g_instance = new LiveEngineEventCallBacker();
    return g_instance;
}

void LiveEngineEventCallBacker::releaseLiveEngineEventCallBacker() {
    LiveEngineEventCallBacker* old = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_instanceMutex);
        old = g_instance;
        g_instance = nullptr;
    }
    delete old;
}

LiveEngineEventCallBacker::LiveEngineEventCallBacker() : XThread("SDKCallBack", kIdleInterval, false) {}

LiveEngineEventCallBacker::~LiveEngineEventCallBacker() {
    stopThread();
    releaseQueued();
}

void LiveEngineEventCallBacker::active() {
    resetInterval(kActiveInterval);
    wakeUp();
}

void LiveEngineEventCallBacker::deActive() { resetInterval(kIdleInterval); }

int32_t LiveEngineEventCallBacker::notify(IMediaEvent* event) {
    if (m_handler.load() == nullptr || event == nullptr) return 0;
    IMediaEvent* copy = event->createDup();
    if (copy == nullptr) return -1;
    size_t size = 0;
    {
        MutexStackLock lock(m_queueLock);
        m_queue.push_back(copy);
        size = m_queue.size();
    }
    if (size == 1) wakeUp();
    return 0;
}

int32_t LiveEngineEventCallBacker::invoke(IMediaEvent* event) {
    ILiveEngineCallBackEventHandler* handler = m_handler.load();
    return handler == nullptr ? -1 : handler->onTransInvokeSdk(event);
}

size_t LiveEngineEventCallBacker::queuedCount() {
    MutexStackLock lock(m_queueLock);
    return m_queue.size();
}

void LiveEngineEventCallBacker::onThreadRun(uint32_t now) {
    std::deque<IMediaEvent*> taken;
    {
        MutexStackLock lock(m_queueLock);
        taken.swap(m_queue);
    }
    for (IMediaEvent* event : taken) {
        if (ILiveEngineCallBackEventHandler* handler = m_handler.load()) handler->onTransEvent(event);
        event->deleteDup();
    }
    if (ILiveEngineRuntimeInfoNotifier* notifier = m_runtimeNotifier.load()) notifier->notifyStreamRuntimeInfo(now);
}

void LiveEngineEventCallBacker::releaseQueued() {
    std::deque<IMediaEvent*> left;
    {
        MutexStackLock lock(m_queueLock);
        left.swap(m_queue);
    }
    if (!left.empty()) {
        PlatLog(LOG_INFO, LOG_MODULE_SDK, "ysdk$$", "SDKCallBack released %u undelivered events",
                static_cast<uint32_t>(left.size()));
    }
    for (IMediaEvent* event : left) event->deleteDup();
}
