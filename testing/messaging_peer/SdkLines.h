#pragma once
// The messaging SDK's log lines as a test sees them: while one of these
// lives, every line is kept here; when it goes, the SDK's logger of before
// is put back. The lines live as long as the logger that writes them, so a
// line an SDK thread is writing while this goes lands in kept storage.

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "messaging/core/PRLLog.h"
#include "messaging/core/Parlen.h"

namespace orvane::testing {

class SdkLines {
public:
    SdkLines() : previous_(PRLLoggerContainer::instance().logger()) {
        Parlen::setLogger([kept = kept_](unsigned, const std::string& line) {
            std::lock_guard<std::mutex> g(kept->mu);
            kept->lines.push_back(line);
        });
    }
    ~SdkLines() { Parlen::setLogger(previous_); }
    SdkLines(const SdkLines&) = delete;
    SdkLines& operator=(const SdkLines&) = delete;

    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> g(kept_->mu);
        return kept_->lines;
    }
    // The last line that begins with the text, or an empty one.
    std::string lastStartingWith(const std::string& head) const {
        std::lock_guard<std::mutex> g(kept_->mu);
        const auto& lines = kept_->lines;
        auto it =
            std::find_if(lines.rbegin(), lines.rend(), [&](const std::string& l) { return l.rfind(head, 0) == 0; });
        return it == lines.rend() ? std::string() : *it;
    }

private:
    struct Kept {
        std::mutex mu;
        std::vector<std::string> lines;
    };
    std::shared_ptr<Kept> kept_ = std::make_shared<Kept>();
    PRLLogger previous_;
};

}  // namespace orvane::testing
