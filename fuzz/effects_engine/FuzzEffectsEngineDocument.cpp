// Effect documents as JSON text (first byte even) or as zip packages in
// memory holding one (first byte odd): reading, the information record and
// writing back. Without a context no filter is created, so this covers the
// document's own keys, counts and versions and the package reader.

#include <cstddef>
#include <cstdint>
#include <string>

#include "effects/engine/Effect.h"
#include "effects/foundation/Log.h"

namespace {
void quiet(const char*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (SaffraFilter::SetLogCallback(quiet), true);
    if (!ready || size == 0 || size > 256 * 1024) return 0;
    const char* body = reinterpret_cast<const char*>(data + 1);
    SaffraFilter::Effect effect;
    if (data[0] % 2 == 0)
        effect.readObject(std::string(body, size - 1));
    else
        effect.loadEffectFromPackageMemory(body, static_cast<uint32_t>(size - 1), nullptr, nullptr);
    SaffraFilter::_SF_EffectInfo info;
    effect.info(&info);
    effect.writeObject(data[0] & 2);
    return 0;
}
