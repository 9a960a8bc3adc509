// Atlas rectangle files beside binary vector animations.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "effects/svga/SVGA2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<SaffraFilter::SVGA2AtlasRect> rects;
    if (SaffraFilter::SVGA2::parseAtlasFile(data, size, rects))
        for (const auto& r : rects)
            if (r.name.size() > 127) abort();
    return 0;
}
