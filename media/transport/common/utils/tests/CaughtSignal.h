#pragma once
// While it lives, a signal is caught by a handler that does nothing: a
// blocking call the signal interrupts returns with EINTR instead of the
// default action ending the process. The earlier action comes back at its
// end, however the test leaves.

#include <signal.h>

namespace transport_test {

class CaughtSignal {
public:
    explicit CaughtSignal(int signal) : signal_(signal) {
        struct sigaction act {};
        act.sa_handler = [](int) {};
        sigemptyset(&act.sa_mask);
        installed_ = ::sigaction(signal_, &act, &old_) == 0;
    }
    ~CaughtSignal() {
        if (installed_) ::sigaction(signal_, &old_, nullptr);
    }
    CaughtSignal(const CaughtSignal&) = delete;
    CaughtSignal& operator=(const CaughtSignal&) = delete;
    bool installed() const { return installed_; }

private:
    int signal_;
    struct sigaction old_ {};
    bool installed_ = false;
};

}  // namespace transport_test
