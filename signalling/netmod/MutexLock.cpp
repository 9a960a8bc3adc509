#include "signalling/netmod/MutexLock.h"

#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

namespace BaseNetMod {

MutexLock::MutexLock() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

MutexLock::~MutexLock() { pthread_mutex_destroy(&m_mutex); }
void MutexLock::lock() { pthread_mutex_lock(&m_mutex); }
void MutexLock::unlock() { pthread_mutex_unlock(&m_mutex); }

uint32_t currentThreadId() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

uint64_t currentSystemTimeMs() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return uint64_t(tv.tv_sec) * 1000 + uint64_t(tv.tv_usec) / 1000;
}

} // namespace BaseNetMod
