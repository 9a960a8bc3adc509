#include "media/video/capture/VideoStatisticFilter.h"

#include <cmath>

#include "media/video/pipeline/PipelineUtils.h"
#include "media/video/pipeline/VideoConfigKeys.h"

VideoStatisticFilter::VideoStatisticFilter(bool calcCoefVariation) : calcCoefVariation_(calcCoefVariation) {
    allocateWindow();
}

void VideoStatisticFilter::allocateWindow() {
    frameInfos_.assign(std::size_t(statisticInterval_) * 60 / 1000, VideoFrameStatInfo{});
    firstIndex_ = -1;
    frameCount_ = 0;
    totalSize_ = 0;
}

bool VideoStatisticFilter::processMediaSample(const ZQMediaSample::Ref& sample, ZQMediaFilter*) {
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        const std::int32_t capacity = std::int32_t(frameInfos_.size());
        if (capacity > 0) {
            std::uint64_t t = sample->pts();
            std::int32_t size = 0;
            if (auto sb = sample->sampleBuffer()) {
                size = sb->dataBuffer() ? std::int32_t(sb->dataBuffer()->dataLength()) : 0;
                if (auto f = sb->formatDescription()) videoDimensions_ = {f->width(), f->height()};
            } else {
                size = sample->flvData() ? std::int32_t(sample->flvData()->size()) : 0;
                t = sample->frameDescForDecoder().iPts;
                videoDimensions_ = {std::int32_t(sample->frameDescForDecoder().iWidth),
                                    std::int32_t(sample->frameDescForDecoder().iHeight)};
            }
            if (frameCount_ > 0) {
                const auto& oldest = frameInfos_[std::size_t(firstIndex_)];
                if (t - oldest.timeStamp >= statisticInterval_ || frameCount_ >= capacity) {
                    totalSize_ -= std::uint64_t(oldest.size);
                    firstIndex_ = (firstIndex_ + 1) % capacity;
                    --frameCount_;
                }
            }
            if (frameCount_ == 0) firstIndex_ = 0;
            frameInfos_[std::size_t((firstIndex_ + frameCount_) % capacity)] = {t, size};
            ++frameCount_;
            totalSize_ += std::uint64_t(size);
        }
        if (calcCoefVariation_) {
            if (ptcNumber_ < 250) {
                processTickcounts_[std::size_t(ptcNumber_++)] = TimerUtils::getTickCount();
            } else {
                for (int i = 0; i < 249; ++i) {
                    diffs_[i] = std::uint32_t(processTickcounts_[i + 1] - processTickcounts_[i]);
                    totalDiff_ += diffs_[i];
                }
                avgDiff_ = totalDiff_ / 249;
                double s = 0;
                for (int i = 0; i < 249; ++i) {
                    const std::int64_t d = diffs_[i] - avgDiff_;
                    s += double(d * d);
                }
                coefVariation_ = float(std::sqrt(s) / 249.0 / double(avgDiff_));
                ptcNumber_ = 0;
                totalDiff_ = 0;
            }
        }
        auto& params = sample->filterParams();
        if (params && params->is_object() && params->contains(kVLVideo_CaptureFrameRate))
            (*params)[kVLVideo_CaptureFrameRate] = frameRateLocked();
    }
    return passDownstream(sample, this);
}

std::uint64_t VideoStatisticFilter::actualIntervalLocked() const {
    if (frameCount_ <= 0 || frameInfos_.empty()) return 0;
    const std::size_t cap = frameInfos_.size();
    return frameInfos_[std::size_t(firstIndex_ + frameCount_ - 1) % cap].timeStamp -
           frameInfos_[std::size_t(firstIndex_)].timeStamp;
}

std::uint32_t VideoStatisticFilter::frameRateLocked() const {
    const std::uint64_t d = actualIntervalLocked(), n = std::uint64_t(std::max(frameCount_, 0));
    if (n == 0 || d == 0) return 0;
    return std::uint32_t(n * 1000 / (d + d / n));
}

std::uint32_t VideoStatisticFilter::frameRate() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return frameRateLocked();
}

std::uint32_t VideoStatisticFilter::bitrate() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const std::uint64_t d = actualIntervalLocked(), n = std::uint64_t(std::max(frameCount_, 0));
    if (n == 0 || d == 0) return 0;
    return std::uint32_t(totalSize_ * 1000 / (d + d / n)) << 3;
}

std::pair<std::int32_t, std::int32_t> VideoStatisticFilter::videoSize() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return videoDimensions_;
}

std::uint64_t VideoStatisticFilter::actualInterval() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return actualIntervalLocked();
}

std::uint32_t VideoStatisticFilter::maxFrameNumber() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return std::uint32_t(frameInfos_.size());
}

std::uint32_t VideoStatisticFilter::statisticInterval() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return statisticInterval_;
}

void VideoStatisticFilter::setStatisticInterval(std::uint32_t ms) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    statisticInterval_ = std::min<std::uint32_t>(ms, 60000);
    allocateWindow();
}

void VideoStatisticFilter::reset() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    firstIndex_ = -1;
    frameCount_ = 0;
    totalSize_ = 0;
    ptcTailIndex_ = 0;
    ptcNumber_ = 0;
}

void VideoStatisticFilter::resetCalcCoefVariationData() {
    ptcNumber_ = 0;
    totalDiff_ = 0;
}
