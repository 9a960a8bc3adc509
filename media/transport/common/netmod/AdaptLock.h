#pragma once

#include <mutex>

namespace mediaNetMod {

// The socket module lock: one recursive mutex guarding the connection
// manager's tables and the I/O engine's watch sets.
class AdaptLock {
public:
    static AdaptLock* Instance();
    static void Release();

    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }

private:
    AdaptLock() = default;
    std::recursive_mutex m_mutex;
    static AdaptLock* s_instance;
};

// Holds the module lock for a scope.
class AdaptLockGuard {
public:
    AdaptLockGuard() : m_lock(AdaptLock::Instance()) { m_lock->lock(); }
    ~AdaptLockGuard() { m_lock->unlock(); }
    AdaptLockGuard(const AdaptLockGuard&) = delete;
    AdaptLockGuard& operator=(const AdaptLockGuard&) = delete;

private:
    AdaptLock* m_lock;
};

}  // namespace mediaNetMod
