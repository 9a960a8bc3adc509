#include "media/video/hevcext/SaoStats.h"

namespace x265 {

namespace {
constexpr int kDiffStride = 64;
}  // namespace

void saoCuStatsBO_lanes(const int16_t* diff, const pixel* rec, intptr_t stride, int endX, int endY, int32_t* stats,
                        int32_t* count) {
    SaoBandSets sets;
    for (int y = 0; y < endY; y++) {
        int x = 0;
        for (; x + SaoBandSets::kLanes <= endX; x += SaoBandSets::kLanes) sets.addFour(diff, rec, x);
        for (; x < endX; x++) sets.addOne(diff, rec, x);
        diff += kDiffStride;
        rec += stride;
    }
    sets.addTo(stats, count);
}

}  // namespace x265
