#pragma once
// Test support: records every engine log line of the process (the hook is
// installed once) and offers a settable engine tick.

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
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

private:
    EngineLogCapture() { InstallEngineLogHook(&EngineLogCapture::hook); }
    static void hook(const char* line) {
        auto& c = instance();
        std::lock_guard<std::mutex> g(c.lock_);
        c.lines_.emplace_back(line);
    }
    std::mutex lock_;
    std::vector<std::string> lines_;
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
