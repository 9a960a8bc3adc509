#include "signalling/netmod/MutexLock.h"

#include "platform/foundation/Clock.h"

#include <sys/syscall.h>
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
bool MutexLock::tryLock() { return pthread_mutex_trylock(&m_mutex) == 0; }
void MutexLock::unlock() { pthread_mutex_unlock(&m_mutex); }

uint32_t currentThreadId() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

// The platform's clock, so a test can move the module's timers on a clock of
// its own.
uint64_t currentSystemTimeMs() { return uint64_t(platform::nowWallMs()); }

}  // namespace BaseNetMod
