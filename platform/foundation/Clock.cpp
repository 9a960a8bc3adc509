#include "platform/foundation/Clock.h"

#include <chrono>
#include <mutex>

namespace platform {

namespace {

class SystemClock : public Clock {
public:
    std::int64_t nowWallMs() const override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    }
    std::int64_t nowWallUs() const override {
        using namespace std::chrono;
        return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    }
    std::int64_t nowMonotonicMs() const override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
};

std::mutex& clockMutex() {
    static std::mutex* m = new std::mutex();
    return *m;
}

std::shared_ptr<Clock>& installed() {
    static auto* c = new std::shared_ptr<Clock>();
    return *c;
}

}  // namespace

std::shared_ptr<Clock> Clock::system() {
    static auto* c = new std::shared_ptr<Clock>(std::make_shared<SystemClock>());
    return *c;
}

std::shared_ptr<Clock> Clock::current() {
    std::lock_guard<std::mutex> lk(clockMutex());
    return installed() ? installed() : system();
}

void Clock::install(std::shared_ptr<Clock> clock) {
    std::lock_guard<std::mutex> lk(clockMutex());
    installed() = std::move(clock);
}

std::int64_t nowWallMs() { return Clock::current()->nowWallMs(); }
std::int64_t nowWallUs() { return Clock::current()->nowWallUs(); }
std::int64_t nowMonotonicMs() { return Clock::current()->nowMonotonicMs(); }

}  // namespace platform
