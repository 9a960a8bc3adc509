#include "media/audio/audio_engine/webrtc/system_wrappers/SystemWrappers.h"

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "media/audio/audio_engine/base/EngineLog.h"
#include "media/audio/audio_engine/webrtc/system_wrappers/WebRtcBase.h"

namespace zqwebrtc {

// ---------------------------------------------------------------- locks
namespace {
class CriticalSectionPosix final : public CriticalSectionWrapper {
public:
    void Enter() override { mutex_.lock(); }
    void Leave() override { mutex_.unlock(); }

private:
    std::recursive_mutex mutex_;
};

class RWLockPosix final : public RWLockWrapper {
public:
    void AcquireLockExclusive() override { lock_.lock(); }
    void ReleaseLockExclusive() override { lock_.unlock(); }
    void AcquireLockShared() override { lock_.lock_shared(); }
    void ReleaseLockShared() override { lock_.unlock_shared(); }

private:
    std::shared_mutex lock_;
};
}  // namespace

CriticalSectionWrapper* CriticalSectionWrapper::CreateCriticalSection() { return new CriticalSectionPosix(); }

RWLockWrapper* RWLockWrapper::CreateRWLock() { return new RWLockPosix(); }

// ---------------------------------------------------------------- event
namespace {
class EventPosix final : public EventWrapper {
public:
    ~EventPosix() override { StopTimer(); }

    bool Set() override {
        // Notified under the mutex: a waiter that returns may destroy the event
        // at once, so the notification must be over by then.
        std::lock_guard<std::mutex> g(mutex_);
        set_ = true;
        ++setCount_;
        cond_.notify_all();
        return true;
    }

    // One Set releases every thread waiting at that moment, though the first
    // to return resets the event: a waiter ends on the Set that came after it
    // started waiting, not on the state it finds when it wakes.
    EventTypeWrapper Wait(unsigned long maxTimeMs) override {
        std::unique_lock<std::mutex> g(mutex_);
        if (!set_) {
            const uint64_t seen = setCount_;
            auto released = [this, seen] { return setCount_ != seen; };
            if (maxTimeMs == kEventInfinite) {
                cond_.wait(g, released);
            } else if (!cond_.wait_for(g, std::chrono::milliseconds(maxTimeMs), released)) {
                return kEventTimeout;
            }
        }
        set_ = false;  // resets itself
        return kEventSignaled;
    }

    EventTypeWrapper Wait_Monotonic(unsigned long maxTimeMs) override { return Wait(maxTimeMs); }

    bool StartTimer(bool periodic, unsigned long timeMs) override {
        std::lock_guard<std::mutex> g(timerMutex_);
        if (timerThread_) {
            if (periodic_) return false;
            // A running one-shot timer starts over with the new period.
            periodMs_ = timeMs;
            restart_ = true;
            timerCond_.notify_all();
            return true;
        }
        periodic_ = periodic;
        periodMs_ = timeMs;
        timerStop_ = false;
        restart_ = false;
        timerThread_.reset(
            ThreadWrapper::CreateThread(&EventPosix::timerRun, this, kRealtimePriority, "WebRtc_event_timer_thread"));
        unsigned int id = 0;
        return timerThread_->Start(id);
    }

    bool StopTimer() override {
        std::unique_ptr<ThreadWrapper> thread;
        {
            std::lock_guard<std::mutex> g(timerMutex_);
            if (!timerThread_) return true;
            timerStop_ = true;
            timerCond_.notify_all();
            thread = std::move(timerThread_);
        }
        thread->Stop();
        return true;
    }

private:
    static bool timerRun(void* obj) { return static_cast<EventPosix*>(obj)->timerProcess(); }

    bool timerProcess() {
        std::unique_lock<std::mutex> g(timerMutex_);
        if (timerStop_) return false;
        // Deadlines come from the origin, so a periodic timer does not drift.
        auto origin = std::chrono::steady_clock::now();
        uint64_t ticks = 0;
        for (;;) {
            ++ticks;
            auto deadline = origin + std::chrono::milliseconds(periodMs_ * ticks);
            bool woke = timerCond_.wait_until(g, deadline, [this] { return timerStop_ || restart_; });
            if (timerStop_) return false;
            if (woke) {  // one-shot restarted with a new period
                restart_ = false;
                origin = std::chrono::steady_clock::now();
                ticks = 0;
                continue;
            }
            if (periodic_ || ticks == 1) Set();
            if (!periodic_) {
                timerCond_.wait(g, [this] { return timerStop_ || restart_; });
                if (timerStop_) return false;
                restart_ = false;
                origin = std::chrono::steady_clock::now();
                ticks = 0;
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable cond_;
    bool set_ = false;
    uint64_t setCount_ = 0;

    std::mutex timerMutex_;
    std::condition_variable timerCond_;
    std::unique_ptr<ThreadWrapper> timerThread_;
    bool periodic_ = false;
    bool timerStop_ = false;
    bool restart_ = false;
    uint64_t periodMs_ = 0;
};
}  // namespace

EventWrapper* EventWrapper::Create() { return new EventPosix(); }

// ---------------------------------------------------------------- thread
int ConvertToSystemPriority(ThreadPriority priority, int min_prio, int max_prio) {
    RTC_CHECK(max_prio - min_prio > 2);
    const int topPrio = max_prio - 1;
    const int lowPrio = min_prio + 1;
    switch (priority) {
        case kLowPriority:
            return lowPrio;
        case kNormalPriority:
            return (lowPrio + topPrio - 1) / 2;
        case kHighPriority:
            return std::max(topPrio - 2, lowPrio);
        case kHighestPriority:
            return std::max(topPrio - 1, lowPrio);
        case kRealtimePriority:
            return topPrio;
    }
    RTC_CHECK(false);
    return lowPrio;
}

namespace {
class ThreadPosix final : public ThreadWrapper {
public:
    ThreadPosix(ThreadRunFunction func, void* obj, ThreadPriority prio, const char* name)
        : run_(func), obj_(obj), prio_(prio), name_(name ? name : "webrtc") {
        RTC_CHECK(name_.length() < kThreadMaxNameLength);
    }
    ~ThreadPosix() override { RTC_CHECK(!thread_id_); }

    bool Start(unsigned int& id) override {
        RTC_CHECK(!thread_id_) << "Thread already started?";
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, 1024 * 1024);
        StartRecord params{this, EventWrapper::Create()};
        const int err = pthread_create(&handle_, &attr, &ThreadPosix::entry, &params);
        pthread_attr_destroy(&attr);
        if (err != 0) {
            delete params.started;
            return false;
        }
        RTC_CHECK(kEventSignaled == params.started->Wait(0xffffffff));
        RTC_CHECK(thread_id_ != 0);
        id = static_cast<unsigned int>(thread_id_.load());
        delete params.started;
        return true;
    }

    bool Stop() override {
        if (thread_id_ == 0) return true;
        stop_event_.Set();
        int err = pthread_join(handle_, nullptr);
        if (err != 0) OutputDebugInfo("warnning!wait thread stop, pthread_join exit with %d!!!", err);
        thread_id_ = 0;
        stop_event_.Reset();
        return true;
    }

private:
    // What the new thread needs until it has told its creator it runs.
    struct StartRecord {
        ThreadPosix* thread;
        EventWrapper* started;
    };
    static void* entry(void* arg) {
        auto* params = static_cast<StartRecord*>(arg);
        ThreadPosix* self = params->thread;
        self->thread_id_ = static_cast<int32_t>(GetThreadId());
        params->started->Set();  // the record is the creator's again from here on
        self->body();
        return nullptr;
    }

    void body() {
        // An empty name keeps the one inherited from the creating thread.
        // Linux keeps at most 15 characters of a thread name.
        if (!name_.empty()) {
            char shortName[16];
            std::snprintf(shortName, sizeof shortName, "%s", name_.c_str());
            pthread_setname_np(pthread_self(), shortName);
        }

        int minPrio = sched_get_priority_min(SCHED_FIFO);
        int maxPrio = sched_get_priority_max(SCHED_FIFO);
        if (minPrio == -1 || maxPrio == -1) {
            Trace::Add(kTraceError, kTraceUtility, -1, "unable to retreive min or max priority for threads");
        } else if (maxPrio - minPrio > 2) {
            sched_param param{};
            param.sched_priority = ConvertToSystemPriority(prio_, minPrio, maxPrio);
            // Without the right to real-time scheduling the thread runs at the
            // default priority; the refusal is traced once per thread.
            if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0)
                Trace::Add(kTraceError, kTraceUtility, -1, "unable to set thread priority");
        }
        while (run_(obj_)) {
            if (stop_event_.Wait(0)) break;
        }
    }

    // The base library's thread checker, made on the creating thread; the
    // wrapper does not consult it.
    rtc::ThreadCheckerImpl thread_checker_;
    ThreadRunFunction run_;
    void* obj_;
    ThreadPriority prio_;
    // The base library's event, manual reset: once set it stays set until
    // Stop has joined the thread and resets it for a later start.
    rtc::Event stop_event_{true, false};
    std::string name_;
    std::atomic<int32_t> thread_id_{0};
    pthread_t handle_{};
};
}  // namespace

ThreadWrapper* ThreadWrapper::CreateThread(ThreadRunFunction func, void* obj, ThreadPriority prio,
                                           const char* threadName) {
    return new ThreadPosix(func, obj, prio, threadName);
}

uint32_t ThreadWrapper::GetThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

// ---------------------------------------------------------------- file
namespace {
class FileWrapperImpl final : public FileWrapper {
public:
    FileWrapperImpl() : lock_(RWLockWrapper::CreateRWLock()) {}
    ~FileWrapperImpl() override {
        if (file_ && managed_) std::fclose(file_);
    }

    int Read(void* buf, unsigned long len) override {
        Exclusive g(lock_.get());
        if (!file_) return -1;
        size_t n = std::fread(buf, 1, len, file_);
        if (n != len && !looping_) closeLocked();
        return static_cast<int>(n);
    }

    int Rewind() override {
        Exclusive g(lock_.get());
        if ((looping_ || !readOnly_) && file_) {
            sizeInBytes_ = 0;
            return std::fseek(file_, 0, SEEK_SET);
        }
        return -1;
    }

    bool Open() const override {
        lock_->AcquireLockShared();
        bool open = open_;
        lock_->ReleaseLockShared();
        return open;
    }

    int OpenFile(const char* name, bool readOnly, bool loop, bool text) override {
        Exclusive g(lock_.get());
        if (file_ && !managed_) return -1;
        size_t length = std::strlen(name);
        if (length > kMaxFileNameSize - 1) return -1;
        const char* mode = text ? (readOnly ? "rt" : "wt") : (readOnly ? "rb" : "wb");
        FILE* f = std::fopen(name, mode);
        if (!f) return -1;
        fileName_ = name;
        readOnly_ = readOnly;
        if (file_) std::fclose(file_);
        file_ = f;
        managed_ = true;
        open_ = true;
        looping_ = loop;
        return 0;
    }

    int OpenFromFileHandle(FILE* handle, bool manageFile, bool readOnly, bool loop) override {
        Exclusive g(lock_.get());
        if (!handle) return -1;
        if (file_) {
            if (!managed_) return -1;
            std::fclose(file_);
        }
        file_ = handle;
        managed_ = manageFile;
        readOnly_ = readOnly;
        looping_ = loop;
        open_ = true;
        return 0;
    }

    int CloseFile() override {
        Exclusive g(lock_.get());
        closeLocked();
        return 0;
    }

    int SetMaxFileSize(unsigned long bytes) override {
        Exclusive g(lock_.get());
        maxSizeInBytes_ = bytes;
        return 0;
    }

    int Flush() override {
        Exclusive g(lock_.get());
        return file_ ? std::fflush(file_) : -1;
    }

    int FileName(char* out, unsigned long size) const override {
        lock_->AcquireLockShared();
        int result = -1;
        if (!fileName_.empty() && size > 0) {
            std::snprintf(out, size, "%s", fileName_.c_str());
            result = 0;
        }
        lock_->ReleaseLockShared();
        return result;
    }

    int WriteText(const char* format, ...) override {
        Exclusive g(lock_.get());
        if (!format || readOnly_ || !file_) return -1;
        va_list args;
        va_start(args, format);
        int n = std::vfprintf(file_, format, args);
        va_end(args);
        if (n < 0) {
            closeLocked();
            return -1;
        }
        return n;
    }

    bool Write(const void* buf, unsigned long len) override {
        Exclusive g(lock_.get());
        if (!buf || readOnly_ || !file_) return false;
        if (maxSizeInBytes_ > 0 && sizeInBytes_ + len > maxSizeInBytes_) {
            std::fflush(file_);
            return false;
        }
        size_t n = std::fwrite(buf, 1, len, file_);
        if (n > 0) {
            sizeInBytes_ += n;
            return true;
        }
        closeLocked();
        return false;
    }

private:
    struct Exclusive {
        explicit Exclusive(RWLockWrapper* l) : l_(l) { l_->AcquireLockExclusive(); }
        ~Exclusive() { l_->ReleaseLockExclusive(); }
        RWLockWrapper* l_;
    };

    void closeLocked() {
        if (file_ && managed_) std::fclose(file_);
        file_ = nullptr;
        fileName_.clear();
        open_ = false;
    }

    std::unique_ptr<RWLockWrapper> lock_;
    FILE* file_ = nullptr;
    bool managed_ = true;
    bool open_ = false;
    bool looping_ = false;
    bool readOnly_ = false;
    unsigned long maxSizeInBytes_ = 0;
    unsigned long sizeInBytes_ = 0;
    std::string fileName_;
};
}  // namespace

FileWrapper* FileWrapper::Create() { return new FileWrapperImpl(); }

// ---------------------------------------------------------------- trace
const char* TraceModuleName(int module) {
    switch (module) {
        case 1:
            return "VOICE";
        case 2:
            return "VIDEO";
        case 3:
            return "UTILITY";
        case 4:
            return "RTP/RTCP";
        case 5:
            return "TRANSPORT";
        case 6:
            return "SRTP";
        case 7:
            return "AUDIO CODING";
        case 8:
            return "AUDIO MIX/S";
        case 9:
            return "AUDIO MIX/C";
        case 10:
            return "FILE";
        case 11:
            return "AUDIO PROC";
        case 16:
            return "VIDEO CODING";
        case 17:
            return "VIDEO MIX";
        case 18:
            return "AUDIO DEVICE";
        case 20:
            return "VIDEO RENDER";
        case 21:
            return "VIDEO CAPTUR";
        case 23:
            return "BWE RBE";
        default:
            return "";
    }
}

void Trace::Add(TraceLevel level, TraceModule module, int32_t id, const char* msg, ...) {
    if (level != kTraceWarning && level != kTraceError && level != kTraceCritical) return;
    char message[1023];
    va_list args;
    va_start(args, msg);
    std::vsnprintf(message, sizeof message, msg, args);
    va_end(args);
    OutputDebugInfo("TRACE: %s[%d, %d, %d]", message, static_cast<int>(level), static_cast<int>(module), id);
}

namespace {
uint32_t traceLevelOf(LoggingSeverity sev) {
    switch (sev) {
        case LS_SENSITIVE:
        case LS_VERBOSE:
            return kTraceInfo;
        case LS_INFO:
            return kTraceTerseInfo;
        case LS_WARNING:
            return kTraceWarning;
        case LS_ERROR:
            return kTraceError;
    }
    return kTraceNone;
}
}  // namespace

LogMessage::LogMessage(const char* file, int line, LoggingSeverity sev) : severity_(sev) {
    const char* base = file;
    for (const char* p = file; p && *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    print_stream_ << "(" << (base ? base : "") << ":" << line << "): ";
}

LogMessage::~LogMessage() {
    std::string text = print_stream_.str();
    Trace::Add(static_cast<TraceLevel>(traceLevelOf(severity_)), kTraceUndefined, 0, "%s", text.c_str());
}

bool LogMessage::Loggable(LoggingSeverity sev) {
    if (static_cast<int>(sev) > LS_ERROR || static_cast<int>(sev) < 0) return false;
    return (traceLevelOf(sev) & Trace::level_filter_) != 0;
}

// ---------------------------------------------------------------- misc
void SleepMs(int msecs) {
    timespec ts{};
    ts.tv_sec = msecs / 1000;
    ts.tv_nsec = static_cast<long>(msecs % 1000) * 1000000L;
    nanosleep(&ts, nullptr);
}

bool ValidAlignment(size_t alignment) { return alignment != 0 && (alignment & (alignment - 1)) == 0; }

uintptr_t GetRightAlign(uintptr_t startPos, size_t alignment) {
    return (startPos + alignment - 1) & ~static_cast<uintptr_t>(alignment - 1);
}

void* GetRightAlign(const void* ptr, size_t alignment) {
    if (!ptr || !ValidAlignment(alignment)) return nullptr;
    return reinterpret_cast<void*>(GetRightAlign(reinterpret_cast<uintptr_t>(ptr), alignment));
}

void* AlignedMalloc(size_t size, size_t alignment) {
    if (size == 0 || !ValidAlignment(alignment)) return nullptr;
    // The first aligned place with room for the block's address before it
    // lies at most alignment + 7 bytes past the block's start.
    void* block = std::malloc(size + alignment + sizeof(uintptr_t) - 1);
    if (!block) return nullptr;
    uintptr_t start = reinterpret_cast<uintptr_t>(block) + sizeof(uintptr_t);
    uintptr_t aligned = GetRightAlign(start, alignment);
    reinterpret_cast<uintptr_t*>(aligned)[-1] = reinterpret_cast<uintptr_t>(block);
    return reinterpret_cast<void*>(aligned);
}

void AlignedFree(void* memBlock) {
    if (!memBlock) return;
    std::free(reinterpret_cast<void*>(reinterpret_cast<uintptr_t*>(memBlock)[-1]));
}

}  // namespace zqwebrtc
