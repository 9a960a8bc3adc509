#include "media/audio/audio_engine/core/detectors/CScrapReduction.h"

#include <algorithm>
#include <cstdlib>

void CScrapReduction::SetEnable(bool enable) {
    enabled_ = enable;
    if (enable) return;
    for (int k = 0; k < 3; ++k) farPeak_[k] = 0;
    farCount_[0] = 0, farCount_[1] = 33, farCount_[2] = 66;
    farActive_ = false;
    nearNoise_ = nearThreshold_;
    quietCount_ = 0;
    energy_ = 0;
}

float CScrapReduction::level(const int16_t* const* channels, int frames, int channelCount) {
    if (!channels || !channels[0] || frames <= 0 || channelCount <= 0) return 0;
    double sum = 0;
    for (int i = 0; i < frames; ++i) sum += std::abs(static_cast<int>(channels[0][i]));
    return std::min(32767.0f, static_cast<float>(sum / frames));
}

bool CScrapReduction::ProcessFarend(const int16_t* const* channels, int frames, int channelCount) {
    if (!enabled_) return true;
    const float l = level(channels, frames, channelCount);
    for (int k = 0; k < 3; ++k) {
        if (l > farPeak_[k]) farPeak_[k] = l;
        farCount_[k] += 1;
        if (farPeak_[k] > farThreshold_) farActive_ = true;
        if (farCount_[k] >= 100) {
            farActive_ = farPeak_[k] > farThreshold_;
            farCount_[k] = 0;
            farPeak_[k] = 0;
        }
    }
    if (l > farThreshold_) farActive_ = true;
    return true;
}

bool CScrapReduction::ProcessNearend(int16_t* const* channels, int frames, int channelCount) {
    if (!enabled_) return true;
    const float l = level(channels, frames, channelCount);
    if (nearThreshold_ >= l) {
        nearNoise_ += (l - nearNoise_) / static_cast<float>(quietCount_ + 1);
        const int before = quietCount_++;
        if (before >= 4) {
            quietCount_ = 5;
            energy_ = 0;
        }
        return true;
    }
    quietCount_ = 0;
    if (energy_ < energyLimit_) energy_ += l;
    if (energy_ < energyLimit_ && farActive_ && channelCount > 0 && frames > 0) {
        const float g = std::min(1.0f, nearNoise_ / l);
        for (int c = 0; c < channelCount; ++c)
            for (int i = 0; i < frames; ++i) channels[c][i] = static_cast<int16_t>(channels[c][i] * g);
    }
    return true;
}
