#include "media/transport/common/thread/TransThread.h"

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/timer/TimerPool.h"

TransThread::TransThread(ITransThreadHandler* handler) : XThread("transport", kInterval, false), m_handler(handler) {}

TransThread::~TransThread() {
    stopThread();
    m_handler = nullptr;
    Logger::m_instance.logger(10, "end of TransThread destruction");
}

void TransThread::stopTransThread() {
    Logger::m_instance.logger(10, "%s exit transport thread", "[thread]");
    stopThread();
}

void TransThread::onCreate() {
    Logger::m_instance.logger(10, "%s transport thread created", "[thread]");
    if (m_handler != nullptr) m_handler->onTransStart();
}

void TransThread::onStop() {
    if (m_handler != nullptr) m_handler->onTransStop();
}

void TransThread::onThreadRun(unsigned int now) {
    if (m_handler != nullptr) {
        m_handler->onTransRun(now);
        if (m_handler->isTransAbleToSleep()) resetWakeUpEvent();
    } else {
        resetWakeUpEvent();
    }
    checkTimer(now);
}

void TransThread::checkTimer(unsigned int now) {
    if (m_lastTimerTick == 0) {
        m_lastTimerTick = now;
        return;
    }
    if (now == m_lastTimerTick) return;
    if (static_cast<uint32_t>(now - m_lastTimerTick - kTimerStep) <= 0x7FFFFFCCu) {
        if (TimerPool* pool = TimerPool::instance()) pool->onTimeout(now);
        m_lastTimerTick = now;
    }
}
