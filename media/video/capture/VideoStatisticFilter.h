#pragma once
// A pass-through stage that measures the stream flowing through it over a
// sliding window: frame rate, bitrate, last picture size and, optionally, the
// jitter of the frames' arrival (coefficient of variation of 249 intervals).
// It also writes its measured rate into the frame's capture frame rate, so
// later stages thin frames from the rate actually delivered.

#include <array>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "media/video/pipeline/ZQMediaFilter.h"

struct VideoFrameStatInfo {
    std::uint64_t timeStamp = 0;
    std::int32_t size = 0;
};

class VideoStatisticFilter : public ZQMediaFilter, public ZQDownstreamLink {
public:
    VideoStatisticFilter() : VideoStatisticFilter(false) {}
    explicit VideoStatisticFilter(bool calcCoefVariation);

    bool processMediaSample(const ZQMediaSample::Ref& sample, ZQMediaFilter* from) override;

    std::uint32_t frameRate();
    std::uint32_t bitrate();
    std::pair<std::int32_t, std::int32_t> videoSize();
    float coefVariation() const { return calcCoefVariation_ ? coefVariation_ : 0.0f; }
    std::uint64_t actualInterval();
    std::uint32_t maxFrameNumber();
    std::uint32_t statisticInterval();
    void setStatisticInterval(std::uint32_t ms);
    void reset();
    void resetCalcCoefVariationData();

private:
    std::uint64_t actualIntervalLocked() const;
    std::uint32_t frameRateLocked() const;
    void allocateWindow();

    std::recursive_mutex mutex_;
    std::pair<std::int32_t, std::int32_t> videoDimensions_{0, 0};
    std::vector<VideoFrameStatInfo> frameInfos_;
    std::int32_t firstIndex_ = -1;
    std::int32_t frameCount_ = 0;
    std::uint64_t totalSize_ = 0;
    bool calcCoefVariation_ = false;
    std::array<std::uint32_t, 250> processTickcounts_{};
    std::int32_t ptcTailIndex_ = 0;
    std::int32_t ptcNumber_ = 0;
    std::array<std::int64_t, 250> diffs_{};
    std::int64_t avgDiff_ = 0, totalDiff_ = 0;
    float coefVariation_ = 0;
    std::uint32_t statisticInterval_ = 10000;
};
