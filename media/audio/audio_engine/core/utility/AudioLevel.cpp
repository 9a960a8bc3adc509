#include "media/audio/audio_engine/core/utility/AudioLevel.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr int kMaxFirstChannel = 960;
}  // namespace

IAudioLevel* CreateAudioLevel(bool rms) {
    if (rms) return new AudioVolume();
    return new AudioLevel();
}

bool AudioVolume::ComputeLevel(const void* pcm, unsigned bytes, uint8_t bytesPerSampleFrame) {
    if (++calls_ <= 10) return false;
    if (bytesPerSampleFrame == 0) bytesPerSampleFrame = 2;
    int n = static_cast<int>(bytes / bytesPerSampleFrame);
    const int16_t* s = static_cast<const int16_t*>(pcm);
    if (bytesPerSampleFrame == 4) {
        // Stereo: the first channel of each frame.
        int16_t left[kMaxFirstChannel];
        for (int done = 0; done < n;) {
            const int part = std::min(n - done, kMaxFirstChannel);
            for (int i = 0; i < part; ++i) left[i] = s[2 * (done + i)];
            rms_.Process(left, static_cast<size_t>(part));
            done += part;
        }
    } else {
        rms_.Process(s, static_cast<size_t>(n));
    }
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
