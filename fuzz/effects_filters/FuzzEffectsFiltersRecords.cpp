// Ext-data records and JSON descriptions of the image-effect filters, as
// clients and effect packages hand them over: every record is taken in
// whole, read back bounded, described, and read again.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "effects/filters/BlendFilter.h"
#include "effects/filters/CurveFilter.h"
#include "effects/filters/LookUpTableAnimationFilter.h"
#include "effects/filters/LookUpTableFilter.h"
#include "effects/filters/MotionFilters.h"
#include "effects/foundation/Log.h"
#include "fuzz/effects_filters/KeptFilter.h"

using namespace SaffraFilter;

namespace {

template <typename F>
void exercise(const uint8_t* data, size_t size, size_t recordSize, const char* type, bool whole = false) {
    static KeptFilter<F> kept(type);
    F& f = kept.f;
    // A record is always whole: the fuzz bytes are padded to its size.
    std::vector<uint8_t>& record = kept.record;
    record.assign(recordSize, 0);
    memcpy(record.data(), data, size < recordSize ? size : recordSize);
    f.setExtData(record.data());
    std::vector<uint8_t>& back = kept.back;
    back.assign(recordSize + 16, 0xAB);
    f.extData(back.data(), static_cast<unsigned>(recordSize / 2));
    // Never past the size given; a filter that hands out its whole record
    // whatever the size never past the record.
    if (back[whole ? recordSize : recordSize / 2] != 0xAB) abort();
    f.readObject(std::string(reinterpret_cast<const char*>(data), size));
    if (kept.again.readObject(f.writeObject(false)) != 0) abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    g_logLevel = 0;
    if (size < 1) return 0;
    const uint8_t which = data[0] % 6;
    ++data, --size;
    switch (which) {
        case 0:
            exercise<BlendFilter>(data, size, sizeof(BlendFilterRecord), "BlendFilter", true);
            break;
        case 1:
            exercise<CurveFilter>(data, size, sizeof(CurveFilterRecord), "CurveFilter", true);
            break;
        case 2:
            exercise<LookUpTableFilter>(data, size, sizeof(LutPathRecord), "LookUpTableFilter", true);
            break;
        case 3:
            exercise<LookUpTableAnimationFilter>(data, size, sizeof(LutSequenceRecord), "LookUpTableAnimationFilter",
                                                 true);
            break;
        case 4:
            exercise<EdgeLookUpTableAnimationFilter>(data, size, sizeof(LutSequenceRecord),
                                                     "EdgeLookUpTableAnimationFilter", true);
            break;
        default:
            exercise<EdgeMaskLookUpTableFilter>(data, size, sizeof(EdgeMaskLutRecord), "EdgeMaskLookUpTableFilter",
                                                true);
    }
    return 0;
}
