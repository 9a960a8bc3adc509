#pragma once
// Shared plumbing of the messaging SDK: its serial work queue, main-queue
// helpers, time, the texts that name the deployment and the signed-in user,
// request log ids, the string hash, and the rollback stack that services use
// to undo a partial set-up.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dispatch/DispatchQueue.h"

// The SDK's serial work queue: "com.parlen.work", unless another was set.
std::shared_ptr<platform::DispatchQueue> PRLWorkQueue();
// Sets the serial queue the SDK's work runs on (nullptr: its own again),
// before any work is under way. A program that drives a queue itself, as a
// headless run drains the main queue on its own thread, has the work run
// there without a hand-off to another thread at every step.
void PRLSetWorkQueue(std::shared_ptr<platform::DispatchQueue> queue);
bool PRLIsMainQueue();
// Runs the block at once on the main queue, else queues it there.
void PRLExecuteOnMainQueue(std::function<void()> block);

// Seconds since 1970; tests may replace the clock (as a user setting the
// system time would move it).
double PRLCurrentTimestamp();
void PRLSetWallClockForTesting(std::function<double()> clock);
// A set time (from 2000 on) as opposed to an unset one.
bool PRLIsValidTimeInterval(double seconds);
// Seconds on a monotonic clock that also runs while the machine sleeps;
// tests may replace the clock.
double PRLMonotonicNow();
void PRLSetMonotonicClockForTesting(std::function<double()> clock);

// Runs the block on the queue and waits at most `seconds` (0 or less: no
// limit). True when the wait ran out first; the block still runs to its end.
bool PRLScheduleTimingTaskSync(const std::shared_ptr<platform::DispatchQueue>& queue, std::function<void()> block,
                               float seconds);

std::string PRLFullServiceName();
// The number at the start of a text a server sent (blanks before it
// skipped), read with a decimal point whatever the C locale says; 0 when
// there is none.
double PRLDoubleFromText(const std::string& text);
std::string PRLUserContextString();
std::string PRLMQContextString();
inline const char* PRLNSStringFromBOOL(bool v) { return v ? "YES" : "NO"; }
// The programming error of a base-class operation that only its subclasses
// implement, called on the base class itself; the caller throws it.
std::logic_error PRLNotImplementedException(const std::string& selector, const std::string& typeName);
// A number with a fixed count of decimals, as times and durations read in
// log lines ("%.2f").
std::string PRLFixed(double v, int decimals = 2);
// A new random UUID in its standard upper-case text form.
std::string PRLNewUUID();

// The next request log id of the process-wide generator.
std::int64_t PRLGenerateLogId();

// 32-bit string hash: h = h * 33 + (signed low byte of each UTF-16 unit).
std::uint32_t DJBHash(const std::string& utf8);

// The text form of a list in log lines: "(", each item's text form on a
// line of its own indented by four blanks, the items separated by ",", ")".
template <class T>
std::string PRLListDescription(const std::vector<std::shared_ptr<T>>& items) {
    std::string out = "(\n";
    for (std::size_t i = 0; i < items.size(); ++i)
        out += "    " + (items[i] ? items[i]->description() : std::string("(null)")) +
               (i + 1 < items.size() ? ",\n" : "\n");
    return out + ")";
}

// Weakly held observer lists: add once (dropping gone entries), remove.
template <class T>
void PRLAddWeak(std::vector<std::weak_ptr<T>>& list, const std::shared_ptr<T>& o) {
    if (!o) return;
    std::erase_if(list, [](auto& w) { return w.expired(); });
    for (auto& w : list)
        if (w.lock() == o) return;
    list.push_back(o);
}
template <class T>
void PRLRemoveWeak(std::vector<std::weak_ptr<T>>& list, const std::shared_ptr<T>& o) {
    std::erase_if(list, [&](auto& w) {
        auto x = w.lock();
        return !x || x == o;
    });
}

// A lock-guarded set of weakly held observers; each notification runs on the
// main queue, once per observer still alive.
template <class T>
class PRLWeakObservers {
public:
    void add(const std::shared_ptr<T>& o) {
        std::lock_guard<std::mutex> g(mu_);
        PRLAddWeak(list_, o);
    }
    void remove(const std::shared_ptr<T>& o) {
        if (!o) return;
        std::lock_guard<std::mutex> g(mu_);
        PRLRemoveWeak(list_, o);
    }
    void notify(const std::function<void(T&)>& call) {
        std::vector<std::weak_ptr<T>> snapshot;
        {
            std::lock_guard<std::mutex> g(mu_);
            snapshot = list_;
        }
        for (auto& w : snapshot)
            if (auto o = w.lock()) PRLExecuteOnMainQueue([o, call] { call(*o); });
    }

private:
    std::mutex mu_;
    std::vector<std::weak_ptr<T>> list_;
};

// A named stack of undo steps, run newest first.
class PRLRollback {
public:
    explicit PRLRollback(std::string name) : name_(std::move(name)) {}
    const std::string& name() const { return name_; }
    // A step whose name is already listed is dropped; an empty block too.
    void push(const std::string& name, std::function<void()> block);
    void flushWithcompletionHandler(std::function<void(const std::string&)> completion);
    std::size_t count() const;

private:
    struct PRLRollbackOperation {
        std::string name;
        std::function<void()> block;
    };
    std::string name_;
    mutable std::recursive_mutex mu_;
    std::vector<PRLRollbackOperation> ops_;
};
