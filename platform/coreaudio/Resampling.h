#pragma once
// One swresample context between two interleaved PCM formats, for the
// layer's converters. A mono side is the same signal on every channel of the
// other side (no pan law); several channels fold into mono by their mean.

extern "C" {
#include <libswresample/swresample.h>
}

namespace coreaudio {

// Null when the formats cannot be converted.
SwrContext* createResampler(int inRate, int inChannels, bool inFloat, int outRate, int outChannels, bool outFloat);

}  // namespace coreaudio
