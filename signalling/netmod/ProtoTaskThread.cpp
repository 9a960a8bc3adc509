#include "signalling/netmod/ProtoTaskThread.h"

#include "signalling/netmod/LogFile.h"
#include "signalling/netmod/ProtoPacket.h"
#include "signalling/netmod/netmodimp.h"

#include <fcntl.h>
#include <pthread.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>

namespace BaseNetMod {

std::atomic<bool> gToExit{false};

namespace {
constexpr const char* kCls = "ProtoTaskThreadImp";
constexpr uint64_t kBudgetMs = 500;

uint64_t steadyMs() {
    return uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}
}  // namespace

void ProtoTask::post() {
    if (m_mod && m_mod->getTaskThread()) m_mod->getTaskThread()->post(this);
}
void ProtoTask::post(uint32_t delayMs) {
    if (m_mod && m_mod->getTaskThread()) m_mod->getTaskThread()->post(this, delayMs);
}
void ProtoTask::remove() {
    if (m_mod && m_mod->getTaskThread()) m_mod->getTaskThread()->remove(this);
}

ProtoDataTask::ProtoDataTask(INetMod* mod, INetModOwner* mgr, IProtoPacket* pkt)
    : ProtoTask(false, mod), m_mgr(mgr), m_pkt(pkt) {
    m_priority = 0;
}
ProtoDataTask::~ProtoDataTask() {
    if (m_pkt && m_mod && m_mod->getProtoPacketPool()) m_mod->getProtoPacketPool()->freePacket(m_pkt);
}
void ProtoDataTask::run() {
    if (m_mgr && m_pkt) m_mgr->onNetData(m_pkt->getConnId(), m_pkt);
}

ProtoNetTask::ProtoNetTask(INetMod* mod, INetModOwner* mgr, const CNetEvent& evt)
    : ProtoTask(false, mod), m_mgr(mgr), m_evt(evt) {
    m_priority = 0;
}
void ProtoNetTask::run() {
    if (m_mgr) m_mgr->onNetEvent(m_evt.connId, m_evt);
}

ProtoTaskThreadImp::ProtoTaskThreadImp(Log* log, IBaseMod* owner) : m_owner(owner), m_log(log) {
    if (::pipe2(m_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        NLOG(m_log, kCls, "ProtoTaskThreadImp", "pipe error!!");
        m_pipe[0] = m_pipe[1] = -1;
    }
}

ProtoTaskThreadImp::~ProtoTaskThreadImp() {
    NLOG(m_log, kCls, "~ProtoTaskThreadImp", " enter.");
    stop();
    clear();
    NLOG(m_log, kCls, "~ProtoTaskThreadImp", " exit.");
    for (int fd : m_pipe)
        if (fd >= 0) ::close(fd);
}

MutexLock* ProtoTaskThreadImp::ownerLock() {
    MutexLock* l = m_owner ? m_owner->getLock() : nullptr;
    return l ? l : &m_ownLock;
}

void ProtoTaskThreadImp::start() {
    if (m_started.load() == 1) return;
    m_started = 1;
    std::string name = "task_thread_" + std::to_string(m_log ? m_log->index() : 0);
    int ret = 0;
    try {
        m_thread = std::thread([this] { loop(); });
        pthread_setname_np(m_thread.native_handle(), name.c_str());
    } catch (...) {
        ret = -1;
    }
    NLOG(m_log, kCls, "start", "tid/name/ret", currentThreadId(), name, ret);
    if (ret != 0) {
        NLOG(m_log, kCls, "start", "new thread failed!");
        m_started = 0;
    }
}

void ProtoTaskThreadImp::post(IProtoTask* task) {
    if (!task) return;
    int pr = task->getPriority();
    if (pr == 0) {
        {
            ScopedLock<AdaptLock> g(m_highLock);
            m_high.push_back(task);
        }
        wake();
    } else if (pr == 3) {
        ScopedLock<AdaptLock> g(m_startExitLock);
        m_exit.push_back(task);
        NLOG(m_log, kCls, "post", "post task, exitTaskSize=", m_exit.size());
    } else if (pr == 4) {
        ScopedLock<AdaptLock> g(m_startExitLock);
        m_startQ.push_back(task);
        NLOG(m_log, kCls, "post", "post task, startTaskSize=", m_startQ.size());
    } else {
        ScopedLock<AdaptLock> g(m_pendingLock);
        m_pending.push_back(task);
    }
}

// Only immediate tasks wake the loop; normal and delayed ones wait for the
// next tick. The pipe stays readable while immediate tasks remain queued.
void ProtoTaskThreadImp::wake() {
    if (m_pipe[1] < 0) return;
    // A full pipe is a failed write too; the bytes already in it keep the
    // thread awake until the queue is empty.
    if (::write(m_pipe[1], "a", 1) < 0) NLOG(m_log, kCls, "post", " failed, err=", std::strerror(errno));
}

// Called with the high-priority lock held and the queue empty, so a post
// that follows writes again and no wake-up is lost.
void ProtoTaskThreadImp::drainWake() {
    if (m_pipe[0] < 0) return;
    char buf[2048];
    if (::read(m_pipe[0], buf, sizeof(buf)) < 0 && errno != EAGAIN)
        NLOG(m_log, kCls, "loop", " failed!!, err=", std::strerror(errno));
}

void ProtoTaskThreadImp::cancelLocked(IProtoTask* task) {
    for (auto& c : m_delayed)
        if (c.task == task) {
            c.task = nullptr;
            c.removed = true;
        }
}

void ProtoTaskThreadImp::post(IProtoTask* task, uint32_t delayMs) {
    if (!task) return;
    {
        ScopedLock<AdaptLock> g(m_delayLock);
        cancelLocked(task);
        m_delayed.push_back({task, currentSystemTimeMs(), delayMs, false});
    }
}

void ProtoTaskThreadImp::remove(IProtoTask* task) {
    if (!task) return;
    ScopedLock<AdaptLock> g(m_delayLock);
    cancelLocked(task);
}

bool ProtoTaskThreadImp::wakeSignalled() const {
    if (m_pipe[0] < 0) return false;
    pollfd p = {m_pipe[0], POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
}

long ProtoTaskThreadImp::wakePipeCapacity() const {
    if (m_pipe[1] < 0) return 0;
    const int n = ::fcntl(m_pipe[1], F_GETPIPE_SZ);
    return n > 0 ? n : 0;
}

size_t ProtoTaskThreadImp::delayedCount() {
    ScopedLock<AdaptLock> g(m_delayLock);
    size_t n = 0;
    for (auto& c : m_delayed)
        if (c.task && !c.removed) ++n;
    return n;
}

void ProtoTaskThreadImp::stop() {
    NLOG(m_log, kCls, "stop", "start stop");
    if (m_started.load() != 1) return;
    // Not woken: the loop finishes its wait, runs one more pass over what
    // was posted before the stop, and then leaves.
    m_stop = true;
    if (m_thread.joinable()) {
        if (std::this_thread::get_id() == m_thread.get_id())
            m_thread.detach();
        else
            m_thread.join();
    }
    m_started = 0;
}

void ProtoTaskThreadImp::clear() {
    {
        ScopedLock<AdaptLock> g(m_pendingLock);
        for (auto* t : m_pending) delete t;
        for (auto* t : m_work) delete t;
        m_pending.clear();
        m_work.clear();
    }
    {
        ScopedLock<AdaptLock> g(m_highLock);
        for (auto* t : m_high) delete t;
        m_high.clear();
    }
    ScopedLock<AdaptLock> g(m_delayLock);
    m_delayed.clear();
    ++m_delayedGen;
}

void ProtoTaskThreadImp::loop() {
    m_threadId = std::this_thread::get_id();
    NLOG(m_log, kCls, "loop", "start:", currentThreadId());
    {
        ScopedLock<AdaptLock> g(m_startExitLock);
        while (!m_startQ.empty() && !gToExit.load()) {
            NLOG(m_log, kCls, "loop", "start ProtoTaskThread, begin start task, startTaskSize=", m_startQ.size());
            IProtoTask* t = m_startQ.front();
            m_startQ.pop_front();
            t->run();
            delete t;
            NLOG(m_log, kCls, "loop", "start ProtoTaskThread, start task end");
        }
    }
    if (!m_stop.load()) {
        while (!gToExit.load()) {
            pollfd p = {m_pipe[0], POLLIN, 0};
            int ret = ::poll(&p, m_pipe[0] >= 0 ? 1 : 0, kWaitMs);
            // A signal that cuts the wait short counts as a failed wait.
            if (ret < 0) {
                // Its established text, which log readers search for.
                NLOG(m_log, kCls, "loop", "select error, ret", ret);
                ::usleep(20000);
            } else {
                MutexLock* ol = ownerLock();
                ol->lock();
                onHighTasks();
                // The tick paces the thread's own work, so it follows the
                // real clock even where a test moves the timers' clock.
                uint64_t now = steadyMs();
                if (now - m_lastTick > kTickMs) {
                    // Normal and delayed tasks take turns at going first.
                    if (++m_tickCount % 2 == 1) {
                        onTasks();
                        onDelayTasks();
                    } else {
                        onDelayTasks();
                        onTasks();
                    }
                    m_lastTick = now;
                }
                ol->unlock();
            }
            if (m_stop.load()) break;
        }
    }
    NLOG(m_log, kCls, "loop", "about to exit ProtoTaskThread");
    ScopedLock<AdaptLock> g(m_startExitLock);
    while (!m_exit.empty()) {
        NLOG(m_log, kCls, "loop", "exit ProtoTaskThread, run exit task");
        IProtoTask* t = m_exit.front();
        m_exit.pop_front();
        t->run();
        delete t;
    }
}

// One immediate task a pass: while more remain the pipe stays readable and
// the next wait returns at once, so ticks still come between them.
void ProtoTaskThreadImp::onHighTasks() {
    IProtoTask* t = nullptr;
    {
        ScopedLock<AdaptLock> g(m_highLock);
        if (m_high.empty()) {
            // A wake byte written after the last task was taken: drained
            // here, or the wait would return at once with nothing to run.
            drainWake();
            return;
        }
        t = m_high.front();
        m_high.pop_front();
    }
    t->run();
    delete t;
    ScopedLock<AdaptLock> g(m_highLock);
    if (m_high.empty()) drainWake();
}

void ProtoTaskThreadImp::onTasks() {
    uint64_t start;
    {
        ScopedLock<AdaptLock> g(m_pendingLock);
        if (m_pending.empty() && m_work.empty()) return;
        start = currentSystemTimeMs();
        for (auto* t : m_pending) m_work.push_back(t);
        m_pending.clear();
    }
    while (!m_work.empty() && !gToExit.load()) {
        IProtoTask* t = m_work.front();
        if (!t) break;
        m_work.pop_front();
        t->run();
        delete t;
        if (currentSystemTimeMs() - start >= kBudgetMs) break;
    }
}

// The whole scan, the callbacks' runs included, holds the delayed-list lock
// (recursive: a callback may post and remove timers). A poster or remover on
// another thread waits meanwhile, so once remove() returns no run of that
// task is in progress and its owner may go. An index stays valid until the
// compaction at the end; clear() from inside a callback ends the scan.
void ProtoTaskThreadImp::onDelayTasks() {
    ScopedLock<AdaptLock> g(m_delayLock);
    if (m_delayed.empty()) return;
    const uint64_t scan = currentSystemTimeMs();
    const uint64_t gen = m_delayedGen;
    for (size_t i = 0; i < m_delayed.size() && !gToExit.load(); ++i) {
        const TaskContext& c = m_delayed[i];
        if (!c.task || c.removed || c.postTime + c.delay >= scan) continue;
        c.task->run();
        if (gen != m_delayedGen || i >= m_delayed.size()) break;
        TaskContext& e = m_delayed[i];
        if (!e.task) {
            e.removed = true;  // cancelled or re-posted during the run
        } else if (e.removed) {
            e.task = nullptr;
        } else if (e.task->getRepeat()) {
            e.postTime = currentSystemTimeMs();
        } else {
            e.removed = true;
        }
    }
    std::vector<TaskContext> kept;
    kept.reserve(m_delayed.size());
    for (auto& c : m_delayed)
        if (c.task && !c.removed) kept.push_back(c);
    m_delayed.swap(kept);
}

}  // namespace BaseNetMod
