#include "media/engine/base/tests/LogCapture.h"

#include <mutex>

#include "testing/WaitUntil.h"

namespace {
std::mutex g_mutex;
std::vector<LogCapture::Line> g_lines;

void collect(LogLevel level, LogModule module, const char* text) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.push_back({level, module, text});
}
}  // namespace

LogCapture::LogCapture(LogLevel level) {
    LiveEngineLogger* logger = LiveEngineLogger::instance();
    orvane::testing::waitUntil([] { return LiveEngineLogger::s_bReady.load(); });
    logger->setLogInfo(true, level, "", &collect);
    flush();
    clear();
}

LogCapture::~LogCapture() {
    flush();
    LiveEngineLogger::instance()->setLogInfo(false, LOG_DEBUG, "", nullptr);
}

bool LogCapture::flush() {
    LiveEngineLogger* logger = LiveEngineLogger::instance();
    return orvane::testing::waitUntil(
        [&] {
            if (logger->pendingCount() == 0) return true;
            logger->wakeUp();
            return false;
        },
        std::chrono::seconds(10), std::chrono::milliseconds(5));
}

std::vector<LogCapture::Line> LogCapture::lines() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_lines;
}

bool LogCapture::contains(const std::string& fragment) {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const auto& line : g_lines) {
        if (line.text.find(fragment) != std::string::npos) return true;
    }
    return false;
}

bool LogCapture::waitFor(const std::string& fragment) {
    LiveEngineLogger* logger = LiveEngineLogger::instance();
    return orvane::testing::waitUntil(
        [&] {
            if (contains(fragment)) return true;
            logger->wakeUp();
            return false;
        },
        std::chrono::seconds(10), std::chrono::milliseconds(5));
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.clear();
}
