#pragma once
// Test helper: records the pipeline's log lines through the logger delegate.

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/video/pipeline/ZQVideolibLoger.h"

class LogCapture : public ZQVideolibLogerDelegate {
public:
    static std::shared_ptr<LogCapture> install() {
        auto c = std::make_shared<LogCapture>();
        ZQVideolibLoger::shareInstance().setDelegate(c);
        return c;
    }
    void zqvideoLibLog(std::int32_t level, const std::string& msg, const std::string& mod) override {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back({level, msg, mod});
    }
    std::size_t count(const std::string& fragment) {
        std::lock_guard<std::mutex> lock(mutex);
        return std::size_t(std::count_if(lines.begin(), lines.end(),
                                         [&](const Line& l) { return l.msg.find(fragment) != std::string::npos; }));
    }
    struct Line {
        std::int32_t level;
        std::string msg, mod;
    };
    std::mutex mutex;
    std::vector<Line> lines;
};
