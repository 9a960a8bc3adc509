#include "media/video/hevcext/SaoStats.h"

#include <cstring>

namespace x265 {

namespace {
constexpr int kDiffStride = 64;
constexpr int kBands = 32;
constexpr int kBandShift = 3; // 8-bit levels into 32 bands
constexpr int kLanes = 4;
} // namespace

void saoCuStatsBO_lanes(const int16_t* diff, const pixel* rec, intptr_t stride, int endX, int endY, int32_t* stats,
                        int32_t* count)
{
    int32_t sum[kLanes][kBands], num[kLanes][kBands];
    std::memset(sum, 0, sizeof sum);
    std::memset(num, 0, sizeof num);
    for (int y = 0; y < endY; y++)
    {
        int x = 0;
        for (; x + kLanes <= endX; x += kLanes)
        {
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
        for (; x < endX; x++)
        {
            const int b = rec[x] >> kBandShift;
            sum[0][b] += diff[x];
            num[0][b]++;
        }
        diff += kDiffStride;
        rec += stride;
    }
    for (int b = 0; b < kBands; b++)
    {
        stats[b] += sum[0][b] + sum[1][b] + sum[2][b] + sum[3][b];
        count[b] += num[0][b] + num[1][b] + num[2][b] + num[3][b];
    }
}

} // namespace x265
