#include "media/transport/bridge/BridgeModule.h"

#include "media/transport/bridge/RequestPools.h"

void BridgeModule::create(IBridgeRequestHandler* handler, ITransEngineCallBack* callback) {
    if (instance() != nullptr) return;
    request_pools::create();
    setInstance(new BridgeModule(handler, callback));
}

void BridgeModule::release() {
    BridgeModule* b = instance();
    if (b == nullptr) return;
    setInstance(nullptr);
    delete b;
    request_pools::release();
}

BridgeModule::BridgeModule(IBridgeRequestHandler* handler, ITransEngineCallBack* callback)
    : m_handler(handler),
      m_invoke(new InvokeSDK(callback)),
      m_notify(new NotifyEvent(callback)),
      m_router(new BizEventHandler(handler)) {}

BridgeModule::~BridgeModule() {
    delete m_router;
    m_router = nullptr;
    delete m_notify;
    m_notify = nullptr;
    delete m_invoke;
    m_invoke = nullptr;
}

void BridgeModule::call(IMediaEvent* event) {
    if (event == nullptr || m_router == nullptr) return;
    m_router->handleCall(event);
}

void BridgeModule::onTransRun() {
    if (m_router != nullptr) m_router->onTransRun();
}

void BridgeModule::onTransStop() {
    if (m_router != nullptr) m_router->onTransStop();
}

void BridgeModule::onTaskRun() {
    if (m_router != nullptr) m_router->onTaskRun();
}

void BridgeModule::onTaskStop() {
    if (m_router != nullptr) m_router->onTaskStop();
}

void BridgeModule::onTimeout(uint32_t count, uint32_t now) {
    if (m_notify != nullptr) m_notify->notifyZQSdkTimeout(count, now);
}

bool BridgeModule::isTransAbleToSleep() { return m_router == nullptr || m_router->isRequestEmpty(); }
