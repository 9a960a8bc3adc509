// Makeup looks from outside: a filter description with its "ext_data"
// (first byte even) or a raw extension record (first byte odd, padded with
// zeros to the record's size), then the look written and read back. Bit 1
// of the first byte picks the variant with the 120-vertex record.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "effects/beauty/BeautyMakeupFilter.h"
#include "effects/foundation/Log.h"

namespace {
void quiet(const char*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (SaffraFilter::SetLogCallback(quiet), true);
    if (!ready || size == 0 || size > 256 * 1024) return 0;
    const bool outline = (data[0] & 2) != 0;
    auto make = [&]() -> std::unique_ptr<SaffraFilter::BeautyMakeupFilter> {
        if (outline) return std::make_unique<SaffraFilter::BeautyMakeupFilter0>();
        return std::make_unique<SaffraFilter::BeautyMakeupFilter>();
    };
    const char* type = outline ? "BeautyMakeupFilter0" : "BeautyMakeupFilter";
    auto filter = make();
    filter->setType(type);
    if (data[0] % 2 == 0) {
        filter->readObject(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    } else {
        std::vector<uint8_t> record(outline ? sizeof(SaffraFilter::BeautyMakeupFilter0ExtData)
                                            : sizeof(SaffraFilter::BeautyMakeupFilterExtData),
                                    0);
        memcpy(record.data(), data + 1, std::min(size - 1, record.size()));
        filter->setExtData(record.data());
    }
    auto copy = make();
    copy->setType(type);
    copy->readObject(filter->writeObject(false));
    return 0;
}
