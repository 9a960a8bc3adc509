#pragma once
// What the extended x265's analysis takes from its lookahead, seen from a
// test: the per-list lowres block costs of each picture and the
// list-direction hint. Kept free of x265's headers (only the probe's source
// includes them).

#include <cstdint>
#include <mutex>
#include <vector>

namespace hevcext_ref {

// One picture as the analysis took it at its first CTU. Slice types as
// x265 numbers them: 0 B, 1 P, 2 I.
struct LowresPicture {
    int poc = 0, sliceType = 0;
    int blocksInRow = 0, blocksInCol = 0, cuSize = 0;
    std::vector<int32_t> intra, l0, l1, bi;
    std::vector<uint8_t> bestList;
    // The lookahead's own record of the cheapest prediction: low 14 bits
    // its cost (clipped), the two bits above the list (0 intra, 1 list 0,
    // 2 list 1, 3 both).
    std::vector<uint16_t> lookahead;
};

// Collects the pictures of the encoders run while it lives (one at a time).
class LowresRecorder {
public:
    LowresRecorder();
    ~LowresRecorder();
    LowresRecorder(const LowresRecorder&) = delete;
    LowresRecorder& operator=(const LowresRecorder&) = delete;
    std::vector<LowresPicture> pictures() const;
    void add(LowresPicture p);

private:
    mutable std::mutex lock_;
    std::vector<LowresPicture> pictures_;
};

// How often the hint held a B-picture search to list 0 and to list 1 since
// the process started; the hint itself on or off.
void directionHintCounts(uint64_t counts[2]);
void setDirectionHint(bool on);
// The hint's reference mask from a block's list-0 and list-1 costs.
uint32_t directionMask(int64_t costL0, int64_t costL1, int depth);
// The P-picture gate by a lowres block's intra and list-0 costs: 0 none, 1
// inter left out, 2 intra left out.
int ratioGate(int64_t intraCost, int64_t costL0, int log2CuSize);

}  // namespace hevcext_ref
