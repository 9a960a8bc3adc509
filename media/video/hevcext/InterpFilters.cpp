#include "media/video/hevcext/InterpFilters.h"

namespace x265 {

const int16_t g_zqSixTapFilter[4][6] = {
    {0, 0, 64, 0, 0, 0}, {1, -5, 52, 20, -4, 0}, {2, -10, 40, 40, -10, 2}, {0, -4, 20, 52, -5, 1}};

const int16_t g_zqLumaFilter[4][8] = {{0, 0, 0, 64, 0, 0, 0, 0},
                                      {-1, 4, -10, 58, 17, -5, 1, 0},
                                      {-1, 4, -11, 40, 40, -11, 4, -1},
                                      {0, 1, -5, 17, 58, -10, 4, -1}};

namespace {

// Six-tap horizontal then vertical through a 16-bit scratch block of 64
// columns: the horizontal pass starts two rows above the block.
template <int W, filter_hps_t Hps, filter_sp_t Vsp>
void interp_6tap_hv_pp_cpu(const pixel* src, intptr_t srcStride, pixel* dst, intptr_t dstStride, int idxX, int idxY) {
    alignas(32) int16_t scratch[64 * (W + 5)];
    Hps(src, srcStride, scratch, 64, idxX, 1);
    Vsp(scratch + 2 * 64, 64, dst, dstStride, idxY);
}

}  // namespace

int zqSquarePartOf(int width, int height) {
    if (width != height) return -1;
    switch (width) {
        case 8:
            return ZQ_PART_8x8;
        case 16:
            return ZQ_PART_16x16;
        case 32:
            return ZQ_PART_32x32;
        case 64:
            return ZQ_PART_64x64;
        default:
            return -1;
    }
}

bool zqCpuHasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

bool setupZqInterpPrimitives(ZqLumaInterp (&square)[ZQ_NUM_SQUARE_PARTS], int openZqSimd, bool hasAvx2) {
    if (!openZqSimd || !hasAvx2) return false;
    square[ZQ_PART_8x8].luma_hpp = x265_interp_8tap_horiz_pp_8x8_fast_avx2;
    square[ZQ_PART_8x8].luma_6tap_hpp = x265_interp_6tap_horiz_pp_8x8_avx2;
    square[ZQ_PART_8x8].luma_6tap_hps = x265_interp_6tap_horiz_ps_8x8_avx2;
    square[ZQ_PART_8x8].luma_6tap_vpp = x265_interp_6tap_vert_pp_8x8_avx2;
    square[ZQ_PART_8x8].luma_6tap_vsp = x265_interp_6tap_vert_sp_8x8_avx2;
    square[ZQ_PART_8x8].luma_6tap_hvpp =
        interp_6tap_hv_pp_cpu<8, x265_interp_6tap_horiz_ps_8x8_avx2, x265_interp_6tap_vert_sp_8x8_avx2>;
    square[ZQ_PART_16x16].luma_hpp = x265_interp_8tap_horiz_pp_16x16_fast_avx2;
    square[ZQ_PART_16x16].luma_hps = x265_interp_8tap_horiz_ps_16x16_fast_avx2;
    square[ZQ_PART_16x16].luma_vpp = x265_interp_8tap_vert_pp_16x16_fast_avx2;
    square[ZQ_PART_16x16].luma_vps = x265_interp_8tap_vert_ps_16x16_fast_avx2;
    square[ZQ_PART_16x16].luma_vsp = x265_interp_8tap_vert_sp_16x16_fast_avx2;
    square[ZQ_PART_16x16].luma_vss = x265_interp_8tap_vert_ss_16x16_fast_avx2;
    square[ZQ_PART_16x16].luma_6tap_hpp = x265_interp_6tap_horiz_pp_16x16_avx2;
    square[ZQ_PART_16x16].luma_6tap_hps = x265_interp_6tap_horiz_ps_16x16_avx2;
    square[ZQ_PART_16x16].luma_6tap_vpp = x265_interp_6tap_vert_pp_16x16_avx2;
    square[ZQ_PART_16x16].luma_6tap_vsp = x265_interp_6tap_vert_sp_16x16_avx2;
    square[ZQ_PART_16x16].luma_6tap_hvpp =
        interp_6tap_hv_pp_cpu<16, x265_interp_6tap_horiz_ps_16x16_avx2, x265_interp_6tap_vert_sp_16x16_avx2>;
    square[ZQ_PART_32x32].luma_hpp = x265_interp_8tap_horiz_pp_32x32_fast_avx2;
    square[ZQ_PART_32x32].luma_hps = x265_interp_8tap_horiz_ps_32x32_fast_avx2;
    square[ZQ_PART_32x32].luma_vpp = x265_interp_8tap_vert_pp_32x32_fast_avx2;
    square[ZQ_PART_32x32].luma_vps = x265_interp_8tap_vert_ps_32x32_fast_avx2;
    square[ZQ_PART_32x32].luma_vsp = x265_interp_8tap_vert_sp_32x32_fast_avx2;
    square[ZQ_PART_32x32].luma_vss = x265_interp_8tap_vert_ss_32x32_fast_avx2;
    square[ZQ_PART_32x32].luma_6tap_hpp = x265_interp_6tap_horiz_pp_32x32_avx2;
    square[ZQ_PART_32x32].luma_6tap_hps = x265_interp_6tap_horiz_ps_32x32_avx2;
    square[ZQ_PART_32x32].luma_6tap_vpp = x265_interp_6tap_vert_pp_32x32_avx2;
    square[ZQ_PART_32x32].luma_6tap_vsp = x265_interp_6tap_vert_sp_32x32_avx2;
    square[ZQ_PART_32x32].luma_6tap_hvpp =
        interp_6tap_hv_pp_cpu<32, x265_interp_6tap_horiz_ps_32x32_avx2, x265_interp_6tap_vert_sp_32x32_avx2>;
    square[ZQ_PART_64x64].luma_hpp = x265_interp_8tap_horiz_pp_64x64_fast_avx2;
    square[ZQ_PART_64x64].luma_hps = x265_interp_8tap_horiz_ps_64x64_fast_avx2;
    square[ZQ_PART_64x64].luma_vpp = x265_interp_8tap_vert_pp_64x64_fast_avx2;
    square[ZQ_PART_64x64].luma_vps = x265_interp_8tap_vert_ps_64x64_fast_avx2;
    square[ZQ_PART_64x64].luma_vsp = x265_interp_8tap_vert_sp_64x64_fast_avx2;
    square[ZQ_PART_64x64].luma_vss = x265_interp_8tap_vert_ss_64x64_fast_avx2;
    square[ZQ_PART_64x64].luma_6tap_hpp = x265_interp_6tap_horiz_pp_64x64_avx2;
    square[ZQ_PART_64x64].luma_6tap_hps = x265_interp_6tap_horiz_ps_64x64_avx2;
    square[ZQ_PART_64x64].luma_6tap_vpp = x265_interp_6tap_vert_pp_64x64_avx2;
    square[ZQ_PART_64x64].luma_6tap_vsp = x265_interp_6tap_vert_sp_64x64_avx2;
    square[ZQ_PART_64x64].luma_6tap_hvpp =
        interp_6tap_hv_pp_cpu<64, x265_interp_6tap_horiz_ps_64x64_avx2, x265_interp_6tap_vert_sp_64x64_avx2>;
    return true;
}

bool zqSixTapForSearch(int sixTapOption, int blockWidth) {
    if (sixTapOption > 1) return true;
    if (sixTapOption == 1) return blockWidth > 8;
    return false;
}

bool zqSubpelInterpolate(const ZqLumaInterp& e, const pixel* ref, intptr_t refStride, int mvx, int mvy, pixel* buf,
                         int width, bool sixTap) {
    const int xFrac = mvx & 3, yFrac = mvy & 3;
    if (!xFrac && !yFrac) return false;
    // A partition (or machine) without six-tap kernels keeps the eight-tap
    // filter rather than calling an empty entry.
    const bool useSix = sixTap && e.luma_6tap_hpp && e.luma_6tap_vpp && e.luma_6tap_hvpp;
    if (!yFrac)
        (useSix ? e.luma_6tap_hpp : e.luma_hpp)(ref, refStride, buf, width, xFrac);
    else if (!xFrac)
        (useSix ? e.luma_6tap_vpp : e.luma_vpp)(ref, refStride, buf, width, yFrac);
    else
        (useSix ? e.luma_6tap_hvpp : e.luma_hvpp)(ref, refStride, buf, width, xFrac, yFrac);
    return true;
}

}  // namespace x265
