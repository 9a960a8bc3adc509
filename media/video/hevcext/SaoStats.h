#pragma once
// Band-offset statistics of SAO for one CTU plane, as x265's own primitive
// gathers them (per band of eight levels of the reconstruction: the sum of
// the source-minus-reconstruction differences and the pixel count, added to
// `stats` and `count`), over four sets of bands that are added up at the
// end: a run of pixels in one band (a page's background) no longer waits on
// the sum the previous pixel just stored.

#include "media/video/hevcext/HevcExtTypes.h"

#include <cstddef>
#include <cstring>

namespace x265 {

// The four sets of bands of both kernels: a pixel at x goes to set x % 4.
// Inlined into the AVX2 kernel too, whose code is compiled for another
// instruction set.
#define ZQ_SAO_INLINE inline __attribute__((always_inline))
struct SaoBandSets {
    static constexpr int kBands = 32, kLanes = 4, kBandShift = 3;  // 8-bit levels into 32 bands
    int32_t sum[kLanes][kBands], num[kLanes][kBands];

    ZQ_SAO_INLINE SaoBandSets() {
        std::memset(sum, 0, sizeof sum);
        std::memset(num, 0, sizeof num);
    }
    ZQ_SAO_INLINE void addFour(const int16_t* diff, const pixel* rec, int x) {
        const int b0 = rec[x] >> kBandShift, b1 = rec[x + 1] >> kBandShift;
        const int b2 = rec[x + 2] >> kBandShift, b3 = rec[x + 3] >> kBandShift;
        sum[0][b0] += diff[x];
        num[0][b0]++;
        sum[1][b1] += diff[x + 1];
        num[1][b1]++;
        sum[2][b2] += diff[x + 2];
        num[2][b2]++;
        sum[3][b3] += diff[x + 3];
        num[3][b3]++;
    }
    ZQ_SAO_INLINE void addOne(const int16_t* diff, const pixel* rec, int x) {
        const int b = rec[x] >> kBandShift;
        sum[0][b] += diff[x];
        num[0][b]++;
    }
    // Adds the sets up onto the statistics.
    ZQ_SAO_INLINE void addTo(int32_t* stats, int32_t* count) const {
        for (int b = 0; b < kBands; b++) {
            stats[b] += sum[0][b] + sum[1][b] + sum[2][b] + sum[3][b];
            count[b] += num[0][b] + num[1][b] + num[2][b] + num[3][b];
        }
    }
};

// `diff` has rows of 64, `rec` rows of `stride`; endX and endY from 0 to 64.
void saoCuStatsBO_lanes(const int16_t* diff, const pixel* rec, intptr_t stride, int endX, int endY, int32_t* stats,
                        int32_t* count);

// The same sums from AVX2 code (call only where the CPU has it), which adds
// a run of 16 pixels in one band in one step.
void saoCuStatsBO_avx2(const int16_t* diff, const pixel* rec, intptr_t stride, int endX, int endY, int32_t* stats,
                       int32_t* count);

}  // namespace x265
