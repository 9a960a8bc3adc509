#pragma once
// The messaging SDK's log lines as a test sees them: while one of these
// lives, every line is kept here; when it goes, the SDK's logger of before
// is put back.

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "messaging/core/PRLLog.h"
#include "messaging/core/Parlen.h"

namespace orvane::testing {

class SdkLines {
public:
    SdkLines() : previous_(PRLLoggerContainer::instance().logger()) {
        Parlen::setLogger([this](unsigned, const std::string& line) {
            std::lock_guard<std::mutex> g(mu_);
            lines_.push_back(line);
        });
    }
    ~SdkLines() { Parlen::setLogger(previous_); }
    SdkLines(const SdkLines&) = delete;
    SdkLines& operator=(const SdkLines&) = delete;

    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> g(mu_);
        return lines_;
    }
    // The last line that begins with the text, or an empty one.
    std::string lastStartingWith(const std::string& head) const {
        std::lock_guard<std::mutex> g(mu_);
        auto it =
            std::find_if(lines_.rbegin(), lines_.rend(), [&](const std::string& l) { return l.rfind(head, 0) == 0; });
        return it == lines_.rend() ? std::string() : *it;
    }

private:
    PRLLogger previous_;
    mutable std::mutex mu_;
    std::vector<std::string> lines_;
};

}  // namespace orvane::testing
