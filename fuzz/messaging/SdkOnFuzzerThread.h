#pragma once
// The messaging SDK as its fuzz targets run it: everything an input sets off
// runs on the fuzzer's own thread, before the input ends.
//
// - The SDK's work queue is the main queue, drained here (settle()): each
//   hand-off to the work queue's own thread and back cost more than the
//   parsing it carried, and that thread let go of an input's last blocks
//   only after the input had ended.
// - Lines are still formatted, but not handed to the log files: their
//   writer threads freed each line after the input that logged it, so most
//   inputs looked as if they leaked, and libFuzzer answered each such input
//   by running it again and scanning the whole heap.
// - The console log is off: every push too short for its record writes a
//   line there, and most inputs are such pushes.

#include <functional>
#include <string>
#include <utility>

#include "messaging/core/PRLLog.h"
#include "messaging/core/PRLUtil.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/syslog/SystemLog.h"

namespace sdkfuzz {

// Once, from LLVMFuzzerInitialize.
inline void runOnFuzzerThread() {
    PRLLoggerContainer::instance().setLogger([](unsigned, const std::string&) {});
    platform::setSystemLogDestinations(0);
    PRLSetWorkQueue(platform::DispatchQueue::main());
}

// Runs the work posted so far and the work it posts in turn, until none is
// left; each block is freed as soon as it has run.
inline void settle() {
    while (platform::drainMainQueue() > 0) {}
}

// Settles when an input's function returns, by whichever return, after its
// other locals are gone (made first, it goes last); then runs `reset`, which
// puts back what the input changed in objects kept across inputs, so that a
// saved input runs alone as it ran among the others, and settles again.
class SettleOnReturn {
public:
    explicit SettleOnReturn(std::function<void()> reset = nullptr) : reset_(std::move(reset)) {}
    SettleOnReturn(const SettleOnReturn&) = delete;
    SettleOnReturn& operator=(const SettleOnReturn&) = delete;
    ~SettleOnReturn() {
        settle();
        if (!reset_) return;
        reset_();
        settle();
    }

private:
    std::function<void()> reset_;
};

}  // namespace sdkfuzz
