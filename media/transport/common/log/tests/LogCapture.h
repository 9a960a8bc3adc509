#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "media/transport/common/log/Logger.h"

// Test helper: registers itself as the transport log callback for its
// lifetime and keeps every line.
class LogCapture : public ILoggerCallback {
public:
    LogCapture() : m_previous(Logger::m_instance.loggerCallback()) { Logger::m_instance.setLoggerCallback(this); }
    ~LogCapture() override { Logger::m_instance.setLoggerCallback(m_previous); }

    void mediaLog(unsigned int level, const char* line) override {
        std::lock_guard<std::mutex> g(m_mutex);
        m_lines.emplace_back(level, line);
    }

    std::vector<std::pair<unsigned, std::string>> lines() const {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_lines;
    }
    size_t count(const std::string& needle) const {
        std::lock_guard<std::mutex> g(m_mutex);
        return static_cast<size_t>(std::count_if(
            m_lines.begin(), m_lines.end(), [&](const auto& l) { return l.second.find(needle) != std::string::npos; }));
    }
    bool contains(const std::string& needle) const { return count(needle) > 0; }
    void clear() {
        std::lock_guard<std::mutex> g(m_mutex);
        m_lines.clear();
    }

private:
    ILoggerCallback* m_previous;
    mutable std::mutex m_mutex;
    std::vector<std::pair<unsigned, std::string>> m_lines;
};
