#pragma once
// The pieces of webrtc-audio-processing's base library that the thread
// wrapper is built on: its check helper (RTC_CHECK: "Check failed: <cond>",
// then what the caller streams on the next line behind "# ", and the process
// aborts; its header is shipped), its event and its thread checker. The
// Debian package ships no header for the last two, so their exported members
// are declared here; plain classes of the library built with the same
// compiler ABI, their layouts as the library's constructors write them.

#include <webrtc/base/checks.h>

#include <cstddef>

namespace rtc {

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
