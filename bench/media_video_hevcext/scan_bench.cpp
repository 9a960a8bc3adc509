// The last-position scan of a transform block's coefficients: x265's own
// (with sign masks; its vector form on this CPU, and its portable one)
// against the forms without signs that the quantizer and the rate estimate
// call (portable, a group at a time, and the AVX2/BMI2 vector form where the
// CPU has it). One iteration scans 4000 blocks of 4x4 to 32x32, of every
// scan type, sparse to dense, with their last coefficients spread over the
// block; items_per_second counts blocks.
#include "media/video/hevcext/CoeffScanFast.h"
#include "media/video/hevcext/tests/X265Reference.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

struct Block {
    std::vector<int16_t> coeff;
    int log2Size, numSig, scanType;
};

const std::vector<Block>& blocks() {
    static const std::vector<Block> all = [] {
        std::mt19937 rng(3);
        std::vector<Block> out;
        for (int i = 0; i < 4000; ++i) {
            Block b;
            b.log2Size = 2 + i % 4;
            const int n = 1 << (2 * b.log2Size);
            b.coeff.assign(static_cast<size_t>(n), 0);
            b.scanType = b.log2Size <= 3 ? i % 3 : 0;
            b.numSig = 0;
            const int density = 2 + static_cast<int>(rng() % 30);
            const int reach = n / (1 + static_cast<int>(rng() % 4));
            for (int k = 0; k < reach; ++k)
                if (rng() % density == 0) {
                    b.coeff[k] = static_cast<int16_t>(static_cast<int>(rng() % 9) - 4);
                    b.numSig += b.coeff[k] != 0;
                }
            if (!b.numSig) {
                b.coeff[0] = 1;
                b.numSig = 1;
            }
            out.push_back(std::move(b));
        }
        return out;
    }();
    return all;
}

template <typename Scan>
void run(benchmark::State& state, Scan scan) {
    alignas(32) uint16_t flag[64], sign[64];
    alignas(32) uint8_t num[64];
    const auto& all = blocks();
    for (auto _ : state)
        for (const Block& b : all) {
            const int last = scan(hevcext_ref::scanOrder(b.scanType, b.log2Size), b.coeff.data(), flag, sign, num,
                                  b.numSig, hevcext_ref::scan4x4(b.scanType), 1 << b.log2Size);
            benchmark::DoNotOptimize(last);
            benchmark::ClobberMemory();
        }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * all.size()));
}

void stockNative(benchmark::State& state) {
    const auto& p = hevcext_ref::native();
    run(state, [&p](auto s, auto c, auto f, auto sg, auto n, int ns, auto cg, int t) {
        return p.scanPosLast(s, c, sg, f, n, ns, cg, t);
    });
}
void stockPortable(benchmark::State& state) {
    const auto& p = hevcext_ref::portable();
    run(state, [&p](auto s, auto c, auto f, auto sg, auto n, int ns, auto cg, int t) {
        return p.scanPosLast(s, c, sg, f, n, ns, cg, t);
    });
}
template <x265::scanPosLastFast_t form>
void withoutSigns(benchmark::State& state) {
    if (form == x265::scanPosLastFast_avx2_bmi2 &&
        !(__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2"))) {
        state.SkipWithError("no AVX2 and BMI2");
        return;
    }
    run(state,
        [](auto s, auto c, auto f, auto, auto n, int ns, auto cg, int t) { return form(s, c, f, n, ns, cg, t); });
}

BENCHMARK(stockNative)->Name("scan/x265/native");
BENCHMARK(stockPortable)->Name("scan/x265/portable");
BENCHMARK(withoutSigns<x265::scanPosLastFast_c>)->Name("scan/without_signs/portable");
BENCHMARK(withoutSigns<x265::scanPosLastFast_groups>)->Name("scan/without_signs/groups");
BENCHMARK(withoutSigns<x265::scanPosLastFast_avx2_bmi2>)->Name("scan/without_signs/avx2_bmi2");

}  // namespace
