#include "media/transport/common/thread/XThread.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/type/StrStream.h"
#include "media/transport/common/utils/TimeUtils.h"

namespace mediaTrans {

namespace {

struct Range {
    uint32_t upTo;
    const char* label;
};
// Upper bounds (inclusive) of the pass-duration counters and their labels.
constexpr Range kRanges[XThread::kDurationRanges] = {
    {5, "5"},   {10, "10"}, {15, "15"}, {20, "20"},   {25, "25"},   {30, "30"},   {40, "40"},     {50, "50"},
    {60, "60"}, {70, "70"}, {80, "80"}, {100, "100"}, {200, "200"}, {500, "500"}, {1000, "1000"}, {0xFFFFFFFFu, "-1"},
};

}  // namespace

XThread::XThread(const char* name, uint32_t interval, bool checkJoin)
    : m_name(name != nullptr ? std::string(name).substr(0, 100) : std::string()),
      m_interval(interval),
      m_checkJoin(checkJoin) {
    if (!KeptWakeupPipes::take(m_pipe)) openPipe();
    Logger::m_instance.logger(2, "%s %s %x thread %u %u construct", "[thread]", m_name.c_str(),
                              static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)), interval, 0u);
}

XThread::~XThread() {
    stopThread();
    if (m_pipe[0] >= 0 && m_pipe[1] >= 0 && KeptWakeupPipes::give(m_pipe)) m_pipe[0] = m_pipe[1] = -1;
    for (int& fd : m_pipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

void XThread::openPipe() {
    if (::pipe(m_pipe) != 0) {
        m_pipe[0] = m_pipe[1] = -1;
        Logger::m_instance.logger(10, "%s %s thread pipe error", "[thread]", m_name.c_str());
    } else {
        for (int fd : m_pipe) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
}

KeptWakeupPipes::~KeptWakeupPipes() {
    for (auto& p : m_pipes)
        for (int fd : p) ::close(fd);
}

bool KeptWakeupPipes::take(int (&fds)[2]) {
    KeptWakeupPipes* kept = m_pInstance.load();
    if (kept == nullptr) return false;
    std::lock_guard<std::mutex> g(kept->m_lock);
    if (kept->m_pipes.empty()) return false;
    fds[0] = kept->m_pipes.back()[0];
    fds[1] = kept->m_pipes.back()[1];
    kept->m_pipes.pop_back();
    return true;
}

bool KeptWakeupPipes::give(int (&fds)[2]) {
    KeptWakeupPipes* kept = m_pInstance.load();
    if (kept == nullptr) return false;
    {
        std::lock_guard<std::mutex> g(kept->m_lock);
        if (kept->m_pipes.size() >= kMaxKept) return false;
    }
    // What its thread left unread goes: the next thread starts with none.
    char buf[512];
    while (::read(fds[0], buf, sizeof buf) > 0) {}
    std::lock_guard<std::mutex> g(kept->m_lock);
    if (kept->m_pipes.size() >= kMaxKept) return false;
    kept->m_pipes.push_back({fds[0], fds[1]});
    return true;
}

size_t KeptWakeupPipes::size() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_pipes.size();
}

uint32_t XThread::nowTick() {
    TimeUtils* t = TimeUtils::instance();
    return t != nullptr ? t->getTickCount() : TimeUtils::readTick();
}

int XThread::durationIndex(uint32_t ms) {
    for (int i = 0; i < kDurationRanges; ++i)
        if (ms <= kRanges[i].upTo) return i;
    return kDurationRanges - 1;
}

const char* XThread::durationLabel(int index) {
    return index >= 0 && index < kDurationRanges ? kRanges[index].label : "";
}

void XThread::setCheckThreadJoinStatus(bool check) {
    m_checkJoin.store(check);
    if (!check) m_joinSucc.store(true);
}

void XThread::startThread() {
    if (!m_quit.load()) {
        Logger::m_instance.logger(2, "%s failed to start thread, %s thread has been started", "[thread]",
                                  m_name.c_str());
        return;
    }
    m_quit.store(false);
    if (s_passesByCaller.load()) {
        m_byCaller = true;
        onCreate();
        return;
    }
    int rc = ::pthread_create(&m_thread, nullptr, &XThread::threadMain, this);
    if (rc != 0) {
        m_hasThread = false;
        m_quit.store(true);
        Logger::m_instance.logger(10, "%s failed to create %s thread %u", "[thread]", m_name.c_str(),
                                  static_cast<unsigned>(rc));
        return;
    }
    m_hasThread = true;
    Logger::m_instance.logger(10, "%s start %s thread %s interval %u", "[thread]", m_name.c_str(), "unurgent",
                              m_interval.load());
}

bool XThread::writeWakeByte() {
    m_wakeCalls.fetch_add(1);
    // Without a pipe the write fails too, and says so like any other failure.
    const char a = 'a';
    if (::write(m_pipe[1], &a, 1) != 1) {
        int err = errno;
        Logger::m_instance.logger(2, "%s %s thread wakeup error %s", "[thread]", m_name.c_str(), std::strerror(err));
        return false;
    }
    return true;
}

void XThread::wakeUp() { writeWakeByte(); }

void XThread::resetWakeUpEvent() {
    ++m_resetCalls;
    char buf[2048];
    ssize_t n = ::read(m_pipe[0], buf, sizeof(buf));
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        int err = errno;
        Logger::m_instance.logger(2, "%s %s thread resetWakeUpEvent failed errCode %d info %s", "[thread]",
                                  m_name.c_str(), err, std::strerror(err));
    }
}

void XThread::stopThread() {
    if (m_quit.load()) return;
    // The join status drops to 0 before the thread is told to quit: the thread
    // raises it again on its way out, and doing it the other way round lets a
    // fast-exiting thread raise it first and leaves it at 0 for good.
    if (m_hasThread && m_checkJoin.load() && m_joinSucc.load()) {
        Logger::m_instance.logger(10, "%s set thread join status from %hhu to %hhu in %s thread", "[threadJoin]",
                                  static_cast<unsigned char>(1), static_cast<unsigned char>(0), m_name.c_str());
        m_joinSucc.store(false);
    }
    m_quit.store(true);
    if (m_byCaller) {
        m_byCaller = false;
        finishStop();
        return;
    }
    if (!m_hasThread) {
        Logger::m_instance.logger(2, "%s !!!bug %s thread handle is null when stop", "[thread]", m_name.c_str());
        return;
    }
    Logger::m_instance.logger(10, "%s stop %s thread", "[thread]", m_name.c_str());
    writeWakeByte();
    ::pthread_join(m_thread, nullptr);
    m_hasThread = false;
    Logger::m_instance.logger(10, "%s %s thread stop successfully", "[thread]", m_name.c_str());
}

void* XThread::threadMain(void* self) {
    static_cast<XThread*>(self)->loop();
    return nullptr;
}

void XThread::onCreate() {
    Logger::m_instance.logger(10, "%s %s thread created %u", "[thread]", m_name.c_str(), m_interval.load());
}

void XThread::onStop() {
    Logger::m_instance.logger(10, "%s exit %s thread %u", "[thread]", m_name.c_str(), m_interval.load());
}

void XThread::loop() {
    pthread_attr_t attr;
    if (::pthread_attr_init(&attr) != 0) {
        Logger::m_instance.logger(2, "%s failed to call pthread_attr_init in %s thread", "[thread]", m_name.c_str());
    } else {
        int policy = 0;
        sched_param param{};
        if (::pthread_attr_getschedpolicy(&attr, &policy) != 0) {
            Logger::m_instance.logger(2, "%s failed to call pthread_attr_getschedpolicy in %s thread", "[thread]",
                                      m_name.c_str());
        } else if (::pthread_attr_getschedparam(&attr, &param) != 0) {
            Logger::m_instance.logger(2, "%s failed to call pthread_attr_getschedparam in %s thread", "[thread]",
                                      m_name.c_str());
        } else {
            Logger::m_instance.logger(
                2, "%s show thread priority in %s thread, policy %d minPriority %d maxPriority %d curPriority %u",
                "[thread]", m_name.c_str(), policy, sched_get_priority_min(policy), sched_get_priority_max(policy),
                static_cast<unsigned>(param.sched_priority));
        }
        ::pthread_attr_destroy(&attr);
    }
    std::string label = ("ZQM_trans" + m_name.substr(0, 6)).substr(0, 15);
    ::pthread_setname_np(::pthread_self(), label.c_str());
    Logger::m_instance.logger(2, "%s create a Thread name:%s", "[thread]", label.c_str());

    onCreate();
    while (!m_quit.load()) {
        // poll has no limit on descriptor numbers: the pipe is watched even
        // when the process holds more than FD_SETSIZE descriptors.
        pollfd wake{m_pipe[0], POLLIN, 0};
        uint32_t interval = m_interval.load();
        int timeout = interval == 0 ? -1 : static_cast<int>(std::min<uint32_t>(interval, INT_MAX));
        int rc = ::poll(&wake, m_pipe[0] >= 0 ? 1 : 0, timeout);
        if (rc < 0) {
            Logger::m_instance.logger(2, "%s %s thread onLoop select error %d", "[thread]", m_name.c_str(), errno);
            ::usleep(20000);
            continue;
        }
        if (m_quit.load()) break;
        uint32_t now = nowTick();
        if (interval != 0 && m_lastPassEnd != 0) {
            if (TimeUtils::isAtOrAfter(now, m_lastPassEnd)) {
                uint32_t slept = now - m_lastPassEnd;
                if (slept > m_maxSleep) m_maxSleep = slept;
            } else {
                Logger::m_instance.logger(2, "%s %s thread system time has been modified, last %u cur %u diff %u",
                                          "[perf]", m_name.c_str(), m_lastPassEnd, now, m_lastPassEnd - now);
            }
        }
        onThreadRun(now);
        uint32_t end = nowTick();
        m_lastPassEnd = end;
        recordPass(end, end - now);
        if (m_quit.load()) break;
    }
    finishStop();
}

void XThread::runPassForTesting() {
    if (!m_byCaller || m_quit.load()) return;
    uint32_t now = nowTick();
    onThreadRun(now);
    uint32_t end = nowTick();
    m_lastPassEnd = end;
    recordPass(end, end - now);
}

void XThread::finishStop() {
    onStop();
    resetWakeUpEvent();
    if (m_checkJoin.load() && !m_joinSucc.load()) {
        Logger::m_instance.logger(10, "%s set thread join status from %hhu to %hhu in %s thread", "[threadJoin]",
                                  static_cast<unsigned char>(0), static_cast<unsigned char>(1), m_name.c_str());
        m_joinSucc.store(true);
    }
}

void XThread::recordPass(uint32_t endTick, uint32_t duration) {
    ++m_passes;
    ++m_durations[durationIndex(duration)];
    if (m_windowStart == 0) {
        m_windowStart = endTick;
        return;
    }
    uint32_t window = endTick - m_windowStart;
    if (window >= kMonitorWindowMs && window < 0x80000000u) {
        StrStream text;
        for (int i = 0; i < kDurationRanges; ++i) text << " " << kRanges[i].label << ":" << m_durations[i];
        Logger::m_instance.logger(
            10,
            "%s %s thread in past %u ms, wakeup %u times callWakeupCount %u callResetWakeUpCount %u maxSleep %u runUse(%s)",
            "[thread]", m_name.c_str(), window, m_passes, m_wakeCalls.load(), m_resetCalls, m_maxSleep, text.str());
        m_windowStart = endTick;
        m_passes = 0;
        m_wakeCalls.store(0);
        m_resetCalls = 0;
        m_maxSleep = 0;
        for (auto& d : m_durations) d = 0;
    }
}

}  // namespace mediaTrans
