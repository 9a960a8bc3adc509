#pragma once

#include <atomic>
#include <cstdint>

#include "media/transport/bridge/BizEventHandler.h"
#include "media/transport/bridge/InvokeSDK.h"
#include "media/transport/bridge/MediaEvent.h"
#include "media/transport/bridge/NotifyEvent.h"

// The one door between the media engine and the transport: request events
// come in through call(); notifications (notify()) and synchronous questions
// (invoke()) go out. Every transport module reaches it as
// BridgeModule::instance().
class BridgeModule {
public:
    static void create(IBridgeRequestHandler* handler, ITransEngineCallBack* callback);
    static void release();
    static BridgeModule* instance() { return s_instance.load(std::memory_order_acquire); }
    // Tests install their own bridge (null clears it; nothing is freed).
    static void setInstance(BridgeModule* bridge) { s_instance.store(bridge, std::memory_order_release); }

    BridgeModule(IBridgeRequestHandler* handler, ITransEngineCallBack* callback);
    virtual ~BridgeModule();
    BridgeModule(const BridgeModule&) = delete;
    BridgeModule& operator=(const BridgeModule&) = delete;

    virtual void call(IMediaEvent* event);
    virtual InvokeSDK* invoke() { return m_invoke; }
    virtual NotifyEvent* notify() { return m_notify; }
    virtual void onTransRun();
    virtual void onTransStop();
    virtual void onTaskRun();
    virtual void onTaskStop();
    virtual void onTimeout(uint32_t count, uint32_t now);
    virtual bool isTransAbleToSleep();

    BizEventHandler* router() { return m_router; }
    IBridgeRequestHandler* requestHandler() const { return m_handler; }

private:
    IBridgeRequestHandler* m_handler;
    InvokeSDK* m_invoke;
    NotifyEvent* m_notify;
    BizEventHandler* m_router;
    static inline std::atomic<BridgeModule*> s_instance{nullptr};
};
