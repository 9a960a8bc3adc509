// Colour gradients of particle-system records: any bytes, read from the
// start; the stream never moves past its end.
#include <cstdint>
#include <cstdlib>

#include "effects/model/Gradient.h"
#include "effects/model/MemoryStream.h"

using namespace SaffraFilter;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    MemoryStream stream(data, int32_t(size));
    Gradient g;
    g.readFrom(stream);
    if (stream.position() > stream.size()) abort();
    g.evaluate(0.5f);
    return 0;
}
