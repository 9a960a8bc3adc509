#include "media/engine/base/MediaMutex.h"

#include "media/engine/base/LiveEngineUtils.h"

#include <atomic>
#include <ctime>

namespace {

void initRecursive(pthread_mutex_t* m) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(m, &attr);
    pthread_mutexattr_destroy(&attr);
}

}  // namespace

MediaMutex::MediaMutex() { initRecursive(&m_mutex); }
MediaMutex::~MediaMutex() { pthread_mutex_destroy(&m_mutex); }
void MediaMutex::Lock() { pthread_mutex_lock(&m_mutex); }
void MediaMutex::Unlock() { pthread_mutex_unlock(&m_mutex); }

MediaMutexLock::MediaMutexLock() : m_pMutex(new pthread_mutex_t) { initRecursive(m_pMutex); }

MediaMutexLock::~MediaMutexLock() {
    pthread_mutex_destroy(m_pMutex);
    delete m_pMutex;
}

int32_t MediaMutexLock::Lock(int32_t id) {
    pthread_mutex_lock(m_pMutex);
    m_lockTrace = static_cast<int32_t>(static_cast<uint32_t>(m_lockTrace) * 256u + static_cast<uint32_t>(id));
    m_lockCount += 1;
    return m_lockTrace;
}

void MediaMutexLock::Unlock() {
    m_lockCount -= 1;
    m_lockTrace = -1;
    pthread_mutex_unlock(m_pMutex);
}

struct MediaEvent::Impl {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
};

MediaEvent::MediaEvent() : m_impl(new Impl) {
    pthread_mutex_init(&m_impl->mutex, nullptr);
    pthread_cond_init(&m_impl->cond, nullptr);
}

MediaEvent::~MediaEvent() {
    pthread_cond_destroy(&m_impl->cond);
    pthread_mutex_destroy(&m_impl->mutex);
    delete m_impl;
}

bool MediaEvent::Wait(uint32_t ms) {
    timespec deadline = LiveEngineUtils::wallDeadlineAfter(ms);
    pthread_mutex_lock(&m_impl->mutex);
    pthread_cond_timedwait(&m_impl->cond, &m_impl->mutex, &deadline);
    pthread_mutex_unlock(&m_impl->mutex);
    return true;
}

bool MediaEvent::Wait() {
    pthread_mutex_lock(&m_impl->mutex);
    pthread_cond_wait(&m_impl->cond, &m_impl->mutex);
    pthread_mutex_unlock(&m_impl->mutex);
    return true;
}

void MediaEvent::Signal() {
    pthread_mutex_lock(&m_impl->mutex);
    pthread_cond_broadcast(&m_impl->cond);
    pthread_mutex_unlock(&m_impl->mutex);
}

RWLock::RWLock() { pthread_rwlock_init(&m_lock, nullptr); }
RWLock::~RWLock() { pthread_rwlock_destroy(&m_lock); }
void RWLock::acquireLockExclusive() { pthread_rwlock_wrlock(&m_lock); }
void RWLock::releaseLockExclusive() { pthread_rwlock_unlock(&m_lock); }
void RWLock::rcquireLockShared() { pthread_rwlock_rdlock(&m_lock); }
void RWLock::releaseLockShared() { pthread_rwlock_unlock(&m_lock); }

int AtomicInc(int* p) { return std::atomic_ref<int>(*p).fetch_add(1); }
int AtomicDec(int* p) { return std::atomic_ref<int>(*p).fetch_sub(1); }
int AtomicAdd(int* p, int v) { return std::atomic_ref<int>(*p).fetch_add(v); }
int AtomicSub(int* p, int v) { return std::atomic_ref<int>(*p).fetch_sub(v); }

int AtomicCmpxChg(int* p, int expected, int desired) {
    std::atomic_ref<int>(*p).compare_exchange_strong(expected, desired);
    return expected;  // the value held before, whether or not it was replaced
}
