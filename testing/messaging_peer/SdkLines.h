#pragma once
// The messaging SDK's log lines as a test sees them: while one of these
// lives, every line is kept here with its level; when it goes (or at
// stop()), the SDK's logger of before is put back. The lines are owned by
// the logger that writes them, not by the test's frame: a call of it that an
// SDK thread began before the logger was replaced may still end after that
// and lands in kept storage, never in a frame that has gone.

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "messaging/core/PRLLog.h"
#include "messaging/core/Parlen.h"

namespace orvane::testing {

class SdkLines {
public:
    SdkLines() : previous_(PRLLoggerContainer::instance().logger()) {
        Parlen::setLogger([kept = kept_](unsigned level, const std::string& line) {
            std::lock_guard<std::mutex> g(kept->mu);
            kept->lines.emplace_back(level, line);
        });
    }
    ~SdkLines() { stop(); }
    SdkLines(const SdkLines&) = delete;
    SdkLines& operator=(const SdkLines&) = delete;

    // Puts the logger of before back now; the lines kept so far stay.
    void stop() {
        if (stopped_) return;
        stopped_ = true;
        Parlen::setLogger(previous_);
    }

    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> g(kept_->mu);
        std::vector<std::string> all;
        for (const auto& [level, line] : kept_->lines) all.push_back(line);
        return all;
    }
    // The lines of one level only.
    std::vector<std::string> linesAt(unsigned level) const {
        std::lock_guard<std::mutex> g(kept_->mu);
        std::vector<std::string> at;
        for (const auto& [l, line] : kept_->lines)
            if (l == level) at.push_back(line);
        return at;
    }
    std::vector<std::pair<unsigned, std::string>> levelledLines() const {
        std::lock_guard<std::mutex> g(kept_->mu);
        return kept_->lines;
    }
    // Whether a line is exactly the text.
    bool has(const std::string& line) const {
        std::lock_guard<std::mutex> g(kept_->mu);
        return std::any_of(kept_->lines.begin(), kept_->lines.end(), [&](const auto& l) { return l.second == line; });
    }
    // Whether a line contains the text.
    bool mentions(const std::string& text) const {
        std::lock_guard<std::mutex> g(kept_->mu);
        return std::any_of(kept_->lines.begin(), kept_->lines.end(),
                           [&](const auto& l) { return l.second.find(text) != std::string::npos; });
    }
    // The last line that begins with the text, or an empty one.
    std::string lastStartingWith(const std::string& head) const {
        std::lock_guard<std::mutex> g(kept_->mu);
        const auto& lines = kept_->lines;
        auto it =
            std::find_if(lines.rbegin(), lines.rend(), [&](const auto& l) { return l.second.rfind(head, 0) == 0; });
        return it == lines.rend() ? std::string() : it->second;
    }
    // Forgets the lines kept so far.
    void clear() {
        std::lock_guard<std::mutex> g(kept_->mu);
        kept_->lines.clear();
    }

private:
    struct Kept {
        std::mutex mu;
        std::vector<std::pair<unsigned, std::string>> lines;
    };
    std::shared_ptr<Kept> kept_ = std::make_shared<Kept>();
    PRLLogger previous_;
    bool stopped_ = false;
};

}  // namespace orvane::testing
