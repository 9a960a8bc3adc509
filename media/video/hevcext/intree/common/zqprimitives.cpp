// Installs the speed extensions' kernels into the encoder's primitive table:
// the portable ones on every machine; the six-tap entries and the fast
// eight-tap kernels only on a machine with AVX2, and only when the first
// encoder of the process asks for the extension kernels.
#include "common.h"
#include "primitives.h"
#include "lowres.h"

#include <atomic>

#include "media/video/hevcext/CalcVar.h"
#include "media/video/hevcext/CoeffScanFast.h"
#include "media/video/hevcext/InterpFilters.h"
#include "media/video/hevcext/SaoStats.h"
#include "media/video/hevcext/WhtPrimitives.h"
#include "media/video/hevcext/zBlockHelper.h"

namespace X265_NS {

namespace {
// Read by lookahead threads of every encoder of the process.
std::atomic<int> g_lowresCuSize(8);
}  // namespace

int zqLowresCuSize() { return g_lowresCuSize.load(std::memory_order_relaxed); }

int zqLowresCuBits() { return zqLowresCuSize() == 16 ? 4 : 3; }

void zqSetLowresCuSize(int size) {
    if (size == 8 || size == 16) g_lowresCuSize.store(size, std::memory_order_relaxed);
}

void setupAnalysisPrimitives_c(EncoderPrimitives& p) {
    WhtEntries wht[ZQ_NUM_CU_SIZES];
    setupWhtPrimitives_c(wht);
    const calc_var_t var[ZQ_NUM_CU_SIZES] = {calc_var_4_c, calc_var_8_c, calc_var_16_c, calc_var_32_c, calc_var_64_c};
    for (int i = 0; i < ZQ_NUM_CU_SIZES; i++) {
        p.cu[i].wht_ordered = wht[i].wht_ordered;
        p.cu[i].wht_dif_ordered = wht[i].wht_dif_ordered;
        p.cu[i].check_th = wht[i].check_th;
        p.cu[i].calc_var = var[i];
    }
    p.scanPosLastFast = scanPosLastFast_c;
    p.costCoeffNxNFast = costCoeffNxNFast_c;
}

void setupZqSimdPrimitives(EncoderPrimitives& p, int openZqSimd, int cpuMask) {
    const int parts[ZQ_NUM_SQUARE_PARTS] = {LUMA_8x8, LUMA_16x16, LUMA_32x32, LUMA_64x64};
    ZqLumaInterp square[ZQ_NUM_SQUARE_PARTS];
    for (int i = 0; i < ZQ_NUM_SQUARE_PARTS; i++) {
        const EncoderPrimitives::PU& pu = p.pu[parts[i]];
        square[i].luma_hpp = pu.luma_hpp;
        square[i].luma_hps = pu.luma_hps;
        square[i].luma_vpp = pu.luma_vpp;
        square[i].luma_vps = pu.luma_vps;
        square[i].luma_vsp = pu.luma_vsp;
        square[i].luma_vss = pu.luma_vss;
        square[i].luma_hvpp = pu.luma_hvpp;
    }
    /* The table is filled once per process, by the first encoder: its
     * "zqOpenZQSIMD" decides for every later one whether the fast eight-tap
     * kernels and the six-tap entries are there. A later encoder asking for
     * the six-tap filter where the entries are empty searches with the
     * eight-tap filter of the partition. */
    /* x265 has no kernel of its own for SAO's band statistics (its SSE4 one
     * is left out); ours gathers exactly the same sums. The last-position
     * scan without signs keeps its portable form unless the CPU has the
     * vector one's instructions. */
    if (openZqSimd) p.saoCuStatsBO = saoCuStatsBO_lanes;
    /* The last-position scan without signs has taken the place of x265's
     * own vector scan in the quantizer, whatever the options: where the CPU
     * has what x265's vector scan needs, so does ours. */
    if ((cpuMask & X265_CPU_AVX2) && (cpuMask & X265_CPU_BMI2)) p.scanPosLastFast = scanPosLastFast_avx2_bmi2;
    /* The variance and zero-block tests are called by the decisions
     * themselves, not through this table: their AVX2 forms are switched on
     * for the process. */
    if (openZqSimd && (cpuMask & X265_CPU_AVX2)) {
        p.saoCuStatsBO = saoCuStatsBO_avx2;
        zqUseCalcVarAvx2(true);
        zqUseZeroBlockAvx2(true);
        p.cu[ZQ_BLOCK_16x16].calc_var = calc_var_16_avx2;
        p.cu[ZQ_BLOCK_32x32].calc_var = calc_var_32_avx2;
        p.cu[ZQ_BLOCK_64x64].calc_var = calc_var_64_avx2;
    }
    if (!setupZqInterpPrimitives(square, openZqSimd, (cpuMask & X265_CPU_AVX2) != 0)) return;
    for (int i = 0; i < ZQ_NUM_SQUARE_PARTS; i++) {
        EncoderPrimitives::PU& pu = p.pu[parts[i]];
        pu.luma_hpp = square[i].luma_hpp;
        pu.luma_hps = square[i].luma_hps;
        pu.luma_vpp = square[i].luma_vpp;
        pu.luma_vps = square[i].luma_vps;
        pu.luma_vsp = square[i].luma_vsp;
        pu.luma_vss = square[i].luma_vss;
        pu.luma_6tap_hpp = square[i].luma_6tap_hpp;
        pu.luma_6tap_hps = square[i].luma_6tap_hps;
        pu.luma_6tap_vpp = square[i].luma_6tap_vpp;
        pu.luma_6tap_vsp = square[i].luma_6tap_vsp;
        pu.luma_6tap_hvpp = square[i].luma_6tap_hvpp;
    }
}

}  // namespace X265_NS
