#include "media/transport/common/thread/TaskThread.h"

#include "media/transport/common/log/Logger.h"

TaskThread::TaskThread(ITaskThreadHandler* handler) : XThread("mediaTask", kInterval, false), m_handler(handler) {}

TaskThread::~TaskThread() {
    Logger::m_instance.logger(2, "%s TaskThread::stop", "[thread]");
    stopThread();
    if (m_handler != nullptr) m_handler->onTaskStop();
    m_handler = nullptr;
}

void TaskThread::stopTaskThread() {
    Logger::m_instance.logger(2, "%s TaskThread::stop", "[thread]");
    stopThread();
    if (m_handler != nullptr) m_handler->onTaskStop();
}

void TaskThread::onCreate() {
    Logger::m_instance.logger(10, "%s mediaTask thread onCreate", "[thread]");
    if (m_handler != nullptr) m_handler->onTaskStart();
}

void TaskThread::onThreadRun(unsigned int now) {
    if (m_handler != nullptr) m_handler->onTaskRun(now);
    resetWakeUpEvent();
}
