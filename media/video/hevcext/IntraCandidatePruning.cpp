#include "media/video/hevcext/IntraCandidatePruning.h"

#include <algorithm>
#include <utility>

namespace x265 {

int excludeCandForRdo(const uint64_t* cost, const uint32_t* mode, int n, uint64_t* outCost, uint32_t* outMode,
                      const uint32_t mpm[3]) {
    if (n <= 0) return 0;
    if (n > 35) n = 35;
    uint64_t c[35];
    uint32_t m[35];
    std::copy(cost, cost + n, c);
    std::copy(mode, mode + n, m);
    // Without any most probable mode in the list only the first three stay.
    int last = -1;
    for (int k = n - 1; k >= 0; --k)
        if (m[k] == mpm[0] || m[k] == mpm[1] || m[k] == mpm[2]) {
            last = k;
            break;
        }
    auto remove = [&](int k) {
        c[k] = kZqRemovedCost;
        m[k] = kZqRemovedMode;
    };
    for (int k = 0; k < n; ++k)
        if (k > last && k > 2) remove(k);
    for (int k = n - 1; k >= 2; --k) {
        if (m[k] == kZqRemovedMode || m[k] < 2) continue;
        for (int j = 0; j < k; ++j) {
            if (m[j] == kZqRemovedMode || m[j] < 2) continue;
            const int d = static_cast<int>(m[j]) - static_cast<int>(m[k]);
            if (d >= -2 && d <= 2) {
                remove(k);
                break;
            }
        }
    }
    int out = 0;
    for (int k = 0; k < n; ++k)
        if (m[k] != kZqRemovedMode) {
            outCost[out] = c[k];
            outMode[out] = m[k];
            ++out;
        }
    return out;
}

int sortCandidate(const uint64_t* cost, const uint32_t* mode, int n, uint64_t* outCost, uint32_t* outMode) {
    int count = 0;
    for (int k = 0; k < n; ++k)
        if (mode[k] != kZqRemovedMode && cost[k] != kZqRemovedCost) {
            outCost[count] = cost[k];
            outMode[count] = mode[k];
            ++count;
        }
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j)
            if (outCost[j] < outCost[i]) {
                std::swap(outCost[i], outCost[j]);
                std::swap(outMode[i], outMode[j]);
            }
    return count;
}

bool IntraListMemory::checkIntraSkipRdo(const uint32_t* mode, int n) {
    bool same = count > 0 && n >= count;
    for (int i = 0; same && i < count; ++i) same = static_cast<uint16_t>(mode[i]) == head[i];
    count = static_cast<uint16_t>(std::clamp(n, 0, 3));
    for (int i = 0; i < count; ++i) head[i] = static_cast<uint16_t>(mode[i]);
    return same;
}

}  // namespace x265
