// SVG path data of vector animations and scripts in both binary encodings:
// decoding bounded by the values given, flattening, fill and stroke
// triangulation of every polygon.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "effects/vector/SvgPath.h"

using namespace SaffraFilter;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const bool letters = data[0] & 1;
    // Few verbs keep each input quick; the values follow them.
    const unsigned count = data[1] % 48;
    if (size < 2 + size_t(count)) return 0;
    const uint8_t* verbs = data + 2;
    const size_t valueBytes = size - 2 - count;
    std::vector<float> values(valueBytes / 4);
    if (!values.empty()) memcpy(values.data(), verbs + count, values.size() * 4);
    std::unique_ptr<SvgPath> path(letters
                                      ? SvgPath::loadSVGPathV2(verbs, values.data(), uint16_t(count), values.size())
                                      : SvgPath::loadSVGPathV1(verbs, values.data(), uint16_t(count), values.size()));
    for (Polygon2Df* poly : path->subdivide()) {
        Polygon2Df stroke = *poly;
        std::unique_ptr<TriangleSoup> fill(poly->triangulation(0, false));
        std::unique_ptr<TriangleSoup> band(stroke.triangulation(1.5f, data[0] & 2));
        for (TriangleSoup* soup : {fill.get(), band.get()}) {
            if (!soup) continue;
            if (soup->indexCount != soup->triangleCount * 3) abort();
            for (unsigned i = 0; i < soup->indexCount; ++i)
                if (soup->indices[i] >= soup->vertCount) abort();
        }
    }
    return 0;
}
