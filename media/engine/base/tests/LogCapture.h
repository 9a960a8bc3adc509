#pragma once

#include <string>
#include <vector>

#include "media/engine/base/LiveEngineLogger.h"

// Routes the media engine log to a callback for the test's lifetime and
// collects the handed-out lines.
class LogCapture {
public:
    struct Line {
        LogLevel level;
        LogModule module;
        std::string text;
    };

    explicit LogCapture(LogLevel level = LOG_DEBUG);
    ~LogCapture();

    // Waits (bounded) until every queued line has been handed out.
    bool flush();
    std::vector<Line> lines();
    bool contains(const std::string& fragment);
    bool waitFor(const std::string& fragment);
    void clear();
};
