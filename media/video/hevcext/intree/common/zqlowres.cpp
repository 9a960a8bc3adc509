// The lookahead's block costs as the CU analysis reads them.
#include "common.h"
#include "lowres.h"
#include "zqlowres.h"

#include <atomic>
#include <climits>
#include <mutex>

namespace X265_NS {

namespace {
std::mutex g_holdLock;
int g_holders = 0;

std::atomic<ZqLowresObserver> g_observer(nullptr);
std::atomic<void*> g_observerOpaque(nullptr);
std::atomic<uint64_t> g_hintCounts[2];
std::atomic<bool> g_hintOn(true);

// The lookahead adds this to every inter cost of a block.
const int kLowresPenalty = 4;
}  // namespace

int zqHoldLowresCuSize(int size) {
    std::lock_guard<std::mutex> lock(g_holdLock);
    if (!g_holders) zqSetLowresCuSize(size);
    g_holders++;
    return zqLowresCuSize();
}

void zqReleaseLowresCuSize() {
    std::lock_guard<std::mutex> lock(g_holdLock);
    if (g_holders > 0) g_holders--;
}

bool zqLoadLowresListCosts(const Lowres& low, int dist0, int dist1, const ZqLowresListCosts& out, uint32_t capacity) {
    const int maxDist = low.bframes + 1;
    if (dist0 <= 0 || dist0 > maxDist || dist1 < 0 || dist1 > maxDist) return false;
    const uint32_t n = low.maxBlocksInRow * low.maxBlocksInCol;
    if (!n || n > capacity) return false;
    // Measured against exactly these references: the pair's estimate ran,
    // and with it the motion searches of the lists it uses.
    if (!low.rowSatds[dist0][dist1] || low.rowSatds[dist0][dist1][0] < 0) return false;
    const int32_t* c0 = low.lowresMvCosts[0][dist0];
    if (!c0 || !low.lowresMvs[0][dist0] || low.lowresMvs[0][dist0][0].x == 0x7FFF) return false;
    const int32_t* c1 = NULL;
    const int32_t* cb = NULL;
    if (dist1) {
        c1 = low.lowresMvCosts[1][dist1];
        cb = low.lowresBiCosts[dist0][dist1];
        if (!c1 || !cb || !low.lowresMvs[1][dist1] || low.lowresMvs[1][dist1][0].x == 0x7FFF) return false;
    }
    for (uint32_t i = 0; i < n; i++) {
        const int32_t l0 = c0[i] + kLowresPenalty;
        const int32_t l1 = c1 ? c1[i] + kLowresPenalty : INT32_MAX;
        const int32_t bi = cb ? cb[i] : INT32_MAX;
        out.interCostL0[i] = l0;
        out.interCostL1[i] = l1;
        out.interCostBi[i] = bi;
        uint8_t best = 1;
        int32_t cost = l0;
        if (l1 < cost) {
            best = 2;
            cost = l1;
        }
        if (bi < cost) best = 3;
        out.bestList[i] = best;
    }
    return true;
}

uint32_t zqLowresDirectionMask(int64_t costL0, int64_t costL1, uint32_t depth) {
    // A list is taken alone when it is cheap, or cheaper than the other by
    // a factor (sixteenths) that grows with the depth.
    static const int64_t factor[4] = {0, 28, 40, 48};
    const int64_t t = factor[depth > 3 ? 3 : depth];
    if (costL0 <= costL1 && (costL0 < 800 || ((t * costL0) >> 4) < costL1)) return 1;
    if (costL1 <= costL0 && (costL1 < 800 || ((t * costL1) >> 4) < costL0)) return 0x10000;
    return 0;
}

int zqLowresRatioGate(int64_t intraCost, int64_t interCostL0, uint32_t log2CUSize) {
    if (intraCost < 0 || interCostL0 < 0 || log2CUSize < 3 || log2CUSize > 5) return 0;
    if (interCostL0 == 0) return intraCost > 0 ? 2 : 0;
    static const float interBelow[3] = {0.7f, 0.65f, 0.65f}, intraAbove[3] = {1.5f, 2.0f, 3.5f};
    const int i = 5 - static_cast<int>(log2CUSize);
    const float r = static_cast<float>(intraCost) / static_cast<float>(interCostL0);
    if (r < interBelow[i]) return 1;
    if (r > intraAbove[i]) return 2;
    return 0;
}

void zqSetLowresObserver(ZqLowresObserver fn, void* opaque) {
    g_observerOpaque.store(opaque);
    g_observer.store(fn);
}

void zqNotifyLowresObserver(const ZqLowresSnapshot& s) {
    ZqLowresObserver fn = g_observer.load();
    if (fn) fn(s, g_observerOpaque.load());
}

void zqDirectionHintCounts(uint64_t counts[2]) {
    counts[0] = g_hintCounts[0].load(std::memory_order_relaxed);
    counts[1] = g_hintCounts[1].load(std::memory_order_relaxed);
}

void zqCountDirectionHint(uint32_t mask) {
    if (mask == 1)
        g_hintCounts[0].fetch_add(1, std::memory_order_relaxed);
    else if (mask == 0x10000)
        g_hintCounts[1].fetch_add(1, std::memory_order_relaxed);
}

void zqSetDirectionHintEnabled(bool on) { g_hintOn.store(on); }

bool zqDirectionHintEnabled() { return g_hintOn.load(std::memory_order_relaxed); }

}  // namespace X265_NS
