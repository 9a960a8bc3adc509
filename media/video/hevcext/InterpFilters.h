#pragma once
// Luma sub-pel interpolation of the speed extensions: a six-tap filter that
// only ranks candidate vectors in the motion search, and fast AVX2 forms of
// the standard HEVC eight-tap filter (same arithmetic as x265's own).
//
// Sample formats of the 8-bit encoder: pixels are bytes; intermediate
// samples are 16-bit, 64 * p - 8192 for an integer-position pixel p.
// Forms: pp pixel to pixel, ps pixel to intermediate (horizontal ps can start
// above the block for a following vertical pass), sp intermediate to pixel,
// ss intermediate to intermediate, hvpp horizontal then vertical.

#include "media/video/hevcext/HevcExtTypes.h"

#include <cstddef>

namespace x265 {

using filter_pp_t = void (*)(const pixel* src, intptr_t srcStride, pixel* dst, intptr_t dstStride, int coeffIdx);
using filter_hps_t = void (*)(const pixel* src, intptr_t srcStride, int16_t* dst, intptr_t dstStride, int coeffIdx,
                              int isRowExt);
using filter_ps_t = void (*)(const pixel* src, intptr_t srcStride, int16_t* dst, intptr_t dstStride, int coeffIdx);
using filter_sp_t = void (*)(const int16_t* src, intptr_t srcStride, pixel* dst, intptr_t dstStride, int coeffIdx);
using filter_ss_t = void (*)(const int16_t* src, intptr_t srcStride, int16_t* dst, intptr_t dstStride, int coeffIdx);
using filter_hv_pp_t = void (*)(const pixel* src, intptr_t srcStride, pixel* dst, intptr_t dstStride, int idxX,
                                int idxY);

// Taps per phase (quarter-sample position 0..3). Six-tap taps apply at
// offsets -2..+3, eight-tap (HEVC) at -3..+4; every row sums to 64.
extern const int16_t g_zqSixTapFilter[4][6];
extern const int16_t g_zqLumaFilter[4][8];

// The square luma partitions that get extension kernels.
enum ZqSquarePart { ZQ_PART_8x8 = 0, ZQ_PART_16x16, ZQ_PART_32x32, ZQ_PART_64x64, ZQ_NUM_SQUARE_PARTS };
int zqSquarePartOf(int width, int height);  // -1 for any other partition

// The luma entries of one partition: x265's eight-tap ones and the six-tap
// ones the extensions add (null where a partition or machine has none).
struct ZqLumaInterp {
    filter_pp_t luma_hpp = nullptr;
    filter_hps_t luma_hps = nullptr;
    filter_pp_t luma_vpp = nullptr;
    filter_ps_t luma_vps = nullptr;
    filter_sp_t luma_vsp = nullptr;
    filter_ss_t luma_vss = nullptr;
    filter_hv_pp_t luma_hvpp = nullptr;
    filter_pp_t luma_6tap_hpp = nullptr;
    filter_hps_t luma_6tap_hps = nullptr;
    filter_pp_t luma_6tap_vpp = nullptr;
    filter_sp_t luma_6tap_vsp = nullptr;
    filter_hv_pp_t luma_6tap_hvpp = nullptr;
};

bool zqCpuHasAvx2();

// Installs the extension kernels into the square partitions' entries when
// openZqSimd is non-zero and the machine has AVX2: the fast eight-tap
// kernels replace x265's (hpp for 8x8 to 64x64; hps, vpp, vps, vsp, vss for
// 16x16 to 64x64) and the six-tap entries are filled. Otherwise nothing
// changes. Answers whether they were installed.
bool setupZqInterpPrimitives(ZqLumaInterp (&square)[ZQ_NUM_SQUARE_PARTS], int openZqSimd, bool hasAvx2);

// The six-tap choice of one motion search (the option value and the block
// width): above 1 always, 1 only for blocks wider than 8.
bool zqSixTapForSearch(int sixTapOption, int blockWidth);

// Interpolates a block at a fractional quarter-pel vector (mvx, mvy) into
// buf (stride = width) for the sub-pel comparison. With sixTap the six-tap
// entries are used where the partition has them; a partition or machine
// without them falls back to the eight-tap entries. ref addresses the
// integer position. Returns false for an integer vector (nothing written:
// the caller measures the reference block directly).
bool zqSubpelInterpolate(const ZqLumaInterp& entries, const pixel* ref, intptr_t refStride, int mvx, int mvy,
                         pixel* buf, int width, bool sixTap);

}  // namespace x265

// The AVX2 kernels (square blocks; names carry the size).
extern "C" {
void x265_interp_8tap_horiz_pp_8x8_fast_avx2(const x265::pixel*, intptr_t, x265::pixel*, intptr_t, int);
void x265_interp_8tap_horiz_pp_16x16_fast_avx2(const x265::pixel*, intptr_t, x265::pixel*, intptr_t, int);
void x265_interp_8tap_horiz_pp_32x32_fast_avx2(const x265::pixel*, intptr_t, x265::pixel*, intptr_t, int);
void x265_interp_8tap_horiz_pp_64x64_fast_avx2(const x265::pixel*, intptr_t, x265::pixel*, intptr_t, int);
void x265_interp_8tap_horiz_ps_16x16_fast_avx2(const x265::pixel*, intptr_t, int16_t*, intptr_t, int, int);
void x265_interp_8tap_horiz_ps_32x32_fast_avx2(const x265::pixel*, intptr_t, int16_t*, intptr_t, int, int);
void x265_interp_8tap_horiz_ps_64x64_fast_avx2(const x265::pixel*, intptr_t, int16_t*, intptr_t, int, int);
void x265_interp_8tap_vert_pp_16x16_fast_avx2(const x265::pixel*, intptr_t, x265::pixel*, intptr_t, int);
void x265_interp_8tap_vert_pp_32x32_fast_avx2(const x265::pixel*, intptr_t, x265::pixel*, intptr_t, int);
void x265_interp_8tap_vert_pp_64x64_fast_avx2(const x265::pixel*, intptr_t, x265::pixel*, intptr_t, int);
void x265_interp_8tap_vert_ps_16x16_fast_avx2(const x265::pixel*, intptr_t, int16_t*, intptr_t, int);
void x265_interp_8tap_vert_ps_32x32_fast_avx2(const x265::pixel*, intptr_t, int16_t*, intptr_t, int);
void x265_interp_8tap_vert_ps_64x64_fast_avx2(const x265::pixel*, intptr_t, int16_t*, intptr_t, int);
void x265_interp_8tap_vert_sp_16x16_fast_avx2(const int16_t*, intptr_t, x265::pixel*, intptr_t, int);
void x265_interp_8tap_vert_sp_32x32_fast_avx2(const int16_t*, intptr_t, x265::pixel*, intptr_t, int);
void x265_interp_8tap_vert_sp_64x64_fast_avx2(const int16_t*, intptr_t, x265::pixel*, intptr_t, int);
void x265_interp_8tap_vert_ss_16x16_fast_avx2(const int16_t*, intptr_t, int16_t*, intptr_t, int);
void x265_interp_8tap_vert_ss_32x32_fast_avx2(const int16_t*, intptr_t, int16_t*, intptr_t, int);
void x265_interp_8tap_vert_ss_64x64_fast_avx2(const int16_t*, intptr_t, int16_t*, intptr_t, int);
void x265_interp_6tap_horiz_pp_8x8_avx2(const x265::pixel*, intptr_t, x265::pixel*, intptr_t, int);
void x265_interp_6tap_horiz_pp_16x16_avx2(const x265::pixel*, intptr_t, x265::pixel*, intptr_t, int);
void x265_interp_6tap_horiz_pp_32x32_avx2(const x265::pixel*, intptr_t, x265::pixel*, intptr_t, int);
void x265_interp_6tap_horiz_pp_64x64_avx2(const x265::pixel*, intptr_t, x265::pixel*, intptr_t, int);
void x265_interp_6tap_horiz_ps_8x8_avx2(const x265::pixel*, intptr_t, int16_t*, intptr_t, int, int);
void x265_interp_6tap_horiz_ps_16x16_avx2(const x265::pixel*, intptr_t, int16_t*, intptr_t, int, int);
void x265_interp_6tap_horiz_ps_32x32_avx2(const x265::pixel*, intptr_t, int16_t*, intptr_t, int, int);
void x265_interp_6tap_horiz_ps_64x64_avx2(const x265::pixel*, intptr_t, int16_t*, intptr_t, int, int);
void x265_interp_6tap_vert_pp_8x8_avx2(const x265::pixel*, intptr_t, x265::pixel*, intptr_t, int);
void x265_interp_6tap_vert_pp_16x16_avx2(const x265::pixel*, intptr_t, x265::pixel*, intptr_t, int);
void x265_interp_6tap_vert_pp_32x32_avx2(const x265::pixel*, intptr_t, x265::pixel*, intptr_t, int);
void x265_interp_6tap_vert_pp_64x64_avx2(const x265::pixel*, intptr_t, x265::pixel*, intptr_t, int);
void x265_interp_6tap_vert_sp_8x8_avx2(const int16_t*, intptr_t, x265::pixel*, intptr_t, int);
void x265_interp_6tap_vert_sp_16x16_avx2(const int16_t*, intptr_t, x265::pixel*, intptr_t, int);
void x265_interp_6tap_vert_sp_32x32_avx2(const int16_t*, intptr_t, x265::pixel*, intptr_t, int);
void x265_interp_6tap_vert_sp_64x64_avx2(const int16_t*, intptr_t, x265::pixel*, intptr_t, int);
}
