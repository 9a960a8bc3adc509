// 3D lookup-table files as effect packages bring them: the first byte
// picks the ".cube" text reader or the binary reader, the rest is the file.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "effects/filters/LookUpTableFilter.h"
#include "effects/foundation/Log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SaffraFilter::g_logLevel = 0;
    if (size < 1) return 0;
    int32_t n = 32;
    std::vector<float> entries;
    const bool ok = (data[0] & 1) ? SaffraFilter::ParseSf3dLut(data + 1, size - 1, &n, &entries)
                                  : SaffraFilter::ParseCubeLut(data + 1, size - 1, &n, &entries);
    if (ok && (n < 1 || n > SaffraFilter::kMaxLut3DSize || entries.size() != size_t(3) * n * n * n)) abort();
    return 0;
}
