// JSON vector animations from effect packages.
#include <cstdint>
#include <string>

#include "effects/svga/SVGA1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto entity = SaffraFilter::SVGAVideoEntity::parse(text, "/fuzz/anim/a.spec", "/fuzz");
    if (entity)
        for (const auto& sprite : entity->sprites) (void)sprite.frames.size();
    return 0;
}
