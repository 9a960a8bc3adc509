#include "media/video/pipeline/ZQVTimeCostCalculator.h"

#include <algorithm>
#include <ctime>

#include "media/video/pipeline/PipelineUtils.h"
#include "media/video/pipeline/ZQVideolibLoger.h"

ZQVTimeCostCalculator::ZQVTimeCostCalculator(std::uint32_t intervalMs, std::uint32_t thresholdMs, std::string tag)
    : lastRead_(TimerUtils::getTickCount()),
      threshold_(thresholdMs ? thresholdMs : 50),
      interval_(intervalMs ? intervalMs : 10000),
      tag_(std::move(tag)) {}

void ZQVTimeCostCalculator::begin() {
    std::lock_guard<std::mutex> lock(mutex_);
    start_ = TimerUtils::getTickCount();
}

void ZQVTimeCostCalculator::end(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    lastEnd_ = TimerUtils::getTickCount();
    const std::uint64_t cost = std::uint32_t(lastEnd_ - start_);
    lastMax_ = std::max(lastMax_, cost);
    sum_ += cost;
    ++count_;
    has_ = true;
    if (cost > threshold_ && slow_.size() < 64 * 1024) {
        const std::int64_t ms = Gettime_ms();
        std::time_t secs = std::time_t(ms / 1000);
        std::tm tm{};
        localtime_r(&secs, &tm);
        char line[256];
        std::snprintf(line, sizeof line, "\n [zqvideolib] [%02d:%02d:%02d:%03d] [%s] cost:%llu %s", tm.tm_hour,
                      tm.tm_min, tm.tm_sec, int(ms % 1000), tag_.c_str(), static_cast<unsigned long long>(cost),
                      text.c_str());
        slow_ += line;
    }
}

void ZQVTimeCostCalculator::setStreamid(std::uint64_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    streamId_ = id;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> ZQVTimeCostCalculator::getTimeCostInfo() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!has_ || count_ == 0) return std::nullopt;
    lastMean_ = sum_ / count_;
    auto result = std::make_pair(lastMean_, lastMax_);
    lastRead_ = lastEnd_;
    count_ = 0;
    sum_ = 0;
    lastMax_ = 0;
    has_ = false;
    slow_.clear();
    return result;
}

std::string ZQVTimeCostCalculator::slowSteps() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return slow_;
}

ZQVPtsCostCalculator::ZQVPtsCostCalculator(std::string tag) : tag_(std::move(tag)) {
    auto& center = platform::NotificationCenter::defaultCenter();
    activeToken_ = center.addObserver(kZQApplicationDidBecomeActiveNotification,
                                      [this](const platform::Notification&) { becomeActiveFromBackground(); });
    resignToken_ = center.addObserver(kZQApplicationWillResignActiveNotification,
                                      [this](const platform::Notification&) { willResignActiveToBackground(); });
}

ZQVPtsCostCalculator::~ZQVPtsCostCalculator() {
    auto& center = platform::NotificationCenter::defaultCenter();
    center.removeObserver(activeToken_);
    center.removeObserver(resignToken_);
}

void ZQVPtsCostCalculator::becomeActiveFromBackground() { ZQV_INFO(""); }

void ZQVPtsCostCalculator::willResignActiveToBackground() { ZQV_INFO(""); }

void ZQVPtsCostCalculator::updatePtsInfo(std::uint64_t pts) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (isUpload_) {
        max_ = 0;
        windows_ = 0;
        count_ = 0;
        sum_ = 0;
        seriesStart_ = previous_ = last_ = pts;
        isUpload_ = false;
    }
    if (isRefresh_) {
        windowStart_ = previous_ = last_ = pts;
        isRefresh_ = false;
    } else {
        last_ = pts;
        const std::uint64_t interval = pts - previous_;
        max_ = std::max(max_, interval);
        sum_ += interval;
        ++count_;
        previous_ = pts;
    }
    if (last_ >= windowStart_ + 1000 && windows_ < 20) {
        mean_ = count_ ? sum_ / count_ : 0;
        count_ = 0;
        sum_ = 0;
        maxText_ += "-" + std::to_string(int(max_));
        meanText_ += "-" + std::to_string(int(mean_));
        max_ = 0;
        ++windows_;
        isRefresh_ = true;
    }
}

std::optional<std::pair<std::string, std::string>> ZQVPtsCostCalculator::getPtsInfo() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (windows_ < 20) return std::nullopt;
    std::string means = meanText_.empty() ? meanText_ : meanText_.substr(1);
    std::string maxima = maxText_.empty() ? maxText_ : maxText_.substr(1);
    ZQV_INFO("%s\n camera pts avgtime:%s maxtime:%s", tag_.c_str(), means.c_str(), maxima.c_str());
    meanText_.clear();
    maxText_.clear();
    isUpload_ = true;
    windows_ = 0;
    return std::make_pair(means, maxima);
}
