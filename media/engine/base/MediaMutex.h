#pragma once

#include <pthread.h>

#include <cstdint>

// Recursive mutex used throughout the media engine: the thread holding it may
// lock it again and must unlock it as often.
class MediaMutex {
public:
    MediaMutex();
    virtual ~MediaMutex();
    MediaMutex(const MediaMutex&) = delete;
    MediaMutex& operator=(const MediaMutex&) = delete;

    void Lock();
    void Unlock();

private:
    pthread_mutex_t m_mutex;
};

// Scoped guard of a MediaMutex.
class MutexStackLock {
public:
    explicit MutexStackLock(MediaMutex& mutex) : m_mutex(mutex) { m_mutex.Lock(); }
    virtual ~MutexStackLock() { m_mutex.Unlock(); }
    MutexStackLock(const MutexStackLock&) = delete;
    MutexStackLock& operator=(const MutexStackLock&) = delete;

private:
    MediaMutex& m_mutex;
};

// Recursive mutex that remembers the ids of the nested Lock calls (one byte
// per level) and how often it is held, for diagnosing lock-ups.
class MediaMutexLock {
public:
    MediaMutexLock();
    ~MediaMutexLock();
    MediaMutexLock(const MediaMutexLock&) = delete;
    MediaMutexLock& operator=(const MediaMutexLock&) = delete;

    int32_t Lock(int32_t id);
    void Unlock();
    int32_t GetLockCnt() const { return m_lockCount; }

private:
    pthread_mutex_t* m_pMutex;
    int32_t m_lockCount = 0;
    int32_t m_lockTrace = -1;
};

// Condition a thread waits on until signalled or a time has passed. A signal
// while nobody waits is not remembered, and waiters may wake spuriously:
// callers check their own condition.
class MediaEvent {
public:
    MediaEvent();
    ~MediaEvent();
    MediaEvent(const MediaEvent&) = delete;
    MediaEvent& operator=(const MediaEvent&) = delete;

    bool Wait(uint32_t ms);
    bool Wait();
    void Signal();

private:
    struct Impl;
    Impl* m_impl;
};

class RWLock {
public:
    RWLock();
    ~RWLock();
    RWLock(const RWLock&) = delete;
    RWLock& operator=(const RWLock&) = delete;

    void acquireLockExclusive();
    void releaseLockExclusive();
    void rcquireLockShared();
    void releaseLockShared();

private:
    pthread_rwlock_t m_lock;
};

// Locked read-modify-write operations; each returns the value held before.
int AtomicInc(int* p);
int AtomicDec(int* p);
int AtomicAdd(int* p, int v);
int AtomicSub(int* p, int v);
int AtomicCmpxChg(int* p, int expected, int desired);
