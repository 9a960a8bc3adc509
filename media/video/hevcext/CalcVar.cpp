#include "media/video/hevcext/CalcVar.h"

#include <atomic>

namespace x265 {

namespace {

// Read by the analysis of every worker thread.
std::atomic<bool> g_avx2{false};

template <int N>
float calcVar(const pixel* src, intptr_t stride, uint32_t* mean) {
    uint64_t s = 0, q = 0;
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
            const uint32_t p = src[y * stride + x];
            s += p;
            q += p * p;
        }
    constexpr uint64_t area = uint64_t{N} * N;
    if (mean) *mean = static_cast<uint32_t>(s / area);
    return static_cast<float>(q - (s * s) / area) * (1.0f / static_cast<float>(area));
}

}  // namespace

float calc_var_4_c(const pixel* src, intptr_t stride, uint32_t* mean) { return calcVar<4>(src, stride, mean); }
float calc_var_8_c(const pixel* src, intptr_t stride, uint32_t* mean) { return calcVar<8>(src, stride, mean); }
float calc_var_16_c(const pixel* src, intptr_t stride, uint32_t* mean) { return calcVar<16>(src, stride, mean); }
float calc_var_32_c(const pixel* src, intptr_t stride, uint32_t* mean) { return calcVar<32>(src, stride, mean); }
float calc_var_64_c(const pixel* src, intptr_t stride, uint32_t* mean) { return calcVar<64>(src, stride, mean); }

calc_var_t zqCalcVarForSize(int size) {
    const bool avx2 = g_avx2.load(std::memory_order_relaxed);
    switch (size) {
        case 4:
            return calc_var_4_c;
        case 16:
            return avx2 ? calc_var_16_avx2 : calc_var_16_c;
        case 32:
            return avx2 ? calc_var_32_avx2 : calc_var_32_c;
        case 64:
            return avx2 ? calc_var_64_avx2 : calc_var_64_c;
        default:
            return calc_var_8_c;
    }
}

bool zqUseCalcVarAvx2(bool on) { return g_avx2.exchange(on, std::memory_order_relaxed); }

}  // namespace x265
