#pragma once
// Runs interleaved integer PCM through a planar float model: one or two
// channels (any count other than 2 is one channel, right side absent),
// converted through the given functions, in pieces of the buffers' size.

#include <algorithm>
#include <cstddef>

template <typename Sample, typename In, typename Out, typename Model>
void RunPlanar(Sample* data, int frames, int channels, int capacity, float* inL, float* inR, float* outL, float* outR,
               In toFloat, Out fromFloat, Model model) {
    const bool stereo = channels == 2;
    for (int start = 0; start < frames; start += capacity) {
        const int n = std::min(capacity, frames - start);
        Sample* block = data + static_cast<size_t>(start) * (stereo ? 2 : 1);
        for (int i = 0; i < n; ++i) {
            inL[i] = toFloat(block[stereo ? 2 * i : i]);
            if (stereo) inR[i] = toFloat(block[2 * i + 1]);
        }
        model(inL, stereo ? inR : nullptr, outL, stereo ? outR : nullptr, n);
        for (int i = 0; i < n; ++i) {
            block[stereo ? 2 * i : i] = fromFloat(outL[i]);
            if (stereo) block[2 * i + 1] = fromFloat(outR[i]);
        }
    }
}
