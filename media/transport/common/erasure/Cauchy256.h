#pragma once

#include <cstdint>

// Systematic Cauchy Reed-Solomon erasure code over GF(256), applied as 8x8 bit
// matrices so that encoding and decoding are only XORs of sub-blocks.
//
// Recovery row 0 is the parity (XOR of all data blocks); rows 1..m-1 come
// from cauchy_matrix(). The bit layout of recovery blocks is fixed: peers
// must agree on it byte for byte.

// A block handed to the decoder: rows below k are data blocks, a row of k or
// more is recovery block (row - k). The caller owns the data.
struct Block {
    uint8_t* data;
    uint8_t row;
};

// Builds the multiply and divide tables. -1 when version is not 2, else 0.
// Calling it is optional: encode and decode build the tables when needed.
int _cauchy_256_init(int version);

// Returns the m-1 recovery rows (without the parity row) and their stride.
// m 2..6: a fixed table, stride 256 - m, buffer untouched. Larger m: the
// rows are computed into buffer (1024 bytes) or, when k*(m-1) > 1024, into a
// new[]-allocated buffer; then dynamic is set and the caller delete[]s it.
const uint8_t* cauchy_matrix(int k, int m, int& stride, uint8_t* buffer, bool& dynamic);

// Writes m recovery blocks back to back into recovery_blocks (m*block_bytes
// bytes). 0 on success, -1 when k + m > 256, block_bytes % 8 != 0 (m >= 2)
// or k < 1.
int cauchy_256_encode(int k, int m, const uint8_t* const* data_ptrs, void* recovery_blocks, int block_bytes);

// blocks: exactly k records, data blocks that arrived plus recovery blocks.
// On return each recovery record holds a rebuilt data block and its row names
// it. 0 on success, -1 on bad bounds (as for encoding) or a recovery row of
// k + m or more.
int cauchy_256_decode(int k, int m, Block* blocks, int block_bytes);

// The kernels that apply the bit matrices; all give the same bytes. Auto
// picks by processor and block size; the others force one kernel and fall
// back to the scalar XOR schedule on a processor without it.
enum class CauchyPath : int { Auto = 0, Scalar = 1, Avx2 = 2, Gfni = 3 };

// The process-wide path: read once from ORVANE_ERASURE_PATH ("auto",
// "scalar", "avx2", "gfni"; anything else is auto) on first use, unless
// cauchy_256_set_path() came first. Setting it is meant for tests, tools and
// start-up, not for switching while other threads code.
CauchyPath cauchy_256_path();
void cauchy_256_set_path(CauchyPath path);
bool cauchy_256_path_available(CauchyPath path);         // the processor runs it
CauchyPath cauchy_256_path_from_name(const char* name);  // case-insensitive; null is auto

// Field tables, exposed for checking and for tools.
namespace cauchy_gf {
const uint16_t* logTable();    // 256 entries, log[0] = 512, log[1] = 255
const uint8_t* expTable();     // 1040 entries, zero from 511 on
const uint8_t* invTable();     // 256 entries, inv[0] = 0
const uint8_t* mulTable();     // 256 x 256, row y column x = y*x (builds on first use)
const uint8_t* divTable();     // 256 x 256, row y column x = x/y
int elementWeight(uint8_t e);  // ones in the 8x8 bit matrix of e
// Column values x_1.. of the computed matrices for m >= 7 (255 - m entries).
const uint8_t* columnList(int m);
}  // namespace cauchy_gf
