// The helper socket's byte stream as a peer could send it: split at one
// chosen place, decoded, and every message that comes out encodes back to
// bytes that decode to the same message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/xpc/OVXPCMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t split = data[0] % size;
    OVXPCFrameReader reader;
    reader.append(data + 1, split > 0 ? split - 1 : 0);
    std::size_t count = 0;
    auto drain = [&] {
        while (auto m = reader.next()) {
            ++count;
            (void)m->description();
            (void)m->info().description();
            const auto again = m->encode();
            if (again.empty()) std::abort();
            auto back = OVXPCMessage::decodeBody(again.data() + 4, again.size() - 4);
            if (!back || back->fields != m->fields || back->callId != m->callId || back->method != m->method)
                std::abort();
        }
    };
    drain();
    if (split > 0) reader.append(data + split, size - split);
    drain();
    return 0;
}
