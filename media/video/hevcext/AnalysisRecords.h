#pragma once
// Records the fast CU analysis shares beside x265's own: the per-picture skip
// counters by depth, the per-CTU motion-reference counts, what a sub-CU
// reports to its parent, the per-depth additions, the per-CTU skip-cost
// statistics, and the views of the CTU, CU and lowres picture the decision
// functions read.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace x265 {

enum ZqSliceType { ZQ_B_SLICE = 0, ZQ_P_SLICE = 1, ZQ_I_SLICE = 2 };
enum ZqPredMode { ZQ_MODE_NONE = 0, ZQ_MODE_INTER = 1, ZQ_MODE_INTRA = 2, ZQ_MODE_SKIP = 5 };

// Number of CUs of a picture that ended as skip, per depth 0..3; one per
// frame encoder, shared by the CTU analyses of the picture it encodes.
class GlfsHelper {
public:
    void reset();
    void add(int depth, int64_t delta);
    uint64_t count(int depth) const;

private:
    uint64_t counts[4] = {0, 0, 0, 0};
    mutable std::mutex lock;
};

// Per-CTU motion-reference counts of one picture. Rows of CTUs are analysed
// in parallel, so the counts are atomic.
class MccTable {
public:
    explicit MccTable(int numCtus = 0) { resize(numCtus); }
    void resize(int numCtus);
    void zero();
    int size() const { return n; }
    void add(int ctu, int32_t delta) { counts[ctu].fetch_add(delta, std::memory_order_relaxed); }
    int32_t at(int ctu) const { return counts[ctu].load(std::memory_order_relaxed); }

private:
    std::unique_ptr<std::atomic<int32_t>[]> counts;
    int n = 0;
};

// What each sub-CU hands back to its parent (four per parent).
struct ZqSplitData {
    uint32_t splitRefs = 0;
    uint32_t mvCost[2] = {0, 0};
    uint64_t sa8dCost = 0;
    uint64_t sa8dDistortion = 0;
    uint32_t mvL0 = 0;  // x in the low, y in the high 16 bits, signed each
    uint32_t bestSa8dDistortion = 0;
    uint8_t bestPredMode = 0;  // ZqPredMode of the chosen mode, 0 when split
    uint8_t hasInterInfo = 0;
    uint32_t tryInterHint = 1;
    uint8_t tryIntraHint = 1;

    void initSplitCUData() { *this = ZqSplitData{}; }
};

// Additions to the per-depth record of the analysis.
struct ZqModeDepthExt {
    int8_t splitChildCount = 0;  // sub-CUs that chose to split
    bool downUpForced = false;
    uint32_t minDepth = 0;

    void startDepth() {
        splitChildCount = 0;
        downUpForced = false;
    }
};

// Skip-cost statistics of one CTU: running mean of the RD cost of CUs that
// ended as skip, per depth.
struct ZqCtuSkipStats {
    uint64_t avgCost[4] = {0, 0, 0, 0};
    uint32_t avgCost32[4] = {0, 0, 0, 0};
    uint32_t count[4] = {0, 0, 0, 0};

    void addSkip(int depth, uint64_t rdCost);
};

// The CTU as the decision functions see it.
struct ZqCtuView {
    uint32_t cuAddr = 0;
    uint32_t pelX = 0, pelY = 0;
    int qp = 0;  // QP of the CTU's first partition
    int sliceType = ZQ_I_SLICE;
    // Neighbour CTU addresses, -1 when absent: above, above-left,
    // above-right, left (the diagonal ones only count with an above CTU).
    int above = -1, aboveLeft = -1, aboveRight = -1, left = -1;

    // The present neighbours in the order above, above-left, above-right,
    // left; answers how many were written.
    int neighbours(int out[4]) const;
};

// A CU of the analysis.
struct ZqCuView {
    int log2Size = 3;
    int depth = 0;
    uint32_t x = 0, y = 0;  // top-left luma pixel in the picture
};

// The lookahead's half-resolution block costs of the current picture.
struct ZqLowresView {
    const int32_t* intraCost = nullptr;
    const int32_t* interCostL0 = nullptr;
    const int32_t* interCostL1 = nullptr;
    const int32_t* interCostBi = nullptr;
    const uint8_t* bestList = nullptr;  // 1 list 0, 2 list 1, 3 bi
    int maxBlocksInRow = 0, maxBlocksInCol = 0;
    int cuBits = 3;  // log2 of the lowres block size in lowres pixels

    int blockOf(uint32_t x, uint32_t y) const;
    bool lastColumnOrRow(int block) const;
    // Average and sum of the 2x2 blocks from `block` (the block alone, four
    // times for the sum, at the last column or row).
    int32_t avg2x2(const int32_t* v, int block) const;
    int64_t sum2x2(const int32_t* v, int block) const;
    // The cost of the cheapest list of a block.
    const int32_t* bestListCosts(int block) const;
};

// The depth's best mode as far as the decision functions read it.
struct ZqBestMode {
    bool present = false;
    uint64_t rdCost = 0;
    uint64_t sa8dCost = 0;
    int predMode = ZQ_MODE_NONE;  // of its first partition
    bool merge = false;           // merge flag of its first partition
    bool isMergeOrSkipCandidate = false;
    bool isSplit = false;
    int mvdL0x = 0, mvdL0y = 0;  // list-0 motion-vector difference of the 2Nx2N candidate
    uint64_t interThreshold = 0;
};

// QP scale 2^((qp - 4) / 6) and QP step 2^(qp / 6) rounded.
double zqQpScale(int qp);
int zqQpStep(int qp);

}  // namespace x265
