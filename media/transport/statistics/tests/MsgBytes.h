#pragma once

#include <string>

#include "media/transport/common/protocol/BlockBuffer.h"
#include "media/transport/common/protocol/Marshallable.h"
#include "media/transport/common/protocol/Pack.h"
#include "media/transport/common/protocol/Unpack.h"

// A message as its bytes on the wire, and back.
inline std::string toBytes(const mediaSox::Marshallable& m) {
    mediaSox::Buffer buf;
    mediaSox::Pack p(buf);
    m.marshal(p);
    return buf.data() == nullptr ? std::string() : std::string(buf.data(), buf.size());
}

template <class T>
bool fromBytes(T& m, const std::string& bytes) {
    mediaSox::Unpack up(bytes.data(), bytes.size());
    m.unmarshal(up);
    return !up.hasError();
}
