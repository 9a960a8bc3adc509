#pragma once
// Helpers of the decode tests: a sink that keeps decoded samples, and the
// report hub's error callback recorded.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "media/video/decode/ZQVideoLibTransMediator.h"
#include "media/video/pipeline/ZQMediaFilter.h"

struct CollectingSink : ZQMediaFilter {
    std::mutex mutex;
    std::vector<ZQMediaSample::Ref> samples;
    // Runs on delivery: a decoder may reuse its picture buffer for the next frame.
    std::function<void(const ZQMediaSample::Ref&)> onSample;
    bool processMediaSample(const ZQMediaSample::Ref& s, ZQMediaFilter*) override {
        if (onSample) onSample(s);
        std::lock_guard<std::mutex> lock(mutex);
        samples.push_back(s);
        return true;
    }
};

// Records every error report that reaches the callback; the hub's 3 s throttle
// is bypassed by resetting the hub before each expectation where needed.
struct ErrorReports {
    static ErrorReports& get() {
        static ErrorReports r;
        return r;
    }
    static void callback(void* ctx, const std::string&, const std::string& content) {
        auto* self = static_cast<ErrorReports*>(ctx);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->contents.push_back(content);
    }
    void install() {
        ZQVideoLibTransMediator::shareInstance().resetForTesting();
        std::lock_guard<std::mutex> lock(mutex);
        contents.clear();
        ZQVideoLibTransMediator::shareInstance().registerErrorStatisticReportCallback(&callback, this);
    }
    bool any(const std::string& info) {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& c : contents)
            if (c.find("dr6=" + info + "&") != std::string::npos) return true;
        return false;
    }
    std::mutex mutex;
    std::vector<std::string> contents;
};
