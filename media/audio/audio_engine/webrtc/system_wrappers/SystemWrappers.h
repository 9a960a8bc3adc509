#pragma once
// Portable base services of the audio engine: recursive locks, self-resetting
// events, named worker threads with a priority and a stop handshake, a
// read-write lock, an atomic counter, a file wrapper, the trace entry point
// and a stream-style log message. Objects come from factories and belong to
// the caller.

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

namespace zqwebrtc {

class CriticalSectionWrapper {
public:
    static CriticalSectionWrapper* CreateCriticalSection();
    virtual ~CriticalSectionWrapper() = default;
    virtual void Enter() = 0;
    virtual void Leave() = 0;
};

// Enters on construction, leaves on destruction.
class CriticalSectionScoped {
public:
    explicit CriticalSectionScoped(CriticalSectionWrapper* cs) : cs_(cs) { cs_->Enter(); }
    ~CriticalSectionScoped() { cs_->Leave(); }
    CriticalSectionScoped(const CriticalSectionScoped&) = delete;
    CriticalSectionScoped& operator=(const CriticalSectionScoped&) = delete;

private:
    CriticalSectionWrapper* cs_;
};

enum EventTypeWrapper { kEventSignaled = 1, kEventError = 2, kEventTimeout = 3 };
constexpr unsigned long kEventInfinite = 0xFFFFFFFF;

class EventWrapper {
public:
    static EventWrapper* Create();
    virtual ~EventWrapper() = default;
    // Releases every thread waiting at that moment; the event stays set until
    // one wait consumes it.
    virtual bool Set() = 0;
    // Waits at most maxTimeMs (kEventInfinite: without limit); a successful
    // wait resets the event. Both waits measure on the monotonic clock.
    virtual EventTypeWrapper Wait(unsigned long maxTimeMs) = 0;
    virtual EventTypeWrapper Wait_Monotonic(unsigned long maxTimeMs) = 0;
    // Sets the event periodically or once after timeMs.
    virtual bool StartTimer(bool periodic, unsigned long timeMs) = 0;
    virtual bool StopTimer() = 0;
};

enum ThreadPriority {
    kLowPriority = 1,
    kNormalPriority = 2,
    kHighPriority = 3,
    kHighestPriority = 4,
    kRealtimePriority = 5,
};

using ThreadRunFunction = bool (*)(void*);
constexpr size_t kThreadMaxNameLength = 64;

class ThreadWrapper {
public:
    // A thread that has not started; the run function is called back to back
    // while it returns true and no stop was asked, so it must block itself.
    static ThreadWrapper* CreateThread(ThreadRunFunction func, void* obj, ThreadPriority prio = kNormalPriority,
                                       const char* threadName = nullptr);
    static uint32_t GetThreadId();
    virtual ~ThreadWrapper() = default;
    virtual bool Start(unsigned int& id) = 0;
    // Returns after the run function has returned; the object may start again.
    virtual bool Stop() = 0;
};

class RWLockWrapper {
public:
    static RWLockWrapper* CreateRWLock();
    virtual ~RWLockWrapper() = default;
    virtual void AcquireLockExclusive() = 0;
    virtual void ReleaseLockExclusive() = 0;
    virtual void AcquireLockShared() = 0;
    virtual void ReleaseLockShared() = 0;
};

// A 32-bit counter whose every operation is a full barrier.
class Atomic32 {
public:
    explicit Atomic32(int32_t initial = 0) : value_(initial) {}
    int32_t operator++() { return __atomic_add_fetch(&value_, 1, __ATOMIC_SEQ_CST); }
    int32_t operator--() { return __atomic_sub_fetch(&value_, 1, __ATOMIC_SEQ_CST); }
    int32_t operator+=(int32_t v) { return __atomic_add_fetch(&value_, v, __ATOMIC_SEQ_CST); }
    int32_t operator-=(int32_t v) { return __atomic_sub_fetch(&value_, v, __ATOMIC_SEQ_CST); }
    // New value first, expected value second.
    bool CompareExchange(int32_t newValue, int32_t compareValue) {
        return __atomic_compare_exchange_n(&value_, &compareValue, newValue, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    }
    int32_t Value() const { return __atomic_load_n(&value_, __ATOMIC_SEQ_CST); }

private:
    alignas(4) int32_t value_;
};

class InStream {
public:
    virtual int Read(void* buf, unsigned long len) = 0;
    virtual int Rewind() { return -1; }
    virtual ~InStream() = default;
};

class OutStream {
public:
    virtual bool Write(const void* buf, unsigned long len) = 0;
    virtual int Rewind() { return -1; }
    virtual ~OutStream() = default;
};

class FileWrapper : public InStream, public OutStream {
public:
    static constexpr size_t kMaxFileNameSize = 1024;
    static FileWrapper* Create();
    int Rewind() override = 0;
    virtual bool Open() const = 0;
    virtual int OpenFile(const char* fileNameUTF8, bool readOnly, bool loop = false, bool text = false) = 0;
    virtual int OpenFromFileHandle(FILE* handle, bool manageFile, bool readOnly, bool loop = false) = 0;
    virtual int CloseFile() = 0;
    virtual int SetMaxFileSize(unsigned long bytes) = 0;
    virtual int Flush() = 0;
    virtual int FileName(char* fileNameUTF8, unsigned long size) const = 0;
    virtual int WriteText(const char* format, ...) = 0;
};

enum TraceLevel {
    kTraceNone = 0x0000,
    kTraceStateInfo = 0x0001,
    kTraceWarning = 0x0002,
    kTraceError = 0x0004,
    kTraceCritical = 0x0008,
    kTraceApiCall = 0x0010,
    kTraceModuleCall = 0x0020,
    kTraceMemory = 0x0100,
    kTraceTimer = 0x0200,
    kTraceStream = 0x0400,
    kTraceDebug = 0x0800,
    kTraceInfo = 0x1000,
    kTraceTerseInfo = 0x2000,
    kTraceAll = 0xFFFF,
};

enum TraceModule {
    kTraceUndefined = 0,
    kTraceVoice = 1,
    kTraceVideo = 2,
    kTraceUtility = 3,
    kTraceRtpRtcp = 4,
    kTraceTransport = 5,
    kTraceSrtp = 6,
    kTraceAudioCoding = 7,
    kTraceAudioMixerServer = 8,
    kTraceAudioMixerClient = 9,
    kTraceFile = 10,
    kTraceAudioProcessing = 11,
    kTraceVideoCoding = 16,
    kTraceVideoMixer = 17,
    kTraceAudioDevice = 18,
    kTraceVideoRenderer = 20,
    kTraceVideoCapture = 21,
    kTraceRemoteBitrateEstimator = 23,
};

// Name of a module in trace text ("AUDIO DEVICE"); empty for unknown ones.
const char* TraceModuleName(int module);

// Receives every message of the trace sink before it is written to a file.
class TraceCallback {
public:
    virtual void Print(TraceLevel level, const char* message, int length) = 0;

protected:
    virtual ~TraceCallback() = default;
};

class Trace {
public:
    static const uint32_t level_filter_ = 0x00FF;
    // The optional file-and-callback sink (TraceImpl.h): one shared instance,
    // counted; nothing of the engine feeds it through Add.
    static void CreateTrace();
    static void ReturnTrace();
    static int32_t SetTraceFile(const char* fileNameUTF8, bool addFileCounter = false);
    static int32_t TraceFile(char fileName[FileWrapper::kMaxFileNameSize]);
    static int32_t SetTraceCallback(TraceCallback* callback);
    // Only warnings, errors and critical messages reach the engine log, as
    // "TRACE: <message>[level, module, id]".
    static void Add(TraceLevel level, TraceModule module, int32_t id, const char* msg, ...)
        __attribute__((format(printf, 4, 5)));
};

#define WEBRTC_TRACE(level, module, id, ...) ::zqwebrtc::Trace::Add(level, module, id, __VA_ARGS__)

enum LoggingSeverity { LS_SENSITIVE = 0, LS_VERBOSE = 1, LS_INFO = 2, LS_WARNING = 3, LS_ERROR = 4 };

class LogMessage {
public:
    LogMessage(const char* file, int line, LoggingSeverity sev);
    ~LogMessage();
    static bool Loggable(LoggingSeverity sev);
    std::ostream& stream() { return print_stream_; }

private:
    std::ostringstream print_stream_;
    LoggingSeverity severity_;
};

#define ZQ_LOG(sev)                                         \
    if (!::zqwebrtc::LogMessage::Loggable(::zqwebrtc::sev)) \
        ;                                                   \
    else                                                    \
        ::zqwebrtc::LogMessage(__FILE__, __LINE__, ::zqwebrtc::sev).stream()

void SleepMs(int msecs);

void* AlignedMalloc(size_t size, size_t alignment);
void AlignedFree(void* memBlock);
uintptr_t GetRightAlign(uintptr_t startPos, size_t alignment);
void* GetRightAlign(const void* ptr, size_t alignment);
bool ValidAlignment(size_t alignment);

// Maps a priority onto the range of the first-in-first-out class.
int ConvertToSystemPriority(ThreadPriority priority, int minPrio, int maxPrio);

}  // namespace zqwebrtc
