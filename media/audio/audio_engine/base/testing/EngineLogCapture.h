#pragma once
// Test support: records every engine log line of the process (the hook is
// installed once) and offers a settable engine tick.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/audio/audio_engine/base/EngineLog.h"

namespace audiotest {

class EngineLogCapture {
public:
    static EngineLogCapture& instance() {
        // As long as the hook: engine threads still running while the
        // program exits (a core no test took down) log into it then.
        static EngineLogCapture* capture = new EngineLogCapture();
        return *capture;
    }
    void clear() {
        std::lock_guard<std::mutex> g(lock_);
        lines_.clear();
    }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> g(lock_);
        return lines_;
    }
    // Lines that contain the text.
    int count(const std::string& text) {
        std::lock_guard<std::mutex> g(lock_);
        return static_cast<int>(std::count_if(lines_.begin(), lines_.end(),
                                              [&](const std::string& l) { return l.find(text) != std::string::npos; }));
    }

    // Holds the thread that logs a line containing the text until `until`
    // holds (at most `limit`): a test can let another thread get ahead of
    // the one logging. An empty text holds nothing.
    void holdAt(const std::string& text, std::function<bool()> until,
                std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::lock_guard<std::mutex> g(lock_);
        holdText_ = text;
        holdUntil_ = std::move(until);
        holdLimit_ = limit;
    }

private:
    EngineLogCapture() { InstallEngineLogHook(&EngineLogCapture::hook); }
    static void hook(const char* line) {
        auto& c = instance();
        std::function<bool()> until;
        std::chrono::milliseconds limit{0};
        {
            std::lock_guard<std::mutex> g(c.lock_);
            c.lines_.emplace_back(line);
            if (!c.holdText_.empty() && std::string(line).find(c.holdText_) != std::string::npos) {
                until = c.holdUntil_;
                limit = c.holdLimit_;
            }
        }
        // Waited for outside the lock: the other threads go on logging.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (until && !until() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::mutex lock_;
    std::vector<std::string> lines_;
    std::string holdText_;
    std::function<bool()> holdUntil_;
    std::chrono::milliseconds holdLimit_{0};
};

// A manual engine tick for the duration of a test.
class ManualTick {
public:
    ManualTick() {
        now().store(1000);
        SetTickSourceForTesting(&ManualTick::read);
    }
    ~ManualTick() { SetTickSourceForTesting(nullptr); }
    void advance(uint32_t ms) { now().fetch_add(ms); }
    void set(uint32_t ms) { now().store(ms); }
    static uint32_t read() { return now().load(); }

private:
    static std::atomic<uint32_t>& now() {
        static std::atomic<uint32_t> value{1000};
        return value;
    }
};

}  // namespace audiotest
