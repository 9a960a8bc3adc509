// Pictures of effects: PNG and JPEG decoding from memory.
#include <cstdint>

#include "effects/foundation/ImageIO.h"
#include "effects/foundation/Log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SaffraFilter::g_logLevel = 0;
    SaffraFilter::ImageIO io;
    if (io.load(data, static_cast<int64_t>(size), SaffraFilter::ImageIO::PNG)) {
        const volatile uint8_t last =
            static_cast<const uint8_t*>(io.getBuffer())[size_t(io.width()) * io.height() * 4 - 1];
        (void)last;
    }
    if (io.load(data, static_cast<int64_t>(size), SaffraFilter::ImageIO::JPEG)) {
        const volatile uint8_t last =
            static_cast<const uint8_t*>(io.getBuffer())[size_t(io.width()) * io.height() * 3 - 1];
        (void)last;
    }
    return 0;
}
