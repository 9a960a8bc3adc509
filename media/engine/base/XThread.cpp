#include "media/engine/base/XThread.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "media/engine/base/LiveEngineUtils.h"
#include "media/engine/base/PlatLog.h"

namespace {

constexpr uint32_t kRunUseThreshold[16] = {5, 10, 15, 20, 25, 30, 40, 50, 60, 70, 80, 100, 200, 500, 1000, 4294967295u};
constexpr const char* kTag = "ythread";
constexpr const char* kPerfTag = "yperf";
// How long a thread without a wake-up pipe sleeps between looks at its stop
// flag and its pending wake-up.
constexpr uint32_t kNoPipeSliceMs = 10;

uint32_t nowTick() { return static_cast<uint32_t>(LiveEngineUtils::getTickCount()); }

}  // namespace

XThread::XThread(const char* name, uint32_t intervalMs, bool urgent) : m_interval(intervalMs), m_bUrgent(urgent) {
    snprintf(m_name, sizeof(m_name), "%s", name == nullptr ? "" : name);
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    if (pthread_mutex_init(&m_mutex, &attr) != 0) {
        pthread_mutexattr_destroy(&attr);
        PlatLog(LOG_ERROR, LOG_MODULE_SDK, kTag, "thread(%s) failed to crease mutex", m_name);
        return;
    }
    pthread_mutexattr_destroy(&attr);
    m_hasMutex = true;
    if (pthread_cond_init(&m_cond, nullptr) != 0) {
        PlatLog(LOG_WARN, LOG_MODULE_SDK, kTag, "thread(%s) failed to crease condition", m_name);
    } else {
        m_hasCond = true;
    }
    if (pipe(m_wakeupPipe) != 0) {
        m_wakeupPipe[0] = m_wakeupPipe[1] = -1;
        PlatLog(LOG_WARN, LOG_MODULE_SDK, kTag, "thread(%s) pipe error", m_name);
    } else {
        for (int fd : m_wakeupPipe) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "thread(%s) %u %u construct", m_name, intervalMs, urgent ? 1u : 0u);
}

XThread::~XThread() {
    stopThread();
    if (m_hasCond) pthread_cond_destroy(&m_cond);
    if (m_hasMutex) pthread_mutex_destroy(&m_mutex);
    for (int fd : m_wakeupPipe) {
        if (fd >= 0) close(fd);
    }
}

void XThread::startThread() {
    if (!m_bQuit.load()) {
        PlatLog(LOG_WARN, LOG_MODULE_SDK, kTag, "failed to start thread, thread(%s) has been started", m_name);
        return;
    }
    m_bQuit.store(false);
    pthread_attr_t attr;
    bool haveAttr = false;
    if (m_bUrgent) {
        if (pthread_attr_init(&attr) != 0) {
            PlatLog(LOG_WARN, LOG_MODULE_SDK, kTag, "failed to call pthread_attr_init in thread(%s)", m_name);
        } else {
            haveAttr = true;
            if (pthread_attr_setschedpolicy(&attr, SCHED_RR) != 0) {
                PlatLog(LOG_WARN, LOG_MODULE_SDK, kTag, "failed to call pthread_attr_setschedpolicy in thread(%s)",
                        m_name);
            }
            sched_param param{};
            param.sched_priority = 6;
            if (pthread_attr_setschedparam(&attr, &param) != 0) {
                PlatLog(LOG_WARN, LOG_MODULE_SDK, kTag, "failed to call pthread_attr_setschedparam in thread(%s)",
                        m_name);
            }
        }
    }
    // The attributes leave the scheduling inherited, so the real-time
    // request asks for no privilege and cannot make the creation fail.
    const int err = pthread_create(&m_thread, haveAttr ? &attr : nullptr, &XThread::threadFunc, this);
    if (haveAttr) pthread_attr_destroy(&attr);
    if (err != 0) {
        m_hasThread = false;
        m_bQuit.store(true);
        PlatLog(LOG_ERROR, LOG_MODULE_SDK, kTag, "failed to createEngine thread(%s) %u", m_name,
                static_cast<uint32_t>(err));
        return;
    }
    m_hasThread = true;
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "start thread(%s) %s interval %u", m_name,
            m_bUrgent ? "urgent" : "unurgent", m_interval.load());
}

void XThread::stopThread() {
    if (m_bQuit.load()) return;
    m_bQuit.store(true);
    if (!m_hasThread) {
        PlatLog(LOG_ERROR, LOG_MODULE_SDK, kTag, "!!!bug thread(%s) handle is null when stop", m_name);
        return;
    }
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "stopping thread(%s)", m_name);
    wakeUp();
    pthread_join(m_thread, nullptr);
    m_hasThread = false;
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "thread(%s) stop successfully", m_name);
}

void XThread::wakeUp() {
    if (m_wakeupPipe[1] < 0) {
        // No pipe (its failure was logged when the thread was made): the
        // loop looks at this flag instead.
        m_pendingWakeUp.store(true);
    } else if (write(m_wakeupPipe[1], "a", 1) != 1) {
        PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "thread(%s) wakeup error %s", m_name, strerror(errno));
    }
    m_callWakeupCount.fetch_add(1, std::memory_order_relaxed);
}

void XThread::resetWakeUpEvent() {
    if (m_wakeupPipe[0] < 0) {
        m_pendingWakeUp.store(false);
        m_callResetWakeUpCount += 1;
        return;
    }
    char buffer[2048];
    ssize_t n = read(m_wakeupPipe[0], buffer, sizeof(buffer));
    if (n == 0 || (n < 0 && errno != EAGAIN)) {
        int err = n == 0 ? 0 : errno;
        PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "thread(%s) resetWakeUpEvent failed errCode %d info %s", m_name, err,
                strerror(err));
    }
    m_callResetWakeUpCount += 1;
}

void* XThread::threadFunc(void* arg) {
    if (arg != nullptr) {
        XThread* self = static_cast<XThread*>(arg);
        pthread_setname_np(pthread_self(), std::string(self->m_name).substr(0, 15).c_str());
        self->loop();
    }
    return arg;
}

void XThread::onCreate() {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "thread(%s) created %u", m_name, m_interval.load());
}

void XThread::onStop() { PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "exit thread(%s) %u", m_name, m_interval.load()); }

void XThread::loop() {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        PlatLog(LOG_WARN, LOG_MODULE_SDK, kTag, "failed to call pthread_attr_init in thread(%s)", m_name);
    } else {
        int policy = 0;
        sched_param param{};
        if (pthread_attr_getschedpolicy(&attr, &policy) != 0) {
            PlatLog(LOG_WARN, LOG_MODULE_SDK, kTag, "failed to call pthread_attr_getschedpolicy in thread(%s)", m_name);
        } else if (pthread_attr_getschedparam(&attr, &param) != 0) {
            PlatLog(LOG_WARN, LOG_MODULE_SDK, kTag, "failed to call pthread_attr_getschedparam in thread(%s)", m_name);
        } else {
            PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag,
                    "thread priority in thread(%s), policy %d minPriority %d maxPriority %d curPriority %u", m_name,
                    policy, sched_get_priority_min(policy), sched_get_priority_max(policy),
                    static_cast<uint32_t>(param.sched_priority));
        }
        pthread_attr_destroy(&attr);
    }
    onCreate();
    if (m_bUnconditional.load()) {
        unconditionalLoop();
    } else if (m_bUrgent) {
        urgentLoop();
    } else {
        timerLoop();
    }
    onStop();
    resetWakeUpEvent();
}

void XThread::unconditionalLoop() {
    while (!m_bQuit.load()) onThreadRun(nowTick());
}

// Without a wake-up pipe nothing could end a poll early, and with interval 0
// the thread would sleep for good, its stop never returning: it sleeps in
// short slices instead, until the interval ends, a wake-up is pending or it
// must stop. Answers whether a wake-up ended the wait.
bool XThread::waitWithoutPipe(uint32_t interval) {
    uint32_t begin = nowTick();
    while (!m_bQuit.load()) {
        if (m_pendingWakeUp.load()) return true;
        uint32_t slice = kNoPipeSliceMs;
        if (interval != 0) {
            uint32_t waited = nowTick() - begin;
            if (waited >= interval) return false;
            if (interval - waited < slice) slice = interval - waited;
        }
        usleep(slice * 1000);
    }
    return false;
}

void XThread::timerLoop() {
    while (!m_bQuit.load()) {
        uint32_t interval = m_interval.load();
        if (m_wakeupPipe[0] < 0) {
            if (waitWithoutPipe(interval)) resetWakeUpEvent();
        } else {
            // Waits on the wake-up pipe with poll, so the loop works whatever
            // the descriptor number.
            pollfd pfd{m_wakeupPipe[0], POLLIN, 0};
            int timeout = interval == 0 ? -1 : (interval > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(interval));
            int ready = poll(&pfd, 1, timeout);
            if (ready < 0) {
                PlatLog(LOG_WARN, LOG_MODULE_SDK, kTag, "thread(%s) onLoop select error %d", m_name, errno);
                usleep(20000);
                continue;
            }
            if (ready > 0 && (pfd.revents & POLLIN) != 0) resetWakeUpEvent();
        }
        if (m_bQuit.load()) break;
        uint32_t start = nowTick();
        if (interval != 0) checkPerformance(start);
        onThreadRun(start);
        uint32_t end = nowTick();
        m_lastRunEnd = end;
        monitorWakeupTimes(end, end - start);
    }
}

void XThread::urgentLoop() {
    while (!m_bQuit.load()) {
        if (m_hasMutex && m_hasCond) {
            timespec deadline = LiveEngineUtils::wallDeadlineAfter(m_interval.load());
            pthread_mutex_lock(&m_mutex);
            pthread_cond_timedwait(&m_cond, &m_mutex, &deadline);
            pthread_mutex_unlock(&m_mutex);
        }
        if (m_bQuit.load()) break;
        uint32_t start = nowTick();
        checkPerformance(start);
        onThreadRun(start);
        uint32_t end = nowTick();
        m_lastRunEnd = end;
        monitorWakeupTimes(end, end - start);
    }
}

void XThread::checkPerformance(uint32_t start) {
    if (m_lastRunEnd == 0) return;
    if (LiveEngineUtils::isBiggerUint32(m_lastRunEnd, start)) {
        PlatLog(LOG_INFO, LOG_MODULE_SDK, kPerfTag, "thread(%s) system time has been modified, last %u cur %u diff %u",
                m_name, m_lastRunEnd, start, m_lastRunEnd - start);
        return;
    }
    uint32_t gap = start - m_lastRunEnd;
    uint32_t interval = m_interval.load();
    if (gap > interval + 100) {
        PlatLog(LOG_WARN, LOG_MODULE_SDK, kPerfTag, "thread(%s) process spend too long %u %u", m_name, interval, gap);
    }
}

void XThread::monitorWakeupTimes(uint32_t end, uint32_t runUse) {
    m_wakeupCount += 1;
    for (int i = 0; i < 16; ++i) {
        if (kRunUseThreshold[i] >= runUse) {
            m_runUse[i] += 1;
            break;
        }
    }
    if (m_periodStart == 0) {
        m_periodStart = end;
        return;
    }
    if (LiveEngineUtils::isBiggerUint32(m_periodStart + 32000u, end)) return;
    std::string text;
    char item[40];
    for (int i = 0; i < 16; ++i) {
        snprintf(item, sizeof(item), " %d:%u", static_cast<int32_t>(kRunUseThreshold[i]), m_runUse[i]);
        text += item;
    }
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag,
            "thread(%s) in past %u ms, wakeup %u times callWakeupCount %u callResetWakeUpCount %u runUse(%s)", m_name,
            end - m_periodStart, m_wakeupCount, m_callWakeupCount.load(std::memory_order_relaxed),
            m_callResetWakeUpCount, text.c_str());
    m_periodStart = end;
    m_wakeupCount = 0;
    m_callWakeupCount.store(0, std::memory_order_relaxed);
    m_callResetWakeUpCount = 0;
    for (uint32_t& bucket : m_runUse) bucket = 0;
}

XTaskThread::XTaskThread(const char* name, uint32_t intervalMs, ITask* task)
    : XThread(name, intervalMs, false), m_pTask(task) {
    m_bUnconditional.store(intervalMs == 0);
}

void XTaskThread::onThreadRun(uint32_t now) {
    if (m_pTask == nullptr) {
        PlatLog(LOG_ERROR, LOG_MODULE_SDK, "ythread", "error!!!!!!!!");
        return;
    }
    m_pTask->onTaskRun(now);
}
