#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "media/transport/common/protocol/Marshallable.h"

// Reading rules shared by the message classes that the generic container
// operations do not cover: optional tails, maps whose entries are filled in
// place, and maps of maps whose repeated keys merge.
namespace protocol::media::detail {

// A trailing field read only when bytes are left; otherwise it keeps the
// value it had and no error is raised.
template <class T>
inline void readTail(const mediaSox::Unpack& up, T& v) {
    if (!up.empty()) up >> v;
}

// A map whose entry for a key is found or created before its value is read;
// the value reader appends to it. A repeated key therefore extends its first
// entry, and an entry stays even when its value was cut short.
template <class K, class V, class ReadValue>
inline void readMapInPlace(const mediaSox::Unpack& up, std::map<K, V>& m, ReadValue readValue) {
    if (up.size() < 4) {
        up.setError();
        return;
    }
    uint32_t count = up.pop_uint32();
    for (uint32_t i = 0; i < count; ++i) {
        K key{};
        up >> key;
        if (up.hasError()) break;
        readValue(up, m[key]);
        if (up.hasError()) break;
    }
}

// A map of u64 to a map of u16 to u32 whose repeated outer keys merge into
// the first entry (inner keys already present keep their first values).
inline void readMergedStatusMap(const mediaSox::Unpack& up, std::map<uint64_t, std::map<uint16_t, uint32_t>>& m) {
    readMapInPlace(up, m, [](const mediaSox::Unpack& u, std::map<uint16_t, uint32_t>& inner) { u >> inner; });
}

}  // namespace protocol::media::detail
