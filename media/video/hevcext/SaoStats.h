#pragma once
// Band-offset statistics of SAO for one CTU plane, as x265's own primitive
// gathers them (per band of eight levels of the reconstruction: the sum of
// the source-minus-reconstruction differences and the pixel count, added to
// `stats` and `count`), over four sets of bands that are added up at the
// end: a run of pixels in one band (a page's background) no longer waits on
// the sum the previous pixel just stored.

#include "media/video/hevcext/HevcExtTypes.h"

#include <cstddef>

namespace x265 {

// `diff` has rows of 64, `rec` rows of `stride`; endX and endY from 0 to 64.
void saoCuStatsBO_lanes(const int16_t* diff, const pixel* rec, intptr_t stride, int endX, int endY, int32_t* stats,
                        int32_t* count);

// The same sums from AVX2 code (call only where the CPU has it), which adds
// a run of 16 pixels in one band in one step.
void saoCuStatsBO_avx2(const int16_t* diff, const pixel* rec, intptr_t stride, int endX, int endY, int32_t* stats,
                       int32_t* count);

} // namespace x265
