#pragma once
// Recursive mutexes and clocks shared by the whole network layer.
#include <pthread.h>

#include <cstdint>

namespace BaseNetMod {

class MutexLock {
public:
    MutexLock();
    ~MutexLock();
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;
    void lock();
    // Takes the lock only when no other thread holds it; true when taken.
    bool tryLock();
    void unlock();

private:
    pthread_mutex_t m_mutex;
};

class AdaptLock {
public:
    AdaptLock() : m_lock(new MutexLock) {}
    ~AdaptLock() { delete m_lock; }
    AdaptLock(const AdaptLock&) = delete;
    AdaptLock& operator=(const AdaptLock&) = delete;
    void lock() { m_lock->lock(); }
    void unlock() { m_lock->unlock(); }

private:
    MutexLock* m_lock;
};

// Scoped holder of any lock with lock()/unlock().
template <class L>
class ScopedLock {
public:
    explicit ScopedLock(L& l) : m_l(l) { m_l.lock(); }
    ~ScopedLock() { m_l.unlock(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    L& m_l;
};

class AutoLock {
public:
    explicit AutoLock(MutexLock& l) : m_l(l) { m_l.lock(); }
    explicit AutoLock(MutexLock* l) : m_l(*l) { m_l.lock(); }
    ~AutoLock() { m_l.unlock(); }
    AutoLock(const AutoLock&) = delete;
    AutoLock& operator=(const AutoLock&) = delete;

private:
    MutexLock& m_l;
};

uint32_t currentThreadId();
uint64_t currentSystemTimeMs();

}  // namespace BaseNetMod
