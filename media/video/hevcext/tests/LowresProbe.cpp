#include "media/video/hevcext/tests/LowresProbe.h"

#include "common.h"
#include "lowres.h"
#include "zqlowres.h"

namespace hevcext_ref {

namespace {
void observe(const x265::ZqLowresSnapshot& s, void* opaque) {
    LowresPicture p;
    p.poc = s.poc;
    p.sliceType = s.sliceType;
    p.blocksInRow = s.blocksInRow;
    p.blocksInCol = s.blocksInCol;
    p.cuSize = s.cuSize;
    const size_t n = static_cast<size_t>(s.blocksInRow) * s.blocksInCol;
    p.intra.assign(s.intraCost, s.intraCost + n);
    p.l0.assign(s.costs.interCostL0, s.costs.interCostL0 + n);
    p.l1.assign(s.costs.interCostL1, s.costs.interCostL1 + n);
    p.bi.assign(s.costs.interCostBi, s.costs.interCostBi + n);
    p.bestList.assign(s.costs.bestList, s.costs.bestList + n);
    p.lookahead.assign(s.lookaheadCosts, s.lookaheadCosts + n);
    static_cast<LowresRecorder*>(opaque)->add(std::move(p));
}
}  // namespace

LowresRecorder::LowresRecorder() { x265::zqSetLowresObserver(observe, this); }

LowresRecorder::~LowresRecorder() { x265::zqSetLowresObserver(nullptr, nullptr); }

std::vector<LowresPicture> LowresRecorder::pictures() const {
    std::lock_guard<std::mutex> g(lock_);
    return pictures_;
}

void LowresRecorder::add(LowresPicture p) {
    std::lock_guard<std::mutex> g(lock_);
    pictures_.push_back(std::move(p));
}

void directionHintCounts(uint64_t counts[2]) { x265::zqDirectionHintCounts(counts); }

void setDirectionHint(bool on) { x265::zqSetDirectionHintEnabled(on); }

uint32_t directionMask(int64_t costL0, int64_t costL1, int depth) {
    return x265::zqLowresDirectionMask(costL0, costL1, static_cast<uint32_t>(depth));
}

int ratioGate(int64_t intraCost, int64_t costL0, int log2CuSize) {
    return x265::zqLowresRatioGate(intraCost, costL0, static_cast<uint32_t>(log2CuSize));
}

}  // namespace hevcext_ref
