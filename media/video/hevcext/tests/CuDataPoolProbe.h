#pragma once
// The analysis' per-depth CU data pool of the extended x265, through x265's
// own records (kept free of x265's headers: only the probe's source includes
// them).

#include <cstdint>

namespace hevcext_ref {

// Creates a pool for `instances` CU records at `depth` below a CTU of
// 1 << log2Ctu pixels in colour space `csp` (x265's numbering), with or
// without the coefficient block, and frees it again; true when every block
// was allocated (a failure is logged by x265 on stderr).
bool createCuDataPool(uint32_t log2Ctu, uint32_t depth, int csp, uint32_t instances, bool skipCoefficients);

}  // namespace hevcext_ref
