#include "media/audio/audio_engine/PreProc/libAecMobile/AecMobile_complex_fft.h"

#include <cmath>
#include <cstdlib>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Entry k: 32767 sin(2 pi k / 1024) truncated toward zero.
const int16_t kSinTable1024[1024] = {
    0,      201,    402,    603,    804,    1005,   1206,   1406,   1607,   1808,   2009,   2209,   2410,   2610,
    2811,   3011,   3211,   3411,   3611,   3811,   4011,   4210,   4409,   4608,   4807,   5006,   5205,   5403,
    5601,   5799,   5997,   6195,   6392,   6589,   6786,   6982,   7179,   7375,   7571,   7766,   7961,   8156,
    8351,   8545,   8739,   8932,   9126,   9319,   9511,   9703,   9895,   10087,  10278,  10469,  10659,  10849,
    11038,  11227,  11416,  11604,  11792,  11980,  12166,  12353,  12539,  12724,  12909,  13094,  13278,  13462,
    13645,  13827,  14009,  14191,  14372,  14552,  14732,  14911,  15090,  15268,  15446,  15623,  15799,  15975,
    16150,  16325,  16499,  16672,  16845,  17017,  17189,  17360,  17530,  17699,  17868,  18036,  18204,  18371,
    18537,  18702,  18867,  19031,  19194,  19357,  19519,  19680,  19840,  20000,  20159,  20317,  20474,  20631,
    20787,  20942,  21096,  21249,  21402,  21554,  21705,  21855,  22004,  22153,  22301,  22448,  22594,  22739,
    22883,  23027,  23169,  23311,  23452,  23592,  23731,  23869,  24006,  24143,  24278,  24413,  24546,  24679,
    24811,  24942,  25072,  25201,  25329,  25456,  25582,  25707,  25831,  25954,  26077,  26198,  26318,  26437,
    26556,  26673,  26789,  26905,  27019,  27132,  27244,  27355,  27466,  27575,  27683,  27790,  27896,  28001,
    28105,  28208,  28309,  28410,  28510,  28608,  28706,  28802,  28897,  28992,  29085,  29177,  29268,  29358,
    29446,  29534,  29621,  29706,  29790,  29873,  29955,  30036,  30116,  30195,  30272,  30349,  30424,  30498,
    30571,  30643,  30713,  30783,  30851,  30918,  30984,  31049,  31113,  31175,  31236,  31297,  31356,  31413,
    31470,  31525,  31580,  31633,  31684,  31735,  31785,  31833,  31880,  31926,  31970,  32014,  32056,  32097,
    32137,  32176,  32213,  32249,  32284,  32318,  32350,  32382,  32412,  32441,  32468,  32495,  32520,  32544,
    32567,  32588,  32609,  32628,  32646,  32662,  32678,  32692,  32705,  32717,  32727,  32736,  32744,  32751,
    32757,  32761,  32764,  32766,  32767,  32766,  32764,  32761,  32757,  32751,  32744,  32736,  32727,  32717,
    32705,  32692,  32678,  32662,  32646,  32628,  32609,  32588,  32567,  32544,  32520,  32495,  32468,  32441,
    32412,  32382,  32350,  32318,  32284,  32249,  32213,  32176,  32137,  32097,  32056,  32014,  31970,  31926,
    31880,  31833,  31785,  31735,  31684,  31633,  31580,  31525,  31470,  31413,  31356,  31297,  31236,  31175,
    31113,  31049,  30984,  30918,  30851,  30783,  30713,  30643,  30571,  30498,  30424,  30349,  30272,  30195,
    30116,  30036,  29955,  29873,  29790,  29706,  29621,  29534,  29446,  29358,  29268,  29177,  29085,  28992,
    28897,  28802,  28706,  28608,  28510,  28410,  28309,  28208,  28105,  28001,  27896,  27790,  27683,  27575,
    27466,  27355,  27244,  27132,  27019,  26905,  26789,  26673,  26556,  26437,  26318,  26198,  26077,  25954,
    25831,  25707,  25582,  25456,  25329,  25201,  25072,  24942,  24811,  24679,  24546,  24413,  24278,  24143,
    24006,  23869,  23731,  23592,  23452,  23311,  23169,  23027,  22883,  22739,  22594,  22448,  22301,  22153,
    22004,  21855,  21705,  21554,  21402,  21249,  21096,  20942,  20787,  20631,  20474,  20317,  20159,  20000,
    19840,  19680,  19519,  19357,  19194,  19031,  18867,  18702,  18537,  18371,  18204,  18036,  17868,  17699,
    17530,  17360,  17189,  17017,  16845,  16672,  16499,  16325,  16150,  15975,  15799,  15623,  15446,  15268,
    15090,  14911,  14732,  14552,  14372,  14191,  14009,  13827,  13645,  13462,  13278,  13094,  12909,  12724,
    12539,  12353,  12166,  11980,  11792,  11604,  11416,  11227,  11038,  10849,  10659,  10469,  10278,  10087,
    9895,   9703,   9511,   9319,   9126,   8932,   8739,   8545,   8351,   8156,   7961,   7766,   7571,   7375,
    7179,   6982,   6786,   6589,   6392,   6195,   5997,   5799,   5601,   5403,   5205,   5006,   4807,   4608,
    4409,   4210,   4011,   3811,   3611,   3411,   3211,   3011,   2811,   2610,   2410,   2209,   2009,   1808,
    1607,   1406,   1206,   1005,   804,    603,    402,    201,    0,      -201,   -402,   -603,   -804,   -1005,
    -1206,  -1406,  -1607,  -1808,  -2009,  -2209,  -2410,  -2610,  -2811,  -3011,  -3211,  -3411,  -3611,  -3811,
    -4011,  -4210,  -4409,  -4608,  -4807,  -5006,  -5205,  -5403,  -5601,  -5799,  -5997,  -6195,  -6392,  -6589,
    -6786,  -6982,  -7179,  -7375,  -7571,  -7766,  -7961,  -8156,  -8351,  -8545,  -8739,  -8932,  -9126,  -9319,
    -9511,  -9703,  -9895,  -10087, -10278, -10469, -10659, -10849, -11038, -11227, -11416, -11604, -11792, -11980,
    -12166, -12353, -12539, -12724, -12909, -13094, -13278, -13462, -13645, -13827, -14009, -14191, -14372, -14552,
    -14732, -14911, -15090, -15268, -15446, -15623, -15799, -15975, -16150, -16325, -16499, -16672, -16845, -17017,
    -17189, -17360, -17530, -17699, -17868, -18036, -18204, -18371, -18537, -18702, -18867, -19031, -19194, -19357,
    -19519, -19680, -19840, -20000, -20159, -20317, -20474, -20631, -20787, -20942, -21096, -21249, -21402, -21554,
    -21705, -21855, -22004, -22153, -22301, -22448, -22594, -22739, -22883, -23027, -23169, -23311, -23452, -23592,
    -23731, -23869, -24006, -24143, -24278, -24413, -24546, -24679, -24811, -24942, -25072, -25201, -25329, -25456,
    -25582, -25707, -25831, -25954, -26077, -26198, -26318, -26437, -26556, -26673, -26789, -26905, -27019, -27132,
    -27244, -27355, -27466, -27575, -27683, -27790, -27896, -28001, -28105, -28208, -28309, -28410, -28510, -28608,
    -28706, -28802, -28897, -28992, -29085, -29177, -29268, -29358, -29446, -29534, -29621, -29706, -29790, -29873,
    -29955, -30036, -30116, -30195, -30272, -30349, -30424, -30498, -30571, -30643, -30713, -30783, -30851, -30918,
    -30984, -31049, -31113, -31175, -31236, -31297, -31356, -31413, -31470, -31525, -31580, -31633, -31684, -31735,
    -31785, -31833, -31880, -31926, -31970, -32014, -32056, -32097, -32137, -32176, -32213, -32249, -32284, -32318,
    -32350, -32382, -32412, -32441, -32468, -32495, -32520, -32544, -32567, -32588, -32609, -32628, -32646, -32662,
    -32678, -32692, -32705, -32717, -32727, -32736, -32744, -32751, -32757, -32761, -32764, -32766, -32767, -32766,
    -32764, -32761, -32757, -32751, -32744, -32736, -32727, -32717, -32705, -32692, -32678, -32662, -32646, -32628,
    -32609, -32588, -32567, -32544, -32520, -32495, -32468, -32441, -32412, -32382, -32350, -32318, -32284, -32249,
    -32213, -32176, -32137, -32097, -32056, -32014, -31970, -31926, -31880, -31833, -31785, -31735, -31684, -31633,
    -31580, -31525, -31470, -31413, -31356, -31297, -31236, -31175, -31113, -31049, -30984, -30918, -30851, -30783,
    -30713, -30643, -30571, -30498, -30424, -30349, -30272, -30195, -30116, -30036, -29955, -29873, -29790, -29706,
    -29621, -29534, -29446, -29358, -29268, -29177, -29085, -28992, -28897, -28802, -28706, -28608, -28510, -28410,
    -28309, -28208, -28105, -28001, -27896, -27790, -27683, -27575, -27466, -27355, -27244, -27132, -27019, -26905,
    -26789, -26673, -26556, -26437, -26318, -26198, -26077, -25954, -25831, -25707, -25582, -25456, -25329, -25201,
    -25072, -24942, -24811, -24679, -24546, -24413, -24278, -24143, -24006, -23869, -23731, -23592, -23452, -23311,
    -23169, -23027, -22883, -22739, -22594, -22448, -22301, -22153, -22004, -21855, -21705, -21554, -21402, -21249,
    -21096, -20942, -20787, -20631, -20474, -20317, -20159, -20000, -19840, -19680, -19519, -19357, -19194, -19031,
    -18867, -18702, -18537, -18371, -18204, -18036, -17868, -17699, -17530, -17360, -17189, -17017, -16845, -16672,
    -16499, -16325, -16150, -15975, -15799, -15623, -15446, -15268, -15090, -14911, -14732, -14552, -14372, -14191,
    -14009, -13827, -13645, -13462, -13278, -13094, -12909, -12724, -12539, -12353, -12166, -11980, -11792, -11604,
    -11416, -11227, -11038, -10849, -10659, -10469, -10278, -10087, -9895,  -9703,  -9511,  -9319,  -9126,  -8932,
    -8739,  -8545,  -8351,  -8156,  -7961,  -7766,  -7571,  -7375,  -7179,  -6982,  -6786,  -6589,  -6392,  -6195,
    -5997,  -5799,  -5601,  -5403,  -5205,  -5006,  -4807,  -4608,  -4409,  -4210,  -4011,  -3811,  -3611,  -3411,
    -3211,  -3011,  -2811,  -2610,  -2410,  -2209,  -2009,  -1808,  -1607,  -1406,  -1206,  -1005,  -804,   -603,
    -402,   -201,
};

namespace {
inline int32_t sinAt(int k) { return kSinTable1024[k]; }

// One stage's butterflies m = 0 .. span - 1 over every group, as the
// transform's own loop makes them.
void stageScalar(int16_t* frfi, int n, int span, int mode) {
    const int step = 1024 / (2 * span);
    for (int m = 0; m < span; ++m) {
        const int j = m * step;
        const int32_t wr = sinAt(j + 256), wi = sinAt(j);  // cos and sin
        for (int i = m; i < n; i += 2 * span) {
            const int k = i + span;
            const int32_t re = frfi[2 * k], im = frfi[2 * k + 1];
            const int32_t ar = frfi[2 * i], ai = frfi[2 * i + 1];
            if (mode == 0) {
                const int32_t tr = (wr * re + wi * im) >> 15, ti = (wr * im - wi * re) >> 15;
                frfi[2 * k] = static_cast<int16_t>((ar - tr) >> 1);
                frfi[2 * k + 1] = static_cast<int16_t>((ai - ti) >> 1);
                frfi[2 * i] = static_cast<int16_t>((ar + tr) >> 1);
                frfi[2 * i + 1] = static_cast<int16_t>((ai + ti) >> 1);
            } else {
                const int32_t tr = (wr * re + wi * im + 1) >> 1, ti = (wr * im - wi * re + 1) >> 1;
                const int32_t qr = ar * (1 << 14), qi = ai * (1 << 14);
                frfi[2 * k] = static_cast<int16_t>((qr - tr + (1 << 14)) >> 15);
                frfi[2 * k + 1] = static_cast<int16_t>((qi - ti + (1 << 14)) >> 15);
                frfi[2 * i] = static_cast<int16_t>((qr + tr + (1 << 14)) >> 15);
                frfi[2 * i + 1] = static_cast<int16_t>((qi + ti + (1 << 14)) >> 15);
            }
        }
    }
}

#if defined(__SSE2__)
// The twiddles of every stage of half-span 4 or more, for the rounding
// mode's four butterflies at a time: (cos, sin) and (-sin, cos) pairs of
// butterfly m at span - 4 + m, so that one multiply-add of 16-bit pairs
// gives cos re + sin im and cos im - sin re exactly (no product pair
// reaches -32768 times -32768, so the sums are the scalar loop's).
struct Twiddles {
    int16_t cs[2 * 1024], sc[2 * 1024];
    Twiddles() {
        for (int span = 4; span <= 512; span <<= 1)
            for (int m = 0; m < span; ++m) {
                const int j = m * (1024 / (2 * span)), at = 2 * (span - 4 + m);
                cs[at] = kSinTable1024[j + 256], cs[at + 1] = kSinTable1024[j];
                sc[at] = static_cast<int16_t>(-kSinTable1024[j]), sc[at + 1] = kSinTable1024[j + 256];
            }
    }
};

const Twiddles& twiddles() {
    static const Twiddles t;
    return t;
}

// The rounding mode's stage, four butterflies (neighbouring m of one group)
// at a time; each 32-bit result keeps its low 16 bits, as the scalar loop's
// conversion does.
void stageRounded(int16_t* frfi, int n, int span) {
    const Twiddles& t = twiddles();
    const __m128i one = _mm_set1_epi32(1), half = _mm_set1_epi32(1 << 14), low = _mm_set1_epi32(0xFFFF);
    auto pack = [low](__m128i re, __m128i im) { return _mm_or_si128(_mm_slli_epi32(im, 16), _mm_and_si128(re, low)); };
    for (int g = 0; g < n; g += 2 * span)
        for (int m = 0; m < span; m += 4) {
            int16_t* a = frfi + 2 * (g + m);
            int16_t* b = a + 2 * span;
            const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
            const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
            const __m128i cs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.cs + 2 * (span - 4 + m)));
            const __m128i sc = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.sc + 2 * (span - 4 + m)));
            const __m128i tr = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(vb, cs), one), 1);
            const __m128i ti = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(vb, sc), one), 1);
            const __m128i qr = _mm_slli_epi32(_mm_srai_epi32(_mm_slli_epi32(va, 16), 16), 14);
            const __m128i qi = _mm_slli_epi32(_mm_srai_epi32(va, 16), 14);
            const __m128i sr = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(qr, tr), half), 15);
            const __m128i si = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(qi, ti), half), 15);
            const __m128i dr = _mm_srai_epi32(_mm_add_epi32(_mm_sub_epi32(qr, tr), half), 15);
            const __m128i di = _mm_srai_epi32(_mm_add_epi32(_mm_sub_epi32(qi, ti), half), 15);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(a), pack(sr, si));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(b), pack(dr, di));
        }
}
#endif

int complexFFT(int16_t* frfi, int stages, int mode, bool vector) {
    if (stages > 10 || stages < 0) return -1;
    const int n = 1 << stages;
    for (int span = 1; span < n; span <<= 1) {
#if defined(__SSE2__)
        if (vector && mode != 0 && span >= 4) {
            stageRounded(frfi, n, span);
            continue;
        }
#endif
        stageScalar(frfi, n, span, mode);
    }
    return 0;
}
}  // namespace

namespace {
// The index pairs the bit reversal of 2^s values exchanges, each pair once
// and in increasing order of its lower index: fixed tables for the sizes
// the canceller runs on every block (128 and 256 values).
template <int kStages>
struct SwapTable {
    static constexpr int kValues = 1 << kStages;
    int count = 0;
    int16_t from[kValues / 2] = {}, to[kValues / 2] = {};
    constexpr SwapTable() {
        for (int i = 0; i < kValues; ++i) {
            int r = 0;
            for (int b = 0; b < kStages; ++b)
                if (i & (1 << b)) r |= 1 << (kStages - 1 - b);
            if (i < r) {
                from[count] = static_cast<int16_t>(i);
                to[count++] = static_cast<int16_t>(r);
            }
        }
    }
};
constexpr SwapTable<7> kSwaps7;
constexpr SwapTable<8> kSwaps8;

template <int kStages>
void swapByTable(int32_t* c, const SwapTable<kStages>& t) {
    for (int m = 0; m < t.count; ++m) std::swap(c[t.from[m]], c[t.to[m]]);
}
}  // namespace

void AecMobileSpl_ComplexBitReverse(int16_t* data, int stages) {
    const int n = 1 << stages;
    int32_t* c = reinterpret_cast<int32_t*>(data);  // one (re, im) pair as a unit
    if (stages == 7) return swapByTable(c, kSwaps7);
    if (stages == 8) return swapByTable(c, kSwaps8);
    for (int i = 0, j = 0; i < n; ++i) {
        if (i < j) std::swap(c[i], c[j]);
        int bit = n >> 1;
        for (; bit && (j & bit); bit >>= 1) j ^= bit;
        j |= bit;
    }
}

int AecMobileSpl_ComplexFFT(int16_t* frfi, int stages, int mode) { return complexFFT(frfi, stages, mode, true); }

int AecMobileSpl_ComplexFFTScalar(int16_t* frfi, int stages, int mode) { return complexFFT(frfi, stages, mode, false); }

int AecMobileSpl_ComplexIFFT(int16_t* frfi, int stages, int mode) {
    if (stages > 10 || stages < 0) return -1;
    const int n = 1 << stages;
    int scale = 0;
    for (int span = 1; span < n; span <<= 1) {
        int32_t peak = 0;
        for (int i = 0; i < 2 * n; ++i) peak = std::max<int32_t>(peak, std::abs(static_cast<int32_t>(frfi[i])));
        const int shift = peak > 27146 ? 2 : peak > 13573 ? 1 : 0;
        scale += shift;
        const int step = 1024 / (2 * span);
        for (int m = 0; m < span; ++m) {
            const int j = m * step;
            const int32_t wr = sinAt(j + 256), wi = sinAt(j);
            for (int i = m; i < n; i += 2 * span) {
                const int k = i + span;
                const int32_t re = frfi[2 * k], im = frfi[2 * k + 1];
                const int32_t ar = frfi[2 * i], ai = frfi[2 * i + 1];
                // Twiddle cos + j sin for the inverse direction.
                int32_t tr, ti;
                if (mode == 0) {
                    tr = (wr * re - wi * im) >> 15;
                    ti = (wr * im + wi * re) >> 15;
                } else {
                    tr = (wr * re - wi * im + 1) >> 1;
                    ti = (wr * im + wi * re + 1) >> 1;
                    tr >>= 14;
                    ti >>= 14;
                }
                frfi[2 * k] = static_cast<int16_t>((ar - tr) >> shift);
                frfi[2 * k + 1] = static_cast<int16_t>((ai - ti) >> shift);
                frfi[2 * i] = static_cast<int16_t>((ar + tr) >> shift);
                frfi[2 * i + 1] = static_cast<int16_t>((ai + ti) >> shift);
            }
        }
    }
    return scale;
}
