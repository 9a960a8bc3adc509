#include "media/audio/audio_engine/core/utility/AudioLevel.h"

#include <algorithm>
#include <cmath>

IAudioLevel* CreateAudioLevel(bool rms) {
    if (rms) return new AudioVolume();
    return new AudioLevel();
}

void RMSLevel::Process(const int16_t* data, int length, int stride) {
    for (int i = 0; i < length; ++i) {
        double v = data[i * stride];
        sumSquare_ += v * v;
    }
    count_ += length;
}

int RMSLevel::RMS() {
    if (count_ == 0 || sumSquare_ <= 0) {
        Reset();
        return 127;
    }
    double mean = sumSquare_ / static_cast<double>(count_);
    Reset();
    double db = 10.0 * std::log10(mean / (32768.0 * 32768.0));
    int r = static_cast<int>(-db + 0.5);
    return std::clamp(r, 0, 127);
}

bool AudioVolume::ComputeLevel(const void* pcm, unsigned bytes, uint8_t bytesPerSampleFrame) {
    if (++calls_ <= 10) return false;
    if (bytesPerSampleFrame == 0) bytesPerSampleFrame = 2;
    int n = static_cast<int>(bytes / bytesPerSampleFrame);
    const int16_t* s = static_cast<const int16_t*>(pcm);
    rms_.Process(s, n, bytesPerSampleFrame == 4 ? 2 : 1);
    int r = rms_.RMS();
    float m = static_cast<float>(maxLevel_) * static_cast<float>(std::max(-rangeDb_, -r) + rangeDb_) /
              static_cast<float>(rangeDb_);
    float l = (1.0f - smoothing_) * m + smoothing_ * static_cast<float>(level_);
    int li = static_cast<int>(l);
    level_ = static_cast<unsigned>(std::clamp(li, 0, maxLevel_));
    calls_ = 0;
    return true;
}

bool AudioLevel::ComputeLevel(const void* pcm, unsigned bytes, uint8_t /*bytesPerSampleFrame*/) {
    static const uint8_t kTable[33] = {0, 1, 2, 3, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 6, 7, 7,
                                       7, 7, 8, 8, 8, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    const int16_t* s = static_cast<const int16_t*>(pcm);
    int16_t blockMax = 0;
    for (unsigned i = 0; i < bytes / 2; ++i) blockMax = std::max(blockMax, s[i]);
    if (blockMax > peak_) peak_ = blockMax;
    if (++calls_ <= 10) return false;
    lastPeak_ = peak_;
    if (peak_ > 32760) {
        index_ = 10;
    } else {
        int position = peak_ / 1000;
        if (position == 0 && peak_ > 250) position = 1;
        index_ = kTable[position];
    }
    peak_ = static_cast<int16_t>(peak_ >> 2);
    calls_ = 0;
    return true;
}
