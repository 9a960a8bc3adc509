#include "media/audio/audiodsp/src/source/StretchSoundTouch.h"

#include <algorithm>
#include <cmath>

void StretchSoundTouch::setStretchEnable(bool on) {
    if (on == stretch_) return;
    stretch_ = on;
    setTempo(on ? tempo_ : 1.0);
}

void StretchSoundTouch::setTempoChange(double percent) {
    tempo_ = 1.0 + 0.01 * percent;
    if (stretch_) setTempo(tempo_);
}

void ShortToSoundtouchType(const short* source, int count, float* destination) {
    for (int i = 0; i < count; ++i) destination[i] = static_cast<float>(source[i]);
}

void SoundtouchTypeToShort(const float* source, int count, short* destination) {
    // Saturated at full scale: a shifted peak above it that wrapped would
    // come out as a loud click of the opposite sign.
    for (int i = 0; i < count; ++i)
        destination[i] = static_cast<short>(std::clamp(std::trunc(source[i]), -32768.0f, 32767.0f));
}
