#pragma once
// The pieces of webrtc-audio-processing's base library that the thread
// wrapper is built on: its check helper (a fatal message that prints the
// failed check and aborts), its event and its thread checker. The Debian
// package ships no header for them, so the exported members are declared
// here; plain classes of the library built with the same compiler ABI, their
// layouts as the library's constructors write them.

#include <cstddef>
#include <ostream>
#include <sstream>
#include <string>

namespace rtc {

// Collects the text of a failed check; its destructor prints "# Fatal error
// in <file>, line <n>", the text, and aborts the process.
class FatalMessage {
public:
    FatalMessage(const char* file, int line);
    FatalMessage(const char* file, int line, std::string* result);
    [[noreturn]] ~FatalMessage();
    FatalMessage(const FatalMessage&) = delete;
    FatalMessage& operator=(const FatalMessage&) = delete;
    std::ostream& stream() { return stream_; }

private:
    void Init(const char* file, int line);
    std::ostringstream stream_;
};
static_assert(sizeof(FatalMessage) == 0x178, "the library's fatal message is one string stream");

// A POSIX mutex and condition with a manual-reset flag and the state: 96
// bytes. Wait(0) tests the state without waiting; an automatic-reset event
// clears itself when a wait returns true.
class Event {
public:
    Event(bool manualReset, bool initiallySignaled);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    void Set();
    void Reset();
    // True when set within milliseconds (-1: no limit).
    bool Wait(int milliseconds);

private:
    alignas(8) unsigned char state_[96];
};
static_assert(sizeof(Event) == 96, "the library's event is a mutex, a condition and two flags");

// Remembers the thread that made it (a lock and a thread reference: 48 bytes).
class ThreadCheckerImpl {
public:
    ThreadCheckerImpl();
    ~ThreadCheckerImpl();
    ThreadCheckerImpl(const ThreadCheckerImpl&) = delete;
    ThreadCheckerImpl& operator=(const ThreadCheckerImpl&) = delete;
    bool CalledOnValidThread() const;
    void DetachFromThread();

private:
    alignas(8) unsigned char state_[48];
};
static_assert(sizeof(ThreadCheckerImpl) == 48, "the library's thread checker is a lock and a thread reference");

}  // namespace rtc

// The library's check: when cond is false, "Check failed: <cond>" and what
// the caller streams after it (on the next line, behind "# ") end the process.
#define RTC_CHECK(cond)                                                                            \
    for (bool rtcCheckPassed_ = static_cast<bool>(cond); !rtcCheckPassed_; rtcCheckPassed_ = true) \
    ::rtc::FatalMessage(__FILE__, __LINE__).stream() << "Check failed: " #cond << std::endl << "# "
