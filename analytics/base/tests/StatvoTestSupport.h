#pragma once
// Shared fixture pieces of the analytics tests: a temporary home for every
// file the SDK writes, and a logger that records its lines.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "analytics/base/FileHelper.h"
#include "analytics/base/StatvoLogger.h"
#include "analytics/base/StatvoSettings.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/UserDefaults.h"
#include "testing/TempDir.h"

namespace statvo::test {

// Makes a file look as if it was last written at `wallSeconds` since 1970.
inline void setFileWrittenAt(const std::filesystem::path& p, time_t wallSeconds) {
    struct timeval tv[2];
    tv[0].tv_sec = wallSeconds;
    tv[0].tv_usec = 0;
    tv[1] = tv[0];
    utimes(p.c_str(), tv);
}

// Makes a file look as if it was last written `seconds` ago.
inline void setFileAge(const std::filesystem::path& p, double seconds) {
    setFileWrittenAt(p, time(nullptr) - static_cast<time_t>(seconds));
}

// Whether the file system keeps the file's birth time; without it the last
// save is all there is to go by.
inline bool keepsBirthTime(const std::filesystem::path& p) {
    struct statx st {};
    return ::statx(AT_FDCWD, p.c_str(), 0, STATX_BTIME, &st) == 0 && (st.stx_mask & STATX_BTIME) != 0;
}

// Moves the wall clock the SDK reads to `seconds` after the file was made:
// the age of a cache file is counted from its making, which no call can set
// back.
inline void ageFile(platform::FakeClock& clock, const std::filesystem::path& p, double seconds) {
    const auto born = FileHelper::birthTime(p);
    ASSERT_TRUE(born) << p;
    clock.setWallMs(static_cast<std::int64_t>((*born + seconds) * 1000.0));
}

class RecordingWriter : public StatvoLogWriter {
public:
    void logMessage(const std::string& line, int level) override {
        std::lock_guard<std::mutex> lock(mu_);
        lines_.push_back(line);
        levels_.push_back(level);
    }
    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> lock(mu_);
        return lines_;
    }
    // Lines holding the text.
    std::size_t count(const std::string& text) const {
        std::size_t n = 0;
        for (const auto& l : lines()) n += l.find(text) != std::string::npos;
        return n;
    }
    bool has(const std::string& text) const { return count(text) > 0; }

private:
    mutable std::mutex mu_;
    std::vector<std::string> lines_;
    std::vector<int> levels_;
};

// Points the SDK's folders and settings at a temporary home and records its log.
class StatvoHome {
public:
    StatvoHome() {
        platform::Bundle::setDirectoryRoot(dir.path());
        platform::UserDefaults::setRootDirectory(dir.path() / "config");
        writer = std::make_shared<RecordingWriter>();
        StatvoLogger::setSharedLogger(std::make_shared<StatvoLogger>(writer, StatvoLogDefaultFormatter::create(),
                                                                     std::make_shared<StatvoLogDefaultFilter>()));
        StatvoSettings s;
        s.reachabilityHost = "localhost";
        StatvoSettings::setShared(s);
    }
    ~StatvoHome() {
        StatvoSettings::setShared(StatvoSettings());
        StatvoLogger::setSharedLogger(nullptr);
        platform::UserDefaults::resetSharedInstances();
        platform::Bundle::setDirectoryRoot({});
    }
    orvane::testing::TempDir dir{"statvo-test"};
    std::shared_ptr<RecordingWriter> writer;
};

}  // namespace statvo::test
