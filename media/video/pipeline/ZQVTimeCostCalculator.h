#pragma once
// Meters of the pipeline: the time one step takes (mean and maximum since the
// last read), and the intervals between captured frames' times condensed per
// second over twenty seconds.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/foundation/NotificationCenter.h"

class ZQVTimeCostCalculator {
public:
    ZQVTimeCostCalculator() : ZQVTimeCostCalculator(10000, 50, "") {}
    // A 0 interval becomes 10000 ms, a 0 threshold 50 ms.
    ZQVTimeCostCalculator(std::uint32_t intervalMs, std::uint32_t thresholdMs, std::string tag);

    void begin();
    void end(const std::string& text);
    void setStreamid(std::uint64_t id);
    // [mean, maximum] in ms, or nothing without a step since the last read.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> getTimeCostInfo();

    std::uint64_t threshold() const { return threshold_; }
    std::uint64_t interval() const { return interval_; }
    const std::string& tag() const { return tag_; }
    // Lines of the steps slower than the threshold since the last read.
    std::string slowSteps() const;

private:
    mutable std::mutex mutex_;
    std::uint64_t sum_ = 0;
    std::uint32_t lastRead_ = 0;
    std::uint32_t count_ = 0;
    std::uint32_t start_ = 0, lastEnd_ = 0;
    std::uint64_t threshold_, interval_;
    std::uint64_t streamId_ = 0;
    std::uint64_t lastMean_ = 0, lastMax_ = 0;
    std::string slow_;
    std::string tag_;
    bool has_ = false;
};

// Names of the application's activation notifications on the default centre.
inline constexpr const char* kZQApplicationDidBecomeActiveNotification = "NSApplicationDidBecomeActiveNotification";
inline constexpr const char* kZQApplicationWillResignActiveNotification = "NSApplicationWillResignActiveNotification";

class ZQVPtsCostCalculator {
public:
    // Observes the application's activation notifications (they are only
    // logged) until destroyed.
    explicit ZQVPtsCostCalculator(std::string tag);
    ~ZQVPtsCostCalculator();
    ZQVPtsCostCalculator(const ZQVPtsCostCalculator&) = delete;
    ZQVPtsCostCalculator& operator=(const ZQVPtsCostCalculator&) = delete;
    void becomeActiveFromBackground();
    void willResignActiveToBackground();
    void updatePtsInfo(std::uint64_t pts);
    // [means, maxima] as "-"-joined texts of twenty values, or nothing
    // before twenty windows are complete.
    std::optional<std::pair<std::string, std::string>> getPtsInfo();

private:
    std::mutex mutex_;
    std::uint64_t sum_ = 0;
    std::uint32_t count_ = 0;
    std::uint32_t windows_ = 0;
    std::uint64_t seriesStart_ = 0, windowStart_ = 0, previous_ = 0, last_ = 0;
    std::uint64_t mean_ = 0, max_ = 0;
    std::string meanText_, maxText_;
    std::string tag_;
    bool isUpload_ = true, isRefresh_ = true;
    platform::ObserverToken activeToken_, resignToken_;
};
