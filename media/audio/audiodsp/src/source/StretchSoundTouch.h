#pragma once
// The SoundTouch processor with a switch that bypasses its time stretch:
// while off the tempo is held at 1.0, so the stretch stage passes its input
// through at unchanged speed (keeping back one overlap), and its own
// overlap-add joins the two regimes with a cross-fade. Switching on again
// restores the tempo asked for meanwhile.

#include <SoundTouch.h>

class StretchSoundTouch : public soundtouch::SoundTouch {
public:
    void setStretchEnable(bool on);
    bool getStretchEnable() const { return stretch_; }
    // Tempo as 1 + percent / 100; held back while the switch is off.
    void setTempoChange(double percent);
    double wantedTempo() const { return tempo_; }

private:
    bool stretch_ = true;
    double tempo_ = 1.0;
};

// 16-bit samples to SoundTouch floats, unchanged in value.
void ShortToSoundtouchType(const short* source, int count, float* destination);
// Floats back to 16 bits: truncated toward zero to 32 bits, low 16 bits kept.
void SoundtouchTypeToShort(const float* source, int count, short* destination);
