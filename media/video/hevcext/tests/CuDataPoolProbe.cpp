#include "media/video/hevcext/tests/CuDataPoolProbe.h"

#include "common.h"
#include "cudata.h"

using namespace x265;

namespace hevcext_ref {

bool createCuDataPool(uint32_t log2Ctu, uint32_t depth, int csp, uint32_t instances, bool skipCoefficients) {
    CUDataMemPool pool;
    pool.log2CtuSize = log2Ctu;
    const bool ok = pool.create(depth, static_cast<uint32_t>(csp), instances, skipCoefficients);
    pool.destroy();
    return ok;
}

}  // namespace hevcext_ref
