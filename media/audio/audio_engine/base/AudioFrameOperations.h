#pragma once
// Stateless conversions on 16-bit samples and audio frames: channel up- and
// down-mix, channel swap, mute and scaling.

#include <cstdint>

#include "media/audio/audio_engine/base/AudioFrame.h"

namespace zqwebrtc {

class AudioFrameOperations {
public:
    static void MonoToStereo(const int16_t* src, int samplesPerChannel, int16_t* dst);
    // -1 unless the frame is mono and twice its samples fit the frame.
    static int MonoToStereo(AudioFrame* frame);
    static void StereoToMono(const int16_t* src, int samplesPerChannel, int16_t* dst);
    static int StereoToMono(AudioFrame* frame);
    static void SwapStereoChannels(AudioFrame* frame);
    static void Mute(AudioFrame& frame);
    // Scales left and right; the products keep their low 16 bits.
    static int Scale(float left, float right, AudioFrame& frame);
    static int ScaleWithSat(float scale, AudioFrame& frame);
};

}  // namespace zqwebrtc
