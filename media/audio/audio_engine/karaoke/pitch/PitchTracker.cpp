#include "media/audio/audio_engine/karaoke/pitch/PitchTracker.h"

#include <cmath>

#include "media/audio/audio_engine/base/EngineLog.h"
#include "media/audio/audio_engine/core/utility/AudioResamplerEx.h"
#include "media/audio/audio_engine/karaoke/pitch/PtAKF.h"

IPitchTracker* IPitchTracker::Create(unsigned sampleRate, unsigned) { return new PitchTrackerAKF(sampleRate); }

float IPitchTracker::PitchToNote(double hertz) {
    if (hertz <= 0) return -1.0f;
    return float(12.0 * std::log(hertz / 440.0) / std::log(2.0) + 69.5);
}

double IPitchTracker::NoteToPitch(short note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

PitchTrackerAKF::PitchTrackerAKF(unsigned sampleRate)
    : rate_(sampleRate), estimator_(PtAKF_Create(kHop)), scores_(size_t(PtAKF_GetNumHalfTones()), 0.0f) {
    PtAKF_SetVolumeThreshold(estimator_, 0.01f);
    OutputDebugInfo("PitchTrackerAKF(%u): create pitch akf.", LogTag(this));
}

PitchTrackerAKF::~PitchTrackerAKF() {
    PtAKF_Free(estimator_);
    IAudioResamplerEx::Destroy(converter_);
}

void PitchTrackerAKF::Reset() {
    buffer_.clear();
    note_ = -1.0f;
}

void PitchTrackerAKF::InputByte(const char* bytes, unsigned) {
    if (!bytes) return;
    const unsigned frames = 2 * rate_ / 100;
    if (!converter_ || converter_->IsFormatChange(rate_, 1, kRate, 1)) {
        IAudioResamplerEx::Destroy(converter_);
        const std::string place = GetPlaceString("InputByte", __FILE__, __LINE__);
        converter_ = IAudioResamplerEx::Create(frames, rate_, 1, kStep, kRate, 1, place.c_str());
    }
    if (!converter_) return;
    std::vector<int16_t> out(kStep, 0);
    if (!converter_->Convert(reinterpret_cast<const int16_t*>(bytes), frames, out.data(), kStep))
        std::fill(out.begin(), out.end(), int16_t{0});
    buffer_.append(reinterpret_cast<const char*>(out.data()), out.size() * 2);
    if (buffer_.size() < kStep * 2) return;
    float level = 0;
    PtAKF_InputByte(estimator_, buffer_.data(), int(kStep));
    const int g = PtAKF_GetNote(estimator_, &level, scores_.data());
    note_ = g < 0 ? -1.0f : float(g + 36);
    buffer_.clear();
}
