// Filter descriptions (JSON) read into filters, as effect packages and the
// interface's update calls hand them over; then written and read again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "effects/engine/BeautyFilter2.h"
#include "effects/foundation/Log.h"

namespace {
class AllKinds : public SaffraFilter::BaseFilter {
public:
    AllKinds() {
        setType("BeautyFilter2");
        insertParamf("Opacity", 0, 1, 0.5f, 0.5f);
        insertParami("Count", 0, 10, 3, 2);
        insertParamBool("Enabled", 1);
        const char items[2][256] = {"low", "high"};
        insertParamEnum("Quality", 1, items, 2);
        const float red[4] = {1, 0, 0, 1};
        insertParamColor("Tint", red);
        insertParamRes("Mask", 1, "mask.png");
        insertParamResArr("Frames", 1);
        insertParamString("Label", "hello");
    }
    void initRenderer() override {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SaffraFilter::g_logLevel = 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    SaffraFilter::BeautyFilter2 beauty;
    beauty.setType("BeautyFilter2");
    beauty.readObject(text);
    AllKinds all;
    if (all.readObject(text) == 0) {
        AllKinds again;
        if (again.readObject(all.writeObject(false)) != 0) abort();
    }
    return 0;
}
